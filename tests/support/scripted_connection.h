#pragma once

// In-memory trading sockets for the tests of the command channel and the
// trading stream: the test plays the service's end of the socket by hand.
// Header only: only tests that link the trading areas include it.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/trading_commands/command_connection.h"

#include <QCoroFuture>
#include <QCoroTask>

#include <QByteArray>
#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace velk::testing {

template <typename Base>
class ScriptedConnection;

// The far end of an in-memory socket: what the client sent (with the time it
// went out, when a clock is given), whether it closed, and the frames the
// test scripts. It outlives the connection object, which the client deletes
// once it lets go of it.
class ScriptedSocket {
public:
    explicit ScriptedSocket(const platform::Clock* clock = nullptr) : _clock(clock) {}

    void receive(const Json& frame) { receiveText(QString::fromUtf8(models::encodeJson(frame))); }
    void receiveText(const QString& text)
    {
        if (connection) {
            _text(text);
        }
    }
    void receiveBinary(const QByteArray& data)
    {
        if (connection) {
            _binary(data);
        }
    }
    void end()
    {
        if (connection) {
            _end();
        }
    }

    // Frames of one type that went out, and the times at which they did.
    QList<Json> framesOf(const std::string& type) const
    {
        QList<Json> frames;
        for (const auto& [at, frame] : sent) {
            if (frame.value("type", "") == type) {
                frames.append(frame);
            }
        }
        return frames;
    }
    QList<qint64> timesOf(const std::string& type) const
    {
        QList<qint64> times;
        for (const auto& [at, frame] : sent) {
            if (frame.value("type", "") == type) {
                times.append(at);
            }
        }
        return times;
    }
    // The sequences the client acknowledged, in order.
    QList<qint64> acks() const
    {
        QList<qint64> sequences;
        for (const Json& frame : framesOf("ack")) {
            sequences.append(frame["sequence"].get<qint64>());
        }
        return sequences;
    }

    void record(const QString& text)
    {
        sent.append(qMakePair(_clock ? _clock->elapsedMillis() : 0, models::decodeJson(text.toUtf8())));
    }

    QList<QPair<qint64, Json>> sent;
    bool sendFails = false;
    bool closed = false;
    // The connection over this socket while it exists.
    QPointer<trading::CommandConnection> connection;

private:
    template <typename Base>
    friend class ScriptedConnection;
    const platform::Clock* _clock;
    // Set by the connection: what it reports as received.
    std::function<void(const QString&)> _text;
    std::function<void(const QByteArray&)> _binary;
    std::function<void()> _end;
};

// A connection over a ScriptedSocket, of the kind a hub's opener hands out:
// trading::CommandConnection or trading::QuoteConnection.
template <typename Base>
class ScriptedConnection final : public Base {
public:
    explicit ScriptedConnection(ScriptedSocket& socket) : _socket(socket)
    {
        socket.connection = this;
        socket._text = [this](const QString& text) { this->deliverText(text); };
        socket._binary = [this](const QByteArray& data) { this->deliverBinary(data); };
        socket._end = [this] { this->deliverEnd(); };
    }

    bool sendText(const QString& text) override
    {
        if (_socket.sendFails || _socket.closed) {
            return false;
        }
        _socket.record(text);
        return true;
    }
    void close() override { _socket.closed = true; }

private:
    ScriptedSocket& _socket;
};

// A point where an opener or a grant waits until the test lets it go.
class ScriptedGate {
public:
    QFuture<void> wait()
    {
        if (!_promise) {
            _promise = std::make_shared<QPromise<void>>();
            _promise->start();
        }
        return _promise->future();
    }
    void release()
    {
        if (std::shared_ptr<QPromise<void>> promise = std::exchange(_promise, nullptr)) {
            promise->finish();
        }
    }

private:
    std::shared_ptr<QPromise<void>> _promise;
};

// The service's side of a hub under test, on a manual clock: it opens
// scripted sockets and hands out grants as the test says, and records who
// asked (the opener's target) and when.
class ScriptedService {
public:
    // Opens a socket for `target`, after the gate when `holdOpen` is set;
    // fails when `openFails` is set (checked after the gate).
    template <typename Base>
    QCoro::Task<std::unique_ptr<Base>> open(QString target)
    {
        openedFor.append(target);
        openedAt.append(clock.elapsedMillis());
        if (holdOpen) {
            const QFuture<void> gate = openGate.wait();
            auto waiting = qCoro(gate);
            QCoro::Task<void> held = waiting.waitForFinished();
            co_await std::move(held);
        }
        if (openFails) {
            throw std::runtime_error("no session");
        }
        auto socket = std::make_shared<ScriptedSocket>(&clock);
        std::unique_ptr<Base> connection = std::make_unique<ScriptedConnection<Base>>(*socket);
        sockets.append(socket);
        co_return connection;
    }

    // A numbered grant; with `grantMode` "hang" only after the grant gate,
    // with "fail" a failure.
    QCoro::Task<QString> grant(QString target)
    {
        grantsFor.append(target);
        grantsAt.append(clock.elapsedMillis());
        if (grantMode == QLatin1String("hang")) {
            const QFuture<void> gate = grantGate.wait();
            auto waiting = qCoro(gate);
            QCoro::Task<void> held = waiting.waitForFinished();
            co_await std::move(held);
        }
        if (grantMode == QLatin1String("fail")) {
            throw std::runtime_error("grant refused");
        }
        co_return QStringLiteral("grant-%1").arg(grantsAt.size());
    }

    // The socket opened last, or none.
    ScriptedSocket* socket() const { return sockets.isEmpty() ? nullptr : sockets.last().get(); }
    void deliver(const Json& frame) { socket()->receive(frame); }

    platform::ManualClock clock;
    bool openFails = false;
    bool holdOpen = false;
    ScriptedGate openGate;
    QString grantMode = QStringLiteral("give");
    ScriptedGate grantGate;
    QStringList openedFor;
    QList<qint64> openedAt;
    QStringList grantsFor;
    QList<qint64> grantsAt;
    QList<std::shared_ptr<ScriptedSocket>> sockets;
};

// The differences between neighbouring times.
inline QList<qint64> gaps(const QList<qint64>& times)
{
    QList<qint64> result;
    for (qsizetype i = 1; i < times.size(); ++i) {
        result.append(times[i] - times[i - 1]);
    }
    return result;
}

// Delivers posted events for a few rounds: a resumed coroutine can queue the next.
inline void settlePosted()
{
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents();
    }
}

} // namespace velk::testing
