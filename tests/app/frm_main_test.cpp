/*
 * Checks the main window's controls, menus, fixed size, drag handles, shipped help pages and track
 * list, and the order of its start-up and close-down steps. RecordingMainWindow overrides each
 * start-up and close-down hook so that it appends its name to a shared step log before running the
 * real TFrmMain version. Its scripted device appends every non-status command to the same log, so
 * one log shows hooks and device commands interleaved. Setting failAt makes one named hook throw
 * after it is logged, which lets a test see how FormCreate reports a failure. MainWindowTest gives
 * each test a temporary home, recorded dialogs and fresh logs, and MakeWindow builds a window that
 * writes into them.
 */
#include "app/Frm_Main.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <memory>
#include <stdexcept>

#include "platform/drives.h"
#include "tests/fixtures/mouse_drag.h"
#include "tests/fixtures/recording_dialogs.h"
#include "tests/fixtures/recording_web_opener.h"
#include "tests/fixtures/scripted_mci.h"
#include "tests/fixtures/temp_home.h"
#include "tools/disc_image.h"

namespace kestra {
namespace {

using testing::RecordingDialogs;
using testing::RecordingWebOpener;
using testing::TempHome;
using Log = std::vector<std::string>;

// Records every start-up and close-down operation in the order it runs, then does the real work.
class RecordingMainWindow : public TFrmMain {
public:
    // The public constructor delegates to the private one so that a single device is built first
    // and then handed both to the TFrmMain base and to the device member.
    RecordingMainWindow(std::shared_ptr<Log> urls, std::shared_ptr<Log> steps)
        : RecordingMainWindow(urls, steps, RecordingDevice(steps)) {}

    // Tests script the device's answers through this pointer, e.g. Always("status cdaudio media
    // present", "false") for a drive with no disc.
    std::shared_ptr<testing::ScriptedMci> device;

    // When a hook's name equals this, Step throws "Read Error" after logging it, so the failing
    // hook is still the last entry in the log.
    std::string failAt;  // a step that throws instead of running

protected:
    // Logging comes before the throw; AFailingCreationStepIsShownAndSkipsTheRest relies on
    // steps->back() being the hook that failed.
    void Step(const std::string& name) {
        steps_->push_back(name);
        if (name == failAt) {
            throw std::runtime_error("Read Error");
        }
    }
    // The comma operator runs Step first and then the base call, and yields the base's bool; if
    // Step throws, the base hook never runs.
    bool LoadDriveList() override { return Step("LoadDriveList"), TFrmMain::LoadDriveList(); }
    void OpenHistoryFile() override { Step("OpenHistoryFile"), TFrmMain::OpenHistoryFile(); }
    void LoadCategoryList() override { Step("LoadCategoryList"), TFrmMain::LoadCategoryList(); }
    void LoadOptions() override { Step("LoadOptions"), TFrmMain::LoadOptions(); }
    void LoadSaveToList() override { Step("LoadSaveToList"), TFrmMain::LoadSaveToList(); }
    void EnableTimer() override { Step("EnableTimer"), TFrmMain::EnableTimer(); }
    void LoadDiscToc() override { Step("LoadDiscToc"), TFrmMain::LoadDiscToc(); }
    // On close-down the three cdaudio commands are logged after this entry, which
    // ExitAndTheFrameCloseTakeTheSamePath expects.
    void CloseCDHandle() override { Step("CloseCDHandle"), TFrmMain::CloseCDHandle(); }

private:
    // Receives the device built by RecordingDevice so the base class and the device member share
    // it.
    RecordingMainWindow(std::shared_ptr<Log> urls, std::shared_ptr<Log> steps,
                        std::shared_ptr<testing::ScriptedMci> mci)
        : TFrmMain(std::make_unique<RecordingWebOpener>(urls), mci), device(mci), steps_(std::move(steps)) {}
    // A device with a stopped disc whose commands join the steps; the timer's status queries are
    // polls, not start-up or close-down steps, so they are left out.
    static std::shared_ptr<testing::ScriptedMci> RecordingDevice(std::shared_ptr<Log> steps) {
        auto mci = testing::StoppedDiscMci();
        // The lambda holds its own copy of the shared log pointer, so the log outlives the window
        // as long as the device does.
        mci->OnCommand = [steps](const std::string& command) {
            // rfind with position 0 tests for a prefix: "status cdaudio mode" is skipped, while
            // "stop cdaudio" is logged as "mci stop cdaudio".
            if (command.rfind("status ", 0) != 0) {
                steps->push_back("mci " + command);
            }
        };
        return mci;
    }

    std::shared_ptr<Log> steps_;
};

// Each test gets its own temporary home, where AddDisc writes disc images, and its own dialog
// recorder and logs, so no state carries over between tests.
class MainWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<RecordingMainWindow> MakeWindow() {
        return std::make_unique<RecordingMainWindow>(urls, steps);
    }
    TempHome home;
    // Records each dialog the window would show, with its kind, caption and text, in place of
    // showing it.
    RecordingDialogs dialogs;
    std::shared_ptr<Log> urls = std::make_shared<Log>();
    std::shared_ptr<Log> steps = std::make_shared<Log>();
};

// The device commands expected in this order both right after LoadDriveList at start-up and right
// after CloseCDHandle at close-down.
const Log kCdAudioCommands = {"mci open cdaudio wait shareable", "mci stop cdaudio",
                              "mci set cdaudio time format tmsf wait"};

TEST_F(MainWindowTest, HasEveryControlWithItsCaption) {
    auto w = MakeWindow();
    struct Button {
        QPushButton* button;
        const char* caption;
    };
    // ASSERT_NE stops the test at a missing button, so the text and visibility checks never
    // dereference null.
    for (auto [button, caption] : std::initializer_list<Button>{{w->BtnToMP3, "To MP3"},
                                                                {w->BtnToWAV, "To WAV"},
                                                                {w->BtnStop, "Stop"},
                                                                {w->BtnHistory, "History"},
                                                                {w->BtnOption, "Option"},
                                                                {w->BtnAddC, "Add"},
                                                                {w->BtnPlay, "Play"},
                                                                {w->BtnPlayStop, "Stop"},
                                                                {w->BtnPrv, "Previous"},
                                                                {w->BtnNext, "Next"},
                                                                {w->BtnEject, "Eject"},
                                                                {w->BtnCDDB, "CDDB"}}) {
        ASSERT_NE(button, nullptr) << caption;
        EXPECT_EQ(button->text(), caption);
        EXPECT_TRUE(button->isVisibleTo(w.get())) << caption;
    }
    // Stop starts disabled, since it only applies to a running job, while To MP3 starts enabled.
    EXPECT_FALSE(w->BtnStop->isEnabled());
    EXPECT_TRUE(w->BtnToMP3->isEnabled());

    EXPECT_EQ(w->GroupRip->title(), "CD To MP3/WAV");
    EXPECT_EQ(w->GroupCD->title(), "CD List");
    EXPECT_EQ(w->LblVersion->text(), "KESTRA v3.04");
    EXPECT_TRUE(w->CBoCategory->isEditable());
    EXPECT_TRUE(w->CboDir->isEditable());
    EXPECT_FALSE(w->CDROMList->isEditable());
    EXPECT_EQ(w->EdtMasterName->toolTip(), "Master File Name");
    EXPECT_EQ(w->EdtSubName->toolTip(), "Sub File Name");
    EXPECT_EQ(w->ProgressBar1->toolTip(), "To MP3/WAV");
    EXPECT_EQ(w->PBarCDDB->toolTip(), "Get CDDB");
    EXPECT_EQ(w->ProgressBar1->maximum(), 100);
    EXPECT_EQ(w->PBarCDDB->maximum(), 100);
    EXPECT_TRUE(w->LblMSG->font().bold());
    EXPECT_EQ(w->LblCD->alignment(), Qt::AlignCenter);

    // The captions are found by text over all child labels, because these labels are not reached
    // through named members.
    QStringList labels;
    for (QLabel* label : w->findChildren<QLabel*>()) {
        labels << label->text();
    }
    for (const char* text : {"Category:", "Save To:", "Driver:", "Master Name:", "Sub Name:"}) {
        EXPECT_TRUE(labels.contains(text)) << text;
    }

    // The settings group exists but starts hidden inside the window.
    EXPECT_FALSE(w->GroupSetting->isVisibleTo(w.get()));
    EXPECT_EQ(w->GroupSetting->title(), "Setting");
}

TEST_F(MainWindowTest, TrackListHasItsColumnsAndMarkingMenu) {
    auto w = MakeWindow();
    const QStringList titles = {"ID", "Master Name", "Sub Name", "Lenght", "File Size"};
    // Pixel widths of the five columns, checked in the same order as the titles.
    const int widths[] = {50, 84, 66, 60, 72};
    ASSERT_EQ(w->ListView1->columnCount(), 5);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(w->ListView1->headerItem()->text(c), titles[c]);
        EXPECT_EQ(w->ListView1->columnWidth(c), widths[c]);
    }
    EXPECT_EQ(w->ListView1->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(w->ListView1->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(w->ListView1->editTriggers(), QAbstractItemView::NoEditTriggers);

    QStringList items;
    for (QAction* action : w->PopupMenu1->actions()) {
        items << action->text();
    }
    // The track list's context menu must list its marking commands in exactly this order.
    EXPECT_EQ(items, QStringList({"Mark", "Clear", "Mark All", "Clear All", "UnMark", "UnMark All"}));
}

TEST_F(MainWindowTest, MainMenuHoldsFileAndAbout) {
    auto w = MakeWindow();
    QStringList menus;
    QStringList items;
    for (QAction* menu : w->menuBar()->actions()) {
        menus << menu->text();
        for (QAction* item : menu->menu()->actions()) {
            items << menu->text() + ">" + item->text();
        }
    }
    // "&" marks each entry's key for the keyboard (Alt+F, Alt+A).
    EXPECT_EQ(menus, QStringList({"&File", "&About"}));
    // Each entry is prefixed with its menu's text and ">", so an item that moves to another menu
    // fails the comparison.
    EXPECT_EQ(items, QStringList({"&File>E&xit", "&About>&Help", "&About>Home &Page", "&About>&About"}));
}

TEST_F(MainWindowTest, ClientAreaIsFixedAndCannotBeResizedOrMaximised) {
    auto w = MakeWindow();
    w->FormCreate();
    w->show();
    // The client area is 705 by 515; with minimum equal to maximum, neither resize(900, 700) nor
    // showMaximized changes the outer size.
    EXPECT_EQ(w->centralWidget()->size(), QSize(705, 515));
    const QSize size = w->size();
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    w->resize(900, 700);
    EXPECT_EQ(w->size(), size);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    w->showMaximized();
    EXPECT_EQ(w->size(), size);
}

TEST_F(MainWindowTest, CreationRunsItsStepsInOrderAndStartsTheTimerLast) {
    auto w = MakeWindow();
    w->FormCreate();
    // Expected order: drive list, then the three device commands, then history, categories,
    // options and Save To list, with the timer enabled last.
    Log expected = {"LoadDriveList"};
    expected.insert(expected.end(), kCdAudioCommands.begin(), kCdAudioCommands.end());
    expected.insert(expected.end(),
                    {"OpenHistoryFile", "LoadCategoryList", "LoadOptions", "LoadSaveToList", "EnableTimer"});
    EXPECT_EQ(*steps, expected);
    EXPECT_TRUE(w->Timer1->isActive());
    // The timer polls the drive every 900 ms; FormCreate also sets the global FrmMain to this
    // window.
    EXPECT_EQ(w->Timer1->interval(), 900);
    EXPECT_EQ(FrmMain, w.get());
}

TEST_F(MainWindowTest, AFailingCreationStepIsShownAndSkipsTheRest) {
    auto w = MakeWindow();
    // With LoadOptions failing, LoadSaveToList and EnableTimer never run and the timer stays off,
    // yet the window can still be shown.
    w->failAt = "LoadOptions";
    w->FormCreate();
    EXPECT_EQ(steps->back(), "LoadOptions");
    EXPECT_FALSE(w->Timer1->isActive());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "error");
    EXPECT_EQ(dialogs.shown[0].caption, "Kestra");
    // The dialog adds a full stop to the exception's message "Read Error".
    EXPECT_EQ(dialogs.shown[0].text, "Read Error.");
    w->show();
    EXPECT_TRUE(w->isVisible());
}

TEST_F(MainWindowTest, ExitAndTheFrameCloseTakeTheSamePath) {
    // Both the Exit menu item and closing the frame must give the same close-down log.
    for (bool byMenu : {true, false}) {
        steps->clear();
        urls->clear();
        auto w = MakeWindow();
        w->FormCreate();
        w->show();
        // Cleared after FormCreate so the log holds only close-down steps.
        steps->clear();
        if (byMenu) {
            w->Exit1->trigger();
        } else {
            w->close();
        }
        EXPECT_FALSE(w->isVisible());
        Log expected = {"CloseCDHandle"};
        expected.insert(expected.end(), kCdAudioCommands.begin(), kCdAudioCommands.end());
        EXPECT_EQ(*steps, expected) << (byMenu ? "menu" : "frame");
        EXPECT_TRUE(urls->empty());
        w.reset();
        // The home page opens only when the window is destroyed, not when it closes, so urls stays
        // empty until reset.
        EXPECT_EQ(*urls, Log({HomePageUrl().toStdString()}));
    }
}

TEST_F(MainWindowTest, DraggingAStatusLineOrAStripMovesTheWindow) {
    auto w = MakeWindow();
    w->FormCreate();
    w->show();
    // Each of the four handles, two status lines and two strips, must move the window by the full
    // drag of 40 by 25.
    for (QWidget* handle : {static_cast<QWidget*>(w->LblMSG), static_cast<QWidget*>(w->LblCD),
                            static_cast<QWidget*>(w->SideStripLeft), static_cast<QWidget*>(w->LblVersion)}) {
        const QPoint start = w->pos();
        testing::DragBy(handle, QPointF(40, 25));
        EXPECT_EQ(w->pos(), start + QPoint(40, 25)) << handle->objectName().toStdString();
    }
}

// Opens "About" on the menu bar and clicks `item` in it, as a user does with the mouse.
void ClickAboutMenuItem(TFrmMain& w, QAction* item) {
    QMenuBar* bar = w.menuBar();
    QAction* about = nullptr;
    // The menu is found by its text; if none matches, ASSERT_NE returns from this void helper
    // before clicking.
    for (QAction* action : bar->actions())
        if (action->text() == "&About")
            about = action;
    ASSERT_NE(about, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(about).center());
    QMenu* menu = about->menu();
    // The item's geometry is only meaningful once the popup is exposed, so the click waits for it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    EXPECT_FALSE(menu->isVisible());
}

QString PageText(const std::string& url) {
    QFile page(QUrl(QString::fromStdString(url)).toLocalFile());
    // An empty result means the page could not be opened, which the caller turns into an assertion
    // failure.
    return page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString();
}

TEST_F(MainWindowTest, HelpAndHomePageOpenThePagesShippedBesideTheProgram) {
    auto w = MakeWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    struct Case {
        QAction* item;
        const char* file;
        QStringList mentions;
    };
    const Case cases[] = {
        {w->Help1, "manual.html", {"CD To MP3/WAV",    "CD List",  "Driver:",    "Save To:",
                                   "Category:",        "Mark All", "UnMark All", "Sample Rate:",
                                   "Max BitRate:",     "Quality:", "History",    "$KESTRA_HOME",
                                   "~/.config/kestra", "90zo.ini", "90v.ini",    "90zc.ini",
                                   "90zd.ini",         "discs/",   "kestra-cli", "about.html"}},
        {w->HomePage1,
         "about.html",
         {"KESTRA", "Version 3.04", "LAME", "libcdio-paranoia", "Qt 6", "manual.html"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        urls->clear();
        ClickAboutMenuItem(*w, c.item);
        ASSERT_EQ(urls->size(), 1u);
        const QUrl opened(QString::fromStdString(urls->front()));
        EXPECT_TRUE(opened.isLocalFile()) << urls->front();
        // Canonical paths are compared so that different spellings of the same file under
        // KESTRA_BIN_DIR/doc still match.
        EXPECT_EQ(QFileInfo(opened.toLocalFile()).canonicalFilePath(),
                  QFileInfo(QStringLiteral(KESTRA_BIN_DIR "/doc/") + c.file).canonicalFilePath());
        const QString text = PageText(urls->front());
        ASSERT_FALSE(text.isEmpty()) << "the page is missing: " << urls->front();
        // Each expected mention is HTML-escaped before the search, because the pages are HTML and
        // a character such as "&" appears as "&amp;".
        for (const QString& mention : c.mentions)
            EXPECT_TRUE(text.contains(mention.toHtmlEscaped())) << mention.toStdString();
    }
    // The window's version label and the about page name the same version.
    EXPECT_TRUE(PageText(HomePageUrl().toStdString()).contains(w->LblVersion->text().section(" v", 1)));
}

TEST_F(MainWindowTest, ShowsTheFirstDrivesTracksWithTheFirstRowSelected) {
    // Twelve tracks of 75 * 3 + 10 = 235 frames each; at 75 frames per second that is 3 s and 10
    // frames, shown as "00:03,10".
    auto image = home.AddDisc("twelve",
                              std::vector<discimage::TrackSpec>(12, {75 * 3 + 10, discimage::Content::Tone}));
    auto w = MakeWindow();
    w->FormCreate();
    w->show();
    ASSERT_GE(w->CDROMList->count(), 1);
    EXPECT_TRUE(w->CDROMList->currentText().contains("twelve.cue"));
    ASSERT_EQ(w->ListView1->topLevelItemCount(), 12);
    QTreeWidgetItem* first = w->ListView1->topLevelItem(0);
    EXPECT_EQ(first->text(0), "01");
    EXPECT_EQ(first->text(1), "Track");
    EXPECT_EQ(first->text(2), "01");
    EXPECT_EQ(first->text(3), "00:03,10");
    // Tracks start unmarked, and the first row is both current and selected.
    EXPECT_EQ(first->checkState(0), Qt::Unchecked);
    EXPECT_EQ(w->ListView1->currentItem(), first);
    EXPECT_TRUE(first->isSelected());
    EXPECT_EQ(w->ListView1->topLevelItem(11)->text(0), "12");
}

TEST_F(MainWindowTest, ChoosingTheDriveAgainRebuildsTheListAndClearsMarks) {
    home.AddDisc("disc", {{150, discimage::Content::Tone}, {300, discimage::Content::Noise}});
    auto w = MakeWindow();
    w->FormCreate();
    w->show();
    ASSERT_EQ(w->ListView1->topLevelItemCount(), 2);
    w->ListView1->topLevelItem(1)->setCheckState(0, Qt::Checked);
    w->ListView1->topLevelItem(1)->setText(1, "Live");
    // Choosing the already chosen drive again rebuilds the list: the mark and the edited name on
    // row 1 are dropped, and the name boxes show the first row's names.
    emit w->CDROMList->activated(0);
    ASSERT_EQ(w->ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(w->ListView1->topLevelItem(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(w->ListView1->topLevelItem(1)->text(1), "Track");
    EXPECT_EQ(w->EdtMasterName->text(), "Track");
    EXPECT_EQ(w->EdtSubName->text(), "01");
}

TEST_F(MainWindowTest, WithNoDriveTheWindowOpensEmptyAndStillClosesCleanly) {
    // An empty drive list, together with the device reporting no media, gives a window with no
    // drive.
    platform::OverrideDriveList(std::vector<platform::DriveInfo>{});
    auto w = MakeWindow();
    w->device->Always("status cdaudio media present", "false");
    w->FormCreate();
    w->show();
    // The override is lifted once the window is built, so later tests see the real drive list.
    platform::OverrideDriveList(std::nullopt);
    EXPECT_EQ(w->CDROMList->count(), 0);
    EXPECT_EQ(w->ListView1->topLevelItemCount(), 0);
    // With no drive the disc's table of contents is never read, yet closing still sends "stop
    // cdaudio" exactly once.
    EXPECT_EQ(std::count(steps->begin(), steps->end(), "LoadDiscToc"), 0);
    steps->clear();
    w->close();
    EXPECT_EQ(std::count(steps->begin(), steps->end(), "mci stop cdaudio"), 1);
}

}  // namespace
}  // namespace kestra
