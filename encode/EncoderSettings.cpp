#include "encode/EncoderSettings.h"

#include <string>

#include "encode/LameCoder.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace kestra {
namespace {

constexpr const char* kFile = "90zo.ini";
constexpr const char* kSection = "option";
constexpr const char* kKeys[TEncoderSettings::kLists] = {"SampleRate", "BitRate", "MaxBitRate", "Mode",
                                                         "Quality"};

}  // namespace

const QStringList& TEncoderSettings::Entries(int which) {
    static const QStringList kEntries[kLists] = {
        {"44100", "32000", "22050"},        {"320", "256", "192", "160", "128", "96"},
        {"320", "256", "192", "160"},       {"Stereo", "Joint stereo", "Dual channel", "Mono"},
        {"Normal", "Low", "High", "Voice"},
    };
    return kEntries[which - 1];
}

int TEncoderSettings::DefaultPosition(int which) {
    // 44100 Hz, 128 kbit/s, 320 kbit/s, Stereo, Normal: the encoder's property defaults.
    static constexpr int kDefaults[kLists] = {0, 4, 0, 0, 0};
    return kDefaults[which - 1];
}

TEncoderSettings::Positions TEncoderSettings::WithinLists(Positions positions) {
    for (int which = 1; which <= kLists; ++which) {
        int& position = positions[which - 1];
        if (position < 0 || position >= Entries(which).size())
            position = DefaultPosition(which);
    }
    return positions;
}

void TEncoderSettings::Apply(TLameCoder& coder, int which, int position) {
    if (which < 1 || which > kLists || position < 0 || position >= Entries(which).size())
        return;
    bool number = false;
    const uint value = Entries(which)[position].toUInt(&number);
    switch (which) {
        // The sample-rate setting is the rate of the MP3 frames. The rate of the audio handed to
        // the encoder stays what its source delivers (the ripper's output format), so the encoder
        // is never told a rate the audio does not have; the library resamples.
        case 1:
            if (number)
                coder.SetOutSampleRate(value);
            break;
        case 2:
            if (number)
                coder.SetBitrate(value);
            break;
        case 3:
            if (number)
                coder.SetMaxBitrate(value);
            break;
        case 4:
            coder.SetMode(position);
            break;
        case 5:
            if (position <= VOICE_QUALITY)
                coder.SetQuality(static_cast<MPEG_QUALITY>(position));
            break;
        default:
            break;
    }
}

TEncoderSettings::Positions TEncoderSettings::Load() {
    Positions positions{};
    positions.fill(-1);
    try {
        platform::IniFile ini(platform::DataFile(kFile));
        for (int i = 0; i < kLists; ++i)
            positions[i] = ini.ReadInteger(kSection, kKeys[i], -1);
    } catch (const EKestraError&) {
        // An unreadable file is a file without settings; start-up goes on with the defaults.
    }
    return WithinLists(positions);
}

void TEncoderSettings::Save(const Positions& positions) {
    platform::IniFile ini(platform::DataFile(kFile));
    // One replacement of the file: either all five positions reach it or none.
    ini.Update([&positions](platform::IniDocument& doc) {
        for (int i = 0; i < kLists; ++i)
            doc.Write(kSection, kKeys[i], std::to_string(positions[i]));
    });
}

}  // namespace kestra
