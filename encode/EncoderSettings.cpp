#include "encode/EncoderSettings.h"

#include <QComboBox>
#include <memory>

#include "encode/Frm_Option.h"
#include "encode/LameCoder.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace kestra {
namespace {

constexpr const char* kFile = "90zo.ini";
constexpr const char* kSection = "option";
constexpr const char* kKeys[TEncoderSettings::kLists] = {"SampleRate", "BitRate", "MaxBitRate", "Mode",
                                                         "Quality"};

}  // namespace

TEncoderSettings::TEncoderSettings(TLameCoder* coder, std::array<QComboBox*, kLists> lists, QObject* parent)
    : QObject(parent), coder_(coder), lists_(lists) {
    for (int which = 1; which <= kLists; ++which) {
        connect(lists_[which - 1], &QComboBox::currentIndexChanged, this,
                [this, which] { ComboBoxChange(which); });
    }
}

const QStringList& TEncoderSettings::Entries(int which) {
    static const QStringList kEntries[kLists] = {
        {"44100", "32000", "22050"},        {"320", "256", "192", "160", "128", "96"},
        {"320", "256", "192", "160"},       {"Stereo", "Joint stereo", "Dual channel", "Mono"},
        {"Normal", "Low", "High", "Voice"},
    };
    return kEntries[which - 1];
}

void TEncoderSettings::FillList(int which, QComboBox* list) {
    list->clear();
    list->addItems(Entries(which));
    list->setEditable(false);
}

int TEncoderSettings::DefaultPosition(int which) {
    // 44100 Hz, 128 kbit/s, 320 kbit/s, Stereo, Normal: the encoder's property defaults.
    static constexpr int kDefaults[kLists] = {0, 4, 0, 0, 0};
    return kDefaults[which - 1];
}

void TEncoderSettings::EnsureSelection(int which) {
    QComboBox* list = lists_[which - 1];
    if (list->currentIndex() < 0 || list->currentIndex() >= list->count()) {
        list->setCurrentIndex(DefaultPosition(which));
    }
}

void TEncoderSettings::ComboBoxChange(int which) {
    QComboBox* list = lists_[which - 1];
    const int position = list->currentIndex();
    if (position < 0)
        return;
    bool number = false;
    const uint value = list->currentText().toUInt(&number);
    switch (which) {
        // The sample-rate setting is the rate of the MP3 frames. The rate of the audio handed to
        // the encoder stays what its source delivers (the ripper's output format), so the encoder
        // is never told a rate the audio does not have; the library resamples.
        case 1:
            if (number)
                coder_->SetOutSampleRate(value);
            break;
        case 2:
            if (number)
                coder_->SetBitrate(value);
            break;
        case 3:
            if (number)
                coder_->SetMaxBitrate(value);
            break;
        case 4:
            coder_->SetMode(position);
            break;
        case 5:
            if (position <= VOICE_QUALITY)
                coder_->SetQuality(static_cast<MPEG_QUALITY>(position));
            break;
        default:
            break;
    }
}

void TEncoderSettings::LoadOptions() {
    std::array<int, kLists> positions{};
    positions.fill(-1);
    try {
        platform::IniFile ini(platform::DataFile(kFile));
        for (int i = 0; i < kLists; ++i)
            positions[i] = ini.ReadInteger(kSection, kKeys[i], -1);
    } catch (const EKestraError&) {
        // An unreadable file is a file without settings; start-up goes on with the defaults.
    }
    for (int which = 1; which <= kLists; ++which) {
        QComboBox* list = lists_[which - 1];
        const int position = positions[which - 1];
        list->setCurrentIndex(position >= 0 && position < list->count() ? position : DefaultPosition(which));
        ComboBoxChange(which);
    }
}

void TEncoderSettings::SaveOptions() {
    for (int which = 1; which <= kLists; ++which) {
        EnsureSelection(which);
        ComboBoxChange(which);
    }
    platform::IniFile ini(platform::DataFile(kFile));
    // One replacement of the file: either all five positions reach it or none.
    ini.Update([this](platform::IniDocument& doc) {
        for (int i = 0; i < kLists; ++i)
            doc.Write(kSection, kKeys[i], std::to_string(lists_[i]->currentIndex()));
    });
}

void TEncoderSettings::BtnOptionClick(QWidget* owner) {
    auto window = std::make_unique<TFrmOption>(owner);
    const auto optionLists = window->Lists();
    for (int i = 0; i < kLists; ++i)
        optionLists[i]->setCurrentIndex(lists_[i]->currentIndex());
    window->exec();
    for (int i = 0; i < kLists; ++i)
        lists_[i]->setCurrentIndex(optionLists[i]->currentIndex());
    SaveOptions();
}

}  // namespace kestra
