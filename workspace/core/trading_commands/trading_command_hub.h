#pragma once

#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/trading_commands/channel_support.h"
#include "workspace/core/trading_commands/command_connection.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velk::trading {

class CommandReply;

// What differs between the workspace's hub and the account app's hub: where
// request ids come from, whether the last execution frame is kept, and which
// exception types the callers catch. The texts and defaults stay the same.
struct CommandHubBuild {
    // A fresh request id per command (a version 4 UUID text).
    std::function<QString()> requestId;
    bool keepsLastExecution = true;
    // The failure raised for a command whose outcome is unknown.
    std::function<std::exception_ptr()> uncertain;
    // The failure raised for a refused command.
    std::function<std::exception_ptr(const QString& message, int status)> refused;

    // Random UUIDs, the last execution kept, `CommandUncertain` and `CommandFailure`.
    static CommandHubBuild workspace();
};

// The trading command channel of one account: one authenticated WebSocket that
// carries order commands, matches their results by request id, and publishes
// the account's execution frames. It proves the socket alive with pings,
// renews its lifetime with grants, and reconnects with backoff. Nothing sent
// on it is ever sent again: an outcome it cannot confirm fails as uncertain.
class TradingCommandHub : public QObject {
    Q_OBJECT
public:
    // Each function's coroutine must take the account id by value: the id
    // passed in does not outlive the call.
    using Opener = std::function<QCoro::Task<std::unique_ptr<CommandConnection>>(QString accountId)>;
    using CurrentAccount = std::function<QString()>;
    using GrantFetcher = std::function<QCoro::Task<QString>(QString accountId)>;
    // A whole number from 0 to bound − 1.
    using Jitter = trading::Jitter;

    static constexpr qint64 readyLimitMs = 10'000;
    static constexpr qint64 pingIntervalMs = 10'000;
    static constexpr qint64 silenceLimitMs = 25'000;
    static constexpr qint64 resultLimitMs = 10'000;
    static constexpr qint64 grantLimitMs = 10'000;
    static constexpr qint64 renewRetryMs = 10'000;
    static constexpr qint64 renewLeadMs = 60'000;
    static constexpr qint64 renewFloorMs = 1'000;
    static constexpr qint64 maxLifetimeMs = 300'000;
    static constexpr int jitterBoundMs = 250;
    static constexpr qsizetype maxFrameChars = 70'000;

    // Nothing connects until `warm`. The lifecycle is observed until `dispose`.
    // Without a jitter source, reconnect delays get 0..249 ms of random spread.
    TradingCommandHub(Opener opener, CurrentAccount currentAccount, GrantFetcher fetchGrant,
                      platform::AppLifecycle& lifecycle, platform::Clock& clock, platform::TimerFactory& timers,
                      CommandHubBuild build = CommandHubBuild::workspace(), Jitter jitter = {},
                      QObject* parent = nullptr);
    ~TradingCommandHub() override;

    // Binds the hub to an account's MT5 login and server and opens the channel.
    // Another triple first stops the channel, failing open commands as uncertain.
    void warm(const QString& accountId, const QString& login, const QString& server);

    // Not disposed, bound, and bound to the account the owner has selected now.
    bool enabled() const;
    bool isReady() const { return _ready; }
    bool isDisposed() const { return _disposed; }
    // The trading engine generation of the ready channel; empty when not ready.
    QString generation() const { return _generation; }
    QString accountId() const { return _accountId; }
    QString login() const { return _login; }
    QString server() const { return _server; }
    // The last accepted execution frame of the current connection (workspace build).
    const std::optional<Json>& lastExecution() const { return _lastExecution; }

    // Sends one order command ("preview", "submit", "quick" or
    // "position-confirm") with the bound login and server. None when the
    // channel cannot take it: the caller then uses HTTPS. The task gives
    // {"order": value, "_timing": _timing} of the result, or throws the
    // build's refused or uncertain failure.
    std::optional<QCoro::Task<Json>> send(const Json& request);

    // Final: stops the channel (open commands fail as uncertain), stops
    // observing the lifecycle and publishes nothing more. Later calls do nothing.
    void dispose();

Q_SIGNALS:
    // Every accepted execution frame, whole, in order, emitted synchronously
    // right after its acknowledgement went out.
    void execution(const velk::Json& frame);

private:
    struct Pending {
        std::shared_ptr<CommandReply> reply;
        std::unique_ptr<platform::Timer> timer;
    };

    void lifecycleChanged(platform::AppLifecycle::State state);
    QCoro::Task<void> open();
    void take(std::unique_ptr<CommandConnection> connection);
    void schedule();
    void lost(quint64 connectionEpoch);
    void stop();
    void received(quint64 connectionEpoch, const QString& text);
    void handle(quint64 connectionEpoch, const Json& frame);
    void acceptReady(quint64 connectionEpoch, const Json& frame);
    void acceptExecution(const Json& frame);
    void settle(const Json& frame);
    bool armLifetime(const Json& frame);
    void pingTick();
    QCoro::Task<void> renew();
    void expire(const QString& requestId);
    bool sameIdentity(const Json& frame) const;
    std::unique_ptr<platform::Timer> makeTimer(bool singleShot);

    Opener _opener;
    CurrentAccount _currentAccount;
    GrantFetcher _fetchGrant;
    QPointer<platform::AppLifecycle> _lifecycle;
    platform::Clock& _clock;
    platform::TimerFactory& _timers;
    CommandHubBuild _build;
    Jitter _jitter;

    std::unique_ptr<CommandConnection> _connection;
    // Advanced for every connection taken, so that late signals, timers and
    // renewals of an earlier one can tell they are stale.
    quint64 _connectionEpoch = 0;
    std::map<QString, Pending> _pending;

    std::unique_ptr<platform::Timer> _reconnectTimer;
    std::unique_ptr<platform::Timer> _pingTimer;
    std::unique_ptr<platform::Timer> _readyTimer;
    std::unique_ptr<platform::Timer> _renewTimer;
    std::unique_ptr<platform::Timer> _expiryTimer;
    // Monotonic reading of the last proof of life; none while the stopwatch is stopped.
    std::optional<qint64> _silenceSince;

    bool _disposed = false;
    bool _ready = false;
    bool _opening = false;
    bool _paused = false;
    QString _accountId;
    QString _login;
    QString _server;
    QString _generation;
    int _failures = 0;
    qint64 _sequence = 0;
    quint64 _lifetimeEpoch = 0;
    std::optional<Json> _lastExecution;
};

} // namespace velk::trading
