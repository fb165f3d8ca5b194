#pragma once

// The five encoder settings of the main window: each is the selected entry of one of its hidden
// lists ComboBox1..ComboBox5, applied to the encoder and kept as list positions in "90zo.ini".

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>

class QComboBox;
class QWidget;

namespace kestra {

class TLameCoder;

class TEncoderSettings : public QObject {
    Q_OBJECT

public:
    static constexpr int kLists = 5;

    // Takes the main window's lists (already filled with FillList) and follows their changes.
    TEncoderSettings(TLameCoder* coder, std::array<QComboBox*, kLists> lists, QObject* parent = nullptr);

    // Entries of list `which` (1..5), by position.
    static const QStringList& Entries(int which);
    static void FillList(int which, QComboBox* list);
    // The entry selected when the file holds no usable position: the encoder's own default.
    static int DefaultPosition(int which);

    // Reads the five positions (an unreadable file, a missing key or a position outside its list
    // selects the default entry) and applies them.
    void LoadOptions();
    // Applies the five selections and writes their positions. Raises the INI layer's error when the
    // file cannot be written.
    void SaveOptions();
    // Shows TFrmOption modally with the current selections and takes over whatever it holds when it
    // closes, however it closes.
    void BtnOptionClick(QWidget* owner);

    // The suitempComboBoxNChange handlers: list `which` (1..5) to the encoder.
    void ComboBoxChange(int which);
    void suitempComboBox1Change() { ComboBoxChange(1); }
    void suitempComboBox2Change() { ComboBoxChange(2); }
    void suitempComboBox3Change() { ComboBoxChange(3); }
    void suitempComboBox4Change() { ComboBoxChange(4); }
    void suitempComboBox5Change() { ComboBoxChange(5); }

private:
    // A selection inside the list, so that the encoder never receives an invalid setting.
    void EnsureSelection(int which);

    TLameCoder* coder_;
    std::array<QComboBox*, kLists> lists_;
};

}  // namespace kestra
