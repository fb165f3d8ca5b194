// The about window: what it says, its close control and its two links, and how the main window
// opens it.

#include <gtest/gtest.h>
#include <lame/lame.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/Frm_About.h"
#include "app/Frm_Main.h"
#include "encode/LameCoder.h"
#include "tests/fixtures/recording_dialogs.h"
#include "tests/fixtures/recording_web_opener.h"
#include "tests/fixtures/scripted_mci.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using Log = std::vector<std::string>;

// Sends a synthetic mouse event straight to the widget at its centre, not through the window
// system; a press reports its button as held, and a move or release reports none.
void Send(QWidget* widget, QEvent::Type type, Qt::MouseButton button = Qt::NoButton) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent event(type, at, widget->mapToGlobal(at), button,
                      type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons(),
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// With KESTRA_SHOTS_DIR set, keeps a picture of the window as it looks now.
void Shoot(QWidget& window, const char* look) {
    const QString folder = qEnvironmentVariable("KESTRA_SHOTS_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        window.grab().save(folder + "/about-" + look + ".png");
    }
}

class AboutWindowTest : public ::testing::Test {
protected:
    std::shared_ptr<Log> urls = std::make_shared<Log>();
    testing::RecordingWebOpener opener{urls};
};

TEST_F(AboutWindowTest, NamesTheProgramAndTheEncoderActuallyLinked) {
    // The version text comes from a coder over the linked LAME library, so Label10 must match
    // get_lame_version.
    TFrmAbout window(nullptr, opener,
                     EncoderVersionText(TLameCoder(nullptr, RealLameLibrary()).LameVersion()));
    // The window is fixed at 296 × 216, frameless, not resizable, drawn at 240/255 opacity, with a
    // mask covering all of it.
    EXPECT_EQ(window.size(), QSize(296, 216));
    EXPECT_EQ(window.windowTitle(), "About");
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_NEAR(window.windowOpacity(), 240.0 / 255.0, 0.01);
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_EQ(window.mask().boundingRect(), QRect(0, 0, 296, 216));
    EXPECT_TRUE(window.mask().contains(QPoint(148, 108)));
    // Each label's text is compared exactly as the window shows it, spaces included; a failure
    // names the label.
    const std::pair<QLabel*, QString> texts[] = {
        {window.Label7, "About"},
        {window.Label2, "KESTRA "},
        {window.Label3, "Version 3.04"},
        {window.Label8, "MP3 Encode Eninge:"},
        {window.Label10, QStringLiteral("libmp3lame ") + get_lame_version()},
        {window.Label9, "https://lame.sourceforge.io/"},
    };
    for (const auto& [label, text] : texts) {
        EXPECT_EQ(label->text(), text) << label->objectName().toStdString();
    }
}

TEST_F(AboutWindowTest, CloseControlLooksAndOneClickCloses) {
    TFrmAbout window(nullptr, opener, "libmp3lame 3.100");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Shoot(window, "normal");
    EXPECT_TRUE(window.ImgExit->isVisible());
    // Hovering swaps ImgExit for ImgExitEnter; moving back onto Panel1 shows ImgExit again.
    Send(window.ImgExit, QEvent::MouseMove);  // hover
    EXPECT_FALSE(window.ImgExit->isVisible());
    EXPECT_TRUE(window.ImgExitEnter->isVisible());
    Shoot(window, "hover");
    Send(window.Panel1, QEvent::MouseMove);  // back onto the panel
    EXPECT_TRUE(window.ImgExit->isVisible());
    Send(window.ImgExit, QEvent::MouseMove);
    // A press on the hover image shows the pressed image, and the release on that image hides the
    // window.
    Send(window.ImgExitEnter, QEvent::MouseButtonPress, Qt::LeftButton);  // pressed look
    EXPECT_FALSE(window.ImgExitEnter->isVisible());
    EXPECT_TRUE(window.ImgExitClick->isVisible());
    Shoot(window, "pressed");
    Send(window.ImgExitClick, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());

    // One real click from the window system, without a hover before it.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A real click at ImgExit's centre must close the window even though no hover or press image
    // was shown first.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, window.ImgExit->geometry().center());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(AboutWindowTest, LinksOpenTheirPagesThroughTheOpener) {
    TFrmAbout window(nullptr, opener, "libmp3lame 3.100");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.Label5, Qt::LeftButton);
    QTest::mouseClick(window.Label9, Qt::LeftButton);
    // Label3 is not a link, so the log must hold exactly the two pages, in the order they were
    // clicked.
    QTest::mouseClick(window.Label3, Qt::LeftButton);  // not a link
    EXPECT_EQ(*urls, (Log{HomePageUrl().toStdString(), "https://lame.sourceforge.io/"}));
    EXPECT_EQ(window.Label5->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(AboutWindowTest, EachOpeningMakesANewWindowOwnedByTheMainWindow) {
    testing::TempHome home;
    testing::RecordingDialogs dialogs;
    TFrmMain main(std::make_unique<testing::RecordingWebOpener>(urls), testing::StoppedDiscMci());
    main.FormCreate();
    std::vector<QPointer<TFrmAbout>> opened;
    for (int i = 0; i < 2; ++i) {
        // Opening About blocks in a modal loop; this timer, queued before the trigger, runs inside
        // that loop, finds the modal window, records it and closes it by a click so that trigger
        // returns.
        QTimer::singleShot(0, [&opened] {
            auto* about = qobject_cast<TFrmAbout*>(QApplication::activeModalWidget());
            ASSERT_NE(about, nullptr);
            opened.emplace_back(about);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
            QTest::mouseClick(about->windowHandle(), Qt::LeftButton, {}, about->ImgExit->geometry().center());
        });
        main.About1->trigger();
    }
    ASSERT_EQ(opened.size(), 2u);
    // Each opening made its own window, not a reused one.
    EXPECT_NE(opened[0], opened[1]);
    for (const auto& about : opened) {
        // QPointer stays non-null: closing hides the window without deleting it, and it stays a
        // child of the main window.
        ASSERT_FALSE(about.isNull());  // closed, still in memory
        EXPECT_FALSE(about->isVisible());
        EXPECT_EQ(about->parent(), &main);
    }
    // The main window passes the linked library's version, so the label starts with "libmp3lame
    // 3.".
    EXPECT_TRUE(opened[0]->Label10->text().startsWith("libmp3lame 3."));
}

}  // namespace
}  // namespace kestra
