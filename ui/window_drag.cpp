/*
 * Moves a frameless window when a watched widget is dragged. A left press asks the platform for a
 * system move; when it refuses or there is no native window, manual_ is set and each later mouse
 * move places the window from the offset saved at the press, until release clears it.
 */
#include "ui/window_drag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace kestra::ui {

// Parented to the window, so it is deleted with it.
WindowDrag::WindowDrag(QWidget* window) : QObject(window), window_(window) {}

// One instance can watch several handles.
void WindowDrag::Watch(QWidget* handle) { handle->installEventFilter(this); }

bool WindowDrag::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) {
                break;
            }
            QWindow* handle = window_->windowHandle();
            manual_ = !(handle && handle->startSystemMove());
            // Keeps the grabbed point under the cursor: a press 30 pixels right of the frame's
            // corner keeps the corner 30 pixels left of the cursor.
            grabOffset_ = mouse->globalPosition().toPoint() - window_->frameGeometry().topLeft();
            // The press is consumed so the handle itself does not react to it.
            return true;
        }
        case QEvent::MouseMove:
            if (manual_) {
                auto* mouse = static_cast<QMouseEvent*>(event);
                window_->move(mouse->globalPosition().toPoint() - grabOffset_);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            manual_ = false;
            // The release is not consumed, so the handle still receives it.
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kestra::ui
