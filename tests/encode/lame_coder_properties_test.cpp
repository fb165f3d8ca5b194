// TLameCoder's properties: defaults, setters with effects, Assign, and the record they fill.
#include <gtest/gtest.h>

#include "encode/LameCoder.h"
#include "tests/encode/fake_lame.h"

namespace kestra {
namespace {

// An untouched coder opens a stream, so the fake records the exact configuration record the
// component builds from its defaults alone. The fake's version record carries minor version 4,
// which LameVersion has to pass through.
TEST(LameCoderProperties, DefaultsReachTheConfigurationRecord) {
    testing::FakeLame fake;
    TLameCoder coder(nullptr, fake);
    ASSERT_EQ(coder.InitStream(), 0);
    const BE_CONFIG& c = fake.lastConfig;
    EXPECT_EQ(c.dwConfig, 256u);
    EXPECT_EQ(c.dwStructVersion, 1u);
    EXPECT_EQ(c.dwStructSize, 331u);
    EXPECT_EQ(c.dwSampleRate, 44100u);
    EXPECT_EQ(c.dwReSampleRate, 0u);
    EXPECT_EQ(c.nMode, STEREO);
    EXPECT_EQ(c.nInputChannels, 2u);
    EXPECT_EQ(c.dwBitrate, 128u);
    EXPECT_EQ(c.dwMaxBitrate, 320u);
    EXPECT_EQ(c.nPreset, NORMAL_QUALITY);
    EXPECT_EQ(c.dwMpegVersion, 1u);
    EXPECT_EQ(c.bPrivate, 0u);
    EXPECT_EQ(c.bCRC, 1u);
    // Summing the four flags checks in one assertion that all of them are zero, since any single
    // one set makes the sum nonzero.
    EXPECT_EQ(c.bCopyright + c.bOriginal + c.bWriteVBRHeader + c.bEnableVBR, 0u);
    EXPECT_EQ(c.nVBRQuality, 4);
    // Every stream of the component ends in a file whose first frame it fills, VBR header or not.
    EXPECT_EQ(c.bWriteInfoFrame, 1u);
    // Every reserved byte must be zero. Comparing with a string of NULs of the same size makes a
    // failure show which bytes differ.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.btReserved), sizeof(c.btReserved)),
              std::string(sizeof(c.btReserved), '\0'));
    EXPECT_EQ(coder.DefaultExt(), ".mp3");
    EXPECT_EQ(coder.LameVersion().MinorVersion(), 4);
    coder.CloseStream();
}

// A stream opened for described PCM takes its rate and channels from the description and the
// frames' mode from the settings, which it leaves as they were.
TEST(LameCoderProperties, StreamInputIsDescribedApartFromTheSettings) {
    // Each case pairs a stored mode with a PCM description. The frames field is the mode the
    // record must carry.
    struct Case {
        const char* name;
        TLameMode mode;
        TPcmInput input;
        std::int32_t frames;
    };
    const Case cases[] = {
        {"stereo into joint stereo", JSTEREO, {22050, 2}, JSTEREO},
        {"stereo into mono frames", MONO, {44100, 2}, MONO},
        {"one channel gives mono frames", STEREO, {11025, 1}, MONO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeLame fake;
        TLameCoder coder(nullptr, fake);
        coder.SetMode(c.mode);
        // Both stored rates differ from every case's input rate, so a record showing 48000 would
        // mean the settings leaked into the stream in place of the description.
        coder.SetSampleRate(48000);
        coder.SetOutSampleRate(32000);
        ASSERT_EQ(coder.InitStream(c.input), 0);
        EXPECT_EQ(fake.lastConfig.dwSampleRate, c.input.sampleRate);
        EXPECT_EQ(fake.lastConfig.nInputChannels, static_cast<std::uint32_t>(c.input.channels));
        // One input channel gives mono frames whatever the stored mode. In the third case the
        // setting is STEREO, the input {11025, 1}, and the record carries MONO.
        EXPECT_EQ(fake.lastConfig.nMode, c.frames);
        // The output rate is not part of the PCM description, so the stored 32000 still reaches
        // dwReSampleRate.
        EXPECT_EQ(fake.lastConfig.dwReSampleRate, 32000u);
        // The stored mode and rate read back unchanged after the stream opened with other values.
        EXPECT_EQ(coder.Mode(), c.mode);
        EXPECT_EQ(coder.SampleRate(), 48000u);
        coder.CloseStream();
    }
}

TEST(LameCoderProperties, SettersWithEffects) {
    testing::FakeLame fake;
    TLameCoder coder(nullptr, fake);
    // Values outside the mode range are ignored. The JSTEREO set just before each attempt survives
    // -1, 4 and 255 alike.
    for (int outside : {-1, 4, 255}) {
        coder.SetMode(JSTEREO);
        coder.SetMode(outside);
        EXPECT_EQ(coder.Mode(), JSTEREO) << outside;
    }
    // Enabling VBR also turns the VBR header on, and disabling it turns the header off. Setting
    // the header alone leaves VBR disabled.
    coder.SetEnableVBR(true);
    EXPECT_TRUE(coder.WriteVBRHeader());
    coder.SetEnableVBR(false);
    EXPECT_FALSE(coder.WriteVBRHeader());
    coder.SetWriteVBRHeader(true);
    EXPECT_TRUE(coder.WriteVBRHeader());
    EXPECT_FALSE(coder.EnableVBR());
}

TEST(LameCoderProperties, InputFilesGiveOutputNamesBesideThem) {
    testing::FakeLame fake;
    TLameCoder coder(nullptr, fake);
    // A stale output list is replaced, not extended, when the input files are set.
    coder.SetOutputFiles({"stale.mp3"});
    // Covers a plain extension, a name without one, a dot only in the folder name, and a name with
    // two dots where only the part after the last dot is replaced.
    coder.SetInputFiles({"/music/a.wav", "/music/b.raw", "/music/plain", "/in.dir/noext", "rel/x.y.wav"});
    EXPECT_EQ(coder.OutputFiles(), QStringList({"/music/a.mp3", "/music/b.mp3", "/music/plain.mp3",
                                                "/in.dir/noext.mp3", "rel/x.y.mp3"}));
    // A later extension applies to the next list only.
    coder.SetDefaultExt(".mp2");
    // Changing the extension leaves the names already derived as they are.
    EXPECT_EQ(coder.OutputFiles().first(), "/music/a.mp3");
    coder.SetInputFiles({"/music/a.wav"});
    EXPECT_EQ(coder.OutputFiles(), QStringList({"/music/a.mp2"}));
}

// Assign copies every encoding setting but neither the default extension nor the file lists. The
// target keeps ".mp3" and an empty input list.
TEST(LameCoderProperties, AssignCopiesSettingsOnly) {
    testing::FakeLame fake;
    TLameCoder source(nullptr, fake), target(nullptr, fake);
    source.SetSampleRate(22050);
    source.SetOutSampleRate(32000);
    source.SetMode(MONO);
    source.SetBitrate(96);
    source.SetMaxBitrate(160);
    source.SetQuality(VOICE_QUALITY);
    source.SetPrivate(true);
    source.SetCRC(false);
    source.SetCopyright(true);
    source.SetOriginal(true);
    source.SetEnableVBR(true);
    source.SetVBRQuality(2);
    source.SetDefaultExt(".x");
    source.SetInputFiles({"a.wav"});
    target.Assign(source);
    EXPECT_EQ(target.SampleRate(), 22050u);
    EXPECT_EQ(target.OutSampleRate(), 32000u);
    EXPECT_EQ(target.Mode(), MONO);
    EXPECT_EQ(target.Bitrate(), 96u);
    EXPECT_EQ(target.MaxBitrate(), 160u);
    EXPECT_EQ(target.Quality(), VOICE_QUALITY);
    EXPECT_TRUE(target.Private() && target.Copyright() && target.Original() && target.EnableVBR() &&
                target.WriteVBRHeader());
    EXPECT_FALSE(target.CRC());
    EXPECT_EQ(target.VBRQuality(), 2);
    EXPECT_EQ(target.DefaultExt(), ".mp3");
    EXPECT_TRUE(target.InputFiles().isEmpty());
}

}  // namespace
}  // namespace kestra
