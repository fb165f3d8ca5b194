// The main window's hidden setting lists and the option window that edits them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/EncoderSettingLists.h"
#include "app/Frm_Option.h"
#include "encode/LameCoder.h"
#include "platform/profile.h"
#include "tests/encode/encode_audio.h"
#include "tests/encode/fake_lame.h"
#include "tests/fixtures/mouse_drag.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

// The main window's hidden lists, filled as the main window fills them.
class SettingsTest : public ::testing::Test {
protected:
    SettingsTest() {
        for (int i = 0; i < 5; ++i) {
            lists_[i] = new QComboBox(&window_);
            TEncoderSettingLists::FillList(i + 1, lists_[i]);
            lists_[i]->setCurrentIndex(-1);
        }
    }
    std::string OptionsFile() const { return home_.File("90zo.ini"); }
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
    const Case cases[] = {
        {"[option]\nSampleRate=2\nBitRate=5\nMaxBitRate=3\nMode=3\nQuality=3\n", {2, 5, 3, 3, 3}},
        {"[option]\nSampleRate=7\nBitRate=-2\n", {0, 4, 0, 0, 0}},  // the defaults
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testing::WriteAll(OptionsFile(), c.file);
        coder_.SetBitrate(1);
        coder_.SetMode(2);
        settings.LoadOptions();
        EXPECT_EQ(Selected(), c.positions);
        EXPECT_EQ(coder_.Bitrate(), TEncoderSettings::Entries(2)[c.positions[1]].toUInt());
        EXPECT_EQ(static_cast<int>(coder_.Mode()), c.positions[3]);
    }
}

TEST_F(SettingListsTest, OptionWindowClosedUntouchedRewritesTheSamePositions) {
    testing::WriteAll(OptionsFile(), "[option]\nSampleRate=2\nBitRate=5\nMaxBitRate=3\nMode=3\nQuality=3\n");
    settings.LoadOptions();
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

TEST_F(SettingListsTest, CloseKeysTakeTheSelectionsOver) {
    settings.LoadOptions();
    Click([](TFrmOption& w) {
        w.ComboBox2->setCurrentIndex(0);  // 320 kbit/s
        w.ComboBox3->setCurrentIndex(3);  // 160: below the bit rate, accepted without comment
        w.ComboBox4->setCurrentIndex(1);
        QTest::keyClick(&w, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(Saved(), (std::array<int, 5>{0, 0, 3, 1, 0}));
    EXPECT_EQ(coder_.Bitrate(), 320u);
    EXPECT_EQ(coder_.MaxBitrate(), 160u);
    EXPECT_EQ(coder_.Mode(), JSTEREO);

    Click([](TFrmOption& w) {
        w.ComboBox1->setCurrentIndex(1);
        QTest::keyClick(&w, Qt::Key_F4, Qt::AltModifier);
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(Saved(), (std::array<int, 5>{1, 0, 3, 1, 0}));
    EXPECT_EQ(coder_.OutSampleRate(), 32000u);
}

void Send(QWidget* widget, QEvent::Type type, Qt::MouseButton button = Qt::NoButton) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent event(type, at, widget->mapToGlobal(at), button,
                      type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons(),
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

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
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.ImgExitEnter->isHidden());
}

TEST(OptionWindow, ShapeCaptionAndPlace) {
    TFrmOption window;
    EXPECT_EQ(window.size(), QSize(212, 211));
    EXPECT_EQ(window.windowTitle(), "Option");
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_NEAR(window.windowOpacity(), 240.0 / 255.0, 0.01);
    EXPECT_EQ(window.mask().boundingRect(), QRect(0, 0, 212, 211));
    EXPECT_TRUE(window.mask().contains(QPoint(106, 105)));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window.pos(),
              QPoint(screen.x() + (screen.width() - 222) / 2, screen.y() + (screen.height() - 321) / 2));
    QStringList labels;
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
        TFrmOption window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QPoint centre = window.ImgExit->geometry().center();
        if (route == Route::HoverThenWindow || route == Route::HoverThenChildAt) {
            // Across the group onto the control, so that the move is not dropped as a repeat.
            QTest::mouseMove(window.windowHandle(), window.GroupBox3->geometry().center());
            QTest::mouseMove(window.windowHandle(), centre);
            ASSERT_EQ(window.childAt(centre), window.ImgExitEnter);
        }
        if (route == Route::HoverThenWindow || route == Route::WindowOnly) {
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
