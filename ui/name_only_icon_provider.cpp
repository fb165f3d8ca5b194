/*
 * Supplies file-tree icons and type names without opening files. Roots and folders go to the base
 * provider, which reads nothing for them, and every other entry is judged by a MIME type looked up
 * from its name alone.
 */
#include "ui/name_only_icon_provider.h"

#include <QMimeDatabase>

namespace kestra::ui {
namespace {

// MatchExtension makes the database match the name only, never the content.
QMimeType TypeByName(const QFileInfo& info) {
    return QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
}

}  // namespace

QIcon NameOnlyIconProvider::icon(IconType type) const {
    // Declaring the QFileInfo overload hides this one in C++, so it is passed through again.
    return QFileIconProvider::icon(type);
}

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const {
    if (info.isRoot()) {
        return icon(Drive);
    }
    if (info.isDir()) {
        return icon(Folder);
    }
    const QIcon themed = QIcon::fromTheme(TypeByName(info).iconName());
    // When the theme has no icon for the type, the generic file icon is used.
    return themed.isNull() ? icon(File) : themed;
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const {
    if (info.isRoot()) {
        return QFileIconProvider::type(info);  // "Drive": a root is a folder, nothing is read
    }
    if (info.isDir()) {
        return QFileIconProvider::type(info);  // "Folder" or its link
    }
    return TypeByName(info).comment();
}

}  // namespace kestra::ui
