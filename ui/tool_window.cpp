/*
 * Paints the title strip gradient and shapes a tool window with a mask cut from a rounded outline,
 * a window opacity and a placement through CentreOnScreen.
 */
#include "ui/tool_window.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

#include "ui/centre_window.h"

namespace kestra::ui {

QPixmap ToolTitlePicture(int width, int height) {
    QPixmap pixmap(width, height);
    QPainter painter(&pixmap);
    // A vertical gradient: the lighter colour at row 0, the darker one at the last row.
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, QColor(0x4a, 0x6f, 0xa5));
    gradient.setColorAt(1, QColor(0x2c, 0x4a, 0x78));
    painter.fillRect(pixmap.rect(), gradient);
    return pixmap;
}

void ShapeToolWindow(QWidget* window) {
    // Qt paints every widget double-buffered already.
    QPainterPath outline;
    // The mask is cut from the window's size at this call, so a later resize leaves the old
    // outline in place.
    outline.addRoundedRect(QRectF(0, 0, window->width(), window->height()), 1, 1);
    window->setMask(QRegion(outline.toFillPolygon().toPolygon()));
    // 240 / 255 is about 0.94.
    window->setWindowOpacity(240.0 / 255.0);
    CentreOnScreen(window, QSize(10, 110));
}

}  // namespace kestra::ui
