/*
 * Gives one shared multi-size program icon loaded from embedded resources.
 */
#include "ui/program_icon.h"

namespace kestra::ui {

QIcon ProgramIcon() {
    // Built once on first call; each size adds its own resource, e.g. 48 loads
    // ":/icons/kestra-48.png" at 48 x 48.
    static const QIcon icon = [] {
        QIcon sizes;
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            sizes.addFile(QStringLiteral(":/icons/kestra-%1.png").arg(size), QSize(size, size));
        }
        return sizes;
    }();
    return icon;
}

}  // namespace kestra::ui
