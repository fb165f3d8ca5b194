// Faults under real paranoia: the drive's reads go through FaultyDrive. With correction on, every
// sector that paranoia does not report is bit-exact; what it cannot repair is reported (status 3,
// the jitter log, JitterErrorCount) and the rip still completes with a file that keeps its length.
// Tracks are short because paranoia retries hard on heavy faults.

#include <gtest/gtest.h>

#include <QFile>
#include <memory>

#include "platform/cdrip.h"
#include "rip/CDRIP.h"
#include "tests/fixtures/temp_home.h"
#include "tests/rip/fault_drive.h"
#include "tests/rip/rip_files.h"

namespace kestra {
namespace {

using discimage::Content;
using testing::FaultPlan;
using testing::FaultyDrive;
using testing::ReadWav;
using testing::TempHome;

constexpr int kSectorBytes = 2352;
// Track 2 of the test disc: sectors 40..159.
constexpr std::int32_t kStart = 40;
constexpr std::int32_t kSectors = 120;
constexpr std::int32_t kEnd = kStart + kSectors - 1;

struct RipResult {
    std::vector<std::uint8_t> data;
    testing::WavFile wav;
    std::vector<std::pair<std::int32_t, std::int32_t>> problems;  // sector ranges of this rip's log
    std::int32_t jitterErrorCount = 0;
    bool ended = false;
    bool jittFile = false;
    TRipOutcome outcome;
};

class RipFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = home_.AddDisc("faulty",
                               {{kStart, Content::Music}, {kSectors, Content::Music}, {30, Content::Noise}});
        expected_ = discimage::ReadTrackBytes(image_, 1);
    }
    void TearDown() override { platform::cdrip::SetReadAudioHook(nullptr); }

    RipResult Rip(const FaultPlan& plan, bool correct, std::shared_ptr<FaultyDrive>* used = nullptr) {
        auto drive = std::make_shared<FaultyDrive>(plan, image_.starts.back());
        platform::cdrip::SetReadAudioHook(drive);
        if (used) {
            *used = drive;
        }
        TCDRIP rip(nullptr, std::make_shared<TRealCdRipLibrary>());
        rip.SetWriteWAV(true);
        rip.SetJitterCorrect(correct);
        RipResult result;
        rip.OnEndTrack = [&](QObject*, std::uint16_t) { result.ended = true; };
        std::string out = home_.File("t.wav");
        result.outcome = rip.RipTrack(2, QString::fromStdString(out));
        result.wav = ReadWav(out);
        result.data = result.wav.data;
        for (const QString& line : rip.JitterLog()) {
            QStringList parts = line.split(' ');
            result.problems.emplace_back(parts[0].toInt(), parts[1].toInt());
        }
        result.jitterErrorCount = rip.JitterErrorCount();
        result.jittFile = QFile::exists(QString::fromStdString(home_.File("tjitt")));
        return result;
    }

    static bool Reported(const RipResult& r, std::int32_t sector) {
        return std::any_of(r.problems.begin(), r.problems.end(),
                           [&](const auto& p) { return sector >= p.first && sector <= p.second; });
    }

    // Every sector the rip did not report is the disc's own audio.
    void ExpectExactOutsideReports(const RipResult& r) {
        const std::size_t sectors = r.data.size() / kSectorBytes;
        int wrong = 0;
        for (std::size_t i = 0; i < sectors; ++i) {
            auto sector = static_cast<std::int32_t>(kStart + i);
            bool same = std::equal(r.data.begin() + static_cast<std::ptrdiff_t>(i * kSectorBytes),
                                   r.data.begin() + static_cast<std::ptrdiff_t>((i + 1) * kSectorBytes),
                                   expected_.begin() + static_cast<std::ptrdiff_t>(i * kSectorBytes));
            if (!same && !Reported(r, sector)) {
                ADD_FAILURE() << "sector " << sector << " differs and was not reported";
                if (++wrong > 5) {
                    return;
                }
            }
        }
    }

    TempHome home_;
    discimage::Image image_;
    std::vector<std::uint8_t> expected_;
};

struct RepairCase {
    const char* name;
    FaultPlan plan;
};

class RipRepairTest : public RipFaultTest, public ::testing::WithParamInterface<RepairCase> {};

// Faults paranoia is made for: the rip is bit-exact and reports nothing.
TEST_P(RipRepairTest, CorrectionRepairsTheFaultsBitExact) {
    std::shared_ptr<FaultyDrive> drive;
    RipResult r = Rip(GetParam().plan, true, &drive);
    EXPECT_GT(drive->jitters + drive->drops + drive->dups + drive->failures, 0) << "no fault was injected";
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.data.size(), expected_.size());
    ExpectExactOutsideReports(r);
    EXPECT_EQ(r.problems.size(), static_cast<std::size_t>(r.jitterErrorCount));
    EXPECT_EQ(r.data, expected_);
    // The checksums are of what paranoia returned, not of any raw read of the faulty drive.
    platform::accuraterip::TrackChecksummer clean(kSectors * 588, {});
    clean.Feed(expected_.data(), expected_.size());
    ASSERT_TRUE(r.outcome.checksums);
    EXPECT_EQ(r.outcome.checksums->v1, clean.Result().v1);
    EXPECT_EQ(r.outcome.checksums->crc32, clean.Result().crc32);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RipRepairTest,
    ::testing::Values(RepairCase{"Jitter", {.jitterRate = 0.5, .badSectors = {}, .seed = 3}},
                      RepairCase{"DroppedAndDuplicatedFrames",
                                 {.dropRate = 0.25, .dupRate = 0.25, .badSectors = {}, .seed = 5}},
                      RepairCase{"FailedReads", {.failRate = 0.3, .badSectors = {}, .seed = 7}},
                      RepairCase{"Everything",
                                 {.jitterRate = 0.2,
                                  .dropRate = 0.1,
                                  .dupRate = 0.1,
                                  .failRate = 0.1,
                                  .badSectors = {},
                                  .seed = 11}}),
    [](const auto& info) { return std::string(info.param.name); });

// The contrast: the same jitter without correction reaches the file, unreported.
TEST_F(RipFaultTest, WithoutCorrectionJitterReachesTheFile) {
    RipResult r = Rip({.jitterRate = 0.5, .badSectors = {}, .seed = 3}, false);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.data.size(), expected_.size());
    EXPECT_NE(r.data, expected_);
    EXPECT_TRUE(r.problems.empty());
}

struct UnreadableCase {
    const char* name;
    bool correct;
};

class RipUnreadableTest : public RipFaultTest, public ::testing::WithParamInterface<UnreadableCase> {};

// Sectors that never read: reported, the file keeps its length, everything else is exact.
TEST_P(RipUnreadableTest, SectorsThatNeverReadAreReportedAndTheRipCompletes) {
    const std::set<std::int32_t> bad = {kStart + 30, kStart + 31, kStart + 90};
    RipResult r = Rip({.badSectors = bad, .seed = 2}, GetParam().correct);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.data.size(), expected_.size());
    EXPECT_EQ(r.wav.dataSize, expected_.size());
    for (std::int32_t sector : bad) {
        EXPECT_TRUE(Reported(r, sector)) << "sector " << sector;
    }
    EXPECT_EQ(static_cast<std::size_t>(r.jitterErrorCount), r.problems.size());
    EXPECT_TRUE(r.jittFile);
    ExpectExactOutsideReports(r);
    // The outcome carries the same ranges as the log.
    ASSERT_EQ(r.outcome.unreadable.size(), r.problems.size());
    for (std::size_t i = 0; i < r.problems.size(); ++i) {
        EXPECT_EQ(r.outcome.unreadable[i].first, r.problems[i].first);
        EXPECT_EQ(r.outcome.unreadable[i].last, r.problems[i].second);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RipUnreadableTest,
                         ::testing::Values(UnreadableCase{"Corrected", true},
                                           UnreadableCase{"Uncorrected", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The disc goes away in the middle: the rest of the track is reported as lost, the audio before it
// is intact, the rip completes and the header describes the file.
TEST_P(RipUnreadableTest, ADiscThatGoesAwayEndsTheRipWithTheRestReported) {
    // The disc goes after the first reads took the first chunks, during the track (paranoia reads
    // each sector several times when it corrects, once when it does not).
    const int reads = GetParam().correct ? 12 : 3;
    RipResult r = Rip({.badSectors = {}, .goneAfterReads = reads, .seed = 4}, GetParam().correct);
    EXPECT_TRUE(r.ended);
    ASSERT_FALSE(r.problems.empty());
    EXPECT_EQ(r.problems.back().second, kEnd);
    EXPECT_GT(r.data.size(), 0u);
    EXPECT_LE(r.data.size(), expected_.size());
    EXPECT_EQ(r.data.size() % kSectorBytes, 0u);
    EXPECT_EQ(r.wav.dataSize, r.data.size());
    ExpectExactOutsideReports(r);
}

}  // namespace
}  // namespace kestra
