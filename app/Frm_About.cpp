/*
 * Builds the about window at fixed positions: a title strip that drags the window, a white panel
 * with the program's name, version, two link labels and the encoder version, and a three-picture
 * close control. One event filter serves them all. Close control events go to
 * ui::HandleCloseControlEvent with this window's four handlers. A pointer moving over the panel
 * restores the normal close picture. A left release inside a link opens its page through opener_.
 */
#include "app/Frm_About.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>

#include "app/Frm_Main.h"
#include "encode/LameCoder.h"
#include "ui/centre_window.h"
#include "ui/close_control.h"
#include "ui/tool_window.h"
#include "ui/window_drag.h"

namespace kestra {
namespace {

constexpr int kWidth = 296;
constexpr int kHeight = 216;
constexpr int kTitleHeight = 24;
constexpr int kCloseSize = 16;
constexpr int kMargin = 20;

// Only a left release counts, so a press alone opens nothing.
bool IsLeftRelease(QEvent* event) {
    return event->type() == QEvent::MouseButtonRelease &&
           static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
}

}  // namespace

QString EncoderVersionText(const TLameVersion& version) {
    // Major 3 and minor 100 give "libmp3lame 3.100".
    return QStringLiteral("libmp3lame %1.%2").arg(version.MajorVersion()).arg(version.MinorVersion());
}

TFrmAbout::TFrmAbout(QWidget* owner, platform::IWebOpener& opener, const QString& encoderVersion)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), opener_(opener) {
    setObjectName("FrmAbout");
    setWindowTitle("About");
    // The panel fills the 192 pixels (216 - 24) below the 24-pixel title strip.
    setFixedSize(kWidth, kHeight);  // never resizable
    BuildTitle();
    BuildPanel(encoderVersion);
    BuildCloseControl();
    FormCreate();
}

void TFrmAbout::BuildTitle() {
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(0, 0, kWidth, kTitleHeight);
    Image1->setPixmap(ui::ToolTitlePicture(kWidth, kTitleHeight));
    Label7 = new QLabel("About", this);
    Label7->setObjectName("Label7");
    Label7->setGeometry(8, 4, 80, 16);
    Label7->setStyleSheet("color: white; font-weight: bold; background: transparent;");
    // Both title parts are watched, so grabbing either the picture or the text moves the window.
    auto* drag = new ui::WindowDrag(this);
    drag->Watch(Image1);
    drag->Watch(Label7);
}

QLabel* TFrmAbout::AddLabel(const char* name, const QString& text, QRect place) {
    // Labels are children of Panel1, so `place` is relative to the panel: y 14 lies 38 pixels
    // below the window's top. Panel1 must exist before this is called.
    auto* label = new QLabel(text, Panel1);
    label->setObjectName(name);
    label->setGeometry(place);
    return label;
}

void TFrmAbout::BuildPanel(const QString& encoderVersion) {
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, kTitleHeight, kWidth, kHeight - kTitleHeight);
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    Panel1->setPalette(white);
    // Mouse tracking delivers moves with no button held, which lets Panel1MouseMove bring back the
    // normal close picture as the pointer leaves the control.
    Panel1->setMouseTracking(true);
    Panel1->installEventFilter(this);

    // 296 - 2 * 20 = 256 pixels for every line of text.
    const int inner = kWidth - 2 * kMargin;
    Label2 = AddLabel("Label2", "KESTRA ", QRect(kMargin, 14, inner, 26));
    Label2->setStyleSheet("font-size: 18px; font-weight: bold;");
    Label3 = AddLabel("Label3", "Version 3.04", QRect(kMargin, 42, inner, 18));

    // The maker's page is a local file, so its address can be long: the label shows as much as fits.
    const QString home = HomePageUrl();
    // ElideMiddle keeps both ends of the address visible, and the tooltip holds it whole.
    Label5 = AddLabel("Label5", QFontMetrics(Panel1->font()).elidedText(home, Qt::ElideMiddle, inner),
                      QRect(kMargin, 64, inner, 18));
    Label5->setToolTip(home);
    Label9 = AddLabel("Label9", kEncoderHomePage, QRect(kMargin, 156, inner, 18));
    for (QLabel* link : {Label5, Label9}) {
        link->setStyleSheet("color: #1a56b0; text-decoration: underline;");
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }

    Panel2 = new QWidget(Panel1);
    Panel2->setObjectName("Panel2");
    Panel2->setGeometry(kMargin, 96, inner, 1);
    Panel2->setStyleSheet("background: #b8c4d4;");
    // A plain QWidget paints its style sheet background only with this attribute; here that
    // background is a one-pixel rule.
    Panel2->setAttribute(Qt::WA_StyledBackground);

    Label8 = AddLabel("Label8", "MP3 Encode Eninge:", QRect(kMargin, 108, inner, 18));
    Label10 = AddLabel("Label10", encoderVersion, QRect(kMargin, 130, inner, 18));
}

void TFrmAbout::BuildCloseControl() {
    // x = 296 - 16 - 5 = 275 and y = (24 - 16) / 2 = 4, which centres the control in the title
    // strip.
    const QRect place(kWidth - kCloseSize - 5, (kTitleHeight - kCloseSize) / 2, kCloseSize, kCloseSize);
    closeControl_ = ui::MakeCloseControl(this, place, this);
    ImgExitClick = closeControl_.pressed;
    ImgExitEnter = closeControl_.hover;
    ImgExit = closeControl_.normal;
}

void TFrmAbout::FormCreate() {
    ui::ShapeToolWindow(this);
}

// Hiding the top, normal picture shows the hover picture beneath it.
void TFrmAbout::ImgExitMouseMove() {
    ImgExit->hide();
}

void TFrmAbout::Panel1MouseMove() {
    ImgExit->show();
}

void TFrmAbout::ImgExitEnterMouseDown() {
    // exitPressed_ remembers the press for HandleCloseControlEvent, and hiding the hover picture
    // uncovers the pressed one.
    exitPressed_ = true;
    ImgExitEnter->hide();
}

void TFrmAbout::ImgExitEnterMouseUp() {
    ImgExitEnter->show();
}

void TFrmAbout::ImgExitEnterClick() {
    close();
}

void TFrmAbout::Label5Click() {
    opener_.Open(HomePageUrl().toStdString());
}

void TFrmAbout::Label9Click() {
    opener_.Open(kEncoderHomePage.toStdString());
}

bool TFrmAbout::CloseControlEvent(QObject* watched, QEvent* event) {
    return ui::HandleCloseControlEvent(closeControl_, this, watched, event, exitPressed_,
                                       {[this] { ImgExitMouseMove(); }, [this] { ImgExitEnterMouseDown(); },
                                        [this] { ImgExitEnterMouseUp(); }, [this] { ImgExitEnterClick(); }});
}

bool TFrmAbout::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // Event types other than presses, releases and moves are not handled here.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove) {
        return QDialog::eventFilter(watched, event);
    }
    if (watched == ImgExit || watched == ImgExitEnter || watched == ImgExitClick) {
        // Events the close control does not consume still reach the base filter.
        return CloseControlEvent(watched, event) || QDialog::eventFilter(watched, event);
    }
    if (watched == Panel1 && type == QEvent::MouseMove) {
        Panel1MouseMove();
    } else if ((watched == Label5 || watched == Label9) && IsLeftRelease(event) &&
               static_cast<QWidget*>(watched)->rect().contains(
                   static_cast<QMouseEvent*>(event)->position().toPoint())) {
        // The release must fall inside the label's own rectangle, so pressing a link and then
        // dragging off it opens nothing.
        watched == Label5 ? Label5Click() : Label9Click();
        // Consumed, so the label does nothing further with the click.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kestra
