/*
 * Builds output file names and paths for tracks. It trims blanks, replaces "/" with "-", drops
 * control characters, and shortens names to a 255-byte UTF-8 limit. Helper functions in the
 * anonymous namespace feed TrackFileName, and TrackOutputPath adds the folder on top.
 * NumberedFileName and FirstFreeNumberedFileName produce " (n)" variants for name clashes.
 */
#include "rip/OutputPath.h"

namespace kestra {
namespace {

// Most Linux file systems take 255 bytes for one name.
constexpr qsizetype kMaxNameBytes = 255;

// Only the space character is trimmed; tabs and other whitespace stay here and are dropped later
// by SafeNamePart.
QString TrimBlanks(const QString& text) {
    qsizetype first = 0, last = text.size();
    while (first < last && text[first] == ' ') {
        ++first;
    }
    while (last > first && text[last - 1] == ' ') {
        --last;
    }
    return text.mid(first, last - first);
}

QString SafeNamePart(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (QChar c : text) {
        if (c == '/') {
            safe += '-';
        } else if (c.unicode() >= 32 && c.unicode() != 127 && c.category() != QChar::Other_Control) {
            safe += c;
        }
    }
    return safe;
}

// Cuts whole characters (never half a surrogate pair) until the UTF-8 form fits.
QString FitBytes(QString text, qsizetype maxBytes) {
    // The UTF-8 form is recomputed after each cut, so multi-byte characters are counted exactly.
    while (!text.isEmpty() && text.toUtf8().size() > maxBytes) {
        text.chop(text.size() >= 2 && text.back().isLowSurrogate() ? 2 : 1);
    }
    return text;
}

}  // namespace

QString TrackFileName(const QString& masterName, const QString& subName, const QString& extension) {
    QString stem = SafeNamePart(TrimBlanks(masterName) + ' ' + TrimBlanks(subName));
    // The extension's bytes come off the limit: ".mp3" leaves 251 bytes for the stem.
    stem = FitBytes(stem, kMaxNameBytes - extension.toUtf8().size());
    return stem + extension;
}

QString TrackOutputPath(const QString& folder, const QString& masterName, const QString& subName,
                        const QString& extension) {
    const QString name = TrackFileName(masterName, subName, extension);
    const QString stripped = TrimBlanks(folder);
    // The prefix test uses the untrimmed text, so " /m" or "music" yields the bare name.
    if (stripped.isEmpty() || !folder.startsWith('/')) {
        return name;
    }
    if (stripped == QStringLiteral("/")) {
        return folder + name;
    }
    return folder + '/' + name;
}

QString NumberedFileName(const QString& path, int number) {
    // No "/" gives -1 + 1 = 0, treating the whole path as a file name; requiring dot > nameStart
    // ignores a leading dot, so "/m/.hidden" with 2 gives "/m/.hidden (2)".
    const qsizetype nameStart = path.lastIndexOf('/') + 1;
    const qsizetype dot = path.lastIndexOf('.');
    const qsizetype stemEnd = dot > nameStart ? dot : path.size();
    const QString folder = path.left(nameStart);
    const QString tail = QStringLiteral(" (%1)").arg(number) + path.mid(stemEnd);
    const QString stem =
        FitBytes(path.mid(nameStart, stemEnd - nameStart), kMaxNameBytes - tail.toUtf8().size());
    return folder + stem + tail;
}

QString FirstFreeNumberedFileName(const QString& path, const std::function<bool(const QString&)>& taken) {
    // There is no upper bound; the loop runs until taken rejects a candidate.
    for (int number = 2;; ++number) {
        QString candidate = NumberedFileName(path, number);
        if (!taken(candidate)) {
            return candidate;
        }
    }
}

}  // namespace kestra
