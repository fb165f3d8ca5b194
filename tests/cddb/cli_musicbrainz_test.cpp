// kestra-cli musicbrainz against the tests' own server.

#include <gtest/gtest.h>

#include "platform/musicbrainz.h"
#include "tests/fixtures/musicbrainz_server.h"
#include "tests/fixtures/run_cli.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using discimage::Content;
using testing::CddbTestServer;
using testing::CliRun;
using testing::DiscIdReply;
using testing::HttpReplyBytes;
using testing::MusicBrainzServerOverride;
using testing::ReleaseJson;
using testing::ReleaseData;
using testing::RunCli;
using testing::TempHome;

// Scripts MusicBrainz replies built from ReleaseData for a three-track disc, under the disc ID
// that belongs to the cue file.
class CliMusicBrainzTest : public ::testing::Test {
protected:
    void SetUp() override {
        cue_ = QString::fromStdString(
            home_.AddDisc("mb", {{300, Content::Silence}, {150, Content::Silence}, {75, Content::Silence}})
                .cuePath);
        // This is the same layout as the cue: tracks at 0, 300 and 450 frames and the lead-out at
        // 525. The ID here is therefore the one the CLI computes for the file.
        platform::DiscToc toc;
        toc.tracks = {{0, 1, 0}, {300, 2, 0}, {450, 3, 0}};
        toc.leadOut = 525;
        discId_ = *platform::musicbrainz::DiscIdOf(toc);
    }

    // Builds one release's JSON for this disc's ID, with the given names and one track per title.
    std::string Release(const std::string& artist, const std::string& title, const std::string& date,
                        const std::string& country, std::vector<std::string> tracks) {
        ReleaseData made;
        made.artist = artist;
        made.title = title;
        made.date = date;
        made.country = country;
        made.discId = discId_;
        made.tracks = std::move(tracks);
        return ReleaseJson(made);
    }

    TempHome home_;
    CddbTestServer server_;
    MusicBrainzServerOverride override_{server_};
    QString cue_;
    std::string discId_;
};

TEST_F(CliMusicBrainzTest, ListsTheReleasesThenTheChosenOnesArtistAndTitles) {
    server_.Reply(
        "", DiscIdReply(discId_, {Release("First Band", "Debut", "1999-05-01", "GB", {"A", "B", "C"}),
                                  Release("Second Band", "Reissue", "2005", "", {"D", "E", "F"}),
                                  Release("Wrong", "Four tracks", "2001", "US", {"1", "2", "3", "4"})}));
    CliRun run = RunCli({"musicbrainz", cue_});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // The four-track release does not fit the three-track disc and is left out. Only the year of a
    // date is shown, and an empty country leaves just the year in the parentheses. Without
    // --release the first listed release is printed.
    EXPECT_EQ(run.out, QStringLiteral("release 1: First Band \u2013 Debut (1999, GB)\n"
                                      "release 2: Second Band \u2013 Reissue (2005)\n"
                                      "artist: First Band\nA\nB\nC\n"));
    // Only one request is made, to the discid path for this disc.
    ASSERT_EQ(server_.Targets().size(), 1u);
    EXPECT_EQ(server_.Targets()[0].rfind("/ws/2/discid/" + discId_ + "?", 0), 0u) << server_.Targets()[0];

    run = RunCli({"musicbrainz", cue_, "--release", "2"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.endsWith("artist: Second Band\nD\nE\nF\n")) << run.out.toStdString();
}

TEST_F(CliMusicBrainzTest, FailuresExplainThemselvesWithANonZeroStatus) {
    struct Case {
        const char* name;
        std::string raw;
        QStringList args;
        const char* message;
    };
    const std::string one = DiscIdReply(discId_, {Release("A", "B", "2000", "DE", {"x", "y", "z"})});
    // Each case answers with raw HTTP bytes, status line included. The cases are a 404, a single
    // release with one track, a body that is not JSON, and a release number beyond the one
    // offered.
    const Case cases[] = {
        {"none", HttpReplyBytes(404, "{\"error\":\"Not Found\"}"), {}, "not in the MusicBrainz database"},
        {"wrong track count",
         HttpReplyBytes(200, DiscIdReply(discId_, {Release("A", "B", "", "", {"x"})})),
         {},
         "with 3 tracks"},
        {"not json", HttpReplyBytes(200, "garbage"), {}, "not the expected JSON"},
        {"no such release", HttpReplyBytes(200, one), {"--release", "2"}, "no release 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty key answers the lookup's request.
        server_.RawReply("", c.raw);
        CliRun run = RunCli(QStringList{"musicbrainz", cue_} + c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    }
    // Release 0 is no valid choice and, like a missing cue, is a usage error with 2. A cue file
    // that does not exist fails with 1.
    EXPECT_EQ(RunCli({"musicbrainz", cue_, "--release", "0"}).status, 2);
    EXPECT_EQ(RunCli({"musicbrainz"}).status, 2);
    EXPECT_EQ(RunCli({"musicbrainz", "/nonexistent.cue"}).status, 1);
}

}  // namespace
}  // namespace kestra
