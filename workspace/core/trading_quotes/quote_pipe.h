#pragma once

// The shared pipe behind one key of a TradingQuoteHub. Internal to the hub;
// its behaviour is seen through the hub's streams.

#include "workspace/core/trading_quotes/trading_quote_hub.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace velk::trading {

class QuotePipe : public QObject {
    Q_OBJECT
public:
    struct Setup {
        TradingQuoteHub::Opener opener;
        TradingQuoteHub::GrantFetcher fetchGrant;
        QuoteStreamBuild build;
        platform::AppLifecycle* lifecycle = nullptr;
        platform::Clock* clock = nullptr;
        platform::TimerFactory* timers = nullptr;
        Jitter jitter;
        QString login;
        QString server;
        QString instrument;
        QString symbol;
        // Tells the hub to forget this pipe; called once, by dispose().
        std::function<void(QuotePipe*)> onClosed;
    };

    QuotePipe(Setup setup, QObject* parent);
    ~QuotePipe() override;

    bool isDisposed() const { return _disposed; }
    // The first subscription starts the pipe; the pipe must not be disposed.
    void subscribe(QuoteSubscription* subscription);
    // The last one gone disposes the pipe.
    void unsubscribe(QuoteSubscription* subscription);
    // Final: stops without a status frame, ends every subscription, leaves the hub.
    void dispose();
    std::shared_ptr<const Json> latestExecution() const { return _latestExecution; }

private:
    void lifecycleChanged(platform::AppLifecycle::State state);
    QCoro::Task<void> connectSocket();
    void take(std::unique_ptr<QuoteConnection> connection);
    void retrySoon();
    void message(const QString& text);
    void accept(Json frame);
    void heartbeat();
    QCoro::Task<void> renew();
    void lost();
    void stop();
    void publish(std::shared_ptr<const Json> frame);
    void publishStatus(bool connected);

    Setup _setup;
    platform::Clock& _clock;
    platform::TimerFactory& _timers;
    QPointer<platform::AppLifecycle> _lifecycle;
    Json _loginJson;
    Json _serverJson;
    Json _symbolJson;

    std::vector<QuoteSubscription*> _listeners;
    std::unique_ptr<QuoteConnection> _connection;
    std::unique_ptr<platform::Timer> _heartbeat;
    std::unique_ptr<platform::Timer> _reconnect;

    bool _started = false;
    bool _disposed = false;
    bool _allowed = true;
    bool _connecting = false;
    bool _live = false;
    bool _renewing = false;
    int _failures = 0;
    // Advanced by every stop: work started for an earlier connection compares it and does nothing.
    quint64 _epoch = 0;
    qint64 _sequence = 0;
    qint64 _renewDue = 0;
    // Microseconds since the epoch.
    std::optional<qint64> _lastFreshQuote;
    std::shared_ptr<const Json> _latestExecution;
};

} // namespace velk::trading
