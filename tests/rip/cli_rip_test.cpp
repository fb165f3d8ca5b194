// kestra-cli rip, run as a program on generated images.

#include <gtest/gtest.h>

#include <QFile>

#include "tests/fixtures/mp3_checks.h"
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

TEST_F(CliRipTest, TagOptionsGiveTheMp3sTag) {
    const std::string command =
        Cli() + " rip 0 2 " + Quoted(home_.File("tagged.mp3")) +
        " --mp3 --artist 'Café 東京' --title Song --album Album --year 2001 --genre Jazz"
        " --track 2/9";
    ASSERT_EQ(RunCommand(command), 0);
    const testing::ReadTag tag = testing::TagLibTag(home_.File("tagged.mp3"));
    EXPECT_EQ(tag.majorVersion, 4);
    EXPECT_EQ(tag.frames, (testing::TagFrames{{"TPE1", "Café 東京"},
                                              {"TIT2", "Song"},
                                              {"TALB", "Album"},
                                              {"TDRC", "2001"},
                                              {"TCON", "Jazz"},
                                              {"TRCK", "2/9"}}));
}

TEST_F(CliRipTest, BadArgumentsFailWithoutAFile) {
    const std::string out = Quoted(home_.File("x.wav"));
    for (const std::string& args : {" rip " + Quoted(image_.cuePath) + " 3 " + out,    // no such track
                                    " rip 7 1 " + out,                                 // no such drive
                                    " rip " + Quoted(image_.cuePath) + " one " + out,  // not a number
                                    " rip " + Quoted(image_.cuePath) + " 1 " + out + " --format MONO8000",
                                    // A WAV carries no tag.
                                    " rip " + Quoted(image_.cuePath) + " 1 " + out + " --artist A",
                                    " rip " + Quoted(image_.cuePath) + " 1 " + out + " --mp3 --track 3/2",
                                    " rip " + Quoted(image_.cuePath) + " 1 " + out + " --mp3 --track 0",
                                    " rip " + Quoted(image_.cuePath) + " 1 " + out + " --mp3 --track 2/"}) {
        SCOPED_TRACE(args);
        EXPECT_NE(RunCommand(Cli() + args), 0);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(home_.File("x.wav"))));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(home_.File("x.mp3"))));
    }
}

}  // namespace
}  // namespace kestra
