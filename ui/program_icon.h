#pragma once

#include <QIcon>

namespace kestra::ui {

// The program's icon in every size the desktop entry installs (packaging/icons), built into the
// program so that the windows show it from the build tree as well.
QIcon ProgramIcon();

}  // namespace kestra::ui
