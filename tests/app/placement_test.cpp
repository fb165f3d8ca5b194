// Every window starts inside the screen's free area, title bar included, on a small screen or at a
// high scale as well.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/Frm_History.h"
#include "app/Frm_Main.h"
#include "app/HistoryPlayers.h"
#include "tests/fixtures/recording_dialogs.h"
#include "tests/fixtures/recording_web_opener.h"
#include "tests/fixtures/scripted_mci.h"
#include "tests/fixtures/temp_home.h"
#include "ui/centre_window.h"

namespace kestra {
namespace {

TEST(PlaceInside, CentresWhatFitsAndKeepsTheTopLeftOfWhatDoesNot) {
    struct Case {
        const char* name;
        QRect area;
        QSize size;
        QSize allowance;
        QPoint expected;
    };
    const Case cases[] = {
        {"fits", {0, 0, 1280, 1024}, {705, 537}, {0, 0}, {287, 243}},
        {"fits, with room for a frame", {0, 0, 1280, 1024}, {740, 467}, {10, 10}, {265, 273}},
        {"a panel at the top", {0, 30, 1280, 994}, {705, 537}, {0, 0}, {287, 258}},
        {"wider and taller than the screen", {0, 0, 640, 512}, {705, 537}, {0, 0}, {0, 0}},
        {"wider only", {0, 0, 640, 800}, {705, 537}, {0, 0}, {0, 131}},
        {"an allowance that would push it off the top", {0, 0, 800, 600}, {700, 560}, {10, 110}, {45, 0}},
        {"a second screen on the left", {-1280, 24, 1280, 1000}, {1400, 300}, {0, 0}, {-1280, 374}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::PlaceInside(c.area, c.size, c.allowance), c.expected);
    }
}

// Runs in a child of this test program (PlacementAtScaleTwo starts it): at scale 2, a 1280 x 1024
// screen is 640 x 512 for the windows, smaller than the main window.
TEST(PlacementChild, TheWindowsStayOnAScreenSmallerThanThem) {
    if (!qEnvironmentVariableIsSet("KESTRA_PLACEMENT_CHILD")) {
        GTEST_SKIP() << "run by PlacementAtScaleTwo at QT_SCALE_FACTOR=2";
    }
    testing::TempHome home;
    testing::RecordingDialogs dialogs;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(area.size(), QSize(640, 512));

    auto urls = std::make_shared<std::vector<std::string>>();
    TFrmMain window(std::make_unique<testing::RecordingWebOpener>(urls), testing::StoppedDiscMci());
    window.FormCreate();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Before, it went to (-32, -11): its title bar off the screen.
    EXPECT_EQ(window.frameGeometry().topLeft(), area.topLeft());

    TFrmHistory history(&window, MakeHistoryPlayers, [] {});
    history.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&history));
    // Too wide, so at the left edge; it fits the height, so wholly on the screen.
    const QRect frame = history.frameGeometry();
    EXPECT_EQ(frame.left(), area.left());
    EXPECT_GE(frame.top(), area.top());
    EXPECT_LE(frame.bottom(), area.bottom());
    history.close();
}

TEST(PlacementAtScaleTwo, TheMainAndHistoryWindowsStartOnTheScreen) {
    QTemporaryDir dir;
    // The offscreen platform's screen, as Xvfb's 1280 x 1024 one.
    QFile config(dir.filePath("screen.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"screens": [{"name": "big", "x": 0, "y": 0, "width": 1280, "height": 1024,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName());
    env.insert("QT_SCALE_FACTOR", "2");
    env.insert("KESTRA_PLACEMENT_CHILD", "1");
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=PlacementChild.TheWindowsStayOnAScreenSmallerThanThem"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
}  // namespace kestra
