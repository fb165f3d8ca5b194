#pragma once

// The main window's five hidden lists ComboBox1..ComboBox5 hold the encoder settings: a change of
// selection goes to the encoder, the selections are kept as list positions in the options file,
// and the option window edits them.

#include <QObject>
#include <array>

#include "encode/EncoderSettings.h"

class QComboBox;
class QWidget;

namespace kestra {

class TLameCoder;

class TEncoderSettingLists : public QObject {
    Q_OBJECT

public:
    static constexpr int kLists = TEncoderSettings::kLists;

    // Takes the lists (already filled with FillList) and follows their changes.
    TEncoderSettingLists(TLameCoder* coder, std::array<QComboBox*, kLists> lists, QObject* parent = nullptr);

    // Fills `list` with the entries of list `which` (1..5), not editable.
    static void FillList(int which, QComboBox* list);

    // Selects the file's five positions and applies them.
    void LoadOptions();
    // Applies the five selections (an empty list selects its default first) and writes their
    // positions. Raises the INI layer's error when the file cannot be written.
    void SaveOptions();
    // Shows TFrmOption modally with the current selections and takes over whatever it holds when it
    // closes, however it closes.
    void BtnOptionClick(QWidget* owner);

    // The suitempComboBoxNChange handlers: list `which` (1..5) to the encoder.
    void ComboBoxChange(int which);

private:
    TEncoderSettings::Positions Selected() const;
    void Select(const TEncoderSettings::Positions& positions);

    TLameCoder* coder_;
    std::array<QComboBox*, kLists> lists_;
};

}  // namespace kestra
