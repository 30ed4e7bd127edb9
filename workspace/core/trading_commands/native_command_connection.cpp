/*
 * Opens a WebSocket for one account and adapts its signals to the base connection's delivery
 * methods. Opening checks the cookie, builds the request, wraps the socket and then waits for the
 * handshake. The result is returned not yet reading, so early frames stay queued until the owner
 * starts it.
 */
#include "workspace/core/trading_commands/native_command_connection.h"

#include "workspace/core/trading_commands/command_errors.h"
#include "workspace/core/trading_commands/socket_handshake.h"

#include <QNetworkRequest>
#include <QUrlQuery>
#include <QWebSocket>

namespace velk::trading {

namespace {

// A cookie line must stay one header value: no line breaks or other controls.
bool sendableCookie(const QString& cookie)
{
    if (cookie.isEmpty() || !cookie.contains(QLatin1Char('='))) {
        return false;
    }
    for (const QChar c : cookie) {
        // Only 0x20 to 0x7e pass: a space is accepted, a tab (0x09) or "é" (0xe9) is refused.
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
    // An error may come with or without a disconnect, so both report the end; the base class lets
    // only the first through.
    connect(raw, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        _gone = true;
        deliverEnd();
    });
}

NativeCommandConnection::~NativeCommandConnection()
{
    if (_socket) {
        // Cut first, so that the abort cannot signal into an object that is being destroyed.
        _socket->disconnect(this);
        _socket->abort();
    }
}

bool NativeCommandConnection::sendText(const QString& text)
{
    if (!_socket || _gone || _socket->state() != QAbstractSocket::ConnectedState) {
        return false;
    }
    // The socket returns the number of bytes it took, so the comparison uses the UTF-8 size: "é"
    // is one character but two bytes. A partial send counts as failed.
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
    // Lossless, since the cookie check has already limited the text to ASCII.
    request.setRawHeader("Cookie", cookie.toLatin1());

    // Wrapped before opening so that frames sent right after the handshake are kept.
    auto connection = std::make_unique<NativeCommandConnection>(std::make_unique<QWebSocket>(origin.header()));
    // If the handshake fails, the exceptions below destroy the wrapper, and its destructor aborts
    // the socket.
    QCoro::Task<Handshake> opening = openWithin(*connection->_socket, std::move(request), timers, limitMs);
    const Handshake end = co_await std::move(opening);
    if (end == Handshake::timedOut) {
        throw CommandChannelError(QStringLiteral("The trading command channel did not open in time."));
    }
    if (end != Handshake::opened) {
        throw CommandChannelError(QStringLiteral("The trading command channel could not be opened."));
    }
    co_return connection;
}

} // namespace velk::trading

#include "moc_native_command_connection.cpp"
