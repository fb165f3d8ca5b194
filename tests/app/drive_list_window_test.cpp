// The main window's drive list keeps at most eight entries; the ones left out are counted in the
// message line, so that a user with more images than that knows some are missing.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <memory>

#include "app/Frm_Main.h"
#include "platform/drives.h"
#include "tests/fixtures/recording_dialogs.h"
#include "tests/fixtures/recording_web_opener.h"
#include "tests/fixtures/scripted_mci.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using discimage::Content;

std::unique_ptr<TFrmMain> OpenWindow() {
    auto urls = std::make_shared<std::vector<std::string>>();
    auto window = std::make_unique<TFrmMain>(std::make_unique<testing::RecordingWebOpener>(urls),
                                             testing::StoppedDiscMci());
    window->FormCreate();
    return window;
}

TEST(DriveListWindow, TheEntriesLeftOutAreCountedInTheMessageLine) {
    testing::TempHome home;
    testing::RecordingDialogs dialogs;
    // Real drives, if the machine has any, come first and leave still fewer places for the images.
    const int realDrives = static_cast<int>(platform::ListDrives().size());
    for (int i = 0; i < 10; ++i) {
        home.AddDisc("disc" + std::to_string(i), {{75, Content::Tone}});
    }
    auto window = OpenWindow();
    EXPECT_EQ(window->CDROMList->count(), 8);
    const int leftOut = realDrives + 10 - 8;
    const QString expected =
        leftOut == 1 ? "1 drive or image was left out (at most 8 are listed)"
                     : QString("%1 drives or images were left out (at most 8 are listed)").arg(leftOut);
    EXPECT_EQ(window->LblMSG->text(), expected);
}

TEST(DriveListWindow, AFullListWithNothingLeftOutSaysNothing) {
    testing::TempHome home;
    testing::RecordingDialogs dialogs;
    const int realDrives = static_cast<int>(platform::ListDrives().size());
    for (int i = realDrives; i < 8; ++i) {
        home.AddDisc("disc" + std::to_string(i), {{75, Content::Tone}});
    }
    auto window = OpenWindow();
    EXPECT_EQ(window->CDROMList->count(), 8);
    EXPECT_EQ(window->LblMSG->text(), "");
}

}  // namespace
}  // namespace kestra
