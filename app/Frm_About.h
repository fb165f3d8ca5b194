#pragma once

// The about window: a small borderless modal window naming the program, its version and the MP3
// encoder library it encodes with.

#include <QDialog>
#include <QString>

#include "platform/web_opener.h"

#include "ui/close_control.h"

class QLabel;
class QWidget;

namespace kestra {

class TLameVersion;

// The encoder library and its version as the encoder reports them: "libmp3lame 3.100".
QString EncoderVersionText(const TLameVersion& version);

inline const QString kEncoderHomePage = QStringLiteral("https://lame.sourceforge.io/");

class TFrmAbout : public QDialog {
    Q_OBJECT

public:
    // `opener` shows the two pages and must outlive the window; `encoderVersion` is the line under
    // "MP3 Encode Eninge:".
    TFrmAbout(QWidget* owner, platform::IWebOpener& opener, const QString& encoderVersion);

    QLabel* Image1 = nullptr;  // title strip
    QLabel* Label7 = nullptr;  // title text
    QWidget* Panel1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label5 = nullptr;  // the maker's page
    QWidget* Panel2 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label9 = nullptr;  // the encoder's page
    // The close control, stacked bottom to top: pressed, hover, normal look.
    QLabel* ImgExitClick = nullptr;
    QLabel* ImgExitEnter = nullptr;
    QLabel* ImgExit = nullptr;

public slots:
    void FormCreate();
    void ImgExitMouseMove();
    void Panel1MouseMove();
    void ImgExitEnterMouseDown();
    void ImgExitEnterMouseUp();
    void ImgExitEnterClick();
    void Label5Click();
    void Label9Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildTitle();
    void BuildPanel(const QString& encoderVersion);
    void BuildCloseControl();
    QLabel* AddLabel(const char* name, const QString& text, QRect place);
    bool CloseControlEvent(QObject* watched, QEvent* event);

    platform::IWebOpener& opener_;
    bool exitPressed_ = false;
    ui::CloseControl closeControl_;
};

}  // namespace kestra
