// What a sheet's CD-Text becomes in the copy libcdio reads, and the UTF-8 rules behind it.

#include <gtest/gtest.h>

#include <string>

#include "platform/image_sheet.h"
#include "platform/utf8_text.h"

namespace kestra::platform {
namespace {

using image::NormalizedCue;
using image::ParseSheet;

// Folds a refusal into the returned text as "refused: " plus the parser's message, so that one
// EXPECT_EQ can compare either a normalized sheet or an error. Every accepted sheet is normalized
// against the same path "/p/1.bin", which is why each expected text carries that FILE line.
std::string Normalized(const char* fileName, const std::string& sheet) {
    image::ParseResult parsed = ParseSheet(fileName, sheet);
    if (!parsed.sheet) {
        return "refused: " + parsed.error;
    }
    return NormalizedCue(*parsed.sheet, "/p/1.bin", 1000);
}

// The smallest body that follows the disc-level lines: one file with one audio track. A case's
// track-level lines are appended after it.
const char* kTrack = "FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\n";

TEST(SheetCdText, ReachesLibcdioOnLinesItReadsWhole) {
    struct Case {
        const char* name;
        std::string sheet;
        std::string normalized;
    };
    // What kTrack becomes in the output: the path is replaced by the one given to NormalizedCue
    // and the TRACK line is indented by two spaces. The track's own lines are indented by four.
    const std::string file = "FILE \"/p/1.bin\" BINARY\n  TRACK 01 AUDIO\n";
    const Case cases[] = {
        {"disc and track",
         std::string("PERFORMER \"Band\"\nTITLE \"Album\"\n") + kTrack + "TITLE \"One\"\nINDEX 01 00:00:00\n",
         "PERFORMER \"Band\"\nTITLE \"Album\"\n" + file + "    TITLE \"One\"\n    INDEX 01 00:00:00\n"},
        {"unquoted words", std::string("PERFORMER Some   Band\n") + kTrack + "INDEX 01 00:00:00\n",
         "PERFORMER \"Some Band\"\n" + file + "    INDEX 01 00:00:00\n"},
        {"later line wins", std::string("TITLE \"a\"\nTITLE \"b\"\n") + kTrack + "INDEX 01 00:00:00\n",
         "TITLE \"b\"\n" + file + "    INDEX 01 00:00:00\n"},
        {"tab, CR and NUL", std::string("TITLE \"a\tb\rc") + '\0' + "d\"\n" + kTrack + "INDEX 01 00:00:00\n",
         "TITLE \"a b cd\"\n" + file + "    INDEX 01 00:00:00\n"},
        {"empty value", std::string("TITLE \"\"\n") + kTrack + "INDEX 01 00:00:00\n",
         file + "    INDEX 01 00:00:00\n"},
        // libcdio refuses a sheet whose catalog number is not 13 digits: such a line is left out.
        {"codes", std::string("CATALOG 123\n") + kTrack + "ISRC USABC1234567\nINDEX 01 00:00:00\n",
         file + "    ISRC USABC1234567\n    INDEX 01 00:00:00\n"},
        {"good catalog", std::string("CATALOG 0123456789012\n") + kTrack + "ISRC bad!\nINDEX 01 00:00:00\n",
         "CATALOG 0123456789012\n" + file + "    INDEX 01 00:00:00\n"},
        {"toc escapes and braces",
         "CD_TEXT { LANGUAGE_MAP { 0 : EN } LANGUAGE 0 { TITLE \"a \\\"b\\\" \\351\" GENRE { 0, 1,\n2} } "
         "LANGUAGE 1 { TITLE \"other\" } }\nTRACK AUDIO\nCD_TEXT {LANGUAGE 0 {PERFORMER \"p\"}}\n"
         "FILE \"x.bin\" 0 00:02:00\n",
         "TITLE \"a 'b' \xe9\"\n" + file + "    PERFORMER \"p\"\n    INDEX 01 00:00:00\n"},
    };
    // Each case shows one rule. Tab and CR become spaces and NUL is dropped. An empty value, a
    // short CATALOG and a bad ISRC lose their lines. In a .toc sheet, \" becomes ' and \351
    // becomes the byte 0xE9; only LANGUAGE 0 is kept; a braced GENRE is skipped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case whose name begins with "toc" is parsed as a .toc sheet, chosen by the file name's
        // extension; every other case is parsed as a .cue.
        EXPECT_EQ(Normalized(std::string(c.name).rfind("toc", 0) == 0 ? "x.toc" : "x.cue", c.sheet),
                  c.normalized);
    }
}

// The value is kMaxTextBytes-1 'a's followed by two 2-byte characters. A cut at kMaxTextBytes
// bytes would keep only the lead byte of the first e-acute, so the whole character is dropped and
// exactly the 'a's remain.
TEST(SheetCdText, ALongValueIsCutWithoutSplittingACharacter) {
    std::string value(image::kMaxTextBytes - 1, 'a');
    value += "\xc3\xa9\xc3\xa9";  // two e-acutes across the limit
    const std::string out = Normalized("x.cue", "TITLE \"" + value + "\"\n" + kTrack + "INDEX 01 00:00:00\n");
    // Disc-level lines come first in the output, so the first pair of quotes encloses the TITLE
    // value.
    const std::size_t start = out.find('"') + 1;
    const std::string kept = out.substr(start, out.find('"', start) - start);
    EXPECT_EQ(kept, std::string(image::kMaxTextBytes - 1, 'a'));
}

// Each refusal message is searched for its phrase rather than compared whole, so the rest of the
// message is not pinned down.
TEST(SheetCdText, ABadCdTextBlockIsRefusedWithItsLine) {
    EXPECT_NE(Normalized("x.toc", "CD_TEXT { LANGUAGE 0 { TITLE } }\n").find("needs a quoted value"),
              std::string::npos);
    EXPECT_NE(Normalized("x.toc", "CD_TEXT { BOGUS }\n").find("unknown CD_TEXT item"), std::string::npos);
    EXPECT_NE(Normalized("x.toc", "CD_TEXT { LANGUAGE 0 { TITLE \"x\" }\n").find("not closed"),
              std::string::npos);
}

// "Bj\xc3\xb6rk" is valid UTF-8. The lone byte 0xF6 in the second sheet makes the sheet's text
// count as not UTF-8.
TEST(SheetCdText, TheSheetsCharacterSetIsUtf8OnlyWhenAllOfItIs) {
    EXPECT_TRUE(ParseSheet("x.cue", std::string("TITLE \"Bj\xc3\xb6rk\"\n") + kTrack + "INDEX 01 00:00:00\n")
                    .sheet->textUtf8);
    EXPECT_FALSE(ParseSheet("x.cue", std::string("TITLE \"Bj\xf6rk\"\n") + kTrack + "INDEX 01 00:00:00\n")
                     .sheet->textUtf8);
}

// ValidUtf8 replaces each byte it cannot use with U+FFFD (EF BF BD). The overlong slash gives two,
// the surrogate three, and F4 90 80 80, which lies above U+10FFFF, gives four. A valid four-byte
// sequence passes unchanged.
TEST(Utf8Text, ChecksConvertsAndCuts) {
    struct Case {
        std::string text;
        bool valid;
        std::string repaired;
    };
    const Case cases[] = {
        {"plain", true, "plain"},
        {"\xc3\xa9", true, "\xc3\xa9"},
        {"\xe9t\xe9", false, "\xef\xbf\xbdt\xef\xbf\xbd"},
        {"\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd"},                  // an overlong slash
        {"\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
        {"\xf4\x90\x80\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xf0\x9f\x8e\xb5", true, "\xf0\x9f\x8e\xb5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
        EXPECT_EQ(ValidUtf8(c.text), c.repaired) << c.text;
    }
    // Latin1Bytes succeeds only when every character fits in one Latin-1 byte: e-acute becomes
    // 0xE9, while the euro sign gives nullopt.
    EXPECT_EQ(Latin1Bytes("caf\xc3\xa9"), std::optional<std::string>("caf\xe9"));
    EXPECT_EQ(Latin1Bytes("\xe2\x82\xac"), std::nullopt);
    // "ab\xc3\xa9" is four bytes. A limit of 3 would split the e-acute at bytes 2 and 3, so only
    // "ab" is kept; a limit of 4 keeps the whole text.
    EXPECT_EQ(CutUtf8("ab\xc3\xa9", 3), "ab");
    EXPECT_EQ(CutUtf8("ab\xc3\xa9", 4), "ab\xc3\xa9");
}

}  // namespace
}  // namespace kestra::platform
