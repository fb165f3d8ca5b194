#include "app/KestraApplication.h"

#include <exception>

#include "ui/error_display.h"
#include "ui/program_icon.h"

namespace kestra {

KestraApplication::KestraApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(ui::ApplicationTitle());
    // Lets the desktop match the window to its menu entry and icon (packaging/org.kestra.Kestra.desktop).
    setDesktopFileName(QStringLiteral("org.kestra.Kestra"));
    // Every window, message box and dialog shows the program's icon, not the system's generic one.
    setWindowIcon(ui::ProgramIcon());
}

bool KestraApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    ui::Guard([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

}  // namespace kestra
