// The desktop notification over a real D-Bus daemon of the test's own, with a notification service
// of the test's own on it; and over a bus without one, or no bus at all.

#include "ui/desktop_notification.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>

namespace kestra {
namespace {

// What the desktop's notification daemon offers, recording each call.
class FakeNotifications : public QDBusVirtualObject {
public:
    struct Call {
        QString app, icon, summary, body;
        QVariantMap hints;
        int timeout = 0;
    };
    std::vector<Call> calls;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QList<QVariant> a = message.arguments();
        if (message.member() != "Notify" || a.size() != 8) {
            return false;
        }
        calls.push_back({a[0].toString(), a[2].toString(), a[3].toString(), a[4].toString(),
                         qdbus_cast<QVariantMap>(a[6]), a[7].toInt()});
        connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(calls.size()))));
        return true;
    }
    QString introspect(const QString&) const override { return QString(); }
};

// A session bus of the test's own: dbus-daemon prints its address and serves until killed.
class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty()) {
            return;
        }
        process_.start(daemon, {"--session", "--nofork", "--print-address=1"});
        if (process_.waitForStarted() && process_.waitForReadyRead(10000)) {
            address_ = QString::fromUtf8(process_.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        process_.kill();
        process_.waitForFinished();
    }
    QString Address() const { return address_; }

private:
    QProcess process_;
    QString address_;
};

TEST(DesktopNotification, ReachesTheNotificationServiceWithTheProgramsNameAndIcon) {
    PrivateBus bus;
    if (bus.Address().isEmpty()) {
        GTEST_SKIP() << "no dbus-daemon on this machine";
    }
    QDBusConnection desktop = QDBusConnection::connectToBus(bus.Address(), "desktop");
    ASSERT_TRUE(desktop.isConnected());
    FakeNotifications service;
    ASSERT_TRUE(desktop.registerVirtualObject("/org/freedesktop/Notifications", &service));
    ASSERT_TRUE(desktop.registerService("org.freedesktop.Notifications"));

    auto notifier = ui::MakeDesktopNotifier(QDBusConnection::connectToBus(bus.Address(), "program"));
    notifier->Notify("The rip is done", "Track 2: accurately ripped");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.calls.empty(); }, 10000));
    const FakeNotifications::Call& call = service.calls.front();
    EXPECT_EQ(call.summary, "The rip is done");
    EXPECT_EQ(call.body, "Track 2: accurately ripped");
    EXPECT_EQ(call.app, "Kestra");
    EXPECT_EQ(call.icon, "kestra");
    EXPECT_EQ(call.hints.value("desktop-entry").toString(), "org.kestra.Kestra");
    EXPECT_EQ(call.timeout, -1);
    QDBusConnection::disconnectFromBus("program");
    QDBusConnection::disconnectFromBus("desktop");
}

// Where nothing shows notifications the program goes on as if it had: no wait, no error.
TEST(DesktopNotification, WithoutAServiceOrABusNothingHappens) {
    PrivateBus bus;
    std::vector<QDBusConnection> connections = {
        QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "nowhere")};
    if (!bus.Address().isEmpty()) {
        connections.push_back(QDBusConnection::connectToBus(bus.Address(), "empty"));
        ASSERT_FALSE(connections.back().interface()->isServiceRegistered("org.freedesktop.Notifications"));
    }
    for (const QDBusConnection& connection : connections) {
        SCOPED_TRACE(connection.name().toStdString());
        auto notifier = ui::MakeDesktopNotifier(connection);
        EXPECT_NO_THROW(notifier->Notify("The rip is done", "Track 1"));
        QTest::qWait(50);  // an error reply, if any, arrives and is dropped
    }
    QDBusConnection::disconnectFromBus("nowhere");
    QDBusConnection::disconnectFromBus("empty");
}

}  // namespace
}  // namespace kestra
