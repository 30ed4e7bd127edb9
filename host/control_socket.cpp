/*
 * Answers one-line requests on a local socket, one request per connection. A quit request is
 * acknowledged and then raised as a signal, the readiness question is answered from the launched
 * flag, and other lines are dropped without an answer.
 */
#include "host/control_socket.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

namespace velk::host {

namespace {

// The installer speaks these lines; it defines the same on its side.
const QByteArray quitLine = QByteArrayLiteral("quit\n");
const QByteArray quitAcceptedLine = QByteArrayLiteral("accepted\n");
const QByteArray readyQuestion = QByteArrayLiteral("ready?\n");
const QByteArray readyLine = QByteArrayLiteral("ready\n");
const QByteArray startingLine = QByteArrayLiteral("starting\n");
// Longer requests are not the installer's; the connection is dropped.
constexpr qint64 controlRequestLimit = 64;

} // namespace

ControlSocket::ControlSocket(QString socketPath, QObject* parent) : QObject(parent), _socketPath(std::move(socketPath))
{
    // Takes effect when listening starts, so it has to be set before listen().
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, &ControlSocket::acceptConnections);
}

QString ControlSocket::defaultSocketPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("quenzar-velk.%1.control").arg(QCoreApplication::applicationPid()));
}

bool ControlSocket::listen()
{
    // The name holds our own pid: a file there was left by an ended process
    // that had the same pid.
    QLocalServer::removeServer(_socketPath);
    return _server.listen(_socketPath);
}

void ControlSocket::acceptConnections()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The connection's context is this object, not the socket, so the guarded pointer covers a
        // socket already deleted.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket = QPointer<QLocalSocket>(socket)] {
            if (!socket)
                return;
            // Counts all unread bytes: 65 are dropped even if they begin with a full line. A
            // shorter partial line stays buffered until more arrives.
            if (socket->bytesAvailable() > controlRequestLimit) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            const QByteArray request = socket->readLine(controlRequestLimit + 1);
            const bool quit = request == quitLine;
            if (quit)
                socket->write(quitAcceptedLine);
            else if (request == readyQuestion)
                socket->write(_launched ? readyLine : startingLine);
            else {
                socket->abort();
                return;
            }
            socket->flush();
            socket->disconnectFromServer();
            // Emitted last, so the answer is flushed before the program starts to quit.
            if (quit)
                Q_EMIT quitRequested();
        });
    }
}

} // namespace velk::host

#include "moc_control_socket.cpp"
