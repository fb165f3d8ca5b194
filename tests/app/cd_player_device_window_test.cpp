// The main window's player over the real CD-audio device on a generated image, silent output: a
// double-click on a row plays that track and the timer's poll shows it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <csignal>
#include <memory>

#include "app/Frm_Main.h"
#include "platform/mci.h"
#include "player/Mci.h"
#include "tests/fixtures/recording_dialogs.h"
#include "tests/fixtures/recording_web_opener.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using discimage::Content;

TEST(CdPlayerDeviceWindow, ADoubleClickedRowPlaysAndTheStatusLineShowsItsTrack) {
    testing::TempHome home;
    // A sound output that takes the first few kilobytes and then nothing more, as a sound card that
    // plays in real time would: the play stays near the start of its track while the poll asks.
    // File and silent outputs would take the whole disc at once.
    const std::string pipe = home.File("sound.pcm");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int listener = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(listener, 0);
    std::signal(SIGPIPE, SIG_IGN);
    qputenv("KESTRA_AUDIO", QByteArray("raw:") + pipe.c_str());
    // Long tracks, so that the play is still on when the poll asks, however fast the output takes it.
    home.AddDisc("p", std::vector<discimage::TrackSpec>(3, {75 * 60, Content::Tone}));
    testing::RecordingDialogs dialogs;
    auto urls = std::make_shared<std::vector<std::string>>();
    auto window = std::make_unique<TFrmMain>(std::make_unique<testing::RecordingWebOpener>(urls),
                                             std::make_shared<TRealMci>());
    window->FormCreate();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTreeWidget* list = window->ListView1;
    ASSERT_EQ(list->topLevelItemCount(), 3);

    const QPoint row = list->visualItemRect(list->topLevelItem(1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
    // Two ticks of the 900 ms timer, with room for a busy machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->LblCD->text().startsWith("[2]  "); }, 5000))
        << window->LblCD->text().toStdString();
    EXPECT_EQ(window->LblCD->text(), "[2]  00:00 / 01:00");

    QTest::mouseClick(window->BtnPlayStop, Qt::LeftButton);
    char mode[20] = {};
    platform::mci::SendString("status cdaudio mode", mode, sizeof mode);
    EXPECT_STREQ(mode, "stopped");
    window.reset();
    ::close(listener);  // the play's last write fails and its thread ends
    qunsetenv("KESTRA_AUDIO");
}

// A play the device refuses says why in the player's status line, and the timer's polls leave the
// reason there instead of a position that does not move. It used to do nothing visible at all.
TEST(CdPlayerDeviceWindow, APlayWithoutASoundOutputSaysWhyInTheStatusLine) {
    testing::TempHome home;
    qputenv("KESTRA_AUDIO", "no-such-module");
    home.AddDisc("p", {{150, Content::Tone}, {150, Content::Tone}});
    platform::mci::SendString("close all", nullptr, 0);  // the device opens this disc with the window
    testing::RecordingDialogs dialogs;
    auto urls = std::make_shared<std::vector<std::string>>();
    auto window = std::make_unique<TFrmMain>(std::make_unique<testing::RecordingWebOpener>(urls),
                                             std::make_shared<TRealMci>());
    window->FormCreate();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_EQ(window->ListView1->topLevelItemCount(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->LblCD->text().startsWith("[1]  "); }, 5000));

    QTreeWidget* list = window->ListView1;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(0)).center());
    QTest::mouseClick(window->BtnPlay, Qt::LeftButton);
    const QString why = window->LblCD->text();
    EXPECT_TRUE(why.startsWith("Cannot play: no sound output (no-such-module: "))
        << why.toStdString();
    QTest::qWait(2000);  // two ticks of the poll
    EXPECT_EQ(window->LblCD->text(), why);

    // The next command of the player takes the reason away.
    QTest::mouseClick(window->BtnPlayStop, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->LblCD->text().startsWith("[1]  "); }, 5000))
        << window->LblCD->text().toStdString();
    window.reset();
    qunsetenv("KESTRA_AUDIO");
}

}  // namespace
}  // namespace kestra
