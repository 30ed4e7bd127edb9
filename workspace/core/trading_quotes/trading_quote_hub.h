#pragma once

#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/trading_commands/channel_support.h"
#include "workspace/core/trading_quotes/quote_connection.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

namespace velk::trading {

class QuotePipe;

// What differs between the workspace's stream hubs and the account app's:
// the corrected clock that judges quote freshness, whether pipes keep the
// latest execution, and how pipes follow the application lifecycle.
struct QuoteStreamBuild {
    enum class Lifecycle {
        // Connected in every state but detached; leaving the foreground
        // advances the process-wide lifecycle epoch.
        workspace,
        // Connected only while resumed; every lifecycle call is acted on, so
        // a repeated background state stops the pipe again.
        accountApp,
    };

    Lifecycle lifecycle = Lifecycle::workspace;
    bool keepsLatestExecution = true;
    // The service-corrected time in epoch milliseconds.
    std::function<qint64()> serviceNow;

    // The workspace's corrected clock (VelkTime), latest executions kept.
    static QuoteStreamBuild workspace();
    // The account app's corrected clock, no latest executions.
    static QuoteStreamBuild accountApp(std::function<qint64()> serviceNow);
};

// One listener of a pipe. Frames arrive in order, always from the event loop
// (never inside the pipe's own work), and only those published after the
// subscription was made. Destroying it cancels it; when the last subscription
// of a pipe is cancelled the pipe closes its socket and is forgotten.
class QuoteSubscription : public QObject {
    Q_OBJECT
public:
    ~QuoteSubscription() override;

    // Stops delivery at once, also of frames already queued. Later calls do nothing.
    void cancel();
    // Neither cancelled nor ended.
    bool isActive() const { return !_cancelled && !_ended; }

Q_SIGNALS:
    // A status frame {"type":"stream","connected":…}, an accepted "quote" or
    // an accepted "execution" frame.
    void frameReceived(const velk::Json& frame);
    // The stream is over (its pipe was disposed); nothing follows.
    void ended();

private:
    friend class QuotePipe;
    friend class QuoteStream;
    QuoteSubscription() = default;

    // Queues a frame, or the end for nullptr, and schedules delivery.
    void enqueue(std::shared_ptr<const Json> frame);
    void flush();

    QPointer<QuotePipe> _pipe;
    // nullptr stands for the end.
    std::deque<std::shared_ptr<const Json>> _queue;
    bool _flushScheduled = false;
    bool _cancelled = false;
    bool _endQueued = false;
    bool _ended = false;
};

// A view of one pipe's stream, as `watch` hands it out. Cheap to copy; a view
// whose pipe was disposed before it is listened to gives only the end.
class QuoteStream {
public:
    QuoteStream() = default;

    // Subscribes. The first subscription of a pipe starts it.
    std::unique_ptr<QuoteSubscription> listen() const;

private:
    friend class TradingQuoteHub;
    explicit QuoteStream(QuotePipe* pipe);
    QPointer<QuotePipe> _pipe;
};

// The trading-stream pipes of one owner: one WebSocket per login, server,
// instrument and broker symbol, shared by every screen that watches the key.
// A pipe connects when its first listener subscribes and closes when the last
// one leaves; it acknowledges every accepted frame, pings every 10 s, renews
// its grant every 240 s, tells its listeners whether fresh quotes flow, and
// reconnects with backoff. It never reports an error: {"type":"stream",
// "connected":false} is the only sign of trouble.
class TradingQuoteHub : public QObject {
    Q_OBJECT
public:
    // Coroutines behind these must take their arguments by value.
    using Opener = std::function<QCoro::Task<std::unique_ptr<QuoteConnection>>(QString instrument, QString symbol)>;
    using GrantFetcher = std::function<QCoro::Task<QString>(QString instrument, QString symbol)>;

    static constexpr qint64 heartbeatMs = 10'000;
    static constexpr qint64 renewAfterMs = 240'000;
    static constexpr qint64 renewRetryMs = 10'000;
    static constexpr qint64 grantLimitMs = 10'000;
    static constexpr qint64 lifecycleRetryMs = 100;
    static constexpr qint64 staleAfterSeconds = 15;
    static constexpr int jitterBoundMs = 500;
    static constexpr qsizetype maxFrameChars = 67'000;

    // `lifecycle`, `clock` and `timers` must outlive the hub. Without a jitter
    // source, reconnects get 0..499 ms of random spread.
    TradingQuoteHub(Opener opener, GrantFetcher fetchGrant, platform::AppLifecycle& lifecycle,
                    platform::Clock& clock, platform::TimerFactory& timers,
                    QuoteStreamBuild build = QuoteStreamBuild::workspace(), Jitter jitter = {},
                    QObject* parent = nullptr);
    ~TradingQuoteHub() override;

    // A new view of the key's pipe, made on first use.
    QuoteStream watch(const QString& instrument, const QString& login, const QString& server, const QString& symbol);

    // The last accepted execution frame of the key's pipe, kept across its
    // reconnects; none without a pipe or an execution, and always none in the
    // account app's build. Note the order: login and server first.
    std::optional<Json> latestExecution(const QString& login, const QString& server, const QString& instrument,
                                        const QString& symbol) const;

    // Ends every stream (without a final status frame) and forgets every pipe.
    // The hub stays usable: a later `watch` makes fresh pipes.
    void dispose();

    // Pipes that exist now.
    int pipeCount() const { return int(_pipes.size()); }

private:
    // Login, server, instrument and symbol. Kept apart rather than joined
    // into one text, so that no server name can make two keys meet.
    using PipeKey = std::tuple<QString, QString, QString, QString>;
    static PipeKey keyOf(const QString& login, const QString& server, const QString& instrument,
                         const QString& symbol);
    void forget(const PipeKey& key, QuotePipe* pipe);

    Opener _opener;
    GrantFetcher _fetchGrant;
    platform::AppLifecycle& _lifecycle;
    platform::Clock& _clock;
    platform::TimerFactory& _timers;
    QuoteStreamBuild _build;
    Jitter _jitter;
    std::map<PipeKey, QuotePipe*> _pipes;
};

} // namespace velk::trading
