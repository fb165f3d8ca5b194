// kestra-cli rip, run as a program on generated images.

#include <gtest/gtest.h>

#include <QFile>

#include "tests/fixtures/temp_home.h"
#include "tests/rip/rip_files.h"

namespace kestra {
namespace {

using discimage::Content;
using testing::Quoted;
using testing::ReadWav;
using testing::RunCommand;
using testing::TempHome;

std::string Cli() {
    return Quoted(std::string(KESTRA_BIN_DIR) + "/kestra-cli");
}

class CliRipTest : public ::testing::Test {
protected:
    void SetUp() override { image_ = home_.AddDisc("cli", {{30, Content::Tone}, {90, Content::Music}}); }

    TempHome home_;  // KESTRA_HOME for the child too
    discimage::Image image_;
};

TEST_F(CliRipTest, RipsATrackOfAnImagePathToTheImageBytes) {
    std::string out = home_.File("two.wav");
    std::string printed;
    ASSERT_EQ(RunCommand(Cli() + " rip " + Quoted(image_.cuePath) + " 2 " + Quoted(out), &printed), 0);
    EXPECT_EQ(printed, out + "\n");
    EXPECT_EQ(ReadWav(out).data, discimage::ReadTrackBytes(image_, 1));
}

TEST_F(CliRipTest, RipsByDriveIndexToMp3InTheFormatAsked) {
    std::string printed;
    std::string command = Cli() + " rip 0 1 " + Quoted(home_.File("one.wav")) +
                          " --mp3 --format MONO22050 --bitrate 64 --no-jitter-correct";
    ASSERT_EQ(RunCommand(command, &printed), 0);
    std::string mp3 = home_.File("one.mp3");
    EXPECT_EQ(printed, mp3 + "\n");
    std::string decoded = home_.File("decoded.wav");
    ASSERT_EQ(RunCommand("mpg123 -q -w " + Quoted(decoded) + " " + Quoted(mp3)), 0);
    testing::WavFile wav = ReadWav(decoded);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.sampleRate, 22050u);
}

// --offset shifts the samples as the drive's read offset does: track 2 starts 6 samples later, in
// track 1's audio for a negative offset.
TEST_F(CliRipTest, OffsetShiftsTheTrackBySamples) {
    const std::vector<std::uint8_t> disc = testing::FileBytes(image_.binPath);
    const std::size_t start = static_cast<std::size_t>(image_.starts[1]) * 2352;
    const std::size_t length = static_cast<std::size_t>(image_.starts[2] - image_.starts[1]) * 2352;
    for (int offset : {6, -6}) {
        SCOPED_TRACE(offset);
        const std::string out = home_.File("off" + std::to_string(offset + 10) + ".wav");
        ASSERT_EQ(RunCommand(Cli() + " rip " + Quoted(image_.cuePath) + " 2 " + Quoted(out) + " --offset " +
                             std::to_string(offset)),
                  0);
        std::vector<std::uint8_t> expected(
            disc.begin() + static_cast<std::ptrdiff_t>(start + offset * 4),
            disc.begin() + static_cast<std::ptrdiff_t>(std::min(start + offset * 4 + length, disc.size())));
        expected.resize(length, 0);  // past the disc's end: silence
        EXPECT_EQ(ReadWav(out).data, expected);
    }
}

TEST_F(CliRipTest, BadArgumentsFailWithoutAFile) {
    const std::string out = Quoted(home_.File("x.wav"));
    for (const std::string& args : {" rip " + Quoted(image_.cuePath) + " 3 " + out,    // no such track
                                    " rip 7 1 " + out,                                 // no such drive
                                    " rip " + Quoted(image_.cuePath) + " one " + out,  // not a number
                                    " rip " + Quoted(image_.cuePath) + " 1 " + out + " --format MONO8000",
                                    " rip " + Quoted(image_.cuePath) + " 1 " + out + " --offset 5881",
                                    " rip " + Quoted(image_.cuePath) + " 1 " + out + " --offset six"}) {
        SCOPED_TRACE(args);
        EXPECT_NE(RunCommand(Cli() + args), 0);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(home_.File("x.wav"))));
    }
}

}  // namespace
}  // namespace kestra
