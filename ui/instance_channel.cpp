#include "ui/instance_channel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <memory>

namespace kestra::ui {
namespace {

// One start is one line: its drive argument in UTF-8, with a newline in it (a file name may hold
// one) and the escaping backslash itself escaped.
QByteArray Encode(const QString& argument) {
    return argument.toUtf8().replace('\\', "\\\\").replace('\n', "\\n") + '\n';
}

QString Decode(QByteArray line) {
    QByteArray text;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            text += line[++i] == 'n' ? '\n' : line[i];
        } else {
            text += line[i];
        }
    }
    return QString::fromUtf8(text);
}

// A start says one line and goes; a peer that says more than a path's worth is not a start.
constexpr qsizetype kMaxLine = 16 * 1024;

}  // namespace

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::Accept);
}

bool InstanceChannel::Listen(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    // The lock is ours, so a socket at the name is what a killed run left behind.
    QLocalServer::removeServer(path);
    return server_->listen(path);
}

void InstanceChannel::Accept() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        auto line = std::make_shared<QByteArray>();
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer, line] {
            *line += peer->readAll();
            const qsizetype end = line->indexOf('\n');
            if (end < 0 && line->size() <= kMaxLine) {
                return;
            }
            const bool complete = end >= 0;
            const QByteArray argument = line->left(end);
            line->clear();
            peer->disconnectFromServer();
            if (complete) {
                emit Started(Decode(argument));
            }
        });
    }
}

bool TellRunningInstance(const QString& path, const QString& driveArgument, int timeoutMs) {
    if (path.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(Encode(driveArgument));
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(timeoutMs);
    }
    return sent;
}

}  // namespace kestra::ui
