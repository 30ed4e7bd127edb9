/*
 * Waits for one order's outcome by feeding executions from the command channel, the quote
 * subscription and a polled HTTP read into one shared OrderFollow. Its accept() is the common
 * gate: it tests that the follow is still valid, hands the payload to the callback, advances the
 * order from the matching history entry and wakes the loop. The loop in followTradingOrder()
 * sleeps until a wake or a tick, checks again and starts a read when one is due. However the loop
 * ends, finish() cuts the sources off, while a read in flight keeps the state alive until it
 * returns.
 */
#include "workspace/core/trading_quotes/order_follow.h"

#include "workspace/core/models/models.h"
#include "workspace/core/platform/signal_wait.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/trading_quotes/trading_merge.h"

#include <QFutureWatcher>
#include <QObject>

#include <exception>
#include <optional>
#include <string_view>

namespace velk::trading {

namespace {

using models::field;
using models::isText;
using models::sameJson;

bool isOpen(const Json& order)
{
    const Json& status = field(order, "status");
    return isText(status, "checking") || isText(status, "submitted");
}

workspace::Query executionQuery()
{
    return workspace::Query{{QStringLiteral("mode"), QStringLiteral("execution")}};
}

// One follow's state. Shared between the follow itself and a read still in
// flight, which may end after the follow returned and must then do nothing.
class OrderFollow : public QObject {
    Q_OBJECT
public:
    std::function<bool()> active;
    QPointer<workspace::VelkApi> api;
    QString accountId;
    Json login;
    Json server;
    Json current;
    std::function<void(const Json&)> onExecution;

    std::optional<qint64> lastRead;
    bool reading = false;
    bool finished = false;
    bool interrupted = false;
    // What onExecution threw; the follow ends with it.
    std::exception_ptr failure;

    std::unique_ptr<QuoteSubscription> subscription;
    QMetaObject::Connection commandEvents;
    QFutureWatcher<void>* cancelWatcher = nullptr;

    bool sameAccount(const Json& value) const
    {
        return sameJson(field(value, "login"), login) && sameJson(field(value, "server"), server);
    }

    bool accountUnchanged() const { return api && api->accountId() == accountId; }

    bool stillWanted() const
    {
        if (!active) {
            return true;
        }
        // A predicate that throws counts as a no, so the follow ends with its own interruption
        // error instead of that exception.
        try {
            return active();
        } catch (...) {
            return false;
        }
    }

    bool valid() const { return !finished && !interrupted && !failure && accountUnchanged() && stillWanted(); }

    void notify() { Q_EMIT woken(); }

    void interrupt()
    {
        if (!finished) {
            interrupted = true;
            notify();
        }
    }

    void accept(const Json& payload)
    {
        if (!valid()) {
            return;
        }
        if (onExecution) {
            try {
                onExecution(payload);
            } catch (...) {
                // Kept rather than thrown: accept() runs inside signal handlers and inside
                // readExecution(), whose catch-all would swallow it. The waiting loop rethrows it.
                failure = std::current_exception();
                notify();
                return;
            }
            // The callback may have ended the follow (or closed the screen).
            if (!valid()) {
                notify();
                return;
            }
        }
        const Json& id = field(current, "id");
        const Json& history = field(payload, "history");
        // An order without an id cannot be matched and stays as it is, although the callback has
        // had the payload. The first matching entry alone is used.
        if (!id.is_null() && history.is_array()) {
            for (const Json& entry : history) {
                if (entry.is_object() && sameJson(field(entry, "id"), id)) {
                    current = advanceTradingOrder(current, entry);
                    break;
                }
            }
        }
        notify();
    }

    // A frame of the command channel: the client learns from it first.
    void commandEvent(const Json& event)
    {
        if (!valid() || !sameAccount(event)) {
            return;
        }
        // Copied before the client sees it: what it learns may dispose the
        // channel that holds the frame.
        const Json execution = field(event, "execution");
        Json observed = models::object(execution);
        observed["generation"] = field(event, "generation");
        observed["login"] = field(event, "login");
        observed["server"] = field(event, "server");
        observed["serverTime"] = field(event, "serverTime");
        api->observeTradingExecution(observed);
        accept(execution);
    }

    // Step "check": throws while the order is open and the follow may not go on.
    void check() const
    {
        // The callback's own exception goes first, so a simultaneous cancellation does not hide it
        // behind the interruption sentence.
        if (failure) {
            std::rethrow_exception(failure);
        }
        if (interrupted || !stillWanted() || !accountUnchanged()) {
            throw workspace::VelkApiError(followInterruptedSentence(), 0);
        }
    }

    void finish()
    {
        finished = true;
        subscription.reset();
        // Cut by hand because a read in flight may keep this object, and so its connections, alive
        // after the follow has returned.
        QObject::disconnect(commandEvents);
        if (cancelWatcher) {
            cancelWatcher->disconnect(this);
        }
    }

Q_SIGNALS:
    void woken();
};

QCoro::Task<void> readExecution(std::shared_ptr<OrderFollow> follow)
{
    try {
        // startRead() has just tested valid(), and a QCoro task runs at once up to its first
        // suspension, so api is not null here.
        QCoro::Task<Json> reading = follow->api->get(QStringLiteral("/api/trading"), executionQuery());
        const Json reply = co_await std::move(reading);
        if (follow->sameAccount(reply)) {
            follow->accept(reply);
        }
    } catch (...) {
        // A failed read changes nothing; the next one follows in its time.
    }
    follow->reading = false;
}

void startRead(const std::shared_ptr<OrderFollow>& follow, qint64 now)
{
    if (follow->reading || !follow->valid()) {
        return;
    }
    // Set before the call: a read that completes without suspending clears the flag itself, and
    // setting it afterwards would block every later read.
    follow->reading = true;
    follow->lastRead = now;
    (void)readExecution(follow);
}

// Adds this device's measurement to an order that reached its broker result.
Json withClientTiming(Json order, qint64 ms)
{
    Json timing = models::object(order, "timing");
    timing["clientResultMs"] = ms;
    Json result = models::object(order, "result");
    const QString message = models::textValue(field(result, "message"))
        + QStringLiteral(" \u00b7 Broker result received in ") + QString::number(ms)
        + QStringLiteral(" ms (this device).");
    result["message"] = message.toStdString();
    order["timing"] = std::move(timing);
    order["result"] = std::move(result);
    return order;
}

} // namespace

QString followInterruptedSentence()
{
    return QStringLiteral("Follow the existing broker result. The request was not resent.");
}

QCoro::Task<Json> followTradingOrder(std::function<bool()> active, WorkspaceTrading client, QFuture<void> cancel,
                                     std::shared_ptr<ExecutionClock> executionClock, QString instrument,
                                     QString login, QString server, QString symbol, Json order,
                                     std::function<void(const Json&)> onExecution)
{
    workspace::VelkApi* api = client.api.data();
    if (!api) {
        throw workspace::VelkApiError(followInterruptedSentence(), 0);
    }
    platform::Clock& clock = *client.streams.clock;
    platform::TimerFactory& timers = *client.streams.timers;

    auto follow = std::make_shared<OrderFollow>();
    // The handlers capture this bare pointer, since a shared one held by the subscription's
    // handler would keep the follow alive through itself.
    OrderFollow* raw = follow.get();
    follow->active = std::move(active);
    follow->api = api;
    follow->accountId = api->accountId();
    follow->login = models::jsonText(login);
    follow->server = models::jsonText(server);
    follow->current = std::move(order);
    follow->onExecution = std::move(onExecution);
    const qint64 deadline = clock.elapsedMillis() + followLimitMs;

    // A completed future is noted at once, so accept() refuses the replayed executions below. An
    // order that arrives already settled is still returned, because the loop never runs.
    if (cancel.isFinished()) {
        follow->interrupted = true;
    } else {
        follow->cancelWatcher = new QFutureWatcher<void>(raw);
        QObject::connect(follow->cancelWatcher, &QFutureWatcher<void>::finished, raw, &OrderFollow::interrupt);
        follow->cancelWatcher->setFuture(cancel);
    }

    follow->commandEvents
        = QObject::connect(api, &workspace::VelkApi::commandEvents, raw, [raw](const Json& event) {
              raw->commandEvent(event);
          });
    if (TradingCommandHub* hub = api->commandHub()) {
        // The update may have come before this follow was listening, so the kept frame is
        // replayed. Its execution is copied because the callback may dispose the hub that holds
        // it.
        if (const std::optional<Json>& last = hub->lastExecution(); last && follow->sameAccount(*last)) {
            const Json execution = field(*last, "execution");
            follow->accept(execution);
        }
    }
    TradingQuoteHub& quotes = tradingQuotes(client.streams);
    follow->subscription = quotes.watch(instrument, login, server, symbol).listen();
    QObject::connect(follow->subscription.get(), &QuoteSubscription::frameReceived, raw, [raw](const Json& frame) {
        if (isText(field(frame, "type"), "execution")) {
            raw->accept(field(frame, "execution"));
        }
    });
    // The end of this stream only wakes the loop; the command channel and the reads can still
    // settle the order.
    QObject::connect(follow->subscription.get(), &QuoteSubscription::ended, raw, &OrderFollow::notify);
    if (const std::optional<Json> latest = quotes.latestExecution(login, server, instrument, symbol)) {
        follow->accept(field(*latest, "execution"));
    }

    try {
        // Reaching the deadline is no error: a follow begun at 12,000 ms stops looping from 47,000
        // ms and gives back the order still open. A sleep under way may run up to one tick past
        // it.
        while (isOpen(follow->current) && clock.elapsedMillis() < deadline) {
            // A replay above may already have stored a failure, and its wake-up had no listener
            // yet.
            follow->check();
            std::unique_ptr<platform::Timer> tick = timers.createTimer();
            tick->setSingleShot(true);
            tick->start(followWakeMs);
            platform::SignalWait wake(raw, &OrderFollow::woken, tick.get());
            co_await std::move(wake);
            // Tested before check(), so an outcome that has arrived wins over a cancellation
            // noticed in the same pass.
            if (!isOpen(follow->current)) {
                break;
            }
            follow->check();
            const qint64 now = clock.elapsedMillis();
            // The first wake that gets here reads at once. If only the one-second ticks wake the
            // loop and reads end quickly, they start near 1,000, 4,000 and 7,000 ms, since at
            // 3,000 only 2,000 ms have passed.
            if (!follow->lastRead || now - *follow->lastRead >= followReadGapMs) {
                startRead(follow, now);
            }
        }
        // A settled order or the deadline leaves the loop without check(), so a stored callback
        // exception is raised here.
        if (follow->failure) {
            std::rethrow_exception(follow->failure);
        }
    } catch (...) {
        follow->finish();
        throw;
    }

    follow->finish();
    Json result = follow->current;
    if (executionClock && executionClock->valid() && isText(field(result, "phase"), "send")
        && isFinalTradingStatus(field(result, "status"))) {
        executionClock->stop();
        result = withClientTiming(std::move(result), executionClock->elapsedMilliseconds());
    }
    co_return result;
}

} // namespace velk::trading

#include "order_follow.moc"
