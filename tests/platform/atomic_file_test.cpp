#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/file_text.h"
#include "tests/platform/filling_disk.h"

namespace kestra::platform {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Step = FileWriteError::Step;

using testing::FolderEntries;
using testing::ReadAll;
using testing::WriteAll;


// A PID that no process holds now: a child that has already been reaped.
pid_t DeadPid() {
    pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

class AtomicFileTest : public ::testing::Test {
protected:
    std::string Folder() const { return dir_.path().toStdString(); }
    std::string File(const std::string& name = "t.ini") const { return Folder() + "/" + name; }

    QTemporaryDir dir_;
};

TEST_F(AtomicFileTest, ReplacementKeepsPermissionsWritesThroughALinkAndLeavesNoTemporaryFile) {
    AtomicFileWriter writer;
    writer.Replace(File("new"), "fresh");
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(File("new")).permissions(), static_cast<fs::perms>(0666 & ~mask));

    WriteAll(File("real"), "old");
    fs::permissions(File("real"), static_cast<fs::perms>(0600));
    fs::create_symlink(File("real"), File("link"));
    FileIdentity written = writer.Replace(File("link"), "new");
    EXPECT_TRUE(fs::is_symlink(File("link")));
    EXPECT_EQ(ReadAll(File("real")), "new");
    EXPECT_EQ(fs::status(File("real")).permissions(), static_cast<fs::perms>(0600));
    struct stat st {};
    ASSERT_EQ(::stat(File("real").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, written.ino);
    EXPECT_EQ(FolderEntries(Folder()), (Strings{"link", "new", "real"}));
}

// Each way the filling of the temporary file can fail: the old file stays whole, the temporary goes,
// and the error gives the path and the system's words.
TEST_F(AtomicFileTest, AWriteThatFailsPartWayKeepsTheOldFileWhole) {
    struct Case {
        const char* what;
        AtomicFileWriter::WriteCall write;
        std::string reason;
    };
    auto fullAfter = [](std::size_t bytes) {
        testing::FillingDisk disk;
        disk.SetRoom(bytes);
        return disk.Call();
    };
    const Case cases[] = {
        {"full from the start", fullAfter(0), "No space left on device"},
        {"full after a few bytes", fullAfter(5), "No space left on device"},
        {"an I/O error after a partial write",
         [calls = 0](int fd, const void* data, std::size_t size) mutable -> ssize_t {
             if (calls++ == 0) {
                 return ::write(fd, data, std::min<std::size_t>(size, 3));
             }
             errno = EIO;
             return -1;
         },
         "Input/output error"},
        {"a write that stores nothing", [](int, const void*, std::size_t) -> ssize_t { return 0; },
         "The file system took no more bytes"},
    };
    const std::string before = "[s]\nk=old\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(File(), before);
        try {
            AtomicFileWriter(c.write).Replace(File(), "[s]\nk=a new value\n");
            ADD_FAILURE() << "the replacement should have failed";
        } catch (const FileWriteError& error) {
            EXPECT_EQ(error.Path(), File());
            EXPECT_EQ(error.Reason(), c.reason);
            EXPECT_EQ(error.FailedStep(), Step::Write);
            EXPECT_EQ(std::string(error.what()), "Unable to write to " + File() + " (" + c.reason + ")");
        }
        EXPECT_EQ(ReadAll(File()), before);
        EXPECT_EQ(FolderEntries(Folder()), Strings{"t.ini"});
    }
}

TEST_F(AtomicFileTest, ARefusedReplacementSaysWhetherAnythingCouldBeCreated) {
    WriteAll(File("locked"), "kept");
    fs::permissions(File("locked"), static_cast<fs::perms>(0444));
    fs::create_directory(File("folder"));
    struct Case {
        std::string path;
        std::string reason;
        Step step;
    };
    const Case cases[] = {
        {File("missing/t.ini"), "No such file or directory", Step::Create},
        {File("locked"), "the file is read-only", Step::Create},
        {File("folder"), "It is not a regular file", Step::Create},  // refused before anything is written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            AtomicFileWriter().Replace(c.path, "x");
            ADD_FAILURE() << "the replacement should have been refused";
        } catch (const FileWriteError& error) {
            EXPECT_EQ(error.Path(), c.path);
            EXPECT_EQ(error.Reason(), c.reason);
            EXPECT_EQ(error.FailedStep(), c.step);
        }
    }
    EXPECT_EQ(ReadAll(File("locked")), "kept");
    EXPECT_EQ(FolderEntries(Folder()), (Strings{"folder", "locked"}));
}

// The seam above stands in for this; here a real, tiny file system fills up.
TEST_F(AtomicFileTest, ARealFullFileSystemKeepsTheOldFileAndGivesTheSystemsReason) {
    const std::string mountPoint = File("tiny");
    fs::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a 64 KiB tmpfs here (" << std::strerror(errno)
                     << "): needs root outside a locked-down container";
    }
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    const std::string path = mountPoint + "/t.ini";
    const std::string before(16 * 1024, 'o');
    AtomicFileWriter().Replace(path, before);
    try {
        AtomicFileWriter().Replace(path, std::string(256 * 1024, 'n'));
        FAIL() << "the replacement should have failed";
    } catch (const FileWriteError& error) {
        EXPECT_EQ(error.Path(), path);
        EXPECT_EQ(error.Reason(), "No space left on device");
    }
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(FolderEntries(mountPoint), Strings{"t.ini"});
}

// ------------------------------------------------------------------ stale temporary files

TEST_F(AtomicFileTest, StaleTemporaryFilesOfTheFileGoAndEverythingElseStays) {
    const std::string dead = std::to_string(DeadPid());
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {".t.ini." + dead + ".0.tmp", true},       // its writer was killed
        {".t.ini." + self + ".7.tmp", true},       // an earlier run under the same PID; not ours now
        {".t.ini.1.0.tmp", false},                 // init always runs: its writer may be busy
        {".other.ini." + dead + ".0.tmp", false},  // another file's
        {".t.ini." + dead + ".tmp", false},        // not our naming
        {".t.ini.x.0.tmp", false},
        {"t.ini." + dead + ".0.tmp", false},
        {"t.ini", false},
    };
    for (const Case& c : cases) {
        WriteAll(File(c.name), "x");
    }
    RemoveStaleTemporaries(File());
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(File(c.name)), !c.removed) << c.name;
    }
    // A link is cleaned beside the file it points to, where its temporary files are made.
    fs::create_directory(File("real"));
    WriteAll(File("real/r.ini"), "");
    WriteAll(File("real/.r.ini." + dead + ".1.tmp"), "");
    fs::create_symlink(File("real/r.ini"), File("link.ini"));
    RemoveStaleTemporaries(File("link.ini"));
    EXPECT_FALSE(fs::exists(File("real/.r.ini." + dead + ".1.tmp")));
}

TEST_F(AtomicFileTest, TheTemporaryFileThisProcessIsFillingIsNotStale) {
    Strings during;
    AtomicFileWriter writer([&](int fd, const void* data, std::size_t size) -> ssize_t {
        RemoveStaleTemporaries(File());
        during = FolderEntries(Folder());
        return ::write(fd, data, size);
    });
    writer.Replace(File(), "content");
    ASSERT_EQ(during.size(), 1u);
    EXPECT_TRUE(during[0].starts_with(".t.ini." + std::to_string(::getpid()) + "."));
    EXPECT_EQ(ReadAll(File()), "content");
}

}  // namespace
}  // namespace kestra::platform
