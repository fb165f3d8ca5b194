// An enhanced CD: audio tracks, then a data track in a second session. Between the sessions lie
// 11400 sectors that are no track's; the last audio track ends before them wherever it is counted.

#include <gtest/gtest.h>

#include "platform/accuraterip.h"
#include "platform/cddb_disc_id.h"
#include "platform/drives.h"
#include "rip/CdRip_dll.h"
#include "rip/RipJobReport.h"
#include "tests/fixtures/run_cli.h"
#include "tests/fixtures/temp_home.h"
#include "tests/rip/rip_files.h"

namespace kestra {
namespace {

namespace ar = platform::accuraterip;
using discimage::Content;
using testing::TempHome;

class EnhancedCdTest : public ::testing::Test {
protected:
    // Track 1 at 0 (150 sectors), track 2 at 150 (225 sectors = 3 s), the session gap, the data
    // track at 150 + 225 + 11400 = 11775 (300 sectors): lead-out 12075.
    void SetUp() override {
        image_ = home_.AddDisc("enhanced", {{150, Content::Music},
                                            {225, Content::Music},
                                            {300, Content::Data, discimage::kSessionGapSectors}});
        ASSERT_EQ(image_.starts, (std::vector<int>{0, 150, 11775, 12075}));
    }

    TempHome home_;
    discimage::Image image_;
};

TEST_F(EnhancedCdTest, TheTrackListShowsTheAudioSession) {
    const testing::CliRun toc =
        testing::RunCli({"toc", QString::fromStdString(image_.cuePath)}, {{"LC_ALL", "C"}});
    ASSERT_EQ(toc.status, 0) << toc.err.toStdString();
    // 225 sectors: 3 seconds, 225 * 2352 bytes = 0.50 MiB.
    EXPECT_EQ(toc.out.toStdString(),
              "01\tTrack\t01\t00:02,00\t    0.34 M\n"
              "02\tTrack\t02\t00:03,00\t    0.50 M\n");
}

// The rip holds the track's own sectors (not the 2.5 minutes of the gap), so its checksums are
// those of the track's audio as the last track of the disc's audio.
TEST_F(EnhancedCdTest, TheLastAudioTrackRipsToItsOwnSectors) {
    TCDRIP rip(nullptr, std::make_shared<TRealCdRipLibrary>());
    rip.SetWriteWAV(true);
    const TRipOutcome outcome = rip.RipTrack(2, QString::fromStdString(home_.File("two.wav")));
    ASSERT_EQ(outcome.result, TRipResult::Completed);
    const std::vector<std::uint8_t> expected = discimage::ReadTrackBytes(image_, 1);
    EXPECT_EQ(expected.size(), 225u * 2352u);
    EXPECT_EQ(testing::ReadWav(outcome.fileName.toStdString()).data, expected);
    EXPECT_TRUE(outcome.unreadable.empty());

    ar::TrackChecksummer own(225 * ar::kSamplesPerSector, {false, true});
    own.Feed(expected.data(), expected.size());
    ASSERT_TRUE(outcome.checksums.has_value());
    EXPECT_EQ(outcome.checksums->v1, own.Result().v1);
    EXPECT_EQ(outcome.checksums->v2, own.Result().v2);
    EXPECT_EQ(outcome.checksums->crc32, own.Result().crc32);

    TRipJobReport report;
    report.Begin(TRipJobReport::SettingsOf(rip, 0), rip.Toc());
    report.Add(rip.TrackTable().At(1), outcome);
    EXPECT_TRUE(report.LogText().contains("  Length:         0:03.00 (225 sectors, 150–374)"))
        << report.LogText().toStdString();
}

// The identifiers count the data track: the AccurateRip ids with the disc's lead-out, the freedb id
// with the data track's start. Worked out by hand from the table above:
//   id1 = 0 + 150 + 12075 = 12225; id2 = 1 * 1 + 150 * 2 + 12075 * 3 = 36526;
//   freedb: starts 150, 300, 11925 (2, 4 and 159 s: digit sums 2 + 4 + 15 = 21), 12225 / 75 = 163 s,
//   163 - 2 = 161 s long, 3 tracks: 15 00a1 03.
TEST_F(EnhancedCdTest, TheDiscIdentifiersCountTheDataTrack) {
    TCDRIP rip(nullptr, std::make_shared<TRealCdRipLibrary>());
    const ar::DiscIds ids = ar::IdsOf(rip.Toc());
    EXPECT_EQ(ar::EntryPath(ids), "1/c/f/dBAR-002-00002fc1-00008eae-1500a103.bin");

    const std::optional<platform::DriveInfo> drive = platform::ResolveDrive(image_.cuePath);
    ASSERT_TRUE(drive.has_value());
    const std::optional<platform::DiscToc> toc = platform::ReadDriveToc(platform::OpenDrive(*drive));
    ASSERT_TRUE(toc.has_value());
    EXPECT_EQ(platform::cddb::QueryArguments(platform::cddb::FramesOf(*toc)), "1500a103 3 150 300 11925 163");
}

// The rule itself, on tables where it must and must not apply.
TEST(TrackEndRule, OnlyAnAudioTrackBeforeADataTrackInAnotherSessionLosesTheGap) {
    using platform::DiscToc;
    using platform::kTrackData;
    struct Case {
        const char* name;
        DiscToc toc;
        std::vector<std::int32_t> ends;
        std::int32_t audioLeadOut;  // AudioSession's lead-out
        std::size_t audioTracks;
    };
    const Case cases[] = {
        {"audio only", {{{0, 1, 0}, {150, 2, 0}}, 375}, {150, 375}, 375, 2},
        {"enhanced", {{{0, 1, 0}, {150, 2, 0}, {11775, 3, kTrackData}}, 12075}, {150, 375, 12075}, 375, 2},
        // Data first (a mixed-mode CD): the audio after it is the same session.
        {"mixed mode", {{{0, 1, kTrackData}, {11775, 2, 0}}, 12075}, {11775, 12075}, 12075, 2},
        // A data track too close for a session gap lies in the same session.
        {"data right after the audio",
         {{{0, 1, 0}, {150, 2, 0}, {300, 3, kTrackData}}, 450},
         {150, 300, 450},
         450,
         3},
        {"data only", {{{0, 1, kTrackData}}, 300}, {300}, 300, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> ends;
        for (std::size_t k = 0; k < c.toc.tracks.size(); ++k) {
            ends.push_back(platform::TrackEnd(c.toc, k));
        }
        EXPECT_EQ(ends, c.ends) << c.name;
        const DiscToc session = platform::AudioSession(c.toc);
        EXPECT_EQ(session.leadOut, c.audioLeadOut) << c.name;
        EXPECT_EQ(session.tracks.size(), c.audioTracks) << c.name;
    }
}

}  // namespace
}  // namespace kestra
