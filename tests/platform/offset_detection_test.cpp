// The read-offset search on generated images against entries of the tests' own database server,
// each made of the checksums that rips with a known read offset give (tests/fixtures/offset_entry.h).

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "platform/accuraterip_offset.h"
#include "platform/drive_use.h"
#include "tests/fixtures/accuraterip_entry.h"
#include "tests/fixtures/cddb_server.h"
#include "tests/fixtures/offset_entry.h"
#include "tests/fixtures/temp_home.h"
#include "tests/rip/fault_drive.h"

namespace kestra::platform::accuraterip {
namespace {

using discimage::Content;
using discimage::TrackSpec;
using EntryTrackBytes = kestra::testing::EntryTrackBytes;

class OffsetDetectionTest : public ::testing::Test {
protected:
    void Use(const std::vector<TrackSpec>& tracks) {
        image_ = home_.AddDisc("offsets", tracks);
        drive_ = *ResolveDrive(image_.cuePath);
        entries_ = std::make_unique<testing::ShiftedEntries>(image_, tracks);
        ids_ = entries_->Ids();
    }
    TrackChecksums Expected(int position, int offset) const { return entries_->At(position, offset); }
    std::string PressingAt(int offset, int confidence, bool v2 = false) const {
        return entries_->PressingAt(offset, confidence, v2);
    }
    void Serve(const std::string& entry) { server_.RawReply("", testing::Http200(entry)); }

    testing::TempHome home_;
    testing::CddbTestServer server_;
    testing::AccurateRipServerOverride accurateRip_{server_};
    discimage::Image image_;
    DriveInfo drive_;
    std::unique_ptr<testing::ShiftedEntries> entries_;
    DiscIds ids_;
};

const std::vector<TrackSpec> kFiveTracks = {{600, Content::Music},
                                            {450, Content::Noise},
                                            {525, Content::Music},
                                            {375, Content::Noise},
                                            {500, Content::Music}};

std::vector<std::pair<int, std::vector<int>>> Reported(const OffsetSearch& search) {
    std::vector<std::pair<int, std::vector<int>>> reported;
    for (const FoundOffset& found : search.offsets) {
        reported.emplace_back(found.offset, found.tracks);
    }
    return reported;
}

// Offsets of real drives either way, within a sector and beyond one, and the ends of the reach.
TEST_F(OffsetDetectionTest, TheOffsetOfTheEntryIsFoundInTwoTracksAndTaken) {
    Use(kFiveTracks);
    for (int offset : {-1164, -6, 6, 48, 589, 667, 1776, -kOffsetReach, kOffsetReach}) {
        SCOPED_TRACE(offset);
        Serve(PressingAt(offset, 7));
        const OffsetSearch search = FindReadOffset(drive_);
        EXPECT_EQ(search.status, OffsetStatus::Found) << search.error;
        EXPECT_EQ(Reported(search), (std::vector<std::pair<int, std::vector<int>>>{{offset, {2, 3}}}));
        ASSERT_EQ(search.offsets.size(), 1u);
        EXPECT_EQ(search.offsets[0].confidence, 7);
        EXPECT_EQ(search.taken, offset);
        EXPECT_EQ(search.tried, (std::vector<int>{2, 3}));
        EXPECT_TRUE(search.damaged.empty());
    }
}

// Two pressings whose audio lies a few samples apart each give their offset with their own
// confidence; the one most submitters had is taken. A v2 pressing of the first counts with it.
TEST_F(OffsetDetectionTest, EachPressingGivesItsOffsetAndTheMostConfidentIsTaken) {
    Use(kFiveTracks);
    Serve(PressingAt(667, 3) + PressingAt(6, 14) + PressingAt(6, 20, true));
    const OffsetSearch search = FindReadOffset(drive_);
    EXPECT_EQ(Reported(search), (std::vector<std::pair<int, std::vector<int>>>{{6, {2, 3}}, {667, {2, 3}}}));
    ASSERT_EQ(search.offsets.size(), 2u);
    EXPECT_EQ(search.offsets[0].confidence, 20);
    EXPECT_EQ(search.offsets[1].confidence, 3);
    EXPECT_EQ(search.taken, 6);
}

TEST_F(OffsetDetectionTest, AnEntryOfOtherAudioGivesNoOffsetAndNamesTheTracksTried) {
    Use(kFiveTracks);
    std::mt19937 random(11);
    std::vector<EntryTrackBytes> other;
    for (int i = 0; i < 5; ++i) {
        other.push_back({9, static_cast<std::uint32_t>(random())});
    }
    Serve(testing::PressingBytes(ids_, other));
    const OffsetSearch search = FindReadOffset(drive_);
    EXPECT_EQ(search.status, OffsetStatus::NoneFound);
    EXPECT_TRUE(search.offsets.empty());
    EXPECT_FALSE(search.taken);
    EXPECT_EQ(search.tried, (std::vector<int>{2, 3}));
}

// Empty slots match nothing, even when they hold the track's checksum: the search passes over a
// track whose only slot is empty, and finds nothing in an entry of empty slots.
TEST_F(OffsetDetectionTest, EmptySlotsAreNoChecksums) {
    Use(kFiveTracks);
    std::vector<EntryTrackBytes> entrySlots;
    for (int position = 1; position <= 5; ++position) {
        entrySlots.push_back({position == 2 ? 0 : 4, Expected(position, 48).v1});
    }
    Serve(testing::PressingBytes(ids_, entrySlots));
    OffsetSearch search = FindReadOffset(drive_);
    EXPECT_EQ(search.taken, 48);
    EXPECT_EQ(search.tried, (std::vector<int>{3, 4}));

    for (EntryTrackBytes& slot : entrySlots) {
        slot.confidence = 0;
    }
    Serve(testing::PressingBytes(ids_, entrySlots));
    search = FindReadOffset(drive_);
    EXPECT_EQ(search.status, OffsetStatus::NoneFound);
    EXPECT_TRUE(search.tried.empty());
    EXPECT_FALSE(search.error.empty());
}

// The first and last tracks leave out their outer five sectors, and past the disc's audio a drive
// reads silence: both at once on a disc of two tracks.
TEST_F(OffsetDetectionTest, FirstAndLastTrackOfATwoTrackDisc) {
    Use({{450, Content::Music}, {400, Content::Noise}});
    for (int offset : {-kOffsetReach, -1164, 667, kOffsetReach}) {
        SCOPED_TRACE(offset);
        Serve(PressingAt(offset, 2));
        const OffsetSearch search = FindReadOffset(drive_);
        EXPECT_EQ(Reported(search), (std::vector<std::pair<int, std::vector<int>>>{{offset, {1, 2}}}));
        EXPECT_EQ(search.taken, offset);
    }
}

// One track cannot confirm itself: its offset is reported, said to come from the only track, and
// not taken.
TEST_F(OffsetDetectionTest, TheOnlyTrackOfADiscReportsButDoesNotTake) {
    Use({{700, Content::Music}});
    Serve(PressingAt(6, 5));
    const OffsetSearch search = FindReadOffset(drive_);
    EXPECT_EQ(search.status, OffsetStatus::Found);
    EXPECT_EQ(Reported(search), (std::vector<std::pair<int, std::vector<int>>>{{6, {1}}}));
    EXPECT_TRUE(search.oneTrackDisc);
    EXPECT_FALSE(search.taken);
}

// A data track first: the audio tracks keep their disc numbers, and each is checked against the
// slot of its place among the audio tracks.
TEST_F(OffsetDetectionTest, MixedModeTracksAreCheckedAgainstTheirOwnSlots) {
    Use({{300, Content::Data}, {450, Content::Music}, {400, Content::Noise}, {350, Content::Music}});
    ASSERT_EQ(ids_.firstTrack, 2);
    Serve(PressingAt(-1164, 6));
    const OffsetSearch search = FindReadOffset(drive_);
    EXPECT_EQ(Reported(search), (std::vector<std::pair<int, std::vector<int>>>{{-1164, {2, 3}}}));
    EXPECT_EQ(search.tried, (std::vector<int>{3, 2}));
    EXPECT_EQ(search.taken, -1164);
}

TEST_F(OffsetDetectionTest, ADiscTheDatabaseLacksOrCannotBeAskedAbout) {
    Use(kFiveTracks);
    server_.RawReply("", testing::kHttp404);
    EXPECT_EQ(FindReadOffset(drive_).status, OffsetStatus::NotInDatabase);
    server_.Refuse();
    const OffsetSearch search = FindReadOffset(drive_);
    EXPECT_EQ(search.status, OffsetStatus::LookupFailed);
    EXPECT_TRUE(search.tried.empty());
}

// A track the drive cannot read cleanly (a sector of track 3 fails every read) is named and matches
// nothing; the next track confirms the offset the other one found.
TEST_F(OffsetDetectionTest, ATrackReadWithErrorsIsNamedAndAnotherConfirms) {
    Use(kFiveTracks);
    Serve(PressingAt(667, 4));
    testing::FaultPlan plan;
    plan.badSectors = {image_.starts[2] + 200};
    SearchControl control;
    control.hook = std::make_shared<testing::FaultyDrive>(plan, image_.starts.back());
    const OffsetSearch search = FindReadOffset(drive_, control);
    EXPECT_EQ(search.damaged, (std::vector<int>{3}));
    EXPECT_EQ(search.tried, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(Reported(search), (std::vector<std::pair<int, std::vector<int>>>{{667, {2, 4}}}));
    EXPECT_EQ(search.taken, 667);
}

// A drive that a rip reads is left to the rip.
TEST_F(OffsetDetectionTest, ADriveThatARipHoldsIsNotRead) {
    Use(kFiveTracks);
    Serve(PressingAt(6, 7));
    bool told = false;
    SearchControl control;
    control.reading = [&](int) { told = true; };
    {
        drive_use::RipClaim rip(drive_.source);
        const OffsetSearch search = FindReadOffset(drive_, control);
        EXPECT_EQ(search.status, OffsetStatus::ReadFailed);
        EXPECT_EQ(search.error, "the drive is being ripped");
        EXPECT_FALSE(told);
    }
    EXPECT_EQ(FindReadOffset(drive_).taken, 6);
}

// A search stopped while it reads ends without a result.
TEST_F(OffsetDetectionTest, AStoppedSearchEndsWithoutAResult) {
    Use(kFiveTracks);
    Serve(PressingAt(6, 7));
    std::vector<int> told;
    SearchControl control;
    control.reading = [&](int track) { told.push_back(track); };
    control.stopped = [&] { return !told.empty(); };
    const OffsetSearch search = FindReadOffset(drive_, control);
    EXPECT_EQ(search.status, OffsetStatus::Stopped);
    EXPECT_FALSE(search.taken);
    EXPECT_EQ(told, (std::vector<int>{2}));
}

}  // namespace
}  // namespace kestra::platform::accuraterip
