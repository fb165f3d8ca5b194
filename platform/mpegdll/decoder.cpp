#include "platform/mpegdll/decoder.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <vector>

#include "platform/plain_file.h"
#include "platform/sound_output.h"

namespace kestra::mpegdll {
namespace {

using platform::SoundOutput;

// How long Close waits for a decoding thread held in a stream's read callback, before and after
// calling the close callback.
constexpr auto kGrace = std::chrono::milliseconds(500);

// The priority levels -15 (idle) .. 15 (time critical) as nice values: idle is the lowest nice
// priority there is, each level above normal needs CAP_SYS_NICE and is tried all the same.
int NiceOf(std::int32_t priority) {
    if (priority <= -15)
        return 19;
    if (priority >= 15)
        return -20;
    return std::clamp(-priority * 5, -20, 19);
}

void ApplyPriority(int tid, std::int32_t priority) {
    if (tid != 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceOf(priority));  // refused: stays as is
}

// Every sample rate libmpg123 decodes, always as 16-bit signed samples in the file's own channels:
// the sound outputs and the PCM file take that one encoding.
void Only16Bit(mpg123_handle* mh) {
    mpg123_format_none(mh);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
}

mpg123_ssize_t ReadStream(void* handle, void* buffer, std::size_t bytes) {
    auto* s = static_cast<Session*>(handle);
    if (s->io.closed || s->io.read == nullptr) {
        s->io.failed = true;
        return -1;
    }
    std::int32_t got = 0;
    std::uint8_t res = 0;
    s->io.read(s->io.user, s->io.context, buffer,
               static_cast<std::int32_t>(std::min<std::size_t>(bytes, INT32_MAX)), &got, &res);
    if (res == 0 || got < 0 || static_cast<std::size_t>(got) > bytes) {
        s->io.failed = true;
        return -1;
    }
    return got;
}

off_t SeekStream(void* handle, off_t offset, int whence) {
    auto* s = static_cast<Session*>(handle);
    if (s->io.closed || s->io.nonseekable || s->io.seek == nullptr || offset > INT32_MAX ||
        offset < INT32_MIN)
        return -1;
    std::int32_t res = -1;
    s->io.seek(s->io.user, s->io.context, static_cast<std::int32_t>(offset), whence, &res);
    return res;
}

// Opens the session's stream or file on its handle and reads the format; a code on failure.
std::int32_t OpenHandle(Session& s, const char* fileName) {
    int result = MPG123_OK;
    if (s.stream) {
        mpg123_replace_reader_handle(s.mh.get(), ReadStream, SeekStream, nullptr);
        result = mpg123_open_handle(s.mh.get(), &s);
    } else {
        // Only a regular file: a FIFO would hold the caller in open() until a writer comes, and a
        // device or a folder is no MP3 either.
        platform::OpenedFile opened = platform::OpenRegularInput(fileName);
        if (!opened.fd.IsOpen())
            return kInput;
        s.file = std::move(opened.fd);
        result = mpg123_open_fd(s.mh.get(), s.file.Get());
    }
    if (result != MPG123_OK)
        return kInput;
    int encoding = 0;
    if (mpg123_getformat(s.mh.get(), &s.rate, &s.channels, &encoding) != MPG123_OK || s.rate <= 0)
        return s.io.failed ? kInput : kDecoder;
    return kNone;
}

void PlayWhilePaused(Session& s, SoundOutput& out) {
    std::unique_lock lock(s.mutex);
    if (!s.paused)
        return;
    out.Pause();
    s.holding = true;
    s.changed.notify_all();
    s.changed.wait(lock, [&s] { return !s.paused || s.stop; });
    s.holding = false;
    out.Continue();
}

enum class Outcome { Stopped, Ended, Failed };

// A new format of the decoded sound: a PCM file takes it in the same file, after what it holds; a
// sound output is started again for it. False when the output refuses it.
bool ChangeFormat(Session& s, SoundOutput& out, long rate, int channels, std::int64_t bytes) {
    {
        std::lock_guard lock(s.mutex);
        const PlayedFormat& last = s.formats.back();
        if (last.rate == rate && last.channels == channels)
            return true;
        s.formats.push_back({bytes, rate, channels});
    }
    if (out.TakesAnyFormat())
        return true;
    out.Stop();
    return out.Start(rate, channels);
}

Outcome Decode(Session& s, SoundOutput& out, std::int64_t endSample) {
    std::vector<unsigned char> buffer(32768);
    long rate = s.rate;
    int channels = s.channels;
    std::int64_t bytes = 0;  // handed to the output
    while (!s.stop) {
        PlayWhilePaused(s, out);
        if (s.stop)
            break;
        std::size_t done = 0;
        const int result = mpg123_read(s.mh.get(), buffer.data(), buffer.size(), &done);
        const std::size_t frameBytes = 2 * static_cast<std::size_t>(channels);
        std::int64_t frames = static_cast<std::int64_t>(done / frameBytes);
        if (endSample > 0)
            frames = std::min(frames, endSample - s.position.load());
        if (frames > 0) {
            if (!out.Play(buffer.data(), static_cast<std::size_t>(frames) * frameBytes)) {
                s.threadError = kOutput;
                return Outcome::Failed;
            }
            s.position += frames;
            bytes += frames * static_cast<std::int64_t>(frameBytes);
        }
        if (result == MPG123_DONE || (endSample > 0 && s.position >= endSample))
            return Outcome::Ended;
        if (result == MPG123_NEW_FORMAT) {
            int encoding = 0;
            mpg123_getformat(s.mh.get(), &rate, &channels, &encoding);
            if (!ChangeFormat(s, out, rate, channels, bytes)) {
                s.threadError = kOutput;
                return Outcome::Failed;
            }
            continue;
        }
        if (result != MPG123_OK) {
            s.threadError = s.io.failed ? kInput : kDecoder;
            return Outcome::Failed;
        }
    }
    return Outcome::Stopped;
}

// The decoding thread. It owns its output and shares the session; nothing escapes it.
void Run(std::shared_ptr<Session> s, std::unique_ptr<SoundOutput> out, std::int64_t endSample,
         std::int32_t priority) {
    Outcome outcome = Outcome::Failed;
    try {
        s->tid = static_cast<int>(::syscall(SYS_gettid));
        ApplyPriority(s->tid, priority);
        outcome = Decode(*s, *out, endSample);
        if (outcome == Outcome::Ended)
            out->Drain();
        else
            out->Stop();
        out.reset();
    } catch (...) {
        s->threadError = kDecoder;
    }
    std::lock_guard lock(s->mutex);
    s->finished = true;
    s->tid = 0;
    if (outcome != Outcome::Stopped) {
        s->ended = true;
        // A failure ends playing too, so that an owner polling the byte stops; the code follows
        // with the next GetCurrentPos.
        if (!s->stop && s->endReached != nullptr)
            std::atomic_ref<std::uint8_t>(*s->endReached).store(1);
    }
    s->changed.notify_all();
}

}  // namespace

Library& TheLibrary() {
    static Library library;
    return library;
}

bool Library::Init() {
    lastError_ = kNone;
    if (mpg123_init() != MPG123_OK) {
        Fail(kDecoder);
        return false;
    }
    return true;
}

void Library::Deinit() {
    Close();
    lastError_ = kNone;
}

void Library::Open(const char* fileName, bool stream, StreamIo& io) {
    Close();
    lastError_ = kNone;
    auto s = std::make_shared<Session>();
    int error = MPG123_OK;
    s->mh.reset(mpg123_new(nullptr, &error));
    if (!s->mh) {
        Fail(kDecoder);
        return;
    }
    Only16Bit(s->mh.get());
    // The library reports through LastError; its own notes on stderr would reach the user's terminal.
    mpg123_param(s->mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    s->stream = stream;
    if (stream) {
        if (io.read == nullptr) {
            Fail(kMode);
            return;
        }
        s->io.open = io.open;
        s->io.close = io.close;
        s->io.restart = io.restart;
        s->io.read = io.read;
        s->io.seek = io.seek;
        s->io.size = io.size;
        s->io.user = io.user;
        std::uint8_t nonseekable = 0;
        if (s->io.open != nullptr)
            s->io.open(s->io.user, &nonseekable, &s->io.context);
        s->io.nonseekable = nonseekable != 0 || s->io.seek == nullptr;
        std::int32_t size = -1;
        if (s->io.size != nullptr)
            s->io.size(s->io.user, s->io.context, &size);
        if (size >= 0)
            mpg123_set_filesize(s->mh.get(), size);
        if (s->io.nonseekable)
            mpg123_param(s->mh.get(), MPG123_ADD_FLAGS, MPG123_SEEKBUFFER | MPG123_NO_PEEK_END, 0);
    } else if (fileName == nullptr || *fileName == '\0') {
        Fail(kInput);
        return;
    }
    session_ = s;
    if (const std::int32_t code = OpenHandle(*s, fileName); code != kNone) {
        Close();
        Fail(code);
        return;
    }
    // A seekable input is read through once for its exact length, unless its Info frame gives it
    // (the encoder's delay is known then): after a scan, libmpg123's seek back to the start decodes
    // such a gapless file with a sample one step off. A stream that cannot seek has only the
    // estimate from its size.
    long encoderDelay = -1;
    mpg123_getstate(s->mh.get(), MPG123_ENC_DELAY, &encoderDelay, nullptr);
    if (!s->io.nonseekable && encoderDelay < 0)
        mpg123_scan(s->mh.get());
    s->lengthSamples = std::max<std::int64_t>(mpg123_length(s->mh.get()), 0);
    mpg123_frameinfo info{};
    if (mpg123_info(s->mh.get(), &info) == MPG123_OK) {
        bitrate_ = info.bitrate;
        layer_ = info.layer;
    }
}

std::int32_t Library::ToMs(std::int64_t samples) const {
    if (!session_ || session_->rate <= 0)
        return 0;
    return static_cast<std::int32_t>(std::min<std::int64_t>(samples * 1000 / session_->rate, INT32_MAX));
}

bool Library::Running() const {
    if (!thread_.joinable() || !session_)
        return false;
    std::lock_guard lock(session_->mutex);
    return !session_->finished;
}

void Library::Pause(bool resume) {
    lastError_ = kNone;
    if (!Running()) {
        Fail(kMode);
        return;
    }
    std::lock_guard lock(session_->mutex);
    session_->paused = !resume;
    session_->changed.notify_all();
}

void Library::Restart() {
    lastError_ = kNone;
    if (!session_) {
        Fail(kMode);
        return;
    }
    if (!StopThread() || Rewind() != kNone)
        return;
    StartThread();
}

void Library::SetPriority(std::int32_t priority) {
    lastError_ = kNone;
    if (priority < -15 || priority > 15) {
        Fail(kMode);
        return;
    }
    priority_ = priority;
    if (session_)
        ApplyPriority(session_->tid, priority);
}

void Library::SetOutputDevice(std::int32_t device, const char* fileName) {
    lastError_ = kNone;
    if (device != MPEG_DEVICE_DEFAULT && device != MPEG_DEVICE_PCMFILE) {
        Fail(kOutput);
        return;
    }
    device_ = device;
    outFile_ = fileName != nullptr ? fileName : "";
}

std::int32_t Library::Play(std::int32_t startPos, std::int32_t endPos, std::uint8_t* endReached) {
    lastError_ = kNone;
    if (!session_ || Running() || startPos < 0 || endPos < 0)
        return Fail(kMode);
    if (!StopThread())
        return lastError_;
    startPos_ = startPos;
    endPos_ = endPos;
    endReached_ = endReached;
    if (SeekTo(startPos) != kNone)
        return lastError_;
    return StartThread();
}

std::int32_t Library::StartThread() {
    Session& s = *session_;
    auto out = std::make_unique<SoundOutput>();
    const bool opened =
        device_ == MPEG_DEVICE_PCMFILE ? !outFile_.empty() && out->OpenRawFile(outFile_) : out->OpenDefault();
    if (!opened || !out->Start(s.rate, s.channels))
        return Fail(kOutput);
    const std::int64_t endSample = endPos_ > 0 ? static_cast<std::int64_t>(endPos_) * s.rate / 1000 : 0;
    {
        std::lock_guard lock(s.mutex);
        s.stop = false;
        s.paused = false;
        s.finished = false;
        s.ended = false;
        s.endReached = endReached_;
        s.formats = {{0, s.rate, s.channels}};
    }
    s.touched = true;
    thread_ = std::thread(Run, session_, std::move(out), endSample, priority_);
    return kNone;
}

bool Library::StopThread() {
    if (!thread_.joinable())
        return true;
    std::shared_ptr<Session> s = session_;
    std::unique_lock lock(s->mutex);
    s->stop = true;
    s->paused = false;
    s->endReached = nullptr;
    s->changed.notify_all();
    auto finished = [&s] { return s->finished; };
    if (!s->changed.wait_for(lock, kGrace, finished) && s->stream) {
        lock.unlock();
        CloseStreamOnce();
        lock.lock();
        s->changed.wait_for(lock, kGrace, finished);
    }
    if (s->finished) {
        lock.unlock();
        thread_.join();
        return true;
    }
    // Held in a read that does not return: the thread keeps the session alive until it does, and
    // the input is gone for the owner.
    lock.unlock();
    thread_.detach();
    session_.reset();
    Fail(kInput);
    return false;
}

void Library::CloseStreamOnce() {
    if (!session_ || !session_->stream || session_->io.closed.exchange(true))
        return;
    if (session_->io.close != nullptr)
        session_->io.close(session_->io.user, session_->io.context);
}

std::int32_t Library::SeekTo(std::int32_t ms) {
    Session& s = *session_;
    const std::int64_t sample = static_cast<std::int64_t>(ms) * s.rate / 1000;
    if (!s.touched && sample == 0)
        return kNone;
    if (s.io.nonseekable)
        return Fail(kNonSeekable);
    const off_t at = mpg123_seek(s.mh.get(), sample, SEEK_SET);
    if (at < 0)
        return Fail(s.io.failed ? kInput : kDecoder);
    s.position = at;
    return kNone;
}

// Back to the StartPos of the last Play; a stream that cannot seek is asked to start over.
std::int32_t Library::Rewind() {
    Session& s = *session_;
    if (!s.io.nonseekable || startPos_ != 0)
        return SeekTo(startPos_);
    std::uint8_t res = 0;
    if (s.io.restart != nullptr && !s.io.closed)
        s.io.restart(s.io.user, s.io.context, &res);
    if (res == 0)
        return Fail(kNonSeekable);
    mpg123_close(s.mh.get());
    s.io.failed = false;
    if (const std::int32_t code = OpenHandle(s, nullptr); code != kNone)
        return Fail(code);
    s.position = 0;
    return kNone;
}

void Library::Close() {
    lastError_ = kNone;
    if (!session_)
        return;
    if (StopThread()) {
        CloseStreamOnce();
        session_.reset();
    } else {
        lastError_ = kNone;  // the input is closed all the same
    }
    endReached_ = nullptr;
    bitrate_ = 0;
    layer_ = 0;
}

std::int32_t Library::CurrentPos() {
    lastError_ = kNone;
    if (!session_)
        return 0;
    lastError_ = session_->threadError.exchange(kNone);
    return ToMs(session_->position);
}

std::int32_t Library::Length() {
    lastError_ = kNone;
    return session_ ? ToMs(session_->lengthSamples) : 0;
}

void Library::Stop() {
    lastError_ = kNone;
    if (!session_) {
        Fail(kMode);
        return;
    }
    if (StopThread())
        SeekTo(startPos_);
}

std::int32_t Library::Frequency() {
    lastError_ = kNone;
    return session_ ? static_cast<std::int32_t>(session_->rate) : 0;
}

std::int32_t Library::Bitrate() {
    lastError_ = kNone;
    return session_ ? bitrate_ : 0;
}

std::int32_t Library::Layer() {
    lastError_ = kNone;
    return session_ ? layer_ : 0;
}

std::int32_t Library::PlayerMode() {
    lastError_ = kNone;
    if (!session_)
        return MPEG_MODE_CLOSED;
    std::lock_guard lock(session_->mutex);
    if (thread_.joinable() && !session_->finished)
        return session_->holding ? MPEG_MODE_PAUSED : MPEG_MODE_PLAYING;
    return session_->ended ? MPEG_MODE_ENDED : MPEG_MODE_STOPPED;
}

void Library::ResetPlayerMode() {
    lastError_ = kNone;
    if (!session_ || Running())
        return;
    if (StopThread()) {
        session_->ended = false;
        SeekTo(startPos_);
    }
}

bool Library::Format(std::int32_t index, std::int64_t* fromByte, std::int32_t* rate, std::int32_t* channels) {
    lastError_ = kNone;
    if (!session_ || index < 0)
        return false;
    std::lock_guard lock(session_->mutex);
    if (static_cast<std::size_t>(index) >= session_->formats.size())
        return false;
    const PlayedFormat& format = session_->formats[static_cast<std::size_t>(index)];
    if (fromByte != nullptr)
        *fromByte = format.fromByte;
    if (rate != nullptr)
        *rate = static_cast<std::int32_t>(format.rate);
    if (channels != nullptr)
        *channels = format.channels;
    return true;
}

void Library::Seek(std::int32_t pos) {
    lastError_ = kNone;
    if (!session_ || pos < 0) {
        Fail(kMode);
        return;
    }
    const bool wasRunning = Running();
    if (!StopThread() || SeekTo(pos) != kNone)
        return;
    if (wasRunning)
        StartThread();
}

}  // namespace kestra::mpegdll
