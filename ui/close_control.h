#pragma once

// The close control of the borderless tool windows (options, about): three stacked pictures, bottom
// to top pressed, hover and normal. Hovering hides the normal one, pressing hides the hover one;
// the window's own handlers do that, so that each window keeps one slot per control event.

#include <QRect>
#include <functional>

class QEvent;
class QLabel;
class QObject;
class QWidget;

namespace kestra::ui {

struct CloseControl {
    QLabel* pressed = nullptr;  // ImgExitClick
    QLabel* hover = nullptr;    // ImgExitEnter
    QLabel* normal = nullptr;   // ImgExit
};

// The three pictures at `place` in `window`, each watched by `filter`.
CloseControl MakeCloseControl(QWidget* window, const QRect& place, QObject* filter);

// The window's handlers of the control's events.
struct CloseHandlers {
    std::function<void()> mouseMove;  // over the normal picture: show the hover look
    std::function<void()> mouseDown;  // on the hover picture: show the pressed look
    std::function<void()> mouseUp;
    std::function<void()> click;  // a release over the control after a press on it
};

// Handles a press, release or move on one of the control's pictures; true when the event is taken.
// `pressed` is the window's flag of a press on the control, which mouseDown sets.
bool HandleCloseControlEvent(const CloseControl& control, QWidget* window, QObject* watched, QEvent* event,
                             bool& pressed, const CloseHandlers& handlers);

}  // namespace kestra::ui
