#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "tests/fixtures/run_cli.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using discimage::Content;
using testing::TempHome;

// The list holds eight entries: a disc that plays must never lose its place to an image that
// cannot be opened, and what did not fit is counted so the user can be told.
TEST(DriveList, WorkingImagesComeFirstAndTheRestIsCounted) {
    struct Case {
        const char* name;
        std::vector<std::string> broken;   // garbage .cue files
        std::vector<std::string> working;  // images that open
        std::vector<std::string> listed;   // the images' files in list order, after any real drive
    };
    const Case cases[] = {
        {"all fit: broken ones after the working ones", {"a"}, {"b", "c"}, {"b.cue", "c.cue", "a.cue"}},
        {"broken ones that sort first are the ones left out",
         {"a0", "a1", "a2"},
         {"b0", "b1", "b2", "b3", "b4", "b5"},
         {"b0.cue", "b1.cue", "b2.cue", "b3.cue", "b4.cue", "b5.cue", "a0.cue", "a1.cue"}},
        {"more working images than room",
         {"a"},
         {"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8"},
         {"b0.cue", "b1.cue", "b2.cue", "b3.cue", "b4.cue", "b5.cue", "b6.cue", "b7.cue"}},
        {"nothing left out", {}, {"b"}, {"b.cue"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        for (const std::string& name : c.broken) {
            std::ofstream(home.Discs() + name + ".cue") << "\x01garbage\nTRACK nonsense\n";
        }
        for (const std::string& name : c.working) {
            home.AddDisc(name, {{75, Content::Silence}});
        }
        platform::RefreshDriveList();
        const std::vector<platform::DriveInfo> drives = platform::ListDrives();
        std::vector<std::string> images;
        std::size_t realDrives = 0;
        for (const platform::DriveInfo& drive : drives) {
            if (drive.image) {
                images.push_back(std::filesystem::path(drive.source).filename().string());
            } else {
                ++realDrives;
            }
        }
        // A machine with CD drives lists them first; they leave less room for the images.
        const std::size_t room = platform::kMaxDrives - std::min(platform::kMaxDrives, realDrives);
        std::vector<std::string> expected = c.listed;
        expected.resize(std::min(expected.size(), room));
        EXPECT_EQ(images, expected);
        EXPECT_LE(drives.size(), platform::kMaxDrives);
        const std::size_t found = c.broken.size() + c.working.size();
        EXPECT_EQ(platform::DrivesLeftOut(), static_cast<int>(found - images.size()));
    }
}

int ListedImages() {
    int count = 0;
    for (const platform::DriveInfo& drive : platform::ListDrives()) {
        count += drive.image ? 1 : 0;
    }
    return count;
}

// kestra-cli and tests that pass an image of their own give the whole list themselves.
TEST(DriveList, AnOverriddenListLeavesNothingOut) {
    TempHome home;
    for (int i = 0; i < 10; ++i) {
        home.AddDisc("d" + std::to_string(i), {{75, Content::Silence}});
    }
    const int leftOut = 10 - ListedImages();
    EXPECT_GE(leftOut, 2);
    EXPECT_EQ(platform::DrivesLeftOut(), leftOut);
    platform::OverrideDriveList(std::vector<platform::DriveInfo>{{"/x.cue", "x", true}});
    EXPECT_EQ(platform::DrivesLeftOut(), 0);
    platform::OverrideDriveList(std::nullopt);
    EXPECT_EQ(platform::DrivesLeftOut(), leftOut);
}

// kestra-cli drives keeps one line per listed drive on stdout and says on stderr what is missing.
TEST(DriveList, KestraCliDrivesSaysWhatDidNotFit) {
    TempHome home;
    for (int i = 0; i < 10; ++i) {
        home.AddDisc("d" + std::to_string(i), {{75, Content::Silence}});
    }
    const testing::CliRun run = testing::RunCli({"drives"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.count('\n'), static_cast<int>(platform::kMaxDrives));
    const int leftOut = 10 - ListedImages();
    EXPECT_EQ(run.err.toStdString(), "kestra-cli: " + std::to_string(leftOut) +
                                         " more drives or images did not fit into the list of 8\n");
}

}  // namespace
}  // namespace kestra
