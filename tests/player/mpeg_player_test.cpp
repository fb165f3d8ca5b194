// TMPEGPlayer over the real mpegdll.so built beside the program, writing its sound to a PCM file:
// what it writes is compared with `mpg123 -s` on the same MP3 (the same libmpg123 behind an
// independent front end, so equal bytes mean no sample was lost, doubled or reordered).

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <functional>

#include "player/MPEGPlay.h"
#include "tests/player/mp3_files.h"
#include "tests/player/mpeg_stream.h"

namespace kestra {
namespace {

using testing::GatedStream;
using testing::MakeMp3;
using testing::Mpg123Raw;
using testing::ReadAll;
using testing::SameBytes;
using testing::WriteAll;

// Runs the event loop (the players' timers need it) until `done` holds; false after 30 s.
bool WaitUntil(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 30000);
}

// An export of the loaded library, for the calls the player never makes.
template <typename Function>
Function Export(const char* name) {
    // RTLD_NOLOAD finds the module only if the player already loaded it, and dlclose drops just
    // this extra reference; the function stays callable only while the player keeps the library
    // loaded.
    void* module = dlopen(KESTRA_BIN_DIR "/mpegdll.so", RTLD_NOW | RTLD_NOLOAD);
    auto function = reinterpret_cast<Function>(dlsym(module, name));
    dlclose(module);
    return function;
}

// Every test writes to out.raw in its own temporary folder through the real library from the
// program's build folder, with the position timer on.
class RealMpegPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        player_.SetPathToDLL(KESTRA_BIN_DIR);
        player_.SetOutFilename(QString::fromStdString(Out()));
        player_.SetOutputDevice(TOutputDevice::pcmfile);
        // The end of a play is seen only by the position timer.
        player_.SetTimerFreq(5);
        player_.SetUseTimer(true);
        player_.LoadDecoder();
    }
    void TearDown() override {
        // UnloadDecoder on an unloaded player raises "MPEG library not loaded" (see the last
        // test), hence the check.
        if (player_.Loaded())
            player_.UnloadDecoder();
    }
    std::string Folder() const { return dir_.path().toStdString() + "/"; }
    std::string Out() const { return Folder() + "out.raw"; }
    // Playing turns false when the timer sees the end, or when a play fails.
    bool WaitForEnd() {
        return WaitUntil([this] { return !player_.Playing(); });
    }
    // Naming a stream closes any open input, and StartPlay opens the new one.
    void PlayFile(const std::string& mp3) {
        player_.SetStreamName(QString::fromStdString(mp3));
        player_.StartPlay();
    }

    QTemporaryDir dir_;
    TMPEGPlayer player_{nullptr};
};

// `name` serves as the file name and as the test name.
struct Shape {
    const char* name;
    std::uint32_t frames;
    int channels;
    std::uint32_t rate;
};

class DecodesLikeMpg123 : public RealMpegPlayer, public ::testing::WithParamInterface<Shape> {};

// Besides the bytes, the test requires exactly one end report, every reported position within the
// length, and the length in milliseconds equal to the sample count of mpg123's output.
TEST_P(DecodesLikeMpg123, PcmFileHoldsEverySampleAndTheEndIsReported) {
    const Shape shape = GetParam();
    const std::string mp3 = MakeMp3(Folder(), shape.name, shape.frames, shape.channels, shape.rate);
    const std::string expected = Mpg123Raw(mp3);
    ASSERT_FALSE(expected.empty());
    int ends = 0;
    std::int32_t highest = -1;
    bool positionsWithinLength = true;
    player_.OnPlayEnd = [&](QObject* sender) {
        EXPECT_EQ(sender, &player_);
        ++ends;
    };
    player_.OnPosUpdate = [&](std::int32_t pos, std::int32_t len) {
        positionsWithinLength = positionsWithinLength && pos >= 0 && pos <= len;
        highest = std::max(highest, pos);
    };
    PlayFile(mp3);
    ASSERT_TRUE(WaitUntil([&] { return ends > 0; }));
    EXPECT_TRUE(SameBytes(ReadAll(Out()), expected));
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(player_.Playing());
    EXPECT_FALSE(player_.EndReached());
    EXPECT_TRUE(positionsWithinLength);
    // Samples are bytes over 2 bytes times channels: for example 441000 bytes of stereo give
    // 110250 samples, and 110250 * 1000 / 44100 = 2500 ms, with integer division truncating any
    // fraction.
    const std::int64_t samples = static_cast<std::int64_t>(expected.size()) / (2 * shape.channels);
    EXPECT_EQ(player_.InputLength(), samples * 1000 / shape.rate);
    EXPECT_GE(highest, 0);
    EXPECT_LE(highest, player_.InputLength());
}

// Stereo and mono at three rates.
INSTANTIATE_TEST_SUITE_P(Shapes, DecodesLikeMpg123,
                         ::testing::Values(Shape{"stereo44100", 110000, 2, 44100},
                                           Shape{"mono22050", 30000, 1, 22050},
                                           Shape{"stereo32000", 50000, 2, 32000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The timer is switched off after loading; EndReached is polled instead, since nothing clears it.
TEST_F(RealMpegPlayer, SecondStartPlayWhilePlayingDoesNothing) {
    const std::string mp3 = MakeMp3(Folder(), "a", 60000);
    // Without the timer the end is never seen, so the player stays playing however fast the
    // library decodes.
    player_.SetUseTimer(false);
    PlayFile(mp3);
    player_.StartPlay();
    EXPECT_EQ(player_.PlayedXTimes(), 2);
    EXPECT_TRUE(player_.Playing());
    ASSERT_TRUE(WaitUntil([this] { return player_.EndReached(); }));
    EXPECT_TRUE(SameBytes(ReadAll(Out()), Mpg123Raw(mp3)));
}

// The first file is long enough to be still playing when it is renamed; out.raw must then hold
// only the second file's samples.
TEST_F(RealMpegPlayer, NewStreamNameWhilePlayingClosesAndTheNextPlayStartsTheNewFile) {
    const std::string first = MakeMp3(Folder(), "first", 200000);
    const std::string second = MakeMp3(Folder(), "second", 40000, 1, 44100);
    PlayFile(first);
    player_.SetStreamName(QString::fromStdString(second));
    EXPECT_FALSE(player_.Opened());
    EXPECT_FALSE(player_.Playing());
    EXPECT_EQ(player_.PlayedXTimes(), 0);
    player_.StartPlay();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(SameBytes(ReadAll(Out()), Mpg123Raw(second)));
}

// out.raw is removed between the plays so the comparison covers only the replay, whose StartPlay
// after the end brings the count to 3.
TEST_F(RealMpegPlayer, AfterTheEndStartPlayPlaysTheInputAgainFromItsStart) {
    const std::string mp3 = MakeMp3(Folder(), "again", 50000);
    int ends = 0;
    player_.OnPlayEnd = [&](QObject*) { ++ends; };
    PlayFile(mp3);
    ASSERT_TRUE(WaitUntil([&] { return ends == 1; }));
    std::remove(Out().c_str());
    player_.StartPlay();
    EXPECT_EQ(player_.PlayedXTimes(), 3);
    ASSERT_TRUE(WaitUntil([&] { return ends == 2; }));
    EXPECT_TRUE(SameBytes(ReadAll(Out()), Mpg123Raw(mp3)));
}

// Each pass plays the MP3's bytes through stream events twice, first opening and then replaying
// from the start. The open and close counts of 1 show that the replay reuses the open input.
TEST_F(RealMpegPlayer, StreamEventsServeTheSameSamplesAsTheFile) {
    for (const bool nonseekable : {false, true}) {
        SCOPED_TRACE(nonseekable ? "non-seekable" : "seekable");
        const std::string mp3 = MakeMp3(Folder(), "stream", 70000);
        GatedStream stream(ReadAll(mp3), nonseekable);
        stream.Attach(player_);
        player_.StartPlay();
        ASSERT_TRUE(WaitForEnd());
        EXPECT_TRUE(SameBytes(ReadAll(Out()), Mpg123Raw(mp3)));
        // A stream that cannot seek is asked to start over; a seekable one seeks.
        std::remove(Out().c_str());
        player_.StartPlay();
        EXPECT_EQ(player_.PlayedXTimes(), 3);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_TRUE(SameBytes(ReadAll(Out()), Mpg123Raw(mp3)));
        EXPECT_EQ(stream.restarts, nonseekable ? 1 : 0);
        player_.CloseInput();
        EXPECT_EQ(stream.opens, 1);
        EXPECT_EQ(stream.closes, 1);
        EXPECT_TRUE(stream.contextSeen);
    }
}

// The armed stream holds a read until released, so the pause is sure to land mid-play instead of
// after a fast decode has already finished.
TEST_F(RealMpegPlayer, PauseHoldsThePlayAndResumeLosesNoSample) {
    const std::string mp3 = MakeMp3(Folder(), "paused", 120000);
    GatedStream stream(ReadAll(mp3), false);
    stream.Attach(player_);
    player_.OpenInput();
    stream.Arm(8192);
    player_.StartPlay();
    ASSERT_TRUE(stream.WaitBlocked());
    player_.PausePlay(true);
    EXPECT_TRUE(player_.Paused());
    stream.Release();
    // The thread finishes the block in hand, then holds.
    const auto mode = Export<std::int32_t (*)()>("GetPlayerMode");
    // Mode 3 is awaited before the position is sampled, so the 50 ms check compares two positions
    // taken while the play is held.
    ASSERT_TRUE(WaitUntil([&] { return mode() == 3; }));
    const std::int32_t held = player_.CurrentPosition();
    QThread::msleep(50);
    EXPECT_EQ(player_.CurrentPosition(), held);
    EXPECT_FALSE(player_.EndReached());
    player_.StartPlay();  // resumes
    EXPECT_FALSE(player_.Paused());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(mode(), 4);  // ended
    EXPECT_TRUE(SameBytes(ReadAll(Out()), Mpg123Raw(mp3)));
    player_.CloseInput();  // before the stream goes
}

// A stream read may block (a stalled network source). Close does not wait for it for ever: it
// calls the close event, which releases a well-behaved source, and returns even when the read
// goes on blocking; the read's late result is dropped.
TEST_F(RealMpegPlayer, CloseReturnsWhileAStreamReadBlocks) {
    // In both cases CloseInput returns while the read is held, and the close event runs exactly
    // once. Releasing the read afterwards must not call it again.
    for (const bool releasedByClose : {true, false}) {
        SCOPED_TRACE(releasedByClose ? "released by the close event" : "stays blocked");
        const std::string mp3 = MakeMp3(Folder(), "stall", 120000);
        GatedStream stream(ReadAll(mp3), false);
        stream.releaseOnClose = releasedByClose;
        stream.Attach(player_);
        player_.OpenInput();
        stream.Arm(4096);
        player_.StartPlay();
        ASSERT_TRUE(stream.WaitBlocked());
        player_.CloseInput();
        EXPECT_EQ(stream.closes, 1);
        EXPECT_FALSE(player_.Opened());
        stream.Release();
        // The left-behind thread ends in its next read, which no longer reaches the events.
        QThread::msleep(100);
        EXPECT_EQ(stream.closes, 1);
        // Stream input is switched off before the stream object is destroyed at the end of the
        // pass.
        player_.SetFromStream(false);
    }
}

// 88200 frames at 44100 Hz make two seconds of audio. The mode goes from 1 after open to 4 at the
// end and back to 1 on reset; Seek(1000) moves the position to 1000 and Stop returns it to 0.
TEST_F(RealMpegPlayer, NeverCalledExportsDescribeAndMoveTheInput) {
    const std::string mp3 = MakeMp3(Folder(), "info", 88200);
    player_.SetStreamName(QString::fromStdString(mp3));
    player_.OpenInput();
    EXPECT_EQ(Export<std::int32_t (*)()>("GetFrequency")(), 44100);
    EXPECT_EQ(Export<std::int32_t (*)()>("GetLayer")(), 3);
    EXPECT_EQ(Export<std::int32_t (*)()>("GetBitrate")(), 128);
    EXPECT_EQ(Export<std::int32_t (*)()>("GetPlayerMode")(), 1);  // stopped
    player_.StartPlay();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Export<std::int32_t (*)()>("GetPlayerMode")(), 4);
    Export<void (*)()>("ResetPlayerMode")();
    EXPECT_EQ(Export<std::int32_t (*)()>("GetPlayerMode")(), 1);
    EXPECT_EQ(player_.CurrentPosition(), 0);
    Export<void (*)(std::int32_t)>("Seek")(1000);
    EXPECT_EQ(player_.CurrentPosition(), 1000);
    Export<void (*)()>("Stop")();
    EXPECT_EQ(player_.CurrentPosition(), 0);
    EXPECT_EQ(Export<std::int32_t (*)()>("LastError")(), 0);
}

// `prepare` runs on the fixture's loaded player before StartPlay; `message` and `code` are what
// the raised error must carry.
struct Failure {
    const char* name;
    std::function<void(RealMpegPlayer&, TMPEGPlayer&, const std::string& folder)> prepare;
    std::string message;
    int code;
};

class RealMpegFailure : public RealMpegPlayer, public ::testing::WithParamInterface<Failure> {};

// A StartPlay that raises nothing counts as a failure. In every case the player must stay loaded
// and not playing.
TEST_P(RealMpegFailure, RaisesItsCodeAndLeavesThePlayerLoadedAndClosed) {
    GetParam().prepare(*this, player_, Folder());
    try {
        player_.StartPlay();
        ADD_FAILURE() << "no error";
    } catch (const TMPEGError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
        EXPECT_EQ(e.ErrorCode(), GetParam().code);
    }
    EXPECT_TRUE(player_.Loaded());
    EXPECT_FALSE(player_.Playing());
}

// The expected codes are 3 for a missing file, 1 for text, 254 for an empty name, 5 for an output
// folder that does not exist, and 3 for stream input without events.
INSTANTIATE_TEST_SUITE_P(
    Cases, RealMpegFailure,
    ::testing::Values(
        Failure{"MissingFile",
                [](RealMpegPlayer&, TMPEGPlayer& p, const std::string& f) {
                    p.SetStreamName(QString::fromStdString(f + "none.mp3"));
                },
                "Input stream error", 3},
        Failure{"NotAnMp3",
                [](RealMpegPlayer&, TMPEGPlayer& p, const std::string& f) {
                    WriteAll(f + "text.mp3", std::string(5000, 'x') + "not audio at all");
                    p.SetStreamName(QString::fromStdString(f + "text.mp3"));
                },
                "Internal decoder error", 1},
        Failure{"EmptyStreamName",
                [](RealMpegPlayer&, TMPEGPlayer& p, const std::string&) { p.SetStreamName(""); },
                "Can't play non-specified stream", 254},
        Failure{"UnwritableOutput",
                [](RealMpegPlayer&, TMPEGPlayer& p, const std::string& f) {
                    p.SetStreamName(QString::fromStdString(MakeMp3(f, "ok", 20000)));
                    p.SetOutFilename(QString::fromStdString(f + "no/such/folder/out.raw"));
                    p.SetOutputDevice(TOutputDevice::pcmfile);
                },
                "Output device failure", 5},
        Failure{"StreamWithoutEvents",
                [](RealMpegPlayer&, TMPEGPlayer& p, const std::string&) { p.SetFromStream(true); },
                "Input stream error", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Damage anywhere in an MP3 must end in an error or in a play to the end, never in a crash.
TEST_F(RealMpegPlayer, DamagedMp3EndsInAnErrorOrAPlayToTheEnd) {
    const std::string good = ReadAll(MakeMp3(Folder(), "good", 100000));
    // The damages are 3000 zeroed bytes from the middle, a cut to a third plus 17 bytes, bit
    // flips, a rewritten start, and an empty file.
    const std::vector<std::pair<const char*, std::function<std::string(std::string)>>> damages = {
        {"zeroed middle", [](std::string b) { return b.replace(b.size() / 2, 3000, 3000, '\0'); }},
        {"truncated", [](std::string b) { return b.substr(0, b.size() / 3 + 17); }},
        {"flipped bits",
         [](std::string b) {
             std::size_t i = 0;
             for (char& c : b) {
                 // Bytes 100, 197, 294 and so on, every 97th from byte 100, are XORed with 0x5A.
                 if (i >= 100 && (i - 100) % 97 == 0)
                     c = static_cast<char>(c ^ 0x5A);
                 ++i;
             }
             return b;
         }},
        {"random header",
         [](std::string b) {
             std::size_t i = 0;
             for (char& c : b) {
                 if (i < 2000)
                     c = static_cast<char>((i * 7919 + 13) & 0xFF);
                 ++i;
             }
             return b;
         }},
        {"empty", [](std::string) { return std::string(); }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        const std::string file = Folder() + "damaged.mp3";
        WriteAll(file, damage(good));
        bool finished = false;
        try {
            PlayFile(file);
            finished = WaitForEnd();
        } catch (const TMPEGError& e) {
            // Only the library's codes 1 to 5 count as a proper refusal; 0 or 254 fails the case.
            finished = e.ErrorCode() >= 1 && e.ErrorCode() <= 5;
        }
        EXPECT_TRUE(finished);
        // The input is closed between damages so each case starts with the player closed.
        if (player_.Opened())
            player_.CloseInput();
    }
}

// A folder without the library gives a load error with code 0, and afterwards every operation,
// unloading and position queries included, raises the not-loaded error with code 0.
TEST(MpegLibraryLoading, AMissingLibraryCannotBeLoadedAndEveryOperationSaysNotLoaded) {
    TMPEGPlayer player(nullptr);
    player.SetPathToDLL("/nonexistent/folder");
    try {
        player.LoadDecoder();
        ADD_FAILURE() << "loaded";
    } catch (const TMPEGError& e) {
        EXPECT_STREQ(e.what(), "Can't load MPEG library");
        EXPECT_EQ(e.ErrorCode(), 0);
    }
    EXPECT_FALSE(player.Loaded());
    const std::vector<std::function<void()>> operations = {
        [&] { player.StartPlay(); },       [&] { player.OpenInput(); },   [&] { player.CloseInput(); },
        [&] { player.PausePlay(false); },  [&] { player.RestartPlay(); }, [&] { player.UnloadDecoder(); },
        [&] { player.CurrentPosition(); }, [&] { player.QueryLength(); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const TMPEGError& e) {
            EXPECT_STREQ(e.what(), "MPEG library not loaded");
            EXPECT_EQ(e.ErrorCode(), 0);
        }
    }
}

}  // namespace
}  // namespace kestra
