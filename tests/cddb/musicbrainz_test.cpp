// The MusicBrainz lookup: disc IDs against published values, the spacing of requests, and the
// releases read from replies of the tests' own server, good and bad.

#include "platform/musicbrainz.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "disc/MusicBrainzLookup.h"
#include "tests/fixtures/musicbrainz_server.h"

namespace kestra {
namespace {

using platform::DiscToc;
using platform::DiscTrack;
using testing::CddbTestServer;
using testing::DiscIdReply;
using testing::HttpReplyBytes;
using testing::MusicBrainzServerOverride;
using testing::ReleaseJson;
using testing::ReleaseData;

// A table from frame offsets as libdiscid takes them (lead-out first, each with the 150-frame pregap).
DiscToc TocFromOffsets(const std::vector<int>& offsets, std::uint8_t dataControlOfLast = 0) {
    // offsets[0] is the lead-out and the track offsets follow from index 1. Each value loses 150
    // so the table counts without the pregap, and the index becomes the track number. At least one
    // track offset must follow the lead-out.
    DiscToc toc;
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        toc.tracks.push_back({offsets[i] - 150, static_cast<std::uint8_t>(i), 0});
    }
    // Only the last track gets the extra control bits, which makes it the data track in the
    // enhanced-disc case.
    toc.tracks.back().control |= dataControlOfLast;
    toc.leadOut = offsets[0] - 150;
    return toc;
}

// libdiscid's own published test disc (test/test_put.c of its repository): 22 tracks, MusicBrainz
// ID xUp1F2NkfP8s8jaeFn_Av3jNEI4-, FreeDB ID 370fce16.
const std::vector<int> kPublished = {303602, 150,    9700,   25887,  39297,  53795,  63735,  77517,
                                     94877,  107270, 123552, 135522, 148422, 161197, 174790, 192022,
                                     205545, 218010, 228700, 239590, 255470, 266932, 288750};

TEST(MusicBrainzDiscId, MatchesThePublishedValues) {
    EXPECT_EQ(platform::musicbrainz::DiscIdOf(TocFromOffsets(kPublished)), "xUp1F2NkfP8s8jaeFn_Av3jNEI4-");
}

// An enhanced CD: the same 22 audio tracks, then a data track after the session gap. MusicBrainz
// ends the last audio track 11400 sectors before the data, so the ID is the audio disc's.
TEST(MusicBrainzDiscId, AnEnhancedCdCountsItsAudioSessionOnly) {
    std::vector<int> enhanced = kPublished;
    // With kPublished the data track starts at 303602 + 11400 = 315002, and the disc's lead-out
    // moves 30000 frames past that.
    const int dataStart = kPublished[0] + 11400;
    enhanced.push_back(dataStart);
    enhanced[0] = dataStart + 30000;
    EXPECT_EQ(platform::musicbrainz::DiscIdOf(TocFromOffsets(enhanced, platform::kTrackData)),
              "xUp1F2NkfP8s8jaeFn_Av3jNEI4-");
}

TEST(MusicBrainzDiscId, ATableLibdiscidRefusesSaysWhy) {
    std::string why;
    // An empty table has no tracks and so no ID, and why must then be filled.
    EXPECT_FALSE(platform::musicbrainz::DiscIdOf(DiscToc{}, &why));
    EXPECT_FALSE(why.empty());
    // Offsets 1000, 150 and 5000 give tracks at 0 and 4850 with the lead-out at 850. Moving the
    // lead-out to 100 puts it before track 2.
    DiscToc backwards = TocFromOffsets({1000, 150, 5000});
    backwards.leadOut = 100;  // before the last track starts
    EXPECT_FALSE(platform::musicbrainz::DiscIdOf(backwards, &why));
}

TEST(MusicBrainzRequests, AreSpacedASecondApartWhateverTheClockSays) {
    using Clock = platform::musicbrainz::RequestPacer::Clock;
    // The clock and the sleep are injected, and sleeping advances the fake time. The test
    // therefore takes no real time and records exactly what the pacer asks to sleep.
    Clock::time_point now{};
    std::vector<Clock::duration> slept;
    platform::musicbrainz::RequestPacer pacer(
        std::chrono::seconds(1), [&] { return now; },
        [&](Clock::duration d) {
            slept.push_back(d);
            now += d;
        });
    pacer.Wait();  // the first request goes at once
    now += std::chrono::milliseconds(300);
    pacer.Wait();  // 300 ms later: waits the other 700
    now += std::chrono::seconds(5);
    pacer.Wait();  // long after: at once
    // Only the second call slept. The gap is counted from the previous request, and a gap already
    // longer than a second needs no wait.
    ASSERT_EQ(slept.size(), 1u);
    EXPECT_EQ(slept[0], std::chrono::milliseconds(700));
}

TEST(MusicBrainzUrl, NamesTheServiceOrTheOverrideAndNothingElse) {
    // Unset first so the default service address is checked.
    qunsetenv("KESTRA_MUSICBRAINZ_SERVER");
    EXPECT_EQ(platform::musicbrainz::DiscIdUrl("xUp1F2NkfP8s8jaeFn_Av3jNEI4-"),
              "https://musicbrainz.org/ws/2/discid/xUp1F2NkfP8s8jaeFn_Av3jNEI4-"
              "?inc=artist-credits+labels+recordings&fmt=json");
    qputenv("KESTRA_MUSICBRAINZ_SERVER", "127.0.0.1:8080");
    // An override of bare host and port is reached over plain http.
    EXPECT_EQ(platform::musicbrainz::DiscIdUrl("abc").rfind("http://127.0.0.1:8080/ws/2/discid/abc?", 0), 0u);
    // An ID holding a slash or a question mark would alter the path or the query, so no URL is
    // made.
    EXPECT_EQ(platform::musicbrainz::DiscIdUrl("a/../b"), "");
    EXPECT_EQ(platform::musicbrainz::DiscIdUrl("a?x=1"), "");
    // An override that carries a path or query is refused as well.
    qputenv("KESTRA_MUSICBRAINZ_SERVER", "evil.example/path?");
    EXPECT_EQ(platform::musicbrainz::DiscIdUrl("abc"), "");
    // Unset again so later tests see the default.
    qunsetenv("KESTRA_MUSICBRAINZ_SERVER");
}

// ---- the reply

std::string Release(const std::string& title, int tracks, const std::string& discId = "ID") {
    // Only the title, the disc ID and tracks Song 1 to Song n are set; the rest of ReleaseData
    // stays as the fixture gives it.
    ReleaseData made;
    made.title = title;
    made.discId = discId;
    for (int i = 1; i <= tracks; ++i) {
        made.tracks.push_back("Song " + std::to_string(i));
    }
    return ReleaseJson(made);
}

TEST(MusicBrainzReply, OneReleaseGivesItsNamesYearCountryLabelAndFormat) {
    ReleaseData made;
    made.discId = "ID";
    made.tracks = {"One", "  Two\t", "Three"};
    // Only the disc ID and tracks are set here, so the expected artist, album, year, country,
    // label and format come from ReleaseData's defaults.
    const TMbResult result =
        ParseMbDiscIdReply(QByteArray::fromStdString(DiscIdReply("ID", {ReleaseJson(made)})), "ID", 3);
    ASSERT_EQ(result.releases.size(), 1) << result.error.toStdString();
    const TMbRelease& release = result.releases[0];
    EXPECT_EQ(release.artist, "Artist");
    EXPECT_EQ(release.title, "Album");
    EXPECT_EQ(release.year, "1999");
    EXPECT_EQ(release.country, "GB");
    EXPECT_EQ(release.label, "Label");
    EXPECT_EQ(release.format, "CD");
    ASSERT_EQ(release.tracks.size(), 3);
    // The blanks and tab around Two are trimmed, and a track with no artist of its own takes the
    // release's artist.
    EXPECT_EQ(release.tracks[1].title, "Two");
    EXPECT_EQ(release.tracks[1].artist, "Artist");
    // DiscInfoFromRelease keeps the album, the year and the trimmed titles in track order.
    const TDiscInfo disc = DiscInfoFromRelease(release);
    EXPECT_EQ(disc.album, "Album");
    EXPECT_EQ(disc.year, "1999");
    EXPECT_EQ(disc.titles, QStringList({"One", "Two", "Three"}));
}

TEST(MusicBrainzReply, ACompilationKeepsEachTracksArtist) {
    ReleaseData made;
    made.artist = "Various Artists";
    made.discId = "ID";
    made.tracks = {"One", "Two"};
    // The second track's empty artist falls back to the release artist.
    made.trackArtists = {"Singer A", ""};
    const TMbResult result =
        ParseMbDiscIdReply(QByteArray::fromStdString(DiscIdReply("ID", {ReleaseJson(made)})), "ID", 2);
    ASSERT_EQ(result.releases.size(), 1);
    EXPECT_EQ(result.releases[0].tracks[0].artist, "Singer A");
    EXPECT_EQ(result.releases[0].tracks[1].artist, "Various Artists");
}

TEST(MusicBrainzReply, OffersOnlyReleasesWhoseMediumHasTheDiscsTrackCount) {
    struct Case {
        const char* name;
        std::vector<std::string> releases;
        QStringList offered;
        const char* error;  // part of the message when none is offered
    };
    // The disc has three tracks, so only releases whose medium has three are offered. When none
    // fits, the message tells a wrong count apart from no release at all.
    const Case cases[] = {
        {"several", {Release("A", 3), Release("B", 3)}, {"A", "B"}, ""},
        {"one of them wrong", {Release("A", 4), Release("B", 3)}, {"B"}, ""},
        {"all wrong", {Release("A", 2)}, {}, "with 3 tracks"},
        {"none", {}, {}, "not in the MusicBrainz database"},
        // A medium that lists another disc still counts when its tracks fit.
        {"other disc ID", {Release("C", 3, "OTHER")}, {"C"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TMbResult result =
            ParseMbDiscIdReply(QByteArray::fromStdString(DiscIdReply("ID", c.releases)), "ID", 3);
        QStringList titles;
        for (const TMbRelease& release : result.releases) {
            titles << release.title;
        }
        EXPECT_EQ(titles, c.offered);
        // An empty expected fragment is found in any text, so for cases with releases only the
        // next check, that the error is empty, has any effect.
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.error))) << result.error.toStdString();
        EXPECT_EQ(result.error.isEmpty(), !c.offered.isEmpty());
    }
}

TEST(MusicBrainzReply, BadRepliesGiveAMessageAndNoRelease) {
    // Ten thousand releases with only a title; the error must name their count.
    std::string many = "{\"releases\":[";
    for (int i = 0; i < 10000; ++i) {
        many += (i ? ",{\"title\":\"x\"}" : "{\"title\":\"x\"}");
    }
    many += "]}";
    // Markup, an empty body, releases that are no list, a top-level array and cut-off JSON must
    // each give an error and no release.
    const std::string cases[] = {
        "<html>Service unavailable</html>",
        "",
        "{\"releases\": \"no list\"}",
        "[1, 2, 3]",
        "{\"releases\": [",
        many,
    };
    for (const std::string& body : cases) {
        const TMbResult result = ParseMbDiscIdReply(QByteArray::fromStdString(body), "ID", 3);
        EXPECT_TRUE(result.releases.isEmpty()) << body.substr(0, 40);
        EXPECT_FALSE(result.error.isEmpty()) << body.substr(0, 40);
    }
    EXPECT_TRUE(ParseMbDiscIdReply(QByteArray::fromStdString(many), "ID", 3).error.contains("10000"));
}

// Names stay the service's text (the safe-name rule makes file names of them); only a NUL, which no
// name can carry on, goes, with blanks and control characters at the ends.
TEST(MusicBrainzReply, HostileTitlesStayDataWithoutNul) {
    // The title is ../.. and the artist AC/DC, with their slashes kept. The track title holds a
    // NUL, a BEL and a trailing newline as JSON escapes.
    const std::string reply =
        DiscIdReply("ID", {"{\"title\":\"../..\",\"artist-credit\":[{\"name\":\"AC/"
                           "DC\"}],\"media\":[{\"discs\":[{\"id\":\"ID\"}],"
                           "\"tracks\":[{\"position\":1,\"title\":\"a\\u0000b/..\\u0007c\\n\"}]}]}"});
    const TMbResult result = ParseMbDiscIdReply(QByteArray::fromStdString(reply), "ID", 1);
    ASSERT_EQ(result.releases.size(), 1) << result.error.toStdString();
    EXPECT_EQ(result.releases[0].artist, "AC/DC");
    EXPECT_EQ(result.releases[0].title, "../..");
    // The NUL is removed and the trailing newline trimmed. The BEL stays because it sits between
    // other characters, and only the ends are trimmed of control characters.
    EXPECT_EQ(result.releases[0].tracks[0].title, QStringLiteral("ab/..\u0007c"));
}

// ---- over the network, against the tests' own server

TocRecord ThreeTrackToc() {
    // A raw table of contents. Entries 0 to 2 are tracks 1 to 3 at frames 0, 300 and 450, and
    // entry 3, with lead-out track number 0xAA, ends the disc at 525: the same layout the CLI
    // tests use.
    TocRecord toc{};
    toc.firstTrack = 1;
    toc.lastTrack = 3;
    const std::uint32_t starts[] = {0, 300, 450, 525};
    for (int k = 0; k < 4; ++k) {
        toc.entries[k].trackNumber = static_cast<std::uint8_t>(k < 3 ? k + 1 : 0xAA);
        toc.entries[k].adrControl = 0x10;
        // Each address is stored as four bytes, most significant first.
        toc.entries[k].address[0] = static_cast<std::uint8_t>(starts[k] >> 24);
        toc.entries[k].address[1] = static_cast<std::uint8_t>(starts[k] >> 16);
        toc.entries[k].address[2] = static_cast<std::uint8_t>(starts[k] >> 8);
        toc.entries[k].address[3] = static_cast<std::uint8_t>(starts[k]);
    }
    return toc;
}

class MusicBrainzLookupTest : public ::testing::Test {
protected:
    // Short time limits keep the silent-server test brief. TearDown sets an empty value after each
    // test so they do not stay in force.
    void SetUp() override { platform::musicbrainz::SetTimeLimits({1, 1, 2}); }
    void TearDown() override { platform::musicbrainz::SetTimeLimits({}); }

    CddbTestServer server_;
    MusicBrainzServerOverride override_{server_};
};

TEST_F(MusicBrainzLookupTest, AsksForTheDiscIdAsAClientThatNamesItself) {
    // The reply names disc x, not the computed ID; a medium that lists another disc still counts
    // when its track count fits.
    server_.Reply("", DiscIdReply("x", {Release("Found", 3)}));
    const TMbResult result = LookUpMusicBrainz(ThreeTrackToc());
    ASSERT_EQ(result.releases.size(), 1) << result.error.toStdString();
    EXPECT_EQ(result.releases[0].title, "Found");
    ASSERT_EQ(server_.Targets().size(), 1u);
    // The request asks for artist credits, labels and recordings as JSON, under the same disc ID
    // the lookup reports back.
    EXPECT_EQ(server_.Targets()[0], "/ws/2/discid/" + result.discId.toStdString() +
                                        "?inc=artist-credits+labels+recordings&fmt=json");
    // The request must carry a User-Agent header that names the client and where to find it.
    EXPECT_NE(server_.Heads()[0].find("User-Agent: kestra/3.04 ( https://kestra.example.org/ )\r\n"),
              std::string::npos)
        << server_.Heads()[0];
}

TEST_F(MusicBrainzLookupTest, FailuresOfTheServiceSayWhatHappened) {
    struct Case {
        const char* name;
        std::string raw;
        const char* message;
    };
    const Case cases[] = {
        {"not found", HttpReplyBytes(404, "{\"error\": \"Not Found\"}"), "not in the MusicBrainz database"},
        {"busy", HttpReplyBytes(503, "{\"error\": \"slow down\"}"), "busy"},
        {"huge", HttpReplyBytes(200, std::string(2 << 20, ' ')), "larger than 1 MiB"},
        {"not json", HttpReplyBytes(200, "<html>hello</html>", "text/html"), "not the expected JSON"},
        {"redirect loop", "HTTP/1.0 302 Found\r\nLocation: /ws/2/discid/again\r\nContent-Length: 0\r\n\r\n",
         "redirect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.RawReply("", c.raw);
        const TMbResult result = LookUpMusicBrainz(ThreeTrackToc());
        EXPECT_TRUE(result.releases.isEmpty());
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.message), Qt::CaseInsensitive))
            << result.error.toStdString();
    }
}

TEST_F(MusicBrainzLookupTest, ASilentServerFailsTheLookupByTheTimeLimits) {
    // The server accepts the connection but never answers. Only the time limits from SetUp end the
    // lookup, which returns an error and no release.
    server_.Silent(true);
    const TMbResult result = LookUpMusicBrainz(ThreeTrackToc());
    EXPECT_TRUE(result.releases.isEmpty());
    EXPECT_FALSE(result.error.isEmpty());
}

// A window starts the lookup and goes on; the result arrives as a queued signal on its thread.
TEST_F(MusicBrainzLookupTest, RunsBesideTheCallerAndReportsBack) {
    // The 200 ms delay keeps the reply from arriving before Start returns.
    server_.Delay(std::chrono::milliseconds(200));
    server_.Reply("", DiscIdReply("x", {Release("Later", 3)}));
    TMusicBrainzLookup lookup;
    QSignalSpy finished(&lookup, &TMusicBrainzLookup::Finished);
    lookup.Start(ThreeTrackToc());
    EXPECT_EQ(finished.count(), 0);  // not from inside Start
    // Waits up to ten seconds, running the event loop so the queued signal can be delivered.
    ASSERT_TRUE(finished.wait(10000));
    // The result travels as the signal's first argument.
    const auto result = finished.takeFirst().at(0).value<TMbResult>();
    ASSERT_EQ(result.releases.size(), 1);
    EXPECT_EQ(result.releases[0].title, "Later");
}

TEST_F(MusicBrainzLookupTest, ALookupWhoseObjectHasGoneReportsNothing) {
    server_.Delay(std::chrono::milliseconds(200));
    server_.Reply("", DiscIdReply("x", {Release("Gone", 3)}));
    {
        // The lookup is destroyed at the end of this block while its delayed request is still
        // open.
        TMusicBrainzLookup lookup;
        lookup.Start(ThreeTrackToc());
    }
    // The worker ends after the object; nothing may reach it.
    QElapsedTimer waited;
    waited.start();
    // First waits up to five seconds until the server has seen the request. It then runs events
    // for about half a second so that any late delivery would happen now.
    while (server_.Targets().empty() && waited.elapsed() < 5000) {
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The test has no check of its own; it passes when the process gets here.
    SUCCEED();
}

}  // namespace
}  // namespace kestra
