#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/profile.h"

// The history library's files in the data folder:
//   "90v.ini"  one section per produced file, keyed by its full path: "date" (time stamp), then "c"
//              (category);
//   "90zc.ini" section "c": keys "1".."N" in the order the categories were added;
//   "90zd.ini" one section per "Save To:" folder with its "date", most recently used last.
// Every record and folder is listed, however many there are. Paths are compared exactly, letter case
// counting: on Linux "/Music/a.mp3" and "/music/a.mp3" are two files, and so two records.

namespace kestra {

inline constexpr char kHistoryFileName[] = "90v.ini";
inline constexpr char kCategoryFileName[] = "90zc.ini";
inline constexpr char kSaveToFileName[] = "90zd.ini";

// A write or erase of a store file that the file system refused: "Unable to write to <full name>".
// What an operation wrote before the refusal stays; each write replaces the file whole, so a refused
// one leaves the file as it was.
class EHistoryStoreError : public EKestraError {
public:
    explicit EHistoryStoreError(std::string path);
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// One produced file's record; empty texts for a missing record or key.
struct HistoryRecord {
    QString date;
    QString c;
};

// One record to carry from one key to another.
struct HistoryRekey {
    QString from;
    QString to;
};

// Local wall-clock time plus 0.125 day (3 hours), as "yyyy-mm-dd hh:mm AM/PM" on the 12-hour clock.
QString MakeHistoryStamp();
QString MakeHistoryStamp(const QDateTime& now);

// An open handle on the history file, held by each window that shows or writes records. Every call
// reads the file as it is now, so records another handle wrote are seen at the next call.
class THistoryStore {
public:
    THistoryStore();  // the data folder's "90v.ini"
    explicit THistoryStore(std::string path);

    const std::string& Path() const { return file_.Path(); }

    // Writes "date" and "c" (category with blanks trimmed) in one replacement of the file; a path
    // recorded before keeps its place.
    void AddHistoryRecord(const QString& path, const QString& category);
    void AddHistoryRecord(const QString& path, const QString& category, const QDateTime& now);

    QStringList ListHistoryKeys();  // file order
    HistoryRecord ReadHistoryRecord(const QString& key);
    bool HistoryRecordExists(const QString& key);

    // Moves the record's values to newKey (at the end of the file, or onto newKey's record where one
    // exists) and drops oldKey, in one replacement of the file. Rekeying to the same key keeps it.
    void RekeyHistoryRecord(const QString& oldKey, const QString& newKey);
    // Every move in order, each as RekeyHistoryRecord makes it, in one replacement of the file: an
    // operation over thousands of rows writes the history once, and a refused write changes none.
    void RekeyHistoryRecords(const std::vector<HistoryRekey>& moves);
    void SetHistoryCategory(const QString& key, const QString& category);
    void EraseHistoryRecord(const QString& key);
    // Drops every listed record in one replacement of the file (none when no key has a record); a
    // refused write drops none.
    void EraseHistoryRecords(const QStringList& keys);

private:
    platform::IniFile file_;
};

// "90zc.ini", opened for each call. Key n names the n-th category; a missing number gives an empty
// name. The count N is the number of entries in section "c", so the next category goes under N+1
// (which may replace an entry when the numbers have a gap).
QStringList ListCategories();
void AppendCategory(const QString& name);

// "90zd.ini", opened for each call. Section names in file order, least recently used first.
QStringList ListSaveToFolders();
// Records folder (blanks trimmed) as the most recently used: nothing is written when it is already
// last; otherwise it moves, or is added, to the end with a fresh "date".
void RememberSaveToFolder(const QString& folder);
void RememberSaveToFolder(const QString& folder, const QDateTime& now);

}  // namespace kestra
