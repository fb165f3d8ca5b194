/*
 * Builds a fixed-size borderless option dialog in code: a title strip that drags the window, a
 * white group holding five labelled encoder lists and a read-offset button, and a three-image
 * close control. The constructor runs the builders in order, and BuildOffsetButton needs GroupBox3
 * from BuildLists because the button is its child. The event filter on GroupBox3 passes mouse
 * press, release and move to the close control helper, and any other move over the group shows the
 * normal close image again. The offset search runs in offsetFinder_, whose callbacks rewrite the
 * button text and hand the finding to OffsetFound, which names the drive that BtnFindOffsetClick
 * kept in offsetDrive_.
 */
#include "app/Frm_Option.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPushButton>
#include <optional>

#include "app/EncoderSettingLists.h"
#include "platform/drives.h"
#include "ui/centre_window.h"
#include "ui/close_control.h"
#include "ui/dialogs.h"
#include "ui/tool_window.h"
#include "ui/window_drag.h"

namespace kestra {
namespace {

constexpr int kWidth = 212;
constexpr int kHeight = 211;
constexpr int kTitleHeight = 24;
constexpr int kCloseSize = 16;
// The five lists, one row each, and the offset button below them, inside the group.
constexpr int kFirstRow = 10;
// Rows sit at y = 10, 38, 66, 94 and 122, and the button at 10 + 5 * 28 = 150, ending at 172
// inside the 175-pixel-high group; each 22-pixel row leaves a 6-pixel gap.
constexpr int kRowStep = 28;
constexpr int kRowHeight = 22;

// Ends in an ellipsis; chopped(1) drops that one character where the text becomes a dialog title.
const QString kFindOffset = QStringLiteral("Find read offset\u2026");

}  // namespace

TFrmOption::TFrmOption(QWidget* owner, TOffsetSearch offsetSearch)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      offsetFinder_(new TReadOffsetFinder(std::move(offsetSearch), this)) {
    setObjectName("FrmOption");
    setWindowTitle("Option");
    setFixedSize(kWidth, kHeight);
    BuildTitle();
    BuildLists();
    BuildOffsetButton();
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
    // Inset 6 pixels on every side below the title: x 6, y 30, 200 wide, 211 - 24 - 12 = 175 high.
    GroupBox3->setGeometry(6, kTitleHeight + 6, kWidth - 12, kHeight - kTitleHeight - 12);
    GroupBox3->setStyleSheet(
        "QGroupBox#GroupBox3 { background: white; border: 1px solid #b8c4d4; margin: 0; }");
    // Mouse tracking makes moves arrive with no button held, which GroupBox3MouseMove needs to
    // restore the close image.
    GroupBox3->setMouseTracking(true);
    GroupBox3->installEventFilter(this);
    static const char* const kLabels[5] = {"Sample Rate:", "BitRate:", "Max BitRate:", "Mode:", "Quality:"};
    QComboBox** lists[5] = {&ComboBox1, &ComboBox2, &ComboBox3, &ComboBox4, &ComboBox5};
    void (TFrmOption::*handlers[5])(int) = {&TFrmOption::ComboBox1Change, &TFrmOption::ComboBox2Change,
                                            &TFrmOption::ComboBox3Change, &TFrmOption::ComboBox4Change,
                                            &TFrmOption::ComboBox5Change};
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(kLabels[i], GroupBox3);
        label->setGeometry(6, kFirstRow + i * kRowStep, 86, kRowHeight);
        auto* list = new QComboBox(GroupBox3);
        list->setObjectName(QString("ComboBox%1").arg(i + 1));
        list->setGeometry(94, kFirstRow + i * kRowStep, 94, kRowHeight);
        // The list index passed is 1-based, so ComboBox1 gets list 1; it is filled before the
        // connect, so filling reaches no handler.
        TEncoderSettingLists::FillList(i + 1, list);
        connect(list, &QComboBox::currentIndexChanged, this, handlers[i]);
        *lists[i] = list;
    }
}

void TFrmOption::BuildOffsetButton() {
    BtnFindOffset = new QPushButton(kFindOffset, GroupBox3);
    BtnFindOffset->setObjectName("BtnFindOffset");
    BtnFindOffset->setGeometry(6, kFirstRow + 5 * kRowStep, 182, kRowHeight);
    connect(BtnFindOffset, &QPushButton::clicked, this, &TFrmOption::BtnFindOffsetClick);
    // Shows the track being read; OffsetFound puts the plain text back.
    offsetFinder_->OnReading = [this](int track) {
        BtnFindOffset->setText(QStringLiteral("Reading track %1\u2026").arg(track));
    };
    offsetFinder_->OnFinished = [this](const TOffsetFinding& finding) { OffsetFound(finding); };
}

namespace {

// The drive to search: the only one, or the one the user picks; none when there is none or the
// user cancels.
std::optional<platform::DriveInfo> ChooseDrive(QWidget* parent) {
    const std::vector<platform::DriveInfo> drives = platform::ListDrives();
    if (drives.empty()) {
        ui::Dialogs().ShowMessage(parent, QStringLiteral("There is no drive to find the read offset of."));
        return std::nullopt;
    }
    if (drives.size() == 1) {
        return drives.front();
    }
    QStringList answers;
    for (const platform::DriveInfo& drive : drives) {
        answers << QString::fromStdString(drive.identification);
    }
    // Cancel comes last, so its index equals drives.size() and the range check below rejects it,
    // as it does a negative answer.
    answers << QStringLiteral("Cancel");
    const int chosen = ui::Dialogs().Choose(parent, kFindOffset.chopped(1),
                                            QStringLiteral("Which drive holds the disc to read?"), answers);
    if (chosen < 0 || chosen >= static_cast<int>(drives.size())) {
        return std::nullopt;
    }
    return drives[static_cast<std::size_t>(chosen)];
}

}  // namespace

void TFrmOption::BtnFindOffsetClick() {
    // A second click during a search does nothing, even though the button is also disabled while
    // it runs.
    if (offsetFinder_->Running()) {
        return;
    }
    const std::optional<platform::DriveInfo> drive = ChooseDrive(this);
    // When no drive is chosen or the search does not start, the button stays enabled with its text
    // unchanged.
    if (!drive || !offsetFinder_->Start(*drive)) {
        return;
    }
    // Kept for OffsetFound, which names the drive in its report.
    offsetDrive_ = QString::fromStdString(drive->identification);
    BtnFindOffset->setEnabled(false);
    BtnFindOffset->setText(QStringLiteral("Looking the disc up\u2026"));
}

void TFrmOption::OffsetFound(const TOffsetFinding& finding) {
    namespace ar = platform::accuraterip;
    BtnFindOffset->setText(kFindOffset);
    BtnFindOffset->setEnabled(true);
    QString text = TReadOffsetFinder::ReportLines(finding.search).join('\n');
    // Three outcomes: stored appends the new offset, a store error shows an error and returns at
    // once, and a taken offset that was neither stored nor failed means a disc image.
    if (finding.stored) {
        text += QStringLiteral("\n\nThe read offset of %1 is now %2 samples.")
                    .arg(offsetDrive_, QString::asprintf("%+d", *finding.search.taken));
    } else if (!finding.storeError.isEmpty()) {
        ui::Dialogs().ShowError(
            this, kFindOffset.chopped(1),
            text + QStringLiteral("\n\nThe offset cannot be kept: ") + finding.storeError);
        return;
    } else if (finding.search.taken) {
        text += QStringLiteral("\n\nA disc image is read as it is and keeps no read offset.");
    }
    const ar::OffsetStatus status = finding.search.status;
    // Only a failed lookup or a failed read is shown as an error; every other status becomes a
    // plain message.
    if (status == ar::OffsetStatus::LookupFailed || status == ar::OffsetStatus::ReadFailed) {
        ui::Dialogs().ShowError(this, kFindOffset.chopped(1), text);
    } else {
        ui::Dialogs().ShowMessage(this, text);
    }
}

void TFrmOption::BuildCloseControl() {
    // A 16-pixel square 5 pixels from the right edge and centred in the title: x = 212 - 16 - 5 =
    // 191, y = (24 - 16) / 2 = 4.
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
    // Hiding the top, normal image reveals the hover image stacked beneath it.
    ImgExit->hide();
}

void TFrmOption::GroupBox3MouseMove() {
    ImgExit->show();
}

void TFrmOption::ImgExitEnterMouseDown() {
    // The helper receives this flag through eventFilter; hiding the hover image reveals the
    // pressed image beneath it.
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
    // Only mouse press, release and move concern the close control; every other event goes
    // straight on.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove) {
        return QDialog::eventFilter(watched, event);
    }
    // When the helper reports the event as handled, the group's move handling and QDialog's filter
    // do not see it.
    if (ui::HandleCloseControlEvent(closeControl_, this, watched, event, exitPressed_,
                                    {[this] { ImgExitMouseMove(); }, [this] { ImgExitEnterMouseDown(); },
                                     [this] { ImgExitEnterMouseUp(); }, [this] { ImgExitEnterClick(); }})) {
        return true;
    }
    // A move over the group shows the normal image again, so the hover look ends once the pointer
    // leaves the close control.
    if (watched == GroupBox3 && type == QEvent::MouseMove) {
        GroupBox3MouseMove();
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kestra
