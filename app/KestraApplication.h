#pragma once

#include <QApplication>

namespace kestra {

// The application object. Handlers are guarded where they are connected; this catches whatever
// still escapes an event's delivery and shows it with the application's error display, so the
// event loop goes on.
class KestraApplication : public QApplication {
public:
    KestraApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kestra
