// The theme keeps every drop-down readable: the chosen entry in the box, and the rows of its open
// list, hovered or not, whatever palette the desktop hands the program.
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QTest>
#include <cmath>
#include <memory>

#include "app/Frm_Main.h"
#include "app/Frm_Option.h"
#include "tests/fixtures/recording_web_opener.h"
#include "tests/fixtures/scripted_mci.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

// Relative luminance and contrast ratio as WCAG 2 defines them; 4.5 is its floor for body text.
double Luminance(QColor c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(QColor a, QColor b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The commonest colour of `area` is its background; the pixel farthest from it is the core of a
// glyph. Text drawn in the background's colour leaves every pixel alike: a ratio of 1.
double TextContrast(const QImage& shot, const QRect& area) {
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), background = it.key();
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, Contrast(QColor(it.key()), QColor(background)));
    return best;
}

constexpr double kReadable = 4.5;

QPalette DarkDesktop() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    return dark;
}

// The program's theme over a given desktop palette; the test program's own look comes back after.
class ThemeTest : public ::testing::Test {
protected:
    ~ThemeTest() override {
        qApp->setStyleSheet(QString());
        QApplication::setStyle(QStyleFactory::create(styleName_));
        QApplication::setPalette(palette_);
    }
    void Apply(const QPalette& desktop) {
        QApplication::setPalette(desktop);
        ui::ApplyTheme(*qApp);
    }

    // Checks the closed box, with and without focus, then opens its list, hovers over another row
    // with the mouse and checks the hovered row and a plain one.
    void ExpectReadable(QComboBox* box) {
        SCOPED_TRACE(box->objectName().toStdString() + " showing \"" + box->currentText().toStdString() +
                     "\"");
        ASSERT_GE(box->count(), 2);
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = box->isEditable();
        const QRect field =
            box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        EXPECT_GE(TextContrast(box->grab().toImage(), field), kReadable) << "chosen entry";
        box->setFocus();
        EXPECT_GE(TextContrast(box->grab().toImage(), field), kReadable) << "chosen entry with focus";

        box->showPopup();
        QAbstractItemView* list = box->view();
        QWidget* popup = list->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        const int chosen = box->currentIndex();
        const int hovered = chosen == 0 ? 1 : 0;
        const QRect hoveredRow = list->visualRect(list->model()->index(hovered, 0));
        const QRect plainRow = list->visualRect(list->model()->index(chosen, 0));
        // From the chosen row onto the other, so that no move repeats the last known position.
        QTest::mouseMove(popup->windowHandle(), list->viewport()->mapTo(popup, plainRow.center()));
        QTest::mouseMove(popup->windowHandle(), list->viewport()->mapTo(popup, hoveredRow.center()));
        EXPECT_EQ(list->currentIndex().row(), hovered);
        const QImage rows = list->viewport()->grab().toImage();
        EXPECT_GE(TextContrast(rows, hoveredRow), kReadable) << "hovered row of the open list";
        EXPECT_GE(TextContrast(rows, plainRow), kReadable) << "plain row of the open list";
        EXPECT_NE(rows.pixel(hoveredRow.topLeft() + QPoint(1, 1)),
                  rows.pixel(plainRow.topLeft() + QPoint(1, 1)))
            << "the hovered row stands out";
        box->hidePopup();
    }

    struct Desktop {
        const char* name;
        QPalette palette;
    };
    const Desktop desktops_[2] = {{"light desktop", QApplication::palette()},
                                  {"dark desktop", DarkDesktop()}};

private:
    QString styleName_ = QApplication::style()->name();
    QPalette palette_ = QApplication::palette();
};

TEST_F(ThemeTest, OptionListsAreReadableClosedOpenAndHovered) {
    for (const Desktop& desktop : desktops_) {
        SCOPED_TRACE(desktop.name);
        Apply(desktop.palette);
        TFrmOption window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.ComboBox4->setCurrentIndex(1);  // a chosen entry in the middle of its list
        for (QComboBox* box : window.Lists())
            ExpectReadable(box);
    }
}

TEST_F(ThemeTest, DriverListIsReadableClosedOpenAndHovered) {
    for (const Desktop& desktop : desktops_) {
        SCOPED_TRACE(desktop.name);
        Apply(desktop.palette);
        testing::TempHome home;
        home.AddDisc("first", {{75 * 4, discimage::Content::Tone}});
        home.AddDisc("second", {{75 * 4, discimage::Content::Tone}});
        TFrmMain window(
            std::make_unique<testing::RecordingWebOpener>(std::make_shared<std::vector<std::string>>()),
            testing::StoppedDiscMci());
        window.FormCreate();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ExpectReadable(window.CDROMList);
    }
}

}  // namespace
}  // namespace kestra
