#include "ui/centre_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace kestra::ui {

QPoint PlaceInside(const QRect& area, QSize size, QSize allowance) {
    const int x = area.x() + (area.width() - (size.width() + allowance.width())) / 2;
    const int y = area.y() + (area.height() - (size.height() + allowance.height())) / 2;
    // The right and bottom give way first: what does not fit hangs off there, never off the top.
    return {std::max(area.left(), std::min(x, area.x() + area.width() - size.width())),
            std::max(area.top(), std::min(y, area.y() + area.height() - size.height()))};
}

void CentreOnScreen(QWidget* window, QSize allowance) {
    const QWidget* owner = window->parentWidget();
    QScreen* screen = owner != nullptr ? owner->screen() : window->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    // With its frame where the frame is known: the title bar must be on the screen too.
    window->move(PlaceInside(screen->availableGeometry(), window->frameGeometry().size(), allowance));
}

}  // namespace kestra::ui
