// TCDRIP over the real ripping layer, on generated CUE/BIN images: what it writes is checked against
// the image's own bytes and against independent tools (cd-paranoia, mpg123).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/cdrip.h"
#include "rip/CDRIP.h"
#include "tests/fixtures/temp_home.h"
#include "tests/rip/rip_files.h"

namespace kestra {
namespace {

using discimage::Content;
using discimage::TrackSpec;
using testing::FileBytes;
using testing::Quoted;
using testing::ReadWav;
using testing::RunCommand;
using testing::TempHome;

// Tracks of varied content and length; the 1- and 2-sector tracks are the shortest a rip can get,
// the last one ends at the lead-out.
const std::vector<TrackSpec> kDisc = {
    {300, Content::Music}, {1, Content::Noise},  {2, Content::Tone},
    {151, Content::Chord}, {77, Content::Noise},
};

class RipImageTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        platform::cdrip::SetReadAhead(GetParam());
        image_ = home_.AddDisc("disc", kDisc);
    }
    void TearDown() override { platform::cdrip::SetReadAhead(true); }

    TempHome home_;
    discimage::Image image_;
};

TEST_P(RipImageTest, WavOfEveryTrackIsTheImageBytesAndWhatCdParanoiaWrites) {
    TCDRIP rip(nullptr, std::make_shared<TRealCdRipLibrary>());
    rip.SetWriteWAV(true);
    ASSERT_EQ(rip.TrackTable().Count(), static_cast<int>(kDisc.size()));
    // The last entry ends one sector before the lead-out: the image's total length.
    EXPECT_EQ(rip.TrackTable().At(rip.TrackTable().Count() - 1).EndSector, image_.starts.back() - 1);

    for (int i = 0; i < rip.TrackTable().Count(); ++i) {
        SCOPED_TRACE("track " + std::to_string(i + 1));
        std::string ours = home_.File("ours" + std::to_string(i + 1) + ".wav");
        rip.RipTrack(i + 1, QString::fromStdString(ours));
        testing::WavFile wav = ReadWav(ours);
        std::vector<std::uint8_t> expected = discimage::ReadTrackBytes(image_, i);
        EXPECT_EQ(wav.data, expected);
        EXPECT_EQ(wav.dataSize, expected.size());
        EXPECT_EQ(wav.riffSize, expected.size() + 36);

        std::string theirs = home_.File("cdp" + std::to_string(i + 1) + ".wav");
        std::string command = "cd " + Quoted(home_.Path()) + " && cd-paranoia -d " + Quoted(image_.cuePath) +
                              " -w " + std::to_string(i + 1) + " " + Quoted(theirs);
        ASSERT_EQ(RunCommand(command), 0) << command;
        EXPECT_EQ(FileBytes(ours), FileBytes(theirs));
    }
    EXPECT_EQ(rip.JitterErrorCount(), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(home_.File("ours1jitt"))));
}

// The checksums are of the disc's audio whatever the file holds: the same for CD audio and for
// 11025 Hz mono, and those of the image's bytes with the first and last tracks' ends left out.
TEST_P(RipImageTest, ChecksumsAreOfTheDiscAudioInEveryFormat) {
    TCDRIP rip(nullptr, std::make_shared<TRealCdRipLibrary>());
    rip.SetWriteWAV(true);
    const int count = rip.TrackTable().Count();
    for (TOutputFormat format : {STEREO44100, MONO11025}) {
        rip.SetOutputFormat(format);
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE("track " + std::to_string(i + 1) + " format " + std::to_string(format));
            TRipOutcome outcome = rip.RipTrack(i + 1, QString::fromStdString(home_.File("sum.wav")));
            std::vector<std::uint8_t> bytes = discimage::ReadTrackBytes(image_, i);
            platform::accuraterip::TrackChecksummer expected(static_cast<std::int64_t>(bytes.size() / 4),
                                                             {i == 0, i == count - 1});
            expected.Feed(bytes.data(), bytes.size());
            ASSERT_TRUE(outcome.checksums);
            EXPECT_EQ(outcome.checksums->v1, expected.Result().v1);
            EXPECT_EQ(outcome.checksums->v2, expected.Result().v2);
            EXPECT_EQ(outcome.checksums->crc32, expected.Result().crc32);
            EXPECT_EQ(outcome.checksums->peak, expected.Result().peak);
            EXPECT_EQ(outcome.checksums->samples, static_cast<std::int64_t>(bytes.size() / 4));
            EXPECT_TRUE(outcome.unreadable.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ReadAhead, RipImageTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Threaded" : "Synchronous"; });

struct FormatCase {
    TOutputFormat format;
    int channels;
    int rate;
    int bytesPerSector;
};

class RipFormatTest : public ::testing::TestWithParam<FormatCase> {};

// The byte counts of the format table: 2352 bytes a sector for CD audio, halved per halving of
// channels or rate.
TEST_P(RipFormatTest, EveryFormatGivesTheExactBytesOfTheTrack) {
    const FormatCase& c = GetParam();
    TempHome home;
    auto image = home.AddDisc("fmt", {{75, Content::Chord}, {53, Content::Music}});
    TCDRIP rip(nullptr, std::make_shared<TRealCdRipLibrary>());
    rip.SetWriteWAV(true);
    rip.SetOutputFormat(c.format);
    for (int track = 1; track <= 2; ++track) {
        std::string out = home.File("f" + std::to_string(track) + ".wav");
        rip.RipTrack(track, QString::fromStdString(out));
        testing::WavFile wav = ReadWav(out);
        std::size_t sectors = static_cast<std::size_t>(image.starts[track] - image.starts[track - 1]);
        EXPECT_EQ(wav.data.size(), sectors * c.bytesPerSector);
        EXPECT_EQ(wav.dataSize, wav.data.size());
        EXPECT_EQ(wav.channels, c.channels);
        EXPECT_EQ(wav.sampleRate, static_cast<std::uint32_t>(c.rate));
    }
}

std::string FormatName(TOutputFormat format) {
    static const char* const names[] = {"STEREO44100", "MONO44100",   "STEREO22050",
                                        "MONO22050",   "STEREO11025", "MONO11025"};
    return names[format];
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RipFormatTest,
    ::testing::Values(FormatCase{STEREO44100, 2, 44100, 2352}, FormatCase{MONO44100, 1, 44100, 1176},
                      FormatCase{STEREO22050, 2, 22050, 1176}, FormatCase{MONO22050, 1, 22050, 588},
                      FormatCase{STEREO11025, 2, 11025, 588}, FormatCase{MONO11025, 1, 11025, 294}),
    [](const auto& info) { return FormatName(info.param.format); });

// Mono at 44100 Hz is the mean of the two channels, rounded down (checked by hand on the image's
// own samples).
TEST(RipMonoTest, MonoIsTheMeanOfBothChannels) {
    TempHome home;
    auto image = home.AddDisc("mono", {{20, Content::Noise}});
    TCDRIP rip(nullptr, std::make_shared<TRealCdRipLibrary>());
    rip.SetWriteWAV(true);
    rip.SetOutputFormat(MONO44100);
    std::string out = home.File("m.wav");
    rip.RipTrack(1, QString::fromStdString(out));
    std::vector<std::uint8_t> cd = discimage::ReadTrackBytes(image, 0);
    std::vector<std::uint8_t> mono = ReadWav(out).data;
    ASSERT_EQ(mono.size() * 2, cd.size());
    for (std::size_t f = 0; f < mono.size() / 2; ++f) {
        auto left = static_cast<std::int16_t>(testing::Le16(cd, 4 * f));
        auto right = static_cast<std::int16_t>(testing::Le16(cd, 4 * f + 2));
        auto mean = static_cast<std::int16_t>(testing::Le16(mono, 2 * f));
        ASSERT_EQ(mean, (left + right) >> 1) << "frame " << f;
    }
}

struct Mp3Case {
    TOutputFormat format;
    int channels;  // of the decoded MP3
    int rate;
    TLameMode mode = STEREO;  // the user's choice
};

class RipMp3Test : public ::testing::TestWithParam<Mp3Case> {};

// mpg123 decodes the file to the track's length: every frame ripped is in it, plus at most the
// encoder's start delay and end padding (well under two MP3 frames).
TEST_P(RipMp3Test, Mp3DecodesToTheTracksLength) {
    const Mp3Case& c = GetParam();
    TempHome home;
    home.AddDisc("mp3", {{10, Content::Tone}, {300, Content::Music}});
    TLameCoder coder(nullptr, RealLameLibrary());
    coder.SetMode(c.mode);
    TCDRIP rip(nullptr, std::make_shared<TRealCdRipLibrary>());
    rip.SetCoder(&coder);
    rip.SetOutputFormat(c.format);
    rip.SetEncode(true);
    rip.SetWriteWAV(true);
    TRipOutcome outcome = rip.RipTrack(2, QString::fromStdString(home.File("song.wav")));
    std::string mp3 = home.File("song.mp3");
    EXPECT_EQ(outcome.fileName.toStdString(), mp3);
    ASSERT_TRUE(QFile::exists(QString::fromStdString(mp3)));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(home.File("song.wav"))));

    std::string decoded = home.File("decoded.wav");
    ASSERT_EQ(RunCommand("mpg123 -q -w " + Quoted(decoded) + " " + Quoted(mp3)), 0);
    testing::WavFile wav = ReadWav(decoded);
    EXPECT_EQ(wav.channels, c.channels);
    EXPECT_EQ(wav.sampleRate, static_cast<std::uint32_t>(c.rate));
    const std::size_t frames = wav.data.size() / (2u * wav.channels);
    const std::size_t expected = 300u * 588u * static_cast<std::size_t>(c.rate) / 44100u;
    EXPECT_GE(frames, expected);
    EXPECT_LE(frames, expected + 2 * 1152);
}

INSTANTIATE_TEST_SUITE_P(Formats, RipMp3Test,
                         ::testing::Values(Mp3Case{STEREO44100, 2, 44100}, Mp3Case{MONO44100, 1, 44100},
                                           Mp3Case{MONO22050, 1, 22050}, Mp3Case{STEREO11025, 2, 11025},
                                           // Stereo PCM, mono frames: the encoder mixes the channels down.
                                           Mp3Case{STEREO44100, 1, 44100, MONO}),
                         [](const auto& info) {
                             return FormatName(info.param.format) +
                                    (info.param.mode == MONO ? "_MonoFrames" : "");
                         });

}  // namespace
}  // namespace kestra
