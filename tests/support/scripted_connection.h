#pragma once

// In-memory trading sockets for the tests of the command channel and the
// trading stream: the test plays the service's end of the socket by hand.
// Header only: only tests that link the trading areas include it.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/trading_commands/command_connection.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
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

// A new connection over `socket`, as an opener hands it out.
template <typename Base>
std::unique_ptr<Base> scriptedConnection(ScriptedSocket& socket)
{
    return std::make_unique<ScriptedConnection<Base>>(socket);
}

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
