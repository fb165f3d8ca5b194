#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

namespace kestra::ui {

// Pressing the mouse on any watched widget moves its window as if its caption were dragged: the
// window manager's move when it offers one, else the window follows the mouse until release.
class WindowDrag : public QObject {
    Q_OBJECT
public:
    explicit WindowDrag(QWidget* window);
    void Watch(QWidget* handle);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    bool manual_ = false;
    QPoint grabOffset_;
};

}  // namespace kestra::ui
