// The CR_* calls of the ripping layer on their own, on a generated image: what they refuse, and the
// chunk sizes and percentages of one rip.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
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

// A drive whose reads from `from` on misbehave: they hang until released, or throw.
class StuckDrive : public platform::cdrip::ReadAudioHook {
public:
    enum class Fault { Hang, Throw };
    StuckDrive(Fault fault, std::int32_t from) : fault_(fault), from_(from) {}

    long ReadAudio(void* buffer, std::int32_t begin, long sectors,
                   const platform::cdrip::RawRead& drive) override {
        if (begin + sectors <= from_) {
            return drive(buffer, begin, sectors);
        }
        if (fault_ == Fault::Throw) {
            throw std::runtime_error("the read failed on the reading thread");
        }
        std::unique_lock lock(mutex_);
        inFlight_ = true;
        changed_.notify_all();
        // A generous bound only so that a broken build ends instead of hanging the test run.
        changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
        inFlight_ = false;
        return drive(buffer, begin, sectors);
    }
    void WaitUntilInFlight() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [this] { return inFlight_; });
    }
    bool InFlight() {
        std::lock_guard lock(mutex_);
        return inFlight_;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    Fault fault_;
    std::int32_t from_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool inFlight_ = false;
    bool released_ = false;
};

class CdripReadAheadTest : public CdripLayerTest {
protected:
    void TearDown() override {
        CdripLayerTest::TearDown();
        platform::cdrip::SetReadAudioHook(nullptr);
    }
};

// "Stop" and closing the window close the ripper; a drive that takes seconds over one read must
// not freeze the window meanwhile.
TEST_F(CdripReadAheadTest, ClosingDoesNotWaitForADriveReadInFlight) {
    auto drive = std::make_shared<StuckDrive>(StuckDrive::Fault::Hang, 90);
    platform::cdrip::SetReadAudioHook(drive);
    std::int32_t size = 0;
    ASSERT_EQ(CR_OpenRipper(&size, 60, 112), 0);
    drive->WaitUntilInFlight();
    ASSERT_TRUE(drive->InFlight());
    EXPECT_EQ(CR_CloseRipper(), 0);
    EXPECT_TRUE(drive->InFlight()) << "closing waited for the read to end";
    // A new rip of the same drive starts at once, too.
    platform::cdrip::SetReadAudioHook(nullptr);
    ASSERT_EQ(CR_OpenRipper(&size, 60, 80), 0);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
    std::int32_t count = 0;
    EXPECT_EQ(CR_RipChunk(buffer.data(), &count), kRipChunkData);
    EXPECT_TRUE(drive->InFlight());
    drive->Release();
}

// An exception on the reading thread used to end the program; it is a read error of the sectors
// not yet delivered, and the rip still finishes.
TEST_F(CdripReadAheadTest, AnExceptionWhileReadingIsReportedAsUnreadableSectors) {
    for (bool readAhead : {true, false}) {
        SCOPED_TRACE(readAhead ? "read ahead" : "synchronous");
        platform::cdrip::SetReadAhead(readAhead);
        platform::cdrip::SetReadAudioHook(std::make_shared<StuckDrive>(StuckDrive::Fault::Throw, 95));
        std::int32_t size = 0;
        ASSERT_EQ(CR_OpenRipper(&size, 60, 112), 0);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
        std::vector<std::int32_t> statuses;
        for (int calls = 0; calls < 20; ++calls) {
            std::int32_t count = 0;
            statuses.push_back(CR_RipChunk(buffer.data(), &count));
            if (statuses.back() == kRipChunkFinished) {
                break;
            }
        }
        ASSERT_EQ(statuses.back(), kRipChunkFinished);
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), kRipChunkJitterError), statuses.end());
        std::int32_t first = 0, last = 0;
        CR_GetLastJitterErrorPosition(&first, &last);
        EXPECT_LE(first, 95);
        EXPECT_EQ(last, 112);
        CR_CloseRipper();
    }
    platform::cdrip::SetReadAhead(true);
}

}  // namespace
}  // namespace kestra::platform::cdrip
