// How a record key becomes a list row and back, and the two column-sort comparisons.
#include <gtest/gtest.h>

#include "history/HistoryRows.h"

namespace kestra {
namespace {

TEST(HistoryRows, KeySplitsAtItsLastSlashBeforeTheLastCharacter) {
    struct Case {
        const char* key;
        const char* dir;
        const char* fileName;
    } cases[] = {
        {"/music/Album 01.mp3", "/music/", "Album 01.mp3"},
        {"/Track 01.wav", "/", "Track 01.wav"},
        {"//A.mp3", "//", "A.mp3"},  // a move to the root
        {"/music//Track 01.wav", "/music//", "Track 01.wav"},
        {"/music/odd/", "/music/", "odd/"},  // the last character is never a split point
        // A key without a folder: the whole key is the file name.
        {"Track 01.wav", "", "Track 01.wav"},
        {"/", "", "/"},
        {"", "", ""},
        // Blanks belong to the names: a Sub Name " Intro" gives "/music/ Intro.mp3".
        {"/music/ Intro.mp3", "/music/", " Intro.mp3"},
        {"/music /Outro .mp3 ", "/music /", "Outro .mp3 "},
    };
    for (const Case& c : cases) {
        const HistoryKeyParts parts = SplitHistoryKey(c.key);
        EXPECT_EQ(parts.dir, c.dir) << c.key;
        EXPECT_EQ(parts.fileName, c.fileName) << c.key;
        // The row keeps the key itself: its texts joined give it back exactly.
        const HistoryRow row = HistoryRowOf(c.key, "d", "c");
        EXPECT_EQ(row.key, c.key);
        EXPECT_EQ(row.dir + row.fileName, c.key);
        EXPECT_EQ(row.fileName, c.fileName);
    }
}

TEST(HistoryRows, TrimBlanksTakesControlCodesAndBlanksButNotOtherSpaces) {
    EXPECT_EQ(TrimBlanks(" /music/\t"), "/music/");
    EXPECT_EQ(TrimBlanks("\x01 A.mp3 \n"), "A.mp3");
    // U+00A0 is not a code from 0 to 32: it stays part of the name.
    EXPECT_EQ(TrimBlanks(QString::fromUtf8("\u00a0A ")), QString::fromUtf8("\u00a0A"));
    EXPECT_EQ(TrimBlanks("   "), "");
}

HistoryRow Row(const char* fileName, const char* dir = "", const char* date = "", const char* category = "") {
    return {fileName, dir, date, category};
}

TEST(HistoryRows, CompareIgnoresOnlyTheCaseOfAsciiLettersAndPutsEmptyTextsLast) {
    struct Case {
        HistoryRow a;
        HistoryRow b;
        int column;
        int sign;  // of CompareHistoryItems(a, b, column)
    } cases[] = {
        {Row("a.mp3"), Row("B.mp3"), 0, -1},
        {Row("A.mp3"), Row("a.mp3"), 0, 0},
        {Row("b.mp3"), Row("A.mp3"), 0, 1},
        {Row(""), Row("A.mp3"), 0, 1},  // empty after non-empty
        {Row("A.mp3"), Row(""), 0, -1},
        {Row(""), Row(""), 0, 0},
        {Row("x", "/a/"), Row("x", "/B/"), 1, -1},
        // Text order, not time order: 09:00 PM before 10:00 AM on the same day.
        {Row("x", "", "2004-03-07 09:00 PM"), Row("x", "", "2004-03-07 10:00 AM"), 2, -1},
        {Row("x", "", "", "Pop"), Row("x", "", "", "pop"), 3, 0},
        {Row("x", "", "", "Rock"), Row("x", "", "", ""), 3, -1},
        // Only A to Z fold, and toward upper case: "É" and "é" stay apart, and "_" sorts after "z".
        {Row("\u00e9"), Row("\u00c9"), 0, 1},
        {Row("_"), Row("z"), 0, 1},
        {Row("b"), Row("a"), -1, 0},  // a negative column leaves the rows equal
        {Row("b"), Row("a"), 7, 0},
    };
    for (const Case& c : cases) {
        const int result = CompareHistoryItems(c.a, c.b, c.column);
        const int sign = (result > 0) - (result < 0);
        EXPECT_EQ(sign, c.sign) << c.a.Column(c.column).toStdString() << " vs "
                                << c.b.Column(c.column).toStdString() << " column " << c.column;
        EXPECT_EQ(CompareHistoryItemsReversed(c.a, c.b, c.column), -result);
    }
}

}  // namespace
}  // namespace kestra
