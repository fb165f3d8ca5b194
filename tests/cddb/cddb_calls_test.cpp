/*
 * Drives the CD-database calls end to end against a local test server that answers with scripted
 * replies: the server list, the query and the read, how they take short, malformed or oversized
 * replies, and how text is cut into fixed fields and buffers. The fixture puts a three-track disc
 * in a temporary home, opens a CD handle for it, sets short time limits and the hello options, and
 * sends the calls to the server. The server records each command, hello and target, so the tests
 * can check what was asked. TearDown closes the handle and clears the limits, and the last test
 * checks which setting decides the server URL.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>

#include "platform/akrip.h"
#include "platform/cddb_internal.h"
#include "tests/fixtures/cddb_server.h"
#include "tests/fixtures/temp_home.h"

namespace kestra::platform::akrip {
namespace {

using discimage::Content;
using testing::CddbServerOverride;
using testing::CddbTestServer;
using testing::TempHome;

// Three tracks at frames 150, 450 and 600, lead-out at 675: disc ID 10000703.
const char* kQuery = "cddb query 10000703 3 150 450 600 9";
const char* kSites =
    "210 OK, site information follows\r\ngnudb.gnudb.org http 80 /~cddb/cddb.cgi N000.00 "
    "W000.00 Random gnudb server\r\n.\r\n";

class CddbCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_.AddDisc("cddb", {{300, Content::Silence}, {150, Content::Silence}, {75, Content::Silence}});
        HandleRequest request{};
        // The record states its own size; every other field is zero from the value-initialisation.
        request.size = sizeof request;
        handle_ = GetCDHandle(&request);
        ASSERT_NE(handle_, 0u);
        // Short limits make a silent server fail the call within seconds; TearDown clears them
        // again.
        SetCddbTimeLimits({2, 2, 4});
        // This host is not the one asked: override_ sends the calls to server_.
        CDDBSetOption(kCddbOptionHost, "unused.example", 0);
        CDDBSetOption(kCddbOptionCgi, "/~cddb/cddb.cgi", 0);
        CDDBSetOption(kCddbOptionEmail, "someone@example.org", 0);
        CDDBSetOption(kCddbOptionClient, "program 1.0", 0);
    }
    void TearDown() override {
        CloseCDHandle(handle_);
        SetCddbTimeLimits({});
    }

    // The query with room for `room` entries: its result and the entries filled.
    std::pair<std::int32_t, std::vector<QueryEntry>> Query(int room = 1) {
        // Room for room entries; resizing to record.count afterwards drops any the call left
        // unfilled.
        std::vector<QueryEntry> entries(room);
        QueryRecord record{room, entries.data()};
        std::int32_t result = CDDBQuery(handle_, &record);
        entries.resize(record.count);
        return {result, entries};
    }

    std::string Read(const char* category, const char* discId, int size = 32000) {
        QueryEntry entry{};
        // The names the tests pass fit the entry's fixed fields.
        std::strcpy(entry.category, category);
        std::strcpy(entry.discId, discId);
        // Filled with 'z' so a text the call failed to end with a NUL would show trailing z's;
        // with size 1 the result must still be empty.
        std::vector<char> text(size, 'z');
        readResult_ = CDDBGetDiskInfo(&entry, text.data(), size);
        return std::string(text.data());
    }

    TempHome home_;
    CddbTestServer server_;
    // Declared after server_, so the server exists before the override points at it and is
    // destroyed after it.
    CddbServerOverride override_{server_};
    std::uint32_t handle_ = 0;
    std::int32_t readResult_ = -1;
};

TEST_F(CddbCallsTest, ServerListAsksSitesWithTheHelloOfTheOptions) {
    server_.Reply("sites", kSites);
    std::vector<ServerListEntry> entries(8);
    ServerListRecord list{8, entries.data()};
    EXPECT_EQ(CDDBGetServerList(&list), 1);
    EXPECT_EQ(list.count, 1);
    ASSERT_EQ(server_.Commands(), std::vector<std::string>{"sites"});
    // The hello is the email option split at '@' into user and host, followed by the client
    // option's name and version.
    EXPECT_EQ(server_.Hellos().front(), "someone example.org program 1.0");
    std::string target = server_.Targets().front();
    // rfind from position 0 returning 0 checks that the target starts with the prefix.
    EXPECT_EQ(target.rfind("/~cddb/cddb.cgi?cmd=sites&hello=", 0), 0u) << target;
    EXPECT_NE(target.find("&proto=6"), std::string::npos) << target;
}

// A stock server keeps no site list ("401 No site information available") but answers queries
// itself: an empty list, not a failure. Only a server that does not answer fails the call.
TEST_F(CddbCallsTest, ServerListIsEmptyWithoutSitesAndFailsOnRefusalAndSilence) {
    std::vector<ServerListEntry> entries(8);
    std::int32_t count = -1;
    auto fetch = [&] {
        ServerListRecord list{8, entries.data()};
        const std::int32_t result = CDDBGetServerList(&list);
        count = list.count;
        return result;
    };
    // A 401 to sites returns 1 with a count of 0.
    server_.Reply("sites", "401 No site information available\r\n");
    EXPECT_EQ(fetch(), 1);
    EXPECT_EQ(count, 0);
    server_.Silent(true);
    EXPECT_EQ(fetch(), 0);  // by the time limits, not for ever
    EXPECT_FALSE(LastCddbError().empty());
    server_.Refuse();
    // A refused connection also returns 0.
    EXPECT_EQ(fetch(), 0);
}

TEST_F(CddbCallsTest, ExactMatchFillsTheEntry) {
    server_.Reply("cddb query", "200 rock 10000703 Some Artist / Some Album\r\n");
    auto [result, entries] = Query();
    EXPECT_EQ(result, 1);
    ASSERT_EQ(server_.Commands(), std::vector<std::string>{kQuery});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0].category, "rock");
    EXPECT_STREQ(entries[0].discId, "10000703");
    EXPECT_STREQ(entries[0].artist, "Some Artist");
    EXPECT_STREQ(entries[0].title, "Some Album");
    // Pins the layout: the artist text must begin 28 bytes into the entry.
    EXPECT_STREQ(reinterpret_cast<const char*>(&entries[0]) + 28, "Some Artist");
}

TEST_F(CddbCallsTest, SeveralMatchesFillTheRoomGivenFirstFirst) {
    server_.Reply("cddb query",
                  "211 Found inexact matches, list follows (until terminating `.')\r\n"
                  "folk 10000704 First / One\r\nrock 10000705 Second / Two\r\njazz 10000706 Third\r\n.\r\n");
    // With room for one of three matches only the first is kept; with room for eight all three
    // come back, and a line without " / " gives an empty title.
    auto [result, one] = Query(1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_STREQ(one[0].artist, "First");
    auto [again, three] = Query(8);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_STREQ(three[2].artist, "Third");
    EXPECT_STREQ(three[2].title, "");
}

TEST_F(CddbCallsTest, NoMatchAndFailuresLeaveNoEntries) {
    struct Case {
        const char* reply;
        std::int32_t result;
    };
    // 202 is a successful query without a match, so it returns 1; a refusal, a 211 list without
    // its terminating ".", an unknown code and binary text return 0.
    const Case cases[] = {
        {"202 No match for disc ID 10000703.\r\n", 1},
        {"403 Database entry is corrupt.\r\n", 0},
        {"211 cut short\r\nrock 10000703 A / B\r\n", 0},
        {"999 out of range\r\n", 0},
        {"\x01\x02\xff\xfe binary\r\n", 0},
    };
    for (const Case& c : cases) {
        server_.Reply("cddb query", c.reply);
        auto [result, entries] = Query();
        EXPECT_EQ(result, c.result) << c.reply;
        EXPECT_TRUE(entries.empty()) << c.reply;
    }
    // A refusal is reported as the server's own status line.
    server_.Reply("cddb query", "403 Database entry is corrupt.\r\n");
    Query();
    // The last error is the status line without its line end.
    EXPECT_EQ(LastCddbError(), "403 Database entry is corrupt.");
}

TEST_F(CddbCallsTest, LongTitlesAreCutWithinTheirFields) {
    std::string artist(200, 'a');
    artist.replace(79, 2, "\xc3\xa9");  // an e-acute across the cut stays whole or goes
    server_.Reply("cddb query",
                  "200 averyveryverylongcategory 10000703 " + artist + " / " + std::string(90, 't'));
    auto [result, entries] = Query();
    ASSERT_EQ(entries.size(), 1u);
    // Traced: the category keeps 11 characters; cutting the artist after 80 bytes would split the
    // two-byte character at bytes 79 and 80, so it goes whole and 79 remain; the title of 90 t's
    // keeps 80.
    EXPECT_STREQ(entries[0].category, "averyveryve");
    EXPECT_EQ(std::strlen(entries[0].artist), 79u);
    EXPECT_EQ(std::strlen(entries[0].title), 80u);
}

TEST_F(CddbCallsTest, EntryTextEndsEachLineWithACarriageReturn) {
    struct Case {
        const char* reply;
        const char* text;
    };
    // Each line of the entry ends in a lone CR whatever line end the server used, and the status
    // line and the closing "." are left out.
    const Case cases[] = {
        {"210 rock 10000703 CD database entry follows (until terminating `.')\r\n# "
         "xmcd\r\nDISCID=10000703\r\n"
         "DTITLE=Some Artist / Some Album\r\nTTITLE0=Intro\r\nTTITLE1=A very long\r\nTTITLE1= song\r\n"
         "TTITLE2=   Padded   \r\n.\r\n",
         "# xmcd\rDISCID=10000703\rDTITLE=Some Artist / Some Album\rTTITLE0=Intro\rTTITLE1=A very long\r"
         "TTITLE1= song\rTTITLE2=   Padded   \r"},
        {"210 rock 10000703 LF line ends\nTTITLE0=Intro\nTTITLE1=Song\n.\n", "TTITLE0=Intro\rTTITLE1=Song\r"},
        // The server's last line before "." has no line end of its own in the text it sends.
        {"210 rock 10000703 follows\r\nTTITLE0=Last\r\n.", "TTITLE0=Last\r"},
    };
    for (const Case& c : cases) {
        server_.Reply("cddb read", c.reply);
        EXPECT_EQ(Read("rock", "10000703"), c.text);
        EXPECT_EQ(readResult_, 1);
    }
    EXPECT_EQ(server_.Commands().back(), "cddb read rock 10000703");
}

// The text ends at its first NUL and at every CR: a reply's NUL or lone CR inside a value must not
// blank the titles after it nor set a title of its own.
TEST_F(CddbCallsTest, EntryTextKeepsTheFieldsAfterANulOrALoneCr) {
    using namespace std::string_literals;
    server_.Reply("cddb read",
                  "210 rock 10000703 follows\r\nTTITLE0=Ang\0el\r\nTTITLE1=a\rTTITLE2=x\r\n"
                  "TTITLE2=Last\r\n.\r\n"s);
    // The NUL inside Angel is dropped and the lone CR after a becomes a space, so "TTITLE2=x"
    // stays inside TTITLE1's value instead of setting a title.
    EXPECT_EQ(Read("rock", "10000703"), "TTITLE0=Angel\rTTITLE1=a TTITLE2=x\rTTITLE2=Last\r");
    EXPECT_EQ(readResult_, 1);
}

TEST_F(CddbCallsTest, EntryTextIsCutToTheBuffer) {
    server_.Reply("cddb read", "210 rock 10000703 follows\r\nTTITLE0=Intro\r\n.\r\n");
    // A buffer of 8 holds 7 characters and the NUL; a buffer of 1 holds only the NUL.
    EXPECT_EQ(Read("rock", "10000703", 8), "TTITLE0");
    EXPECT_EQ(Read("rock", "10000703", 1), "");
}

TEST_F(CddbCallsTest, EntryFailuresLeaveTheTextEmpty) {
    struct Case {
        std::string reply;
        bool raw;
    };
    // A reply over a megabyte must fail, as must a cut-off entry, a body shorter than its
    // Content-Length, a 404 or unknown HTTP status and a reply that is not HTTP.
    const std::string megabyte = "210 rock 10000703 follows\r\n" + std::string(1 << 20, 'x');
    const Case cases[] = {
        {"401 rock 10000703 No such CD entry in database.\r\n", false},
        {megabyte, false},
        {"210 rock 10000703 follows\r\nTTITLE0=Cut", false},
        {"HTTP/1.0 200 OK\r\nContent-Length: 500\r\n\r\n210 rock 10000703 follows\r\nTTITLE0=A\r\n", true},
        {"HTTP/1.0 404 Not Found\r\nContent-Length: 2\r\n\r\nno", true},
        {"HTTP/1.0 999 Odd\r\nContent-Length: 0\r\n\r\n", true},
        {"not http at all\r\n\r\n", true},
    };
    for (const Case& c : cases) {
        if (c.raw) {
            server_.RawReply("cddb read", c.reply);
        } else {
            server_.Reply("cddb read", c.reply);
        }
        EXPECT_EQ(Read("rock", "10000703"), "") << c.reply.substr(0, 60);
        EXPECT_EQ(readResult_, 0) << c.reply.substr(0, 60);
    }
}

TEST_F(CddbCallsTest, EntryWithoutCategoryOrDiscIdAsksNothing) {
    // An empty category, one containing '&' and a disc ID that is not hex are each refused before
    // any request.
    EXPECT_EQ(Read("", "10000703"), "");
    EXPECT_EQ(Read("rock&cmd=x", "10000703"), "");
    EXPECT_EQ(Read("rock", "nothex"), "");
    EXPECT_TRUE(server_.Commands().empty());
}

TEST_F(CddbCallsTest, QueryOfAClosedHandleAsksNothing) {
    // Closed before the query; TearDown closes it a second time.
    CloseCDHandle(handle_);
    auto [result, entries] = Query();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(server_.Commands().empty());
}

// A window runs the call on a worker thread and goes on processing its events meanwhile.
TEST_F(CddbCallsTest, CallsRunOnAnotherThreadWhileOptionsChange) {
    // The 200 ms delay keeps the query in flight while this thread rewrites the email option a
    // hundred times.
    server_.Delay(std::chrono::milliseconds(200));
    server_.Reply("cddb query", "200 rock 10000703 Threaded / Album\r\n");
    auto pending = std::async(std::launch::async, [this] { return Query(); });
    for (int i = 0; i < 100; ++i) {
        CDDBSetOption(kCddbOptionEmail, i % 2 ? "a@b" : "c@d", 0);
    }
    auto [result, entries] = pending.get();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0].artist, "Threaded");
}

// Order traced: with the variable unset and empty options the default server and CGI are used, a
// host option replaces the default, and the variable wins over the option.
TEST(CddbOptions, ServerComesFromTheEnvironmentThenOptionZeroThenTheDefault) {
    qunsetenv("KESTRA_CDDB_SERVER");
    CDDBSetOption(kCddbOptionHost, "", 0);
    CDDBSetOption(kCddbOptionCgi, "", 0);
    EXPECT_EQ(CddbUrl("sites").rfind(std::string("http://") + kDefaultCddbServer + kDefaultCddbCgi + "?", 0),
              0u);
    CDDBSetOption(kCddbOptionHost, "cddb.example:8080", 0);
    EXPECT_EQ(CddbUrl("sites").rfind("http://cddb.example:8080/", 0), 0u);
    qputenv("KESTRA_CDDB_SERVER", "127.0.0.1:9");
    EXPECT_EQ(CddbUrl("sites").rfind("http://127.0.0.1:9/", 0), 0u);
    qunsetenv("KESTRA_CDDB_SERVER");
    // An unknown option number is rejected with 0.
    EXPECT_EQ(CDDBSetOption(99, "x", 0), 0);
    // Cleared so later tests do not inherit this host.
    CDDBSetOption(kCddbOptionHost, "", 0);
}

}  // namespace
}  // namespace kestra::platform::akrip
