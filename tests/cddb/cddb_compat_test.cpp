// CDDB against servers as they run today: a stock server keeps no site list, refuses unknown users
// with a status line of its own, escapes its values, and lists several matches.

#include <gtest/gtest.h>

#include <QFile>

#include "platform/akrip.h"
#include "platform/cddb_internal.h"
#include "tests/fixtures/cddb_server.h"
#include "tests/fixtures/run_cli.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using discimage::Content;
using namespace platform::akrip;
using testing::CddbServerOverride;
using testing::CddbTestServer;
using testing::CliRun;
using testing::RunCli;
using testing::TempHome;

// The site list is refused with 401; the first test expects this to count as an empty list, not as
// a failure of the lookup.
const char* kNoSites = "401 No site information available.\r\n";
// A single exact match. The ID 10000703 is the disc SetUp builds: tracks of 300, 150 and 75 frames
// start at 150, 450 and 600 with the pregap and end at 675. The digit sum of seconds 2, 6 and 8
// gives 0x10, 9 minus 2 gives 7 seconds, and there are 3 tracks.
const char* kQuery = "200 rock 10000703 Some Artist / Some Album\r\n";

class CddbCompatTest : public ::testing::Test {
protected:
    // Calling this again, as the refusal test does for each case, adds the disc again and puts
    // back all three default replies, so one case's override does not carry into the next.
    void SetUp() override {
        cue_ = QString::fromStdString(
            home_.AddDisc("cddb", {{300, Content::Silence}, {150, Content::Silence}, {75, Content::Silence}})
                .cuePath);
        // A key also answers longer commands that start with it: cddb read answers cddb read rock
        // 10000703.
        server_.Reply("sites", kNoSites);
        server_.Reply("cddb query", kQuery);
        server_.Reply("cddb read",
                      "210 rock 10000703 follows\r\nDTITLE=Some Artist / Some Album\r\n"
                      "TTITLE0=Intro\r\nTTITLE1=Song\r\nTTITLE2=Outro\r\n.\r\n");
    }

    TempHome home_;
    CddbTestServer server_;
    // Declared after server_ because members are initialised in declaration order and the override
    // is built from the server.
    CddbServerOverride override_{server_};
    QString cue_;
};

TEST_F(CddbCompatTest, AServerWithoutASiteListStillAnswersTheLookup) {
    // There is room for eight entries. count goes in as the capacity and comes back as the number
    // filled: here 0, with a return of 1.
    std::vector<ServerListEntry> entries(8);
    ServerListRecord list{8, entries.data()};
    EXPECT_EQ(CDDBGetServerList(&list), 1);
    EXPECT_EQ(list.count, 0);

    CliRun run = RunCli({"cddb", cue_});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "artist: Some Artist\nIntro\nSong\nOutro\n");
    EXPECT_EQ(server_.Commands().size(), 4u);  // sites here and in the run, then query and read
}

TEST_F(CddbCompatTest, ARefusalShowsTheServersLineVerbatimWithTheEmailHint) {
    struct Case {
        const char* command;
        const char* reply;
    };
    // The query is refused with 431 and the read fails with 530; each must reach the user as the
    // server's own status line.
    const Case cases[] = {
        {"cddb query", "431 Handshake not successful, closing connection.\r\n"},
        {"cddb read", "530 Server error, server timeout.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        SetUp();
        server_.Reply(c.command, c.reply);
        CliRun run = RunCli({"cddb", cue_});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.isEmpty());
        // trimmed() drops the CRLF, so the check looks for the bare status line as the server sent
        // it.
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.reply).trimmed())) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("e-mail address")) << run.err.toStdString();
        // The 401 to sites from SetUp must not be reported, because only the refused command
        // failed.
        EXPECT_FALSE(run.err.contains("Can't got CDDB server list")) << run.err.toStdString();
    }
}

TEST_F(CddbCompatTest, TheHelloCarriesTheUsersEmailFromTheOptions) {
    // The options file is written into the temporary home before the run reads it.
    QFile ini(QString::fromStdString(home_.File("90zo.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[option]\ncddbemail=someone@mail.example\n");
    ini.close();
    ASSERT_EQ(RunCli({"cddb", cue_}).status, 0);
    // Every hello must carry the address with its @ turned into a blank, so user and host go as
    // two words, followed by the client's name and version.
    for (const std::string& hello : server_.Hellos()) {
        EXPECT_EQ(hello, "someone mail.example kestra 3.04");
    }
}

TEST_F(CddbCompatTest, ValuesAreUnescapedAndTheArtistIsTakenWholeFromTheEntry) {
    // A 120-character artist checks that the printed artist is the whole part of DTITLE before the
    // separator.
    const std::string artist(120, 'a');
    server_.Reply("cddb query", "200 rock 10000703 " + artist + " / Album\r\n");
    // In values, backslash-t becomes a tab and a doubled backslash becomes one. Backslash-x is no
    // known escape and stays as written.
    server_.Reply("cddb read", "210 rock 10000703 follows\r\nDTITLE=" + artist +
                                   " / Album\r\nTTITLE0=Tab\\there\r\nTTITLE1=Back\\\\slash\r\n"
                                   "TTITLE2=Odd \\x stays\r\n.\r\n");
    CliRun run = RunCli({"cddb", cue_});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out,
              QString::fromStdString("artist: " + artist + "\nTab\there\nBack\\slash\nOdd \\x stays\n"));
}

TEST_F(CddbCompatTest, SeveralMatchesAreListedAndMatchNChoosesOne) {
    // A 210 reply lists each match as category, ID and artist / title, up to the line holding only
    // a dot.
    server_.Reply("cddb query",
                  "210 Found exact matches, list follows (until terminating `.')\r\n"
                  "rock 10000703 First / One\r\nfolk 10000703 Second / Two\r\n.\r\n");
    server_.Reply("cddb read rock", "210 rock 10000703 follows\r\nDTITLE=First / One\r\nTTITLE0=R\r\n.\r\n");
    server_.Reply("cddb read folk", "210 folk 10000703 follows\r\nDTITLE=Second / Two\r\nTTITLE0=F\r\n.\r\n");
    CliRun run = RunCli({"cddb", cue_});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // Without --match the first match is read. The disc has three tracks but the entry names only
    // TTITLE0, so two empty lines follow R.
    EXPECT_EQ(run.out, QStringLiteral("match 1: First \u2013 One (rock 10000703)\n"
                                      "match 2: Second \u2013 Two (folk 10000703)\n"
                                      "artist: First\nR\n\n\n"));
    run = RunCli({"cddb", cue_, "--match", "2"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.endsWith("artist: Second\nF\n\n\n")) << run.out.toStdString();
    // The chosen match's category goes into the read command, so the last command names folk.
    EXPECT_EQ(server_.Commands().back(), "cddb read folk 10000703");
    // There are only two matches, so 3 fails with status 1. x is not a number at all and is a
    // usage error with status 2.
    run = RunCli({"cddb", cue_, "--match", "3"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("no match 3")) << run.err.toStdString();
    EXPECT_EQ(RunCli({"cddb", cue_, "--match", "x"}).status, 2);
}

TEST_F(CddbCompatTest, TheServerMayBeAWholeAddress) {
    qputenv("KESTRA_CDDB_SERVER",
            QByteArray::fromStdString("http://" + server_.HostPort() + "/other/cddb.cgi"));
    // rfind from position 0 only matches at the start, so this is a prefix check: the command and
    // hello follow the given path as its query.
    EXPECT_EQ(CddbUrl("sites").rfind("http://" + server_.HostPort() + "/other/cddb.cgi?cmd=sites&hello=", 0),
              0u);
    CliRun run = RunCli({"cddb", cue_});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // Blanks in the command go out as + in the query string.
    EXPECT_EQ(server_.Targets().back().rfind("/other/cddb.cgi?cmd=cddb+read", 0), 0u)
        << server_.Targets().back();

    // A path that would reach into the query is no address.
    qputenv("KESTRA_CDDB_SERVER", QByteArray::fromStdString("http://" + server_.HostPort() + "/x?cmd=sites"));
    const std::size_t asked = server_.Targets().size();
    std::vector<ServerListEntry> entries(8);
    ServerListRecord list{8, entries.data()};
    // An override that carries its own query is refused outright: the call returns 0 and the
    // target count shows that no request was sent.
    EXPECT_EQ(CDDBGetServerList(&list), 0);
    EXPECT_EQ(server_.Targets().size(), asked);
    // Sets the variable back to the server's bare host and port for whatever runs afterwards.
    qputenv("KESTRA_CDDB_SERVER", QByteArray::fromStdString(server_.HostPort()));
}

}  // namespace
}  // namespace kestra
