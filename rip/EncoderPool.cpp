/*
 * Runs a fixed set of encoder threads that turn PCM handed in by the owning thread into MP3 or
 * FLAC files. The owner adds tracks, pushes PCM copies and ends them. Workers claim tracks
 * strictly in the order they were added, through nextUnclaimed_, and pull pieces until the track
 * ends. A finished file waits in Track::finished until the owner commits it. One mutex guards all
 * shared state. workChanged_ wakes workers, and poolChanged_ with the changes_ counter wakes the
 * owner. waitingBytes_ bounds the queued PCM through HasRoom.
 */
#include "rip/EncoderPool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

namespace kestra {

TEncoderPool::TEncoderPool(int workers, const TLameCoder* settings, const TPcmInput& input,
                           IOutputWrites& writes, std::size_t maxPcmBytes)
    : input_(input), writes_(writes), maxPcmBytes_(maxPcmBytes) {
    // A zero or negative count still gives one worker; KESTRA_JOBS=0 makes DefaultWorkers return
    // 0, which yields one thread here.
    const int count = std::max(workers, 1);
    // Made here, used by one worker each: a coder holds the state of its one open stream.
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<TLameCoder> coder;
        // With null settings the coder stays null, and StreamFor then throws for any MP3 track, so
        // such a track ends Failed.
        if (settings) {
            coder = std::make_unique<TLameCoder>(nullptr, settings->Library());
            coder->Assign(*settings);
        }
        coders_.push_back(std::move(coder));
    }
    // If starting a thread throws, the destructor will not run for this half-built object, and
    // destroying a joinable std::thread calls std::terminate; so the started threads are stopped
    // and joined before rethrowing.
    try {
        for (auto& coder : coders_) {
            threads_.emplace_back([this, c = coder.get()] { Work(c); });
        }
    } catch (...) {
        Shutdown();
        throw;
    }
}

TEncoderPool::~TEncoderPool() {
    Shutdown();
}

void TEncoderPool::Shutdown() {
    {
        std::lock_guard lock(mutex_);
        // Flagging every track makes workers blocked in NextPiece return at once; idle workers
        // leave Work once closing_ is set and no track is unclaimed.
        closing_ = true;
        for (auto& track : tracks_) {
            track->cancelled = true;
        }
    }
    workChanged_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    threads_.clear();
}

int TEncoderPool::DefaultWorkers() {
    const char* jobs = std::getenv("KESTRA_JOBS");
    if (!jobs) {
        // hardware_concurrency may return 0 when unknown, hence the floor of 1.
        return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    char* end = nullptr;
    // errno is cleared so that an ERANGE from this strtol call is told apart from a stale value;
    // "4x", "" and "-1" are all rejected below.
    errno = 0;
    const long n = std::strtol(jobs, &end, 10);
    // A typo must not quietly become another number of encoders than the one asked for.
    if (end == jobs || *end != '\0' || errno != 0 || n < 0 || n > kMaxWorkers) {
        throw EKestraError("KESTRA_JOBS=" + std::string(jobs) + " is not a number of encoders from 0 to " +
                           std::to_string(kMaxWorkers));
    }
    return static_cast<int>(n);
}

int TEncoderPool::AddTrack(std::string file, TTagValues tag) {
    auto track = std::make_unique<Track>();
    track->file = std::move(file);
    track->tag = std::move(tag);
    return Add(std::move(track));
}

int TEncoderPool::AddFlacTrack(std::string file, TFlacComments comments, std::uint64_t samples,
                               const TFlacSettings& settings) {
    auto track = std::make_unique<Track>();
    track->file = std::move(file);
    track->kind = TSinkKind::Flac;
    track->comments = std::move(comments);
    track->samples = samples;
    track->flac = settings;
    return Add(std::move(track));
}

int TEncoderPool::Add(std::unique_ptr<Track> track) {
    {
        std::lock_guard lock(mutex_);
        tracks_.push_back(std::move(track));
    }
    workChanged_.notify_all();
    // Only the owner thread adds tracks, so the size read after unlocking is still this track's
    // position. The deque of unique_ptr keeps each Track's address fixed while workers hold a
    // Track*.
    return static_cast<int>(tracks_.size()) - 1;
}

bool TEncoderPool::HasRoom() const {
    std::lock_guard lock(mutex_);
    return waitingBytes_ < maxPcmBytes_;
}

void TEncoderPool::Push(int index, const std::uint8_t* pcm, std::size_t bytes) {
    // Returning early matters: an empty piece in the queue would read in EncodeInto as the end of
    // the track.
    if (bytes == 0) {
        return;
    }
    // Copied before locking, to keep the critical section short.
    std::vector<std::uint8_t> piece(pcm, pcm + bytes);
    {
        std::lock_guard lock(mutex_);
        Track& track = *tracks_.at(static_cast<std::size_t>(index));
        if (track.cancelled || track.state != TState::Working) {
            return;
        }
        track.pcm.push_back(std::move(piece));
        waitingBytes_ += bytes;
    }
    workChanged_.notify_all();
}

void TEncoderPool::EndTrack(int index, std::optional<std::uint32_t> crc32) {
    {
        std::lock_guard lock(mutex_);
        Track& track = *tracks_.at(static_cast<std::size_t>(index));
        // With ended set, NextPiece hands out the remaining pieces and then returns empty, which
        // ends the worker's loop.
        track.crc32 = crc32;
        track.ended = true;
    }
    workChanged_.notify_all();
}

void TEncoderPool::CancelFrom(int first) {
    {
        std::lock_guard lock(mutex_);
        // A negative first is clamped to 0. Failed and already Cancelled tracks are left as they
        // are.
        for (std::size_t i = static_cast<std::size_t>(std::max(first, 0)); i < tracks_.size(); ++i) {
            Track& track = *tracks_[i];
            if (track.state == TState::Working) {
                // The worker notices at its next check, in NextPiece or in EncodeInto, and settles
                // the track as Cancelled.
                track.cancelled = true;
            } else if (track.state == TState::Done) {
                // A later track a worker finished before the error: the job ends before it, so its
                // file goes like the files in flight.
                track.finished.reset();
                track.state = TState::Cancelled;
            }
        }
    }
    workChanged_.notify_all();
}

void TEncoderPool::Commit(int index) {
    std::unique_ptr<TOutputFile> file;
    {
        std::lock_guard lock(mutex_);
        // The file is taken out under the lock but committed outside it, so a slow rename does not
        // stall the workers. A track that is not Done, or was already committed, has no file and
        // nothing happens.
        file = std::move(tracks_.at(static_cast<std::size_t>(index))->finished);
    }
    if (file) {
        file->Commit();
    }
}

TEncoderPool::TState TEncoderPool::State(int index) const {
    std::lock_guard lock(mutex_);
    return tracks_.at(static_cast<std::size_t>(index))->state;
}

std::exception_ptr TEncoderPool::Error(int index) const {
    std::lock_guard lock(mutex_);
    return tracks_.at(static_cast<std::size_t>(index))->error;
}

std::uint64_t TEncoderPool::EncodedBytes() const {
    std::lock_guard lock(mutex_);
    return encodedBytes_;
}

void TEncoderPool::WaitForChange(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Taking the count at call time means changes made before the call do not wake it; the owner
    // sees those through State.
    const std::uint64_t seen = changes_;
    poolChanged_.wait_for(lock, timeout, [&] { return changes_ != seen; });
}

void TEncoderPool::Work(TLameCoder* coder) {
    for (;;) {
        Track* track = nullptr;
        {
            std::unique_lock lock(mutex_);
            workChanged_.wait(lock, [&] { return closing_ || nextUnclaimed_ < tracks_.size(); });
            // Reached only when closing_ is set; tracks added before shutdown are still claimed
            // first, and each settles at once as Cancelled.
            if (nextUnclaimed_ >= tracks_.size()) {
                return;
            }
            track = tracks_[nextUnclaimed_++].get();
        }
        Encode(*track, coder);
    }
}

void TEncoderPool::Encode(Track& track, TLameCoder* coder) {
    try {
        Settle(track, EncodeInto(track, coder) ? TState::Done : TState::Cancelled, nullptr);
    } catch (...) {
        // The stream and file are locals of EncodeInto, already destroyed here, as Settle
        // requires; Error returns the kept exception.
        Settle(track, TState::Failed, std::current_exception());
    }
}

// True when the file is complete; false when the track was cancelled, its file then removed as the
// stream and file go out of scope (as they do when something raises).
std::unique_ptr<ITrackStream> TEncoderPool::StreamFor(const Track& track, TLameCoder* coder) const {
    if (track.kind == TSinkKind::Flac) {
        return std::make_unique<TFlacStream>(input_, track.samples, track.flac, track.comments);
    }
    if (!coder) {
        throw ECDRIPError("Encoder initialization failure");
    }
    return std::make_unique<TMp3Stream>(*coder, input_, track.tag);
}

bool TEncoderPool::EncodeInto(Track& track, TLameCoder* coder) {
    std::unique_ptr<TOutputFile> file;
    {
        std::lock_guard lock(mutex_);
        // Checked before making the stream, so a track cancelled while still unclaimed never
        // creates a file.
        if (track.cancelled) {
            return false;
        }
    }
    // The stream before the file, as the ripper opens them: a refused stream makes no file.
    std::unique_ptr<ITrackStream> made = StreamFor(track, coder);
    ITrackStream& stream = *made;
    file = std::make_unique<TOutputFile>(track.file, writes_);
    stream.Start(*file);
    for (;;) {
        std::vector<std::uint8_t> piece = NextPiece(track);
        if (piece.empty()) {
            break;
        }
        // Encoding runs outside the lock; only the counters and the wakeup of WaitForChange are
        // taken under it.
        stream.Take(piece.data(), piece.size(), *file);
        std::lock_guard lock(mutex_);
        encodedBytes_ += piece.size();
        ++changes_;
        poolChanged_.notify_all();
    }
    {
        std::lock_guard lock(mutex_);
        if (track.cancelled) {
            return false;
        }
        // crc32 is read under the lock because EndTrack writes it; the static_cast holds because
        // StreamFor makes a TFlacStream for every FLAC track.
        if (track.kind == TSinkKind::Flac && track.crc32) {
            static_cast<TFlacStream&>(stream).SetCrc32(*track.crc32);
        }
    }
    stream.Finish(*file);
    file->Close();
    stream.WriteTag(*file);
    std::lock_guard lock(mutex_);
    // A cancel during Finish or WriteTag still wins; returning false destroys file as it goes out
    // of scope.
    if (track.cancelled) {
        return false;
    }
    track.finished = std::move(file);
    return true;
}

std::vector<std::uint8_t> TEncoderPool::NextPiece(Track& track) {
    std::unique_lock lock(mutex_);
    // A cancel outranks any queued PCM. An ended track first drains its queue, so empty is
    // returned only once nothing is left.
    workChanged_.wait(lock, [&] { return track.cancelled || track.ended || !track.pcm.empty(); });
    if (track.cancelled || track.pcm.empty()) {
        return {};
    }
    std::vector<std::uint8_t> piece = std::move(track.pcm.front());
    track.pcm.pop_front();
    waitingBytes_ -= piece.size();
    return piece;
}

// Called with the stream and file already closed (or removed): only then may the owner see the end.
void TEncoderPool::Settle(Track& track, TState state, std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    // Leftover pieces of a failed or cancelled track go back to the byte budget, so HasRoom opens
    // again for the reader.
    DropPcm(track);
    track.state = state;
    if (state == TState::Done && track.cancelled) {
        // Cancelled while its last bytes went out.
        track.finished.reset();
        track.state = TState::Cancelled;
    }
    track.error = std::move(error);
    // The counter bump is what wakes an owner blocked in WaitForChange.
    ++changes_;
    poolChanged_.notify_all();
}

void TEncoderPool::DropPcm(Track& track) {
    for (const auto& piece : track.pcm) {
        // Keeps waitingBytes_ equal to the sum of every queued piece's size.
        waitingBytes_ -= piece.size();
    }
    track.pcm.clear();
}

}  // namespace kestra
