/*
 * Presents a QWebSocket whose handshake is over as a QuoteConnection. Frames that arrived before
 * the wrapper existed are delivered first, and only then are the socket's live signals connected,
 * which keeps the order of arrival. close() starts the closing handshake without waiting, while
 * closeAndWait() also waits for the socket to disconnect and aborts it at the time limit.
 */
#include "workspace/core/trading_quotes/quote_connection.h"

#include "workspace/core/platform/signal_wait.h"

#include <QPointer>
#include <QWebSocket>

namespace velk::trading {

NativeQuoteConnection::NativeQuoteConnection(std::unique_ptr<QWebSocket> socket, EarlyFrames early, QObject* parent)
    : QuoteConnection(parent), _socket(std::move(socket))
{
    for (auto& frame : early) {
        if (auto* text = std::get_if<QString>(&frame)) {
            deliverText(*text);
        } else {
            deliverBinary(std::get<QByteArray>(frame));
        }
    }
    if (!_socket) {
        deliverEnd();
        return;
    }
    QWebSocket* raw = _socket.get();
    connect(raw, &QWebSocket::textMessageReceived, this, [this](const QString& text) { deliverText(text); });
    connect(raw, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) { deliverBinary(data); });
    connect(raw, &QWebSocket::disconnected, this, [this] { deliverEnd(); });
    connect(raw, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] { deliverEnd(); });
    // The socket may have gone between its handshake and this point.
    if (raw->state() != QAbstractSocket::ConnectedState) {
        deliverEnd();
    }
}

NativeQuoteConnection::~NativeQuoteConnection()
{
    if (_socket) {
        // Disconnected first, because abort() can emit disconnected at once and would call
        // deliverEnd() on an object being destroyed.
        _socket->disconnect(this);
        _socket->abort();
    }
}

bool NativeQuoteConnection::sendText(const QString& text)
{
    if (!_socket || _socket->state() != QAbstractSocket::ConnectedState) {
        return false;
    }
    // The socket reports bytes accepted, so the comparison uses the UTF-8 size: "é" is one
    // character but two bytes.
    return _socket->sendTextMessage(text) == text.toUtf8().size();
}

void NativeQuoteConnection::close()
{
    if (!_socket) {
        return;
    }
    _socket->close();
    // Hand the close frame to the network now: the owner may drop us right after.
    _socket->flush();
}

QCoro::Task<void> NativeQuoteConnection::closeAndWait(platform::TimerFactory& timers, qint64 limitMs)
{
    // Guarded and local, because the connection and its socket may be destroyed during the wait;
    // after a suspension no member is touched.
    const QPointer<QWebSocket> socket = _socket.get();
    if (!socket || socket->state() == QAbstractSocket::UnconnectedState) {
        co_return;
    }
    std::unique_ptr<platform::Timer> limit = timers.createTimer();
    limit->setSingleShot(true);
    limit->start(limitMs);
    close();
    // A close passes through ClosingState, so one state change may not be the last. The single
    // timer spans all rounds, which keeps the total within limitMs.
    while (socket && socket->state() != QAbstractSocket::UnconnectedState) {
        const platform::WaitResult result
            = co_await platform::SignalWait(socket.data(), &QWebSocket::stateChanged, limit.get());
        if (result == platform::WaitResult::timedOut) {
            if (socket) {
                socket->abort();
            }
            co_return;
        }
    }
}

} // namespace velk::trading

#include "moc_quote_connection.cpp"
