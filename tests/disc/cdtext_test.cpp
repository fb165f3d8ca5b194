// CD-Text: from an image's sheet through libcdio to the track rows and kestra-cli toc.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "disc/CdTextNames.h"
#include "disc/DriveToc.h"
#include "rip/OutputPath.h"
#include "tests/fixtures/cue_cdtext.h"
#include "tests/fixtures/run_cli.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using discimage::Content;
using testing::CliRun;
using testing::RunCli;
using testing::TempHome;

using testing::AddCdText;

// Each test gets its own TempHome; Image() writes into it a disc named text with three silent
// tracks of 300, 150 and 75 sectors and returns the sheet's path.
class CdTextTest : public ::testing::Test {
protected:
    // At 75 sectors a second the tracks last 4, 2 and 1 s. At 2352 bytes a sector, 300 sectors are
    // 705600 bytes, or 0.67 MiB. Every expected row below shows these lengths and sizes.
    std::string Image() {
        return home_
            .AddDisc("text", {{300, Content::Silence}, {150, Content::Silence}, {75, Content::Silence}})
            .cuePath;
    }
    TempHome home_;
};

TEST_F(CdTextTest, TocPrintsTheSheetsNamesBesideEachTrack) {
    // disc holds lines for the sheet's head, and tracks[k] holds lines for track k + 1; output is
    // the whole expected stdout, written as UTF-8.
    struct Case {
        const char* name;
        std::string disc;
        std::vector<std::string> tracks;
        const char* output;
    };
    // Each row reads number, performer, title, length, size. Where no performer is known the
    // column says Track, and a track without a title shows its two-digit number. A disc title
    // without a performer still gives an album line, with an empty name before the dash. The
    // padded "  Singer C " comes out trimmed.
    const Case cases[] = {
        {"disc only",
         "PERFORMER \"The Band\"\nTITLE \"The Album\"\n",
         {},
         "album: The Band \u2013 The Album\n"
         "01\tThe Band\t01\t00:04,00\t    0.67 M\n02\tThe Band\t02\t00:02,00\t    0.34 M\n"
         "03\tThe Band\t03\t00:01,00\t    0.17 M\n"},
        {"per track",
         "TITLE \"The Album\"\n",
         {"    TITLE \"Intro\"\n", "    TITLE \"Song\"\n"},
         "album:  \u2013 The Album\n"
         "01\tTrack\tIntro\t00:04,00\t    0.67 M\n02\tTrack\tSong\t00:02,00\t    0.34 M\n"
         "03\tTrack\t03\t00:01,00\t    0.17 M\n"},
        {"performer per track",
         "PERFORMER \"Various\"\nTITLE \"Hits\"\n",
         {"    TITLE \"One\"\n    PERFORMER \"Singer A\"\n", "    TITLE \"Two\"\n",
          "    PERFORMER \"  Singer C \"\n    TITLE \"Three\"\n"},
         "album: Various \u2013 Hits\n"
         "01\tSinger A\tOne\t00:04,00\t    0.67 M\n02\tVarious\tTwo\t00:02,00\t    0.34 M\n"
         "03\tSinger C\tThree\t00:01,00\t    0.17 M\n"},
        // ISO-8859-1 bytes (an e-acute is 0xE9), as older tools write sheets.
        {"Latin-1",
         "PERFORMER \"Beyonc\xe9\"\nTITLE \"Caf\xe9\"\n",
         {"    TITLE \"Na\xefve\"\n"},
         "album: Beyonc\u00e9 \u2013 Caf\u00e9\n"
         "01\tBeyonc\u00e9\tNa\u00efve\t00:04,00\t    0.67 M\n02\tBeyonc\u00e9\t02\t00:02,00\t    0.34 M\n"
         "03\tBeyonc\u00e9\t03\t00:01,00\t    0.17 M\n"},
        // A UTF-8 sheet keeps characters that ISO-8859-1 has no room for.
        {"UTF-8",
         "PERFORMER \"Bj\xc3\xb6rk\"\nTITLE \"\xe6\x97\xa5\xe6\x9c\xac\"\n",
         {"    TITLE \"\xe2\x82\xac\"\n"},
         "album: Bj\u00f6rk \u2013 \u65e5\u672c\n"
         "01\tBj\u00f6rk\t\u20ac\t00:04,00\t    0.67 M\n02\tBj\u00f6rk\t02\t00:02,00\t    0.34 M\n"
         "03\tBj\u00f6rk\t03\t00:01,00\t    0.17 M\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cue = Image();
        // The Latin-1 case only passes if its 0xE9 bytes are decoded as ISO-8859-1, while the
        // UTF-8 case needs its multi-byte sequences decoded as UTF-8 by the same reader.
        AddCdText(cue, c.disc, c.tracks);
        CliRun run = RunCli({"toc", QString::fromStdString(cue)});
        // An ASSERT inside the loop returns from the whole test, so a failing exit status skips
        // the remaining cases; the message shows the run's stderr.
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        // fromUtf8 turns the expected literal into characters, so the dash and accented letters
        // are compared as text, not as bytes.
        EXPECT_EQ(run.out, QString::fromUtf8(c.output));
    }
}

// Tests of other commands compare the rows of a disc without CD-Text as they always were.
TEST_F(CdTextTest, ADiscWithoutCdTextPrintsAsBefore) {
    const std::string cue = Image();
    // The sheet gains genre, catalog and ISRC lines but no TITLE or PERFORMER, and the rows must
    // stay plain: no album line, Track and the track number.
    AddCdText(cue, "REM GENRE Rock\nCATALOG 1234567890123\n", {"    ISRC USABC1234567\n"});
    CliRun run = RunCli({"toc", QString::fromStdString(cue)});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out,
              "01\tTrack\t01\t00:04,00\t    0.67 M\n02\tTrack\t02\t00:02,00\t    0.34 M\n"
              "03\tTrack\t03\t00:01,00\t    0.17 M\n");
}

TEST_F(CdTextTest, ATocFilesCdTextBlocksNameTheRows) {
    // AddDisc writes text.bin, the data file that the .toc sheet's FILE lines name.
    const discimage::Image image =
        home_.AddDisc("text", {{300, Content::Silence}, {150, Content::Silence}, {75, Content::Silence}});
    const std::string toc = home_.Discs() + "text.toc";
    // The disc TITLE carries escaped double quotes and the octal escape \351 for é, and the
    // expected line shows the quotes as apostrophes. Only track 1 has its own CD_TEXT block, so
    // tracks 2 and 3 take the disc performer and their numbers as titles. The FILE lengths of 4, 2
    // and 1 s match the data file.
    std::ofstream(toc) << "CD_DA\nCD_TEXT {\n  LANGUAGE_MAP { 0 : EN }\n  LANGUAGE 0 {\n"
                          "    TITLE \"Say \\\"Hi\\\" \\351t\\351\"\n    PERFORMER \"Toc Band\"\n"
                          "    SIZE_INFO { 1,  1, 2,  0,  1,  0,\n  0,  0}\n  }\n}\n"
                          "TRACK AUDIO\nCD_TEXT { LANGUAGE 0 { TITLE \"One\" PERFORMER \"Solo\" } }\n"
                          "FILE \"text.bin\" 0 00:04:00\n"
                          "TRACK AUDIO\nFILE \"text.bin\" 00:04:00 00:02:00\n"
                          "TRACK AUDIO\nFILE \"text.bin\" 00:06:00 00:01:00\n";
    CliRun run = RunCli({"toc", QString::fromStdString(toc)});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out,
              QStringLiteral("album: Toc Band \u2013 Say 'Hi' \u00e9t\u00e9\n"
                             "01\tSolo\tOne\t00:04,00\t    0.67 M\n02\tToc Band\t02\t00:02,00\t    0.34 M\n"
                             "03\tToc Band\t03\t00:01,00\t    0.17 M\n"));
}

// A hostile sheet's names stay data in the rows; a file name is made of them only through the
// safe-name rule.
TEST_F(CdTextTest, HostileNamesReachFileNamesOnlyThroughTheSafeNameRule) {
    const std::string cue = Image();
    // The performer reads like a relative path, and track 1's title holds a slash, a 0x01 byte and
    // an escape sequence.
    AddCdText(cue, "PERFORMER \"../../etc\"\n", {"    TITLE \"a/b\x01\x1b[31mc\"\n"});
    TDriveToc drive(std::make_shared<TRealAkrip>());
    drive.LoadDriveList();
    const TDriveToc::TocResult result = drive.LoadDiscToc(0);
    // The drive is closed right after the read; the result keeps its rows and disc info.
    drive.CloseDrive();
    ASSERT_TRUE(result.cdText) << result.reason.toStdString();
    ASSERT_EQ(result.rows.size(), 3u);
    // The rows keep both names unchanged; only TrackOutputPath reshapes them.
    EXPECT_EQ(result.rows[0].masterName, "../../etc");
    EXPECT_EQ(result.rows[0].subName, QStringLiteral("a/b\u0001\u001b[31mc"));
    const QFileInfo file(
        TrackOutputPath("/music", result.rows[0].masterName, result.rows[0].subName, ".wav"));
    // The parent folder must stay /music, so the ../ in the performer never became path
    // components. The loop then requires that no character of the file name is a slash or below
    // 32.
    EXPECT_EQ(file.path(), "/music");
    for (QChar c : file.fileName()) {
        EXPECT_FALSE(c == u'/' || c.unicode() < 32) << file.fileName().toStdString();
    }
    // The disc info keeps the raw names too. titles has one entry per track, empty where the sheet
    // gives none.
    EXPECT_EQ(result.disc.artist, "../../etc");
    EXPECT_EQ(result.disc.titles, QStringList({QStringLiteral("a/b\u0001\u001b[31mc"), "", ""}));
}

// This test runs ApplyCdText alone on a hand-made TOC. It renames the rows in place and returns
// the disc info.
TEST(CdTextNames, NameAudioRowsOnlyAndKeepDefaultsWhereTheDiscIsSilent) {
    TocRecord toc{};
    toc.firstTrack = 1;
    toc.lastTrack = 3;
    for (int k = 0; k < 3; ++k) {
        // Tracks 1 to 3 sit in entries 0 to 2 and share one adrControl value before track 1 is
        // marked as data.
        toc.entries[k].trackNumber = static_cast<std::uint8_t>(k + 1);
        toc.entries[k].adrControl = 0x10;
    }
    toc.entries[0].adrControl |= platform::kTrackData;  // a mixed-mode disc's data track first
    // These are the rows as built before CD-Text: number, Track, then Data or the number as title.
    std::vector<TrackRow> rows = {
        {"01", "Track", "Data", {}, {}}, {"02", "Track", "02", {}, {}}, {"03", "Track", "03", {}, {}}};
    platform::cdtext::DiscText text;
    text.title = " Album ";
    text.genre = "Jazz";
    // text.tracks is keyed by track number, so tracks[1] belongs to row 0; each entry gives title,
    // then performer.
    text.tracks[1] = {"Data title", "Someone", ""};
    text.tracks[2] = {"", "\tSinger\n", ""};
    text.tracks[3] = {"Three", "", ""};
    const TDiscInfo disc = ApplyCdText(text, toc, rows);
    // The data row keeps its defaults even though tracks[1] names it.
    EXPECT_EQ(rows[0].masterName, "Track");
    EXPECT_EQ(rows[0].subName, "Data");
    // The whitespace around "\tSinger\n" is trimmed. The empty title leaves 02 in place.
    EXPECT_EQ(rows[1].masterName, "Singer");
    EXPECT_EQ(rows[1].subName, "02");
    EXPECT_EQ(rows[2].masterName, "Track");  // neither the track nor the disc has a performer
    EXPECT_EQ(rows[2].subName, "Three");
    EXPECT_EQ(disc.album, "Album");
    EXPECT_EQ(disc.genre, "Jazz");
    EXPECT_TRUE(disc.year.isEmpty());
    // Unlike the rows, the titles list carries the data track's title. The album " Album " came
    // out trimmed.
    EXPECT_EQ(disc.titles, QStringList({"Data title", "", "Three"}));
}

}  // namespace
}  // namespace kestra
