// The stream operations against the real libmp3lame, checked by decoding with mpg123.
#include <gtest/gtest.h>
#include <lame/lame.h>

#include <QTemporaryDir>
#include <cstring>

#include "encode/LameCoder.h"
#include "platform/lame_enc.h"
#include "tests/encode/encode_audio.h"

namespace kestra {
namespace {

using testing::DecodeMp3;
using testing::Tone;

// One parameter set: the frame mode, the input rate and the requested output rate.
struct StreamCase {
    TLameMode mode;
    std::uint32_t rate;
    std::uint32_t outRate;  // 0 = as the input
};

// Builds the name of each instance from its parameters. JSTEREO counts as "Stereo", so {JSTEREO,
// 44100, 22050} gives "Stereo44100To22050".
std::string Name(const ::testing::TestParamInfo<StreamCase>& info) {
    return std::string(info.param.mode == MONO ? "Mono" : "Stereo") + std::to_string(info.param.rate) + "To" +
           std::to_string(info.param.outRate);
}

class LameStreamTest : public ::testing::TestWithParam<StreamCase> {
protected:
    // Holds the encoded and decoded files. It is removed together with the fixture.
    QTemporaryDir dir_;
};

// Pushes the PCM through the stream operations in whole chunks plus a short last one, and puts the
// Info frame over the frame the stream reserved at its start.
std::string EncodeThroughStream(TLameCoder& coder, const std::vector<std::int16_t>& pcm) {
    std::string mp3;
    // The buffer is sized by the coder's reported size. Every chunk and the flush must fit in it,
    // as the EXPECT_LE in the loop checks.
    std::vector<std::uint8_t> out(coder.OutputBufferSize());
    std::uint32_t produced = 0;
    // Steps by SamplesPerChunk values, and the last step takes only what is left. With 1000 values
    // and chunks of 2304, the single call carries 1000.
    for (std::size_t at = 0; at < pcm.size(); at += coder.SamplesPerChunk()) {
        const auto count =
            static_cast<std::uint32_t>(std::min<std::size_t>(coder.SamplesPerChunk(), pcm.size() - at));
        EXPECT_EQ(coder.EncodeChunk(pcm.data() + at, count, out.data(), produced), 0);
        EXPECT_LE(produced, out.size());
        mp3.append(reinterpret_cast<const char*>(out.data()), produced);
    }
    // The flush writes the frames still held into the same buffer, and they are appended after the
    // chunks.
    EXPECT_EQ(coder.DeinitStream(out.data(), produced), 0);
    mp3.append(reinterpret_cast<const char*>(out.data()), produced);
    // The Info frame is asked for after the flush, once the whole length is known. It must be no
    // longer than what was written, so that it can overwrite the reserved first frame in place.
    EXPECT_EQ(coder.InfoFrame(out.data(), produced), 0);
    EXPECT_GT(produced, 0u);
    EXPECT_LE(produced, mp3.size());
    // Overwrites the first bytes instead of prepending them, so the file length stays the same.
    mp3.replace(0, produced, reinterpret_cast<const char*>(out.data()), produced);
    // Closing comes last because the Info frame needs the stream still open.
    EXPECT_EQ(coder.CloseStream(), 0);
    return mp3;
}

TEST_P(LameStreamTest, DecodesToTheInputLengthWithinDelayAndPadding) {
    const StreamCase c = GetParam();
    const int channels = c.mode == MONO ? 1 : 2;
    // An outRate of 0 means no resampling, so the decoded rate is the input rate.
    const std::uint32_t outRate = c.outRate == 0 ? c.rate : c.outRate;
    TLameCoder coder(nullptr, RealLameLibrary());
    coder.SetSampleRate(c.rate);
    coder.SetOutSampleRate(c.outRate);
    coder.SetMode(c.mode);
    ASSERT_EQ(coder.InitStream(), 0);
    ASSERT_TRUE(coder.StreamOpen());
    // One MPEG-1 frame holds 1152 samples per channel, an MPEG-2/2.5 frame 576.
    const std::uint32_t frameSize = outRate >= 32000 ? 1152 : 576;
    // A chunk counts values across all channels. Stereo at 44100 gives 1152 × 2 = 2304, and mono
    // at 22050 gives 576 × 1 = 576.
    EXPECT_EQ(coder.SamplesPerChunk(), frameSize * channels);

    // At 44100 this is 66150 + 77 = 66227 frames. Doubled for stereo that is 132454 values, which
    // 2304 does not divide, so the last chunk is short.
    const std::uint32_t frames = c.rate * 3 / 2 + 77;  // not a whole number of chunks
    const auto pcm = Tone(frames, channels, c.rate);
    const std::string mp3Path = dir_.filePath("out.mp3").toStdString();
    testing::WriteAll(mp3Path, EncodeThroughStream(coder, pcm));

    const auto decoded = DecodeMp3(mp3Path, dir_.filePath("back.wav").toStdString());
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.channels, channels);
    EXPECT_EQ(decoded.rate, outRate);
    // The Info frame tells mpg123 the encoder delay and padding, so it trims them: the input's
    // length exactly, or the resampled length within a sample.
    const double expected = static_cast<double>(frames) * outRate / c.rate;
    // Without resampling the length must match exactly. Resampled, 66227 × 22050 / 44100 =
    // 33113.5, so the decoded length may be off by one sample.
    EXPECT_NEAR(static_cast<double>(decoded.Frames()), expected, c.outRate == 0 ? 0.0 : 1.0);
    // The tone survives: its level is kept within a fifth.
    EXPECT_NEAR(testing::Rms(decoded.pcm), testing::Rms(pcm), testing::Rms(pcm) / 5);
}

INSTANTIATE_TEST_SUITE_P(RatesAndModes, LameStreamTest,
                         ::testing::Values(StreamCase{STEREO, 44100, 0}, StreamCase{MONO, 44100, 0},
                                           StreamCase{STEREO, 22050, 0}, StreamCase{MONO, 22050, 0},
                                           StreamCase{STEREO, 11025, 0}, StreamCase{MONO, 11025, 0},
                                           StreamCase{JSTEREO, 44100, 22050}, StreamCase{MONO, 11025, 44100}),
                         Name);

TEST(LameStream, TakesTheLargestCountAReaderOf16BitChunksPasses) {
    // A WAV chunk length is kept to 16 bits, so one call may carry up to 32767 values, far more
    // than SamplesPerChunk; the reported buffer must hold what that produces, even resampled up.
    for (std::uint32_t outRate : {0u, 48000u}) {
        // The 0 pass keeps 8000 Hz as the output rate. The 48000 pass resamples up six times,
        // which gives the most output per input value.
        TLameCoder coder(nullptr, RealLameLibrary());
        coder.SetSampleRate(8000);
        coder.SetOutSampleRate(outRate);
        coder.SetMode(MONO);
        // The highest bit rate gives the most bytes per frame, so the reported buffer is checked
        // against its largest need.
        coder.SetBitrate(320);
        ASSERT_EQ(coder.InitStream(), 0);
        std::vector<std::int16_t> noise(32767);
        // A linear congruential generator with a fixed seed gives the same noise on every run.
        // Noise encodes to more bytes than a tone does.
        std::uint32_t seed = 1;
        for (auto& v : noise)
            v = static_cast<std::int16_t>((seed = seed * 1103515245 + 12345) >> 16);
        std::vector<std::uint8_t> out(coder.OutputBufferSize());
        std::uint32_t produced = 0;
        // Four full calls in a row, so output held back between calls would also have to fit.
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(coder.EncodeChunk(noise.data(), 32767, out.data(), produced), 0) << outRate;
        }
        // One value past the per-call limit is refused with BE_ERR_BUFFER_TOO_SMALL.
        EXPECT_EQ(coder.EncodeChunk(noise.data(), platform::BE_MAX_VALUES_PER_CALL + 1, out.data(), produced),
                  static_cast<std::int32_t>(platform::BE_ERR_BUFFER_TOO_SMALL));
        EXPECT_EQ(coder.DeinitStream(out.data(), produced), 0);
        EXPECT_EQ(coder.CloseStream(), 0);
    }
}

// A record the library accepts, as the success check after the loop confirms. Each refused case
// spoils exactly one field of it.
platform::BE_CONFIG ValidConfig() {
    platform::BE_CONFIG config{};
    config.dwConfig = platform::BE_CONFIG_LAME;
    config.dwStructVersion = 1;
    config.dwStructSize = platform::BE_CONFIG_SIZE;
    config.dwSampleRate = 44100;
    config.nMode = 1;
    config.dwBitrate = 128;
    config.dwMaxBitrate = 320;
    config.dwMpegVersion = 1;
    config.bCRC = 1;
    config.nVBRQuality = 4;
    return config;
}

// The spoil function changes one field, and result is the error beInitStream must return for that
// change.
struct RefusedCase {
    const char* what;
    void (*spoil)(platform::BE_CONFIG&);
    platform::BE_ERR result;
};

TEST(LameStream, RefusedConfigurationOpensNoStream) {
    using namespace platform;
    const RefusedCase cases[] = {
        {"not the LAME record", [](BE_CONFIG& c) { c.dwConfig = 0; }, BE_ERR_INVALID_FORMAT},
        {"wrong record size", [](BE_CONFIG& c) { c.dwStructSize = 330; }, BE_ERR_INVALID_FORMAT},
        {"mode 4", [](BE_CONFIG& c) { c.nMode = 4; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"preset 9", [](BE_CONFIG& c) { c.nPreset = 9; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"input rate 0", [](BE_CONFIG& c) { c.dwSampleRate = 0; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"no MPEG output rate", [](BE_CONFIG& c) { c.dwReSampleRate = 12345; },
         BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"bit rate 0", [](BE_CONFIG& c) { c.dwBitrate = 0; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"emphasis 4", [](BE_CONFIG& c) { c.dwEmphasis = 4; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"VBR quality 10", [](BE_CONFIG& c) { c.nVBRQuality = 10; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"three input channels", [](BE_CONFIG& c) { c.nInputChannels = 3; },
         BE_ERR_INVALID_FORMAT_PARAMETERS},
    };
    for (const auto& c : cases) {
        BE_CONFIG config = ValidConfig();
        c.spoil(config);
        // The outputs start at 7 and 0, so a refused init that still writes to them shows up.
        std::uint32_t samples = 7, size = 7;
        HBE_STREAM stream = 0;
        EXPECT_EQ(beInitStream(&config, &samples, &size, &stream), c.result) << c.what;
        EXPECT_EQ(stream, 0u) << c.what;
        EXPECT_EQ(samples, 7u) << c.what;
    }
    BE_CONFIG config = ValidConfig();
    std::uint32_t samples = 0, size = 0;
    HBE_STREAM stream = 0;
    // The unspoiled record succeeds, so each refusal above comes from its single spoiled field.
    ASSERT_EQ(beInitStream(&config, &samples, &size, &stream), BE_ERR_SUCCESSFUL);
    // 2304 is 1152 × 2, the same value the parameterized stereo 44100 cases expect from
    // SamplesPerChunk.
    EXPECT_EQ(samples, 2304u);
    EXPECT_EQ(beCloseStream(stream), BE_ERR_SUCCESSFUL);
    // Once closed, the handle is invalid: a second close is refused.
    EXPECT_EQ(beCloseStream(stream), BE_ERR_INVALID_HANDLE);
}

// A sample rate of 0 is refused, as the "input rate 0" case shows at the library level. No stream
// opens, so EncodeChunk must report an invalid handle and zero bytes.
TEST(LameStream, ComponentWithRefusedSettingsNeverEncodes) {
    TLameCoder coder(nullptr, RealLameLibrary());
    coder.SetSampleRate(0);
    EXPECT_NE(coder.InitStream(), 0);
    EXPECT_FALSE(coder.StreamOpen());
    const std::int16_t pcm[4] = {};
    std::uint8_t out[16];
    // Starts at 99 so that the failed call clearing it to 0 is visible.
    std::uint32_t produced = 99;
    EXPECT_EQ(coder.EncodeChunk(pcm, 4, out, produced),
              static_cast<std::int32_t>(platform::BE_ERR_INVALID_HANDLE));
    EXPECT_EQ(produced, 0u);
}

// Compares with the linked library's own numerical version and homepage, so the component must
// read them from that library.
TEST(LameStream, VersionComesFromTheLibrary) {
    lame_version_t lame{};
    get_lame_version_numerical(&lame);
    TLameCoder coder(nullptr, RealLameLibrary());
    EXPECT_EQ(coder.LameVersion().MajorVersion(), lame.major);
    EXPECT_EQ(coder.LameVersion().MinorVersion(), lame.minor);
    EXPECT_STREQ(coder.LameVersion().Record().zHomepage, get_lame_url());
}

}  // namespace
}  // namespace kestra
