#include "app/Frm_Option.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>

#include "app/EncoderSettingLists.h"
#include "ui/centre_window.h"
#include "ui/close_control.h"
#include "ui/tool_window.h"
#include "ui/window_drag.h"

namespace kestra {
namespace {

constexpr int kWidth = 212;
constexpr int kHeight = 211;
constexpr int kTitleHeight = 24;
constexpr int kCloseSize = 16;

}  // namespace

TFrmOption::TFrmOption(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("FrmOption");
    setWindowTitle("Option");
    setFixedSize(kWidth, kHeight);
    BuildTitle();
    BuildLists();
    BuildCloseControl();
    FormCreate();
}

void TFrmOption::BuildTitle() {
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(0, 0, kWidth, kTitleHeight);
    Image1->setPixmap(ui::ToolTitlePicture(kWidth, kTitleHeight));
    Label12 = new QLabel("Option", this);
    Label12->setObjectName("Label12");
    Label12->setGeometry(8, 4, 80, 16);
    Label12->setStyleSheet("color: white; font-weight: bold; background: transparent;");
    // Pressing the title strip or its label drags the window.
    auto* drag = new ui::WindowDrag(this);
    drag->Watch(Image1);
    drag->Watch(Label12);
}

void TFrmOption::BuildLists() {
    GroupBox3 = new QGroupBox(this);
    GroupBox3->setObjectName("GroupBox3");
    GroupBox3->setGeometry(6, kTitleHeight + 6, kWidth - 12, kHeight - kTitleHeight - 12);
    GroupBox3->setStyleSheet(
        "QGroupBox#GroupBox3 { background: white; border: 1px solid #b8c4d4; margin: 0; }");
    GroupBox3->setMouseTracking(true);
    GroupBox3->installEventFilter(this);
    static const char* const kLabels[5] = {"Sample Rate:", "BitRate:", "Max BitRate:", "Mode:", "Quality:"};
    QComboBox** lists[5] = {&ComboBox1, &ComboBox2, &ComboBox3, &ComboBox4, &ComboBox5};
    void (TFrmOption::*handlers[5])(int) = {&TFrmOption::ComboBox1Change, &TFrmOption::ComboBox2Change,
                                            &TFrmOption::ComboBox3Change, &TFrmOption::ComboBox4Change,
                                            &TFrmOption::ComboBox5Change};
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(kLabels[i], GroupBox3);
        label->setGeometry(6, 14 + i * 34, 86, 22);
        auto* list = new QComboBox(GroupBox3);
        list->setObjectName(QString("ComboBox%1").arg(i + 1));
        list->setGeometry(94, 14 + i * 34, 94, 22);
        TEncoderSettingLists::FillList(i + 1, list);
        connect(list, &QComboBox::currentIndexChanged, this, handlers[i]);
        *lists[i] = list;
    }
}

void TFrmOption::BuildCloseControl() {
    const QRect place(kWidth - kCloseSize - 5, (kTitleHeight - kCloseSize) / 2, kCloseSize, kCloseSize);
    closeControl_ = ui::MakeCloseControl(this, place, this);
    ImgExitClick = closeControl_.pressed;
    ImgExitEnter = closeControl_.hover;
    ImgExit = closeControl_.normal;
}

void TFrmOption::FormCreate() {
    ui::ShapeToolWindow(this);
}

void TFrmOption::ImgExitMouseMove() {
    ImgExit->hide();
}

void TFrmOption::GroupBox3MouseMove() {
    ImgExit->show();
}

void TFrmOption::ImgExitEnterMouseDown() {
    exitPressed_ = true;
    ImgExitEnter->hide();
}

void TFrmOption::ImgExitEnterMouseUp() {
    ImgExitEnter->show();
}

void TFrmOption::ImgExitEnterClick() {
    close();
}

void TFrmOption::keyPressEvent(QKeyEvent* event) {
    // Alt+F4 reaches a borderless window only when the window manager passes it on; it closes the
    // window just as Escape (handled by QDialog) and the close control do.
    if (event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier)) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFrmOption::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove) {
        return QDialog::eventFilter(watched, event);
    }
    if (ui::HandleCloseControlEvent(closeControl_, this, watched, event, exitPressed_,
                                    {[this] { ImgExitMouseMove(); }, [this] { ImgExitEnterMouseDown(); },
                                     [this] { ImgExitEnterMouseUp(); }, [this] { ImgExitEnterClick(); }})) {
        return true;
    }
    if (watched == GroupBox3 && type == QEvent::MouseMove) {
        GroupBox3MouseMove();
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kestra
