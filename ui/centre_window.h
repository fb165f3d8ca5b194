#pragma once

#include <QSize>

class QWidget;

namespace kestra::ui {

// Moves `window` to the middle of its screen: the screen of its owner when it has one, else its
// own, else the primary screen. `allowance` is room the window is centred as if it also took,
// added to its right and bottom.
void CentreOnScreen(QWidget* window, QSize allowance = QSize(0, 0));

}  // namespace kestra::ui
