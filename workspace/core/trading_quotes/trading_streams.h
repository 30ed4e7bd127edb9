#pragma once

// The two stream hubs that every workspace service client carries: the full
// stream of quotes and executions, and the execution-only activity stream.
// Each is made on first use and lives as long as the client object.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/trading_quotes/quote_connection.h"
#include "workspace/core/trading_quotes/trading_quote_hub.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace velk::trading {

// How a service client's stream hubs reach the service. The client builds one
// of these for itself; coroutines behind the functions take their arguments
// by value.
struct TradingStreamClient {
    // The client object. Its hubs are kept with it and destroyed with it.
    QObject* owner = nullptr;
    // Opens /api/trading/stream for a market (with channel "execution" when
    // `executionOnly`) and wraps the socket as a NativeQuoteConnection.
    std::function<QCoro::Task<std::unique_ptr<QuoteConnection>>(QString instrument, QString symbol,
                                                                bool executionOnly)>
        openStream;
    // A GET of a service path with a query, giving the decoded reply.
    std::function<QCoro::Task<Json>(QString path, QMap<QString, QString> query)> get;
    // Disposes and forgets the client's trading command hub.
    std::function<void()> resetCommandChannel;
    platform::AppLifecycle* lifecycle = nullptr;
    platform::Clock* clock = nullptr;
    platform::TimerFactory* timers = nullptr;
};

// The client's hub of the full trading stream (quotes and executions).
TradingQuoteHub& tradingQuotes(const TradingStreamClient& client);
// The client's hub of the execution-only stream; its grants are fetched with
// channel "execution" as well.
TradingQuoteHub& tradingActivity(const TradingStreamClient& client);
// Resets the client's command channel first, then disposes and forgets both
// stream hubs: the next use of either makes a fresh one. Never fails.
void resetTradingQuotes(const TradingStreamClient& client);

// One renewal grant of the trading stream: GET /api/trading/stream with
// instrument, symbol, events "1", renew "1" and, for the execution-only
// stream, channel "execution"; gives the reply's "grant". A reply without a
// grant text fails like a failed read, so that the renewal is retried.
QCoro::Task<QString> fetchStreamGrant(std::function<QCoro::Task<Json>(QString, QMap<QString, QString>)> get,
                                      QString instrument, QString symbol, bool executionOnly);

} // namespace velk::trading
