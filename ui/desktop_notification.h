#pragma once

// Desktop notifications: a word from the program when something the user waits for happens while
// its window is out of sight. They go through here, one place, so that a test can record them.

#include <QDBusConnection>
#include <QString>
#include <memory>

namespace kestra::ui {

class INotifier {
public:
    virtual ~INotifier() = default;
    // Shows `summary` and `body` as a notification of the program; never waits for the desktop,
    // and does nothing where there is no notification service.
    virtual void Notify(const QString& summary, const QString& body) = 0;
};

// The org.freedesktop.Notifications service on `bus`: the notification carries the program's
// name and icon. A bus that is not connected, or one without the service, shows nothing.
std::unique_ptr<INotifier> MakeDesktopNotifier(const QDBusConnection& bus = QDBusConnection::sessionBus());

// The program's notifier: the desktop's on the session bus unless a test put its own in place.
INotifier& Notifier();

// Puts a test's notifier in place; nullptr restores the desktop's. The caller keeps ownership.
void SetNotifier(INotifier* notifier);

}  // namespace kestra::ui
