/*
 * Lets a second launch reach the running copy over a local socket with a one-line request and a
 * one-line answer. The asking side uses blocking waits, because it runs before any event loop; the
 * answering side works from signals and needs the loop. listen() claims the socket path and tells
 * a live owner from a leftover file by trying to connect.
 */
#include "host/single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

namespace velk::host {

namespace {

// The newline ends each message and is part of the comparison on both sides.
const QByteArray reopenRequest = QByteArrayLiteral("reopen\n");
const QByteArray acknowledgement = QByteArrayLiteral("ok\n");
// Longer requests are not ours; the connection is dropped.
constexpr qint64 requestLimit = 64;

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), _socketPath(std::move(socketPath))
{
    // Has to be set before listen(), which applies the access rights when it creates the socket.
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

QString SingleInstance::defaultSocketPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("quenzar-velk.instance"));
}

bool SingleInstance::askRunningInstance() const
{
    QLocalSocket socket;
    socket.connectToServer(_socketPath);
    if (!socket.waitForConnected(answerTimeoutMs)) {
        return false;
    }
    socket.write(reopenRequest);
    if (!socket.waitForBytesWritten(answerTimeoutMs)) {
        return false;
    }
    QByteArray answer;
    // The answer may come in pieces, so reading goes on until a newline, 64 bytes or a wait that
    // times out. A piece such as "ok" without its newline doesn't match and counts as no answer.
    while (!answer.endsWith('\n') && answer.size() < requestLimit) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(answerTimeoutMs)) {
            break;
        }
        answer += socket.read(requestLimit - answer.size());
    }
    return answer == acknowledgement;
}

bool SingleInstance::listen()
{
    if (_server.isListening()) {
        return true;
    }
    if (_server.listen(_socketPath)) {
        return true;
    }
    if (_server.serverError() != QAbstractSocket::AddressInUseError) {
        return false;
    }
    // A socket file is there. When something answers on it, another copy runs;
    // otherwise it was left by a copy that crashed and may be replaced.
    QLocalSocket probe;
    probe.connectToServer(_socketPath);
    // A connection alone proves there is an owner; the probe sends no request, so the other copy's
    // window stays as it is.
    if (probe.waitForConnected(answerTimeoutMs)) {
        return false;
    }
    QLocalServer::removeServer(_socketPath);
    return _server.listen(_socketPath);
}

void SingleInstance::acceptConnections()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket = QPointer<QLocalSocket>(socket)] {
            if (!socket) {
                return;
            }
            if (socket->bytesAvailable() > requestLimit) {
                socket->abort();
                return;
            }
            // Part of a line stays in the buffer until the next readyRead. The size check above
            // bounds that wait: 64 bytes may stay, 65 drop the connection.
            if (!socket->canReadLine()) {
                return;
            }
            const QByteArray request = socket->readLine(requestLimit + 1);
            if (request != reopenRequest) {
                socket->abort();
                return;
            }
            // The answer goes out before the signal, so the waiting launch isn't held up by the
            // work of showing the window.
            socket->write(acknowledgement);
            socket->flush();
            socket->disconnectFromServer();
            Q_EMIT reopenRequested();
        });
    }
}

} // namespace velk::host

#include "moc_single_instance.cpp"
