#pragma once

// What one row of the history list shows, and the rules that turn a record key into a row. The key
// is always the file's current full path, exactly as recorded: a name may begin or end with blanks
// (a Sub Name " Intro" gives ".../ Intro.mp3"), so a row carries its key and every operation acts on
// that, never on a path pieced together from the row's texts.

#include <QString>

namespace kestra {

// The texts of one list row and its mark.
struct HistoryRow {
    QString fileName;  // column 0, the row's caption
    QString dir;       // column 1, ends in "/"
    QString date;      // column 2, "Converter Date"
    QString category;  // column 3
    bool marked = false;
    QString key;  // the record's key: the file's full path, blanks and all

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
// name and an empty folder. Folder and file name joined give the key again, exactly.
HistoryKeyParts SplitHistoryKey(const QString& key);

// The unmarked row that lists the record `key` with its date and category.
HistoryRow HistoryRowOf(const QString& key, const QString& date, const QString& category);

// Column sort: texts compared ignoring the case of A to Z only, a non-empty text before an empty
// one; a negative column leaves the rows equal. The reversed one is the plain negation, so empty
// texts come first in descending order.
int CompareHistoryItems(const HistoryRow& row1, const HistoryRow& row2, int column);
int CompareHistoryItemsReversed(const HistoryRow& row1, const HistoryRow& row2, int column);

}  // namespace kestra
