#pragma once

// The history window's file operations on the produced files behind its list: Delete, Copy, Move,
// Rename, Check and the M3U export. Each acts on the rows' record keys, keeps the history store in
// step with the file system (so that a record's key stays the file's current full path, one
// replacement of the store per operation), and returns what the window then shows: the rows to take
// out of the list and the messages, in order. A file an operation deletes or overwrites goes to the
// desktop Trash; a file it writes takes its name only when complete. Knows no windows.

#include <QString>
#include <QStringList>
#include <vector>

#include "history/HistoryRows.h"
#include "platform/output_file.h"

namespace kestra {

class THistoryStore;

// The file system as the operations use it; tests put one in place that refuses on purpose.
class IHistoryFiles {
public:
    virtual ~IHistoryFiles() = default;
    // A file (not a folder) at path, following links.
    virtual bool FileExists(const QString& path) = 0;
    // Anything at path, even a folder or a dangling link.
    virtual bool NameTaken(const QString& path) = 0;
    // The file the name itself is (a link is itself); unknown when there is none.
    virtual platform::FileIdentity Identity(const QString& path) = 0;
    // Copies `from` to `to` through a hidden temporary; a file that had the name `to` goes to the
    // Trash, and `replaced` says what became of it. Refuses a copy onto the file being copied and a
    // link at `to`. False with the reason when nothing was copied.
    virtual bool Copy(const QString& from, const QString& to, platform::TrashResult& replaced,
                      QString& reason) = 0;
    // The file (a link itself, never its target) to the desktop Trash; deleted where no Trash
    // can take it.
    virtual platform::TrashResult Trash(const QString& path) = 0;
    // Deletes path only while it is still `file`.
    virtual bool RemoveIfStill(const platform::FileIdentity& file, const QString& path) = 0;
    virtual bool Rename(const QString& from, const QString& to, QString& reason) = 0;
};

// The real file system, through platform/output_file.
IHistoryFiles& RealHistoryFiles();

struct HistoryOpResult {
    std::vector<int> removedRows;  // indices into the rows given, last row first
    QStringList messages;          // shown in this order
    // "Unable to write to ..." when the store refused its write; the store then holds what it
    // held before the operation.
    QString storeError;
};

struct HistoryRenameResult {
    bool renamed = false;  // the file has the new name: the row shows it
    QString newName;
    QString newKey;  // the row's key from now on
    QString message;
    QString storeError;
};

inline constexpr char kCopyTitle[] = "Select directory (Copy)";
inline constexpr char kMoveTitle[] = "Select directory (Move)";

class THistoryFileOps {
public:
    THistoryFileOps(THistoryStore& store, IHistoryFiles& files);

    // Marked rows whose file exists: the file goes to the Trash, then its record and row go. A file
    // the Trash could not take is deleted, and a message says so; a file that stays where it is
    // keeps its row and record, and one message names every such file.
    HistoryOpResult Delete(const std::vector<HistoryRow>& rows);
    // Marked rows' files into chosenFolder (a path without a trailing "/", or "/") under their own
    // names; a file already there goes to the Trash, but never one this operation wrote (two rows of
    // one name). A failed copy is passed over. Ends with "Copy OK.".
    HistoryOpResult Copy(const std::vector<HistoryRow>& rows, const QString& chosenFolder);
    // As Copy, then the records are re-keyed to the new paths and the old files deleted; a failed
    // copy shows "<old> Move to <target><name> Error!" and leaves that row's file and record. When
    // the store refuses, every old file stays. Ends with "Move OK.". The window rebuilds its list
    // afterwards, so no rows are reported.
    HistoryOpResult Move(const std::vector<HistoryRow>& rows, const QString& chosenFolder);
    // The row's file renamed within its folder to enteredName (blanks removed). The same name does
    // nothing; an existing name gives "<new> file exist."; a name holding "/" or NUL, or a refusal,
    // gives "<new> file rename error.".
    HistoryRenameResult Rename(const HistoryRow& row, const QString& enteredName);
    // Every row given whose file is missing and whose key has a record: record and row go. Ends
    // with "Check OK.".
    HistoryOpResult Check(const std::vector<HistoryRow>& rows);

private:
    THistoryStore& store_;
    IHistoryFiles& files_;
};

// The playlist's file name: the chosen name without blanks, ".m3u" always added.
QString M3uFileName(const QString& chosenName);

// Appends one line per row, last row first: Dir then File Name exactly as shown, ended by CR LF. The
// earlier list and the new lines are written to a hidden temporary that then takes the name, so
// the name never holds half a playlist. A link at the name is refused, never written through.
// Returns the error to show (naming the file and the reason), or an empty text.
QString ExportM3u(const std::vector<HistoryRow>& rows, const QString& fileName);

}  // namespace kestra
