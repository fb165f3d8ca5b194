#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/fixtures/recording_dialogs.h"
#include "ui/error_display.h"

namespace kestra::ui {
namespace {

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
    EXPECT_EQ(TitleFromProgramFile("/usr/bin/KESTRA.EXE"), "Kestra");
    EXPECT_EQ(TitleFromProgramFile("kestra.bin.old"), "Kestra");
}

TEST(ErrorDisplay, AGuardedHandlerThatThrowsIsShownAndAbandoned) {
    testing::RecordingDialogs dialogs;
    bool after = false;
    Guard([&] {
        throw std::runtime_error("Write error");
        after = true;
    });
    EXPECT_FALSE(after);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "error");
    EXPECT_EQ(dialogs.shown[0].caption, "Kestra");
    EXPECT_EQ(dialogs.shown[0].text, "Write error.");

    Guard([] {});
    EXPECT_EQ(dialogs.shown.size(), 1u);
}

}  // namespace
}  // namespace kestra::ui
