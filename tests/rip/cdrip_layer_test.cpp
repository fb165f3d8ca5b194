// The CR_* calls of the ripping layer on their own, on a generated image: what they refuse, and the
// chunk sizes and percentages of one rip.

#include <gtest/gtest.h>

#include <vector>

#include "platform/cdrip.h"
#include "tests/fixtures/temp_home.h"

namespace kestra::platform::cdrip {
namespace {

using discimage::Content;
using testing::TempHome;

class CdripLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = home_.AddDisc("layer", {{60, Content::Tone}, {53, Content::Noise}});
        ASSERT_EQ(CR_Init(), 0);
    }
    void TearDown() override { CR_CloseRipper(); }

    TempHome home_;
    discimage::Image image_;
};

TEST_F(CdripLayerTest, TableOfContentsGivesTracksAndLeadOut) {
    ASSERT_EQ(CR_ReadToc(), 0);
    ASSERT_EQ(CR_GetNumTocEntries(), 2);
    EXPECT_EQ(CR_GetTocEntry(0).startSector, 0);
    EXPECT_EQ(CR_GetTocEntry(1).startSector, 60);
    EXPECT_EQ(CR_GetTocEntry(2).startSector, 113);
    EXPECT_EQ(CR_GetTocEntry(2).trackNumber, 0xAA);
}

TEST_F(CdripLayerTest, RefusesWhatItCannotDo) {
    DriveParameters record{};
    ASSERT_EQ(CR_GetCDROMParameters(&record), 0);
    EXPECT_EQ(record.jitterCorrection, -1);
    record.outputFormat = 6;
    EXPECT_NE(CR_SetCDROMParameters(&record), 0) << "no seventh format";
    EXPECT_NE(CR_SetActiveCDROM(5), 0) << "one drive only";
    std::int32_t size = 0;
    EXPECT_NE(CR_OpenRipper(&size, 100, 200), 0) << "past the lead-out";
    EXPECT_NE(CR_OpenRipper(&size, 20, 10), 0) << "an empty range";
    std::int32_t count = 7;
    std::vector<std::uint8_t> buffer(100);
    EXPECT_EQ(CR_RipChunk(buffer.data(), &count), kRipChunkFinished) << "no ripper open";
    EXPECT_EQ(count, 0);
}

// 53 sectors in MONO11025: chunks of 26 sectors (26 × 294 bytes), then the last sector, then 4.
TEST_F(CdripLayerTest, ChunksAreWholeSectorsOfTheFormatAndPercentReaches100) {
    DriveParameters record{};
    ASSERT_EQ(CR_GetCDROMParameters(&record), 0);
    record.outputFormat = 5;
    ASSERT_EQ(CR_SetCDROMParameters(&record), 0);
    std::int32_t size = 0;
    ASSERT_EQ(CR_OpenRipper(&size, 60, 112), 0);
    EXPECT_EQ(size, kChunkSectors * 294);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
    std::vector<std::int32_t> counts;
    std::vector<std::int32_t> percents;
    for (;;) {
        std::int32_t count = 0;
        std::int32_t status = CR_RipChunk(buffer.data(), &count);
        percents.push_back(CR_GetPercentCompleted());
        if (status == kRipChunkFinished) {
            break;
        }
        ASSERT_EQ(status, kRipChunkData);
        counts.push_back(count);
    }
    EXPECT_EQ(counts, (std::vector<std::int32_t>{26 * 294, 26 * 294, 294}));
    EXPECT_EQ(percents, (std::vector<std::int32_t>{49, 98, 100, 100}));
    EXPECT_EQ(CR_GetNumberOfJitterErrors(), 0);
}

}  // namespace
}  // namespace kestra::platform::cdrip
