// The history window's file operations on a temporary tree of produced files, with the history
// store beside them: each keeps the store's keys equal to the files' current paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <filesystem>
#include <set>

#include "history/HistoryFileOps.h"
#include "history/HistoryStore.h"
#include "tests/fixtures/file_text.h"

namespace kestra {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::WriteAll;

// The real file system, refusing to remove or copy the paths named.
class RefusingFiles final : public IHistoryFiles {
public:
    bool FileExists(const QString& path) override { return real.FileExists(path); }
    bool NameTaken(const QString& path) override { return real.NameTaken(path); }
    bool Copy(const QString& from, const QString& to, QString& reason) override {
        if (refuseCopy.count(from)) {
            reason = "No space left on device";
            return false;
        }
        return real.Copy(from, to, reason);
    }
    bool Remove(const QString& path, QString& reason) override {
        if (refuseRemove.count(path)) {
            reason = "Operation not permitted";
            return false;
        }
        return real.Remove(path, reason);
    }
    bool Rename(const QString& from, const QString& to, QString& reason) override {
        return real.Rename(from, to, reason);
    }

    IHistoryFiles& real = RealHistoryFiles();
    std::set<QString> refuseRemove;
    std::set<QString> refuseCopy;
};

class HistoryFileOpsTest : public ::testing::Test {
protected:
    HistoryFileOpsTest() {
        fs::create_directories(Dir("rips").toStdString());
        fs::create_directories(Dir("keep").toStdString());
    }
    QString Dir(const char* name) const { return root_.path() + "/" + name; }
    // A produced file with its record; the row as the window lists it.
    HistoryRow Produce(const char* folder, const char* name, const char* category, bool marked = true,
                       bool onDisk = true) {
        const QString path = Dir(folder) + "/" + name;
        if (onDisk) {
            WriteAll(path.toStdString(), std::string("audio of ") + name);
        }
        store_.AddHistoryRecord(path, category, QDateTime(QDate(2004, 3, 7), QTime(18, 5)));
        const HistoryKeyParts parts = SplitHistoryKey(path);
        const HistoryRecord record = store_.ReadHistoryRecord(path);
        return {parts.fileName, parts.dir, record.date, record.c, marked};
    }
    static bool OnDisk(const QString& path) { return fs::exists(path.toStdString()); }

    QTemporaryDir root_;
    THistoryStore store_{root_.filePath("90v.ini").toStdString()};
    RefusingFiles files_;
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
    const QString refused = HistoryRowPath(rows[3]);
    files_.refuseRemove.insert(refused);

    const HistoryOpResult result = ops_.Delete(rows);

    EXPECT_EQ(result.removedRows, (std::vector<int>{4, 0}));  // walked from the last row
    for (int gone : {0, 4}) {
        EXPECT_FALSE(OnDisk(HistoryRowPath(rows[gone])));
        EXPECT_FALSE(store_.HistoryRecordExists(HistoryRowPath(rows[gone])));
    }
    // Unmarked, missing and refused files keep row and record; only the refused one is worth a word.
    for (int kept : {1, 2, 3}) {
        EXPECT_TRUE(store_.HistoryRecordExists(HistoryRowPath(rows[kept])));
    }
    EXPECT_TRUE(OnDisk(refused));
    ASSERT_EQ(result.messages.size(), 1);
    EXPECT_EQ(result.messages[0], "These files could not be deleted and stay in the list:\n" + refused +
                                      " (Operation not permitted)");
    EXPECT_TRUE(result.storeError.isEmpty());
}

TEST_F(HistoryFileOpsTest, DeleteRefusedByAReadOnlyFolderKeepsRowAndRecord) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "the superuser may delete from a read-only folder";
    }
    const std::vector<HistoryRow> rows = {Produce("rips", "A.mp3", "Pop")};
    fs::permissions(Dir("rips").toStdString(), fs::perms::owner_write, fs::perm_options::remove);
    const HistoryOpResult result = ops_.Delete(rows);
    fs::permissions(Dir("rips").toStdString(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(result.removedRows.empty());
    EXPECT_TRUE(store_.HistoryRecordExists(HistoryRowPath(rows[0])));
    ASSERT_EQ(result.messages.size(), 1);
    EXPECT_TRUE(result.messages[0].contains(HistoryRowPath(rows[0])));
}

TEST_F(HistoryFileOpsTest, CopyOverwritesInTheTargetAddsNoRecordsAndPassesFailuresOverSilently) {
    const std::vector<HistoryRow> rows = {
        Produce("rips", "A.mp3", "Pop"),
        Produce("rips", "B.mp3", "Pop", /*marked=*/false),
        Produce("rips", "C.mp3", "Pop"),
    };
    WriteAll((Dir("keep") + "/A.mp3").toStdString(), "older");
    files_.refuseCopy.insert(HistoryRowPath(rows[2]));
    const QString before = QString::fromStdString(ReadAll(store_.Path()));

    const HistoryOpResult result = ops_.Copy(rows, Dir("keep"));

    EXPECT_EQ(ReadAll((Dir("keep") + "/A.mp3").toStdString()), "audio of A.mp3");
    EXPECT_FALSE(OnDisk(Dir("keep") + "/B.mp3"));
    EXPECT_FALSE(OnDisk(Dir("keep") + "/C.mp3"));
    EXPECT_TRUE(OnDisk(HistoryRowPath(rows[0])));
    EXPECT_EQ(QString::fromStdString(ReadAll(store_.Path())), before);
    EXPECT_EQ(result.messages, QStringList{"Copy OK."});
}

TEST_F(HistoryFileOpsTest, MoveCarriesTheRecordToTheNewPath) {
    const std::vector<HistoryRow> rows = {Produce("rips", "A.mp3", " Pop "),
                                          Produce("rips", "B.mp3", "Rock")};
    const HistoryOpResult result = ops_.Move(rows, Dir("keep"));
    const QString moved = Dir("keep") + "/A.mp3";
    EXPECT_FALSE(OnDisk(HistoryRowPath(rows[0])));
    EXPECT_EQ(ReadAll(moved.toStdString()), "audio of A.mp3");
    EXPECT_FALSE(store_.HistoryRecordExists(HistoryRowPath(rows[0])));
    EXPECT_EQ(store_.ReadHistoryRecord(moved).date, rows[0].date);
    EXPECT_EQ(store_.ReadHistoryRecord(moved).c, "Pop");
    EXPECT_EQ(result.messages, QStringList{"Move OK."});
}

TEST_F(HistoryFileOpsTest, MoveIntoItsOwnFolderFailsWithTheMessageAndTouchesNothing) {
    const std::vector<HistoryRow> rows = {Produce("rips", "A.mp3", "Pop")};
    const QString before = QString::fromStdString(ReadAll(store_.Path()));
    const HistoryOpResult result = ops_.Move(rows, Dir("rips"));
    const QString path = HistoryRowPath(rows[0]);
    EXPECT_EQ(result.messages, (QStringList{path + " Move to " + Dir("rips") + "/A.mp3 Error!", "Move OK."}));
    EXPECT_EQ(ReadAll(path.toStdString()), "audio of A.mp3");
    EXPECT_EQ(QString::fromStdString(ReadAll(store_.Path())), before);
}

TEST_F(HistoryFileOpsTest, MoveOntoANameWithARecordTakesOverThatRecord) {
    const HistoryRow target = Produce("keep", "A.mp3", "Old");
    store_.AddHistoryRecord(HistoryRowPath(target), "Old", QDateTime(QDate(1999, 1, 1), QTime(1, 0)));
    const std::vector<HistoryRow> rows = {Produce("rips", "A.mp3", "New")};
    ops_.Move(rows, Dir("keep"));
    const HistoryRecord record = store_.ReadHistoryRecord(HistoryRowPath(target));
    EXPECT_EQ(record.c, "New");
    EXPECT_EQ(record.date, rows[0].date);
    EXPECT_EQ(store_.ListHistoryKeys(), QStringList{HistoryRowPath(target)});
    EXPECT_EQ(ReadAll(HistoryRowPath(target).toStdString()), "audio of A.mp3");
}

TEST_F(HistoryFileOpsTest, MoveToTheRootGivesADoubleSlashOrTheMoveError) {
    // A name of its own, so that a move that the permissions allow cannot meet another file.
    const QString name = "kestra-move-" + QString::number(getpid()) + ".mp3";
    const std::vector<HistoryRow> rows = {Produce("rips", name.toUtf8().constData(), "Pop")};
    const QString old = HistoryRowPath(rows[0]);
    const HistoryOpResult result = ops_.Move(rows, "/");
    if (OnDisk("/" + name)) {
        fs::remove(("/" + name).toStdString());
        EXPECT_EQ(result.messages, QStringList{"Move OK."});
        EXPECT_EQ(store_.ListHistoryKeys(), QStringList{"//" + name});
        EXPECT_EQ(SplitHistoryKey("//" + name).dir, "//");
        EXPECT_FALSE(OnDisk(old));
    } else {
        EXPECT_EQ(result.messages, (QStringList{old + " Move to //" + name + " Error!", "Move OK."}));
        EXPECT_EQ(store_.ListHistoryKeys(), QStringList{old});
        EXPECT_TRUE(OnDisk(old));
    }
}

TEST_F(HistoryFileOpsTest, MoveWhoseCopyFailsLeavesThatRowAndGoesOnWithTheOthers) {
    const std::vector<HistoryRow> rows = {Produce("rips", "A.mp3", "Pop"), Produce("rips", "B.mp3", "Pop")};
    files_.refuseCopy.insert(HistoryRowPath(rows[1]));
    const HistoryOpResult result = ops_.Move(rows, Dir("keep"));
    EXPECT_EQ(
        result.messages,
        (QStringList{HistoryRowPath(rows[1]) + " Move to " + Dir("keep") + "/B.mp3 Error!", "Move OK."}));
    EXPECT_EQ(store_.ListHistoryKeys(), (QStringList{HistoryRowPath(rows[1]), Dir("keep") + "/A.mp3"}));
}

TEST_F(HistoryFileOpsTest, RenameRekeysOrRefusesWithTheUsersMessage) {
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
        fs::remove_all(Dir("rips").toStdString());
        fs::create_directories((Dir("rips") + "/sub").toStdString());
        fs::create_directories((Dir("rips") + "/x").toStdString());
        store_.EraseHistoryRecord(Dir("rips") + "/B.mp3");
        const HistoryRow row = Produce("rips", "A.mp3", "Pop");
        Produce("rips", "Taken.mp3", "Pop");
        const HistoryRecord before = store_.ReadHistoryRecord(HistoryRowPath(row));

        const HistoryRenameResult result = ops_.Rename(row, c.entered);

        EXPECT_EQ(result.renamed, c.renamed);
        EXPECT_EQ(result.message, c.message);
        const QString now = Dir("rips") + "/" + c.fileAfter;
        EXPECT_TRUE(OnDisk(now));
        EXPECT_EQ(store_.ReadHistoryRecord(now).date, before.date);
        EXPECT_EQ(store_.ReadHistoryRecord(now).c, before.c);
        EXPECT_EQ(store_.HistoryRecordExists(HistoryRowPath(row)), !c.renamed);
        EXPECT_FALSE(OnDisk(Dir("keep") + "/A.mp3"));
        EXPECT_FALSE(OnDisk(Dir("rips") + "/x/y.mp3"));
    }
}

TEST_F(HistoryFileOpsTest, RenameToANameHoldingNulIsRefused) {
    const HistoryRow row = Produce("rips", "A.mp3", "Pop");
    const QString entered = QString("B") + QChar(u'\0') + "C.mp3";
    const HistoryRenameResult result = ops_.Rename(row, entered);
    EXPECT_FALSE(result.renamed);
    EXPECT_EQ(result.message, entered + " file rename error.");
    EXPECT_TRUE(OnDisk(HistoryRowPath(row)));
}

TEST_F(HistoryFileOpsTest, CheckDropsOnlyTheListedRecordsOfMissingFiles) {
    const HistoryRow present = Produce("rips", "A.mp3", "Pop");
    const HistoryRow missing = Produce("rips", "B.mp3", "Pop", false, /*onDisk=*/false);
    const HistoryRow unlisted = Produce("keep", "C.mp3", "Pop", false, /*onDisk=*/false);
    // A row whose record went meanwhile (another handle erased it) stays.
    HistoryRow orphan = Produce("rips", "D.mp3", "Pop", false, false);
    store_.EraseHistoryRecord(HistoryRowPath(orphan));
    // The rows of a search for "rips": the unlisted record is not among them.
    const HistoryOpResult result = ops_.Check({present, missing, orphan});
    EXPECT_EQ(result.removedRows, std::vector<int>{1});
    EXPECT_EQ(result.messages, QStringList{"Check OK."});
    EXPECT_EQ(store_.ListHistoryKeys(), (QStringList{HistoryRowPath(present), HistoryRowPath(unlisted)}));
}

TEST_F(HistoryFileOpsTest, StoreRefusalStopsTheWalkAndSaysSo) {
    const std::vector<HistoryRow> rows = {Produce("rips", "A.mp3", "Pop"), Produce("rips", "B.mp3", "Pop")};
    fs::remove(store_.Path());
    fs::create_directory(store_.Path());  // the store file cannot be replaced any more
    const HistoryOpResult result = ops_.Delete(rows);
    EXPECT_TRUE(result.removedRows.empty());
    EXPECT_TRUE(result.storeError.startsWith("Unable to write to " + QString::fromStdString(store_.Path())));
}

class M3uExportTest : public ::testing::Test {
protected:
    QString File(const char* name) const { return root_.filePath(name); }
    QTemporaryDir root_;
    std::vector<HistoryRow> rows_ = {{"One.mp3", "/music/"}, {" Two.wav", "/music/ "}, {"Three.mp3", "/x/"}};
};

TEST_F(M3uExportTest, TheExtensionIsAlwaysAdded) {
    EXPECT_EQ(M3uFileName(" /tmp/List "), "/tmp/List.m3u");
    EXPECT_EQ(M3uFileName("/tmp/List.m3u"), "/tmp/List.m3u.m3u");
}

TEST_F(M3uExportTest, RowsGoLastFirstAsShownWithCrLfAndASecondExportAppends) {
    const QString file = M3uFileName(File("List"));
    EXPECT_EQ(ExportM3u(rows_, file), "");
    const std::string once = "/x/Three.mp3\r\n/music/  Two.wav\r\n/music/One.mp3\r\n";
    EXPECT_EQ(ReadAll(file.toStdString()), once);
    EXPECT_EQ(ExportM3u({rows_[0]}, file), "");
    EXPECT_EQ(ReadAll(file.toStdString()), once + "/music/One.mp3\r\n");
}

TEST_F(M3uExportTest, AFailedExportLeavesTheEarlierListAndNamesTheFile) {
    const QString file = File("Kept.m3u");
    WriteAll(file.toStdString(), "/earlier.mp3\r\n");
    fs::permissions(file.toStdString(), fs::perms::all, fs::perm_options::remove);
    fs::permissions(file.toStdString(), fs::perms::owner_read, fs::perm_options::add);
    const QString error = ExportM3u(rows_, file);
    EXPECT_TRUE(error.contains(file)) << error.toStdString();
    EXPECT_EQ(ReadAll(file.toStdString()), "/earlier.mp3\r\n");

    const QString folder = File("Folder.m3u");
    fs::create_directory(folder.toStdString());
    EXPECT_EQ(ExportM3u(rows_, folder), "Unable to read " + folder + " (Is a directory)");
    EXPECT_TRUE(fs::is_directory(folder.toStdString()));
}

TEST_F(M3uExportTest, AnEmptyListStillCreatesTheFile) {
    const QString file = M3uFileName(File("Empty"));
    EXPECT_EQ(ExportM3u({}, file), "");
    EXPECT_TRUE(fs::exists(file.toStdString()));
    EXPECT_EQ(ReadAll(file.toStdString()), "");
}

}  // namespace
}  // namespace kestra
