/*
 * Runs the CLI's cddb command against the tests' own server. SetUp scripts its replies as a site
 * list, one exact match and a one-title entry. The first test checks the printed artist and titles
 * and the exact commands sent. The second changes one reply per case and expects status 1 with a
 * message that explains the failure, and status 2 when no disc is given.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include "tests/fixtures/cddb_server.h"
#include "tests/fixtures/run_cli.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using discimage::Content;
using testing::CddbServerOverride;
using testing::CddbTestServer;
using testing::TempHome;

using testing::CliRun;
using testing::RunCli;

class CliCddbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The disc is built once; a repeated SetUp only puts back the default replies.
        if (cue_.isEmpty()) {
            cue_ = QString::fromStdString(
                home_
                    .AddDisc("cddb",
                             {{300, Content::Silence}, {150, Content::Silence}, {75, Content::Silence}})
                    .cuePath);
        }
        server_.Reply("cddb read", "210 rock 10000703 follows\r\nTTITLE0=Intro\r\n.\r\n");
        server_.Reply("sites", "210 OK\r\nhere http 80 /~cddb/cddb.cgi N0 W0 Here\r\n.\r\n");
        server_.Reply("cddb query", "200 rock 10000703 Some Artist / Some Album\r\n");
    }
    TempHome home_;
    CddbTestServer server_;
    CddbServerOverride override_{server_};
    QString cue_;
};

TEST_F(CliCddbTest, PrintsTheArtistAndOneTitlePerTrack) {
    server_.Reply("cddb read",
                  "210 rock 10000703 follows\r\nDTITLE=Some Artist / Some Album\r\nTTITLE0=Intro\r\n"
                  "TTITLE1=  A long\r\nTTITLE1= song  \r\n.\r\n");
    CliRun run = RunCli({"cddb", cue_});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // The two TTITLE1 lines are joined and then trimmed, so "  A long" and " song  " print as A
    // long song. The third track has no title and prints as an empty line.
    EXPECT_EQ(run.out, "artist: Some Artist\nIntro\nA long song\n\n");
    // The query carries the disc ID, track count, frame offsets and length in seconds. The read
    // names the category and ID taken from the match.
    EXPECT_EQ(server_.Commands(), (std::vector<std::string>{"sites", "cddb query 10000703 3 150 450 600 9",
                                                            "cddb read rock 10000703"}));
}

// (A server without a site list is no failure: cddb_compat_test.)
TEST_F(CliCddbTest, FailuresExplainThemselvesWithANonZeroStatus) {
    struct Case {
        const char* command;
        const char* reply;
        const char* message;
    };
    const Case cases[] = {
        {"cddb query", "202 No match\r\n", "not in the CDDB database"},
        {"cddb read", "401 No such entry\r\n", "entry"},
    };
    for (const Case& c : cases) {
        // The fixture's own SetUp restores the default replies before each case's override.
        CliCddbTest::SetUp();
        server_.Reply(c.command, c.reply);
        CliRun run = RunCli({"cddb", cue_});
        EXPECT_EQ(run.status, 1) << c.command;
        EXPECT_TRUE(run.out.isEmpty()) << c.command;
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    }
    // A missing cue file fails with 1, while a missing argument is a usage error with 2.
    EXPECT_EQ(RunCli({"cddb", "/nonexistent.cue"}).status, 1);
    EXPECT_EQ(RunCli({"cddb"}).status, 2);
}

}  // namespace
}  // namespace kestra
