#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace kestra::ui {

// Where a window of `size` goes in `area` (a screen's available geometry): centred as if it also
// took `allowance` at its right and bottom, then moved back inside the area. A window bigger than
// the area starts at its top-left corner, so that its title bar and its top-left controls can
// always be reached.
QPoint PlaceInside(const QRect& area, QSize size, QSize allowance = QSize(0, 0));

// Moves `window` to the middle of its screen's available area (without panels and docks): the
// screen of its owner when it has one, else its own, else the primary screen. `allowance` is room
// the window is centred as if it also took, added to its right and bottom.
void CentreOnScreen(QWidget* window, QSize allowance = QSize(0, 0));

}  // namespace kestra::ui
