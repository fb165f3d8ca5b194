// The WAV player (the history window's media-player control) and the history window's two players
// together, with $KESTRA_AUDIO sending the sound to a file that is read back.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <functional>

#include "app/HistoryPlayers.h"
#include "player/MPEGPlay.h"
#include "player/WavPlayer.h"
#include "tests/encode/wav_files.h"
#include "tests/player/mp3_files.h"

namespace kestra {
namespace {

using testing::AudioTargetScope;
using testing::Bytes;
using testing::ReadAll;
using testing::SameBytes;
using testing::Tone;
using testing::WriteAll;

// Runs the event loop (the players' timers need it) until `done` holds; false after 30 s.
bool WaitUntil(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 30000);
}

// Gives the message of an EKestraError thrown by call, or "" when call returns; any other
// exception type reaches the test uncaught.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EKestraError& e) {
        return e.what();
    }
    return "";
}

// One row of the format test: the layout of the written input file, and the out123 module that
// receives the output.
struct WavCase {
    const char* name;
    int channels;
    std::uint32_t rate;
    int bits;
    bool floating;
    const char* module;  // out123 module of $KESTRA_AUDIO
    std::size_t header;  // bytes before the samples in what the module writes
};

class WavPlayback : public ::testing::TestWithParam<WavCase> {};

// The file's samples as 16-bit values: 24-bit and float files hold the same values widened.
TEST_P(WavPlayback, TheOutputReceivesExactlyTheFileSamples) {
    const WavCase c = GetParam();
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    const std::vector<std::int16_t> pcm = Tone(30000, c.channels, c.rate);
    // A format code of 3 marks float samples and 1 marks integer PCM; Widen stores the same 16-bit
    // values at the file's depth.
    WriteAll(folder + "in.wav", testing::Riff({testing::Fmt(c.floating ? 3 : 1, c.channels, c.rate, c.bits),
                                               {"data", testing::Widen(pcm, c.bits, c.floating)}}));
    const std::string out = folder + "out.pcm";
    // The output goes through the chosen module into out for as long as target lives.
    AudioTargetScope target(std::string(c.module) + ":" + out);
    TWavPlayer player;
    player.SetFileName(QString::fromStdString(folder + "in.wav"));
    player.Open();
    player.Play();
    // Waiting for the end before Close means every sample has reached the output before the file
    // is read back.
    player.WaitForEnd();
    player.Close();
    const std::string written = ReadAll(out);
    // The wav module puts a 44-byte header before the samples and the raw module puts none, so the
    // comparison starts at c.header.
    ASSERT_GE(written.size(), c.header);
    EXPECT_TRUE(SameBytes(written.substr(c.header), Bytes(pcm)));
}

INSTANTIATE_TEST_SUITE_P(Formats, WavPlayback,
                         ::testing::Values(WavCase{"Stereo16Raw", 2, 44100, 16, false, "raw", 0},
                                           WavCase{"Mono16Raw", 1, 22050, 16, false, "raw", 0},
                                           WavCase{"Stereo24Raw", 2, 48000, 24, false, "raw", 0},
                                           WavCase{"StereoFloatRaw", 2, 44100, 32, true, "raw", 0},
                                           WavCase{"Stereo16Wav", 2, 44100, 16, false, "wav", 44}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WavPlayer, AFileItCannotOpenIsNamedWithTheReason) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    WriteAll(folder + "text.wav", "this is no audio file at all, just some words");
    // An empty reason matches any message, because find("") gives 0; those rows only check the
    // fixed prefix and the length.
    const struct {
        std::string file;
        const char* reason;
    } cases[] = {
        {folder + "missing.wav", "No such file or directory"},
        {folder + "text.wav", ""},  // libsndfile's own words
        {folder, ""},               // a folder
    };
    AudioTargetScope target("test");
    for (const auto& c : cases) {
        TWavPlayer player;
        player.SetFileName(QString::fromStdString(c.file));
        const std::string message = ErrorOf([&] { player.Open(); });
        // rfind at position 0 works as a starts-with test.
        EXPECT_EQ(message.rfind("Cannot open file \"" + c.file + "\". ", 0), 0u) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_GT(message.size(), c.file.size() + 20) << message;
        // A player whose Open failed still refuses Play with an error.
        EXPECT_NE(ErrorOf([&] { player.Play(); }), "");
    }
}

TEST(WavPlayer, CloseStopsALongPlayAtOnce) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    // The tone is long enough that Close comes well before it finishes.
    const std::string samples = Bytes(Tone(44100 * 20, 2, 44100));
    WriteAll(folder + "long.wav",
             testing::WavHeader(static_cast<std::uint32_t>(samples.size()), 2, 44100) + samples);
    AudioTargetScope target("raw:" + folder + "out.pcm");
    TWavPlayer player;
    player.SetFileName(QString::fromStdString(folder + "long.wav"));
    player.Open();
    player.Play();
    // Close follows Play with no wait, so it must end the play itself.
    player.Close();
    EXPECT_FALSE(player.Playing());
    // Whatever was written before the stop, it is never more than the file holds.
    EXPECT_LE(ReadAll(folder + "out.pcm").size(), samples.size());
}

// The history window's players as MakeHistoryPlayers builds them: the real mpegdll.so beside the
// program and the WAV player, both on the sound output of $KESTRA_AUDIO.
TEST(HistoryPlayers, PlayMp3ThenWavThroughTheSoundOutput) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    const std::string mp3 = testing::MakeMp3(folder, "song", 40000);
    QObject window;
    auto players = MakeHistoryPlayers(&window);
    players->LoadDecoder(KESTRA_BIN_DIR);
    {
        // Each player gets its own output file, and the scope ends before the other player starts.
        AudioTargetScope target("raw:" + folder + "mp3.pcm");
        players->PlayMp3(QString::fromStdString(mp3));
        // The reference decoding; the player's output must equal it byte for byte.
        const std::string expected = testing::Mpg123Raw(mp3);
        // Polled while the event loop runs, because the output grows as the player's timers fire.
        EXPECT_TRUE(WaitUntil([&] { return ReadAll(folder + "mp3.pcm") == expected; }));
    }
    // The MP3 player is closed before the WAV player starts on the sound output.
    players->CloseMp3();
    {
        AudioTargetScope target("raw:" + folder + "wav.pcm");
        players->PlayWav(QString::fromStdString(folder + "song.wav"));
        // Drops the 44-byte header of song.wav, which leaves its samples.
        const std::string expected = ReadAll(folder + "song.wav").substr(44);
        EXPECT_TRUE(WaitUntil([&] { return ReadAll(folder + "wav.pcm") == expected; }));
    }
    players->CloseWav();
    players->UnloadDecoder();
    players->UnloadDecoder();  // nothing loaded: nothing to do
}

TEST(HistoryPlayers, WithoutItsLibraryTheMp3PlayerSaysSoAndTheWavPlayerStillPlays) {
    QObject window;
    auto players = MakeHistoryPlayers(&window);
    // A failed load leaves the MP3 calls raising this message, while UnloadDecoder raises nothing.
    EXPECT_EQ(ErrorOf([&] { players->LoadDecoder("/nonexistent"); }), "Can't load MPEG library");
    EXPECT_EQ(ErrorOf([&] { players->PlayMp3("/music/a.mp3"); }), "MPEG library not loaded");
    EXPECT_EQ(ErrorOf([&] { players->CloseMp3(); }), "MPEG library not loaded");
    EXPECT_EQ(ErrorOf([&] { players->UnloadDecoder(); }), "");
    // The WAV player works without the MPEG library, and its error names the file it was given.
    EXPECT_NE(ErrorOf([&] { players->PlayWav("/nonexistent/a.wav"); }).find("/nonexistent/a.wav"),
              std::string::npos);
    players->CloseWav();
}

}  // namespace
}  // namespace kestra
