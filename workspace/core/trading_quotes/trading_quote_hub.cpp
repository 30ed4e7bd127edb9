/*
 * Shares one pipe per key and passes its frames to listeners through the event loop. `watch` finds
 * or makes the pipe and returns a view; `listen` on that view makes a subscription, whose queue
 * `flush` empties one signal at a time. A closing pipe comes back through `onClosed` to `forget`,
 * which drops it from the map and deletes it later. No lock guards the map or the queues, so hub,
 * views and subscriptions belong on one thread.
 */
#include "workspace/core/trading_quotes/trading_quote_hub.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/trading_quotes/quote_pipe.h"

#include <QMetaObject>

namespace velk::trading {

// --- Build ---------------------------------------------------------------------

QuoteStreamBuild QuoteStreamBuild::workspace()
{
    QuoteStreamBuild build;
    build.lifecycle = Lifecycle::workspace;
    build.keepsLatestExecution = true;
    build.serviceNow = [] { return models::VelkTime::nowMillis(); };
    return build;
}

QuoteStreamBuild QuoteStreamBuild::accountApp(std::function<qint64()> serviceNow)
{
    QuoteStreamBuild build;
    build.lifecycle = Lifecycle::accountApp;
    build.keepsLatestExecution = false;
    build.serviceNow = std::move(serviceNow);
    return build;
}

// --- Subscription and view -----------------------------------------------------

QuoteSubscription::~QuoteSubscription()
{
    cancel();
}

void QuoteSubscription::cancel()
{
    if (_cancelled) {
        return;
    }
    // Set before anything else: `flush` tests it after each signal, so a cancel from a slot ends
    // the loop there.
    _cancelled = true;
    _queue.clear();
    if (QuotePipe* pipe = _pipe.data()) {
        // Cleared before the call, so nothing the pipe does while unsubscribing finds a link back
        // to it here. A pipe already deleted reads as null and needs no notice.
        _pipe = nullptr;
        pipe->unsubscribe(this);
    }
}

void QuoteSubscription::enqueue(std::shared_ptr<const Json> frame)
{
    // Nothing is taken after the end marker, which keeps it the last item of the queue.
    if (_cancelled || _endQueued) {
        return;
    }
    if (!frame) {
        _endQueued = true;
    }
    _queue.push_back(std::move(frame));
    // One posted call serves every frame queued before it runs: three frames in a row post one
    // flush that emits all three. Qt drops the posted call if the subscription is destroyed first.
    if (!_flushScheduled) {
        _flushScheduled = true;
        QMetaObject::invokeMethod(this, &QuoteSubscription::flush, Qt::QueuedConnection);
    }
}

void QuoteSubscription::flush()
{
    // Cleared before emitting, so that a frame queued while a slot spins a nested event loop can
    // still schedule its delivery.
    _flushScheduled = false;
    const QPointer<QuoteSubscription> self(this);
    // A listener may cancel or delete this subscription from its slot.
    while (self && !_cancelled && !_queue.empty()) {
        // Taken out of the queue before the signal, because a slot may cancel and so clear the
        // queue; the local pointer keeps the frame alive meanwhile.
        std::shared_ptr<const Json> frame = std::move(_queue.front());
        _queue.pop_front();
        if (!frame) {
            // Set before the signal, so `isActive` is already false in the slot. The slot may
            // delete this object, so no member is touched afterwards.
            _ended = true;
            _queue.clear();
            Q_EMIT ended();
            return;
        }
        Q_EMIT frameReceived(*frame);
    }
}

QuoteStream::QuoteStream(QuotePipe* pipe) : _pipe(pipe) {}

std::unique_ptr<QuoteSubscription> QuoteStream::listen() const
{
    std::unique_ptr<QuoteSubscription> subscription(new QuoteSubscription());
    if (_pipe && !_pipe->isDisposed()) {
        _pipe->subscribe(subscription.get());
    } else {
        // Queued rather than emitted, which gives the caller time to connect to `ended` after this
        // returns.
        subscription->enqueue(nullptr);
    }
    return subscription;
}

// --- Hub -----------------------------------------------------------------------

TradingQuoteHub::TradingQuoteHub(Opener opener, GrantFetcher fetchGrant, platform::AppLifecycle& lifecycle,
                                 platform::Clock& clock, platform::TimerFactory& timers, QuoteStreamBuild build,
                                 Jitter jitter, QObject* parent)
    : QObject(parent),
      _opener(std::move(opener)),
      _fetchGrant(std::move(fetchGrant)),
      _lifecycle(lifecycle),
      _clock(clock),
      _timers(timers),
      _build(std::move(build)),
      _jitter(jitter ? std::move(jitter) : randomJitter())
{
    if (!_build.serviceNow) {
        _build.serviceNow = QuoteStreamBuild::workspace().serviceNow;
    }
}

TradingQuoteHub::~TradingQuoteHub()
{
    // The pipes are child objects, deleted only by the QObject base after `_pipes` is gone, while
    // `forget` needs that map.
    dispose();
}

TradingQuoteHub::PipeKey TradingQuoteHub::keyOf(const QString& login, const QString& server, const QString& instrument,
                                                const QString& symbol)
{
    return PipeKey{login, server, instrument, symbol};
}

QuoteStream TradingQuoteHub::watch(const QString& instrument, const QString& login, const QString& server,
                                   const QString& symbol)
{
    const PipeKey key = keyOf(login, server, instrument, symbol);
    auto found = _pipes.find(key);
    if (found == _pipes.end()) {
        QuotePipe::Setup setup;
        setup.opener = _opener;
        setup.fetchGrant = _fetchGrant;
        setup.build = _build;
        setup.lifecycle = &_lifecycle;
        setup.clock = &_clock;
        setup.timers = &_timers;
        setup.jitter = _jitter;
        setup.login = login;
        setup.server = server;
        setup.instrument = instrument;
        setup.symbol = symbol;
        setup.onClosed = [this, key](QuotePipe* pipe) { forget(key, pipe); };
        found = _pipes.emplace(key, new QuotePipe(std::move(setup), this)).first;
    }
    return QuoteStream(found->second);
}

std::optional<Json> TradingQuoteHub::latestExecution(const QString& login, const QString& server,
                                                     const QString& instrument, const QString& symbol) const
{
    if (!_build.keepsLatestExecution) {
        return std::nullopt;
    }
    const auto found = _pipes.find(keyOf(login, server, instrument, symbol));
    if (found == _pipes.end()) {
        return std::nullopt;
    }
    const std::shared_ptr<const Json> frame = found->second->latestExecution();
    if (!frame) {
        return std::nullopt;
    }
    return *frame;
}

void TradingQuoteHub::dispose()
{
    std::map<PipeKey, QuotePipe*> pipes;
    // Emptied first, because a pipe that closes during the loop calls `forget`, and erasing from
    // the map being walked would break the iteration. A `watch` made meanwhile fills the new map.
    pipes.swap(_pipes);
    for (auto& [key, pipe] : pipes) {
        pipe->dispose();
    }
}

void TradingQuoteHub::forget(const PipeKey& key, QuotePipe* pipe)
{
    const auto found = _pipes.find(key);
    // The key may already belong to a newer pipe, made after `dispose` swapped the map; that one
    // has to stay.
    if (found != _pipes.end() && found->second == pipe) {
        _pipes.erase(found);
    }
    // Disposal may run inside the pipe's own work or a listener's slot.
    pipe->deleteLater();
}

} // namespace velk::trading

#include "moc_trading_quote_hub.cpp"
