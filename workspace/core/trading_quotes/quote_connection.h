#pragma once

#include "workspace/core/platform/clock.h"
#include "workspace/core/trading_commands/command_connection.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <variant>

class QWebSocket;

namespace velk::trading {

// One open trading-stream socket as its pipe sees it. It needs the same three
// abilities as a command socket (send a text frame, close, report incoming
// frames until the end, keeping those that arrive before the reader is ready),
// so it shares that interface.
class QuoteConnection : public CommandConnection {
    Q_OBJECT
public:
    using CommandConnection::CommandConnection;
};

// A trading-stream connection over one open WebSocket, its only resource.
class NativeQuoteConnection final : public QuoteConnection {
    Q_OBJECT
public:
    // Frames that arrived together with the handshake, text or binary, in order.
    using EarlyFrames = QList<std::variant<QString, QByteArray>>;

    static constexpr qint64 closeLimitMs = 5'000;

    // Takes an open socket and the frames the opener already read from it.
    explicit NativeQuoteConnection(std::unique_ptr<QWebSocket> socket, EarlyFrames early = {},
                                   QObject* parent = nullptr);
    ~NativeQuoteConnection() override;

    QWebSocket* socket() const { return _socket.get(); }

    bool sendText(const QString& text) override;
    // Starts closing without waiting for the peer.
    void close() override;
    // Closes and completes once the socket is closed, or after `limitMs` of
    // the factory's time, when it is cut off instead.
    QCoro::Task<void> closeAndWait(platform::TimerFactory& timers, qint64 limitMs = closeLimitMs);

private:
    std::unique_ptr<QWebSocket> _socket;
};

} // namespace velk::trading
