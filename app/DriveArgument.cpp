#include "app/DriveArgument.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace kestra {
namespace {

// Qt's own options that take the next argument as their value (QGuiApplication and QApplication
// take them out of the arguments only once they exist, which a later start never makes).
bool TakesAValue(QString option) {
    // Every leading dash is stripped, so "-style", "--style" and "---style" all match "style".
    while (option.startsWith(u'-')) {
        option.remove(0, 1);
    }
    static const QStringList withValue = {QStringLiteral("platform"),
                                          QStringLiteral("platformpluginpath"),
                                          QStringLiteral("platformtheme"),
                                          QStringLiteral("plugin"),
                                          QStringLiteral("qwindowgeometry"),
                                          QStringLiteral("geometry"),
                                          QStringLiteral("qwindowtitle"),
                                          QStringLiteral("title"),
                                          QStringLiteral("qwindowicon"),
                                          QStringLiteral("icon"),
                                          QStringLiteral("session"),
                                          QStringLiteral("display"),
                                          QStringLiteral("name"),
                                          QStringLiteral("style"),
                                          QStringLiteral("stylesheet")};
    // An option written with "=" ("-style=fusion") carries its own value, so the next argument is
    // not skipped.
    return !option.contains(u'=') && withValue.contains(option);
}

QString Canonical(const QString& path) {
    // canonicalFilePath resolves links and gives an empty string for a file that does not exist.
    // In that case the cleaned spelling is compared instead, so two missing paths still match when
    // they clean to the same text.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

}  // namespace

QString DriveArgumentOf(const QStringList& arguments, const QString& workingFolder) {
    // Starts at 1 because arguments[0] is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.startsWith(u'-')) {
            // Skips the option's value as well. For ["kestra", "-style", "fusion", "/dev/sr0"], i
            // goes from 1 to 2 here and to 3 in the loop, which returns "/dev/sr0". A value-taking
            // option in last place ends the loop with an empty result.
            i += TakesAValue(argument) ? 1 : 0;
            continue;
        }
        if (argument.isEmpty() || argument.contains(QStringLiteral("://"))) {
            return argument;
        }
        // A relative "rips/../a.cue" in "/home/u" gives "/home/u/a.cue"; an absolute path is kept
        // and only cleaned.
        return QDir::cleanPath(QDir(workingFolder).absoluteFilePath(argument));
    }
    return QString();
}

QString DriveSourceOf(const QString& argument) {
    const QUrl url(argument);
    if (url.scheme() == QLatin1String("cdda")) {
        if (!url.host().isEmpty()) {
            return QStringLiteral("/dev/") + url.host();
        }
        return QDir::cleanPath(url.path());
    }
    if (url.isLocalFile()) {
        return url.toLocalFile();
    }
    // A plain path such as "/dev/sr0" has no scheme and is returned unchanged.
    return argument;
}

int FindDriveSource(const QStringList& sources, const QString& source) {
    // An empty source matches nothing, even if the list holds an empty entry.
    if (source.isEmpty()) {
        return -1;
    }
    // An exact text match is tried first, which needs no file system access.
    const qsizetype same = sources.indexOf(source);
    if (same >= 0) {
        return static_cast<int>(same);
    }
    const QString wanted = Canonical(source);
    // The first entry whose resolved path equals the wanted one wins.
    for (qsizetype i = 0; i < sources.size(); ++i) {
        if (Canonical(sources[i]) == wanted) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace kestra
