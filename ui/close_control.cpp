#include "ui/close_control.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace kestra::ui {
namespace {

enum class CloseLook { Normal, Hover, Pressed };

// A round button with a cross, lit on hover, sunk when pressed.
QPixmap ClosePicture(CloseLook look, QSize size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = look == CloseLook::Normal  ? QColor(0x9a, 0xa7, 0xb8)
                        : look == CloseLook::Hover ? QColor(0xe0, 0x4f, 0x4f)
                                                   : QColor(0x9e, 0x22, 0x22);
    const QRectF circle = look == CloseLook::Pressed ? QRectF(1.5, 1.5, 13, 13) : QRectF(0.5, 0.5, 14, 14);
    painter.setPen(QPen(fill.darker(130), 1));
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = circle.center();
    painter.drawLine(c + QPointF(-3.5, -3.5), c + QPointF(3.5, 3.5));
    painter.drawLine(c + QPointF(-3.5, 3.5), c + QPointF(3.5, -3.5));
    return pixmap;
}

}  // namespace

CloseControl MakeCloseControl(QWidget* window, const QRect& place, QObject* filter) {
    CloseControl control;
    const std::pair<QLabel**, CloseLook> layers[3] = {{&control.pressed, CloseLook::Pressed},
                                                      {&control.hover, CloseLook::Hover},
                                                      {&control.normal, CloseLook::Normal}};
    const char* names[3] = {"ImgExitClick", "ImgExitEnter", "ImgExit"};
    for (int i = 0; i < 3; ++i) {
        auto* picture = new QLabel(window);
        picture->setObjectName(names[i]);
        picture->setGeometry(place);
        picture->setPixmap(ClosePicture(layers[i].second, place.size()));
        picture->setCursor(Qt::PointingHandCursor);
        picture->installEventFilter(filter);
        picture->raise();  // created bottom to top
        *layers[i].first = picture;
    }
    control.normal->setMouseTracking(true);
    return control;
}

bool HandleCloseControlEvent(const CloseControl& control, QWidget* window, QObject* watched, QEvent* event,
                             bool& pressed, const CloseHandlers& handlers) {
    if (watched != control.normal && watched != control.hover && watched != control.pressed) {
        return false;
    }
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        // A press without a move before it (the window opened under the mouse) still hovers first.
        handlers.mouseMove();
        handlers.mouseDown();
        // Hiding the picture that took the press drops Qt's implicit grab, and the release would
        // then reach no widget at all; the pressed picture, now on top, takes the mouse instead.
        control.pressed->grabMouse();
        return true;
    }
    if (type == QEvent::MouseButtonRelease && pressed) {
        pressed = false;
        control.pressed->releaseMouse();
        handlers.mouseUp();
        const QPoint at = static_cast<QWidget*>(watched)->mapTo(window, mouse->position().toPoint());
        if (control.hover->geometry().contains(at)) {
            handlers.click();
        }
        return true;
    }
    if (type == QEvent::MouseMove && watched == control.normal) {
        handlers.mouseMove();
    }
    return false;
}

}  // namespace kestra::ui
