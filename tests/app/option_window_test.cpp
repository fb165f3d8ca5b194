// The main window's hidden setting lists and the option window that edits them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "app/EncoderSettingLists.h"
#include "app/Frm_Option.h"
#include "encode/LameCoder.h"
#include "platform/profile.h"
#include "rip/ReadOffsets.h"
#include "tests/encode/encode_audio.h"
#include "tests/encode/fake_lame.h"
#include "tests/fixtures/cddb_server.h"
#include "tests/fixtures/mouse_drag.h"
#include "tests/fixtures/offset_entry.h"
#include "tests/fixtures/recording_dialogs.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

// The main window's hidden lists, filled as the main window fills them.
class SettingsTest : public ::testing::Test {
protected:
    // The five combo boxes are children of window_, which deletes them. FillList is given the list
    // numbers 1 to 5. An index of -1 leaves each list with no selection, so loading has to set
    // every one.
    SettingsTest() {
        for (int i = 0; i < 5; ++i) {
            lists_[i] = new QComboBox(&window_);
            TEncoderSettingLists::FillList(i + 1, lists_[i]);
            lists_[i]->setCurrentIndex(-1);
        }
    }
    std::string OptionsFile() const { return home_.File("90zo.ini"); }
    // Reads the five positions back from the file's "option" section; -1 marks a missing key.
    std::array<int, 5> Saved() {
        platform::IniFile ini(OptionsFile());
        std::array<int, 5> positions{};
        const char* keys[5] = {"SampleRate", "BitRate", "MaxBitRate", "Mode", "Quality"};
        for (int i = 0; i < 5; ++i)
            positions[i] = ini.ReadInteger("option", keys[i], -1);
        return positions;
    }
    std::array<int, 5> Selected() const {
        std::array<int, 5> positions{};
        for (int i = 0; i < 5; ++i)
            positions[i] = lists_[i]->currentIndex();
        return positions;
    }
    testing::TempHome home_;
    testing::FakeLame fake_;
    // Declared after fake_, so fake_ already exists when the coder is built from it.
    TLameCoder coder_{nullptr, fake_};
    QWidget window_;
    std::array<QComboBox*, 5> lists_{};
};

// Built after the lists exist.
class SettingListsTest : public SettingsTest {
protected:
    SettingListsTest() : settings(&coder_, lists_) {}
    // Runs `inside` on the option window once it is shown, then closes it if still open.
    void Click(std::function<void(TFrmOption&)> inside) {
        // singleShot(0) queues the lambda. It can run only once the option window's event loop is
        // turning, and by then the window must be the active modal widget. An ASSERT inside the
        // lambda leaves only the lambda.
        QTimer::singleShot(0, [inside] {
            auto* window = qobject_cast<TFrmOption*>(QApplication::activeModalWidget());
            ASSERT_NE(window, nullptr);
            inside(*window);
            if (window->isVisible())
                window->close();
        });
        settings.BtnOptionClick(&window_);
    }
    TEncoderSettingLists settings;
};

TEST_F(SettingListsTest, LoadingSelectsTheFilePositionsAndStartsTheEncoder) {
    struct Case {
        const char* file;
        std::array<int, 5> positions;
    };
    // The first case takes valid positions as they are. In the second, SampleRate=7 is out of
    // range, BitRate=-2 is negative and the other keys are missing; all of them fall back to the
    // defaults {0, 4, 0, 0, 0}.
    const Case cases[] = {
        {"[option]\nSampleRate=2\nBitRate=5\nMaxBitRate=3\nMode=3\nQuality=3\n", {2, 5, 3, 3, 3}},
        {"[option]\nSampleRate=7\nBitRate=-2\n", {0, 4, 0, 0, 0}},  // the defaults
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testing::WriteAll(OptionsFile(), c.file);
        // The coder is given other values first, so the checks prove that LoadOptions passed the
        // loaded positions on.
        coder_.SetBitrate(1);
        coder_.SetMode(2);
        settings.LoadOptions();
        EXPECT_EQ(Selected(), c.positions);
        // The coder's bit rate is the text of list 2 at the loaded position, and its mode is the
        // mode position itself.
        EXPECT_EQ(coder_.Bitrate(), TEncoderSettings::Entries(2)[c.positions[1]].toUInt());
        EXPECT_EQ(static_cast<int>(coder_.Mode()), c.positions[3]);
    }
}

TEST_F(SettingListsTest, OptionWindowClosedUntouchedRewritesTheSamePositions) {
    testing::WriteAll(OptionsFile(), "[option]\nSampleRate=2\nBitRate=5\nMaxBitRate=3\nMode=3\nQuality=3\n");
    settings.LoadOptions();
    // The file is removed after loading, so whatever it holds afterwards was written when the
    // window closed.
    QFile::remove(QString::fromStdString(OptionsFile()));
    std::array<int, 5> shown{};
    Click([&](TFrmOption& w) {
        for (int i = 0; i < 5; ++i)
            shown[i] = w.Lists()[i]->currentIndex();
        QTest::mouseClick(w.ImgExitEnter, Qt::LeftButton);  // as a click reaches the hover picture
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(shown, (std::array<int, 5>{2, 5, 3, 3, 3}));
    EXPECT_EQ(Saved(), (std::array<int, 5>{2, 5, 3, 3, 3}));
}

// Escape and Alt+F4 each close the window, save its positions and pass them to the coder.
TEST_F(SettingListsTest, CloseKeysTakeTheSelectionsOver) {
    settings.LoadOptions();
    Click([](TFrmOption& w) {
        w.ComboBox2->setCurrentIndex(0);  // 320 kbit/s
        w.ComboBox3->setCurrentIndex(3);  // 160: below the bit rate, accepted without comment
        w.ComboBox4->setCurrentIndex(1);
        QTest::keyClick(&w, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
    });
    // Only the changed lists move: BitRate 0, MaxBitRate 3 and Mode 1. SampleRate and Quality stay
    // at their default of 0.
    EXPECT_EQ(Saved(), (std::array<int, 5>{0, 0, 3, 1, 0}));
    EXPECT_EQ(coder_.Bitrate(), 320u);
    EXPECT_EQ(coder_.MaxBitrate(), 160u);
    // Mode position 1 is JSTEREO.
    EXPECT_EQ(coder_.Mode(), JSTEREO);

    Click([](TFrmOption& w) {
        w.ComboBox1->setCurrentIndex(1);
        QTest::keyClick(&w, Qt::Key_F4, Qt::AltModifier);
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(Saved(), (std::array<int, 5>{1, 0, 3, 1, 0}));
    // Sample-rate position 1 gives an output rate of 32000.
    EXPECT_EQ(coder_.OutSampleRate(), 32000u);
}

// Builds a mouse event at the widget's centre and hands it straight to the widget with sendEvent,
// bypassing the window system's routing and grabs. The button appears in the buttons state only
// for a press, since on release it is already up.
void Send(QWidget* widget, QEvent::Type type, Qt::MouseButton button = Qt::NoButton) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent event(type, at, widget->mapToGlobal(at), button,
                      type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons(),
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The close control is three stacked pictures: ImgExit plain, ImgExitEnter while hovered and
// ImgExitClick while pressed.
TEST(OptionWindow, CloseControlLooks) {
    TFrmOption window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.ImgExit->isVisible());
    Send(window.ImgExit, QEvent::MouseMove);  // hover
    EXPECT_FALSE(window.ImgExit->isVisible());
    EXPECT_TRUE(window.ImgExitEnter->isVisible());
    Send(window.GroupBox3, QEvent::MouseMove);  // back onto the group
    EXPECT_TRUE(window.ImgExit->isVisible());
    Send(window.ImgExit, QEvent::MouseMove);
    Send(window.ImgExitEnter, QEvent::MouseButtonPress, Qt::LeftButton);  // pressed look
    EXPECT_FALSE(window.ImgExitEnter->isVisible());
    EXPECT_TRUE(window.ImgExitClick->isVisible());
    Send(window.ImgExitClick, QEvent::MouseButtonRelease, Qt::LeftButton);
    // The release on the pressed picture closes the window.
    EXPECT_FALSE(window.isVisible());
    // isHidden checks the picture's own flag, because after the window closes isVisible would be
    // false for every child anyway.
    EXPECT_FALSE(window.ImgExitEnter->isHidden());
}

TEST(OptionWindow, ShapeCaptionAndPlace) {
    TFrmOption window;
    EXPECT_EQ(window.size(), QSize(212, 211));
    EXPECT_EQ(window.windowTitle(), "Option");
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    // The opacity is 240/255, about 0.941, and may differ from that by up to 0.01.
    EXPECT_NEAR(window.windowOpacity(), 240.0 / 255.0, 0.01);
    EXPECT_EQ(window.mask().boundingRect(), QRect(0, 0, 212, 211));
    EXPECT_TRUE(window.mask().contains(QPoint(106, 105)));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The window is centred as if it were 222 by 321, not its own 212 by 211. On a 1280 by 1024
    // screen at 0,0 that gives (529, 351), since 703/2 is cut down to 351.
    EXPECT_EQ(window.pos(),
              QPoint(screen.x() + (screen.width() - 222) / 2, screen.y() + (screen.height() - 321) / 2));
    QStringList labels;
    // The labels are compared in order, so findChildren must return them in this sequence.
    for (QLabel* label : window.GroupBox3->findChildren<QLabel*>())
        labels << label->text();
    EXPECT_EQ(labels, QStringList({"Sample Rate:", "BitRate:", "Max BitRate:", "Mode:", "Quality:"}));
    EXPECT_EQ(window.Label12->text(), "Option");
    EXPECT_TRUE(window.GroupBox3->title().isEmpty());
}

}  // namespace
}  // namespace kestra

namespace kestra {
namespace {

TEST(OptionWindow, TheTitleStripAndItsLabelDragTheWindow) {
    TFrmOption window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Image1 and Label12 are each dragged by (30, 15). The start is read again on each pass, so
    // the second drag is measured from where the first ended.
    for (QWidget* handle : {static_cast<QWidget*>(window.Image1), static_cast<QWidget*>(window.Label12)}) {
        const QPoint start = window.pos();
        testing::DragBy(handle, QPointF(30, 15));
        EXPECT_EQ(window.pos(), start + QPoint(30, 15)) << handle->objectName().toStdString();
    }
}

}  // namespace
}  // namespace kestra

namespace kestra {
namespace {

// One click on the close control as the window system delivers it: the press reaches the picture
// under the mouse, the release the widget that the press grabbed, whichever picture is on top then.
TEST(OptionWindow, OneClickOnTheCloseControlClosesTheWindow) {
    enum class Route { HoverThenWindow, WindowOnly, HoverThenChildAt, ChildAtOnly };
    const std::pair<Route, const char*> routes[] = {
        {Route::HoverThenWindow, "hover, click on the window"},
        {Route::WindowOnly, "click on the window, no hover"},
        {Route::HoverThenChildAt, "hover, click the picture on top"},
        {Route::ChildAtOnly, "click the picture on top, no hover"}};
    for (const auto& [route, name] : routes) {
        SCOPED_TRACE(name);
        // Each route gets a new window, so a window closed by one route does not affect the next.
        TFrmOption window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QPoint centre = window.ImgExit->geometry().center();
        if (route == Route::HoverThenWindow || route == Route::HoverThenChildAt) {
            // Across the group onto the control, so that the move is not dropped as a repeat.
            QTest::mouseMove(window.windowHandle(), window.GroupBox3->geometry().center());
            QTest::mouseMove(window.windowHandle(), centre);
            // After hovering, the hover picture lies on top at the control's centre.
            ASSERT_EQ(window.childAt(centre), window.ImgExitEnter);
        }
        if (route == Route::HoverThenWindow || route == Route::WindowOnly) {
            // A click on the window handle lets Qt find the widget under the point. The other
            // branch clicks the top child directly, at the point mapped into its own coordinates.
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, centre);
        } else {
            QWidget* top = window.childAt(centre);
            ASSERT_NE(top, nullptr);
            QTest::mouseClick(top, Qt::LeftButton, {}, top->mapFrom(&window, centre));
        }
        EXPECT_FALSE(window.isVisible());
    }
}

}  // namespace
}  // namespace kestra

namespace kestra {
namespace {

namespace ar = platform::accuraterip;
using discimage::Content;

// The drive list of one test, the real one back when it goes.
class DriveListOf {
public:
    explicit DriveListOf(std::vector<platform::DriveInfo> drives) {
        platform::OverrideDriveList(std::move(drives));
    }
    ~DriveListOf() { platform::OverrideDriveList(std::nullopt); }
    // Copying is deleted, so only one destructor resets the override.
    DriveListOf(const DriveListOf&) = delete;
    DriveListOf& operator=(const DriveListOf&) = delete;
};

// "Find read offset…" as a user meets it: a real click, the search beside the window against the
// tests' own database, the answer in a message box.
class FindOffsetTest : public ::testing::Test {
protected:
    FindOffsetTest() {
        // Music and noise tracks alternate. ShiftedEntries builds database entries from the image.
        // The server's reply is a pressing at offset 667 with confidence 8, which the expected
        // messages show as +667 and (confidence 8).
        const std::vector<discimage::TrackSpec> tracks = {
            {400, Content::Music}, {350, Content::Noise}, {375, Content::Music}, {300, Content::Noise}};
        image_ = home_.AddDisc("offset", tracks);
        entries_ = std::make_unique<testing::ShiftedEntries>(image_, tracks);
        server_.RawReply("", testing::Http200(entries_->PressingAt(667, 8)));
    }

    // The machine has no CD drive: the one the list names reads the image, which a drive whose
    // reads need no correction would give.
    TOffsetSearch ReadsTheImage() {
        return [this](const platform::DriveInfo& drive, const ar::SearchControl& control) {
            // asked_ records which source the window asked for. The lambda then reads the image
            // whatever that source is.
            asked_.push_back(drive.source);
            // ResolveDrive gives the drive entry for the cue path, and the result is dereferenced
            // without a check.
            return ar::FindReadOffset(*platform::ResolveDrive(image_.cuePath), control);
        };
    }

    // Clicks the button and waits for the answer.
    void FindOffset(TFrmOption& window) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(window.BtnFindOffset, Qt::LeftButton);
        // The button is disabled during the search, so its being enabled again marks the answer;
        // the wait gives up after 60 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.BtnFindOffset->isEnabled(); }, 60000));
    }

    testing::TempHome home_;
    testing::CddbTestServer server_;
    testing::AccurateRipServerOverride accurateRip_{server_};
    testing::RecordingDialogs dialogs_;
    discimage::Image image_;
    std::unique_ptr<testing::ShiftedEntries> entries_;
    std::vector<std::string> asked_;
};

const platform::DriveInfo kDrive{"/dev/sr7", "TSSTcorp CDDVDW SH-224DB", false};

TEST_F(FindOffsetTest, AClickFindsTheOffsetAndKeepsItAsTheDrives) {
    DriveListOf list({kDrive});
    TFrmOption window(nullptr, ReadsTheImage());
    FindOffset(window);
    EXPECT_EQ(asked_, std::vector<std::string>{"/dev/sr7"});
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, "message");
    EXPECT_EQ(dialogs_.shown[0].text,
              "offset +667: tracks 2, 3 match (confidence 8)\nread offset: +667\n\n"
              "The read offset of TSSTcorp CDDVDW SH-224DB is now +667 samples.");
    // The found offset is stored under the drive's model name.
    EXPECT_EQ(TReadOffsets::Load("TSSTcorp CDDVDW SH-224DB", false), 667);
    // The button's text is restored after the search.
    EXPECT_EQ(window.BtnFindOffset->text(), "Find read offset\u2026");
    EXPECT_TRUE(window.isVisible());
}

// Several drives: the user picks one, or cancels and nothing is read.
TEST_F(FindOffsetTest, OfSeveralDrivesTheOneChosenIsSearched) {
    const platform::DriveInfo other{"/dev/sr8", "PLEXTOR DVDR PX-716A", false};
    DriveListOf list({other, kDrive});
    TFrmOption window(nullptr, ReadsTheImage());
    // The answer 2 picks the third button, Cancel. No search runs, and the button is enabled again
    // at once.
    dialogs_.choices = {2};  // Cancel
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.BtnFindOffset, Qt::LeftButton);
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].answers,
              QStringList({"PLEXTOR DVDR PX-716A", "TSSTcorp CDDVDW SH-224DB", "Cancel"}));
    EXPECT_TRUE(window.BtnFindOffset->isEnabled());
    EXPECT_TRUE(asked_.empty());

    // The answer 1 picks the second listed drive, kDrive at /dev/sr7.
    dialogs_.choices = {1};
    FindOffset(window);
    EXPECT_EQ(asked_, std::vector<std::string>{"/dev/sr7"});
    EXPECT_EQ(TReadOffsets::Load("TSSTcorp CDDVDW SH-224DB", false), 667);
    // The other drive reads 0, because nothing was kept for it.
    EXPECT_EQ(TReadOffsets::Load("PLEXTOR DVDR PX-716A", false), 0);
}

// The real search on the image of the drive list: found and said, kept for no drive.
TEST_F(FindOffsetTest, AnImageIsSearchedButKeepsNoOffset) {
    // No search function is passed, so the window runs its own search on the image the list names.
    DriveListOf list({*platform::ResolveDrive(image_.cuePath)});
    TFrmOption window;
    FindOffset(window);
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].text,
              "offset +667: tracks 2, 3 match (confidence 8)\nread offset: +667\n\n"
              "A disc image is read as it is and keeps no read offset.");
    // Not even the settings file is created.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(home_.File("90zo.ini"))));
}

TEST_F(FindOffsetTest, NothingFoundIsSaidAndNothingKept) {
    // The server answers 404, so the database has no entry for the disc.
    server_.RawReply("", testing::kHttp404);
    DriveListOf list({kDrive});
    TFrmOption window(nullptr, ReadsTheImage());
    FindOffset(window);
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].text, "not in the AccurateRip database");
    EXPECT_EQ(TReadOffsets::Load("TSSTcorp CDDVDW SH-224DB", false), 0);
}

// Closing the window while the drive is read stops the search without waiting for it; its answer
// reaches no window.
TEST_F(FindOffsetTest, ClosingTheWindowStopsTheSearch) {
    DriveListOf list({kDrive});
    std::atomic<bool> reading{false};
    std::atomic<bool> stopped{false};
    // The search sets reading, then checks control.stopped() every 5 ms until the window stops it.
    auto search = [&](const platform::DriveInfo&, const ar::SearchControl& control) {
        reading = true;
        while (!control.stopped()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        stopped = true;
        ar::OffsetSearch result;
        result.status = ar::OffsetStatus::Stopped;
        return result;
    };
    {
        // The window lives in a block, so it is destroyed right after close(), while the search
        // may still be running.
        TFrmOption window(nullptr, search);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(window.BtnFindOffset, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reading.load(); }, 10000));
        // The button stays disabled while the drive is read.
        EXPECT_FALSE(window.BtnFindOffset->isEnabled());
        window.close();
    }
    // stopped is set by the search after it sees the stop request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.load(); }, 10000));
    QTest::qWait(50);  // the answer, posted to no window, is dropped
    EXPECT_TRUE(dialogs_.shown.empty());
}

}  // namespace
}  // namespace kestra
