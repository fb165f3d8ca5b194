/*
 * Checks how errors are worded and shown. A full stop is added after some final characters, the
 * window title comes from the program file's name, and Guard catches an exception from a handler.
 * Guard shows the message as an error dialog, here recorded rather than displayed, and lets the
 * event loop carry on.
 */
#include "ui/error_display.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/fixtures/recording_dialogs.h"

namespace kestra::ui {
namespace {

// A full stop is added only when the last character sorts after '.'. '!' and '-' sort before '.'
// and stay bare, while 'r', '5', '?' and '/' sort after and gain one. An empty message stays
// empty.
TEST(ErrorDisplay, AppendsAFullStopOnlyAfterCharactersSortingAfterIt) {
    struct Case {
        const char* message;
        const char* shown;
    };
    for (auto [message, shown] : std::initializer_list<Case>{
             {"Read Error", "Read Error."},
             {"Input error!", "Input error!"},
             {"Done.", "Done."},
             {"Value is 5", "Value is 5."},
             {"Is it?", "Is it?."},  // '?' sorts after '.'
             {"Cannot open file \"a.wav\". No such file", "Cannot open file \"a.wav\". No such file."},
             {"path/", "path/."},
             {"a-", "a-"},
             {"", ""},
         }) {
        EXPECT_EQ(ErrorDisplayText(message), shown) << message;
    }
}

TEST(ErrorDisplay, TitleComesFromTheProgramFile) {
    EXPECT_EQ(ApplicationTitle(), "Kestra");
    // The expected title is the base name up to its first dot, with only the first letter capital:
    // "KESTRA.EXE" and "kestra.bin.old" both give "Kestra".
    EXPECT_EQ(TitleFromProgramFile("/usr/bin/KESTRA.EXE"), "Kestra");
    EXPECT_EQ(TitleFromProgramFile("kestra.bin.old"), "Kestra");
}

TEST(ErrorDisplay, AGuardedHandlerThatThrowsIsShownAndTheEventLoopGoesOn) {
    testing::RecordingDialogs dialogs;
    // Three events in a row: a handler that stops half-way with an error, then two more. Every
    // event still runs, and the error is on screen before the next one.
    std::vector<std::string> ran;
    size_t shownBeforeNext = 0;
    // Three zero-delay timers are queued in order. The loop's quit is queued last, so both handler
    // events run before exec returns.
    QTimer::singleShot(0, [&] {
        Guard([&] {
            ran.push_back("handler");
            throw std::runtime_error("Write error");
        });
        // This step being reached shows that Guard returns normally after the throw.
        ran.push_back("after the guard");
    });
    QTimer::singleShot(0, [&] {
        // Counting dialogs at the start of the second event proves the error was shown before that
        // event ran.
        shownBeforeNext = dialogs.shown.size();
        ran.push_back("next event");
        Guard([&] { ran.push_back("quiet handler"); });
    });
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();

    EXPECT_EQ(ran, (std::vector<std::string>{"handler", "after the guard", "next event", "quiet handler"}));
    EXPECT_EQ(shownBeforeNext, 1u);
    ASSERT_EQ(dialogs.shown.size(), 1u);  // the handler that did not throw shows nothing
    EXPECT_EQ(dialogs.shown[0].kind, "error");
    EXPECT_EQ(dialogs.shown[0].caption, "Kestra");
    EXPECT_EQ(dialogs.shown[0].text, "Write error.");
}

}  // namespace
}  // namespace kestra::ui
