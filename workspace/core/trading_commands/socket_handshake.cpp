/*
 * Turns a socket's connected, disconnected and error signals and a timer into one handshake
 * result. Whichever comes first settles a gate that the coroutine waits on; later signals leave
 * the outcome as it is. The socket stays the caller's and must outlive the wait.
 */
#include "workspace/core/trading_commands/socket_handshake.h"

#include <QWebSocket>

#include <QCoroSignal>

#include <memory>

namespace velk::trading {

namespace {

// How the handshake ended; the first outcome stays.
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

} // namespace

QCoro::Task<Handshake> openWithin(QWebSocket& socket, QNetworkRequest request, platform::TimerFactory& timers,
                                  qint64 limitMs)
{
    QWebSocket* raw = &socket;
    auto gate = std::make_shared<HandshakeGate>();
    HandshakeGate* rawGate = gate.get();
    using Outcome = HandshakeGate::Outcome;
    QObject::connect(raw, &QWebSocket::connected, rawGate, [rawGate] { rawGate->finish(Outcome::opened); });
    QObject::connect(raw, &QWebSocket::disconnected, rawGate, [rawGate] { rawGate->finish(Outcome::failed); });
    QObject::connect(raw, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), rawGate,
                     [rawGate] { rawGate->finish(Outcome::failed); });
    std::unique_ptr<platform::Timer> limit = timers.createTimer();
    limit->setSingleShot(true);
    QObject::connect(limit.get(), &platform::Timer::timeout, rawGate, [rawGate] { rawGate->finish(Outcome::timedOut); });
    limit->start(limitMs);
    // Opened only after the signals and the limit are in place, so an outcome reported at once is
    // still caught.
    raw->open(request);

    // An outcome settled during the open call has already emitted its signal, so waiting for it
    // would not end.
    if (gate->outcome == Outcome::pending) {
        co_await qCoro(rawGate, &HandshakeGate::settled);
    }
    limit->stop();
    // Detached before any abort below, so the signals that an abort causes stay out of the gate.
    raw->disconnect(rawGate);
    if (gate->outcome == Outcome::timedOut) {
        raw->abort();
        co_return Handshake::timedOut;
    }
    // Checked again: the socket may have closed while this coroutine waited its turn.
    if (gate->outcome != Outcome::opened || raw->state() != QAbstractSocket::ConnectedState) {
        raw->abort();
        co_return Handshake::failed;
    }
    co_return Handshake::opened;
}

} // namespace velk::trading

#include "socket_handshake.moc"
