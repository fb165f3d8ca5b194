#include "ui/centre_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kestra::ui {

void CentreOnScreen(QWidget* window, QSize allowance) {
    const QWidget* owner = window->parentWidget();
    QScreen* screen = owner != nullptr ? owner->screen() : window->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->geometry();
    window->move(area.x() + (area.width() - (window->width() + allowance.width())) / 2,
                 area.y() + (area.height() - (window->height() + allowance.height())) / 2);
}

}  // namespace kestra::ui
