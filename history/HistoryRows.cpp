/*
 * Turns record keys into list rows and orders rows for the list's column sort. SplitHistoryKey
 * cuts a key into folder and file name, HistoryRowOf puts those beside the record's date and
 * category, and CompareHistoryItems compares the text that Column picks for a column index.
 */
#include "history/HistoryRows.h"

namespace kestra {
namespace {

// Control characters and the space, codes 0 to 32; other Unicode blanks such as U+00A0 stay.
bool IsBlank(QChar c) {
    return c.unicode() <= 32;
}

// Only a to z fold, by subtracting 32, so 'é' and 'É' still compare by their codes.
char16_t FoldAsciiCase(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

// Gives the difference of the first unequal folded code units, else the difference in length: "ab"
// against "ABC" gives -1.
int CompareIgnoringAsciiCase(const QString& a, const QString& b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const int difference = FoldAsciiCase(a[i].unicode()) - FoldAsciiCase(b[i].unicode());
        if (difference != 0) {
            return difference;
        }
    }
    return static_cast<int>(a.size() - b.size());
}

}  // namespace

const QString& HistoryRow::Column(int column) const {
    // A static empty text, so the reference returned for an unknown column stays valid after the
    // call.
    static const QString none;
    switch (column) {
        case 0:
            return fileName;
        case 1:
            return dir;
        case 2:
            return date;
        case 3:
            return category;
        default:
            return none;
    }
}

QString TrimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

HistoryKeyParts SplitHistoryKey(const QString& key) {
    // Starting at size - 2 skips a trailing slash: "a/b/" splits at index 1 into "a/" and "b/". A
    // key of zero or one character never enters the loop.
    for (qsizetype i = key.size() - 2; i >= 0; --i) {
        if (key[i] == u'/') {
            return {key.left(i + 1), key.mid(i + 1)};
        }
    }
    return {QString(), key};
}

HistoryRow HistoryRowOf(const QString& key, const QString& date, const QString& category) {
    const HistoryKeyParts parts = SplitHistoryKey(key);
    return {parts.fileName, parts.dir, date, category, false, key};
}

int CompareHistoryItems(const HistoryRow& row1, const HistoryRow& row2, int column) {
    if (column < 0) {
        return 0;
    }
    const QString& text1 = row1.Column(column);
    const QString& text2 = row2.Column(column);
    const int result = CompareIgnoringAsciiCase(text1, text2);
    // A non-empty text against an empty one can only differ by length, e.g. "abc" against "" gives
    // 3; these two tests flip that case so the empty text sorts last.
    if (result > 0 && text2.isEmpty()) {
        return -1;
    }
    if (result < 0 && text1.isEmpty()) {
        return 1;
    }
    return result;
}

int CompareHistoryItemsReversed(const HistoryRow& row1, const HistoryRow& row2, int column) {
    return -CompareHistoryItems(row1, row2, column);
}

}  // namespace kestra
