/*
 * Receives live prices over a reconnecting stream and folds the newest one into the bars of a
 * chart. The hub keeps one pipe per instrument; a pipe connects with its first subscription and is
 * disposed when the last one leaves. The pipe decodes frames into ticks and queues them on each
 * subscription, which emits them later from the event loop, so slots do not run inside the pipe's
 * own work. Apart from that, ChartLivePrice holds the latest tick it was given and merges it into
 * a bar list on request, caching the result.
 */
#include "workspace/core/native_chart/series/chart_live_price.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart_time.h"
#include "workspace/core/native_chart/series/iso_date_time.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace velk::workspace {

// --- Ticks ----------------------------------------------------------------------

std::optional<double> chartPriceTime(const Json& value)
{
    // Must come first, because get_ref below requires a JSON string.
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QString text = models::qText(value.get_ref<const std::string&>());
    if (text.size() > 40) {
        return std::nullopt;
    }
    const std::optional<qint64> micros = parseIsoDateTimeMicros(text);
    if (!micros) {
        return std::nullopt;
    }
    // Microseconds become seconds with a fraction: 1,500,000 gives 1.5.
    return double(*micros) / 1'000'000.0;
}

std::optional<ChartPriceTick> ChartPriceTick::read(const Json& frame, const QString& instrument)
{
    if (!models::isText(models::field(frame, "type"), "price")
        || !models::isText(models::field(frame, "instrument"), instrument.toStdString())
        || !models::isTrue(frame, "tradeable")) {
        return std::nullopt;
    }
    const std::optional<double> bid = models::number(frame, "bid");
    const std::optional<double> ask = models::number(frame, "ask");
    // The negated comparisons also refuse NaN, which compares false with everything. Equal bid and
    // ask are accepted.
    if (!bid || !ask || !(*bid > 0) || !(*ask >= *bid)) {
        return std::nullopt;
    }
    const std::optional<double> time = chartPriceTime(models::field(frame, "time"));
    if (!time) {
        return std::nullopt;
    }
    return ChartPriceTick{instrument, *bid, *ask, *time};
}

// --- Pipe -------------------------------------------------------------------------

// The reconnecting stream of one instrument for one hub. Internal to the hub;
// its behaviour is seen through the hub's streams. Every asynchronous step
// notes the generation it began with and does nothing once a stop raised it.
class ChartPricePipe : public QObject {
public:
    struct Setup {
        ChartPriceHub::Opener opener;
        QString instrument;
        QPointer<platform::AppLifecycle> lifecycle;
        // Used in the constructor only, to create the two timers.
        platform::TimerFactory* timers = nullptr;
        trading::Jitter jitter;
        // Tells the hub to forget this pipe; called once, by dispose().
        std::function<void(ChartPricePipe*)> onDispose;
    };

    // Opens nothing yet: the connection waits for the first subscribe(). The beat timer repeats
    // while connected, whereas the retry timer fires once for each wait.
    ChartPricePipe(Setup setup, QObject* parent)
        : QObject(parent), _setup(std::move(setup))
    {
        _beat = _setup.timers->createTimer();
        _retry = _setup.timers->createTimer();
        _retry->setSingleShot(true);
        QObject::connect(_beat.get(), &platform::Timer::timeout, this, [this] { beat(); });
        QObject::connect(_retry.get(), &platform::Timer::timeout, this, [this] { (void)connectSocket(); });
    }

    ~ChartPricePipe() override { dispose(); }

    bool isDisposed() const { return _disposed; }

    void subscribe(ChartPriceSubscription* subscription)
    {
        _listeners.push_back(subscription);
        // The back pointer lets cancel() find the pipe to leave; dispose() clears it.
        subscription->_pipe = this;
        if (!_started) {
            start();
        }
    }

    // Losing the last listener ends the pipe for good. A later watch() of the instrument gets a
    // new pipe, because this one has left the hub's table.
    void unsubscribe(ChartPriceSubscription* subscription)
    {
        _listeners.erase(std::remove(_listeners.begin(), _listeners.end(), subscription), _listeners.end());
        if (_listeners.empty()) {
            dispose();
        }
    }

    void dispose()
    {
        if (_disposed) {
            return;
        }
        // Set before anything else, so that a nested call returns at once and pending steps see
        // the pipe as finished.
        _disposed = true;
        stop();
        if (_setup.lifecycle) {
            QObject::disconnect(_setup.lifecycle, nullptr, this, nullptr);
        }
        if (_setup.onDispose) {
            // The callback is emptied before it runs, so it cannot be called twice. The hub only
            // schedules the deletion there, which leaves this object usable for the lines below.
            std::exchange(_setup.onDispose, {})(this);
        }
        // The list is taken out and each back pointer cleared, so a later cancel() does not come
        // back here. The null tick is the end mark and queues behind ticks still waiting for
        // delivery.
        const std::vector<ChartPriceSubscription*> listeners = std::exchange(_listeners, {});
        for (ChartPriceSubscription* subscription : listeners) {
            subscription->_pipe = nullptr;
            subscription->enqueue(nullptr);
        }
    }

private:
    using State = platform::AppLifecycle::State;

    void start()
    {
        _started = true;
        if (_setup.lifecycle) {
            QObject::connect(_setup.lifecycle, &platform::AppLifecycle::stateChanged, this,
                             [this](State state) { lifecycleChanged(state); });
            // Without a lifecycle object _allowed keeps its initial true. When reads are not
            // allowed, connectSocket() returns at once and lifecycleChanged() opens the connection
            // later.
            _allowed = VelkApi::workspaceReadsAllowed(_setup.lifecycle->state());
        }
        (void)connectSocket();
    }

    void lifecycleChanged(State state)
    {
        const bool allowed = VelkApi::workspaceReadsAllowed(state);
        // Only a change of permission counts; moving between two states with the same answer
        // leaves the connection and the timers alone.
        if (_disposed || allowed == _allowed) {
            return;
        }
        _allowed = allowed;
        if (_allowed) {
            (void)connectSocket();
        } else {
            stop();
        }
    }

    // Runs one opening attempt at a time and ends with a connection taken, a retry scheduled or
    // nothing to do. The pipe may be stopped, resumed or deleted while the opener is awaited, so
    // everything after the await checks again what it relies on.
    QCoro::Task<void> connectSocket()
    {
        // _connecting stays set when stop() runs during an opening, so a resume in that time
        // returns here instead of opening a second connection.
        if (_disposed || !_allowed || _connecting || _connection) {
            co_return;
        }
        _retry->stop();
        _connecting = true;
        const quint64 generation = _generation;
        const QPointer<ChartPricePipe> self(this);
        std::unique_ptr<trading::QuoteConnection> connection;
        bool failed = false;
        try {
            QCoro::Task<std::unique_ptr<trading::QuoteConnection>> opening = _setup.opener(_setup.instrument);
            connection = co_await std::move(opening);
        } catch (...) {
            // Only noted here, because the pipe may be gone by now and must be checked before any
            // member is touched.
            failed = true;
        }
        // The pipe was deleted during the wait: from here only locals may be used.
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
            // A failure counts only if no stop came in between; otherwise it would lengthen the
            // delay of a later attempt.
            if (_generation == generation && !_disposed) {
                lost();
            }
        } else if (_disposed || !_allowed || _generation != generation) {
            // Stopped while the socket was opening: this one is not wanted.
            connection->close();
            connection.release()->deleteLater();
        } else {
            take(std::move(connection));
        }
        // Covers a stop and resume during the opening: the resume found _connecting set and gave
        // up, so without this nobody would try again. A retry already started by lost() keeps its
        // longer delay.
        if (!_disposed && _allowed && !_connection && !_retry->isActive()) {
            _retry->start(ChartPriceHub::retryMs);
        }
    }

    void take(std::unique_ptr<trading::QuoteConnection> connection)
    {
        _connection = std::move(connection);
        trading::QuoteConnection* raw = _connection.get();
        const quint64 generation = _generation;
        _silentBeats = 0;
        _beat->start(ChartPriceHub::beatMs);
        // A signal is heeded only if it belongs to the present connection and no stop has come
        // since.
        const auto current = [this, generation, raw] { return generation == _generation && raw == _connection.get(); };
        // Binary frames are not part of the stream: they are dropped unread.
        QObject::connect(raw, &trading::QuoteConnection::textReceived, this, [this, current](const QString& text) {
            if (current()) {
                message(text);
            }
        });
        QObject::connect(raw, &trading::QuoteConnection::ended, this, [this, current] {
            if (current()) {
                lost();
            }
        });
        // Comes last, so that the handlers above are in place before the first frame is delivered.
        raw->startReading();
    }

    void beat()
    {
        if (_disposed || !_connection) {
            return;
        }
        // Counts beats since the last price or beat frame, which message() resets to zero.
        // Reaching the limit treats a silent connection as lost even though it never reported an
        // end.
        if (++_silentBeats >= ChartPriceHub::silentBeatsLimit) {
            lost();
        }
    }

    void message(const QString& text)
    {
        // Counted in UTF-16 units before any decoding.
        if (_disposed || text.size() > ChartPriceHub::maxFrameChars) {
            return;
        }
        Json frame;
        try {
            // Text that cannot be decoded is dropped without resetting the silence count, so a
            // stream of garbage still runs into the limit of beat().
            frame = models::object(models::decodeJson(text.toUtf8()));
        } catch (...) {
            return;
        }
        const Json& type = models::field(frame, "type");
        // An announced end is not a failure: the count is reset and the next attempt follows after
        // the plain retry time plus jitter. The timer must be started after stop(), which would
        // cancel it.
        if (models::isText(type, "end")) {
            _failures = 0;
            stop();
            if (_allowed) {
                _retry->start(ChartPriceHub::retryMs + jitter(ChartPriceHub::endJitterBoundMs));
            }
            return;
        }
        if (!models::isText(type, "price") && !models::isText(type, "beat")) {
            return;
        }
        // An unreadable price is still a sign of life.
        _silentBeats = 0;
        _failures = 0;
        if (std::optional<ChartPriceTick> tick = ChartPriceTick::read(frame, _setup.instrument)) {
            // All subscriptions share one immutable tick. enqueue() only queues it, so no slot can
            // change _listeners during the loop.
            const auto shared = std::make_shared<const ChartPriceTick>(std::move(*tick));
            for (ChartPriceSubscription* subscription : _listeners) {
                subscription->enqueue(shared);
            }
        }
    }

    // Drops the connection and schedules the next attempt with a delay that doubles with each
    // failure in a row. A price, beat or end frame starts the series again.
    void lost()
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
        // The first loss waits the first delay, the second twice and the fourth eight times as
        // long. The shift stops at 6, so the factor never exceeds 64, and the longest delay caps
        // the result before jitter is added.
        const qint64 delay = std::min(ChartPriceHub::firstLostDelayMs << std::min(n, 6),
                                      ChartPriceHub::longestLostDelayMs);
        _retry->start(delay + jitter(ChartPriceHub::lostJitterBoundMs));
    }

    // Ends the present connection and both timers but leaves _failures, _allowed and _connecting
    // as they are. A caller that wants another attempt must start the retry timer afterwards.
    void stop()
    {
        // Makes an opening still under way and handlers of the old connection recognise themselves
        // as outdated.
        ++_generation;
        _beat->stop();
        _retry->stop();
        if (_connection) {
            trading::QuoteConnection* connection = _connection.release();
            // Disconnected before closing, so that an end signal caused by the close does not
            // count as a loss.
            QObject::disconnect(connection, nullptr, this, nullptr);
            connection->close();
            // Stopping may run inside one of the connection's own signals.
            connection->deleteLater();
        }
    }

    qint64 jitter(int bound) const
    {
        const int drawn = _setup.jitter ? _setup.jitter(bound) : 0;
        // Keeps the result from 0 to bound - 1 whatever the function returns: with a bound of 500,
        // a draw of 700 becomes 499 and -3 becomes 0. The bound must be at least 1.
        return std::clamp(drawn, 0, bound - 1);
    }

    Setup _setup;
    // Not owned; a subscription removes itself through cancel(), at the latest in its destructor.
    std::vector<ChartPriceSubscription*> _listeners;
    std::unique_ptr<trading::QuoteConnection> _connection;
    std::unique_ptr<platform::Timer> _beat;
    std::unique_ptr<platform::Timer> _retry;
    bool _started = false;
    bool _disposed = false;
    bool _allowed = true;
    bool _connecting = false;
    int _failures = 0;
    // Raised by each stop(); a step that remembers an older number must not act.
    quint64 _generation = 0;
    int _silentBeats = 0;
};

// --- Subscription and view -----------------------------------------------------------

ChartPriceSubscription::~ChartPriceSubscription()
{
    cancel();
}

// Drops ticks not yet delivered and emits no ended(), since the subscription leaves the pipe's
// list before the pipe can send its end mark.
void ChartPriceSubscription::cancel()
{
    if (_cancelled) {
        return;
    }
    _cancelled = true;
    _queue.clear();
    if (ChartPricePipe* pipe = _pipe.data()) {
        // Cleared first, because unsubscribe() may dispose the pipe when this was its last
        // listener.
        _pipe = nullptr;
        pipe->unsubscribe(this);
    }
}

void ChartPriceSubscription::enqueue(std::shared_ptr<const ChartPriceTick> tick)
{
    // Nothing may follow the end mark, so ended() comes at most once and after the last tick.
    if (_cancelled || _endQueued) {
        return;
    }
    if (!tick) {
        _endQueued = true;
    }
    _queue.push_back(std::move(tick));
    // One scheduled flush delivers everything queued until it runs, so a burst of ticks posts a
    // single call.
    if (!_flushScheduled) {
        _flushScheduled = true;
        QMetaObject::invokeMethod(this, &ChartPriceSubscription::flush, Qt::QueuedConnection);
    }
}

void ChartPriceSubscription::flush()
{
    // Reset before any slot runs, so that a tick arriving from then on can schedule a flush of its
    // own.
    _flushScheduled = false;
    const QPointer<ChartPriceSubscription> self(this);
    // A listener may cancel or delete this subscription from its slot.
    while (self && !_cancelled && !_queue.empty()) {
        // Taken out of the queue before the signal, since a slot may clear the queue or delete
        // this object; the local pointer keeps the tick alive meanwhile.
        std::shared_ptr<const ChartPriceTick> tick = std::move(_queue.front());
        _queue.pop_front();
        if (!tick) {
            _ended = true;
            _queue.clear();
            Q_EMIT ended();
            return;
        }
        Q_EMIT tickReceived(*tick);
    }
}

ChartPriceStream::ChartPriceStream(ChartPricePipe* pipe) : _pipe(pipe) {}

std::unique_ptr<ChartPriceSubscription> ChartPriceStream::listen() const
{
    std::unique_ptr<ChartPriceSubscription> subscription(new ChartPriceSubscription());
    if (_pipe && !_pipe->isDisposed()) {
        _pipe->subscribe(subscription.get());
    } else {
        // With no usable pipe the end mark still goes through the queue, which gives the caller
        // time to connect to ended() before it is emitted.
        subscription->enqueue(nullptr);
    }
    return subscription;
}

// --- Hub --------------------------------------------------------------------------

namespace {

// Takes its arguments by value, because they must live in the coroutine across the await, after
// the caller has returned.
QCoro::Task<std::unique_ptr<trading::QuoteConnection>> openChartPriceConnection(QPointer<VelkApi> client,
                                                                                 QString instrument)
{
    // The pipe catches this like any other failed opening and schedules a retry.
    if (!client) {
        throw VelkApiError(QStringLiteral("Please sign in to Quenzar Velk."), 401);
    }
    QCoro::Task<OpenSocket> opening = client->openChartPriceStream(instrument);
    OpenSocket open = co_await std::move(opening);
    std::unique_ptr<trading::QuoteConnection> connection
        = std::make_unique<trading::NativeQuoteConnection>(std::move(open.socket), std::move(open.early));
    co_return connection;
}

} // namespace

// The client becomes the parent of the hub, which is how existingChartPrices() finds it and why it
// is deleted with the client.
ChartPriceHub::ChartPriceHub(VelkApi& client, trading::Jitter jitter)
    : ChartPriceHub(
          [api = QPointer<VelkApi>(&client)](QString instrument) {
              return openChartPriceConnection(api, std::move(instrument));
          },
          client.lifecycle(), client.timers(), std::move(jitter), &client)
{
}

ChartPriceHub::ChartPriceHub(Opener opener, platform::AppLifecycle& lifecycle, platform::TimerFactory& timers,
                             trading::Jitter jitter, QObject* parent)
    : QObject(parent),
      _opener(std::move(opener)),
      _lifecycle(&lifecycle),
      _timers(timers),
      _jitter(jitter ? std::move(jitter) : trading::randomJitter())
{
}

ChartPriceHub::~ChartPriceHub()
{
    dispose();
}

ChartPriceStream ChartPriceHub::watch(const QString& instrument)
{
    // A stream without a pipe gives subscriptions that end at once.
    if (_disposed) {
        return ChartPriceStream();
    }
    auto found = _pipes.find(instrument);
    if (found == _pipes.end()) {
        ChartPricePipe::Setup setup;
        setup.opener = _opener;
        setup.instrument = instrument;
        setup.lifecycle = _lifecycle;
        setup.timers = &_timers;
        setup.jitter = _jitter;
        setup.onDispose = [this, instrument](ChartPricePipe* pipe) { forget(instrument, pipe); };
        // The pipe is a child of the hub and not yet connected; repeated watches of the instrument
        // share it until it is disposed.
        found = _pipes.emplace(instrument, new ChartPricePipe(std::move(setup), this)).first;
    }
    return ChartPriceStream(found->second);
}

void ChartPriceHub::dispose()
{
    if (_disposed) {
        return;
    }
    _disposed = true;
    // Each pipe's dispose removes it from the table, so walk a copy.
    const std::map<QString, ChartPricePipe*> pipes = _pipes;
    for (const auto& [instrument, pipe] : pipes) {
        pipe->dispose();
    }
    _pipes.clear();
    Q_EMIT disposed();
}

void ChartPriceHub::forget(const QString& instrument, ChartPricePipe* pipe)
{
    const auto found = _pipes.find(instrument);
    // The pointer is compared too, so that an old pipe cannot remove a newer one stored under the
    // same instrument.
    if (found != _pipes.end() && found->second == pipe) {
        _pipes.erase(found);
    }
    // Disposal may run inside the pipe's own work or a listener's slot.
    pipe->deleteLater();
}

ChartPriceHub* existingChartPrices(VelkApi& client)
{
    // A disposed hub may still wait for its deletion among the children.
    const auto hubs = client.findChildren<ChartPriceHub*>(QString(), Qt::FindDirectChildrenOnly);
    for (ChartPriceHub* hub : hubs) {
        if (!hub->isDisposed()) {
            return hub;
        }
    }
    return nullptr;
}

ChartPriceHub& chartPrices(VelkApi& client)
{
    if (ChartPriceHub* hub = existingChartPrices(client)) {
        return *hub;
    }
    return *new ChartPriceHub(client);
}

void resetChartPrices(VelkApi& client)
{
    // Disposal ends the running subscriptions, and the next chartPrices() call creates a new hub
    // because disposed ones are skipped.
    if (ChartPriceHub* hub = existingChartPrices(client)) {
        hub->dispose();
        // A caller up the stack may still hold the hub.
        hub->deleteLater();
    }
}

// --- Live bar ------------------------------------------------------------------------

std::optional<Bar> chartLiveBar(const Bar& last, const std::optional<Bar>& previous, QStringView timeframe,
                                double anchor, double price, double tickTime)
{
    const std::optional<qint64> interval = nativeChartIntervalSeconds(timeframe);
    if (!interval || *interval <= 0) {
        return std::nullopt;
    }
    // Besides unusable numbers this refuses a tick before the anchor, which would belong to an
    // earlier bar.
    if (!std::isfinite(price) || !(price > 0) || !std::isfinite(tickTime) || !std::isfinite(anchor)
        || tickTime < anchor) {
        return std::nullopt;
    }
    const double length = double(*interval);
    // Whole intervals from the anchor to the tick. With a length of 60, an anchor of 1000 and a
    // tick at 1130, 130 / 60 is floored to 2 and the bar lies 120 seconds after the last one.
    const double elapsed = std::floor((tickTime - anchor) / length);
    // A daily chart never opens a new day from live prices.
    if (timeframe == u"D" && elapsed > 0) {
        return std::nullopt;
    }
    const double time = last.time() + length * elapsed;
    std::optional<Bar> base;
    // The earlier live bar goes before the last stored bar, because it holds the highs and lows of
    // ticks already merged.
    if (previous && previous->time() == time) {
        base = previous;
    } else if (elapsed == 0) {
        base = last;
    }
    if (!base) {
        // The first tick of a new interval opens a bar with all four prices equal and no volume.
        // Intervals skipped on the way get no bars.
        return Bar(time, price, price, price, price, 0);
    }
    // The tick can only widen the range and sets the close; open and volume stay. A base with high
    // 10 and low 8 and a price of 11 gives high 11, low 8, close 11.
    return Bar(time, base->open(), std::max(base->high(), price), std::min(base->low(), price), price,
               base->volume());
}

bool ChartLivePrice::add(const ChartPriceTick& tick)
{
    // Only a strictly later tick is taken, so a repeated or late one changes nothing. The negation
    // also refuses a NaN time once a tick is held.
    if (_tick && !(tick.time > _tick->time)) {
        return false;
    }
    _tick = tick;
    _resting = false;
    _dirty = true;
    return true;
}

void ChartLivePrice::rest()
{
    // The tick is kept, so older ones are still refused; bars() returns the plain list until add()
    // accepts a newer tick.
    if (_tick) {
        _resting = true;
        _dirty = true;
    }
}

// Unlike rest(), this drops the tick too, so the next one is accepted whatever its time.
void ChartLivePrice::clear()
{
    _tick.reset();
    forgetMerged();
    _resting = false;
    _dirty = false;
}

// Drops the live bar together with the cache, so the next merge starts from the stored last bar
// and not from earlier ticks.
void ChartLivePrice::forgetMerged()
{
    _merged.reset();
    _source = BarList();
    _liveBar.reset();
}

BarList ChartLivePrice::bars(const BarList& bars, QStringView timeframe, double anchor)
{
    if (bars.isEmpty() || !_tick || _resting) {
        forgetMerged();
        return bars;
    }
    const bool newSource = !sameBarList(bars, _source);
    // Neither the list nor the tick has changed, so the earlier answer holds, including the answer
    // that there was nothing to merge.
    if (!newSource && !_dirty) {
        return _merged ? *_merged : bars;
    }
    _dirty = false;
    _source = bars;
    const Bar& last = bars.constLast();
    std::optional<Bar> previous = _liveBar;
    // With a new list, the live bar survives only while the list has not caught up with it. A live
    // bar at 1060 is kept if the list ends at 1000, but dropped if it ends at 1060, where the
    // stored bar takes over.
    if (previous && newSource && !(previous->time() > last.time())) {
        previous.reset();
    }
    // The price is the middle of bid and ask: 10 and 12 give 11.
    std::optional<Bar> candidate
        = chartLiveBar(last, previous, timeframe, anchor, (_tick->bid + _tick->ask) / 2, _tick->time);
    if (candidate) {
        _liveBar = std::move(candidate);
    } else if (newSource) {
        // Without a candidate, an unchanged list keeps its live bar, as when a daily chart passes
        // the end of its day; a new list starts without one.
        _liveBar.reset();
    }
    if (!_liveBar) {
        _merged.reset();
        return bars;
    }
    // Built element by element: appending a whole list to an empty one may
    // share it instead of copying, and the cache must not alias the caller's list.
    BarList merged;
    merged.reserve(bars.size() + 1);
    for (const Bar& bar : bars) {
        merged.append(bar);
    }
    // A live bar in the interval of the last bar replaces it; a later one is appended, for which
    // reserve() left room.
    if (_liveBar->time() == last.time()) {
        merged.last() = *_liveBar;
    } else {
        merged.append(*_liveBar);
    }
    _merged = merged;
    return merged;
}

} // namespace velk::workspace

#include "moc_chart_live_price.cpp"
