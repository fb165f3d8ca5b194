// The encoder settings as list positions: "90zo.ini" positions to the encoder and back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "encode/EncoderSettings.h"
#include "encode/LameCoder.h"
#include "platform/profile.h"
#include "tests/encode/encode_audio.h"
#include "tests/encode/fake_lame.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using Positions = TEncoderSettings::Positions;

class EncoderSettingsTest : public ::testing::Test {
protected:
    std::string OptionsFile() const { return home_.File("90zo.ini"); }
    void ApplyAll(const Positions& positions) {
        for (int which = 1; which <= TEncoderSettings::kLists; ++which)
            TEncoderSettings::Apply(coder_, which, positions[which - 1]);
    }
    testing::TempHome home_;
    testing::FakeLame fake_;
    TLameCoder coder_{nullptr, fake_};
};

TEST_F(EncoderSettingsTest, FilePositionsStartTheEncoder) {
    testing::WriteAll(OptionsFile(), "[option]\nSampleRate=2\nBitRate=5\nMaxBitRate=3\nMode=3\nQuality=3\n");
    coder_.SetSampleRate(44100);  // what the ripper delivers
    const Positions positions = TEncoderSettings::Load();
    EXPECT_EQ(positions, (Positions{2, 5, 3, 3, 3}));
    ApplyAll(positions);
    EXPECT_EQ(coder_.OutSampleRate(), 22050u);
    EXPECT_EQ(coder_.Bitrate(), 96u);
    EXPECT_EQ(coder_.MaxBitrate(), 160u);
    EXPECT_EQ(coder_.Mode(), MONO);
    EXPECT_EQ(coder_.Quality(), VOICE_QUALITY);
    // The stream is opened for 22050 Hz frames from audio that stays at the delivered rate.
    ASSERT_EQ(coder_.InitStream(), 0);
    EXPECT_EQ(fake_.lastConfig.dwSampleRate, 44100u);
    EXPECT_EQ(fake_.lastConfig.dwReSampleRate, 22050u);
    EXPECT_EQ(fake_.lastConfig.dwBitrate, 96u);
    EXPECT_EQ(fake_.lastConfig.dwMaxBitrate, 160u);
    EXPECT_EQ(fake_.lastConfig.nMode, 3);
    EXPECT_EQ(fake_.lastConfig.nPreset, 3);
    coder_.CloseStream();
}

TEST_F(EncoderSettingsTest, MissingOrBrokenFileGivesTheDefaults) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        Positions positions;
    };
    const Positions defaults{0, 4, 0, 0, 0};  // 44100, 128, 320, Stereo, Normal
    const Case cases[] = {
        {"missing", [](const std::string&) {}, defaults},
        {"binary junk",
         [](const std::string& f) { testing::WriteAll(f, std::string("\0\xff[\x01=\n\x80", 7)); }, defaults},
        {"not numbers and out of range",
         [](const std::string& f) {
             testing::WriteAll(
                 f, "[option]\nSampleRate=abc\nBitRate=6\nMaxBitRate=-1\nMode=2x\nQuality=99999999999\n");
         },
         defaults},
        {"some keys missing, hex honoured",
         [](const std::string& f) { testing::WriteAll(f, "[option]\r\nBitRate=0x2\r\nMode = 1\r\n"); },
         {0, 2, 0, 1, 0}},
        {"unreadable (a folder)", [](const std::string& f) { QDir().mkpath(QString::fromStdString(f)); },
         defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QString::fromStdString(OptionsFile())).removeRecursively();
        QFile::remove(QString::fromStdString(OptionsFile()));
        c.make(OptionsFile());
        EXPECT_EQ(TEncoderSettings::Load(), c.positions);
    }
    ApplyAll({2, 5, 3, 3, 3});
    ApplyAll(defaults);
    EXPECT_EQ(coder_.OutSampleRate(), 44100u);
    EXPECT_EQ(coder_.Bitrate(), 128u);
    EXPECT_EQ(coder_.MaxBitrate(), 320u);
    EXPECT_EQ(coder_.Mode(), STEREO);
    EXPECT_EQ(coder_.Quality(), NORMAL_QUALITY);
}

TEST_F(EncoderSettingsTest, APositionOutsideItsListChangesNothing) {
    ApplyAll({2, 5, 3, 3, 3});
    for (int which = 1; which <= TEncoderSettings::kLists; ++which) {
        TEncoderSettings::Apply(coder_, which, -1);
        TEncoderSettings::Apply(coder_, which, TEncoderSettings::Entries(which).size());
    }
    EXPECT_EQ(coder_.OutSampleRate(), 22050u);
    EXPECT_EQ(coder_.Bitrate(), 96u);
    EXPECT_EQ(coder_.MaxBitrate(), 160u);
    EXPECT_EQ(coder_.Mode(), MONO);
    EXPECT_EQ(coder_.Quality(), VOICE_QUALITY);
    EXPECT_EQ(TEncoderSettings::WithinLists({3, -1, 1, 4, 3}), (Positions{0, 4, 1, 0, 3}));
}

TEST_F(EncoderSettingsTest, SavedPositionsAreReadBackUnderTheirKeys) {
    TEncoderSettings::Save({1, 0, 3, 2, 1});
    platform::IniFile ini(OptionsFile());
    const char* keys[5] = {"SampleRate", "BitRate", "MaxBitRate", "Mode", "Quality"};
    const int expected[5] = {1, 0, 3, 2, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ini.ReadInteger("option", keys[i], -1), expected[i]) << keys[i];
    EXPECT_EQ(TEncoderSettings::Load(), (Positions{1, 0, 3, 2, 1}));
}

}  // namespace
}  // namespace kestra
