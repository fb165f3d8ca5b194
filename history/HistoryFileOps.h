#pragma once

// The history window's file operations on the produced files behind its list: Delete, Copy, Move,
// Rename, Check and the M3U export. Each keeps the history store in step with the file system, so
// that a record's key stays the file's current full path, and returns what the window then shows:
// the rows to take out of the list and the messages, in order. Knows no windows.

#include <QString>
#include <QStringList>
#include <vector>

#include "history/HistoryRows.h"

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
    // Each returns false with the system's reason when the file system refuses.
    virtual bool Copy(const QString& from, const QString& to, QString& reason) = 0;  // overwrites
    virtual bool Remove(const QString& path, QString& reason) = 0;
    virtual bool Rename(const QString& from, const QString& to, QString& reason) = 0;
};

// std::filesystem. Copying a file onto itself fails.
IHistoryFiles& RealHistoryFiles();

struct HistoryOpResult {
    std::vector<int> removedRows;  // indices into the rows given, last row first
    QStringList messages;          // shown in this order
    // "Unable to write to ..." when the store refused a write; the walk stopped at that row.
    QString storeError;
};

struct HistoryRenameResult {
    bool renamed = false;  // the file has the new name: the row shows it
    QString newName;
    QString message;
    QString storeError;
};

inline constexpr char kCopyTitle[] = "Select directory (Copy)";
inline constexpr char kMoveTitle[] = "Select directory (Move)";

class THistoryFileOps {
public:
    THistoryFileOps(THistoryStore& store, IHistoryFiles& files);

    // Marked rows whose file exists: the file is deleted, then its record and row go. A file the
    // file system keeps keeps its row and record, and one message names every such file.
    HistoryOpResult Delete(const std::vector<HistoryRow>& rows);
    // Marked rows' files into chosenFolder (a path without a trailing "/", or "/"), overwriting; a
    // failed copy is passed over. Ends with "Copy OK.".
    HistoryOpResult Copy(const std::vector<HistoryRow>& rows, const QString& chosenFolder);
    // As Copy, then the old file is deleted and the record re-keyed to the new path; a failed copy
    // shows "<old> Move to <target><name> Error!" and leaves that row's file and record. Ends with
    // "Move OK.". The window rebuilds its list afterwards, so no rows are reported.
    HistoryOpResult Move(const std::vector<HistoryRow>& rows, const QString& chosenFolder);
    // The row's file renamed within its folder to enteredName (blanks removed). The same name does
    // nothing; an existing name gives "<new> file exist."; a name holding "/" or NUL, or a refusal,
    // gives "<new> file rename error.".
    HistoryRenameResult Rename(const HistoryRow& row, const QString& enteredName);
    // Every row given whose file is missing and whose path has a record: record and row go. Ends
    // with "Check OK.".
    HistoryOpResult Check(const std::vector<HistoryRow>& rows);

private:
    THistoryStore& store_;
    IHistoryFiles& files_;
};

// The playlist's file name: the chosen name without blanks, ".m3u" always added.
QString M3uFileName(const QString& chosenName);

// Appends one line per row, last row first: Dir then File Name exactly as shown, ended by CR LF. The
// file is replaced whole and crash-safe, so its earlier content is never lost; returns the error to
// show (naming the file and the reason), or an empty text.
QString ExportM3u(const std::vector<HistoryRow>& rows, const QString& fileName);

}  // namespace kestra
