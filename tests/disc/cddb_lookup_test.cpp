// The CDDB lookup over a scripted drive and server: what reaches the rows, the bar and the user.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "disc/CddbLookup.h"
#include "rip/OutputPath.h"
#include "tests/disc/scripted_cddb.h"

namespace kestra {
namespace {

using testing::ScriptedCddb;
using Names = std::vector<std::pair<QString, QString>>;  // Master Name, Sub Name per row

class CddbLookupTest : public ::testing::Test {
protected:
    // Loads the drive list once per fixture, before any test sets tracks or runs a lookup.
    CddbLookupTest() { drive.LoadDriveList(); }

    // Rows as the TOC read left them, one per track.
    void SetTracks(int first, int count) {
        // The scripted library reports this table; the rows go back to the placeholder names that
        // the failure cases compare against as untouched.
        cddb->SetTracks(first, count);
        rows.assign(count, {"Track", "--"});
    }

    // Builds a View whose callbacks record into the fixture, runs one lookup and returns the disc
    // it found. Each call makes a new lookup but reuses drive, cddb, rows, bar, log and messages,
    // so tests that loop over cases must reset whatever they compare.
    TDiscInfo Run() {
        TCddbLookup::View view;
        view.SelectedDrive = [] { return 0; };
        view.SetProgress = [this](int percent) {
            bar = percent;
            log.push_back("progress " + std::to_string(percent));
        };
        view.ProcessMessages = [this] {
            log.push_back("process");
            // Latches true once ProcessMessages runs while the scripted server reports a call in
            // progress.
            processedDuringCall = processedDuringCall || cddb->inCall;
        };
        view.ClearMessageLine = [this] { log.push_back("clear message line"); };
        view.ShowMessage = [this](const QString& text) { messages << text; };
        view.SetNames = [this](int row, const QString& master, const QString& sub) {
            // Refusing rows past the end lets a test make the lookup meet a track that has no row.
            if (row >= int(rows.size())) {
                return false;
            }
            rows[row] = {master, sub};
            return true;
        };
        view.SelectFirstRow = [this] { log.push_back("select first row"); };
        TCddbLookup lookup(drive, *cddb, std::move(view));
        lookup.LookUpDisc();
        return lookup.Disc();
    }

    QStringList SubNames() const {
        QStringList names;
        for (const auto& row : rows) {
            names << row.second;
        }
        return names;
    }

    // The drive and the lookup share this one object, so its settings and recorded calls are seen
    // by both.
    std::shared_ptr<ScriptedCddb> cddb = std::make_shared<ScriptedCddb>();
    TDriveToc drive{cddb};
    Names rows;
    // Stays -1 until SetProgress is first called, so a test can tell a bar that was never touched.
    int bar = -1;
    std::vector<std::string> log;
    QStringList messages;
    bool processedDuringCall = false;
};

TEST(ExtractTrackTitle, TakesTheValueOfItsKeyWhateverTheLineEnds) {
    struct Case {
        const char* text;
        int track;
        const char* title;
    };
    // Lines may end in \r\n, \n or \r, and a value continued on a line with the same key is joined
    // as it stands, spaces included; a missing key gives an empty title.
    const Case cases[] = {
        {"TTITLE0=Intro\r\nTTITLE1=Song\r\n", 1, "Intro"},
        {"TTITLE0=Intro\r\nTTITLE1=Song\r\n", 2, "Song"},
        {"TTITLE0=Intro\nTTITLE1=Song\n", 2, "Song"},
        {"TTITLE0=Intro\rTTITLE1=Last", 2, "Last"},   // no line end after the last title
        {"TTITLE0=   Padded  \r", 1, "   Padded  "},  // the lookup trims, not the extraction
        // CDDB continues a long value on a second line with the same key.
        {"TTITLE3=A very long \rTTITLE3=title\rTTITLE4=Next\r", 4, "A very long title"},
        {"TTITLE3=A very long \r\nTTITLE3=title\r\n", 4, "A very long title"},
        // Keys are whole: track 2 is not track 11, and a title that holds a key is no key.
        {"TTITLE10=Eleven\rTTITLE1=Two\r", 2, "Two"},
        {"TTITLE0=Song TITLE1=x\rTTITLE1=Real\r", 2, "Real"},
        {"TTITLE0=Intro\r", 2, ""},
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Track numbers count from 1 while keys count from 0, so track 2 reads TTITLE1.
        EXPECT_EQ(ExtractTrackTitle(c.track, c.text), QString(c.title));
    }
}

TEST_F(CddbLookupTest, TheArtistNamesEveryRowAndEachTitleItsTrack) {
    struct Case {
        const char* entry;
        int first, count;
        QStringList subNames;
    };
    const Case cases[] = {
        {"TTITLE0=Intro\r\nTTITLE1=Song\r\n", 1, 2, {"Intro", "Song"}},
        {"TTITLE0=   Padded \t\r", 1, 1, {"Padded"}},
        {"TTITLE0=Intro\rTTITLE1=Last", 1, 2, {"Intro", "Last"}},
        {"TTITLE0=Part one, \rTTITLE0=part two\rTTITLE1=B\r", 1, 2, {"Part one, part two", "B"}},
        {"TTITLE0=Only\r", 1, 2, {"Only", ""}},  // a track without a title line
        // A disc whose table starts at track 3 looks its rows up by their track numbers.
        {"TTITLE1=Two\rTTITLE2=Three\rTTITLE3=Four\r", 3, 2, {"Three", "Four"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // messages is never cleared in this loop, so a message in any case fails that case and
        // every later one.
        cddb->entry = c.entry;
        // Both the artist and the titles are trimmed of spaces and tabs before they reach the
        // rows.
        cddb->artist = "  The Band \t";
        // With first set to 3, rows 0 and 1 take the titles of tracks 3 and 4, that is TTITLE2 and
        // TTITLE3.
        SetTracks(c.first, c.count);
        const TDiscInfo disc = Run();
        EXPECT_EQ(SubNames(), c.subNames);
        for (const auto& row : rows) {
            EXPECT_EQ(row.first, "The Band");
        }
        // The disc keeps the same trimmed titles as the rows, empty ones included.
        EXPECT_EQ(disc.titles, c.subNames);
        EXPECT_EQ(bar, 100);
        EXPECT_TRUE(messages.isEmpty());
    }
}

TEST_F(CddbLookupTest, StepsOptionsAndCallsComeInTheirOrder) {
    SetTracks(1, 1);
    cddb->entry = "TTITLE0=Intro\r";
    Run();
    std::vector<std::string> progress;
    // Walks the log in order, so each progress entry can be checked against the entry right after
    // it.
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].rfind("progress ", 0) == 0) {
            progress.push_back(log[i]);
            // Every step but 50 lets the window repaint before the next one.
            if (log[i] != "progress 50") {
                ASSERT_LT(i + 1, log.size());
                EXPECT_EQ(log[i + 1], "process") << log[i];
            }
        }
    }
    EXPECT_EQ(progress, (std::vector<std::string>{"progress 10", "progress 20", "progress 30", "progress 40",
                                                  "progress 50", "progress 80", "progress 100"}));
    // Selecting the first row must be the very last thing logged.
    EXPECT_EQ(log.back(), "select first row");
    const TCddbServer server;
    // Builds the four option pairs the scripted library records, in the order host, CGI path,
    // e-mail, client, each with the option number written here.
    const auto set = [](const QString& host, const QString& cgi, const QString& email,
                        const QString& client) {
        return std::vector<std::pair<int, std::string>>{{0, host.toStdString()},
                                                        {6, cgi.toStdString()},
                                                        {4, email.toStdString()},
                                                        {3, client.toStdString()}};
    };
    // Two sets are expected: first one with the contact e-mail, then one with the user's e-mail,
    // both for the same server.
    auto expected = set(server.host, server.cgiPath, server.contactEmail, server.client);
    const auto query = set(server.host, server.cgiPath, server.userEmail, server.client);
    expected.insert(expected.end(), query.begin(), query.end());
    EXPECT_EQ(cddb->options, expected);
    EXPECT_EQ(cddb->options[1].second, "/~cddb/cddb.cgi");
    // One handle, one server list, one query and one entry read, in that order.
    EXPECT_EQ(cddb->calls,
              (std::vector<std::string>{"GetCDHandle", "CDDBGetServerList", "CDDBQuery", "CDDBGetDiskInfo"}));
}

TEST_F(CddbLookupTest, NoMatchEmptiesEveryName) {
    SetTracks(1, 3);
    // With no match the entry is still scripted, but it must never be read.
    cddb->matches = 0;
    cddb->entry = "TTITLE0=Not asked for\r";
    const TDiscInfo disc = Run();
    for (const auto& row : rows) {
        EXPECT_EQ(row, (std::pair<QString, QString>{"", ""}));
    }
    // There is one empty title per track, so the title count still follows the table.
    EXPECT_EQ(disc.titles, QStringList({"", "", ""}));
    EXPECT_TRUE(disc.artist.isEmpty());
    EXPECT_EQ(bar, 100);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(std::count(cddb->calls.begin(), cddb->calls.end(), "CDDBGetDiskInfo"), 0);
}

TEST_F(CddbLookupTest, FailuresSayWhatWentWrongAndLeaveTheBarWhereTheyHappened) {
    struct Case {
        const char* name;
        bool opens;
        std::int32_t serverList;
        int rows;  // of a two-track table
        QStringList messages;
        int bar;
        Names names;
    };
    // The names SetTracks leaves, which a failure before any row is written must keep.
    const Names untouched{{"Track", "--"}, {"Track", "--"}};
    // A drive that cannot be opened stops at 20 with no message; a server list result of 0 or -1
    // stops at 30 with a message; a track without a row ends with the bar at 0.
    const Case cases[] = {
        {"drive cannot be opened", false, 1, 2, {}, 20, untouched},
        {"server list refused", true, 0, 2, {"Can't got CDDB server list"}, 30, untouched},
        {"server list fails", true, -1, 2, {"Can't got CDDB server list"}, 30, untouched},
        // The row written before the failure keeps its new names.
        {"track without a row", true, 1, 1, {"Get CDDB Error!"}, 0, {{"The Band", "Intro"}}},
        {"empty list", true, 1, 0, {"Get CDDB Error!"}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetTracks(1, 2);
        // Shrinks the rows after SetTracks, so the table still has two tracks while fewer rows
        // exist.
        rows.resize(c.rows);
        cddb->opens = c.opens;
        cddb->serverListResult = c.serverList;
        cddb->entry = "TTITLE0=Intro\rTTITLE1=Song\r";
        // Cleared for each case because the fixture outlives the loop.
        messages.clear();
        log.clear();
        const TDiscInfo disc = Run();
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(bar, c.bar);
        EXPECT_EQ(rows, c.names);
        // No failure returns titles, even when a row had already been written.
        EXPECT_TRUE(disc.titles.isEmpty());
        // The message line is cleared only in the case where the drive does not open.
        EXPECT_EQ(std::count(log.begin(), log.end(), "clear message line"), c.opens ? 0 : 1);
    }
}

TEST_F(CddbLookupTest, KeepsAlbumYearAndGenreOfTheEntry) {
    SetTracks(1, 1);
    cddb->artist = "The Band";
    // DTITLE holds "artist / album" and continues on a second DTITLE line; the album is the part
    // after " / ", joined across the lines, and the DISCID and EXTD lines do not disturb the
    // fields read.
    cddb->entry =
        "# xmcd\r\nDISCID=02000201\r\nDTITLE=The Band / Greatest Hits of a Very Long Career, \r\n"
        "DTITLE=Volume Two\r\nDYEAR=1999\r\nDGENRE= Art Rock \r\nTTITLE0=Intro\r\nEXTD=\r\n";
    const TDiscInfo disc = Run();
    EXPECT_EQ(disc.artist, "The Band");
    EXPECT_EQ(disc.album, "Greatest Hits of a Very Long Career, Volume Two");
    EXPECT_EQ(disc.year, "1999");
    // The genre is trimmed like the names.
    EXPECT_EQ(disc.genre, "Art Rock");
    EXPECT_EQ(disc.titles, QStringList{"Intro"});
}

TEST_F(CddbLookupTest, TheWindowKeepsProcessingMessagesWhileTheServerIsSlow) {
    SetTracks(1, 1);
    cddb->entry = "TTITLE0=Intro\r";
    // Each scripted server call takes 200 ms, long enough for the lookup to call ProcessMessages
    // while it waits.
    cddb->delay = std::chrono::milliseconds(200);
    Run();
    // True only if messages were processed while a call was still running.
    EXPECT_TRUE(processedDuringCall);
    EXPECT_EQ(SubNames(), QStringList{"Intro"});
}

TEST(CddbNames, ATitleFromTheNetworkGivesASafeFileName) {
    // The artist holds a slash, and the title a slash and a newline, as names from a server can.
    const QString path =
        TrackOutputPath("/music", "AC/DC", QStringLiteral("Live / Part\n2"), QStringLiteral(".mp3"));
    const QFileInfo file(path);
    EXPECT_EQ(file.path(), "/music");
    for (QChar c : file.fileName()) {
        // No slash or control character may survive in the file name, so the track cannot land
        // outside /music.
        EXPECT_FALSE(c == u'/' || c.unicode() < 32) << path.toStdString();
    }
    // Slashes become dashes, so "AC/DC" turns into "AC-DC" and " / " into " - ".
    EXPECT_TRUE(file.fileName().startsWith("AC-DC Live - Part")) << path.toStdString();
}

}  // namespace
}  // namespace kestra
