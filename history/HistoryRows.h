#pragma once

// What one row of the history list shows, and the rules that turn a record key into a row and a row
// back into the key: the key is always the file's current full path.

#include <QString>

namespace kestra {

// The texts of one list row and its mark.
struct HistoryRow {
    QString fileName;  // column 0, the row's caption
    QString dir;       // column 1, ends in "/"
    QString date;      // column 2, "Converter Date"
    QString category;  // column 3
    bool marked = false;

    // The text of column 0..3; empty for any other index.
    const QString& Column(int column) const;
};

// Leading and trailing characters with codes 0 to 32 removed (not every Unicode blank, as
// QString::trimmed would).
QString TrimBlanks(const QString& text);

struct HistoryKeyParts {
    QString dir;
    QString fileName;
};

// Splits a key at its last "/", looking from the second-to-last character back, so a key ending in
// "/" keeps that slash in its file name. A key without a folder gives its whole text as the file
// name and an empty folder, so the row's path is the key again and its operations act on it.
HistoryKeyParts SplitHistoryKey(const QString& key);

// The row's full path and record key: folder and file name, each without blanks, joined.
QString HistoryRowPath(const QString& dir, const QString& fileName);
inline QString HistoryRowPath(const HistoryRow& row) {
    return HistoryRowPath(row.dir, row.fileName);
}

// Column sort: texts compared ignoring the case of A to Z only, a non-empty text before an empty
// one; a negative column leaves the rows equal. The reversed one is the plain negation, so empty
// texts come first in descending order.
int CompareHistoryItems(const HistoryRow& row1, const HistoryRow& row2, int column);
int CompareHistoryItemsReversed(const HistoryRow& row1, const HistoryRow& row2, int column);

}  // namespace kestra
