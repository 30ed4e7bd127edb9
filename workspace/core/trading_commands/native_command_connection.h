#pragma once

#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/service_origin.h"
#include "workspace/core/trading_commands/command_connection.h"

#include <QCoroTask>

#include <memory>

class QWebSocket;

namespace velk::trading {

// The command channel's connection over one WebSocket.
class NativeCommandConnection final : public CommandConnection {
    Q_OBJECT
public:
    static constexpr qint64 connectLimitMs = 10'000;

    // Takes an open socket and reports its frames and its end.
    explicit NativeCommandConnection(std::unique_ptr<QWebSocket> socket, QObject* parent = nullptr);
    ~NativeCommandConnection() override;

    // Opens the command socket of an account on the service origin: wss (ws only
    // for a loopback origin), path /api/trading/commands, query accountId, with
    // the session cookie ("name=value") and the origin in the handshake. Throws
    // CommandChannelError when the cookie cannot be sent, the service refuses
    // the upgrade, or the socket is not open within the limit.
    static QCoro::Task<std::unique_ptr<NativeCommandConnection>> open(platform::ServiceOrigin origin, QString accountId,
                                                                      QString cookie, platform::TimerFactory& timers,
                                                                      qint64 limitMs = connectLimitMs);

    bool sendText(const QString& text) override;
    void close() override;

private:
    std::unique_ptr<QWebSocket> _socket;
    bool _gone = false; // the socket reported its end or an error
};

} // namespace velk::trading
