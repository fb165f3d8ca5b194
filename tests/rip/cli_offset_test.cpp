// kestra-cli offset, run as a program on a generated image against the tests' own database server.

#include <gtest/gtest.h>

#include <QFile>
#include <memory>

#include "tests/fixtures/cddb_server.h"
#include "tests/fixtures/offset_entry.h"
#include "tests/fixtures/run_cli.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using discimage::Content;
using discimage::TrackSpec;

// Each test calls Use first, because Offset and the entries_ it serves both need an image, and Use
// builds both from the same track list.
class CliOffsetTest : public ::testing::Test {
protected:
    void Use(const std::vector<TrackSpec>& tracks) {
        image_ = home_.AddDisc("offset", tracks);
        // The entries are built from the image and the same track list, so an entry shifted by a
        // given offset matches this disc's audio at that offset.
        entries_ = std::make_unique<testing::ShiftedEntries>(image_, tracks);
    }
    testing::CliRun Offset() { return testing::RunCli({"offset", QString::fromStdString(image_.cuePath)}); }
    // Sets the test server's reply to an HTTP 200 carrying the entry, replacing any earlier reply,
    // so each case in a loop serves only its own entry.
    void Serve(const std::string& entry) { server_.RawReply("", testing::Http200(entry)); }

    testing::TempHome home_;  // KESTRA_HOME for the child too
    testing::CddbTestServer server_;
    // Members are built in declaration order, so server_ exists before accurateRip_ is pointed at
    // it.
    testing::AccurateRipServerOverride accurateRip_{server_};  // the child inherits it
    discimage::Image image_;
    std::unique_ptr<testing::ShiftedEntries> entries_;
};

// Four tracks, but every expected output names only tracks 2 and 3 as tried or matched.
const std::vector<TrackSpec> kFourTracks = {
    {450, Content::Music}, {375, Content::Noise}, {400, Content::Music}, {300, Content::Noise}};

TEST_F(CliOffsetTest, PrintsEachOffsetFoundThenTheOneTaken) {
    Use(kFourTracks);
    struct Case {
        const char* name;
        std::string entry;
        int status;
        const char* out;
    };
    // With two pressings the lines come in order of confidence (9 before 2), and the offset taken
    // is the one with the higher confidence, +667. "another_disc" keeps only the first 13 bytes of
    // a real entry and fills the rest with 4 × 9 filler bytes, so no tried track matches and the
    // exit status is 1.
    const Case cases[] = {
        {"one_pressing", entries_->PressingAt(6, 14), 0,
         "offset +6: tracks 2, 3 match (confidence 14)\nread offset: +6\n"},
        {"two_pressings", entries_->PressingAt(-1164, 2) + entries_->PressingAt(667, 9), 0,
         "offset +667: tracks 2, 3 match (confidence 9)\n"
         "offset -1164: tracks 2, 3 match (confidence 2)\n"
         "read offset: +667\n"},
        {"another_disc", entries_->PressingAt(6, 14).substr(0, 13) + std::string(4 * 9, '\x07'), 1,
         "no offset found (tracks 2, 3 tried)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.entry);
        const testing::CliRun run = Offset();
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        EXPECT_EQ(run.out.toStdString(), c.out);
        // Reading progress goes to stderr in every case, including the one where nothing matches.
        EXPECT_TRUE(run.err.contains("reading track 2")) << run.err.toStdString();
    }
}

// An image is read as it is: the offset found is said, and kept for no drive.
TEST_F(CliOffsetTest, AnImageKeepsNoOffset) {
    Use(kFourTracks);
    Serve(entries_->PressingAt(48, 3));
    const testing::CliRun run = Offset();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.toStdString(), "offset +48: tracks 2, 3 match (confidence 3)\nread offset: +48\n");
    EXPECT_TRUE(run.err.contains("keeps no read offset")) << run.err.toStdString();
    // No 90zo.ini appears in the home folder, so the offset found on an image is not stored
    // anywhere.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(home_.File("90zo.ini"))));
}

TEST_F(CliOffsetTest, TheOnlyTrackOfADiscIsReportedButNotTaken) {
    Use({{600, Content::Music}});
    Serve(entries_->PressingAt(-6, 5));
    const testing::CliRun run = Offset();
    // A single track can match, but it cannot confirm an offset by itself, so the run fails with
    // status 1 even though a match is printed.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.toStdString(),
              "offset -6: track 1 matches (confidence 5; the disc's only track)\n"
              "no read offset taken: one track cannot confirm it\n");
}

// A 404 is a clean answer and is reported on stdout. A refused connection is an error on stderr
// with empty stdout. In both cases nothing is read, so the lookup comes before any track is read.
TEST_F(CliOffsetTest, WithoutTheDatabaseNothingIsRead) {
    Use(kFourTracks);
    server_.RawReply("", testing::kHttp404);
    testing::CliRun run = Offset();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.toStdString(), "not in the AccurateRip database\n");
    server_.Refuse();
    run = Offset();
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.startsWith("kestra-cli: AccurateRip lookup failed")) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("reading track"));
}

TEST_F(CliOffsetTest, WrongArgumentsAreRefused) {
    Use(kFourTracks);
    // A wrong argument count exits with 2, while a missing cue sheet exits with 1.
    EXPECT_EQ(testing::RunCli({"offset"}).status, 2);
    EXPECT_EQ(testing::RunCli({"offset", "a", "b"}).status, 2);
    EXPECT_EQ(testing::RunCli({"offset", QString::fromStdString(home_.File("none.cue"))}).status, 1);
}

}  // namespace
}  // namespace kestra
