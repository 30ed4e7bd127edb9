#include "workspace/core/trading_quotes/quote_pipe.h"

#include "workspace/core/models/models.h"
#include "workspace/core/trading_quotes/execution_clock.h"
#include "workspace/core/trading_quotes/quote_time.h"

#include <algorithm>
#include <string_view>

namespace velk::trading {

namespace {

using models::field;
using models::isText;
using models::sameJson;
using State = platform::AppLifecycle::State;

const std::shared_ptr<const Json>& statusFrame(bool connected)
{
    static const auto live = std::make_shared<const Json>(Json{{"type", "stream"}, {"connected", true}});
    static const auto down = std::make_shared<const Json>(Json{{"type", "stream"}, {"connected", false}});
    return connected ? live : down;
}

} // namespace

QuotePipe::QuotePipe(Setup setup, QObject* parent)
    : QObject(parent),
      _setup(std::move(setup)),
      _clock(*_setup.clock),
      _timers(*_setup.timers),
      _lifecycle(_setup.lifecycle),
      _loginJson(models::jsonText(_setup.login)),
      _serverJson(models::jsonText(_setup.server)),
      _symbolJson(models::jsonText(_setup.symbol))
{
    _heartbeat = _timers.createTimer();
    _reconnect = _timers.createTimer();
    _reconnect->setSingleShot(true);
    connect(_heartbeat.get(), &platform::Timer::timeout, this, &QuotePipe::heartbeat);
    connect(_reconnect.get(), &platform::Timer::timeout, this, [this] { (void)connectSocket(); });
}

QuotePipe::~QuotePipe()
{
    dispose();
}

void QuotePipe::subscribe(QuoteSubscription* subscription)
{
    _listeners.push_back(subscription);
    subscription->_pipe = this;
    if (!_started) {
        _started = true;
        if (_lifecycle) {
            connect(_lifecycle, &platform::AppLifecycle::stateChanged, this, &QuotePipe::lifecycleChanged);
        }
        (void)connectSocket();
    }
}

void QuotePipe::unsubscribe(QuoteSubscription* subscription)
{
    _listeners.erase(std::remove(_listeners.begin(), _listeners.end(), subscription), _listeners.end());
    if (_listeners.empty()) {
        dispose();
    }
}

void QuotePipe::dispose()
{
    if (_disposed) {
        return;
    }
    _disposed = true;
    stop();
    if (_lifecycle) {
        disconnect(_lifecycle, nullptr, this, nullptr);
    }
    if (_setup.onClosed) {
        std::exchange(_setup.onClosed, {})(this);
    }
    const std::vector<QuoteSubscription*> listeners = std::exchange(_listeners, {});
    for (QuoteSubscription* subscription : listeners) {
        subscription->_pipe = nullptr;
        subscription->enqueue(nullptr);
    }
}

void QuotePipe::lifecycleChanged(State state)
{
    if (_disposed) {
        return;
    }
    if (_setup.build.lifecycle == QuoteStreamBuild::Lifecycle::accountApp) {
        // Acted on at every call: a repeated background state stops again.
        _allowed = state == State::resumed;
    } else {
        if (state != State::resumed) {
            advanceLifecycleEpoch();
        }
        // The desktop keeps its streams in the background; only quitting stops them.
        const bool allowed = state != State::detached;
        if (allowed == _allowed) {
            return;
        }
        _allowed = allowed;
    }
    if (_allowed) {
        (void)connectSocket();
    } else {
        stop();
    }
}

QCoro::Task<void> QuotePipe::connectSocket()
{
    if (_disposed || !_allowed || _connecting || _connection) {
        co_return;
    }
    _reconnect->stop();
    _connecting = true;
    const quint64 epoch = _epoch;
    const QPointer<QuotePipe> self(this);
    std::unique_ptr<QuoteConnection> connection;
    bool failed = false;
    try {
        QCoro::Task<std::unique_ptr<QuoteConnection>> opening = _setup.opener(_setup.instrument, _setup.symbol);
        connection = co_await std::move(opening);
    } catch (...) {
        failed = true;
    }
    if (!self) {
        if (connection) {
            connection->close();
        }
        co_return;
    }
    _connecting = false;
    if (!connection) {
        failed = true;
    }
    if (failed) {
        if (_epoch == epoch && !_disposed) {
            lost();
        }
    } else if (_disposed || !_allowed || _epoch != epoch) {
        // The state changed while the socket was opening: this one is not wanted.
        connection->close();
        connection.release()->deleteLater();
    } else {
        take(std::move(connection));
    }
    retrySoon();
}

void QuotePipe::retrySoon()
{
    if (!_disposed && _allowed && !_connecting && !_connection && !_reconnect->isActive()) {
        _reconnect->start(TradingQuoteHub::lifecycleRetryMs);
    }
}

void QuotePipe::take(std::unique_ptr<QuoteConnection> connection)
{
    _connection = std::move(connection);
    QuoteConnection* raw = _connection.get();
    const quint64 epoch = _epoch;
    _sequence = 0;
    _renewDue = _clock.nowMillis() + TradingQuoteHub::renewAfterMs;
    _live = false;
    _lastFreshQuote.reset();
    publishStatus(false);
    _heartbeat->start(TradingQuoteHub::heartbeatMs);
    const auto current = [this, epoch, raw] { return epoch == _epoch && raw == _connection.get(); };
    connect(raw, &QuoteConnection::textReceived, this, [this, current](const QString& text) {
        if (current()) {
            message(text);
        }
    });
    // Binary frames are not part of the stream; they are dropped unread.
    connect(raw, &QuoteConnection::ended, this, [this, current] {
        if (current()) {
            lost();
        }
    });
    raw->startReading();
}

void QuotePipe::message(const QString& text)
{
    // Counted in UTF-16 units and checked before any decoding.
    if (_disposed || text.size() > TradingQuoteHub::maxFrameChars) {
        return;
    }
    // A frame that does not decode or does not fit is dropped without a trace;
    // nothing may leave this slot as an exception.
    try {
        accept(models::object(models::decodeJson(text.toUtf8())));
    } catch (...) {
    }
}

void QuotePipe::accept(Json frame)
{
    const Json& type = field(frame, "type");
    const bool isQuote = isText(type, "quote");
    const bool isExecution = isText(type, "execution");
    if ((!isQuote && !isExecution) || !sameJson(field(frame, "login"), _loginJson)
        || !sameJson(field(frame, "server"), _serverJson)) {
        return;
    }
    const std::optional<qint64> sequence = wholeNumber(field(frame, "sequence"));
    if (!sequence || *sequence <= _sequence) {
        return;
    }
    // These two leave the sequence unconsumed: the service may send it again.
    if (isExecution && !field(field(frame, "execution"), "history").is_array()) {
        return;
    }
    if (isQuote && !sameJson(field(field(field(frame, "market"), "quote"), "symbol"), _symbolJson)) {
        return;
    }

    _sequence = *sequence;
    if (_connection) {
        // A lost acknowledgement is not retried: the socket is going, and its end loses the pipe.
        _connection->sendText(QStringLiteral(R"({"type":"ack","sequence":)") + QString::number(*sequence)
                              + QLatin1Char('}'));
    }
    _failures = 0;

    if (isExecution) {
        auto shared = std::make_shared<const Json>(std::move(frame));
        if (_setup.build.keepsLatestExecution) {
            _latestExecution = shared;
        }
        publish(std::move(shared));
        return;
    }

    // Acknowledged either way; only a quote near the service's present is passed on.
    const Json& time = field(field(field(frame, "market"), "quote"), "time");
    const std::optional<qint64> quoteMicros
        = time.is_string() ? parseQuoteTimeMicros(time.get_ref<const std::string&>()) : std::nullopt;
    if (!quoteMicros || !quoteIsFresh(*quoteMicros, _setup.build.serviceNow())) {
        return;
    }
    _lastFreshQuote = *quoteMicros;
    if (!_live) {
        _live = true;
        publishStatus(true);
    }
    publish(std::make_shared<const Json>(std::move(frame)));
}

void QuotePipe::heartbeat()
{
    if (_disposed || !_connection) {
        return;
    }
    const quint64 epoch = _epoch;
    const qint64 nowMicros = _setup.build.serviceNow() * 1'000;
    if (!_lastFreshQuote || (nowMicros - *_lastFreshQuote) / 1'000'000 > TradingQuoteHub::staleAfterSeconds) {
        _live = false;
        publishStatus(false);
    }
    if (!_connection->sendText(QStringLiteral(R"({"type":"ping"})"))) {
        if (epoch == _epoch) {
            lost();
        }
        return;
    }
    // Compared inclusively: heartbeats fire on their mark in virtual time and a
    // little after it in real time, and both must renew at the first one due.
    if (_clock.nowMillis() >= _renewDue) {
        (void)renew();
    }
}

QCoro::Task<void> QuotePipe::renew()
{
    if (_renewing) {
        co_return;
    }
    _renewing = true;
    const QPointer<QuotePipe> self(this);
    const quint64 epoch = _epoch;
    const QuoteConnection* connection = _connection.get();
    // Built apart from the co_await: the compiler mishandles lambda temporaries
    // inside an awaited expression (they are destroyed twice).
    std::function<QCoro::Task<QString>()> fetch
        = [fetchGrant = _setup.fetchGrant, instrument = _setup.instrument, symbol = _setup.symbol] {
              return fetchGrant(instrument, symbol);
          };
    QCoro::Task<std::optional<QString>> fetching
        = fetchGrantWithin(std::move(fetch), _timers, TradingQuoteHub::grantLimitMs);
    const std::optional<QString> grant = co_await std::move(fetching);
    if (!self) {
        co_return;
    }
    _renewing = false;
    if (_disposed || _epoch != epoch || !_connection || _connection.get() != connection) {
        co_return;
    }
    // The service's answer is not awaited; a renewal that did not go out is tried again soon.
    const bool sent = grant
        && _connection->sendText(
            QString::fromUtf8(models::encodeJson(Json{{"type", "renew"}, {"grant", models::jsonText(*grant)}})));
    _renewDue = _clock.nowMillis() + (sent ? TradingQuoteHub::renewAfterMs : TradingQuoteHub::renewRetryMs);
}

void QuotePipe::lost()
{
    if (_disposed) {
        return;
    }
    stop();
    if (!_allowed) {
        return;
    }
    const int n = _failures;
    _failures = std::min(_failures + 1, 1'000);
    _reconnect->start(reconnectDelayMs(n, TradingQuoteHub::jitterBoundMs, _setup.jitter));
}

void QuotePipe::stop()
{
    ++_epoch;
    _heartbeat->stop();
    _reconnect->stop();
    _live = false;
    if (_connection) {
        QuoteConnection* connection = _connection.release();
        disconnect(connection, nullptr, this, nullptr);
        connection->close();
        // Stopping may run inside one of the connection's own signals.
        connection->deleteLater();
    }
    if (!_disposed) {
        publishStatus(false);
    }
}

void QuotePipe::publish(std::shared_ptr<const Json> frame)
{
    for (QuoteSubscription* subscription : _listeners) {
        subscription->enqueue(frame);
    }
}

void QuotePipe::publishStatus(bool connected)
{
    publish(statusFrame(connected));
}

} // namespace velk::trading

#include "moc_quote_pipe.cpp"
