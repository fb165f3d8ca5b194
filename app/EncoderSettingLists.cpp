/*
 * Ties the five settings lists to the encoder: a change of selection in any list goes to coder_
 * through TEncoderSettings::Apply. Positions are read from and written to the options file through
 * TEncoderSettings. The option window edits copies of the positions, and SaveOptions then bounds,
 * applies and stores them.
 */
#include "app/EncoderSettingLists.h"

#include <QComboBox>
#include <memory>

#include "app/Frm_Option.h"
#include "encode/LameCoder.h"

namespace kestra {

TEncoderSettingLists::TEncoderSettingLists(TLameCoder* coder, std::array<QComboBox*, kLists> lists,
                                           QObject* parent)
    : QObject(parent), coder_(coder), lists_(lists) {
    // `which` runs from 1 to 5 as TEncoderSettings numbers its lists, while lists_ is indexed from
    // 0.
    for (int which = 1; which <= kLists; ++which) {
        connect(lists_[which - 1], &QComboBox::currentIndexChanged, this,
                [this, which] { ComboBoxChange(which); });
    }
}

void TEncoderSettingLists::FillList(int which, QComboBox* list) {
    list->clear();
    list->addItems(TEncoderSettings::Entries(which));
    list->setEditable(false);
}

TEncoderSettings::Positions TEncoderSettingLists::Selected() const {
    TEncoderSettings::Positions positions{};
    for (int i = 0; i < kLists; ++i)
        positions[i] = lists_[i]->currentIndex();
    return positions;
}

void TEncoderSettingLists::Select(const TEncoderSettings::Positions& positions) {
    for (int i = 0; i < kLists; ++i)
        lists_[i]->setCurrentIndex(positions[i]);
}

void TEncoderSettingLists::ComboBoxChange(int which) {
    // An empty list's current index is -1 and is passed on as it is.
    TEncoderSettings::Apply(*coder_, which, lists_[which - 1]->currentIndex());
}

void TEncoderSettingLists::LoadOptions() {
    Select(TEncoderSettings::Load());
    // Applied even where the selection did not change, so the encoder matches the lists.
    for (int which = 1; which <= kLists; ++which)
        ComboBoxChange(which);
}

void TEncoderSettingLists::SaveOptions() {
    // Positions are bounded before they are written, and each list is applied again, so the
    // encoder matches what is stored.
    Select(TEncoderSettings::WithinLists(Selected()));
    for (int which = 1; which <= kLists; ++which)
        ComboBoxChange(which);
    TEncoderSettings::Save(Selected());
}

void TEncoderSettingLists::BtnOptionClick(QWidget* owner) {
    auto window = std::make_unique<TFrmOption>(owner);
    const auto optionLists = window->Lists();
    for (int i = 0; i < kLists; ++i)
        optionLists[i]->setCurrentIndex(lists_[i]->currentIndex());
    // The result of exec is ignored, so the selections made in the window are kept however it
    // closes.
    window->exec();
    for (int i = 0; i < kLists; ++i)
        lists_[i]->setCurrentIndex(optionLists[i]->currentIndex());
    SaveOptions();
}

}  // namespace kestra
