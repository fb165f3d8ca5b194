// The job report over real rips: what its log and summaries say of damaged, proven, mismatched and
// stopped tracks.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "encode/Lame_dll.h"
#include "platform/cdrip.h"
#include "rip/RipJobReport.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_home.h"
#include "tests/rip/fault_drive.h"
#include "tests/rip/rip_files.h"

namespace kestra {
namespace {

namespace ar = platform::accuraterip;
using discimage::Content;
using testing::FaultPlan;
using testing::FaultyDrive;
using testing::Quoted;
using testing::ReadWav;
using testing::RunCommand;
using testing::TempHome;

class RipJobReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = home_.AddDisc("report", {{40, Content::Music}, {120, Content::Music}, {30, Content::Noise}});
    }
    void TearDown() override { platform::cdrip::SetReadAudioHook(nullptr); }

    // Rips `tracks` into the home folder as one job.
    TRipJobReport RipJob(std::initializer_list<int> tracks) {
        TCDRIP rip(nullptr, std::make_shared<TRealCdRipLibrary>());
        rip.SetWriteWAV(true);
        TRipJobReport report;
        TJobSettings settings = TRipJobReport::SettingsOf(rip, 0);
        report.Begin(settings, rip.Toc(), QDateTime(QDate(2026, 12, 12), QTime(21, 0)));
        for (int track : tracks) {
            const QString file =
                QString::fromStdString(home_.File("Track " + std::to_string(track) + ".wav"));
            report.Add(rip.TrackTable().At(track - 1), rip.RipTrack(track, file));
        }
        return report;
    }
    // An entry with one pressing whose checksums are the tracks' own v1, `wrong` changed.
    ar::EntryLookup EntryOf(const TRipJobReport& report, int wrong = 0) const {
        ar::EntryLookup lookup;
        lookup.status = ar::LookupStatus::Found;
        ar::Pressing pressing;
        pressing.tracks.resize(3, {2, 0});
        for (const TTrackEntry& entry : report.Tracks()) {
            pressing.tracks[static_cast<std::size_t>(entry.span.TrackNum - 1)] = {
                entry.span.TrackNum + 10, entry.outcome.checksums->v1 + (entry.span.TrackNum == wrong)};
        }
        lookup.pressings.push_back(pressing);
        return lookup;
    }

    TempHome home_;
    discimage::Image image_;
};

// The fault drive never reads sectors 70 and 71 of track 2 (40..159): the log names the track, the
// range's time in the track and the sectors, and both summaries name the damage.
TEST_F(RipJobReportTest, AnUnreadableRangeIsNamedByTrackTimeAndSectors) {
    platform::cdrip::SetReadAudioHook(
        std::make_shared<FaultyDrive>(FaultPlan{.badSectors = {70, 71}, .seed = 2}, image_.starts.back()));
    TRipJobReport report = RipJob({1, 2});
    report.Judge(EntryOf(report));
    const QString path = TRipJobReport::LogPath(QString::fromStdString(home_.Path()), "My: Album");
    report.WriteLog(path);
    const std::string log = testing::ReadAll(path.toStdString());

    EXPECT_EQ(path.toStdString(), home_.Path() + "My_ Album.log");
    EXPECT_NE(log.find("Date:               2026-12-12T21:00:00"), std::string::npos) << log;
    EXPECT_NE(log.find("Read offset:        0 samples"), std::string::npos) << log;
    EXPECT_NE(log.find("Output:             WAV, 44100 Hz stereo"), std::string::npos) << log;
    const std::size_t track2 = log.find("Track 02\n");
    ASSERT_NE(track2, std::string::npos) << log;
    // Paranoia's reads span several sectors, so the ranges around 70 and 71 are wider; each is in
    // the log as times in the track (75 sectors a second) and as sectors.
    const std::vector<TSectorRange>& ranges = report.Tracks()[1].outcome.unreadable;
    ASSERT_FALSE(ranges.empty());
    EXPECT_LE(ranges.front().first, 70);
    EXPECT_GE(ranges.back().last, 71);
    std::int32_t total = 0;
    for (const TSectorRange& range : ranges) {
        const int from = range.first - 40;
        const int to = range.last - 40 + 1;
        char line[160];
        std::snprintf(line, sizeof line,
                      "Unreadable:     0:%02d.%02d–0:%02d.%02d of the track (sectors %d–%d, %d sector%s)",
                      from / 75, from % 75, to / 75, to % 75, range.first, range.last, to - from,
                      to - from == 1 ? "" : "s");
        EXPECT_NE(log.find(line, track2), std::string::npos) << line << "\n" << log;
        total += to - from;
    }
    EXPECT_EQ(log.find("Unreadable:"), log.find("Unreadable:", track2)) << "only track 2 is damaged";
    EXPECT_NE(log.find("Result:         accurately ripped, confidence 11"), std::string::npos) << log;
    EXPECT_NE(log.find("1 track with read errors: 2"), std::string::npos) << log;
    EXPECT_EQ(report.StatusLine(), QStringLiteral("Track 2: %1 unreadable sectors").arg(total));
    EXPECT_FALSE(report.HasProblem(report.Tracks()[0]));
    EXPECT_TRUE(report.HasProblem(report.Tracks()[1]));
    // The entry holds the damaged rip's own checksum: the log keeps both facts, and the track is
    // never called accurate, here or in the summary.
    const std::string both = "Result:         checksum matches the database (confidence 12), but " +
                             std::to_string(total) + " sectors could not be read";
    EXPECT_NE(log.find(both, track2), std::string::npos) << log;
    EXPECT_EQ(report.Summary(), "1 track with read errors: 2\n1 of 2 tracks accurately ripped: 1");
}

// Many published entries keep an empty slot (checksum 0, confidence 0) for a track: whipper's
// dBAR-020-002e5023-029d8e49-040eaa14.bin has one for track 1. A silent rip, or one whose sectors
// were all unreadable, has checksum 0 too; the empty slot must not prove it.
TEST(RipJobReportProof, AnEmptySlotProvesNoSilentTrack) {
    TempHome home;
    home.AddDisc("silent", {{30, Content::Silence}, {40, Content::Music}});
    TCDRIP rip(nullptr, std::make_shared<TRealCdRipLibrary>());
    rip.SetWriteWAV(true);
    TRipJobReport report;
    report.Begin(TRipJobReport::SettingsOf(rip, 0), rip.Toc());
    for (int track : {1, 2}) {
        const QString file = QString::fromStdString(home.File("Track " + std::to_string(track) + ".wav"));
        report.Add(rip.TrackTable().At(track - 1), rip.RipTrack(track, file));
    }
    ASSERT_EQ(report.Tracks()[0].outcome.checksums->v1, 0u);
    ar::EntryLookup lookup;
    lookup.status = ar::LookupStatus::Found;
    lookup.pressings.push_back({{}, {{0, 0}, {3, report.Tracks()[1].outcome.checksums->v1}}});
    report.Judge(lookup);
    EXPECT_EQ(report.TrackResult(report.Tracks()[0]), "not in database");
    EXPECT_EQ(report.TrackResult(report.Tracks()[1]), "accurately ripped, confidence 3");
    EXPECT_EQ(report.Summary().toStdString(), "1 of 2 tracks accurately ripped: 2\nNo read errors");
    EXPECT_EQ(report.StatusLine(), "1 of 2 tracks accurately ripped");
}

struct SummaryCase {
    const char* name;
    int wrongTrack;  // 0: every checksum is in the entry
    ar::LookupStatus status;
    const char* statusLine;
    const char* summary;
    const char* trackThree;
};

const SummaryCase kSummaries[] = {
    {"all_proven", 0, ar::LookupStatus::Found, "3 of 3 tracks accurately ripped",
     "All 3 tracks accurately ripped", "accurately ripped, confidence 13"},
    {"one_differs", 3, ar::LookupStatus::Found, "2 of 3 tracks accurately ripped, 1 differ from the database",
     "2 of 3 tracks accurately ripped: 1, 2\nDiffer from the database: 3", "differs from the database"},
    {"not_in_database", 0, ar::LookupStatus::NotInDatabase, "Not in the AccurateRip database",
     "The disc is not in the AccurateRip database\nNo read errors", "not in database"},
    {"no_network", 0, ar::LookupStatus::Failed, "Not verified: no answer from the AccurateRip database",
     "Not verified: no answer from the AccurateRip database (timed out)\nNo read errors",
     "not verified (timed out)"},
};

class RipJobSummaryTest : public RipJobReportTest, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(RipJobSummaryTest, StatusLineSummaryAndTrackResultSayWhatTheDatabaseSaid) {
    const SummaryCase& c = GetParam();
    TRipJobReport report = RipJob({1, 2, 3});
    ar::EntryLookup lookup = EntryOf(report, c.wrongTrack);
    lookup.status = c.status;
    if (c.status != ar::LookupStatus::Found) {
        lookup.pressings.clear();
        lookup.error = c.status == ar::LookupStatus::Failed ? "timed out" : "HTTP status 404";
    }
    report.Judge(lookup);
    EXPECT_EQ(report.StatusLine(), c.statusLine);
    EXPECT_EQ(report.Summary(), c.summary);
    EXPECT_EQ(report.TrackResult(report.Tracks()[2]), c.trackThree);
    EXPECT_EQ(report.HasProblem(report.Tracks()[2]), c.wrongTrack == 3);
}

INSTANTIATE_TEST_SUITE_P(Lookups, RipJobSummaryTest, ::testing::ValuesIn(kSummaries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RipJobReportTest, AStoppedTrackIsMarkedStoppedAndUnjudged) {
    TCDRIP rip(nullptr, std::make_shared<TRealCdRipLibrary>());
    rip.SetWriteWAV(true);
    rip.OnProgress = [&](QObject*, std::uint16_t) { rip.StopRip(); };
    TRipJobReport report;
    report.Begin(TRipJobReport::SettingsOf(rip, 0), rip.Toc());
    report.Add(rip.TrackTable().At(1), rip.RipTrack(2, QString::fromStdString(home_.File("stopped.wav"))));
    ar::EntryLookup lookup;
    lookup.status = ar::LookupStatus::Found;
    lookup.pressings.push_back({{}, {{5, 1}, {5, 2}, {5, 3}}});
    report.Judge(lookup);
    EXPECT_EQ(report.TrackResult(report.Tracks()[0]), "stopped: the file holds only the start of the track");
    EXPECT_TRUE(report.HasProblem(report.Tracks()[0]));
    EXPECT_EQ(report.Summary(), "Stopped: 2");
}

// The log names the rate of the MP3's frames as mpg123 decodes them. With no rate set libmp3lame
// picks one from the bit rate (32 kbit/s of 44.1 kHz stereo becomes 16 kHz), which the coder's
// setting of 0 does not say.
TEST(RipJobReportMp3, TheOutputLineNamesTheRateOfTheFrames) {
    struct Case {
        const char* name;
        TOutputFormat format;
        std::uint32_t bitrate;
        std::uint32_t outRate;
        const char* frames;  // the channel mode the frames have
    };
    const Case cases[] = {
        {"default", STEREO44100, 128, 0, "stereo"},
        {"low_bit_rate", STEREO44100, 32, 0, "stereo"},
        {"mono_22050", MONO22050, 32, 0, "mono"},
        {"rate_set", STEREO44100, 128, 32000, "stereo"},
    };
    TempHome home;
    home.AddDisc("rate", {{10, Content::Tone}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLameCoder coder(nullptr, RealLameLibrary());
        coder.SetBitrate(c.bitrate);
        coder.SetOutSampleRate(c.outRate);
        TCDRIP rip(nullptr, std::make_shared<TRealCdRipLibrary>());
        rip.SetCoder(&coder);
        rip.SetOutputFormat(c.format);
        rip.SetEncode(true);
        const QString output = TRipJobReport::SettingsOf(rip, 0).output;
        const TRipOutcome outcome =
            rip.RipTrack(1, QString::fromStdString(home.File(std::string(c.name) + ".wav")));
        const std::string decoded = home.File(std::string(c.name) + "-decoded.wav");
        ASSERT_EQ(
            RunCommand("mpg123 -q -w " + Quoted(decoded) + " " + Quoted(outcome.fileName.toStdString())), 0);
        const std::uint32_t rate = ReadWav(decoded).sampleRate;
        EXPECT_TRUE(output.endsWith(QStringLiteral(", %1 Hz, %2").arg(rate).arg(c.frames)))
            << output.toStdString() << " " << rate;
    }
}

// A log is written without following a link and never takes the place of a file: the user's own,
// one a link points to, or the log of an earlier job into the same folder. It takes the next
// free numbered name, as "Keep both" names a second file.
TEST(RipJobReportLog, ALogNeverReplacesAFileNorFollowsALink) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> before;
        std::vector<std::string> written;  // the names of successive jobs' logs
    };
    const Case cases[] = {
        {"a free name", [](const fs::path&) {}, {"Track.log"}},
        {"the user's own file",
         [](const fs::path& d) { std::ofstream(d / "Track.log") << "mine"; },
         {"Track (2).log"}},
        {"a link to another file",
         [](const fs::path& d) {
             std::ofstream(d / "victim.txt") << "mine";
             fs::create_symlink("victim.txt", d / "Track.log");
         },
         {"Track (2).log"}},
        {"a link to no file",
         [](const fs::path& d) { fs::create_symlink(d / "made.txt", d / "Track.log"); },
         {"Track (2).log"}},
        {"three jobs into one folder",
         [](const fs::path&) {},
         {"Track.log", "Track (2).log", "Track (3).log"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const fs::path folder = home.Path();
        c.before(folder);
        for (const std::string& expected : c.written) {
            TRipJobReport report;
            report.Begin({QStringLiteral("kestra test")}, {}, QDateTime(QDate(2026, 12, 12), QTime(21, 0)));
            const QString written =
                report.WriteLog(TRipJobReport::LogPath(QString::fromStdString(home.Path()), "Track"));
            EXPECT_EQ(written.toStdString(), (folder / expected).string());
            EXPECT_EQ(testing::ReadAll(written.toStdString()), report.LogText().toStdString());
        }
        if (fs::exists(folder / "victim.txt")) {
            EXPECT_EQ(testing::ReadAll((folder / "victim.txt").string()), "mine");
            EXPECT_TRUE(fs::is_symlink(folder / "Track.log"));
        }
        if (fs::is_regular_file(fs::symlink_status(folder / "Track.log")) &&
            c.written.front() != "Track.log") {
            EXPECT_EQ(testing::ReadAll((folder / "Track.log").string()), "mine");
        }
        EXPECT_FALSE(fs::exists(folder / "made.txt"));
    }
}

}  // namespace
}  // namespace kestra
