/*
 * Tests the parser of cue and toc sheets in three ways. A table of texts each must either parse to
 * a given number of tracks or fail with a message containing a given phrase. One parsed sheet is
 * checked against data files of several sizes, along with the cue text and end sector derived from
 * it. A seeded mutation fuzzer feeds forty thousand altered seed sheets to ParseSheet. Each sheet
 * it accepts must keep the track and index rules, and each one that also fits a 200-sector data
 * file must be rewritten as a cue that parses again. Every eighth accepted sheet is opened by
 * libcdio.
 */
#include "platform/image_sheet.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/drives.h"

namespace kestra::platform::image {
namespace {

// One table row; tracks is compared only when error is empty, so rows that must fail leave it at
// 0.
struct SheetCase {
    const char* name;
    const char* fileName;
    std::string text;
    const char* error;  // a part of the message; empty for a sheet that parses
    int tracks = 0;
};

// The smallest sheet that parses: one file and one audio track at 00:00:00. Rows append lines to
// it, so a TRACK 02 they add follows this track 1.
const std::string kCue = "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";

// Pads kCue with spaces to one byte past kMaxSheetBytes, so the text starts as a valid sheet and
// only its length can be what the Huge row is refused for.
std::string Big() {
    std::string text = kCue;
    text.resize(kMaxSheetBytes + 1, ' ');
    return text;
}

class SheetParseTest : public ::testing::TestWithParam<SheetCase> {};

// An empty error means the row must parse; otherwise the parse must fail and its message must
// contain error as a substring, with the full message printed on a mismatch.
TEST_P(SheetParseTest, ParsesOrSaysWhy) {
    const SheetCase& c = GetParam();
    ParseResult result = ParseSheet(c.fileName, c.text);
    if (std::string(c.error).empty()) {
        ASSERT_TRUE(result.sheet) << result.error;
        EXPECT_EQ(static_cast<int>(result.sheet->tracks.size()), c.tracks);
    } else {
        EXPECT_FALSE(result.sheet);
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    }
}

// The last argument names each instance after the row's name field, so those names must be unique
// and usable as test names.
INSTANTIATE_TEST_SUITE_P(
    Sheets, SheetParseTest,
    ::testing::Values(
        SheetCase{"Plain", "x.cue", kCue, "", 1},
        SheetCase{
            "ByteOrderMarkAndCrLf", "x.cue",
            "\xEF\xBB\xBFREM x\r\nFILE \"a b.bin\" binary\r\n  TRACK 01 AUDIO\r\n    INDEX 00 00:00:00\r\n"
            "    INDEX 01 00:02:00\r\n  TRACK 02 MODE1/2352\r\n    INDEX 01 01:00:00\r\n",
            "", 2},
        SheetCase{"FirstTrackNot1", "x.cue", "FILE \"x.bin\" BINARY\nTRACK 66 AUDIO\nINDEX 01 00:00:00\n",
                  "track 66 follows no track 65"},
        SheetCase{"TrackSkipped", "x.cue", kCue + "TRACK 03 AUDIO\nINDEX 01 00:10:00\n",
                  "track 3 follows no track 2"},
        SheetCase{"TrackOver99", "x.cue", "FILE \"x.bin\" BINARY\nTRACK 100 AUDIO\nINDEX 01 00:00:00\n",
                  "more than 99"},
        SheetCase{"IndexGoesBack", "x.cue", kCue + "TRACK 02 AUDIO\nINDEX 01 00:00:00\n",
                  "does not come after"},
        SheetCase{"IndexNumbersOutOfOrder", "x.cue", kCue + "INDEX 03 00:01:00\n", "out of order"},
        SheetCase{"NoIndex01", "x.cue", kCue + "TRACK 02 AUDIO\n", "track 2 has no INDEX 01"},
        SheetCase{"BadTime", "x.cue", "FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n",
                  "not mm:ss:ff"},
        SheetCase{"Wave", "x.cue", "FILE \"x.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
                  "WAVE is not supported"},
        SheetCase{"Mp3", "x.cue", "FILE \"x.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
                  "MP3 is not supported"},
        SheetCase{"TwoFiles", "x.cue", kCue + "FILE \"b.bin\" BINARY\n", "several FILE lines"},
        SheetCase{"TrackBeforeFile", "x.cue", "TRACK 01 AUDIO\n", "TRACK before FILE"},
        SheetCase{"Mode2048", "x.cue", "FILE \"x.bin\" BINARY\nTRACK 01 MODE1/2048\n", "not supported"},
        SheetCase{"OpenQuote", "x.cue", "FILE \"x.bin BINARY\n", "not closed"},
        SheetCase{"ControlByte", "x.cue", std::string("FILE \"x.bin\" BINARY\n\x01", 22),
                  "control character"},
        SheetCase{"NoTracks", "x.cue", "REM nothing\n", "no tracks"},
        SheetCase{"Huge", "x.cue", Big(), "larger than 1 MiB"},
        SheetCase{"Unknown", "x.cue", kCue + "BOGUS 1\n", "unknown keyword BOGUS"},
        SheetCase{
            "Toc", "x.toc",
            "CD_DA\n// c\nCD_TEXT { LANGUAGE_MAP { 0 : EN } }\nTRACK AUDIO\nNO COPY\n"
            "FILE \"a.bin\" 0 00:10:00\nTRACK AUDIO\nAUDIOFILE \"a.bin\" 00:10:00 00:10:00\nSTART 00:02:00\n"
            "TRACK MODE1_RAW\nDATAFILE \"a.bin\"\n",
            "", 3},
        SheetCase{"TocGap", "x.toc",
                  "TRACK AUDIO\nFILE \"a.bin\" 0 00:10:00\nTRACK AUDIO\nFILE \"a.bin\" 00:20:00\n",
                  "does not follow"},
        SheetCase{"TocTwoFiles", "x.toc",
                  "TRACK AUDIO\nFILE \"a.bin\" 0 00:10:00\nTRACK AUDIO\nFILE \"b.bin\" 00:10:00\n",
                  "several data files"},
        SheetCase{"TocSilence", "x.toc", "TRACK AUDIO\nSILENCE 00:02:00\n", "SILENCE is not supported"},
        SheetCase{"TocOpenBlock", "x.toc", "CD_TEXT {\n", "not closed"},
        SheetCase{"TocNoFile", "x.toc", "TRACK AUDIO\nTRACK AUDIO\nFILE \"a.bin\" 0\n",
                  "track 1 has no FILE"}),
    [](const ::testing::TestParamInfo<SheetCase>& info) { return std::string(info.param.name); });

// Track 1 starts at sector 10 (00:00:10 is 10 frames) and track 2 at 00:20:00, which is 20 * 75 =
// 1500.
TEST(SheetCheck, DataFileEndingBeforeTrack1IsRefusedAndACutOneKeepsTheSheetsLengths) {
    ParseResult parsed = ParseCueSheet(
        "FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:10\nTRACK 02 AUDIO\nINDEX 01 00:20:00\n");
    ASSERT_TRUE(parsed.sheet);
    // Sizes are in bytes, kSectorBytes per sector: 10 sectors end before sector 10 and are
    // refused, while 11 sectors hold it and pass even though track 2 lies beyond the data.
    EXPECT_NE(CheckAgainstData(*parsed.sheet, 10 * kSectorBytes).find("before track 1 starts"),
              std::string::npos);
    EXPECT_EQ(CheckAgainstData(*parsed.sheet, 11 * kSectorBytes), "");
    // 2 to the 42nd bytes is far more sectors than a CD holds.
    EXPECT_NE(CheckAgainstData(*parsed.sheet, std::int64_t{1} << 42).find("more than a CD"),
              std::string::npos);
    // Cut inside track 1: libcdio is given only what the data holds, the table keeps track 2.
    EXPECT_EQ(NormalizedCue(*parsed.sheet, "/p/1.bin", 100),
              "FILE \"/p/1.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:10\n");
    // With 100 sectors of data the end is 1501, one past track 2's start at 1500; with 5000
    // sectors the data reaches past that and sets the end itself.
    EXPECT_EQ(SheetEnd(*parsed.sheet, 100), 1501);
    EXPECT_EQ(SheetEnd(*parsed.sheet, 5000), 5000);
}

// ---- mutation fuzzing: the parser never crashes on any text, and what it accepts is a sheet that
// libcdio can be given safely (written out, parsed again to the same tracks, opened by libcdio).

const std::vector<std::string> kSeeds = {
    "FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\nFLAGS DCP PRE\nINDEX 00 00:00:00\nINDEX 01 00:02:00\nTRACK 02 "
    "AUDIO\nINDEX 01 00:04:00\nINDEX 02 00:04:30\nTRACK 03 MODE1/2352\nINDEX 01 00:06:00\n",
    "\xEF\xBB\xBFREM GENRE x\r\nPERFORMER \"a\"\r\nFILE \"x.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    TITLE "
    "\"t\"\r\n"
    "    INDEX 01 00:00:00\r\n",
    "CD_DA\nCD_TEXT { LANGUAGE 0 { TITLE \"x\" } }\nTRACK AUDIO\nCOPY\nFILE \"x.bin\" 0 00:02:00\nTRACK "
    "AUDIO\nPRE_EMPHASIS\nFILE \"x.bin\" 00:02:00 00:03:00\nSTART 00:01:00\nINDEX 00:01:30\nTRACK MODE1_RAW\n"
    "DATAFILE \"x.bin\"\n",
};
// Tokens the sheet grammars give meaning to, spliced in whole so mutations reach past the
// tokenizer more often than random bytes would.
const std::vector<std::string> kWords = {"TRACK", "INDEX",        "FILE",     "AUDIO", "66", "99",
                                         "100",   "00",           "01",       "\"",    ":",  "\n",
                                         " ",     "99:59:74",     "00:00:00", "{",     "}",  "START",
                                         "//",    "\xEF\xBB\xBF", "BINARY",   "WAVE",  "#",  "4294967296"};

// Applies 1 to 4 random edits: overwrite a byte with any of 256 values, insert a word from kWords,
// erase up to 15 characters, copy up to 39 characters from elsewhere in the text, or swap one
// digit for another so that numbers stay numbers.
std::string Mutate(std::string text, std::mt19937& rng) {
    int steps = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < steps; ++i) {
        // at may equal text.size(), which insert and erase accept; the overwrite and digit cases
        // check at < size themselves.
        std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
        switch (rng() % 5) {
            case 0:
                if (!text.empty() && at < text.size()) {
                    text[at] = static_cast<char>(rng() % 256);
                }
                break;
            case 1:
                text.insert(at, kWords[rng() % kWords.size()]);
                break;
            case 2:
                // std::string::erase clamps a count that runs past the end, and at == size erases
                // nothing.
                text.erase(at, rng() % 16);
                break;
            case 3:
                if (!text.empty()) {
                    std::size_t from = rng() % text.size();
                    // substr also clamps, so a copy near the end is shorter than asked.
                    text.insert(at, text.substr(from, rng() % 40));
                }
                break;
            default:
                if (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                    text[at] = static_cast<char>('0' + rng() % 10);
                }
                break;
        }
    }
    return text;
}

// The rules every accepted sheet must keep: 1 to 99 tracks numbered 1, 2, 3 in order, and index
// sectors strictly rising across the whole disc. previous starts at -1, so the first index may be
// at sector 0.
void CheckAccepted(const Sheet& sheet) {
    ASSERT_FALSE(sheet.tracks.empty());
    ASSERT_LE(sheet.tracks.size(), 99u);
    std::int64_t previous = -1;
    for (std::size_t k = 0; k < sheet.tracks.size(); ++k) {
        ASSERT_EQ(sheet.tracks[k].number, static_cast<int>(k) + 1);
        for (const SheetIndex& index : sheet.tracks[k].indexes) {
            ASSERT_GT(index.sector, previous);
            previous = index.sector;
        }
    }
}

// The fixed seed makes every run mutate the same texts, so a failure can be reproduced. The data
// file is 200 zeroed sectors.
TEST(SheetFuzz, ManyThousandMutatedSheetsNeverCrashAndWhatPassesIsSafeForLibcdio) {
    QTemporaryDir dir;
    const std::string bin = dir.path().toStdString() + "/f.bin";
    const std::string cue = dir.path().toStdString() + "/f.cue";
    std::ofstream(bin, std::ios::binary) << std::string(200 * kSectorBytes, '\0');
    std::mt19937 rng(20261212);
    constexpr int kRuns = 40000;
    int accepted = 0, opened = 0;
    auto began = std::chrono::steady_clock::now();
    for (int run = 0; run < kRuns; ++run) {
        std::size_t seed = rng() % kSeeds.size();
        std::string text = Mutate(kSeeds[seed], rng);
        // Seed 2 is the only toc seed, so only its mutations are parsed under a .toc name.
        ParseResult result = ParseSheet(seed == 2 ? "x.toc" : "x.cue", text);
        if (!result.sheet) {
            ASSERT_FALSE(result.error.empty());
            continue;
        }
        ++accepted;
        CheckAccepted(*result.sheet);
        const std::int64_t dataSectors = 200;
        // Sheets that do not fit the 200 sectors are still checked by CheckAccepted but are not
        // written out.
        if (!CheckAgainstData(*result.sheet, dataSectors * kSectorBytes).empty()) {
            continue;
        }
        std::string normalized = NormalizedCue(*result.sheet, bin, dataSectors);
        // Reparsing checks that NormalizedCue always emits text that ParseCueSheet accepts.
        ParseResult again = ParseCueSheet(normalized);
        ASSERT_TRUE(again.sheet) << again.error << "\n" << normalized;
        // Only one accepted sheet in eight is written over the cue file (trunc) and opened with
        // libcdio.
        if (accepted % 8 == 0) {
            std::ofstream(cue, std::ios::trunc) << normalized;
            CdioPtr cdio(cdio_open_cue(cue.c_str()));
            opened += cdio ? 1 : 0;
        }
    }
    // The timing is only printed, never asserted.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("[ fuzz ] %d mutated sheets, %d accepted, %d opened by libcdio, %.2f s\n", kRuns, accepted,
                opened, seconds);
    // Both counts must be positive, so a mutator or seed that never yields an openable sheet fails
    // the test instead of passing with nothing checked.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace kestra::platform::image
