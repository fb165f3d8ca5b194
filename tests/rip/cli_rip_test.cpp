// kestra-cli rip, run as a program on generated images.

#include <gtest/gtest.h>

#include <QFile>

#include "platform/accuraterip.h"
#include "tests/fixtures/accuraterip_entry.h"
#include "tests/fixtures/cddb_server.h"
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

// Builds the quoted path of the kestra-cli binary built next to the tests, so each test runs the
// real program through a shell command string.
std::string Cli() {
    return Quoted(std::string(KESTRA_BIN_DIR) + "/kestra-cli");
}

namespace ar = platform::accuraterip;

// Each test gets a temporary home holding one generated two-track image, a tone and then music,
// plus a CDDB test server that also answers AccurateRip requests through the override.
class CliRipTest : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = home_.AddDisc("cli", {{30, Content::Tone}, {90, Content::Music}});
        // Every request gets a 404 until a test scripts another reply, so a rip's default verdict
        // is "not in database".
        server_.RawReply("", testing::kHttp404);
    }

    // The proof lines rip prints after the file name for track `track` (1-based) of the image.
    std::string Proof(int track, const std::string& result) const {
        // Recomputes in the test what rip should print. `track − 1` is needed because
        // ReadTrackBytes counts from 0. `bytes.size() / 4` is the frame count, at 4 bytes per
        // 16-bit stereo frame. The two flags are set for track 1 and track 2, this disc's first
        // and last tracks.
        std::vector<std::uint8_t> bytes = discimage::ReadTrackBytes(image_, track - 1);
        ar::TrackChecksummer summer(static_cast<std::int64_t>(bytes.size() / 4), {track == 1, track == 2});
        summer.Feed(bytes.data(), bytes.size());
        const ar::TrackChecksums sums = summer.Result();
        char line[128];
        std::snprintf(line, sizeof line,
                      "checksums: AccurateRip v1 %08X, v2 %08X, CRC32 %08X, peak %.1f %%\n", sums.v1, sums.v2,
                      sums.crc32, sums.peak * 100.0 / 32768.0);
        return line + ("AccurateRip: " + result + "\n");
    }
    // The same checksums as Proof, returned raw so a test can plant the track's true v2 checksum
    // in a scripted database entry.
    ar::TrackChecksums Sums(int track) const {
        std::vector<std::uint8_t> bytes = discimage::ReadTrackBytes(image_, track - 1);
        ar::TrackChecksummer summer(static_cast<std::int64_t>(bytes.size() / 4), {track == 1, track == 2});
        summer.Feed(bytes.data(), bytes.size());
        return summer.Result();
    }
    ar::DiscIds Ids() const {
        platform::DiscToc toc;
        // starts[0] and starts[1] are the tracks' first sectors and starts[2] is the lead-out, so
        // the TOC matches the one rip reads from the sheet.
        toc.tracks = {{image_.starts[0], 1, 0}, {image_.starts[1], 2, 0}};
        toc.leadOut = image_.starts[2];
        return ar::IdsOf(toc);
    }

    TempHome home_;  // KESTRA_HOME for the child too
    discimage::Image image_;
    testing::CddbTestServer server_;
    // Members are built in declaration order, and this one takes server_, so it must stay below
    // server_.
    testing::AccurateRipServerOverride accurateRip_{server_};  // the child inherits it
};

// The printed lines are the output path and then the proof, and the WAV's data is exactly the
// image's track 2 bytes (index 1).
TEST_F(CliRipTest, RipsATrackOfAnImagePathToTheImageBytes) {
    std::string out = home_.File("two.wav");
    std::string printed;
    ASSERT_EQ(RunCommand(Cli() + " rip " + Quoted(image_.cuePath) + " 2 " + Quoted(out), &printed), 0);
    EXPECT_EQ(printed, out + "\n" + Proof(2, "not in database"));
    EXPECT_EQ(ReadWav(out).data, discimage::ReadTrackBytes(image_, 1));
}

// The database has the disc: rip proves the track, verify lists what each pressing expects.
TEST_F(CliRipTest, RipProvesTheTrackAndVerifyListsTheEntry) {
    const ar::DiscIds ids = Ids();
    // Each pair is a confidence followed by a checksum, one pair per track in order, as the verify
    // output below shows. Only the second pressing's track 2 holds the real v2 checksum, so rip
    // reports confidence 5.
    server_.RawReply("", testing::Http200(testing::PressingBytes(ids, {{3, 0x11111111}, {4, 0x22222222}}) +
                                          testing::PressingBytes(ids, {{9, 0x33333333}, {5, Sums(2).v2}})));
    std::string out = home_.File("two.wav");
    std::string printed;
    ASSERT_EQ(RunCommand(Cli() + " rip " + Quoted(image_.cuePath) + " 2 " + Quoted(out), &printed), 0);
    EXPECT_EQ(printed, out + "\n" + Proof(2, "accurately ripped, confidence 5"));

    printed.clear();
    ASSERT_EQ(RunCommand(Cli() + " verify " + Quoted(image_.cuePath), &printed), 0);
    const std::string path = ar::EntryPath(ids);
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "disc: %s\n"
                  "track  1  pressing 1  checksum 11111111  confidence 3\n"
                  "track  1  pressing 2  checksum 33333333  confidence 9\n"
                  "track  2  pressing 1  checksum 22222222  confidence 4\n"
                  "track  2  pressing 2  checksum %08X  confidence 5\n",
                  path.substr(path.rfind('/') + 1, path.size() - path.rfind('/') - 5).c_str(), Sums(2).v2);
    EXPECT_EQ(printed, expected);
}

// A database that cannot be reached leaves the rip as it is and says so.
TEST_F(CliRipTest, WithoutTheDatabaseTheRipIsNotVerified) {
    // Makes the server unreachable, so only the checksum lines before "AccurateRip: " are compared
    // exactly. The verdict needs only to contain "not verified", and verify must fail.
    server_.Refuse();
    std::string out = home_.File("one.wav");
    std::string printed;
    ASSERT_EQ(RunCommand(Cli() + " rip " + Quoted(image_.cuePath) + " 1 " + Quoted(out), &printed), 0);
    EXPECT_EQ(printed.substr(0, printed.find("AccurateRip: ")),
              out + "\n" + Proof(1, "").substr(0, Proof(1, "").find("AccurateRip: ")));
    EXPECT_NE(printed.find("AccurateRip: not verified"), std::string::npos) << printed;
    EXPECT_EQ(ReadWav(out).data, discimage::ReadTrackBytes(image_, 0));
    EXPECT_NE(RunCommand(Cli() + " verify " + Quoted(image_.cuePath)), 0);
}

TEST_F(CliRipTest, RipsByDriveIndexToMp3InTheFormatAsked) {
    std::string printed;
    // Drive index 0 reaches the fixture's image. With --mp3, rip writes one.mp3 next to the path
    // it was given and prints that path instead.
    std::string command = Cli() + " rip 0 1 " + Quoted(home_.File("one.wav")) +
                          " --mp3 --format MONO22050 --bitrate 64 --no-jitter-correct";
    ASSERT_EQ(RunCommand(command, &printed), 0);
    std::string mp3 = home_.File("one.mp3");
    EXPECT_EQ(printed, mp3 + "\n" + Proof(1, "not in database"));
    std::string decoded = home_.File("decoded.wav");
    // An outside decoder checks the format, so the channel count and rate are read from mpg123's
    // WAV and not from the encoder under test.
    ASSERT_EQ(RunCommand("mpg123 -q -w " + Quoted(decoded) + " " + Quoted(mp3)), 0);
    testing::WavFile wav = ReadWav(decoded);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.sampleRate, 22050u);
}

// --offset shifts the samples as the drive's read offset does: track 2 starts 6 samples later, in
// track 1's audio for a negative offset.
TEST_F(CliRipTest, OffsetShiftsTheTrackBySamples) {
    const std::vector<std::uint8_t> disc = testing::FileBytes(image_.binPath);
    // A sector is 2352 bytes, so the track's byte range in the .bin is derived from its start
    // sector and the next start.
    const std::size_t start = static_cast<std::size_t>(image_.starts[1]) * 2352;
    const std::size_t length = static_cast<std::size_t>(image_.starts[2] - image_.starts[1]) * 2352;
    for (int offset : {6, -6}) {
        SCOPED_TRACE(offset);
        // Adding 10 keeps the names free of a minus sign and distinct: off16.wav and off4.wav.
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

TEST_F(CliRipTest, TagOptionsGiveTheMp3sTag) {
    const std::string command =
        Cli() + " rip 0 2 " + Quoted(home_.File("tagged.mp3")) +
        " --mp3 --artist 'Café 東京' --title Song --album Album --year 2001 --genre Jazz"
        " --track 2/9";
    ASSERT_EQ(RunCommand(command), 0);
    // Read back with TagLib: the tag is ID3v2.4, the UTF-8 artist survives unchanged, and "--track
    // 2/9" becomes the TRCK frame "2/9".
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
    // Each argument set must give a non-zero exit status and leave neither x.wav nor x.mp3, since
    // an --mp3 rip would write x.mp3. The offset 5881 must fail where ±6 succeeded, and a track
    // number above its total, a track of 0 or a missing total must also fail.
    for (const std::string& args : {" rip " + Quoted(image_.cuePath) + " 3 " + out,    // no such track
                                    " rip 7 1 " + out,                                 // no such drive
                                    " rip " + Quoted(image_.cuePath) + " one " + out,  // not a number
                                    " rip " + Quoted(image_.cuePath) + " 1 " + out + " --format MONO8000",
                                    " rip " + Quoted(image_.cuePath) + " 1 " + out + " --offset 5881",
                                    " rip " + Quoted(image_.cuePath) + " 1 " + out + " --offset six",
                                    // A WAV carries no tag.
                                    " rip " + Quoted(image_.cuePath) + " 1 " + out + " --artist A",
                                    " rip " + Quoted(image_.cuePath) + " 1 " + out + " --mp3 --track 3/2",
                                    " rip " + Quoted(image_.cuePath) + " 1 " + out + " --mp3 --track 0",
                                    " rip " + Quoted(image_.cuePath) + " 1 " + out + " --mp3 --track 2/",
                                    // A tag's year is four digits or nothing.
                                    " rip " + Quoted(image_.cuePath) + " 1 " + out + " --mp3 --year 99",
                                    " rip " + Quoted(image_.cuePath) + " 1 " + out + " --mp3 --year 2001-05"}) {
        SCOPED_TRACE(args);
        EXPECT_NE(RunCommand(Cli() + args), 0);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(home_.File("x.wav"))));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(home_.File("x.mp3"))));
    }
}

}  // namespace
}  // namespace kestra
