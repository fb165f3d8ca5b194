#pragma once

// The running copy's ear for later starts: a later start cannot run (one copy per user), so it
// hands its drive argument to the running copy over a local socket beside the single-instance lock
// and exits. The running copy then comes to the front and selects that drive.

#include <QObject>
#include <QString>

class QLocalServer;

namespace kestra::ui {

class InstanceChannel : public QObject {
    Q_OBJECT

public:
    explicit InstanceChannel(QObject* parent = nullptr);

    // Listens at `path` (platform::SingleInstanceChannel), taking the name over from a dead run.
    // Only the holder of the lock may call this. False when the socket cannot be made; the program
    // then runs without hearing later starts.
    bool Listen(const QString& path);

signals:
    // A later start, with its drive argument (empty when it was started without one).
    void Started(const QString& driveArgument);

private:
    void Accept();

    QLocalServer* server_ = nullptr;
};

// The later start's side: tells the copy listening at `path` that it was started, with
// `driveArgument`. Waits at most `timeoutMs` for the running copy; false when none listened.
bool TellRunningInstance(const QString& path, const QString& driveArgument, int timeoutMs = 2000);

}  // namespace kestra::ui
