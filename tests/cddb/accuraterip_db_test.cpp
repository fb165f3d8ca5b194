// The AccurateRip client against the tests' own HTTP server on 127.0.0.1.

#include "platform/accuraterip_db.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <random>

#include "tests/fixtures/accuraterip_entry.h"
#include "tests/fixtures/cddb_server.h"

namespace kestra::platform::accuraterip {
namespace {

using testing::CddbTestServer;

// A published record: the entry of disc 002-0000f21c-00027ef8-05021002 as whipper's test suite
// keeps it (its test_common_accurip.py names the first pressing's checksums v1, the second's v2).
const DiscIds kDisc{2, 0x0000f21c, 0x00027ef8, 0x05021002};
// Each pair is one track's confidence and checksum: pressing v1 holds track 1 at 12 and track 2 at
// 20.
const std::vector<testing::EntryTrackBytes> kV1Pressing = {{12, 0x284fc705}, {20, 0x9cc1f32e}};
const std::vector<testing::EntryTrackBytes> kV2Pressing = {{7, 0xdc77f9ab}, {7, 0xdd97d2c3}};

// Both pressings in one reply, v1 first; the truncated cases cut bytes off its end.
const std::string kPublished =
    testing::PressingBytes(kDisc, kV1Pressing) + testing::PressingBytes(kDisc, kV2Pressing);

// A seeded generator: the same seed gives the same bytes on every run, so a failing case replays
// as it was.
std::string Garbage(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

struct LookupCase {
    const char* name;
    std::string reply;  // the HTTP answer, status line included; empty: the server never answers
    int track;
    TrackChecksums sums;
    LookupStatus status;
    Verdict verdict;
    int confidence;
    int pressing;
    bool v2;
};

// In both_checksums the v1 sum matches track 1 of pressing 1 at confidence 12 and the v2 sum
// matches track 1 of pressing 2 at 7, so 12 wins. In mismatch each sum is off by one and nothing
// matches. A record whose second id is one higher belongs to another disc and makes the fetch fail
// rather than miss.
const LookupCase kLookups[] = {
    {"both_checksums_take_the_most_confident",
     testing::Http200(kPublished),
     1,
     {0x284fc705, 0xdc77f9ab},
     LookupStatus::Found,
     Verdict::Accurate,
     12,
     1,
     false},
    {"match_in_the_second_pressing",
     testing::Http200(testing::PressingBytes(kDisc, kV2Pressing) +
                      testing::PressingBytes(kDisc, kV1Pressing)),
     2,
     {0x9cc1f32e, 0x12345678},
     LookupStatus::Found,
     Verdict::Accurate,
     20,
     2,
     false},
    {"v2_only",
     testing::Http200(kPublished),
     2,
     {0xdeadbeef, 0xdd97d2c3},
     LookupStatus::Found,
     Verdict::Accurate,
     7,
     2,
     true},
    {"mismatch",
     testing::Http200(kPublished),
     1,
     {0x284fc706, 0xdc77f9ac},
     LookupStatus::Found,
     Verdict::Differs,
     0,
     0,
     false},
    {"a_pressing_of_another_disc_is_not_the_disc",
     testing::Http200(testing::PressingBytes({2, 0x0000f21d, 0x00027ef8, 0x05021002}, kV1Pressing)),
     1,
     {0x284fc705, 0},
     LookupStatus::Failed,
     Verdict::NotChecked,
     0,
     0,
     false},
    {"no_entry", testing::kHttp404, 1, {}, LookupStatus::NotInDatabase, Verdict::NotInDatabase, 0, 0, false},
    // Cut inside the second pressing: the whole first pressing still counts, the rest not.
    {"truncated_keeps_the_whole_pressings",
     testing::Http200(kPublished.substr(0, kPublished.size() - 5)),
     2,
     {0x9cc1f32e, 0},
     LookupStatus::Found,
     Verdict::Accurate,
     20,
     1,
     false},
    {"truncated_loses_the_cut_pressing",
     testing::Http200(kPublished.substr(0, kPublished.size() - 5)),
     2,
     {0, 0xdd97d2c3},
     LookupStatus::Found,
     Verdict::Differs,
     0,
     0,
     false},
    {"a_megabyte_of_garbage",
     testing::Http200(Garbage(1000000, 7)),
     1,
     {0x284fc705, 0},
     LookupStatus::Failed,
     Verdict::NotChecked,
     0,
     0,
     false},
    {"more_than_the_size_cap",
     testing::Http200(Garbage(3 << 20, 9)),
     1,
     {0x284fc705, 0},
     LookupStatus::Failed,
     Verdict::NotChecked,
     0,
     0,
     false},
    {"a_server_that_never_answers",
     "",
     1,
     {0x284fc705, 0},
     LookupStatus::Failed,
     Verdict::NotChecked,
     0,
     0,
     false},
};

class AccurateRipLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(AccurateRipLookupTest, EntryIsFetchedParsedAndJudged) {
    const LookupCase& c = GetParam();
    CddbTestServer server;
    // An empty reply means a silent server, which the lookup must give up on.
    if (c.reply.empty()) {
        server.Silent(true);
    } else {
        server.RawReply("", c.reply);
    }
    // Sends the client's requests to the local server for the scope of this test.
    testing::AccurateRipServerOverride override(server);
    EntryLookup lookup = FetchEntry(kDisc);
    EXPECT_EQ(lookup.status, c.status) << lookup.error;
    ASSERT_EQ(server.Targets().size(), 1u);
    // The folders c, 1 and 2 are the last three hex digits of the second id, last first; the file
    // name spells all four ids.
    EXPECT_EQ(server.Targets()[0], "/accuraterip/c/1/2/dBAR-002-0000f21c-00027ef8-05021002.bin");

    // Judge runs only when the lookup did not fail; the failed cases expect the fields of an empty
    // TrackVerdict.
    const TrackVerdict verdict =
        lookup.status == LookupStatus::Failed ? TrackVerdict{} : Judge(lookup.pressings, c.track, c.sums);
    EXPECT_EQ(verdict.verdict, c.verdict);
    EXPECT_EQ(verdict.confidence, c.confidence);
    EXPECT_EQ(verdict.pressing, c.pressing);
    EXPECT_EQ(verdict.v2, c.v2);
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Replies, AccurateRipLookupTest, ::testing::ValuesIn(kLookups),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AccurateRipLookupRefusedTest, NoServerIsAFailureNotAnAbsentEntry) {
    CddbTestServer server;
    // The server stops listening, so the connection is refused rather than left unanswered.
    server.Refuse();
    testing::AccurateRipServerOverride override(server);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the listener closes on its next turn
    EntryLookup lookup = FetchEntry(kDisc);
    EXPECT_EQ(lookup.status, LookupStatus::Failed);
    // A refusal gives Failed with an error text, unlike the 404 case, which gives NotInDatabase.
    EXPECT_FALSE(lookup.error.empty());
}

}  // namespace
}  // namespace kestra::platform::accuraterip
