/*
 * Tests IniFile, the profile reader and writer, against real files in a temporary folder. Each
 * test lays down exact bytes with WriteAll, drives an IniFile, then checks both the file's bytes
 * and what the handle reads back. A write must show on disk and through the writing handle's
 * cache. Reads must also notice changes made by a second handle or by a rewrite behind the
 * handle's back. The tests fix the name rules (ASCII-only case folding, refused characters),
 * integer parsing, tolerance of garbage, and replacement through a temporary file that neither a
 * failed write nor a killed writer may leave behind.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/file_text.h"
#include "tests/platform/filling_disk.h"

namespace kestra::platform {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

using testing::FolderEntries;
using testing::ReadAll;
using testing::WriteAll;


// Gives every test a fresh folder; QTemporaryDir deletes it with its contents when the fixture is
// destroyed, so no file from one test reaches the next.
class ProfileTest : public ::testing::Test {
protected:
    std::string Folder() const { return dir_.path().toStdString(); }
    // Defaults to t.ini, the one entry the temporary-file tests expect FolderEntries to report
    // once leftovers are gone.
    std::string File(const std::string& name = "t.ini") const { return Folder() + "/" + name; }

    QTemporaryDir dir_;
};

// ------------------------------------------------------------------ names, order, edits

TEST_F(ProfileTest, NamesMatchWithoutRegardToAsciiCase) {
    IniFile ini(File());
    ini.WriteString("Option", "SampleRate", "3");
    ini.WriteString("OPTION", "samplerate", "4");  // replaces, does not add
    // The first write's spelling of both section and key is kept; the second write only changes
    // the value.
    EXPECT_EQ(ReadAll(File()), "[Option]\nSampleRate=4\n");
    EXPECT_EQ(ini.ReadString("option", "SAMPLERATE"), "4");
    EXPECT_TRUE(ini.SectionExists("oPtIoN"));
    // Keys gives the stored spelling, not the spelling asked with.
    EXPECT_EQ(ini.Keys("OPTION"), Strings{"SampleRate"});
    // Only ASCII letters fold: these are two sections.
    ini.WriteString("\xC3\x89t\xC3\xA9", "k", "upper");  // "Été"
    ini.WriteString("\xC3\xA9t\xC3\xA9", "k", "lower");  // "été"
    // Three sections: Option plus the two non-ASCII names, whose first bytes differ and are not
    // folded together.
    EXPECT_EQ(ini.Sections().size(), 3u);
}

TEST_F(ProfileTest, NewSectionsGoLastNewKeysEndTheirSectionExistingKeysStayInPlace) {
    WriteAll(File(), "[a]\nk1=1\n\n; about b\n[b]\nx=1\n");
    IniFile ini(File());
    ini.WriteString("c", "z", "1");
    ini.WriteString("a", "k2", "2");  // goes below k1, above the blank line that closes [a]
    ini.WriteString("b", "x", "new");
    // The blank line and the comment stay between [a] and [b], [b]'s key is changed where it
    // stands, and the new section [c] is appended after the last line.
    EXPECT_EQ(ReadAll(File()), "[a]\nk1=1\nk2=2\n\n; about b\n[b]\nx=new\n[c]\nz=1\n");
    // Sections are listed in file order, so a new section comes after all older ones.
    EXPECT_EQ(ini.Sections(), (Strings{"a", "b", "c"}));
    EXPECT_EQ(ini.Keys("a"), (Strings{"k1", "k2"}));
}

TEST_F(ProfileTest, ErasingRemovesHeaderAndKeysAndAnEmptiedSectionCountsAsAbsent) {
    WriteAll(File(), "[a]\nk=1\n[b]\nk=1\nj=2\n[c]\nk=1\n");
    IniFile ini(File());
    // Section names fold here too: B removes [b] together with both of its keys.
    ini.EraseSection("B");
    EXPECT_EQ(ReadAll(File()), "[a]\nk=1\n[c]\nk=1\n");
    ini.EraseKey("c", "K");
    // Erasing a section's last key leaves its header behind.
    EXPECT_EQ(ReadAll(File()), "[a]\nk=1\n[c]\n");
    // A header with no keys counts as absent for SectionExists and for Sections.
    EXPECT_FALSE(ini.SectionExists("c"));
    EXPECT_EQ(ini.Sections(), Strings{"a"});
    // Writing to the bare header fills it again rather than adding a second [c].
    ini.WriteString("c", "k", "2");
    EXPECT_EQ(ReadAll(File()), "[a]\nk=1\n[c]\nk=2\n");
    // Erasing what is not there leaves the file alone (and does not create a missing one).
    ini.EraseSection("none");
    ini.EraseKey("a", "none");
    // A temporary handle on a path with no file; erasing there must not create one.
    IniFile(File("absent.ini")).EraseSection("x");
    EXPECT_FALSE(fs::exists(File("absent.ini")));
}

TEST_F(ProfileTest, SectionsWithoutKeysAndRepeatedHeadersAreListedSensibly) {
    // [empty] holds only a comment and [EMPTY2] nothing, so neither is listed; [Full] repeats
    // [full] in another case.
    WriteAll(File(), "[empty]\n; just a comment\n[full]\na=1\n[EMPTY2]\n[Full]\nb=2\na=shadowed\n");
    IniFile ini(File());
    // full is listed once, in the spelling of its first header.
    EXPECT_EQ(ini.Sections(), Strings{"full"});
    EXPECT_FALSE(ini.SectionExists("empty"));
    EXPECT_EQ(ini.Keys("FULL"), (Strings{"a", "b"}));  // a repeated header continues the section
    EXPECT_EQ(ini.ReadString("full", "a"), "1");       // the first copy of a key counts
    ini.EraseKey("full", "a");                         // and every copy goes, so none resurfaces
    // Read returns an optional, which keeps a missing key apart from an empty value.
    EXPECT_EQ(ini.Read("full", "a"), std::nullopt);
}

TEST_F(ProfileTest, MissingFileReadsEmptyAndFirstWriteCreatesIt) {
    IniFile ini(File("new.ini"));
    // A missing file reads as empty instead of failing.
    EXPECT_TRUE(ini.Sections().empty());
    EXPECT_EQ(ini.Read("s", "k"), std::nullopt);
    EXPECT_EQ(ini.ReadString("s", "k", "def"), "def");
    EXPECT_EQ(ini.ReadInteger("s", "k", -1), -1);
    ini.WriteInteger("s", "k", -42);
    // WriteInteger stores plain decimal, sign included.
    EXPECT_EQ(ReadAll(File("new.ini")), "[s]\nk=-42\n");
    // umask can only be read by setting it, so it is set to 0 and restored at once. A new file
    // must get 0666 less that mask, for example 0644 under a mask of 022.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(File("new.ini")).permissions(), static_cast<fs::perms>(0666 & ~mask));
}

TEST_F(ProfileTest, RewriteKeepsTheFilesPermissionsAndWritesThroughALink) {
    WriteAll(File("real.ini"), "[s]\nk=1\n");
    // 0600 differs from what a new file gets under a mask such as 022, so finding it after the
    // rewrite shows the old mode was carried over.
    fs::permissions(File("real.ini"), static_cast<fs::perms>(0600));
    fs::create_symlink(File("real.ini"), File("link.ini"));
    // Writing through the link must change its target and leave the link itself a link.
    IniFile(File("link.ini")).WriteString("s", "k", "2");
    EXPECT_TRUE(fs::is_symlink(File("link.ini")));
    EXPECT_EQ(ReadAll(File("real.ini")), "[s]\nk=2\n");
    EXPECT_EQ(fs::status(File("real.ini")).permissions(), static_cast<fs::perms>(0600));
}

TEST_F(ProfileTest, CaseSensitiveSectionsKeepPathsThatDifferOnlyInCaseApart) {
    // Sensitive governs section names only; keys still fold, as the read of Date below shows.
    IniFile ini(File(), SectionCase::Sensitive);
    ini.WriteString("/Music/a.mp3", "date", "1");
    ini.WriteString("/music/a.mp3", "DATE", "2");
    EXPECT_EQ(ini.Sections(), (Strings{"/Music/a.mp3", "/music/a.mp3"}));
    EXPECT_EQ(ini.ReadString("/Music/a.mp3", "Date"), "1");  // keys still fold
    EXPECT_FALSE(ini.SectionExists("/MUSIC/A.MP3"));
}

// ------------------------------------------------------------------ integers

TEST_F(ProfileTest, IntegersReadDecimalOrHexAndAnythingElseIsMissing) {
    struct Case {
        std::string text;
        int expected;
    };
    // Every text is stored under its own key, then read with -1 as the default, so -1 means
    // "counted as missing". Accepted are an optional sign, surrounding blanks, and decimal or
    // 0x/0X hex within 32 bits: 0x7FFFFFFF and -2147483648 pass, while 0x100000000 and 99999999999
    // do not.
    const Case cases[] = {
        {"12", 12},
        {"-3", -3},
        {"+4", 4},
        {" 7 ", 7},
        {"0x1F", 31},
        {"0X1f", 31},
        {"0x7FFFFFFF", 2147483647},
        {"0", 0},
        {"-2147483648", INT32_MIN},
        {"", -1},
        {"abc", -1},
        {"12abc", -1},
        {"1.5", -1},
        {"0x", -1},
        {"0xZZ", -1},
        {"0x-1", -1},
        {"--1", -1},
        {"99999999999", -1},
        {"0x100000000", -1},
        {"1 2", -1},
    };
    IniFile ini(File());
    // Update groups all twenty writes into one edit of the document.
    ini.Update([&](IniDocument& doc) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            doc.Write("n", "k" + std::to_string(i), cases[i].text);
        }
    });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The streamed text names the failing input in the message.
        EXPECT_EQ(ini.ReadInteger("n", "k" + std::to_string(i), -1), cases[i].expected)
            << "value \"" << cases[i].text << "\"";
    }
}

// ------------------------------------------------------------------ two handles, cache

TEST_F(ProfileTest, TwoHandlesSeeEachOthersWritesAtTheirNextRead) {
    IniFile a(File());
    IniFile b(File());
    a.WriteString("s", "k", "0");
    // Same size every time and far quicker than a clock tick: size and time alone cannot tell.
    for (int i = 1; i <= 100; ++i) {
        // a reads before each write from b, so it holds the previous value; the next check shows
        // it did not keep serving it.
        ASSERT_EQ(a.ReadString("s", "k"), std::to_string((i - 1) % 10));
        b.WriteString("s", "k", std::to_string(i % 10));
        ASSERT_EQ(a.ReadString("s", "k"), std::to_string(i % 10)) << "after write " << i;
    }
    b.EraseSection("s");
    // Erasing the only section through b leaves a with nothing to list.
    EXPECT_TRUE(a.Sections().empty());
}

TEST_F(ProfileTest, InPlaceRewritesWithinOneClockTickAreSeen) {
    // Another program rewriting the same inode, same size, quicker than the file clock ticks. Where
    // the kernel stamps changes with the coarse clock the stamp stays equal, and only comparing the
    // bytes of a fresh ("racy") entry tells; newer kernels give such changes finer times.
    IniFile ini(File());
    for (int i = 0; i < 200; ++i) {
        // Only one digit changes, so every rewrite has the same length.
        WriteAll(File(), "[s]\nk=" + std::to_string(i % 10) + "\n");
        ASSERT_EQ(ini.ReadString("s", "k"), std::to_string(i % 10)) << "rewrite " << i;
    }
    // Times put back by hand after an edit in place.
    struct stat before {};
    // The times are saved here so they can be put back after the edit.
    ASSERT_EQ(::stat(File().c_str(), &before), 0);
    {
        std::fstream edit(File(), std::ios::in | std::ios::out | std::ios::binary);
        // Offset 6 is the value byte of "[s]\nk=N\n": bytes 0 to 3 are "[s]\n", byte 4 is k and
        // byte 5 is =.
        edit.seekp(6);
        edit << 'x';
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    // Restoring the saved access and modify times leaves time and size as they were; only the
    // contents differ.
    ASSERT_EQ(::utimensat(AT_FDCWD, File().c_str(), times, 0), 0);
    // x can only come from comparing the bytes, since size and time match the cached read.
    EXPECT_EQ(ini.ReadString("s", "k"), "x");
}

// ------------------------------------------------------------------ bad input

TEST_F(ProfileTest, BadInputReadsWithoutACrash) {
    struct Case {
        const char* what;
        std::string text;
        Strings sections;
        std::string section, key, value;  // one read that must give value ("" for missing)
    };
    // Each case gives a label, the file's bytes, the expected Sections, and one read whose
    // expected value is empty when the key must count as missing. Together they show that keys are
    // trimmed but values keep everything after the first =, that blanks inside brackets stay in
    // the name, and that keys under an unclosed header belong to no section.
    const Case cases[] = {
        {"truncated after a key", "[a]\nk=v", {"a"}, "a", "k", "v"},
        {"truncated in a header", "[a]\nk=v\n[b", {"a"}, "a", "k", "v"},
        {"keys under an unclosed header are nobody's", "[a]\nk=1\n[b\nk=2\n", {"a"}, "a", "k", "1"},
        {"CRLF and LF mixed", "[a]\r\nk=1\r\n[b]\nk=2\n", {"a", "b"}, "a", "k", "1"},
        {"a lone CR at the end", "[a]\nk=1\r", {"a"}, "a", "k", "1"},
        {"a line with no equals sign", "[a]\njunk\nk=1\n", {"a"}, "a", "junk", ""},
        {"a key before any section", "k0=x\n[a]\nk=1\n", {"a"}, "a", "k0", ""},
        {"an empty key", "[a]\n=v\nk=1\n", {"a"}, "a", "k", "1"},
        {"a comment and blanks", "; c=1\n  [ a ]  \n  k  =  v \n", {" a "}, " a ", "k", "  v "},
        {"a byte-order mark", "\xEF\xBB\xBF[a]\nk=1\n", {"a"}, "a", "k", "1"},
        {"NUL bytes", std::string("[a]\nk=1\0\n\0[b]\n", 14), {"a"}, "a", "k", std::string("1\0", 2)},
        {"an empty file", "", {}, "a", "k", ""},
        {"only a bracket", "[", {}, "", "k", ""},
        {"a value holding equals signs", "[a]\nk==x=y\n", {"a"}, "a", "k", "=x=y"},
    };
    // The file is rewritten and a fresh handle opened per case, so nothing cached carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(File(), c.text);
        IniFile ini(File());
        EXPECT_EQ(ini.Sections(), c.sections);
        EXPECT_EQ(ini.ReadString(c.section, c.key), c.value);
    }
}

TEST_F(ProfileTest, BinaryGarbageReadsAndWritesWithoutACrashAndIsKept) {
    // A fixed seed gives the same 64 KiB on every run, so a failure repeats.
    std::mt19937 random(1234);
    std::string garbage(64 * 1024, '\0');
    for (char& c : garbage) {
        c = static_cast<char>(random() % 256);
    }
    WriteAll(File(), garbage);
    IniFile ini(File());
    (void)ini.Sections();
    ini.WriteString("added", "k", "v");
    // A fresh handle finds the added key after the garbage.
    EXPECT_EQ(IniFile(File()).ReadString("added", "k"), "v");
    // The original bytes remain the file's prefix; the edit only appended.
    EXPECT_EQ(ReadAll(File()).substr(0, garbage.size()), garbage);
}

TEST_F(ProfileTest, LinesTheEditDidNotTouchAreKeptByteForByte) {
    WriteAll(File(), "; comment\r\n[a]\r\njunk\r\nk = 1\r\nlast=x");
    IniFile ini(File());
    ini.WriteString("a", "k", "2");
    ini.WriteString("a", "n", "3");
    ini.WriteString("b", "m", "4");
    // Untouched lines keep their CRLF. The edited line keeps its key text "k " but the new value
    // follows = directly. New lines use LF, and a line break is added after the unterminated
    // last=x before n=3 goes in.
    EXPECT_EQ(ReadAll(File()), "; comment\r\n[a]\r\njunk\r\nk =2\r\nlast=x\nn=3\n[b]\nm=4\n");
    EXPECT_EQ(ini.ReadString("a", "k"), "2");
}

// ------------------------------------------------------------------ names that would break the file

TEST_F(ProfileTest, NamesAndValuesThatWouldBreakTheFileAreRefusedAndNothingIsWritten) {
    struct Case {
        const char* what;
        std::string section, key, value;
    };
    // Refused: CR, LF or NUL in a section name or a value; a key that is empty, holds =, starts
    // with ; or [, or has a blank at either end.
    const Case cases[] = {
        {"LF in a section name", "a\nb", "k", "v"},
        {"CR in a section name", "a\rb", "k", "v"},
        {"NUL in a section name", std::string("a\0b", 3), "k", "v"},
        {"LF in a key", "s", "k\n[x]", "v"},
        {"LF in a value", "s", "k", "line1\nline2"},
        {"CR in a value", "s", "k", "v\r"},
        {"NUL in a value", "s", "k", std::string("v\0", 2)},
        {"an empty key", "s", "", "v"},
        {"= in a key", "s", "a=b", "v"},
        {"a key beginning with ;", "s", ";k", "v"},
        {"a key beginning with [", "s", "[k]", "v"},
        {"a key beginning with a blank", "s", " k", "v"},
        {"a key ending with a tab", "s", "k\t", "v"},
    };
    WriteAll(File(), "[s]\nk=old\n");
    IniFile ini(File());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each refusal throws ProfileNameError before the file is touched; both the bytes and the
        // handle's read must stay old.
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), ProfileNameError);
        EXPECT_EQ(ReadAll(File()), "[s]\nk=old\n");
        EXPECT_EQ(ini.ReadString("s", "k"), "old");
    }
    // A batch with one bad name writes none of it.
    EXPECT_THROW(ini.Update([](IniDocument& doc) {
        doc.Write("s", "k", "new");
        doc.Write("s", "bad\n", "x");
    }),
                 ProfileNameError);
    EXPECT_EQ(ini.ReadString("s", "k"), "old");
}

TEST_F(ProfileTest, OddButStorableNamesAndValuesReadBackTheSame) {
    struct Case {
        const char* what;
        std::string section, key, value;
    };
    // Brackets, ; and = that are refused at a key's start are fine inside section names and
    // values, as are blanks around a name and an empty name.
    const Case cases[] = {
        {"a path with ] ; = [", "/music/[live] a]b;c=d.mp3", "date", "v"},
        {"a whole header as name", "[x]", "k", "v"},
        {"ends with ]", "folder]", "k", "v"},
        {"begins with ;", ";not a comment", "k", "v"},
        {"blanks around a section name", "  padded\t", "k", "v"},
        {"an empty section name", "", "k", "v"},
        {"] and blanks in a key", "s2", "k] x", "v"},
        {"a value with blanks around it", "s3", "k", "  spaced  "},
        {"a value with equals and semicolons", "s4", "k", "a=b; c"},
        {"a value in quotes stays quoted", "s5", "k", "\"quoted\""},
        {"an empty value", "s6", "k", ""},
        {"UTF-8", "/m\xC3\xBCsik/\xE2\x99\xAB.mp3", "c", "Kl\xC3\xA4nge"},
        {"a value past 2,047 bytes", "s7", "k", std::string(10000, 'x')},
    };
    // writer writes, and a second handle, reader, reads the file afterwards, so every value below
    // is read from the file by a handle that did not write it.
    IniFile writer(File());
    for (const Case& c : cases) {
        writer.WriteString(c.section, c.key, c.value);
    }
    IniFile reader(File());
    Strings sections = reader.Sections();
    // Every case uses its own section name, so there is one section per case.
    ASSERT_EQ(sections.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // Sections come back in write order with their exact spelling, blanks included.
        EXPECT_EQ(sections[i], c.section);
        EXPECT_EQ(reader.Keys(c.section), Strings{c.key});
        EXPECT_EQ(reader.Read(c.section, c.key), c.value);
    }
}

// ------------------------------------------------------------------ refused and failed writes

TEST_F(ProfileTest, AWriteThatDiesHalfWayLeavesThePreviousFileWhole) {
    const std::string before = "[s]\nk=old\n[t]\nk=1\n";
    WriteAll(File(), before);
    // With room set to 7, the disk writer fails the rewrite with "No space left on device", as the
    // message check shows.
    testing::FillingDisk disk;
    disk.SetRoom(7);
    // The third argument routes all of this handle's file output through the filling disk.
    IniFile ini(File(), SectionCase::Insensitive, disk.Writer());
    try {
        ini.WriteString("s", "k", "new");
        FAIL() << "the write should have failed";
    } catch (const ProfileWriteError& error) {
        EXPECT_EQ(error.Path(), File());
        // The message is the path followed by the system's reason text in parentheses.
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + File() + " (No space left on device)");
    }
    EXPECT_EQ(ReadAll(File()), before);
    // Only t.ini remains: the failed attempt's temporary file was removed.
    EXPECT_EQ(FolderEntries(Folder()), Strings{"t.ini"});  // no temporary file left behind
    // The handle's cache rolls back too, not only the file.
    EXPECT_EQ(ini.ReadString("s", "k"), "old");            // the failed edit is not remembered
    // nullopt lifts the limit, and the same edit then goes through.
    disk.SetRoom(std::nullopt);
    ini.WriteString("s", "k", "new");
    EXPECT_EQ(ReadAll(File()), "[s]\nk=new\n[t]\nk=1\n");
}

// A writer killed part way through leaves its temporary file; the next program to open the file
// clears it away. A temporary file of a process that still runs is left to it.
TEST_F(ProfileTest, OpeningAFileRemovesTheTemporaryFilesOfKilledWriters) {
    const std::string before = "[s]\nk=old\n";
    WriteAll(File(), before);
    // Two children each start a replacement whose write sends half the data and then kills the
    // process, so each leaves a partial temporary file behind.
    for (int i = 0; i < 2; ++i) {
        pid_t child = ::fork();
        if (child == 0) {
            // AtomicFileWriter takes the function to write with; this one dies half way through
            // the data.
            AtomicFileWriter dies([](int fd, const void* data, std::size_t size) -> ssize_t {
                (void)::write(fd, data, size / 2);
                ::raise(SIGKILL);
                return -1;
            });
            dies.Replace(File(), "[s]\nk=new\n");
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must have died by SIGKILL inside the write, not reached _exit.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    const std::string running = ".t.ini.1.0.tmp";  // init's: it always runs
    WriteAll(File(running), "");
    // Four entries: t.ini, the file of the running process, and one leftover per killed child.
    ASSERT_EQ(FolderEntries(Folder()).size(), 4u) << "each killed writer should have left its file";

    // Opening and reading clears the dead writers' files; the old value shows no partial file
    // replaced the real one.
    IniFile ini(File());
    EXPECT_EQ(ini.ReadString("s", "k"), "old");
    EXPECT_EQ(FolderEntries(Folder()), (Strings{running, "t.ini"}));
    EXPECT_EQ(ReadAll(File()), before);
}

TEST_F(ProfileTest, ARefusedWriteThrowsProfileWriteErrorNamingTheFile) {
    fs::create_directory(File("folder.ini"));
    WriteAll(File("locked.ini"), "[s]\nk=1\n");
    fs::permissions(File("locked.ini"), static_cast<fs::perms>(0444));
    WriteAll(File("plain"), "");
    // Four ways a write cannot land: no parent folder, a file where the folder should be, a folder
    // at the path, and a read-only file.
    const std::string paths[] = {
        File("missing/t.ini"),  // no such folder
        File("plain/t.ini"),    // the "folder" is a file
        File("folder.ini"),     // a folder stands at the path
        File("locked.ini"),     // read-only file
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        IniFile ini(path);
        // Every path but locked.ini must read as empty; locked.ini holds a section, so its read is
        // not checked here.
        EXPECT_TRUE(ini.Sections().empty() || path == File("locked.ini"));
        try {
            ini.WriteString("s", "k", "2");
            ADD_FAILURE() << "the write should have been refused";
        } catch (const ProfileWriteError& error) {
            EXPECT_EQ(error.Path(), path);
            // rfind at position 0 tests that the message starts with the prefix; the reason after
            // it varies by case.
            EXPECT_EQ(std::string(error.what()).rfind("Unable to write to " + path, 0), 0u);
        }
    }
    // The refusals left the read-only file and the folder unchanged.
    EXPECT_EQ(ReadAll(File("locked.ini")), "[s]\nk=1\n");
    EXPECT_TRUE(fs::is_directory(File("folder.ini")));
}

// ------------------------------------------------------------------ size

TEST_F(ProfileTest, ThousandsOfSectionsAreAllListedInOrder) {
    // Long paths as names: the list is far past the 16,384 bytes of a fixed buffer.
    const int count = 5000;
    auto name = [](int i) {
        return "/home/user/Music/Some Artist/Some Album/Track " + std::to_string(i) + ".mp3";
    };
    IniFile writer(File());
    // One Update writes all 10,000 keys, two per section.
    writer.Update([&](IniDocument& doc) {
        for (int i = 0; i < count; ++i) {
            doc.Write(name(i), "date", "2004-03-07 09:05 PM");
            doc.Write(name(i), "c", std::string(100, 'v'));
        }
    });
    IniFile reader(File());
    Strings sections = reader.Sections();
    ASSERT_EQ(sections.size(), static_cast<std::size_t>(count));
    // Every 499th name is checked, 0, 499 and so on up to 4990, to sample the whole list.
    for (int i = 0; i < count; i += 499) {
        EXPECT_EQ(sections[i], name(i));
    }
    // The last section's 100-byte value reads back whole.
    EXPECT_EQ(reader.ReadString(name(count - 1), "c").size(), 100u);
    writer.EraseSection(name(0));
    // reader picks up writer's erase at its next read, so the list now starts at name(1).
    EXPECT_EQ(reader.Sections().front(), name(1));
}

}  // namespace
}  // namespace kestra::platform
