#pragma once

class QApplication;

namespace kestra::ui {

// Loads the program's one style sheet.
void ApplyTheme(QApplication& app);

}  // namespace kestra::ui
