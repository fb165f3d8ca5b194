#pragma once

// The look shared by the small borderless tool windows (options, about): a title strip picture, a
// rounded outline, slight transparency, and a place a little above the middle of the screen.

#include <QPixmap>

class QWidget;

namespace kestra::ui {

// The title strip's gradient, `width` x `height`.
QPixmap ToolTitlePicture(int width, int height);

// Clips `window` to a rounded rectangle with 2 x 2 corner ellipses, blends it at 240 of 255 and
// centres it as a window with a frame and a caption would be.
void ShapeToolWindow(QWidget* window);

}  // namespace kestra::ui
