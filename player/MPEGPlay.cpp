/*
 * Loads the MP3 decoder library with dlopen, binds its exports by name into a Library record and
 * drives it in a fixed order: LoadDecoder, then OpenInput, then StartPlay, with PausePlay,
 * RestartPlay and CloseInput working on an open input. After each library call, Check reads the
 * library's last error and throws TMPEGError for a positive code. In stream mode the library reads
 * through the static callbacks below, which get this player as their user pointer and hand the
 * work to its On* events. The library's thread sets endReached_, and a Qt timer polls it together
 * with the position, reporting both through OnPosUpdate and OnPlayEnd.
 */
#include "player/MPEGPlay.h"

#include <dlfcn.h>

#include <QFile>
#include <QTimer>
#include <array>
#include <atomic>
#include <utility>

#include "platform/mpegdll/mpegdll.h"

namespace kestra {
namespace {

constexpr char kLibraryName[] = "mpegdll.so";
constexpr std::uint8_t kNotLoaded = 0;
constexpr std::uint8_t kIncorrectMode = 2;
constexpr std::uint8_t kNoStreamName = 254;

// The thread priority levels the library takes, in the order of TPlayPriority.
constexpr std::array<std::int32_t, 7> kPriorities = {-15, -2, -1, 0, 1, 2, 15};

// The message comes from the full code, while the stored error code is narrowed to one byte.
[[noreturn]] void Raise(std::int32_t code) {
    throw TMPEGError(MpegErrorText(code).toStdString(), static_cast<std::uint8_t>(code));
}

// Deleter of Library::module, so a Library dropped on a failed LoadDecoder or in UnloadDecoder
// closes its handle.
struct DlClose {
    void operator()(void* handle) const { dlclose(handle); }
};

// The stream callbacks: each hands its values to the player's event, or answers for an unset one.
TMPEGPlayer* Player(void* user) {
    return static_cast<TMPEGPlayer*>(user);
}

// With no OnOpenStream handler the context is set to null and the nonseekable flag is left as the
// library gave it; otherwise the flag goes to the handler as a bool and comes back as 0 or 1.
void OpenStream(void* user, std::uint8_t* nonseekable, void** context) {
    TMPEGPlayer* p = Player(user);
    if (!p->OnOpenStream) {
        *context = nullptr;
        return;
    }
    bool value = *nonseekable != 0;
    p->OnOpenStream(value, *context);
    *nonseekable = value ? 1 : 0;
}

void CloseStream(void* user, void* context) {
    if (Player(user)->OnCloseStream)
        Player(user)->OnCloseStream(context);
}

// Without a handler the answer stays false and is written back as 0.
void RestartStream(void* user, void* context, std::uint8_t* res) {
    bool value = false;
    if (Player(user)->OnRestartStream)
        Player(user)->OnRestartStream(context, value);
    *res = value ? 1 : 0;
}

// The byte count is written by the handler straight into the library's variable; the result
// defaults to 0 when no handler is set.
void ReadStream(void* user, void* context, void* buffer, std::int32_t toRead, std::int32_t* read,
                std::uint8_t* res) {
    bool value = false;
    if (Player(user)->OnReadStream)
        Player(user)->OnReadStream(context, buffer, toRead, *read, value);
    *res = value ? 1 : 0;
}

// -1 is the answer when no handler is set or the handler leaves it unchanged.
void SeekStream(void* user, void* context, std::int32_t numbytes, std::int32_t moveMethod,
                std::int32_t* res) {
    *res = -1;
    if (Player(user)->OnSeekStream)
        Player(user)->OnSeekStream(context, numbytes, moveMethod, *res);
}

void StreamSize(void* user, void* context, std::int32_t* res) {
    *res = -1;
    if (Player(user)->OnGetStreamSize)
        Player(user)->OnGetStreamSize(context, *res);
}

}  // namespace

// Codes 0 to 5 have their own texts, so 3 gives "Input stream error"; 7 or -1 give "MPEG library
// error 7" or "MPEG library error -1".
QString MpegErrorText(std::int32_t code) {
    static const std::array<const char*, 6> kTexts = {
        "MPEG library not loaded", "Internal decoder error",       "Incorrect mode",
        "Input stream error",      "Input stream is non-seekable", "Output device failure"};
    if (code >= 0 && code < static_cast<std::int32_t>(kTexts.size()))
        return QString::fromLatin1(kTexts[static_cast<std::size_t>(code)]);
    return QStringLiteral("MPEG library error %1").arg(code);
}

// "/opt/lib" and "/opt/lib/" both give "/opt/lib/mpegdll.so".
QString MpegLibraryPath(const QString& folder) {
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder + QLatin1String(kLibraryName);
    return folder + QLatin1Char('/') + QLatin1String(kLibraryName);
}

// The loaded library and its 19 exports (and the optional GetFormat), bound by name.
struct TMPEGPlayer::Library {
    std::unique_ptr<void, DlClose> module;
    decltype(&::init) init = nullptr;
    decltype(&::deinit) deinit = nullptr;
    decltype(&::Open) open = nullptr;
    decltype(&::Pause) pause = nullptr;
    decltype(&::Restart) restart = nullptr;
    decltype(&::SetPriority) setPriority = nullptr;
    decltype(&::SetOutputDevice) setOutputDevice = nullptr;
    decltype(&::Play) play = nullptr;
    decltype(&::Close) close = nullptr;
    decltype(&::GetCurrentPos) getCurrentPos = nullptr;
    decltype(&::GetLength) getLength = nullptr;
    decltype(&::LastError) lastError = nullptr;
    decltype(&::Stop) stop = nullptr;
    decltype(&::GetFrequency) getFrequency = nullptr;
    decltype(&::GetBitrate) getBitrate = nullptr;
    decltype(&::GetLayer) getLayer = nullptr;
    decltype(&::GetPlayerMode) getPlayerMode = nullptr;
    decltype(&::ResetPlayerMode) resetPlayerMode = nullptr;
    decltype(&::Seek) seek = nullptr;
    decltype(&::GetFormat) getFormat = nullptr;  // optional: a library may not tell

    // False when any export is missing.
    bool Bind() {
        return BindOne(init, "init") && BindOne(deinit, "deinit") && BindOne(open, "Open") &&
               BindOne(pause, "Pause") && BindOne(restart, "Restart") &&
               BindOne(setPriority, "SetPriority") && BindOne(setOutputDevice, "SetOutputDevice") &&
               BindOne(play, "Play") && BindOne(close, "Close") && BindOne(getCurrentPos, "GetCurrentPos") &&
               BindOne(getLength, "GetLength") && BindOne(lastError, "LastError") && BindOne(stop, "Stop") &&
               BindOne(getFrequency, "GetFrequency") && BindOne(getBitrate, "GetBitrate") &&
               BindOne(getLayer, "GetLayer") && BindOne(getPlayerMode, "GetPlayerMode") &&
               BindOne(resetPlayerMode, "ResetPlayerMode") && BindOne(seek, "Seek");
    }
    void BindOptional() { BindOne(getFormat, "GetFormat"); }

private:
    template <typename Function>
    bool BindOne(Function& function, const char* name) {
        function = reinterpret_cast<Function>(dlsym(module.get(), name));
        return function != nullptr;
    }
};

TMPEGPlayer::TMPEGPlayer(QObject* owner) : QObject(owner) {}

// Releasing the module keeps DlClose from running here, while UnloadDecoder's reset does close the
// handle.
TMPEGPlayer::~TMPEGPlayer() {
    if (library_ && opened_)
        library_->close();
    // The module stays loaded: dropping the handle without dlclose.
    if (library_)
        (void)library_->module.release();
}

// The library's thread writes the byte; both sides go through atomic_ref.
bool TMPEGPlayer::EndReached() const {
    // std::atomic_ref needs a non-const reference, hence the const_cast in a const method.
    return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(endReached_)).load() != 0;
}

void TMPEGPlayer::SetStreamName(const QString& value) {
    // Names are cut to 511 characters, and closing the open input makes the next StartPlay open
    // the new name.
    streamName_ = value.left(511);
    if (opened_)
        CloseInput();
}

TPlayPriority TMPEGPlayer::PlayerPriority() const {
    // Reverse lookup in kPriorities: a stored value of 0 is index 3, Normal, and a value that is
    // not in the table also reads as Normal.
    for (std::size_t i = 0; i < kPriorities.size(); ++i) {
        if (kPriorities[i] == priority_)
            return static_cast<TPlayPriority>(i);
    }
    return TPlayPriority::Normal;
}

void TMPEGPlayer::SetPlayerPriority(TPlayPriority value) {
    // The enum's position indexes kPriorities, so Idle sends -15 and TimeCritical sends 15.
    priority_ = kPriorities[static_cast<std::size_t>(value)];
    if (library_) {
        library_->setPriority(priority_);
        Check();
    }
}

void TMPEGPlayer::SetOutputDevice(TOutputDevice value) {
    // The choice is made now, so an OutFilename set later does not turn a default device into the
    // file device.
    deviceCode_ = value == TOutputDevice::pcmfile && !outFilename_.isEmpty() ? MPEG_DEVICE_PCMFILE
                                                                             : MPEG_DEVICE_DEFAULT;
}

void TMPEGPlayer::SetTimerFreq(std::int32_t value) {
    timerFreq_ = value;
    if (value == 0)
        useTimer_ = false;
}

void TMPEGPlayer::RequireLoaded() const {
    if (!library_)
        Raise(kNotLoaded);
}

void TMPEGPlayer::Check() {
    lastErrorCode_ = library_->lastError();
    // Only a positive code counts as an error; zero and negative codes are stored but not raised.
    if (lastErrorCode_ > 0)
        Raise(lastErrorCode_);
}

// The library is only stored in library_ once it has bound every export and init has succeeded, so
// on any throw Loaded() stays as before and the half-loaded module is closed by DlClose.
void TMPEGPlayer::LoadDecoder() {
    const QByteArray path = QFile::encodeName(MpegLibraryPath(pathToDLL_));
    auto library = std::make_unique<Library>();
    library->module.reset(dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL));
    if (!library->module)
        throw TMPEGError("Can't load MPEG library", kNotLoaded);
    if (!library->Bind())
        Raise(kNotLoaded);
    library->BindOptional();
    if (library->init() == 0) {
        const std::int32_t code = library->lastError();
        lastErrorCode_ = code;
        Raise(code);
    }
    library_ = std::move(library);
    delete timer_;
    timer_ = new QTimer(this);
    // With UseTimer off the interval is 0, and StartTimer then never starts the timer.
    timer_->setInterval(useTimer_ ? timerFreq_ : 0);
    connect(timer_, &QTimer::timeout, this, [this] { TimerTick(timer_); });
    inputLength_ = 0;
}

void TMPEGPlayer::UnloadDecoder() {
    RequireLoaded();
    if (opened_)
        CloseInput();
    // The input is closed before deinit, and the reset then closes the module handle.
    library_->deinit();
    library_.reset();
}

void TMPEGPlayer::OpenInput() {
    RequireLoaded();
    if (opened_)
        CloseInput();
    opened_ = false;
    // Stream mode passes no name and the flag 1, with the callbacks and this player as the user
    // pointer that they cast back.
    if (fromStream_) {
        library_->open(nullptr, 1, OpenStream, CloseStream, RestartStream, ReadStream, SeekStream, StreamSize,
                       this);
    } else {
        if (streamName_.isEmpty())
            throw TMPEGError("Can't play non-specified stream", kNoStreamName);
        const QByteArray name = QFile::encodeName(streamName_);
        library_->open(name.constData(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    Check();
    // opened_ is set only after Check passes; playedXTimes_ = 1 marks that nothing has been played
    // since this open.
    opened_ = true;
    playedXTimes_ = 1;
    inputLength_ = QueryLength();
    if (autoPlay_)
        StartPlay();
}

void TMPEGPlayer::StartPlay() {
    RequireLoaded();
    if (paused_) {
        PausePlay(false);
        return;
    }
    if (playing_)
        return;
    if (!opened_)
        OpenInput();
    if (!opened_)
        return;
    // After a first play playedXTimes_ is 2, so a second StartPlay on the same input restarts
    // instead of calling play again; CloseInput resets the count to 0 and a new OpenInput sets it
    // to 1.
    if (playedXTimes_ > 1) {
        RestartPlay();
        return;
    }
    library_->setPriority(priority_);
    Check();
    const QByteArray outName = QFile::encodeName(outFilename_.left(259));
    library_->setOutputDevice(deviceCode_, outName.constData());
    Check();
    // The flag is cleared before play hands its address to the library's thread, so an end from an
    // earlier play is not seen again.
    std::atomic_ref<std::uint8_t>(endReached_).store(0);
    const std::int32_t result = library_->play(startPos_, endPos_, &endReached_);
    lastErrorCode_ = library_->lastError();
    if (lastErrorCode_ > 0)
        Raise(lastErrorCode_);
    // A failed play without an error code is reported with code 0's text.
    if (result != 0)
        Raise(kNotLoaded);
    playing_ = true;
    ++playedXTimes_;
    StartTimer();
}

void TMPEGPlayer::StartTimer() {
    if (useTimer_ && timer_ != nullptr && timer_->interval() != 0) {
        timer_->start();
        // One immediate tick, so the position is reported without waiting a full interval.
        TimerTick(timer_);
    }
}

void TMPEGPlayer::PausePlay(bool Value) {
    RequireLoaded();
    // Resuming when nothing plays is quietly ignored, but asking to pause raises "Incorrect mode";
    // either way paused_ ends false.
    if (!playing_ || EndReached()) {
        paused_ = false;
        if (Value)
            Raise(kIncorrectMode);
        return;
    }
    // The library's pause takes 0 to pause and 1 to resume.
    library_->pause(Value ? 0 : 1);
    Check();
    paused_ = Value;
}

void TMPEGPlayer::RestartPlay() {
    RequireLoaded();
    if (!opened_)
        Raise(kIncorrectMode);
    std::atomic_ref<std::uint8_t>(endReached_).store(0);
    library_->restart();
    Check();
    playing_ = true;
    ++playedXTimes_;
    StartTimer();
}

void TMPEGPlayer::CloseInput() {
    RequireLoaded();
    // The flags are cleared before the library call, so the player reads as closed even when Check
    // then throws.
    opened_ = false;
    paused_ = false;
    playing_ = false;
    playedXTimes_ = 0;
    library_->close();
    Check();
}

std::int32_t TMPEGPlayer::CurrentPosition() {
    RequireLoaded();
    const std::int32_t pos = library_->getCurrentPos();
    Check();
    return pos;
}

std::int32_t TMPEGPlayer::QueryLength() {
    RequireLoaded();
    const std::int32_t length = library_->getLength();
    Check();
    return length;
}

std::vector<TPlayedFormat> TMPEGPlayer::PlayedFormats() {
    RequireLoaded();
    std::vector<TPlayedFormat> formats;
    if (library_->getFormat == nullptr)
        return formats;
    TPlayedFormat format;
    // The library answers nonzero while index i names a format, and the one TPlayedFormat is
    // refilled and copied into the vector each time.
    for (std::int32_t i = 0; library_->getFormat(i, &format.FromByte, &format.Rate, &format.Channels) != 0;
         ++i)
        formats.push_back(format);
    return formats;
}

void TMPEGPlayer::TimerTick(QObject*) {
    // A tick with nothing playing stops the timer, which ends the polling once playback stops or
    // the input closes.
    if (!opened_ || !playing_) {
        if (timer_ != nullptr)
            timer_->stop();
        return;
    }
    std::int32_t pos = CurrentPosition();
    // Out-of-range positions are reported as 0: with a length of 1000, a position of 1200 reaches
    // OnPosUpdate as 0.
    if (pos > inputLength_)
        pos = 0;
    if (OnPosUpdate)
        OnPosUpdate(pos, inputLength_);
    if (!EndReached())
        return;
    if (timer_ != nullptr)
        timer_->stop();
    playing_ = false;
    // The flag is cleared before the callback so that it can start a new play; without a handler
    // the flag stays set and PausePlay keeps refusing to pause.
    if (OnPlayEnd) {
        std::atomic_ref<std::uint8_t>(endReached_).store(0);
        OnPlayEnd(this);
    }
}

}  // namespace kestra
