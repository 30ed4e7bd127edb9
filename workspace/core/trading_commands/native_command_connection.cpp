#include "workspace/core/trading_commands/native_command_connection.h"

#include "workspace/core/trading_commands/command_errors.h"

#include <QCoroSignal>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QWebSocket>

namespace velk::trading {

namespace {

// How the handshake ended: open, refused or broken, or out of time.
class HandshakeGate : public QObject {
    Q_OBJECT
public:
    enum class Outcome { pending, opened, failed, timedOut };
    Outcome outcome = Outcome::pending;
    void finish(Outcome value)
    {
        if (outcome != Outcome::pending) {
            return;
        }
        outcome = value;
        Q_EMIT settled();
    }

Q_SIGNALS:
    void settled();
};

// A cookie line must stay one header value: no line breaks or other controls.
bool sendableCookie(const QString& cookie)
{
    if (cookie.isEmpty() || !cookie.contains(QLatin1Char('='))) {
        return false;
    }
    for (const QChar c : cookie) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.unicode() > 0x7e) {
            return false;
        }
    }
    return true;
}

} // namespace

NativeCommandConnection::NativeCommandConnection(std::unique_ptr<QWebSocket> socket, QObject* parent)
    : CommandConnection(parent), _socket(std::move(socket))
{
    QWebSocket* raw = _socket.get();
    connect(raw, &QWebSocket::textMessageReceived, this, [this](const QString& text) { deliverText(text); });
    connect(raw, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) { deliverBinary(data); });
    connect(raw, &QWebSocket::disconnected, this, [this] {
        _gone = true;
        deliverEnd();
    });
    connect(raw, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        _gone = true;
        deliverEnd();
    });
}

NativeCommandConnection::~NativeCommandConnection()
{
    if (_socket) {
        _socket->disconnect(this);
        _socket->abort();
    }
}

bool NativeCommandConnection::sendText(const QString& text)
{
    if (!_socket || _gone || _socket->state() != QAbstractSocket::ConnectedState) {
        return false;
    }
    return _socket->sendTextMessage(text) == text.toUtf8().size();
}

void NativeCommandConnection::close()
{
    // A socket that failed has nothing left to close politely.
    if (!_socket || _gone || _socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    _socket->close();
    // Hand the close frame to the network now: the owner may drop us right after.
    _socket->flush();
}

QCoro::Task<std::unique_ptr<NativeCommandConnection>> NativeCommandConnection::open(
    platform::ServiceOrigin origin, QString accountId, QString cookie, platform::TimerFactory& timers, qint64 limitMs)
{
    if (!sendableCookie(cookie)) {
        throw CommandChannelError(QStringLiteral("The session cookie cannot be sent. Please sign in again."));
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("accountId"), accountId);
    QNetworkRequest request(origin.socketUrl(QStringLiteral("/api/trading/commands"), query));
    request.setRawHeader("Cookie", cookie.toLatin1());

    // Wrapped before opening so that frames sent right after the handshake are kept.
    auto connection = std::make_unique<NativeCommandConnection>(std::make_unique<QWebSocket>(origin.header()));
    QWebSocket* socket = connection->_socket.get();
    auto gate = std::make_shared<HandshakeGate>();
    HandshakeGate* rawGate = gate.get();
    using Outcome = HandshakeGate::Outcome;
    QObject::connect(socket, &QWebSocket::connected, rawGate, [rawGate] { rawGate->finish(Outcome::opened); });
    QObject::connect(socket, &QWebSocket::disconnected, rawGate, [rawGate] { rawGate->finish(Outcome::failed); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), rawGate,
                     [rawGate] { rawGate->finish(Outcome::failed); });
    std::unique_ptr<platform::Timer> limit = timers.createTimer();
    limit->setSingleShot(true);
    QObject::connect(limit.get(), &platform::Timer::timeout, rawGate, [rawGate] { rawGate->finish(Outcome::timedOut); });
    limit->start(limitMs);
    socket->open(request);

    if (gate->outcome == Outcome::pending) {
        co_await qCoro(rawGate, &HandshakeGate::settled);
    }
    limit->stop();
    socket->disconnect(rawGate);
    if (gate->outcome == Outcome::timedOut) {
        socket->abort();
        throw CommandChannelError(QStringLiteral("The trading command channel did not open in time."));
    }
    // Checked again: the socket may have closed while this coroutine waited its turn.
    if (gate->outcome != Outcome::opened || socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        throw CommandChannelError(QStringLiteral("The trading command channel could not be opened."));
    }
    co_return connection;
}

} // namespace velk::trading

#include "native_command_connection.moc"

#include "moc_native_command_connection.cpp"
