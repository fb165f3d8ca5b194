// The ripper's output file against hostile names and failing disks: a link at the name, a disk that
// fills up, a write or close that fails. Each case checks the message the user gets (the file and
// the reason), that the ripper and encoder were closed, and the files on disk before and after.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rip/CDRIP.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_home.h"
#include "tests/fixtures/trash.h"
#include "tests/rip/fake_cdrip_library.h"
#include "tests/rip/rip_files.h"

namespace kestra {
namespace {

namespace fs = std::filesystem;
using testing::FakeCdRipLibrary;
using testing::Pcm;
using testing::ReadAll;
using testing::ReadWav;
using testing::RecordingLame;
using testing::TempHome;
using testing::WriteAll;

// A disk that fills up once a file holds `room` bytes (a write stores what still fits, the next
// fails with ENOSPC), whose header patch or close can fail with an errno, or whose writes store
// nothing.
struct FailingDisk : IOutputWrites {
    std::optional<std::size_t> room;
    int patchError = 0;
    int closeError = 0;
    bool storesNothing = false;

    long Write(int fd, const void* data, std::size_t size) override {
        if (storesNothing) {
            return 0;
        }
        if (room) {
            auto held = static_cast<std::size_t>(::lseek(fd, 0, SEEK_CUR));
            std::size_t left = *room - std::min(*room, held);
            if (left == 0) {
                errno = ENOSPC;
                return -1;
            }
            size = std::min(size, left);
        }
        return ::write(fd, data, size);
    }
    long WriteAt(int fd, const void* data, std::size_t size, long long offset) override {
        if (patchError != 0) {
            errno = patchError;
            return -1;
        }
        return ::pwrite(fd, data, size, static_cast<off_t>(offset));
    }
    int Close(int fd) override {
        int rc = ::close(fd);
        if (closeError != 0) {
            errno = closeError;
            return -1;
        }
        return rc;
    }
};

bool IsLink(const std::string& path) {
    std::error_code ec;
    return fs::is_symlink(path, ec);
}

bool Present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

struct HostileCase {
    const char* name;
    bool encode;
    std::function<void(const TempHome&)> arrange;  // what is on disk before the rip
    std::function<void(FailingDisk&)> disk;
    std::function<std::string(const std::string& out)> message;
    std::function<void(const TempHome&)> after;  // what must be on disk after it, beside no output
};

class RipOutputTest : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override { TCDRIP::SharedDriveParameters() = DriveParameters{}; }

    TempHome home_;
    std::shared_ptr<FakeCdRipLibrary> lib_ = std::make_shared<FakeCdRipLibrary>();
    RecordingLame lame_;
};

// A file that must come through a rip untouched.
constexpr const char* kVictim = "victim.txt";
constexpr const char* kVictimText = "the user's own file";

void ArrangeVictimLink(const TempHome& home, const std::string& link) {
    WriteAll(home.File(kVictim), kVictimText);
    fs::create_symlink(home.File(kVictim), home.File(link));
}

void ExpectVictimLink(const TempHome& home, const std::string& link) {
    EXPECT_EQ(ReadAll(home.File(kVictim)), kVictimText);
    EXPECT_TRUE(IsLink(home.File(link))) << "the link stays as it was";
}

using Strings = std::vector<std::string>;

// The hidden files of the data folder: where a rip's temporaries would be left.
Strings HiddenFiles(const TempHome& home) {
    Strings names;
    for (const auto& entry : fs::directory_iterator(home.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) {
            names.push_back(name);
        }
    }
    return names;
}

std::string NoSpace(const std::string& out) {
    return "Write error \"" + out + "\". No space left on device";
}

TEST_P(RipOutputTest, TheRipFailsNamingTheFileAndTheReasonAndLeavesNoUnfinishedFile) {
    const HostileCase& c = GetParam();
    const std::string out = home_.File(c.encode ? "out.mp3" : "out.wav");
    if (c.arrange) {
        c.arrange(home_);
    }
    auto disk = std::make_shared<FailingDisk>();
    if (c.disk) {
        c.disk(*disk);
    }
    TLameCoder coder(nullptr, lame_);
    TCDRIP rip(nullptr, lib_);
    rip.SetCoder(&coder);
    rip.SetEncode(c.encode);
    rip.SetWriteWAV(true);
    rip.SetOutputWrites(disk);
    bool ended = false;
    rip.OnEndTrack = [&](QObject*, std::uint16_t) { ended = true; };
    lib_->chunks = {{0, Pcm(26 * 2352), 10}, {0, Pcm(26 * 2352), 20}};
    try {
        rip.RipTrack(1, QString::fromStdString(home_.File("out.wav")));
        ADD_FAILURE() << "the rip should have failed";
    } catch (const EKestraError& e) {
        EXPECT_EQ(std::string(e.what()), c.message(out));
    }
    EXPECT_FALSE(ended);
    EXPECT_EQ(lib_->closeCount, 1);
    EXPECT_EQ(lame_.closes, c.encode ? 1 : 0);
    if (c.after) {
        c.after(home_);
    } else {
        EXPECT_FALSE(Present(out)) << "an unfinished file is removed";
    }
    EXPECT_EQ(HiddenFiles(home_), Strings{}) << "no temporary is left";
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, RipOutputTest,
    ::testing::Values(
        HostileCase{"LinkToAnotherFile",
                    false,
                    [](const TempHome& h) { ArrangeVictimLink(h, "out.wav"); },
                    {},
                    [](const std::string& out) {
                        return "Cannot create file \"" + out + "\". It is a symbolic link";
                    },
                    [](const TempHome& h) { ExpectVictimLink(h, "out.wav"); }},
        HostileCase{"LinkToAnotherFileMp3",
                    true,
                    [](const TempHome& h) { ArrangeVictimLink(h, "out.mp3"); },
                    {},
                    [](const std::string& out) {
                        return "Cannot create file \"" + out + "\". It is a symbolic link";
                    },
                    [](const TempHome& h) { ExpectVictimLink(h, "out.mp3"); }},
        HostileCase{"DanglingLink",
                    false,
                    [](const TempHome& h) { fs::create_symlink(h.File("elsewhere.wav"), h.File("out.wav")); },
                    {},
                    [](const std::string& out) {
                        return "Cannot create file \"" + out + "\". It is a symbolic link";
                    },
                    [](const TempHome& h) {
                        EXPECT_TRUE(IsLink(h.File("out.wav")));
                        EXPECT_FALSE(Present(h.File("elsewhere.wav"))) << "the link is not followed";
                    }},
        // Before, the open waited for a reader that never came, and the window froze.
        HostileCase{"APipeWithNoReader",
                    false,
                    [](const TempHome& h) { ASSERT_EQ(::mkfifo(h.File("out.wav").c_str(), 0600), 0); },
                    {},
                    [](const std::string& out) {
                        return "Cannot create file \"" + out + "\". It is not a regular file";
                    },
                    [](const TempHome& h) { EXPECT_TRUE(fs::is_fifo(h.File("out.wav"))); }},
        HostileCase{"FullBeforeTheHeader", false, {}, [](FailingDisk& d) { d.room = 0; }, NoSpace, {}},
        HostileCase{"FullPartWay", false, {}, [](FailingDisk& d) { d.room = 30000; }, NoSpace, {}},
        // Before, the old file was emptied at the start and the cut one removed: both were gone.
        HostileCase{"FullPartWayOverAnOldFile", false,
                    [](const TempHome& h) { WriteAll(h.File("out.wav"), "old"); },
                    [](FailingDisk& d) { d.room = 30000; }, NoSpace,
                    [](const TempHome& h) { EXPECT_EQ(ReadAll(h.File("out.wav")), "old"); }},
        HostileCase{"FullPartWayMp3", true, {}, [](FailingDisk& d) { d.room = 6; }, NoSpace, {}},
        HostileCase{"HeaderPatchFails",
                    false,
                    {},
                    [](FailingDisk& d) { d.patchError = EIO; },
                    [](const std::string& out) { return "Write error \"" + out + "\". Input/output error"; },
                    {}},
        HostileCase{"CloseReportsLostWrites",
                    false,
                    {},
                    [](FailingDisk& d) { d.closeError = EIO; },
                    [](const std::string& out) { return "Write error \"" + out + "\". Input/output error"; },
                    {}},
        HostileCase{"CloseReportsLostWritesMp3",
                    true,
                    {},
                    [](FailingDisk& d) { d.closeError = EDQUOT; },
                    [](const std::string& out) { return "Write error \"" + out + "\". Disk quota exceeded"; },
                    {}},
        HostileCase{"WritesStoreNothing",
                    false,
                    {},
                    [](FailingDisk& d) { d.storesNothing = true; },
                    [](const std::string& out) {
                        return "Write error \"" + out + "\". The file system took no more bytes";
                    },
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The contrast to the cases above: a rip stopped by the user keeps its file, whose header says what
// it holds, and a completed rip replaces a file that was at the name. What was there goes to the
// Trash, not to nothing, and only once the new file takes the name.
TEST(RipOutputKeptTest, AStoppedRipKeepsItsFileAndACompletedOneReplacesTheOldFile) {
    TCDRIP::SharedDriveParameters() = DriveParameters{};
    TempHome home;
    auto lib = std::make_shared<FakeCdRipLibrary>();
    TCDRIP rip(nullptr, lib);
    rip.SetWriteWAV(true);
    const std::string out = home.File("out.wav");
    WriteAll(out, "an older rip");

    const auto first = Pcm(26 * 2352, 1);
    lib->chunks = {{0, first, 10}, {0, Pcm(26 * 2352), 20}};
    rip.OnProgress = [&](QObject*, std::uint16_t) {
        EXPECT_EQ(ReadAll(out), "an older rip") << "the old file keeps its name while the rip runs";
        rip.StopRip();
    };
    EXPECT_EQ(rip.RipTrack(1, QString::fromStdString(out)).result, TRipResult::Stopped);
    EXPECT_TRUE(testing::TrashHolds("an older rip"));
    testing::WavFile stopped = ReadWav(out);
    EXPECT_EQ(stopped.data, first);
    EXPECT_EQ(stopped.dataSize, first.size());

    rip.OnProgress = nullptr;
    const auto whole = Pcm(10 * 2352, 2);
    lib->chunks = {{0, whole, 100}};
    EXPECT_EQ(rip.RipTrack(1, QString::fromStdString(out)).result, TRipResult::Completed);
    EXPECT_EQ(ReadWav(out).data, whole);
    EXPECT_EQ(ReadWav(out).dataSize, whole.size());
}

}  // namespace
}  // namespace kestra
