// The CD-audio device over generated disc images: every command's reply, the audio a play hands to
// the sound output, a position that follows what has been played, the door of an image, the drive
// chosen by SelectDrive, reads that hang or fail, and the drive shared with the ripping layer.

#include "platform/mci_device.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include "platform/cdrip.h"
#include "platform/drive_use.h"
#include "platform/drives.h"
#include "platform/mci.h"
#include "tests/fixtures/temp_home.h"

namespace kestra::platform::mci {
namespace {

using discimage::Content;
using Bytes = std::vector<std::uint8_t>;

// Reads of a play, held back or spoiled on purpose: the first `passing` reads go to the image, read
// number passing + 1 waits until Release (a drive stuck on a scratch), fails (`fail`) or throws
// (`raise`).
class GatedReads : public ReadHook {
public:
    enum class Then { Hang, Fail, Throw };
    GatedReads(int passing, Then then) : passing_(passing), then_(then) {}

    // Counts every call and wakes waiters before choosing. Reads up to `passing` and all reads
    // after Release go to the drive; the next one fails, throws or blocks. With passing 3, reads 1
    // to 3 reach the drive and read 4 is held.
    bool Read(void* buffer, std::int32_t lsn, std::uint32_t sectors, const SectorRead& drive) override {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        if (entered_ <= passing_ || released_) {
            // The lock is dropped before the real read so that WaitEntered and Release are not
            // blocked for as long as the drive takes.
            lock.unlock();
            return drive(buffer, lsn, sectors);
        }
        if (then_ == Then::Fail) {
            return false;
        }
        if (then_ == Then::Throw) {
            throw std::runtime_error("drive fell off the bus");
        }
        // The predicate guards against spurious wakeups. The held read reports failure even once
        // released, so the play that made it sees a failed read rather than audio.
        changed_.wait(lock, [&] { return released_; });
        return false;
    }
    // Blocks until at least `reads` calls of Read have begun. It returns at once if they already
    // have.
    void WaitEntered(int reads) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_ >= reads; });
    }
    // After this every later read passes straight to the drive, and a read held in Read returns
    // false.
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int passing_;
    Then then_;
    int entered_ = 0;
    bool released_ = false;
};

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The samples of a WAV file that out123 wrote: whatever follows the "data" chunk's header.
Bytes WavSamples(const std::string& path) {
    Bytes file = ReadFile(path);
    const std::string tag = "data";
    // The 8 bytes skipped are the four-byte tag and the four-byte chunk size that follow it. A
    // file with no "data" tag, or one cut off inside that header, gives no samples.
    auto at = std::search(file.begin(), file.end(), tag.begin(), tag.end());
    if (at == file.end() || file.end() - at < 8) {
        return {};
    }
    return Bytes(at + 8, file.end());
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class MciDeviceTest : public ::testing::Test {
protected:
    // Every test starts with one drive entry holding this three-track image. The output is "test",
    // and tests that check audio replace it before they open the device.
    void SetUp() override {
        // Tracks of 4:00, 6:00 and 2:50 (300, 450 and 200 sectors at 75 a second).
        image_ = home_.AddDisc("disc", {{300, Content::Tone}, {450, Content::Noise}, {200, Content::Music}});
        UseDrives({image_});
        Audio("test");
    }
    // TearDown runs before the members are destroyed, so the held read is released before device_
    // goes away. The drive list and KESTRA_AUDIO are also reset for the next test.
    void TearDown() override {
        if (gate_) {
            gate_->Release();
        }
        OverrideDriveList(std::nullopt);
        unsetenv("KESTRA_AUDIO");
    }

    // Each image becomes a drive entry named by its cue path, in the order given, so
    // SelectDrive(1) picks the second image.
    void UseDrives(const std::vector<discimage::Image>& images) {
        std::vector<DriveInfo> drives;
        for (const auto& image : images) {
            drives.push_back({image.cuePath, "Disc image", true});
        }
        OverrideDriveList(drives);
    }
    static void Audio(const std::string& output) { setenv("KESTRA_AUDIO", output.c_str(), 1); }

    std::string Send(const std::string& command, std::uint32_t* result = nullptr) {
        std::string reply;
        std::uint32_t r = device_.Send(command, reply);
        if (result) {
            *result = r;
        }
        return reply;
    }
    std::uint32_t Result(const std::string& command) {
        std::uint32_t result = 0;
        Send(command, &result);
        return result;
    }
    void OpenDevice() {
        ASSERT_EQ(Result("open cdaudio wait shareable"), kMciOk);
        ASSERT_EQ(Result("stop cdaudio"), kMciOk);
        ASSERT_EQ(Result("set cdaudio time format tmsf wait"), kMciOk);
    }
    // The hook is also kept in gate_ so that TearDown can release a read still held when a test
    // ends.
    std::shared_ptr<GatedReads> Gate(int passing, GatedReads::Then then) {
        gate_ = std::make_shared<GatedReads>(passing, then);
        device_.SetReadHook(gate_);
        return gate_;
    }

    testing::TempHome home_;
    discimage::Image image_;
    std::shared_ptr<GatedReads> gate_;
    // Declared last, so it is destroyed before gate_ and home_, which it may still use.
    MciDevice device_;
};

struct Exchange {
    const char* command;
    std::uint32_t result;
    const char* reply;
};

// The reply is preset to "stale" so that a command that leaves it untouched fails a step expecting
// an empty reply.
void RunScript(MciDevice& device, const std::vector<Exchange>& script) {
    for (const Exchange& step : script) {
        SCOPED_TRACE(step.command);
        std::string reply = "stale";
        EXPECT_EQ(device.Send(step.command, reply), step.result);
        EXPECT_EQ(reply, step.reply);
    }
}

// The disc has three tracks, so 0 and 4 are outside the range. In tmsf a position reads
// track:minutes:seconds:frames, so a fresh stop is 01:00:00:00.
TEST_F(MciDeviceTest, AnswersEveryCommandFromTheDiscItOpened) {
    RunScript(device_, {
                           {"status cdaudio mode", kMciDeviceNotOpen, ""},
                           {"play cdaudio from 1", kMciDeviceNotOpen, ""},
                           {"open cdaudio wait shareable", kMciOk, ""},
                           {"stop cdaudio", kMciOk, ""},
                           {"set cdaudio time format tmsf wait", kMciOk, ""},
                           {"status cdaudio media present", kMciOk, "true"},
                           {"status cdaudio number of tracks", kMciOk, "3"},
                           {"status cdaudio length track 1", kMciOk, "00:04:00"},
                           {"status cdaudio length track 2", kMciOk, "00:06:00"},
                           {"status cdaudio length track 3", kMciOk, "00:02:50"},
                           {"status cdaudio length track 0", kMciBadArgument, ""},
                           {"status cdaudio length track 4", kMciBadArgument, ""},
                           {"status cdaudio position", kMciOk, "01:00:00:00"},
                           {"status cdaudio mode", kMciOk, "stopped"},
                           {"play cdaudio from 0", kMciBadArgument, ""},
                           {"play cdaudio from 4", kMciBadArgument, ""},
                           {"seek cdaudio to 0", kMciBadArgument, ""},
                           {"seek cdaudio to 4", kMciBadArgument, ""},
                           {"seek cdaudio to 3", kMciOk, ""},
                           {"status cdaudio position", kMciOk, "03:00:00:00"},
                           {"set cdaudio door open", kMciOk, ""},
                           {"status cdaudio media present", kMciOk, "false"},
                           {"status cdaudio mode", kMciOk, "open"},
                           {"status cdaudio position", kMciNoMedia, ""},
                           {"status cdaudio number of tracks", kMciNoMedia, ""},
                           {"play cdaudio from 1", kMciNoMedia, ""},
                           {"seek cdaudio to 1", kMciNoMedia, ""},
                           {"set cdaudio door closed", kMciOk, ""},
                           {"status cdaudio media present", kMciOk, "true"},
                           {"status cdaudio mode", kMciOk, "stopped"},
                           {"status cdaudio number of tracks", kMciOk, "3"},
                           {"eject cdaudio", kMciUnknownCommand, ""},
                           {"close all", kMciOk, ""},
                           {"status cdaudio media present", kMciDeviceNotOpen, ""},
                       });
}

TEST_F(MciDeviceTest, PlayWaitHandsTheDiscFromTrackTwoToTheSoundOutput) {
    const std::string wav = home_.File("out.wav");
    Audio("wav:" + wav);
    OpenDevice();
    // The samples are those of tracks 2 and 3; ReadTrackBytes counts from 0, hence indexes 1 and
    // 2.
    EXPECT_EQ(Result("play cdaudio from 2 wait"), kMciOk);
    EXPECT_EQ(WavSamples(wav),
              Concat({discimage::ReadTrackBytes(image_, 1), discimage::ReadTrackBytes(image_, 2)}));
    // Played to the end of the disc: stopped at the end of the last track.
    EXPECT_EQ(Send("status cdaudio mode"), "stopped");
    // Track 3 is 200 sectors long, which is 2 seconds of 75 frames plus 50 frames, so it reads
    // 02:50.
    EXPECT_EQ(Send("status cdaudio position"), "03:00:02:50");
}

TEST_F(MciDeviceTest, RawOutputHoldsTheSameAudio) {
    const std::string raw = home_.File("out.raw");
    Audio("raw:" + raw);
    OpenDevice();
    EXPECT_EQ(Result("play cdaudio from 3 wait"), kMciOk);
    // Raw output has no header, so the whole file is compared with track 3.
    EXPECT_EQ(ReadFile(raw), discimage::ReadTrackBytes(image_, 2));
}

TEST_F(MciDeviceTest, PositionFollowsTheSectorsPlayed) {
    OpenDevice();
    auto gate = Gate(3, GatedReads::Then::Hang);
    ASSERT_EQ(Result("play cdaudio from 2"), kMciOk);
    // The fourth read has begun, so three reads of 13 sectors have been handed to the output.
    gate->WaitEntered(4);
    EXPECT_EQ(Send("status cdaudio mode"), "playing");
    // 39 frames is under one second of 75, so only the frames field moves from the start of track
    // 2.
    EXPECT_EQ(Send("status cdaudio position"), "02:00:00:39");
    EXPECT_EQ(Send("status cdaudio number of tracks"), "3");
    EXPECT_EQ(Result("stop cdaudio"), kMciOk);
    EXPECT_EQ(Send("status cdaudio mode"), "stopped");
    // Stopping keeps the position reached rather than resetting it.
    EXPECT_EQ(Send("status cdaudio position"), "02:00:00:39");
}

TEST_F(MciDeviceTest, StopCloseAndSeekReturnWhileAReadHangs) {
    const std::vector<std::string> endings = {"stop cdaudio", "close all", "seek cdaudio to 1",
                                              "set cdaudio door open", "play cdaudio from 3 wait"};
    for (const std::string& ending : endings) {
        SCOPED_TRACE(ending);
        OpenDevice();
        auto gate = Gate(0, GatedReads::Then::Hang);
        ASSERT_EQ(Result("play cdaudio from 1"), kMciOk);
        gate->WaitEntered(1);
        // The hook is removed first so that the final "play cdaudio from 3 wait" reads the drive
        // directly instead of being held by this gate.
        device_.SetReadHook(nullptr);
        // Returns although the read never does (until the test releases it below).
        EXPECT_EQ(Result(ending), kMciOk);
        EXPECT_NE(Send("status cdaudio mode"), "playing");
        // Releasing the read, closing and shutting the door return the device to its starting
        // state for the next ending, including after "set cdaudio door open".
        gate->Release();
        Send("close all");
        Send("set cdaudio door closed");
    }
}

// Two reads of 13 sectors pass, and the third fails or throws. The play still ends with kMciOk and
// stops at 26 frames into track 1. Each pass installs a fresh gate in place of the previous one.
TEST_F(MciDeviceTest, AFailingOrThrowingReadStopsThePlay) {
    for (auto then : {GatedReads::Then::Fail, GatedReads::Then::Throw}) {
        OpenDevice();
        Gate(2, then);
        ASSERT_EQ(Result("play cdaudio from 1 wait"), kMciOk);
        EXPECT_EQ(Send("status cdaudio mode"), "stopped");
        EXPECT_EQ(Send("status cdaudio position"), "01:00:00:26");
        Send("close all");
    }
}

// An output module that cannot be opened refuses the play with its own result, and the device
// stays stopped rather than playing.
TEST_F(MciDeviceTest, WithoutASoundOutputPlayFailsAndNothingPlays) {
    Audio("no-such-module");
    OpenDevice();
    EXPECT_EQ(Result("play cdaudio from 1"), kMciNoSoundOutput);
    EXPECT_EQ(Send("status cdaudio mode"), "stopped");
}

TEST_F(MciDeviceTest, SelectDrivePlaysTheDiscOfThatEntry) {
    discimage::Image second = home_.AddDisc("second", {{150, Content::Sweep}, {100, Content::Chord}});
    UseDrives({image_, second});
    const std::string wav = home_.File("second.wav");
    Audio("wav:" + wav);
    // The choice is made before open, so the device opens the second image with its two tracks.
    device_.SelectDrive(1);
    OpenDevice();
    EXPECT_EQ(Send("status cdaudio number of tracks"), "2");
    EXPECT_EQ(Result("play cdaudio from 1 wait"), kMciOk);
    EXPECT_EQ(WavSamples(wav),
              Concat({discimage::ReadTrackBytes(second, 0), discimage::ReadTrackBytes(second, 1)}));

    // Back to the first entry while the device is open: its own table from then on.
    device_.SelectDrive(0);
    EXPECT_EQ(Send("status cdaudio number of tracks"), "3");
}

TEST_F(MciDeviceTest, ARipOfTheDriveStopsThePlayAndKeepsNewPlaysAway) {
    OpenDevice();
    auto gate = Gate(1, GatedReads::Then::Hang);
    ASSERT_EQ(Result("play cdaudio from 1"), kMciOk);
    // The second read is held, so the play is still under way when the ripper claims the drive.
    gate->WaitEntered(2);

    ASSERT_EQ(cdrip::CR_Init(), 0);
    ASSERT_EQ(cdrip::CR_SetActiveCDROM(0), 0);
    std::int32_t bufferSize = 0;
    ASSERT_EQ(cdrip::CR_OpenRipper(&bufferSize, 0, 299), 0);
    EXPECT_EQ(Send("status cdaudio mode"), "stopped");
    // While the ripper holds the drive, a new play is refused with kMciDriveBusy instead of
    // starting.
    EXPECT_EQ(Result("play cdaudio from 2"), kMciDriveBusy);
    EXPECT_EQ(Send("status cdaudio mode"), "stopped");
    cdrip::CR_CloseRipper();

    device_.SetReadHook(nullptr);
    // Once the ripper is closed and the hook removed, a waited play of track 3 succeeds again. The
    // read held by the gate is still released in TearDown.
    EXPECT_EQ(Result("play cdaudio from 3 wait"), kMciOk);
}

TEST_F(MciDeviceTest, TheProcessWideDeviceFillsTheCallersBuffer) {
    char reply[8];
    // Filled with 'x' so that the checks below fail if the call leaves the buffer untouched.
    std::fill(std::begin(reply), std::end(reply), 'x');
    EXPECT_EQ(SendString("bogus", reply, sizeof reply), kMciUnknownCommand);
    EXPECT_STREQ(reply, "");
    ASSERT_EQ(SendString("open cdaudio wait shareable", reply, sizeof reply), kMciOk);
    // At most replyLength - 1 characters, always ended.
    EXPECT_EQ(SendString("status cdaudio position", reply, 6), kMciOk);
    EXPECT_STREQ(reply, "01:00");
    // A null buffer with length 0 is accepted. Closing here leaves the process-wide device closed
    // for later tests.
    EXPECT_EQ(SendString("close all", nullptr, 0), kMciOk);
}

}  // namespace
}  // namespace kestra::platform::mci
