/*
 * Tests the history store, the category list and the "Save To:" folder list by the exact text they
 * leave in files. Each test gets a fresh temporary home from the HistoryStoreTest fixture, writes
 * through a THistoryStore handle or the free functions, and then reads the file back with ReadAll
 * or lists the keys. Times are passed in as fixed QDateTime values, so the stamps in the expected
 * texts are known in advance. The refused-write test makes every file read-only and checks that
 * each write fails with an EHistoryStoreError that names its file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "history/HistoryStore.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

namespace fs = std::filesystem;

using testing::ReadAll;
using testing::WriteAll;

// Seconds are left at zero, so a stamp depends only on the hour and minute given here.
QDateTime At(int year, int month, int day, int hour, int minute) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// 18:05 local time gives the stamp of the file format's example, "2004-03-07 09:05 PM".
const QDateTime kEvening = At(2004, 3, 7, 18, 5);
// 07:00 plus three hours is 10:00 AM on the 8th, a different day and half of the clock from
// kEvening, so a refreshed date shows in the file text.
const QDateTime kLater = At(2004, 3, 8, 7, 0);  // "2004-03-08 10:00 AM"

// The three helpers give the full paths of the files that the store functions are expected to
// write, and the refused-write test matches error paths against them.
class HistoryStoreTest : public ::testing::Test {
protected:
    std::string History() const { return home_.File("90v.ini"); }
    std::string Categories() const { return home_.File("90zc.ini"); }
    std::string Folders() const { return home_.File("90zd.ini"); }

    // A THistoryStore built without a path, and the free functions, are expected to read and write
    // the files in this home.
    testing::TempHome home_;
};

// ------------------------------------------------------------------ time stamp

TEST(HistoryStampTest, ThreeHoursAheadOnTheTwelveHourClock) {
    // Each stamp is the given time plus three hours: 18:05 becomes 21:05, which is written as
    // 09:05 PM on the same date.
    struct Case {
        QDateTime now;
        const char* stamp;
    };
    // Worked cases: 21:00 plus three hours is 24:00, which rolls over to 12:00 AM on the 8th;
    // 09:00 becomes noon, which is written 12 PM; 00:00 gives 03:00 AM on the same date; 23:59 on
    // 31 December carries over into the next year.
    const Case cases[] = {
        {At(2004, 3, 7, 18, 5), "2004-03-07 09:05 PM"},
        {At(2004, 3, 7, 10, 30), "2004-03-07 01:30 PM"},
        {At(2004, 3, 7, 21, 0), "2004-03-08 12:00 AM"},   // 21:00 and later: the next day's date
        {At(2004, 3, 7, 20, 59), "2004-03-07 11:59 PM"},  // the last minute before midnight
        {At(2004, 3, 7, 9, 0), "2004-03-07 12:00 PM"},    // noon is 12 PM
        {At(2004, 3, 7, 8, 59), "2004-03-07 11:59 AM"},
        {At(2004, 3, 7, 0, 0), "2004-03-07 03:00 AM"},
        {At(2004, 3, 7, 22, 7), "2004-03-08 01:07 AM"},
        {At(2004, 2, 28, 22, 0), "2004-02-29 01:00 AM"},  // leap day
        {At(2004, 12, 31, 23, 59), "2005-01-01 02:59 AM"},
    };
    for (const Case& c : cases) {
        // The input time is printed so a failing row can be told apart from the others.
        EXPECT_EQ(MakeHistoryStamp(c.now), QString(c.stamp)) << c.now.toString().toStdString();
    }
}

// ------------------------------------------------------------------ records

TEST_F(HistoryStoreTest, ANewRecordWritesDateThenTrimmedCategory) {
    struct Case {
        QString category;
        const char* stored;
    };
    // Blanks are trimmed at both ends, and a category of blanks only still writes an empty c=
    // line.
    const Case cases[] = {
        {"Pop", "Pop"}, {"  Pop \t", "Pop"}, {"", ""}, {"   ", ""}, {"Rock & Roll", "Rock & Roll"}};
    for (const Case& c : cases) {
        // The file is removed each round, so the new record is the whole file and can be compared
        // byte for byte.
        fs::remove(History());
        THistoryStore(History()).AddHistoryRecord("/rips/Album 01.mp3", c.category, kEvening);
        EXPECT_EQ(ReadAll(History()),
                  std::string("[/rips/Album 01.mp3]\ndate=2004-03-07 09:05 PM\nc=") + c.stored + "\n");
    }
}

TEST_F(HistoryStoreTest, RecordingAPathAgainRefreshesItInPlace) {
    THistoryStore store;
    store.AddHistoryRecord("/r/a.mp3", "Pop", kEvening);
    store.AddHistoryRecord("/r/b.wav", "Jazz", kEvening);
    store.AddHistoryRecord("/r/c.mp3", "", kEvening);
    // Re-adding b keeps it in second place but replaces both its date and its value.
    store.AddHistoryRecord("/r/b.wav", "Blues", kLater);
    EXPECT_EQ(store.ListHistoryKeys(), (QStringList{"/r/a.mp3", "/r/b.wav", "/r/c.mp3"}));
    EXPECT_EQ(ReadAll(History()),
              "[/r/a.mp3]\ndate=2004-03-07 09:05 PM\nc=Pop\n"
              "[/r/b.wav]\ndate=2004-03-08 10:00 AM\nc=Blues\n"
              "[/r/c.mp3]\ndate=2004-03-07 09:05 PM\nc=\n");
    // Reading back must give the refreshed values, not the first ones.
    HistoryRecord b = store.ReadHistoryRecord("/r/b.wav");
    EXPECT_EQ(b.date, "2004-03-08 10:00 AM");
    EXPECT_EQ(b.c, "Blues");
}

TEST_F(HistoryStoreTest, PathsThatDifferInCaseOrHoldBracketsAreSeparateRecords) {
    // Keys differ only in letter case, or hold brackets, ';' and '=', or are given as UTF-8 bytes;
    // each must stay its own record and come back unchanged.
    const QStringList paths = {"/Music/a.mp3", "/music/a.mp3", "/music/[live] b]; c=d.mp3",
                               "rel/\xC3\xBC.wav"};
    THistoryStore store;
    for (const QString& path : paths) {
        // Each path is stored as its own value, so every read can be matched to its key.
        store.AddHistoryRecord(path, path, kEvening);
    }
    EXPECT_EQ(store.ListHistoryKeys(), paths);
    for (const QString& path : paths) {
        EXPECT_EQ(store.ReadHistoryRecord(path).c, path);
    }
}

TEST_F(HistoryStoreTest, MissingRecordsReadEmptyAndEditsWork) {
    THistoryStore store;
    EXPECT_TRUE(store.ListHistoryKeys().isEmpty());
    // A key with no record reads as an empty date and an empty value instead of failing.
    HistoryRecord none = store.ReadHistoryRecord("/nothing.mp3");
    EXPECT_TRUE(none.date.isEmpty() && none.c.isEmpty());
    EXPECT_FALSE(store.HistoryRecordExists("/nothing.mp3"));

    store.AddHistoryRecord("/r/a.mp3", "Pop", kEvening);
    store.SetHistoryCategory("/r/a.mp3", "Jazz");
    EXPECT_EQ(store.ReadHistoryRecord("/r/a.mp3").c, "Jazz");
    EXPECT_TRUE(store.HistoryRecordExists("/r/a.mp3"));
    store.EraseHistoryRecord("/r/a.mp3");
    EXPECT_FALSE(store.HistoryRecordExists("/r/a.mp3"));
    // Erasing the only record leaves no text behind.
    EXPECT_EQ(ReadAll(History()), "");
}

TEST_F(HistoryStoreTest, RekeyMovesTheRecordToTheEndWithItsValues) {
    THistoryStore store;
    store.AddHistoryRecord("/r/a.mp3", "Pop", kEvening);
    store.AddHistoryRecord("/r/b.mp3", "Jazz", kLater);
    store.AddHistoryRecord("/r/c.mp3", "Folk", kLater);

    // The moved record leaves its place and is appended after the others, keeping its date and
    // value.
    store.RekeyHistoryRecord("/r/a.mp3", "/moved/a.mp3");
    EXPECT_EQ(store.ListHistoryKeys(), (QStringList{"/r/b.mp3", "/r/c.mp3", "/moved/a.mp3"}));
    // Only the tail from the moved section onward is compared: it must come last and still carry
    // the kEvening stamp.
    EXPECT_EQ(ReadAll(History()).substr(ReadAll(History()).find("[/moved")),
              "[/moved/a.mp3]\ndate=2004-03-07 09:05 PM\nc=Pop\n");

    // Onto an existing record: it takes the values where it stands.
    store.RekeyHistoryRecord("/r/b.mp3", "/r/c.mp3");
    // b replaces c where c stands, so c keeps first place but takes b's value, and b is gone.
    EXPECT_EQ(store.ListHistoryKeys(), (QStringList{"/r/c.mp3", "/moved/a.mp3"}));
    EXPECT_EQ(store.ReadHistoryRecord("/r/c.mp3").c, "Jazz");

    // Onto itself: the record stays (write-then-erase would have dropped it).
    store.RekeyHistoryRecord("/r/c.mp3", "/r/c.mp3");
    // Moving a record onto its own key must leave it as it was.
    EXPECT_EQ(store.ReadHistoryRecord("/r/c.mp3").c, "Jazz");

    // A change of letter case is a new name on Linux.
    store.RekeyHistoryRecord("/r/c.mp3", "/R/c.mp3");
    // A key that differs only in case is a new key, so the record moves to the end.
    EXPECT_EQ(store.ListHistoryKeys(), (QStringList{"/moved/a.mp3", "/R/c.mp3"}));
}

TEST_F(HistoryStoreTest, BatchEditsActInOrderAsSingleCallsDo) {
    THistoryStore store;
    // The last key has blanks at both ends, and an erase must match them exactly.
    for (const char* key : {"/r/a.mp3", "/r/b.mp3", "/r/c.mp3", "/r/ d.mp3 "}) {
        store.AddHistoryRecord(key, "Pop", kEvening);
    }
    // A key without a record is passed over; blanks at either end are part of a key.
    store.EraseHistoryRecords({"/r/b.mp3", "/r/none.mp3", "/r/ d.mp3 "});
    EXPECT_EQ(store.ListHistoryKeys(), (QStringList{"/r/a.mp3", "/r/c.mp3"}));
    // b comes back at the end with Jazz before the batch of moves.
    store.AddHistoryRecord("/r/b.mp3", "Jazz", kLater);
    // Each move sees the ones before it: b onto c takes c's place, then that record moves on.
    store.RekeyHistoryRecords({{"/r/a.mp3", "/k/a.mp3"},
                               {"/r/b.mp3", "/r/c.mp3"},
                               {"/r/c.mp3", "/k/c.mp3"},
                               {"/k/a.mp3", "/k/a.mp3"}});
    // Trace: a moves to /k/a at the end, giving c, b, /k/a; b onto c gives c with Jazz, then /k/a;
    // c moves to /k/c at the end, giving /k/a, /k/c; /k/a onto itself changes nothing.
    EXPECT_EQ(store.ListHistoryKeys(), (QStringList{"/k/a.mp3", "/k/c.mp3"}));
    EXPECT_EQ(store.ReadHistoryRecord("/k/c.mp3").c, "Jazz");
    EXPECT_EQ(store.ReadHistoryRecord("/k/a.mp3").c, "Pop");
}

// Two handles on the same file: neither may hide the other's writes, and a move through one
// followed by an add through the other must keep both changes.
TEST_F(HistoryStoreTest, TwoHandlesSeeEachOthersRecords) {
    THistoryStore mainWindow;
    THistoryStore historyWindow;
    EXPECT_TRUE(historyWindow.ListHistoryKeys().isEmpty());
    mainWindow.AddHistoryRecord("/r/a.mp3", "Pop", kEvening);
    EXPECT_EQ(historyWindow.ListHistoryKeys(), QStringList{"/r/a.mp3"});
    historyWindow.RekeyHistoryRecord("/r/a.mp3", "/r/b.mp3");
    mainWindow.AddHistoryRecord("/r/c.mp3", "Pop", kEvening);
    EXPECT_EQ(historyWindow.ListHistoryKeys(), (QStringList{"/r/b.mp3", "/r/c.mp3"}));
}

TEST_F(HistoryStoreTest, TenThousandRecordsAreAllListedAndReadable) {
    const int count = 10000;
    auto path = [](int i) { return "/home/user/Music/Artist " + std::to_string(i) + "/Track 01.mp3"; };
    std::string text;
    for (int i = 0; i < count; ++i) {
        // Values cycle through 0 to 6, so each read-back can be checked against its index.
        text += "[" + path(i) + "]\ndate=2004-03-07 09:05 PM\nc=" + std::to_string(i % 7) + "\n";
    }
    WriteAll(History(), text);
    THistoryStore store;
    store.AddHistoryRecord("/last.mp3", "Pop", kEvening);  // still written past any old buffer size
    QStringList keys = store.ListHistoryKeys();
    // ASSERT stops at the first mismatch rather than reporting thousands of failures.
    ASSERT_EQ(keys.size(), count + 1);
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(keys[i].toStdString(), path(i));
        ASSERT_EQ(store.ReadHistoryRecord(keys[i]).c, QString::number(i % 7));
    }
    EXPECT_EQ(keys.back(), "/last.mp3");
}

// ------------------------------------------------------------------ categories

TEST_F(HistoryStoreTest, CategoriesAreReadByNumberUpToTheirCount) {
    struct Case {
        const char* what;
        std::string file;
        QStringList listed;
        const char* appended;  // file after AppendCategory("Jazz")
    };
    // Gap case: three entries are present, so keys 1 to 3 are read and the missing 3 reads empty;
    // the append then writes key 3 + 1 = 4, which replaces Rock.
    const Case cases[] = {
        {"no file", "", {}, "[c]\n1=Jazz\n"},
        {"two", "[c]\n1=Pop\n2=Classical\n", {"Pop", "Classical"}, "[c]\n1=Pop\n2=Classical\n3=Jazz\n"},
        // A gap: three entries, the missing "3" reads empty, and key "4" is written again.
        {"a gap",
         "[c]\n1=Pop\n2=Classical\n4=Rock\n",
         {"Pop", "Classical", ""},
         "[c]\n1=Pop\n2=Classical\n4=Jazz\n"},
        {"an empty name", "[c]\n1=\n", {""}, "[c]\n1=\n2=Jazz\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from its own file, or with no file at all in the "no file" case.
        fs::remove(Categories());
        if (!c.file.empty()) {
            WriteAll(Categories(), c.file);
        }
        // Categories are read and appended through free functions, with no store handle.
        EXPECT_EQ(ListCategories(), c.listed);
        AppendCategory("Jazz");
        EXPECT_EQ(ReadAll(Categories()), c.appended);
    }
}

// ------------------------------------------------------------------ "Save To:" folders

TEST_F(HistoryStoreTest, TheSameFolderTwiceInARowWritesNothing) {
    RememberSaveToFolder("/music", kEvening);
    const std::string first = ReadAll(Folders());
    EXPECT_EQ(first, "[/music]\ndate=2004-03-07 09:05 PM\n");
    // The inode is kept, so the file being replaced by a new one would show.
    struct stat before {};
    ASSERT_EQ(::stat(Folders().c_str(), &before), 0);
    RememberSaveToFolder("/music", kLater);
    RememberSaveToFolder("  /music ", kLater);  // compared with blanks removed
    struct stat after {};
    ASSERT_EQ(::stat(Folders().c_str(), &after), 0);
    EXPECT_EQ(ReadAll(Folders()), first);
    EXPECT_EQ(after.st_ino, before.st_ino);  // not even rewritten with the same bytes
}

TEST_F(HistoryStoreTest, AListedFolderThatIsNotLastMovesToTheEndWithAFreshDate) {
    EXPECT_TRUE(ListSaveToFolders().isEmpty());
    for (const char* folder : {"/a", "/b", "/c"}) {
        RememberSaveToFolder(folder, kEvening);
    }
    // /a is not the last folder, so it moves to the end and its date becomes kLater.
    RememberSaveToFolder("/a", kLater);
    EXPECT_EQ(ListSaveToFolders(), (QStringList{"/b", "/c", "/a"}));
    EXPECT_EQ(
        ReadAll(Folders()),
        "[/b]\ndate=2004-03-07 09:05 PM\n[/c]\ndate=2004-03-07 09:05 PM\n[/a]\ndate=2004-03-08 10:00 AM\n");
    RememberSaveToFolder("/A", kLater);  // another folder on Linux
    EXPECT_EQ(ListSaveToFolders(), (QStringList{"/b", "/c", "/a", "/A"}));
}

// ------------------------------------------------------------------ refused writes

TEST_F(HistoryStoreTest, ARefusedWriteSaysUnableToWriteToTheFile) {
    struct Case {
        const char* what;
        std::function<void()> write;
        std::string file;
    };
    // Each case runs one write, on a fresh handle or through a free call, and names the file whose
    // path the error must carry.
    const Case cases[] = {
        {"add record", [] { THistoryStore().AddHistoryRecord("/r/x.mp3", "Pop"); }, "90v.ini"},
        {"rekey", [] { THistoryStore().RekeyHistoryRecord("/r/a.mp3", "/r/b.mp3"); }, "90v.ini"},
        {"category", [] { THistoryStore().SetHistoryCategory("/r/a.mp3", "Pop"); }, "90v.ini"},
        {"erase", [] { THistoryStore().EraseHistoryRecord("/r/a.mp3"); }, "90v.ini"},
        {"erase several",
         [] {
             THistoryStore().EraseHistoryRecords({"/r/b.mp3", "/r/a.mp3"});
         },
         "90v.ini"},
        {"rekey several",
         [] {
             THistoryStore().RekeyHistoryRecords({{"/r/b.mp3", "/r/c.mp3"}, {"/r/a.mp3", "/r/d.mp3"}});
         },
         "90v.ini"},
        {"append category", [] { AppendCategory("Pop"); }, "90zc.ini"},
        {"remember folder", [] { RememberSaveToFolder("/b"); }, "90zd.ini"},
    };
    // The seeded record /r/a.mp3 means the rekey, category and erase cases all have something to
    // change.
    WriteAll(History(), "[/r/a.mp3]\ndate=x\nc=y\n");
    WriteAll(Categories(), "[c]\n1=Rock\n");
    WriteAll(Folders(), "[/a]\ndate=x\n");
    for (const char* name : {"90v.ini", "90zc.ini", "90zd.ini"}) {
        // Mode 0444 leaves the owner, the group and others with read access only.
        fs::permissions(home_.File(name), static_cast<fs::perms>(0444));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.write();
            // This is reached only if the write returned without throwing.
            ADD_FAILURE() << "the write should have been refused";
        } catch (const EHistoryStoreError& error) {
            // The message is "Unable to write to " followed by the full path, and Path() returns
            // the same path.
            EXPECT_EQ(std::string(error.what()), "Unable to write to " + home_.File(c.file));
            EXPECT_EQ(error.Path(), home_.File(c.file));
        }
    }
    // After every refused write, the history file still holds its seeded text.
    EXPECT_EQ(ReadAll(History()), "[/r/a.mp3]\ndate=x\nc=y\n");
}

}  // namespace
}  // namespace kestra
