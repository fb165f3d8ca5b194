/*
 * Checks how a sector count becomes a track's length and size texts, in several locales, and how a
 * table of contents becomes rows. FormatTest runs every kFormatCases entry through both of its
 * tests; each test sets the default QLocale itself, and TearDown puts back the C locale so that no
 * later test inherits German or Arabic.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "disc/TrackRows.h"

namespace kestra {
namespace {

// Expected texts worked by hand and checked with printf ("%.2d:%.2d,%.2d", "%8.2f M"): 20000 sectors =
// 266 s + 50 frames; 20000 * 2352 / 2^20 = 44.86.
struct FormatCase {
    qint64 sectors;
    const char* length;
    const char* size;
};

// Lengths count 75 sectors to a second: 4500 sectors make 60 s, "01:00,00", and 4500 * 2352 / 2^20
// = 10.09 M. Minutes are not cut to two digits: 450076 sectors make 6001 s plus 1 sector,
// "100:01,01".
const FormatCase kFormatCases[] = {
    {20000, "04:26,50", "   44.86 M"},
    {4500, "01:00,00", "   10.09 M"},
    {75, "00:01,00", "    0.17 M"},
    {0, "00:00,00", "    0.00 M"},
    {74, "00:00,74", "    0.17 M"},
    {100 * 60 * 75 + 75 + 1, "100:01,01", " 1009.54 M"},
    {1000 * 60 * 75, "1000:00,00", "10093.69 M"},
};

// Names each parameterized case by its sector count in gtest's output.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.sectors << " sectors"; }

class FormatTest : public ::testing::TestWithParam<FormatCase> {
protected:
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_P(FormatTest, LengthAndSizeInTheCLocale) {
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(FormatTrackLength(GetParam().sectors).toStdString(), GetParam().length);
    EXPECT_EQ(FormatFileSize(GetParam().sectors).toStdString(), GetParam().size);
}

// Only the decimal separator of the size follows the locale. The digits stay ASCII even in ar_EG,
// and the length text does not change at all.
TEST_P(FormatTest, SizeKeepsAsciiDigitsAndTakesOnlyTheLocalesDecimalSeparator) {
    struct LocaleCase {
        const char* name;
        QString separator;
    };
    // Arabic (Egypt) writes its own digits and the Arabic decimal separator U+066B.
    const LocaleCase locales[] = {{"C", "."}, {"de_DE", ","}, {"ar_EG", QString(QChar(0x066B))}};
    for (const LocaleCase& locale : locales) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale.name)));
        // Stops the case when the system's locale data gives another separator, rather than
        // comparing against a wrong expectation.
        ASSERT_EQ(QLocale().decimalPoint(), locale.separator) << locale.name;
        EXPECT_EQ(FormatFileSize(GetParam().sectors).toStdString(),
                  QString(GetParam().size).replace('.', locale.separator).toStdString())
            << locale.name;
        EXPECT_EQ(FormatTrackLength(GetParam().sectors).toStdString(), GetParam().length) << locale.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Sectors, FormatTest, ::testing::ValuesIn(kFormatCases));

// Stores the sector big-endian in the four address bytes: 0x01000000 puts 1 in address[0] and 0 in
// the rest.
void SetStart(TocEntry& entry, quint32 sector) {
    entry.address[0] = sector >> 24;
    entry.address[1] = sector >> 16;
    entry.address[2] = sector >> 8;
    entry.address[3] = sector;
}

TEST(TrackRowsTest, RowsCarryTheTrackNumbersOfADiscNotStartingAtOne) {
    QLocale::setDefault(QLocale::c());
    TocRecord toc{};
    toc.firstTrack = 3;
    toc.lastTrack = 4;
    // Entries 0, 1 and 2 are the starts of tracks 3 and 4 and of the lead-out. Each length is the
    // next start minus this one: 20000 and 75 sectors.
    SetStart(toc.entries[0], 0x01000000);  // the high byte is the most significant
    SetStart(toc.entries[1], 0x01000000 + 20000);
    SetStart(toc.entries[2], 0x01000000 + 20075);
    auto rows = TrackRowsFromToc(toc);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "03");
    EXPECT_EQ(rows[0].masterName, "Track");
    EXPECT_EQ(rows[0].subName, "03");
    EXPECT_EQ(rows[0].length, "04:26,50");
    EXPECT_EQ(rows[0].fileSize, "   44.86 M");
    EXPECT_EQ(rows[1].id, "04");
    EXPECT_EQ(rows[1].length, "00:01,00");
}

// firstTrack above lastTrack gives no rows. A start of 500 followed by 100 gives a length of zero
// instead of the unsigned wrap of 100 - 500.
TEST(TrackRowsTest, MalformedTablesGiveNoRowsOrZeroLengthsRatherThanWrappedOnes) {
    TocRecord toc{};
    toc.firstTrack = 2;
    toc.lastTrack = 1;
    EXPECT_TRUE(TrackRowsFromToc(toc).empty());

    toc.firstTrack = 1;
    toc.lastTrack = 1;
    SetStart(toc.entries[0], 500);
    SetStart(toc.entries[1], 100);
    auto rows = TrackRowsFromToc(toc);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].length, "00:00,00");

    // 255 tracks claimed: the 100 entries hold 99 tracks and the lead-out, and no more is read.
    toc.lastTrack = 255;
    EXPECT_EQ(TrackRowsFromToc(toc).size(), 99u);
}

}  // namespace
}  // namespace kestra
