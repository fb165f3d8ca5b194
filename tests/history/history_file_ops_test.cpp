// The history window's file operations on a temporary tree of produced files, with the history
// store beside them: each keeps the store's keys equal to the files' current paths.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <set>

#include "history/HistoryFileOps.h"
#include "history/HistoryStore.h"
#include "tests/fixtures/desktop_trash.h"
#include "tests/fixtures/file_text.h"

namespace kestra {
namespace {

namespace fs = std::filesystem;
using testing::DesktopTrash;
using testing::ReadAll;
using testing::WriteAll;

// The real file system, refusing to trash or copy the paths named, and without a Trash for others.
class RefusingFiles final : public IHistoryFiles {
public:
    // These three pass straight to the real file system. Only Copy and Trash are scripted.
    bool FileExists(const QString& path) override { return real.FileExists(path); }
    bool NameTaken(const QString& path) override { return real.NameTaken(path); }
    platform::FileIdentity Identity(const QString& path) override { return real.Identity(path); }
    bool Copy(const QString& from, const QString& to, platform::TrashResult& replaced,
              QString& reason) override {
        // A source in refuseCopy fails as a full disk would, before anything is written.
        if (refuseCopy.count(from)) {
            reason = "No space left on device";
            return false;
        }
        // Checked before the copy, because afterwards the target always exists.
        const bool untrashable = noTrash.count(to) && real.FileExists(to);
        if (!real.Copy(from, to, replaced, reason)) {
            return false;
        }
        // A copy that replaced a file on a no-Trash path reports that the old file was deleted,
        // not trashed.
        if (untrashable) {
            replaced = {platform::TrashResult::Outcome::Deleted, "the Trash could not take it"};
        }
        return true;
    }
    platform::TrashResult Trash(const QString& path) override {
        if (refuseTrash.count(path)) {
            return {platform::TrashResult::Outcome::Failed, "Operation not permitted"};
        }
        // Removes the file outright and reports Deleted, as a file system without a Trash would.
        if (noTrash.count(path)) {
            fs::remove(path.toStdString());
            return {platform::TrashResult::Outcome::Deleted, "the Trash could not take it"};
        }
        return real.Trash(path);
    }
    bool RemoveIfStill(const platform::FileIdentity& file, const QString& path) override {
        return real.RemoveIfStill(file, path);
    }
    bool Rename(const QString& from, const QString& to, QString& reason) override {
        return real.Rename(from, to, reason);
    }

    // Does all the real work for the methods that are not refused.
    IHistoryFiles& real = RealHistoryFiles();
    std::set<QString> refuseTrash;
    std::set<QString> refuseCopy;
    std::set<QString> noTrash;  // a file system without a Trash: the file is deleted
};

// Counts the replacements of one file in a folder by a rename onto its name, as every store write
// makes one.
class ReplacementCounter {
public:
    // Watches the file's folder for IN_MOVED_TO only. A write that renames a temporary onto the
    // file's name counts, while a write in place does not.
    explicit ReplacementCounter(const QString& path)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(fs::path(path.toStdString()).filename()) {
        inotify_add_watch(fd_, fs::path(path.toStdString()).parent_path().c_str(), IN_MOVED_TO);
    }
    ~ReplacementCounter() { ::close(fd_); }
    // Reads every pending event without blocking, since the descriptor is non-blocking, and adds
    // those that name the watched file to a running total.
    int Count() {
        alignas(inotify_event) char buffer[1 << 16];
        // The loop ends when read returns -1 because no events are left.
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // An event carries a name only when len is nonzero. The comparison adds 0 or 1.
                count_ += event->len > 0 && name_ == event->name;
                // Each event is followed by len bytes of padded name, so the next one starts after
                // them.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    int fd_;
    std::string name_;
    int count_ = 0;
};

class HistoryFileOpsTest : public ::testing::Test {
protected:
    // Each case starts with both folders present and an empty Trash, so whatever the Trash holds
    // afterwards came from that case.
    HistoryFileOpsTest() {
        fs::create_directories(Dir("rips").toStdString());
        fs::create_directories(Dir("keep").toStdString());
        DesktopTrash::Empty();
    }
    QString Dir(const char* name) const { return root_.path() + "/" + name; }
    // A produced file with its record; the row as the window lists it.
    HistoryRow Produce(const char* folder, const char* name, const char* category, bool marked = true,
                       bool onDisk = true) {
        const QString path = Dir(folder) + "/" + name;
        fs::create_directories(Dir(folder).toStdString());
        if (onDisk) {
            WriteAll(path.toStdString(), std::string("audio of ") + name);
        }
        // Every record gets the same fixed time, so a moved record's date can be compared with the
        // row's.
        store_.AddHistoryRecord(path, category, QDateTime(QDate(2004, 3, 7), QTime(18, 5)));
        const HistoryRecord record = store_.ReadHistoryRecord(path);
        // The row is built from what the store reads back, so its key, date and category are as
        // the window would list them.
        HistoryRow row = HistoryRowOf(path, record.date, record.c);
        row.marked = marked;
        return row;
    }
    static bool OnDisk(const QString& path) { return fs::exists(path.toStdString()); }
    std::string Store() const { return ReadAll(store_.Path()); }

    QTemporaryDir root_;
    // The store file sits in the temporary root beside the produced files, so each case gets a
    // fresh one.
    THistoryStore store_{root_.filePath("90v.ini").toStdString()};
    RefusingFiles files_;
    // The operations use the refusing file system, so a case can refuse the paths it chooses.
    THistoryFileOps ops_{store_, files_};
};

TEST_F(HistoryFileOpsTest, DeleteTakesMarkedFilesAndTheirRecordsAndKeepsWhatTheFileSystemKeeps) {
    const std::vector<HistoryRow> rows = {
        Produce("rips", "A.mp3", "Pop"),
        Produce("rips", "B.mp3", "Pop", /*marked=*/false),
        Produce("rips", "C.mp3", "Pop", true, /*onDisk=*/false),
        Produce("rips", "D.mp3", "Pop"),
        Produce("rips", "E.wav", "Pop"),
    };
    // D.mp3 cannot be trashed, so its file, row and record must all stay.
    const QString refused = rows[3].key;
    files_.refuseTrash.insert(refused);

    const HistoryOpResult result = ops_.Delete(rows);

    // Rows are walked from last to first, so the removed indexes come in descending order and
    // erasing them one by one never shifts an index still to come.
    EXPECT_EQ(result.removedRows, (std::vector<int>{4, 0}));  // walked from the last row
    for (int gone : {0, 4}) {
        // A and E are gone from disk, and their records are gone from the store.
        EXPECT_FALSE(OnDisk(rows[gone].key));
        EXPECT_FALSE(store_.HistoryRecordExists(rows[gone].key));
    }
    // Unmarked, missing and refused files keep row and record; only the refused one is worth a word.
    for (int kept : {1, 2, 3}) {
        EXPECT_TRUE(store_.HistoryRecordExists(rows[kept].key));
    }
    EXPECT_TRUE(OnDisk(refused));
    // Deleted as the desktop deletes: into the Trash, from where the user can restore them.
    EXPECT_EQ(DesktopTrash::Contents(), (std::vector<std::string>{"audio of A.mp3", "audio of E.wav"}));
    // Only the refused file earns a message. The unmarked row and the file already missing pass
    // silently.
    ASSERT_EQ(result.messages.size(), 1);
    EXPECT_EQ(result.messages[0], "These files could not be deleted and stay in the list:\n" + refused +
                                      " (Operation not permitted)");
    EXPECT_TRUE(result.storeError.isEmpty());
}

TEST_F(HistoryFileOpsTest, DeleteRefusedByAReadOnlyFolderKeepsRowAndRecord) {
    // The superuser ignores a folder's write permission, so the refusal this case needs cannot
    // happen.
    if (geteuid() == 0) {
        GTEST_SKIP() << "the superuser may delete from a read-only folder";
    }
    const std::vector<HistoryRow> rows = {Produce("rips", "A.mp3", "Pop")};
    // Without write permission on the folder, neither a move to the Trash nor a delete can remove
    // the entry.
    fs::permissions(Dir("rips").toStdString(), fs::perms::owner_write, fs::perm_options::remove);
    const HistoryOpResult result = ops_.Delete(rows);
    // Write permission is restored so the temporary tree can be removed afterwards.
    fs::permissions(Dir("rips").toStdString(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(result.removedRows.empty());
    EXPECT_TRUE(store_.HistoryRecordExists(rows[0].key));
    ASSERT_EQ(result.messages.size(), 1);
    EXPECT_TRUE(result.messages[0].contains(rows[0].key));
}

TEST_F(HistoryFileOpsTest, DeleteWhereNoTrashCanTakeTheFileDeletesItAndSaysSo) {
    const std::vector<HistoryRow> rows = {Produce("rips", "A.mp3", "Pop"), Produce("rips", "B.mp3", "Pop"),
                                          Produce("rips", "C.mp3", "Pop")};
    // Files that no Trash can take are deleted for good and still count as removed. Only B reaches
    // the Trash.
    files_.noTrash = {rows[0].key, rows[2].key};
    const HistoryOpResult result = ops_.Delete(rows);
    EXPECT_EQ(result.removedRows, (std::vector<int>{2, 1, 0}));
    EXPECT_TRUE(store_.ListHistoryKeys().isEmpty());
    EXPECT_EQ(DesktopTrash::Contents(), std::vector<std::string>{"audio of B.mp3"});
    // The message lists the files deleted for good in walk order, last row first, so C comes
    // before A.
    EXPECT_EQ(result.messages, QStringList{"2 files were deleted for good: the Trash could not take them.\n" +
                                           rows[2].key + "\n" + rows[0].key});

    // A single file gets the singular wording.
    const std::vector<HistoryRow> one = {Produce("rips", "D.mp3", "Pop")};
    files_.noTrash = {one[0].key};
    EXPECT_EQ(ops_.Delete(one).messages,
              QStringList{"1 file was deleted for good: the Trash could not take it.\n" + one[0].key});
}

TEST_F(HistoryFileOpsTest, CopyOverwritesInTheTargetAddsNoRecordsAndPassesFailuresOverSilently) {
    const std::vector<HistoryRow> rows = {
        Produce("rips", "A.mp3", "Pop"),
        Produce("rips", "B.mp3", "Pop", /*marked=*/false),
        Produce("rips", "C.mp3", "Pop"),
    };
    // An older file already sits at A's target. It goes to the Trash before being overwritten, as
    // the Trash contents show.
    WriteAll((Dir("keep") + "/A.mp3").toStdString(), "older");
    // C's copy fails, yet the only message is "Copy OK.".
    files_.refuseCopy.insert(rows[2].key);
    // Copy must leave the store byte for byte as it was.
    const QString before = QString::fromStdString(ReadAll(store_.Path()));

    const HistoryOpResult result = ops_.Copy(rows, Dir("keep"));

    EXPECT_EQ(ReadAll((Dir("keep") + "/A.mp3").toStdString()), "audio of A.mp3");
    EXPECT_EQ(DesktopTrash::Contents(), std::vector<std::string>{"older"});
    // B is unmarked, so it is not copied. C was refused, so nothing arrives for it.
    EXPECT_FALSE(OnDisk(Dir("keep") + "/B.mp3"));
    EXPECT_FALSE(OnDisk(Dir("keep") + "/C.mp3"));
    EXPECT_TRUE(OnDisk(rows[0].key));
    EXPECT_EQ(QString::fromStdString(ReadAll(store_.Path())), before);
    EXPECT_EQ(result.messages, QStringList{"Copy OK."});
}

TEST_F(HistoryFileOpsTest, AFileOverwrittenWhereNoTrashCanTakeItIsNamedBeforeTheClosingWord) {
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "Move" : "Copy");
        const std::vector<HistoryRow> rows = {Produce("rips", "A.mp3", "Pop")};
        const QString target = Dir("keep") + "/A.mp3";
        WriteAll(target.toStdString(), "older");
        // The overwritten target sits where no Trash can take it, so its loss is named in a
        // message before the closing word, for Move as well as Copy.
        files_.noTrash = {target};
        const HistoryOpResult result = move ? ops_.Move(rows, Dir("keep")) : ops_.Copy(rows, Dir("keep"));
        EXPECT_EQ(result.messages,
                  (QStringList{"1 file was overwritten for good: the Trash could not take it.\n" + target,
                               move ? "Move OK." : "Copy OK."}));
        EXPECT_EQ(ReadAll(target.toStdString()), "audio of A.mp3");
    }
}

// Two discs ripped into one folder each give a "Track 01.mp3": copied or moved together into one
// folder, the second may not overwrite the first, or a Move would lose the first disc's audio.
TEST_F(HistoryFileOpsTest, ANameTheOperationWroteIsNeverOverwritten) {
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "Move" : "Copy");
        // Recreates the target folder empty on each pass, so the Move pass does not meet the Copy
        // pass's file.
        fs::remove_all(Dir("keep").toStdString());
        fs::create_directories(Dir("keep").toStdString());
        const std::vector<HistoryRow> rows = {Produce("discA", "Track 01.mp3", "Pop"),
                                              Produce("discB", "Track 01.mp3", "Pop")};
        // Different contents tell the two same-named files apart.
        WriteAll(rows[0].key.toStdString(), "disc A");
        WriteAll(rows[1].key.toStdString(), "disc B");
        const QString target = Dir("keep") + "/Track 01.mp3";

        const HistoryOpResult result = move ? ops_.Move(rows, Dir("keep")) : ops_.Copy(rows, Dir("keep"));

        // The last row goes first; the first row's file stays where it is, with its record.
        EXPECT_EQ(ReadAll(target.toStdString()), "disc B");
        EXPECT_EQ(ReadAll(rows[0].key.toStdString()), "disc A");
        // A move removes B's source file, while a copy leaves it.
        EXPECT_EQ(OnDisk(rows[1].key), !move);
        EXPECT_TRUE(store_.HistoryRecordExists(rows[0].key));
        // Only a move gives the target a record. A copy adds none.
        EXPECT_EQ(store_.HistoryRecordExists(target), move);
        // Nothing went to the Trash: the first row was refused, not made to replace the second.
        EXPECT_TRUE(DesktopTrash::Contents().empty());
        if (move) {
            EXPECT_EQ(result.messages,
                      (QStringList{rows[0].key + " Move to " + target + " Error!", "Move OK."}));
        } else {
            EXPECT_EQ(result.messages, QStringList{"Copy OK."});
        }
        // Clears all three records before the next pass, because Produce adds the two source
        // records again.
        store_.EraseHistoryRecords({rows[0].key, rows[1].key, target});
    }
}

TEST_F(HistoryFileOpsTest, MoveCarriesTheRecordToTheNewPath) {
    // The first category is stored with blanks, and the moved record reads back "Pop".
    const std::vector<HistoryRow> rows = {Produce("rips", "A.mp3", " Pop "),
                                          Produce("rips", "B.mp3", "Rock")};
    const HistoryOpResult result = ops_.Move(rows, Dir("keep"));
    const QString moved = Dir("keep") + "/A.mp3";
    EXPECT_FALSE(OnDisk(rows[0].key));
    EXPECT_EQ(ReadAll(moved.toStdString()), "audio of A.mp3");
    EXPECT_FALSE(store_.HistoryRecordExists(rows[0].key));
    // The date moves with the record instead of being reset.
    EXPECT_EQ(store_.ReadHistoryRecord(moved).date, rows[0].date);
    EXPECT_EQ(store_.ReadHistoryRecord(moved).c, "Pop");
    EXPECT_EQ(result.messages, QStringList{"Move OK."});
}

TEST_F(HistoryFileOpsTest, MoveIntoItsOwnFolderFailsWithTheMessageAndTouchesNothing) {
    const std::vector<HistoryRow> rows = {Produce("rips", "A.mp3", "Pop")};
    // A symbolic link to the same folder, so comparing path strings alone would not show that it
    // is the same folder.
    fs::create_directory_symlink(Dir("rips").toStdString(), Dir("link").toStdString());
    const QString before = QString::fromStdString(ReadAll(store_.Path()));
    // The folder by its own name and by two other paths to it: the copy would be the file itself.
    for (const QString& folder : {Dir("rips"), Dir("rips") + "/.", Dir("link")}) {
        SCOPED_TRACE(folder.toStdString());
        const HistoryOpResult result = ops_.Move(rows, folder);
        const QString path = rows[0].key;
        // The refusal is a per-row error followed by the usual closing word.
        EXPECT_EQ(result.messages, (QStringList{path + " Move to " + folder + "/A.mp3 Error!", "Move OK."}));
        EXPECT_EQ(ReadAll(path.toStdString()), "audio of A.mp3");
        // Neither the file nor the store changes, and nothing goes to the Trash.
        EXPECT_EQ(QString::fromStdString(ReadAll(store_.Path())), before);
        EXPECT_TRUE(DesktopTrash::Contents().empty());
    }
}

TEST_F(HistoryFileOpsTest, MoveWhoseStoreWriteIsRefusedKeepsEveryOldFile) {
    const std::vector<HistoryRow> rows = {Produce("rips", "A.mp3", "Pop"), Produce("rips", "B.mp3", "Pop")};
    const std::string before = Store();
    fs::remove(store_.Path());
    // A folder in place of the store file makes the rename that would replace it fail.
    fs::create_directory(store_.Path());  // the store file cannot be replaced any more
    const HistoryOpResult result = ops_.Move(rows, Dir("keep"));
    EXPECT_TRUE(result.storeError.startsWith("Unable to write to " + QString::fromStdString(store_.Path())));
    // When the store cannot be written, the closing word is withheld and storeError carries the
    // reason.
    EXPECT_FALSE(result.messages.contains("Move OK."));
    // The records the store still holds name files that are still there.
    for (const HistoryRow& row : rows) {
        EXPECT_EQ(ReadAll(row.key.toStdString()), "audio of " + row.fileName.toStdString());
    }
    // Puts the earlier store back to show that its records still name the two original paths.
    fs::remove(store_.Path());
    WriteAll(store_.Path(), before);
    EXPECT_EQ(store_.ListHistoryKeys(), (QStringList{rows[0].key, rows[1].key}));
}

TEST_F(HistoryFileOpsTest, MoveOntoANameWithARecordTakesOverThatRecord) {
    const HistoryRow target = Produce("keep", "A.mp3", "Old");
    // Overwrites the target's record with an older date, so taking over means this record gets
    // replaced.
    store_.AddHistoryRecord(target.key, "Old", QDateTime(QDate(1999, 1, 1), QTime(1, 0)));
    const std::vector<HistoryRow> rows = {Produce("rips", "A.mp3", "New")};
    ops_.Move(rows, Dir("keep"));
    const HistoryRecord record = store_.ReadHistoryRecord(target.key);
    EXPECT_EQ(record.c, "New");
    EXPECT_EQ(record.date, rows[0].date);
    // Only one key remains. The source's record is gone, and the target's key now holds the moved
    // values.
    EXPECT_EQ(store_.ListHistoryKeys(), QStringList{target.key});
    EXPECT_EQ(ReadAll(target.key.toStdString()), "audio of A.mp3");
}

TEST_F(HistoryFileOpsTest, MoveToTheRootGivesADoubleSlashOrTheMoveError) {
    // A name of its own, so that a move that the permissions allow cannot meet another file.
    const QString name = "kestra-move-" + QString::number(getpid()) + ".mp3";
    const std::vector<HistoryRow> rows = {Produce("rips", name.toUtf8().constData(), "Pop")};
    const QString old = rows[0].key;
    // Moving to "/" joins the folder and the name with a slash, giving "//name". Which branch runs
    // depends on whether this process may write to the root.
    const HistoryOpResult result = ops_.Move(rows, "/");
    if (OnDisk("/" + name)) {
        fs::remove(("/" + name).toStdString());
        EXPECT_EQ(result.messages, QStringList{"Move OK."});
        // The key keeps the double slash, and splitting it gives "//" as the folder.
        EXPECT_EQ(store_.ListHistoryKeys(), QStringList{"//" + name});
        EXPECT_EQ(SplitHistoryKey("//" + name).dir, "//");
        EXPECT_FALSE(OnDisk(old));
    } else {
        // Where the root cannot be written, the file and the record stay where they were.
        EXPECT_EQ(result.messages, (QStringList{old + " Move to //" + name + " Error!", "Move OK."}));
        EXPECT_EQ(store_.ListHistoryKeys(), QStringList{old});
        EXPECT_TRUE(OnDisk(old));
    }
}

TEST_F(HistoryFileOpsTest, MoveWhoseCopyFailsLeavesThatRowAndGoesOnWithTheOthers) {
    const std::vector<HistoryRow> rows = {Produce("rips", "A.mp3", "Pop"), Produce("rips", "B.mp3", "Pop")};
    files_.refuseCopy.insert(rows[1].key);
    const HistoryOpResult result = ops_.Move(rows, Dir("keep"));
    EXPECT_EQ(result.messages,
              (QStringList{rows[1].key + " Move to " + Dir("keep") + "/B.mp3 Error!", "Move OK."}));
    // B keeps its record under the old path, and only A's record is rekeyed to the new folder.
    EXPECT_EQ(store_.ListHistoryKeys(), (QStringList{rows[1].key, Dir("keep") + "/A.mp3"}));
}

TEST_F(HistoryFileOpsTest, RenameRekeysOrRefusesWithTheUsersMessage) {
    // entered is the text as typed, and is trimmed before use, as " B.mp3 " shows. fileAfter is
    // the name A's file bears afterwards.
    struct Case {
        const char* entered;
        bool renamed;
        const char* message;
        const char* fileAfter;  // the name the file has afterwards
    } cases[] = {
        {" B.mp3 ", true, "", "B.mp3"},
        {"A.mp3", false, "", "A.mp3"},  // the same name: nothing to do
        {"Taken.mp3", false, "Taken.mp3 file exist.", "A.mp3"},
        {"sub", false, "sub file exist.", "A.mp3"},  // a folder of that name
        {"../keep/A.mp3", false, "../keep/A.mp3 file rename error.", "A.mp3"},
        {"x/y.mp3", false, "x/y.mp3 file rename error.", "A.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entered);
        // Each case starts from a fresh folder holding A.mp3, Taken.mp3 and the folders sub and x.
        fs::remove_all(Dir("rips").toStdString());
        fs::create_directories((Dir("rips") + "/sub").toStdString());
        fs::create_directories((Dir("rips") + "/x").toStdString());
        // The first case leaves a record at B.mp3. Erasing it keeps that record out of the later
        // cases.
        store_.EraseHistoryRecord(Dir("rips") + "/B.mp3");
        const HistoryRow row = Produce("rips", "A.mp3", "Pop");
        Produce("rips", "Taken.mp3", "Pop");
        const HistoryRecord before = store_.ReadHistoryRecord(row.key);

        const HistoryRenameResult result = ops_.Rename(row, c.entered);

        EXPECT_EQ(result.renamed, c.renamed);
        EXPECT_EQ(result.message, c.message);
        const QString now = Dir("rips") + "/" + c.fileAfter;
        // After a rename the file is under its new name, after a refusal under its old one, and
        // the same record follows it either way.
        EXPECT_TRUE(OnDisk(now));
        EXPECT_EQ(store_.ReadHistoryRecord(now).date, before.date);
        EXPECT_EQ(store_.ReadHistoryRecord(now).c, before.c);
        EXPECT_EQ(store_.HistoryRecordExists(row.key), !c.renamed);
        // A name with a slash is refused even when the folder it leads to exists, so the file
        // never leaves its folder.
        EXPECT_FALSE(OnDisk(Dir("keep") + "/A.mp3"));
        EXPECT_FALSE(OnDisk(Dir("rips") + "/x/y.mp3"));
    }
}

TEST_F(HistoryFileOpsTest, RenameToANameHoldingNulIsRefused) {
    const HistoryRow row = Produce("rips", "A.mp3", "Pop");
    // A name with an embedded NUL must be refused with the rename error, and A.mp3 stays.
    const QString entered = QString("B") + QChar(u'\0') + "C.mp3";
    const HistoryRenameResult result = ops_.Rename(row, entered);
    EXPECT_FALSE(result.renamed);
    EXPECT_EQ(result.message, entered + " file rename error.");
    EXPECT_TRUE(OnDisk(row.key));
}

TEST_F(HistoryFileOpsTest, CheckDropsOnlyTheListedRecordsOfMissingFiles) {
    const HistoryRow present = Produce("rips", "A.mp3", "Pop");
    const HistoryRow missing = Produce("rips", "B.mp3", "Pop", false, /*onDisk=*/false);
    const HistoryRow unlisted = Produce("keep", "C.mp3", "Pop", false, /*onDisk=*/false);
    // A row whose record went meanwhile (another handle erased it) stays.
    HistoryRow orphan = Produce("rips", "D.mp3", "Pop", false, false);
    store_.EraseHistoryRecord(orphan.key);
    // The rows of a search for "rips": the unlisted record is not among them.
    const HistoryOpResult result = ops_.Check({present, missing, orphan});
    // Only B is both missing and among the rows with a record. It is index 1 in the rows passed.
    EXPECT_EQ(result.removedRows, std::vector<int>{1});
    EXPECT_EQ(result.messages, QStringList{"Check OK."});
    // C is missing too, but it is not among the rows, so its record stays.
    EXPECT_EQ(store_.ListHistoryKeys(), (QStringList{present.key, unlisted.key}));
}

// A Sub Name " Intro" gives ".../ Intro.mp3": the record's key, blanks and all, is the file.
TEST_F(HistoryFileOpsTest, OperationsActOnTheRecordKeyWhateverItsBlanks) {
    // Blanks at either end and a tab must survive in both the key and the file name through every
    // operation.
    for (const char* name : {" Intro.mp3", "Outro.mp3 ", "\tBoth .wav"}) {
        SCOPED_TRACE(std::string("'") + name + "'");
        DesktopTrash::Empty();
        const std::string audio = "audio of " + std::string(name);
        HistoryRow row = Produce("rips", name, "Pop");
        const QString copy = Dir("keep") + "/" + name;

        // The file is there, so Check keeps it.
        EXPECT_TRUE(ops_.Check({row}).removedRows.empty());
        EXPECT_TRUE(store_.HistoryRecordExists(row.key));

        ops_.Copy({row}, Dir("keep"));
        EXPECT_EQ(ReadAll(copy.toStdString()), audio);
        // Removes the copy so that the Move which follows does not overwrite it.
        fs::remove(copy.toStdString());

        EXPECT_EQ(ops_.Move({row}, Dir("keep")).messages, QStringList{"Move OK."});
        EXPECT_EQ(ReadAll(copy.toStdString()), audio);
        EXPECT_FALSE(OnDisk(row.key));
        EXPECT_EQ(store_.ListHistoryKeys(), QStringList{copy});

        // The row is rebuilt for the moved path, as the window would list it after the move.
        row = HistoryRowOf(copy, row.date, row.category);
        row.marked = true;
        EXPECT_EQ(ops_.Delete({row}).removedRows, std::vector<int>{0});
        EXPECT_EQ(DesktopTrash::Contents(), std::vector<std::string>{audio});
        EXPECT_TRUE(store_.ListHistoryKeys().isEmpty());

        // A record without a file, which Check must drop.
        store_.AddHistoryRecord(row.key, "Pop");
        EXPECT_EQ(ops_.Check({row}).removedRows, std::vector<int>{0});
        EXPECT_TRUE(store_.ListHistoryKeys().isEmpty());

        const HistoryRow again = Produce("rips", name, "Pop");
        const HistoryRenameResult renamed = ops_.Rename(again, "Renamed.mp3");
        ASSERT_TRUE(renamed.renamed);
        EXPECT_EQ(renamed.newKey, Dir("rips") + "/Renamed.mp3");
        EXPECT_EQ(ReadAll(renamed.newKey.toStdString()), audio);
        EXPECT_EQ(store_.ListHistoryKeys(), QStringList{renamed.newKey});
        store_.EraseHistoryRecord(renamed.newKey);
        fs::remove(renamed.newKey.toStdString());
    }
}

// Each operation replaces the history file once, however many rows it changes: a Check over
// thousands of missing files once rewrote the whole file per record.
TEST_F(HistoryFileOpsTest, EachOperationWritesTheStoreOnce) {
    struct Case {
        const char* what;
        std::function<HistoryOpResult(THistoryFileOps&, const std::vector<HistoryRow>&)> run;
        bool onDisk;
    } cases[] = {
        {"Delete", [](THistoryFileOps& ops, const auto& rows) { return ops.Delete(rows); }, true},
        {"Move", [this](THistoryFileOps& ops, const auto& rows) { return ops.Move(rows, Dir("keep")); },
         true},
        {"Check", [](THistoryFileOps& ops, const auto& rows) { return ops.Check(rows); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Dir("keep").toStdString());
        fs::create_directories(Dir("keep").toStdString());
        std::vector<HistoryRow> rows;
        for (const char* name : {"A.mp3", "B.mp3", "C.mp3", "D.mp3"}) {
            // Check needs missing files to act on, so its rows are not written to disk.
            rows.push_back(Produce("rips", name, "Pop", true, c.onDisk));
        }
        // Counting starts after the rows are produced, so only the operation's own writes count.
        ReplacementCounter writes(QString::fromStdString(store_.Path()));
        const HistoryOpResult result = c.run(ops_, rows);
        EXPECT_TRUE(result.storeError.isEmpty());
        // Four rows changed, but only one replacement of the store.
        EXPECT_EQ(writes.Count(), 1);
        // Clears the records so each case starts from an empty store.
        store_.EraseHistoryRecords(store_.ListHistoryKeys());
    }
}

TEST_F(HistoryFileOpsTest, StoreRefusalStopsTheWalkAndSaysSo) {
    const std::vector<HistoryRow> rows = {Produce("rips", "A.mp3", "Pop"), Produce("rips", "B.mp3", "Pop")};
    fs::remove(store_.Path());
    // The store file's name is now a folder, so the first write fails.
    fs::create_directory(store_.Path());  // the store file cannot be replaced any more
    const HistoryOpResult result = ops_.Delete(rows);
    // The first write to the store fails, so no row is reported removed.
    EXPECT_TRUE(result.removedRows.empty());
    EXPECT_TRUE(result.storeError.startsWith("Unable to write to " + QString::fromStdString(store_.Path())));
}

class M3uExportTest : public ::testing::Test {
protected:
    QString File(const char* name) const { return root_.filePath(name); }
    QTemporaryDir root_;
    // Each row is a name and a folder. The second has blanks in both.
    std::vector<HistoryRow> rows_ = {{"One.mp3", "/music/"}, {" Two.wav", "/music/ "}, {"Three.mp3", "/x/"}};
};

TEST_F(M3uExportTest, TheExtensionIsAlwaysAdded) {
    // The name is trimmed, and ".m3u" is appended.
    EXPECT_EQ(M3uFileName(" /tmp/List "), "/tmp/List.m3u");
    // ".m3u" is appended even when the name already ends in it.
    EXPECT_EQ(M3uFileName("/tmp/List.m3u"), "/tmp/List.m3u.m3u");
}

TEST_F(M3uExportTest, RowsGoLastFirstAsShownWithCrLfAndASecondExportAppends) {
    const QString file = M3uFileName(File("List"));
    EXPECT_EQ(ExportM3u(rows_, file), "");
    // Last row first, each line the folder and name joined as given, ended by CR LF. "/music/ "
    // plus " Two.wav" keeps both blanks.
    const std::string once = "/x/Three.mp3\r\n/music/  Two.wav\r\n/music/One.mp3\r\n";
    EXPECT_EQ(ReadAll(file.toStdString()), once);
    // A second export onto the same file appends to it instead of replacing it.
    EXPECT_EQ(ExportM3u({rows_[0]}, file), "");
    EXPECT_EQ(ReadAll(file.toStdString()), once + "/music/One.mp3\r\n");
}

TEST_F(M3uExportTest, AFailedExportLeavesTheEarlierListAndNamesTheFile) {
    const QString file = File("Kept.m3u");
    WriteAll(file.toStdString(), "/earlier.mp3\r\n");
    // Leaves the file readable but not writable by its owner, so the export cannot write to it.
    fs::permissions(file.toStdString(), fs::perms::all, fs::perm_options::remove);
    fs::permissions(file.toStdString(), fs::perms::owner_read, fs::perm_options::add);
    const QString error = ExportM3u(rows_, file);
    EXPECT_TRUE(error.contains(file)) << error.toStdString();
    // The earlier list survives the failed export unchanged.
    EXPECT_EQ(ReadAll(file.toStdString()), "/earlier.mp3\r\n");

    const QString folder = File("Folder.m3u");
    fs::create_directory(folder.toStdString());
    // A folder at the chosen name is reported as unreadable, with the system's reason, and is left
    // in place.
    EXPECT_EQ(ExportM3u(rows_, folder), "Unable to read " + folder + " (Is a directory)");
    EXPECT_TRUE(fs::is_directory(folder.toStdString()));
}

TEST_F(M3uExportTest, ALinkAtTheChosenNameIsRefusedAndWhatItPointsToIsUntouched) {
    const QString other = File("other.txt");
    WriteAll(other.toStdString(), "the user's notes\n");
    // Covers both a link to an existing file and a dangling link. Writing through the second would
    // create missing.txt.
    for (const QString& target : {other, File("missing.txt")}) {
        SCOPED_TRACE(target.toStdString());
        const QString link = File("List.m3u");
        fs::remove(link.toStdString());
        fs::create_symlink(target.toStdString(), link.toStdString());
        const QString error = ExportM3u(rows_, link);
        EXPECT_TRUE(error.startsWith("Unable to write to " + link + " (it is a symbolic link"))
            << error.toStdString();
        EXPECT_TRUE(fs::is_symlink(link.toStdString()));
        // The link itself still points where it did.
        EXPECT_EQ(fs::read_symlink(link.toStdString()).string(), target.toStdString());
    }
    EXPECT_EQ(ReadAll(other.toStdString()), "the user's notes\n");
    EXPECT_FALSE(fs::exists(File("missing.txt").toStdString()));
}

TEST_F(M3uExportTest, AnAppendedListKeepsItsPermissionsAndLeavesNoTemporary) {
    const QString file = File("Shared.m3u");
    WriteAll(file.toStdString(), "/earlier.mp3\r\n");
    // Permissions other than the usual default, so that a list written as a new file would show
    // different ones.
    fs::permissions(file.toStdString(), static_cast<fs::perms>(0640));
    EXPECT_EQ(ExportM3u({rows_[0]}, file), "");
    EXPECT_EQ(ReadAll(file.toStdString()), "/earlier.mp3\r\n/music/One.mp3\r\n");
    EXPECT_EQ(fs::status(file.toStdString()).permissions(), static_cast<fs::perms>(0640));
    // The folder holds only the list, with no temporary file left beside it.
    EXPECT_EQ(testing::FolderEntries(root_.path().toStdString()), std::vector<std::string>{"Shared.m3u"});
}

TEST_F(M3uExportTest, AnEmptyListStillCreatesTheFile) {
    const QString file = M3uFileName(File("Empty"));
    // With no rows the file is still created, and it is empty.
    EXPECT_EQ(ExportM3u({}, file), "");
    EXPECT_TRUE(fs::exists(file.toStdString()));
    EXPECT_EQ(ReadAll(file.toStdString()), "");
}

}  // namespace
}  // namespace kestra
