// kestra-cli rip, run as a program, against outputs it must not write: the image it reads, a file
// that is already there, a link, a full disk, a track that cannot be read. Each case checks the exit
// status, the message on stderr and the files on disk before and after.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_home.h"
#include "tests/rip/rip_files.h"

namespace kestra {
namespace {

namespace fs = std::filesystem;
using discimage::Content;
using testing::Quoted;
using testing::ReadAll;
using testing::ReadWav;
using testing::TempHome;
using testing::WriteAll;

// The binary's path is quoted because it is pasted into a shell command line.
std::string Cli() {
    return Quoted(std::string(KESTRA_BIN_DIR) + "/kestra-cli");
}

struct CliRun {
    int status = -1;
    std::string errors;  // stderr
};

// The args string must begin with a space, since it is appended straight after the program path.
// The redirections apply left to right: stderr goes to the pipe first, then stdout goes to
// /dev/null, so only stderr is collected. The status stays -1 if popen fails or the child does not
// exit normally.
CliRun RunCli(const std::string& args) {
    CliRun run;
    FILE* pipe = popen((Cli() + args + " 2>&1 >/dev/null").c_str(), "r");
    if (!pipe) {
        return run;
    }
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        run.errors.append(buffer, n);
    }
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool Present(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling link still counts as present.
    return ::lstat(path.c_str(), &st) == 0;
}

// Every file of the folder (links as where they point), so that "untouched" can be checked.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        // The symlink test must come before is_regular_file, which follows links; otherwise a link
        // to a file would be recorded by its contents. Directories and other entries are left out.
        if (entry.is_symlink()) {
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            files[name] = ReadAll(entry.path().string());
        }
    }
    return files;
}

struct Paths {
    std::string cue;
    std::string bin;
    std::string folder;  // ends in "/"
};

// arrange may be empty; args and message take the paths because the temporary folder is known only
// at run time.
struct RefusalCase {
    const char* name;
    std::function<void(const Paths&)> arrange;
    std::function<std::string(const Paths&)> args;     // after "rip"
    std::function<std::string(const Paths&)> message;  // the line on stderr
};

class CliOutputTest : public ::testing::TestWithParam<RefusalCase> {
protected:
    void SetUp() override {
        image_ = home_.AddDisc("cli", {{20, Content::Tone}, {30, Content::Music}});
        // The folder ends in "/" so that file names can be appended directly.
        paths_ = {image_.cuePath, image_.binPath, fs::path(image_.cuePath).parent_path().string() + "/"};
    }

    TempHome home_;
    discimage::Image image_;
    Paths paths_;
};

std::string Refused(const std::string& file, const std::string& reason) {
    return "kestra-cli: Cannot create file \"" + file + "\". " + reason + "\n";
}

std::string ImageFile(const std::string& file) {
    return "It is a file of the disc image being read (\"" + file + "\")";
}

const char* const kExists = "It already exists; add --force to replace it";

// Nothing is written: the exit status is 1, the message names the file and why, and every file of
// the image's folder is as it was.
TEST_P(CliOutputTest, TheRipIsRefusedAndNoFileChanges) {
    // The snapshot is taken after arrange, so files the case creates count as "before" and must
    // still be there unchanged afterwards.
    const RefusalCase& c = GetParam();
    if (c.arrange) {
        c.arrange(paths_);
    }
    const auto before = Snapshot(paths_.folder);
    CliRun run = RunCli(" rip " + c.args(paths_));
    EXPECT_EQ(run.status, 1);
    // The check uses ends_with because the refusal is expected as the last line on stderr, after
    // whatever comes before it.
    EXPECT_TRUE(run.errors.ends_with(c.message(paths_))) << run.errors;
    EXPECT_EQ(Snapshot(paths_.folder), before);
}

// The last argument names each instance after its case, so every name must be unique and a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(
    Hostile, CliOutputTest,
    ::testing::Values(
        RefusalCase{"TheImagesDataFile",
                    {},
                    [](const Paths& p) { return Quoted(p.cue) + " 1 " + Quoted(p.bin) + " --force"; },
                    [](const Paths& p) { return Refused(p.bin, ImageFile(p.bin)); }},
        RefusalCase{"TheCueSheet",
                    {},
                    [](const Paths& p) { return Quoted(p.cue) + " 1 " + Quoted(p.cue) + " --force"; },
                    [](const Paths& p) { return Refused(p.cue, ImageFile(p.cue)); }},
        RefusalCase{
            "AHardLinkToTheDataFile",
            [](const Paths& p) { fs::create_hard_link(p.bin, p.folder + "hard.wav"); },
            [](const Paths& p) { return Quoted(p.cue) + " 1 " + Quoted(p.folder + "hard.wav") + " --force"; },
            [](const Paths& p) { return Refused(p.folder + "hard.wav", ImageFile(p.bin)); }},
        RefusalCase{
            "ASymbolicLinkToTheDataFile",
            [](const Paths& p) { fs::create_symlink(p.bin, p.folder + "soft.wav"); },
            [](const Paths& p) { return Quoted(p.cue) + " 1 " + Quoted(p.folder + "soft.wav") + " --force"; },
            [](const Paths& p) { return Refused(p.folder + "soft.wav", ImageFile(p.bin)); }},
        // A sheet naming a file that is not there is read from the ".bin" beside it.
        RefusalCase{"TheBinBesideASheetNamingAnotherFile",
                    [](const Paths& p) {
                        std::string sheet = ReadAll(p.cue);
                        // Replaces the first "cli.bin" (7 characters) in the copied sheet with a
                        // file that does not exist. The reader falls back to other.bin beside the
                        // sheet, so writing to other.bin is refused as an image file.
                        sheet.replace(sheet.find("cli.bin"), 7, "gone.bin");
                        WriteAll(p.folder + "other.cue", sheet);
                        fs::copy_file(p.bin, p.folder + "other.bin");
                    },
                    [](const Paths& p) {
                        return Quoted(p.folder + "other.cue") + " 1 " + Quoted(p.folder + "other.bin") +
                               " --force";
                    },
                    [](const Paths& p) {
                        return Refused(p.folder + "other.bin", ImageFile(p.folder + "other.bin"));
                    }},
        // With --mp3 the file written is the ".mp3" name, and that is the one checked.
        RefusalCase{
            "TheDataFileAsTheMp3Name",
            [](const Paths& p) {
                std::string sheet = ReadAll(p.cue);
                // The sheet names disc.mp3 as its data file. With --mp3 the output disc.wav
                // becomes disc.mp3, which is that data file, so the refusal names disc.mp3 and not
                // the argument given.
                sheet.replace(sheet.find("cli.bin"), 7, "disc.mp3");
                WriteAll(p.folder + "mp3.cue", sheet);
                fs::copy_file(p.bin, p.folder + "disc.mp3");
            },
            [](const Paths& p) {
                return Quoted(p.folder + "mp3.cue") + " 1 " + Quoted(p.folder + "disc.wav") +
                       " --mp3 --force";
            },
            [](const Paths& p) { return Refused(p.folder + "disc.mp3", ImageFile(p.folder + "disc.mp3")); }},
        RefusalCase{"AnExistingFile", [](const Paths& p) { WriteAll(p.folder + "old.wav", "kept"); },
                    [](const Paths& p) { return Quoted(p.cue) + " 1 " + Quoted(p.folder + "old.wav"); },
                    [](const Paths& p) { return Refused(p.folder + "old.wav", kExists); }},
        RefusalCase{
            "AnExistingMp3ForAWavName", [](const Paths& p) { WriteAll(p.folder + "old.mp3", "kept"); },
            [](const Paths& p) { return Quoted(p.cue) + " 1 " + Quoted(p.folder + "old.wav") + " --mp3"; },
            [](const Paths& p) { return Refused(p.folder + "old.mp3", kExists); }},
        RefusalCase{
            "ADanglingLink",
            [](const Paths& p) { fs::create_symlink(p.folder + "nowhere.wav", p.folder + "dangling.wav"); },
            [](const Paths& p) { return Quoted(p.cue) + " 1 " + Quoted(p.folder + "dangling.wav"); },
            [](const Paths& p) { return Refused(p.folder + "dangling.wav", kExists); }},
        RefusalCase{
            "ALinkToAnotherFileEvenWithForce",
            [](const Paths& p) {
                // The link points at an ordinary file that is not part of the image; it is still
                // refused, and --force does not override that.
                WriteAll(p.folder + "notes.txt", "the user's notes");
                fs::create_symlink(p.folder + "notes.txt", p.folder + "link.wav");
            },
            [](const Paths& p) { return Quoted(p.cue) + " 1 " + Quoted(p.folder + "link.wav") + " --force"; },
            [](const Paths& p) { return Refused(p.folder + "link.wav", "It is a symbolic link"); }},
        // Less than one sector of data: the image itself is refused, and the reason is the message.
        RefusalCase{"AnImageWithNoTrackToRead", [](const Paths& p) { ::truncate(p.bin.c_str(), 1000); },
                    [](const Paths& p) { return Quoted(p.cue) + " 1 " + Quoted(p.folder + "unread.wav"); },
                    [](const Paths&) {
                        // The whole expected line is the image error, without the "Cannot create
                        // file" wording, because the rip stops before any output is considered.
                        return std::string(
                            "kestra-cli: cli.cue: cli.bin ends (at 00:00:00) before track 1 starts\n");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliOutputTest, ForceReplacesAnExistingFileWithTheTrack) {
    const std::string out = paths_.folder + "old.wav";
    WriteAll(out, "an older rip");
    // The CLI takes one-based track numbers, so "2" here is ReadTrackBytes index 1 below.
    CliRun run = RunCli(" rip " + Quoted(paths_.cue) + " 2 " + Quoted(out) + " --force");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(ReadWav(out).data, discimage::ReadTrackBytes(image_, 1));
}

// A real, tiny file system fills up under the rip.
TEST_F(CliOutputTest, AFullDiskNamesTheFileAndTheReasonAndLeavesNoFile) {
    // The mount point lies inside the temporary home. Mounting needs privileges, so the test is
    // skipped rather than failed where mount is refused.
    const std::string mountPoint = home_.File("tiny");
    fs::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a 256 KiB tmpfs here (" << std::strerror(errno)
                     << "): needs root outside a locked-down container";
    }
    // The destructor unmounts on every way out of the test, including a failed EXPECT or the
    // loop's end. MNT_DETACH detaches the mount even if something still holds it.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    // Longer than the 256 KiB hold as WAV and as MP3.
    const discimage::Image big = home_.AddDisc("big", {{800, Content::Music}});
    // 800 sectors at 2352 bytes each is 1,881,600 bytes of WAV. At 75 sectors a second that is
    // about 10.7 s, or about 427,000 bytes at 320 kbit/s. Both exceed 262,144 bytes.
    for (const char* option : {"", " --mp3 --bitrate 320"}) {
        SCOPED_TRACE(option);
        const std::string out = mountPoint + "/full.wav";
        // With --mp3 the file written is full.mp3, so the error names that file and not the
        // argument.
        const std::string written = std::string(option).empty() ? out : mountPoint + "/full.mp3";
        CliRun run = RunCli(" rip " + Quoted(big.cuePath) + " 1 " + Quoted(out) + option);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(
            run.errors.ends_with("kestra-cli: Write error \"" + written + "\". No space left on device\n"))
            << run.errors;
        // This is checked after each option, so the MP3 run also starts on an empty file system.
        EXPECT_TRUE(fs::is_empty(mountPoint)) << "the unfinished file is removed";
    }
}

}  // namespace
}  // namespace kestra
