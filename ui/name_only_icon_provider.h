#pragma once

#include <QFileIconProvider>

namespace kestra::ui {

// Icons and type names for the folder tree and the file list, told by the file's name alone. Qt's
// own provider reads the first bytes of a file to guess its type, and a read of some special files
// never returns (as root, /proc/kmsg waits for the next kernel message), which froze the window for
// good once such a folder was shown. Folders are still told from files by what the file system says
// of them, which reads nothing.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};

}  // namespace kestra::ui
