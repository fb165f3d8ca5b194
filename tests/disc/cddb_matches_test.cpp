// The CDDB lookup against servers as they run today: an empty site list, refusals, several matches,
// escaped values and artists longer than the query's field.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "disc/CddbLookup.h"
#include "tests/disc/scripted_cddb.h"

namespace kestra {
namespace {

using testing::ScriptedCddb;

class CddbMatchesTest : public ::testing::Test {
protected:
    // Every test starts from a two-track table and an entry that names "The Band" and gives titles
    // for both tracks.
    CddbMatchesTest() {
        drive.LoadDriveList();
        cddb->SetTracks(1, 2);
        cddb->entry = "DTITLE=The Band / Album\rTTITLE0=Intro\rTTITLE1=Song\r";
    }

    // Resets the rows and messages, builds a new lookup with the default server and reads match
    // number match, where 0 is the first; the lookup is kept so that Matches and Disc can be
    // inspected afterwards.
    void Run(int match = 0) {
        rows.assign(2, {"Track", "--"});
        messages.clear();
        TCddbLookup::View view;
        view.SelectedDrive = [] { return 0; };
        view.SetProgress = [](int) {};
        view.ProcessMessages = [] {};
        view.ClearMessageLine = [] {};
        view.ShowMessage = [this](const QString& text) { messages << text; };
        view.SetNames = [this](int row, const QString& master, const QString& sub) {
            // There is no bounds check, because the rows are always two, as many as the table's
            // tracks.
            rows[row] = {master, sub};
            return true;
        };
        view.SelectFirstRow = [] {};
        lookup = std::make_unique<TCddbLookup>(drive, *cddb, std::move(view), TCddbServer{});
        lookup->LookUpDisc(match);
    }

    std::shared_ptr<ScriptedCddb> cddb = std::make_shared<ScriptedCddb>();
    TDriveToc drive{cddb};
    std::unique_ptr<TCddbLookup> lookup;
    std::vector<std::pair<QString, QString>> rows;
    QStringList messages;
};

TEST_F(CddbMatchesTest, AServerWithoutASiteListIsAskedItself) {
    // With no site list, the lookup still reaches the configured server and fills the rows.
    cddb->serverListCount = 0;
    Run();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(rows[1], (std::pair<QString, QString>{"The Band", "Song"}));
}

TEST_F(CddbMatchesTest, ARefusalShowsTheServersLineAndLeavesTheRows) {
    struct Case {
        const char* name;
        std::int32_t query, read;
        const char* error;
        const char* shown;
    };
    const Case cases[] = {
        {"query refused", 0, 1, "431 No such user", "431 No such user"},
        {"read refused", 1, 0, "530 Server error", "530 Server error"},
        {"no reply", 0, 1, "gnudb.gnudb.org: Couldn't connect to server", "Get CDDB Error!"},
    };
    // The scripted fields persist between cases, so each case sets the query result, read result
    // and error anew.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cddb->queryResult = c.query;
        cddb->readResult = c.read;
        cddb->error = c.error;
        Run();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(c.shown)) << messages[0].toStdString();
        // The message always contains the server's own line.
        EXPECT_TRUE(messages[0].contains(c.error)) << messages[0].toStdString();
        // Only replies that begin with a status number get the e-mail hint; the connection error,
        // which starts with 'g', does not.
        EXPECT_EQ(messages[0].contains("e-mail address"), c.error[0] != 'g');
        // A refused query or read leaves the placeholder rows in place.
        EXPECT_EQ(rows, (std::vector<std::pair<QString, QString>>(2, {"Track", "--"})));
        EXPECT_TRUE(lookup->Disc().titles.isEmpty());
    }
}

TEST_F(CddbMatchesTest, EveryMatchIsKeptAndTheChosenOneIsRead) {
    cddb->categories = {"rock", "folk", "jazz"};
    Run();
    // All three matches are kept, and each match's artist comes from its own reply.
    ASSERT_EQ(lookup->Matches().size(), 3);
    EXPECT_EQ(lookup->Matches()[2].category, "jazz");
    EXPECT_EQ(lookup->Matches()[2].artist, "jazz artist");
    // Without a choice, only the first match's entry is read.
    EXPECT_EQ(cddb->read, std::vector<std::string>{"rock"});  // the first stays the default
    // Match indexes count from 0, so 1 reads the second category.
    Run(1);
    EXPECT_EQ(cddb->read.back(), "folk");
    Run(3);
    ASSERT_EQ(messages.size(), 1);
    // Index 3 is past the three matches; the message counts from 1, hence "no match 4", and the
    // rows stay as they were.
    EXPECT_TRUE(messages[0].contains("no match 4")) << messages[0].toStdString();
    EXPECT_EQ(rows, (std::vector<std::pair<QString, QString>>(2, {"Track", "--"})));
}

TEST_F(CddbMatchesTest, TheEntryGivesTheWholeArtistAndItsEscapesAreDecoded) {
    const std::string artist(100, 'x');
    // The query reply clips the artist to 80 of its 100 bytes.
    cddb->artist = artist.substr(0, 80);  // the query's field holds 80 bytes
    cddb->entry = "DTITLE=" + artist + " / Album\rTTITLE0=Line\\nbreak\rTTITLE1=Tab\\t\\\\ \\q\r";
    Run();
    // The full artist comes from the entry's DTITLE, not from the clipped query field.
    EXPECT_EQ(lookup->Disc().artist, QString::fromStdString(artist));
    EXPECT_EQ(rows[0], (std::pair<QString, QString>{QString::fromStdString(artist), "Line\nbreak"}));
    EXPECT_EQ(rows[1].second, "Tab\t\\ \\q");
}

TEST(CddbEntryValue, EscapesAreDecodedOnce) {
    struct Case {
        const char* raw;
        const char* decoded;
    };
    // "a\\\\nb" is a, two backslashes, n, b: the pair decodes to one backslash and the n stays a
    // letter, so the text is decoded once and no newline appears; a trailing lone backslash and \x
    // are kept as they are.
    const Case cases[] = {
        {"plain", "plain"},
        {"a\\nb", "a\nb"},
        {"a\\tb", "a\tb"},
        {"a\\\\nb", "a\\nb"},
        {"trailing \\", "trailing \\"},
        {"\\x41", "\\x41"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeEntryValue(c.raw), QString(c.decoded)) << c.raw;
    }
}

TEST(CddbRefusal, OnlyErrorStatusLinesGetTheHint) {
    // A line starting with a three-digit status such as 431 or 500 yields a message that quotes
    // the line and adds the e-mail hint.
    EXPECT_TRUE(CddbRefusalMessage("431 No such user").contains("431 No such user"));
    EXPECT_TRUE(CddbRefusalMessage("500 Command syntax error").contains("e-mail address"));
    // A success status, a line without a status and a four-digit code all give an empty message.
    EXPECT_TRUE(CddbRefusalMessage("210 OK").isEmpty());
    EXPECT_TRUE(CddbRefusalMessage("host: Couldn't connect to server").isEmpty());
    EXPECT_TRUE(CddbRefusalMessage("4311 odd").isEmpty());
}

}  // namespace
}  // namespace kestra
