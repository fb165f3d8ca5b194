// The "CD List" group's player as a user meets it: clicks on the buttons and rows, a drive chosen in
// "Driver:", the status line the timer keeps up, a disc taken out and put back, and the close.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "app/Frm_Main.h"
#include "player/CdPlayer.h"
#include "tests/fixtures/recording_dialogs.h"
#include "tests/fixtures/recording_web_opener.h"
#include "tests/fixtures/scripted_mci.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using discimage::Content;

// Long enough for several of the timer's 900 ms ticks on a busy machine.
constexpr int kPollWaitMs = 10000;

class CdPlayerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        home.AddDisc("a", std::vector<discimage::TrackSpec>(4, {75, Content::Silence}));
        home.AddDisc("b", std::vector<discimage::TrackSpec>(2, {75, Content::Silence}));
        mci->StoppedDisc(4);
        window = std::make_unique<TFrmMain>(std::make_unique<testing::RecordingWebOpener>(urls), mci);
        window->FormCreate();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        list = window->ListView1;
        ASSERT_EQ(list->topLevelItemCount(), 4);
        mci->commands.clear();
    }

    // The commands a user's actions sent; the timer's status queries run between them at any time.
    QStringList Sent() const {
        QStringList sent;
        for (const QString& command : mci->commands) {
            if (!command.startsWith("status ")) {
                sent << command;
            }
        }
        return sent;
    }

    QPoint RowCentre(int row) const { return list->visualItemRect(list->topLevelItem(row)).center(); }

    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // A disc stopped at the start of `track`, `length` long.
    void StoppedAt(int track, const std::string& position, const std::string& length) {
        mci->Always("status cdaudio position", position);
        mci->Always("status cdaudio length track " + std::to_string(track), length);
    }

    bool WaitForStatus(const QString& text) {
        return QTest::qWaitFor([&] { return window->LblCD->text() == text; }, kPollWaitMs);
    }

    testing::TempHome home;
    testing::RecordingDialogs dialogs;
    std::shared_ptr<std::vector<std::string>> urls = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<testing::ScriptedMci> mci = std::make_shared<testing::ScriptedMci>();
    std::unique_ptr<TFrmMain> window;
    QTreeWidget* list = nullptr;
};

TEST_F(CdPlayerWindowTest, PlayStartsAtTheClickedRowAndAtZeroBeforeAnyClick) {
    Click(window->BtnPlay);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(2));
    Click(window->BtnPlay);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(0));
    Click(window->BtnPlay);
    EXPECT_EQ(Sent(), QStringList({"play cdaudio from 0", "play cdaudio from 3", "play cdaudio from 1"}));
}

TEST_F(CdPlayerWindowTest, DoubleClickingARowPlaysIt) {
    // As the system delivers a double-click: a click, then the double-click and its release.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(3));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, RowCentre(3));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, RowCentre(3));
    EXPECT_EQ(Sent(), QStringList({"play cdaudio from 4"}));
}

TEST_F(CdPlayerWindowTest, TheTimersPollShowsWhereTheDiscIs) {
    StoppedAt(3, "03:01:25:40", "04:10:12");
    EXPECT_TRUE(WaitForStatus("[3]  01:25 / 04:10")) << window->LblCD->text().toStdString();
}

TEST_F(CdPlayerWindowTest, StopPreviousAndNextFollowTheLastPoll) {
    StoppedAt(2, "02:00:10:00", "03:00:00");
    ASSERT_TRUE(WaitForStatus("[2]  00:10 / 03:00"));
    Click(window->BtnPrv);
    Click(window->BtnNext);
    Click(window->BtnPlayStop);
    EXPECT_EQ(Sent(), QStringList({"seek cdaudio to 1", "seek cdaudio to 3", "stop cdaudio"}));

    mci->Always("status cdaudio mode", "playing");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->CdPlayer().IsPlaying; }, kPollWaitMs));
    mci->commands.clear();
    Click(window->BtnNext);
    EXPECT_EQ(Sent(), QStringList({"play cdaudio from 3"}));
}

TEST_F(CdPlayerWindowTest, EjectOpensThenClosesTheTrayAndItsCaptionSaysWhich) {
    Click(window->BtnEject);
    EXPECT_EQ(window->BtnEject->text(), "Close");
    Click(window->BtnEject);
    EXPECT_EQ(window->BtnEject->text(), "Eject");
    EXPECT_EQ(Sent(), QStringList({"set cdaudio door open", "set cdaudio door closed"}));
}

TEST_F(CdPlayerWindowTest, ChoosingADriveInDriverMakesTheDevicePlayIt) {
    window->CDROMList->setFocus();
    QTest::keyClick(window->CDROMList, Qt::Key_Down);
    ASSERT_TRUE(window->CDROMList->currentText().endsWith("b.cue"));
    QTest::keyClick(window->CDROMList, Qt::Key_Up);
    EXPECT_EQ(mci->drives, std::vector<int>({1, 0}));
}

TEST_F(CdPlayerWindowTest, ADiscTakenOutEmptiesTheListAndOnePutBackFillsItAgain) {
    mci->Always("status cdaudio media present", "false");
    ASSERT_TRUE(WaitForStatus("no disc"));
    EXPECT_EQ(list->topLevelItemCount(), 0);

    // The second query of a poll finds the disc: the device is reopened before the list is read.
    mci->commands.clear();
    mci->Queue("status cdaudio media present", {"false", "true"});
    mci->Always("status cdaudio media present", "true");
    ASSERT_TRUE(WaitForStatus("[1]  00:00 / 03:00"));
    EXPECT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(Sent().mid(0, 4), QStringList({"close all", "open cdaudio wait shareable", "stop cdaudio",
                                             "set cdaudio time format tmsf wait"}));
}

TEST_F(CdPlayerWindowTest, ClosingTheWindowStopsTheDisc) {
    window->close();
    EXPECT_EQ(Sent(), QStringList({"open cdaudio wait shareable", "stop cdaudio",
                                   "set cdaudio time format tmsf wait"}));
}

}  // namespace
}  // namespace kestra
