// kestra-cli play, run as a program: an MP3 into a PCM file through the MP3 player and the
// mpegdll.so beside kestra-cli.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "tests/player/mp3_files.h"

namespace kestra {
namespace {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

CliRun RunCli(const QStringList& args) {
    QProcess process;
    process.start(KESTRA_BIN_DIR "/kestra-cli", args);
    CliRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

TEST(CliPlay, WritesWhatMpg123DecodesAndPrintsNothing) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    const std::string mp3 = testing::MakeMp3(folder, "cli", 70000);
    const CliRun run =
        RunCli({"play", QString::fromStdString(mp3), QString::fromStdString(folder + "out.raw")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(testing::SameBytes(testing::ReadAll(folder + "out.raw"), testing::Mpg123Raw(mp3)));
}

TEST(CliPlay, FailuresGoToStderrWithANonZeroStatus) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    testing::WriteAll(folder + "text.mp3", std::string(4000, 'z'));
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{QString::fromStdString(folder + "none.mp3"), QString::fromStdString(folder + "o.raw")},
         "kestra-cli: Input stream error\n"},
        {{QString::fromStdString(folder + "text.mp3"), QString::fromStdString(folder + "o.raw")},
         "kestra-cli: Internal decoder error\n"},
        {{QString::fromStdString(folder + "none.mp3")}, "usage: kestra-cli play FILE OUT.raw\n"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(QStringList{"play"} + c.args);
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message);
    }
}

// `lame` (an encoder independent of the program's) made an MP3 of a tone WAV; its path.
// `infoTag` false leaves out lame's Info frame, whose encoder delay and padding a decoder trims only
// at the start and the end of a whole file, never at a joint.
std::string LameMp3(const std::string& folder, const std::string& name, std::uint32_t frames, int channels,
                    std::uint32_t rate, bool infoTag = true) {
    const std::string wav = folder + name + ".wav";
    const std::string mp3 = folder + name + ".mp3";
    testing::WriteToneWav(wav, frames, channels, rate);
    QStringList options = {"--quiet", "-b", "128", "-m", channels == 1 ? "m" : "j"};
    if (!infoTag)
        options << "-t";
    QProcess lame;
    lame.start("lame", options + QStringList{QString::fromStdString(wav), QString::fromStdString(mp3)});
    if (!lame.waitForFinished(60000) || lame.exitCode() != 0)
        return {};
    return mp3;
}

// The offset of the frame header in the middle of an MPEG-1 layer III file of 44.1 kHz frames, found
// by walking the frames from the first (each is 144 * bitrate / rate bytes, plus its padding byte).
std::size_t MiddleFrame(const std::string& mp3) {
    constexpr int kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    std::vector<std::size_t> frames;
    for (std::size_t at = mp3.find("\xFF\xFB"); at != std::string::npos && at + 4 <= mp3.size();) {
        const auto third = static_cast<unsigned char>(mp3[at + 2]);
        if (static_cast<unsigned char>(mp3[at]) != 0xFF || static_cast<unsigned char>(mp3[at + 1]) != 0xFB ||
            kKbps[third >> 4] == 0)
            break;
        frames.push_back(at);
        at += 144000u * kKbps[third >> 4] / 44100 + ((third >> 1) & 1);
    }
    return frames.empty() ? 0 : frames[frames.size() / 2];
}

// Two MP3s of different rates and channels joined into one: OUT.raw holds the samples of both, each
// in its own format, and the change is reported on stderr; kestra-cli used to start the file again
// at the change, keeping only the second. The expectation is `mpg123 -s` of each part alone, so it
// does not rest on what mpg123 makes of the joined file.
TEST(CliPlay, AFormatChangeKeepsEverySampleBeforeIt) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    const std::string first = LameMp3(folder, "first", 44100, 2, 44100, false);
    const std::string second = LameMp3(folder, "second", 22050, 1, 22050, false);
    ASSERT_FALSE(first.empty() || second.empty());
    const std::string firstRaw = testing::Mpg123Raw(first);
    const std::string secondRaw = testing::Mpg123Raw(second);
    ASSERT_FALSE(firstRaw.empty() || secondRaw.empty());
    testing::WriteAll(folder + "joined.mp3", testing::ReadAll(first) + testing::ReadAll(second));

    const std::string out = folder + "out.raw";
    const CliRun run =
        RunCli({"play", QString::fromStdString(folder + "joined.mp3"), QString::fromStdString(out)});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string raw = testing::ReadAll(out);
    EXPECT_EQ(raw.size(), firstRaw.size() + secondRaw.size());
    EXPECT_TRUE(testing::SameBytes(raw, firstRaw + secondRaw));
    char seconds[16];
    std::snprintf(seconds, sizeof seconds, "%.3f", firstRaw.size() / 4 / 44100.0);
    EXPECT_EQ(run.err, "kestra-cli: the format changes at byte " + std::to_string(firstRaw.size()) + " of " +
                           out + " (" + seconds + " s) to 22050 Hz, 1 channel\n");
}

// One damaged byte in the header of a frame mid-file (its rate bits say 48 kHz): that frame plays at
// its own rate and the rest at 44.1 kHz, every sample of the three seconds kept in OUT.raw (lame's
// gapless header makes the decoded length exactly the WAV's). Only the part after the damage was left.
TEST(CliPlay, ADamagedFrameHeaderKeepsTheAudioBeforeIt) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    const std::string mp3 = LameMp3(folder, "tone", 3 * 44100, 2, 44100);
    ASSERT_FALSE(mp3.empty());
    std::string bytes = testing::ReadAll(mp3);
    const std::size_t middle = MiddleFrame(bytes);
    ASSERT_GT(middle, bytes.size() / 3);
    bytes[middle + 2] = static_cast<char>((bytes[middle + 2] & 0xF3) | 0x04);  // sampling rate 01: 48 kHz
    testing::WriteAll(folder + "damaged.mp3", bytes);

    const std::string out = folder + "out.raw";
    const CliRun run =
        RunCli({"play", QString::fromStdString(folder + "damaged.mp3"), QString::fromStdString(out)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(testing::ReadAll(out).size(), 3u * 44100 * 4);
    EXPECT_NE(run.err.find(" to 48000 Hz, 2 channels\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" to 44100 Hz, 2 channels\n"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace kestra
