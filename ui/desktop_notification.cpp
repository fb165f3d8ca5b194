#include "ui/desktop_notification.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "ui/error_display.h"

namespace kestra::ui {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

class DesktopNotifier : public INotifier {
public:
    explicit DesktopNotifier(QDBusConnection bus) : bus_(std::move(bus)) {}

    void Notify(const QString& summary, const QString& body) override {
        if (!bus_.isConnected()) {
            return;
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
        // app_name, replaces_id, app_icon (the installed theme icon), summary, body, actions, hints,
        // expire_timeout (-1: as the desktop likes it).
        const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("org.kestra.Kestra")}};
        call << ApplicationTitle() << 0u << QStringLiteral("kestra") << summary << body << QStringList()
             << hints << -1;
        // No reply is awaited: a bus without the service answers with an error nobody needs. The
        // bus may start a notification service that is installed but not yet running.
        bus_.send(call);
    }

private:
    QDBusConnection bus_;
};

INotifier* testNotifier = nullptr;

}  // namespace

std::unique_ptr<INotifier> MakeDesktopNotifier(const QDBusConnection& bus) {
    return std::make_unique<DesktopNotifier>(bus);
}

INotifier& Notifier() {
    if (testNotifier) {
        return *testNotifier;
    }
    static const std::unique_ptr<INotifier> desktop = MakeDesktopNotifier();
    return *desktop;
}

void SetNotifier(INotifier* notifier) {
    testNotifier = notifier;
}

}  // namespace kestra::ui
