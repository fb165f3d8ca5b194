/*
 * Derives output names by swapping the extension of the last path component.
 */
#include "encode/OutputName.h"

namespace kestra {

QString Mp3Extension() {
    return QStringLiteral(".mp3");
}

QString ReplaceExtension(const QString& name, const QString& extension) {
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the last slash counts: "a.b/c" gives "a.b/c.mp3", "x/song.wav" gives
    // "x/song.mp3".
    return (dot > slash ? name.left(dot) : name) + extension;
}

QString Mp3FileName(const QString& name) {
    return ReplaceExtension(name, Mp3Extension());
}

}  // namespace kestra
