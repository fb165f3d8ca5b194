// The arithmetic of the read-offset search: the v1 checksum at every offset from one read, against
// the rip's own checksummer run at each offset; which offsets a track's slots give; what the tracks
// together prove.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/accuraterip_offset.h"

namespace kestra::platform::accuraterip {
namespace {

PaddedTrack RandomTrack(std::int64_t samples, TrackPlace place, int reach, unsigned seed) {
    PaddedTrack track;
    track.number = 1;
    track.place = place;
    track.samples = samples;
    track.reach = reach;
    track.pcm.resize(static_cast<std::size_t>(samples + 2 * reach) * 4);
    std::mt19937 random(seed);
    for (std::uint8_t& byte : track.pcm) {
        byte = static_cast<std::uint8_t>(random());
    }
    return track;
}

struct RecurrenceCase {
    const char* name;
    std::int64_t samples;
    TrackPlace place;
};

// Tracks of every place, and ones so short that the first or last track's excluded sectors leave
// nothing counted (the sums are then 0 at every offset).
const RecurrenceCase kRecurrence[] = {
    {"middle", 7 * 588 + 13, {false, false}},    {"first", 12 * 588, {true, false}},
    {"last", 11 * 588 + 1, {false, true}},       {"only", 23 * 588, {true, true}},
    {"first_of_one_sector", 588, {true, false}}, {"only_of_ten_sectors", 10 * 588, {true, true}},
    {"middle_of_one_sample", 1, {false, false}},
};

class RecurrenceTest : public ::testing::TestWithParam<RecurrenceCase> {};

// A reach small enough to check every offset, each against a direct computation.
TEST_P(RecurrenceTest, EveryOffsetWithinASmallReachIsTheDirectChecksum) {
    const PaddedTrack track = RandomTrack(GetParam().samples, GetParam().place, 700, 1);
    const std::vector<std::uint32_t> v1 = V1AtEveryOffset(track);
    ASSERT_EQ(v1.size(), 1401u);
    for (int offset = -700; offset <= 700; ++offset) {
        ASSERT_EQ(v1[static_cast<std::size_t>(offset + 700)], ChecksumsAt(track, offset).v1) << offset;
    }
}

// The full reach, at its two ends, at 0 and at random offsets between.
TEST_P(RecurrenceTest, RandomOffsetsOverTheFullReachAreTheDirectChecksum) {
    const PaddedTrack track = RandomTrack(GetParam().samples, GetParam().place, kOffsetReach, 2);
    const std::vector<std::uint32_t> v1 = V1AtEveryOffset(track);
    ASSERT_EQ(v1.size(), static_cast<std::size_t>(2 * kOffsetReach + 1));
    std::vector<int> offsets = {-kOffsetReach, -kOffsetReach + 1, 0, kOffsetReach - 1, kOffsetReach};
    std::mt19937 random(3);
    std::uniform_int_distribution<int> any(-kOffsetReach, kOffsetReach);
    for (int i = 0; i < 60; ++i) {
        offsets.push_back(any(random));
    }
    for (int offset : offsets) {
        EXPECT_EQ(v1[static_cast<std::size_t>(offset + kOffsetReach)], ChecksumsAt(track, offset).v1)
            << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(Places, RecurrenceTest, ::testing::ValuesIn(kRecurrence),
                         [](const auto& info) { return std::string(info.param.name); });

// The checksum at an offset is the one of the samples the rip with that offset delivers: the track
// shifted within the read, nothing else.
TEST(ChecksumsAtTest, AnOffsetTakesTheSamplesThatFarAlong) {
    const PaddedTrack track = RandomTrack(5 * 588, {false, false}, kOffsetReach, 4);
    for (int offset : {-kOffsetReach, -1164, 0, 6, kOffsetReach}) {
        TrackChecksummer summer(track.samples, track.place);
        summer.Feed(track.pcm.data() + (kOffsetReach + offset) * 4,
                    static_cast<std::size_t>(track.samples) * 4);
        const TrackChecksums direct = summer.Result();
        const TrackChecksums at = ChecksumsAt(track, offset);
        EXPECT_EQ(at.v1, direct.v1) << offset;
        EXPECT_EQ(at.v2, direct.v2) << offset;
    }
}

const DiscIds kIds{3, 1, 2, 3};

Pressing PressingOf(std::vector<EntryTrack> tracks) {
    return {kIds, std::move(tracks)};
}

// Slots that name the track's checksums at known offsets: v1 finds each candidate, a v2 slot counts
// where v1 found one, and neither an empty slot nor another track's slot ever counts.
TEST(MatchTrackTest, SlotsGiveTheirOffsetsWithTheBestConfidence) {
    PaddedTrack track = RandomTrack(9 * 588, {false, false}, kOffsetReach, 5);
    track.number = 2;
    const TrackChecksums at6 = ChecksumsAt(track, 6);
    const TrackChecksums at667 = ChecksumsAt(track, 667);
    const TrackChecksums atMinus = ChecksumsAt(track, -1164);
    struct Case {
        const char* name;
        std::vector<Pressing> entry;
        std::vector<std::pair<int, int>> matches;  // offset, confidence
    };
    const Case cases[] = {
        {"one_v1_slot", {PressingOf({{1, 1}, {14, at6.v1}, {1, 1}})}, {{6, 14}}},
        {"v2_beside_v1_raises_the_confidence",
         {PressingOf({{1, 1}, {14, at6.v1}, {1, 1}}), PressingOf({{1, 1}, {20, at6.v2}, {1, 1}})},
         {{6, 20}}},
        {"two_pressings_two_offsets",
         {PressingOf({{1, 1}, {14, at6.v1}, {1, 1}}), PressingOf({{1, 1}, {3, at667.v1}, {1, 1}}),
          PressingOf({{1, 1}, {2, atMinus.v1}, {1, 1}})},
         {{-1164, 2}, {6, 14}, {667, 3}}},
        {"another_tracks_slot_is_not_this_ones",
         {PressingOf({{9, at6.v1}, {4, 0x12345678}, {9, at6.v1}})},
         {}},
        {"empty_slot_with_the_checksum", {PressingOf({{1, 1}, {0, at6.v1}, {1, 1}})}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> got;
        for (const OffsetMatch& match : MatchTrack(track, c.entry)) {
            got.emplace_back(match.offset, match.confidence);
        }
        EXPECT_EQ(got, c.matches) << c.name;
    }
}

std::vector<std::pair<int, std::vector<int>>> Reported(const OffsetSearch& search) {
    std::vector<std::pair<int, std::vector<int>>> reported;
    for (const FoundOffset& found : search.offsets) {
        reported.emplace_back(found.offset, found.tracks);
    }
    return reported;
}

TEST(CombineMatchesTest, AnOffsetCountsWhenTwoTracksAgree) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::vector<OffsetMatch>>> tracks;
        bool oneTrackDisc;
        std::vector<std::pair<int, std::vector<int>>> reported;
        std::vector<int> confidences;
        std::optional<int> taken;
    };
    const Case cases[] = {
        {"two_tracks_agree", {{2, {{6, 14}}}, {3, {{6, 12}}}}, false, {{6, {2, 3}}}, {12}, 6},
        {"one_track_alone_proves_nothing", {{2, {{6, 14}}}, {3, {}}}, false, {}, {}, std::nullopt},
        {"two_pressings_the_more_confident_first",
         {{2, {{6, 3}, {667, 14}}}, {3, {{6, 3}, {667, 15}}}},
         false,
         {{667, {2, 3}}, {6, {2, 3}}},
         {14, 3},
         667},
        {"more_tracks_before_fewer_at_equal_confidence",
         {{2, {{-6, 5}, {48, 5}}}, {3, {{-6, 5}, {48, 5}}}, {4, {{48, 5}}}},
         false,
         {{48, {2, 3, 4}}, {-6, {2, 3}}},
         {5, 5},
         48},
        {"only_track_of_the_disc_is_reported_not_taken",
         {{1, {{-1164, 3}}}},
         true,
         {{-1164, {1}}},
         {3},
         std::nullopt},
    };
    for (const Case& c : cases) {
        const OffsetSearch search = CombineMatches(c.tracks, c.oneTrackDisc);
        EXPECT_EQ(Reported(search), c.reported) << c.name;
        std::vector<int> confidences;
        for (const FoundOffset& found : search.offsets) {
            confidences.push_back(found.confidence);
        }
        EXPECT_EQ(confidences, c.confidences) << c.name;
        EXPECT_EQ(search.taken, c.taken) << c.name;
        EXPECT_EQ(search.status, c.reported.empty() ? OffsetStatus::NoneFound : OffsetStatus::Found)
            << c.name;
    }
}

}  // namespace
}  // namespace kestra::platform::accuraterip
