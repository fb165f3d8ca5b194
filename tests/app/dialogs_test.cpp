/*
 * Drives the Choose dialog as a user would and checks that it returns the position of the answer
 * picked. Before each call, a zero-delay timer is queued. It fires inside the box's own modal
 * loop, finds the active modal box and clicks a button or presses a key. Enter gives the first
 * answer and Escape the last.
 */
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace kestra {
namespace {

// Answers the next modal box the way a user would, once it is on screen.
void WhenTheBoxOpens(std::function<void(QMessageBox*)> answer) {
    // The timer must be queued before Choose, because Choose does not return until the box closes.
    // An ASSERT failing inside the lambda only leaves the lambda.
    QTimer::singleShot(0, [answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        answer(box);
    });
}

// Returns null when no button has the given caption; the caller asserts against that.
QPushButton* ButtonOf(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            return qobject_cast<QPushButton*>(button);
        }
    }
    return nullptr;
}

const QStringList kAnswers = {"Replace", "Keep both", "Skip"};

TEST(ChooseDialog, AClickedButtonGivesItsPlaceAmongTheAnswers) {
    for (int i = 0; i < kAnswers.size(); ++i) {
        QString shownText;
        WhenTheBoxOpens([&, i](QMessageBox* box) {
            shownText = box->text();
            QPushButton* button = ButtonOf(box, kAnswers[i]);
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
        });
        EXPECT_EQ(ui::Dialogs().Choose(nullptr, "Kestra", "a.wav already exists.", kAnswers), i);
        EXPECT_EQ(shownText, "a.wav already exists.");
    }
}

TEST(ChooseDialog, EnterTakesTheFirstAnswerAndEscapeTheLast) {
    struct Case {
        Qt::Key key;
        int answer;
    };
    // Escape maps to 2, the last of the three answers.
    for (auto c : {Case{Qt::Key_Return, 0}, Case{Qt::Key_Escape, 2}}) {
        WhenTheBoxOpens([&](QMessageBox* box) { QTest::keyClick(box, c.key); });
        EXPECT_EQ(ui::Dialogs().Choose(nullptr, "Kestra", "a.wav already exists.", kAnswers), c.answer)
            << c.key;
    }
}

}  // namespace
}  // namespace kestra
