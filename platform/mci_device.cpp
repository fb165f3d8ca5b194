#include "platform/mci_device.h"

#include <cdio/mmc_ll_cmds.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/mci.h"
#include "platform/sound_output.h"

namespace kestra::platform::mci {

namespace {

constexpr int kSectorBytes = 2352;  // 588 stereo frames of 16-bit PCM
constexpr long kCdRate = 44100;
constexpr int kCdChannels = 2;
// A drive answers "test unit ready" at once; the bound only keeps a sick drive from stalling a poll.
constexpr unsigned kUnitReadyTimeoutMs = 1000;

// The sound output of $KESTRA_AUDIO (else the desktop's), started for CD audio; `why` says what
// failed otherwise.
std::unique_ptr<SoundOutput> OpenSoundOutput(std::string& why) {
    auto out = std::make_unique<SoundOutput>();
    if (!out->OpenDefault() || !out->Start(kCdRate, kCdChannels)) {
        why = out->Error();
        return nullptr;
    }
    return out;
}

// A read that ends within this time lets a play's thread finish before the process tears its
// libraries down; a drive stuck longer is left to the exit.
constexpr std::chrono::seconds kExitGrace{2};

// The plays whose threads are still running in the process.
struct PlayThreads {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::shared_ptr<MciDevice::Playback>> running;
};

PlayThreads& Threads() {
    static PlayThreads* threads = new PlayThreads;  // outlives every static that a thread could use
    return *threads;
}

}  // namespace

bool WaitForPlayThreads(std::chrono::milliseconds limit) {
    PlayThreads& threads = Threads();
    std::unique_lock lock(threads.mutex);
    return threads.ended.wait_for(lock, limit, [&] { return threads.running.empty(); });
}

// One play, shared by the device and the thread that plays it. The thread owns the drive handle and
// the sound output, so a stop or a close never waits for a read in flight: the thread ends on its own
// once that read returns.
struct MciDevice::Playback {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;  // guarded by mutex
    std::atomic<bool> stop{false};
    std::atomic<std::int32_t> position{0};  // absolute sector the sound output has reached

    CdioPtr cdio;
    std::unique_ptr<SoundOutput> out;
    std::shared_ptr<ReadHook> hook;
    std::int32_t from = 0;
    std::int32_t end = 0;  // first sector not played
    std::optional<drive_use::PlayerId> registration;

    void RequestStop() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        ended.notify_all();
    }
    bool Finished() {
        std::lock_guard lock(mutex);
        return done || stop;
    }
    void WaitFinished() {
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return done || stop; });
    }

    // Runs the play on a thread of its own, which the end of the process stops and waits for.
    static void StartThread(std::shared_ptr<Playback> play);

    static void Run(const std::shared_ptr<Playback>& play) {
        try {
            play->PlayRange();
        } catch (...) {
            // An error of the sound output or the drive ends the play; the device shows "stopped".
        }
        if (play->registration) {
            drive_use::UnregisterPlayer(*play->registration);
        }
        play->out.reset();
        play->cdio.reset();
        {
            std::lock_guard lock(play->mutex);
            play->done = true;
        }
        play->ended.notify_all();
    }

    bool ReadSectors(void* buffer, std::int32_t lsn, std::uint32_t sectors) {
        SectorRead drive = [this](void* into, std::int32_t first, std::uint32_t count) {
            return cdio_read_audio_sectors(cdio.get(), into, first, count) == DRIVER_OP_SUCCESS;
        };
        return hook ? hook->Read(buffer, lsn, sectors, drive) : drive(buffer, lsn, sectors);
    }

    // The position counts the sectors handed to out123 less what out123 still holds in its buffer.
    void PlayRange() {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kPlaySectors) * kSectorBytes);
        std::int32_t lsn = from;
        while (lsn < end && !stop) {
            std::uint32_t sectors = static_cast<std::uint32_t>(std::min(kPlaySectors, end - lsn));
            if (!ReadSectors(buffer.data(), lsn, sectors) || stop) {
                return;
            }
            if (!out->Play(buffer.data(), sectors * kSectorBytes)) {
                return;
            }
            lsn += static_cast<std::int32_t>(sectors);
            position = lsn - static_cast<std::int32_t>(out->Buffered() / kSectorBytes);
        }
        if (!stop) {
            out->Drain();
            position = lsn;
        } else {
            out->Drop();
        }
    }
};

namespace {

// Every play still running is told to stop, and its thread gets the grace to end. The handler is
// registered when the first play starts, after everything a play uses exists (the drive-use
// registry, the image's private folder, the thread list), so it runs before any of them is
// destroyed; the device itself may be a static of any age.
void StopPlaysAtExit() {
    std::vector<std::shared_ptr<MciDevice::Playback>> plays;
    {
        std::lock_guard lock(Threads().mutex);
        plays = Threads().running;
    }
    for (const auto& play : plays) {
        play->RequestStop();
    }
    plays.clear();
    WaitForPlayThreads(kExitGrace);
}

}  // namespace

void MciDevice::Playback::StartThread(std::shared_ptr<Playback> play) {
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(StopPlaysAtExit); });
    PlayThreads& threads = Threads();
    {
        std::lock_guard lock(threads.mutex);
        threads.running.push_back(play);
    }
    std::thread([play = std::move(play)]() mutable {
        Run(play);
        PlayThreads& threads = Threads();
        std::lock_guard lock(threads.mutex);
        std::erase(threads.running, play);
        play.reset();  // the last owner may be this thread: the play goes before the end is told
        threads.ended.notify_all();
    }).detach();
}

MciDevice::MciDevice() = default;

MciDevice::~MciDevice() {
    std::lock_guard lock(mutex_);
    StopPlay();
}

std::uint32_t MciDevice::Send(std::string_view text, std::string& reply) {
    reply.clear();
    std::optional<Command> command = ParseCommand(text);
    if (!command) {
        return kMciUnknownCommand;
    }
    std::uint32_t result = Run(*command, reply);
    if (result != kMciOk) {
        reply.clear();
    }
    return result;
}

std::string MciDevice::ErrorText(std::uint32_t result) const {
    switch (result) {
        case kMciOk:
            return {};
        case kMciUnknownCommand:
            return "the CD-audio device does not know the command";
        case kMciBadArgument:
            return "the disc has no audio track of that number";
        case kMciNoMedia:
            return "no disc";
        case kMciDeviceNotOpen:
            return "the CD-audio device is not open";
        case kMciDriveBusy:
            return "the drive is being ripped";
        case kMciNoSoundOutput: {
            std::lock_guard lock(mutex_);
            return soundError_.empty() ? "no sound output" : "no sound output (" + soundError_ + ")";
        }
        default:
            return "error " + std::to_string(result);
    }
}

void MciDevice::SelectDrive(int driveIndex) {
    std::lock_guard lock(mutex_);
    StopPlay();
    driveIndex_ = driveIndex;
    if (open_) {
        Close();
        Open();
    }
}

void MciDevice::SetReadHook(std::shared_ptr<ReadHook> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

std::uint32_t MciDevice::Run(const Command& command, std::string& reply) {
    if (command.verb == Verb::Play) {
        return Play(command);  // takes the lock itself, as "wait" must not hold it
    }
    std::lock_guard lock(mutex_);
    Settle();
    if (command.verb == Verb::Open) {
        return open_ ? kMciOk : Open();
    }
    if (command.verb == Verb::CloseAll) {
        Close();
        return kMciOk;
    }
    if (!open_) {
        return kMciDeviceNotOpen;
    }
    switch (command.verb) {
        case Verb::Stop:
            StopPlay();
            return kMciOk;
        case Verb::SetTimeFormatTmsf:
            return kMciOk;
        case Verb::Seek:
            return Seek(command.track);
        case Verb::DoorOpen:
            return SetDoor(true);
        case Verb::DoorClosed:
            return SetDoor(false);
        case Verb::MediaPresent:
            reply = MediaPresent() ? "true" : "false";
            return kMciOk;
        default: {
            Reply status = StatusReply(command, State());
            reply = status.text;
            return status.result;
        }
    }
}

std::uint32_t MciDevice::Open() {
    std::vector<DriveInfo> drives = ListDrives();
    if (driveIndex_ < 0 || static_cast<std::size_t>(driveIndex_) >= drives.size()) {
        return kMciDeviceNotOpen;
    }
    drive_ = drives[static_cast<std::size_t>(driveIndex_)];
    cdio_ = OpenDrive(*drive_);
    doorOpen_ = false;
    open_ = true;
    ReadToc();
    return kMciOk;
}

void MciDevice::Close() {
    StopPlay();
    open_ = false;
    drive_.reset();
    cdio_.reset();
    toc_.reset();
    doorOpen_ = false;
}

void MciDevice::ReadToc() {
    toc_ = cdio_ ? ReadDriveToc(cdio_) : std::nullopt;
    position_ = toc_ ? toc_->tracks.front().lsn : 0;
}

bool MciDevice::HasTrack(int track) const {
    return toc_ && track >= 1 && static_cast<std::size_t>(track) <= toc_->tracks.size();
}

// An image answers from its door alone. A drive is asked once whether a disc is ready (the user
// may have pushed the tray in by hand), and a disc that has just come has its table read here, once.
bool MciDevice::MediaPresent() {
    if (!drive_ || !cdio_) {
        return false;
    }
    if (drive_->image) {
        return !doorOpen_ && toc_.has_value();
    }
    if (mmc_test_unit_ready(cdio_.get(), kUnitReadyTimeoutMs) != DRIVER_OP_SUCCESS) {
        if (toc_) {
            StopPlay();
        }
        toc_.reset();
        return false;
    }
    doorOpen_ = false;
    if (!toc_) {
        ReadToc();
    }
    return toc_.has_value();
}

DeviceState MciDevice::State() const {
    DeviceState state;
    state.mediaPresent = !doorOpen_ && toc_.has_value();
    if (doorOpen_) {
        state.mode = Mode::Open;
    } else if (play_) {
        state.mode = Mode::Playing;
    } else {
        state.mode = toc_ ? Mode::Stopped : Mode::NotReady;
    }
    if (toc_) {
        for (const DiscTrack& track : toc_->tracks) {
            state.trackStarts.push_back(track.lsn);
        }
        state.leadOut = toc_->leadOut;
    }
    state.position = play_ ? play_->position.load() : position_;
    return state;
}

// A play that has ended on its own (the end of the disc, an error) leaves the device stopped where
// the sound output stopped.
void MciDevice::Settle() {
    if (play_ && play_->Finished()) {
        position_ = play_->position;
        play_.reset();
    }
}

void MciDevice::StopPlay() {
    if (!play_) {
        return;
    }
    play_->RequestStop();
    position_ = play_->position;
    play_.reset();
}

std::uint32_t MciDevice::Seek(int track) {
    if (doorOpen_ || !toc_) {
        return kMciNoMedia;
    }
    if (!HasTrack(track)) {
        return kMciBadArgument;
    }
    StopPlay();
    position_ = toc_->tracks[static_cast<std::size_t>(track) - 1].lsn;
    return kMciOk;
}

std::uint32_t MciDevice::SetDoor(bool open) {
    StopPlay();
    if (!drive_) {
        return kMciNoMedia;
    }
    if (drive_->image) {
        doorOpen_ = open;
        return kMciOk;
    }
    if (open) {
        CdIo_t* raw = cdio_.release();
        driver_return_code_t result = raw ? cdio_eject_media(&raw) : DRIVER_OP_ERROR;
        if (raw) {
            cdio_.reset(raw);
        } else {
            cdio_ = OpenDrive(*drive_);  // libcdio frees the handle of a drive it ejected
        }
        toc_.reset();
        doorOpen_ = result == DRIVER_OP_SUCCESS;
        return doorOpen_ ? kMciOk : kMciNoMedia;
    }
    cdio_.reset();
    cdio_close_tray(drive_->source.c_str(), nullptr);
    cdio_ = OpenDrive(*drive_);
    doorOpen_ = false;
    ReadToc();
    return kMciOk;
}

std::uint32_t MciDevice::Play(const Command& command) {
    std::shared_ptr<Playback> play;
    {
        std::lock_guard lock(mutex_);
        Settle();
        if (!open_) {
            return kMciDeviceNotOpen;
        }
        if (doorOpen_ || !toc_) {
            return kMciNoMedia;
        }
        if (!HasTrack(command.track)) {
            return kMciBadArgument;
        }
        std::size_t first = static_cast<std::size_t>(command.track) - 1;
        if (toc_->tracks[first].control & kTrackData) {
            return kMciBadArgument;
        }
        if (drive_use::IsBusy(drive_->source)) {
            return kMciDriveBusy;
        }
        StopPlay();
        play = std::make_shared<Playback>();
        play->from = toc_->tracks[first].lsn;
        play->end = toc_->leadOut;
        for (std::size_t i = first + 1; i < toc_->tracks.size(); ++i) {
            if (toc_->tracks[i].control & kTrackData) {
                play->end = toc_->tracks[i].lsn;  // audio stops where the data begins
                break;
            }
        }
        play->position = play->from;
        play->hook = hook_;
        play->out = OpenSoundOutput(soundError_);
        if (!play->out) {
            return kMciNoSoundOutput;
        }
        play->cdio = OpenDrive(*drive_);
        if (!play->cdio) {
            return kMciNoMedia;
        }
        std::weak_ptr<Playback> weak = play;
        play->registration = drive_use::RegisterPlayer(drive_->source, [weak] {
            if (auto alive = weak.lock()) {
                alive->RequestStop();
            }
        });
        if (!play->registration) {
            return kMciDriveBusy;
        }
        play_ = play;
        Playback::StartThread(play);
    }
    if (command.wait) {
        play->WaitFinished();
    }
    return kMciOk;
}

}  // namespace kestra::platform::mci
