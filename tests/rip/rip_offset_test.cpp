// A drive's read offset applied by the ripping layer, against cd-paranoia's -O on the same image and
// against the image's own samples shifted by hand.

#include <gtest/gtest.h>

#include <QFile>

#include "platform/cdrip.h"
#include "rip/CDRIP.h"
#include "tests/fixtures/temp_home.h"
#include "tests/rip/rip_files.h"

namespace kestra {
namespace {

using discimage::Content;
using testing::FileBytes;
using testing::Quoted;
using testing::ReadWav;
using testing::RunCommand;
using testing::TempHome;

constexpr std::int64_t kSampleBytes = 4;
constexpr std::int64_t kSectorSamples = 588;

// Short tracks keep the runs quick; each is longer than the largest offset, so that cd-paranoia's
// own reading of the shifted span stays inside the disc.
const std::vector<discimage::TrackSpec> kDisc = {
    {9, Content::Music}, {6, Content::Noise}, {7, Content::Chord}};

struct OffsetCase {
    std::int32_t offset;
    int track;
    // Whether cd-paranoia (10.2 on libcdio 2.1.0, Debian 12) writes this case right. Negative offsets
    // it turns into an empty span and writes no file; on a track after the first, an offset of a
    // sector or more makes it write silence for the samples it reads past the track's shifted end,
    // and a sector more than its header claims; on the last track such an offset reaches the
    // lead-out, which it refuses. Below a sector it reads past the disc as silence, as the layer
    // does. Every case is checked against the image shifted here.
    bool cdParanoia;
};

class RipOffsetTest : public ::testing::TestWithParam<OffsetCase> {
protected:
    void SetUp() override { image_ = home_.AddDisc("offset", kDisc); }

    // The disc's samples from the track's start plus the offset, silence off the disc.
    std::vector<std::uint8_t> Shifted(int track, std::int32_t offset) const {
        std::vector<std::uint8_t> disc = FileBytes(image_.binPath);
        const std::int64_t first = image_.starts[track - 1] * kSectorSamples + offset;
        const std::int64_t count = (image_.starts[track] - image_.starts[track - 1]) * kSectorSamples;
        const auto discSamples = static_cast<std::int64_t>(disc.size()) / kSampleBytes;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(count * kSampleBytes), 0);
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t at = first + i;
            if (at >= 0 && at < discSamples) {
                std::copy_n(disc.begin() + at * kSampleBytes, kSampleBytes, out.begin() + i * kSampleBytes);
            }
        }
        return out;
    }

    TempHome home_;
    discimage::Image image_;
};

TEST_P(RipOffsetTest, WavIsTheShiftedDiscAndWhatCdParanoiaWrites) {
    const OffsetCase& c = GetParam();
    TCDRIP rip(nullptr, std::make_shared<TRealCdRipLibrary>());
    rip.SetWriteWAV(true);
    rip.SetReadOffset(c.offset);
    const std::string ours = home_.File("ours.wav");
    TRipOutcome outcome = rip.RipTrack(c.track, QString::fromStdString(ours));
    ASSERT_EQ(outcome.result, TRipResult::Completed);
    EXPECT_TRUE(outcome.unreadable.empty());
    EXPECT_EQ(ReadWav(ours).data, Shifted(c.track, c.offset));

    if (!c.cdParanoia) {
        return;
    }
    const std::string theirs = home_.File("cdp.wav");
    const std::string command = "cd " + Quoted(home_.Path()) + " && cd-paranoia -q -d " +
                                Quoted(image_.cuePath) + " -O " + std::to_string(c.offset) + " -w " +
                                std::to_string(c.track) + " " + Quoted(theirs);
    ASSERT_EQ(RunCommand(command), 0) << command;
    EXPECT_EQ(FileBytes(ours), FileBytes(theirs));
}

const OffsetCase kCases[] = {
    {-1000, 1, false}, {-1000, 2, false}, {-1000, 3, false}, {-1, 1, false},  {-1, 2, false},
    {-1, 3, false},    {1, 1, true},      {1, 2, true},      {1, 3, true},    {6, 1, true},
    {6, 2, true},      {6, 3, true},      {667, 1, true},    {667, 2, false}, {667, 3, false},
    {1000, 1, true},   {1000, 2, false},  {1000, 3, false},
};

INSTANTIATE_TEST_SUITE_P(Offsets, RipOffsetTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    const std::int32_t offset = info.param.offset;
    return (offset < 0 ? "minus" + std::to_string(-offset) : std::to_string(offset)) + "_track" +
           std::to_string(info.param.track);
});

TEST(RipOffsetLimitTest, AnOffsetBeyondTenSectorsIsRefused) {
    TempHome home;
    home.AddDisc("limit", kDisc);
    TCDRIP rip(nullptr, std::make_shared<TRealCdRipLibrary>());
    EXPECT_THROW(rip.SetReadOffset(platform::cdrip::kMaxReadOffset + 1), ECDRIPError);
    EXPECT_THROW(rip.SetReadOffset(-platform::cdrip::kMaxReadOffset - 1), ECDRIPError);
    EXPECT_NO_THROW(rip.SetReadOffset(-platform::cdrip::kMaxReadOffset));
    EXPECT_EQ(rip.ReadOffset(), -platform::cdrip::kMaxReadOffset);
}

}  // namespace
}  // namespace kestra
