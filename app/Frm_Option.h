#pragma once

// The option window: a small borderless modal window with the five encoder lists. There is no OK
// or Cancel: whatever is selected when it closes is taken over by the caller. Below the lists,
// "Find read offset…" finds a drive's read offset from one read of a disc the AccurateRip database
// knows and keeps it as the drive's; the search reads beside the window, which stays usable.

#include <QDialog>
#include <QPoint>
#include <QString>
#include <array>

#include "rip/ReadOffsetFinder.h"
#include "ui/close_control.h"

class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPushButton;

namespace kestra {

class TFrmOption : public QDialog {
    Q_OBJECT

public:
    // `offsetSearch` empty: the real search (a test reads a drive the machine does not have).
    explicit TFrmOption(QWidget* owner = nullptr, TOffsetSearch offsetSearch = {});

    std::array<QComboBox*, 5> Lists() const {
        return {ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox5};
    }

    QLabel* Image1 = nullptr;   // title strip
    QLabel* Label12 = nullptr;  // title text
    QGroupBox* GroupBox3 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QComboBox* ComboBox3 = nullptr;
    QComboBox* ComboBox4 = nullptr;
    QComboBox* ComboBox5 = nullptr;
    QPushButton* BtnFindOffset = nullptr;
    // The close control, stacked bottom to top: pressed, hover, normal look.
    QLabel* ImgExitClick = nullptr;
    QLabel* ImgExitEnter = nullptr;
    QLabel* ImgExit = nullptr;

public slots:
    void FormCreate();
    void ImgExitMouseMove();
    void GroupBox3MouseMove();
    void ImgExitEnterMouseDown();
    void ImgExitEnterMouseUp();
    void ImgExitEnterClick();
    void ComboBox1Change(int) {}
    void ComboBox2Change(int) {}
    void ComboBox3Change(int) {}
    void ComboBox4Change(int) {}
    void ComboBox5Change(int) {}
    // Asks which drive when there are several, then searches it beside the window.
    void BtnFindOffsetClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildTitle();
    void BuildLists();
    void BuildCloseControl();
    void BuildOffsetButton();
    void OffsetFound(const TOffsetFinding& finding);

    bool exitPressed_ = false;
    ui::CloseControl closeControl_;
    TReadOffsetFinder* offsetFinder_ = nullptr;  // a child: closing the window stops its search
    QString offsetDrive_;                        // the identification of the drive searched
};

}  // namespace kestra
