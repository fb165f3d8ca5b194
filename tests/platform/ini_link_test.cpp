// An INI file whose name is a symbolic link: written through when its target can be reached, refused
// (the link kept, nothing made beside it) when it cannot.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "tests/fixtures/file_text.h"

namespace kestra::platform {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using testing::FolderEntries;
using testing::ReadAll;
using testing::WriteAll;


// target builds the link's target from the test's folder; reason is the system error text the
// refusal message must end with.
struct LinkCase {
    const char* name;
    std::function<std::string(const std::string& folder)> target;  // where "90v.ini" points
    std::string reason;  // the refusal's reason, after "it is a symbolic link to <target>, ..."
};

// Each test gets a fresh QTemporaryDir, removed when the fixture is destroyed.
class IniLinkTest : public ::testing::TestWithParam<LinkCase> {
protected:
    std::string Folder() const { return dir_.path().toStdString(); }
    std::string File(const std::string& name) const { return Folder() + "/" + name; }

    QTemporaryDir dir_;
};

// The write must throw ProfileWriteError with the exact message. Afterwards the link must still
// point at the same target, the folder must hold nothing but the link, and a read must fall back
// to its default.
TEST_P(IniLinkTest, AnUnreachableTargetIsRefusedAndTheLinkKept) {
    const LinkCase& c = GetParam();
    const std::string link = File("90v.ini");
    const std::string target = c.target(Folder());
    fs::create_symlink(target, link);
    IniFile ini(link);
    try {
        ini.WriteString("Rip", "Folder", "/music");
        ADD_FAILURE() << "the write should have been refused";
    } catch (const ProfileWriteError& error) {
        const std::string reason =
            "it is a symbolic link to \"" + target + "\", which cannot be reached: " + c.reason;
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + link + " (" + reason + ")");
    }
    EXPECT_EQ(fs::read_symlink(link).string(), target);
    EXPECT_EQ(FolderEntries(Folder()), Strings{"90v.ini"}) << "no file beside the link";
    // Getting the default "none" back shows that nothing was stored anywhere the IniFile reads
    // from.
    EXPECT_EQ(ini.ReadString("Rip", "Folder", "none"), "none");
}

// Relative resolves against the link's own folder, where ../nowhere does not exist. ToItself makes
// the link point at its own path, so resolving it loops until the system gives up.
INSTANTIATE_TEST_SUITE_P(
    Hostile, IniLinkTest,
    ::testing::Values(LinkCase{"Dangling", [](const std::string& f) { return f + "/moved.ini"; },
                               "No such file or directory"},
                      LinkCase{"IntoAMissingFolder", [](const std::string& f) { return f + "/gone/90v.ini"; },
                               "No such file or directory"},
                      LinkCase{"Relative",
                               [](const std::string&) { return std::string("../nowhere/90v.ini"); },
                               "No such file or directory"},
                      LinkCase{"ToItself", [](const std::string& f) { return f + "/90v.ini"; },
                               "Too many levels of symbolic links"}),
    [](const auto& info) { return std::string(info.param.name); });

// The target is tried once as an absolute path and once relative to the link's folder. The write
// must land in real.ini, leave the link as it was, and create no other file in either folder.
TEST(IniLinkWriteThroughTest, AReachableTargetIsWrittenAndTheLinkKept) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    fs::create_directory(folder + "/shared");
    WriteAll(folder + "/shared/real.ini", "[Rip]\nFolder=/old\n");
    for (const std::string& target : {folder + "/shared/real.ini", std::string("shared/real.ini")}) {
        SCOPED_TRACE(target);
        // Removes the previous iteration's link, because fs::create_symlink throws if the path
        // already exists.
        fs::remove(folder + "/90v.ini");
        fs::create_symlink(target, folder + "/90v.ini");
        IniFile(folder + "/90v.ini").WriteString("Rip", "Folder", "/new " + target);
        EXPECT_EQ(fs::read_symlink(folder + "/90v.ini").string(), target);
        EXPECT_EQ(ReadAll(folder + "/shared/real.ini"), "[Rip]\nFolder=/new " + target + "\n");
        EXPECT_EQ(FolderEntries(folder), (Strings{"90v.ini", "shared"}));
        EXPECT_EQ(FolderEntries(folder + "/shared"), Strings{"real.ini"});
    }
}

// A folder that cannot be written, even by root: a read-only file system.
TEST(IniLinkWriteThroughTest, ATargetInAFolderThatCannotBeWrittenIsRefusedAndTheLinkKept) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string readOnly = folder + "/ro";
    fs::create_directory(readOnly);
    WriteAll(readOnly + "/real.ini", "[Rip]\nFolder=/old\n");
    // Bind-mounts the folder onto itself and then remounts that mount read-only. Both steps need
    // privileges, so if either fails, any half-made mount is detached and the test is skipped.
    if (::mount(readOnly.c_str(), readOnly.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, readOnly.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        ::umount2(readOnly.c_str(), MNT_DETACH);
        GTEST_SKIP() << "cannot make a read-only bind mount here (" << std::strerror(errno)
                     << "): needs root outside a locked-down container";
    }
    // Detaches the mount when the test leaves this scope, including early returns from failed
    // assertions, so QTemporaryDir can delete the folder.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{readOnly};
    struct Case {
        std::string target;
        std::string reason;
    };
    // An existing target in the read-only folder is refused with the file system's own error. A
    // missing one is reported as an unreachable link, not as read-only.
    const Case cases[] = {
        {readOnly + "/real.ini", "Read-only file system"},
        {readOnly + "/new.ini", "it is a symbolic link to \"" + readOnly +
                                    "/new.ini\", which cannot be reached: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string link = folder + "/90v.ini";
        fs::remove(link);
        fs::create_symlink(c.target, link);
        try {
            IniFile(link).WriteString("Rip", "Folder", "/new");
            ADD_FAILURE() << "the write should have been refused";
        } catch (const ProfileWriteError& error) {
            EXPECT_EQ(std::string(error.what()), "Unable to write to " + link + " (" + c.reason + ")");
        }
        EXPECT_EQ(fs::read_symlink(link).string(), c.target);
        // real.ini keeps its old text in both cases.
        EXPECT_EQ(ReadAll(readOnly + "/real.ini"), "[Rip]\nFolder=/old\n");
        EXPECT_EQ(FolderEntries(folder), (Strings{"90v.ini", "ro"}));
    }
}

}  // namespace
}  // namespace kestra::platform
