#pragma once

// Live chart prices: the hub of price streams that each workspace service
// client carries (one socket per instrument however many charts watch it),
// the price ticks those streams deliver, and the builder that folds the last
// price into a chart's newest candle between two chart payloads.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/trading_commands/channel_support.h"
#include "workspace/core/trading_quotes/quote_connection.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <QCoroTask>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velk::platform {
class TimerFactory;
}

namespace velk::workspace {

class VelkApi;
class ChartPricePipe;

// One accepted price of an instrument: bid > 0, ask ≥ bid, both finite.
struct ChartPriceTick {
    QString instrument;
    double bid = 0;
    double ask = 0;
    // Seconds since the epoch with a fraction, to the microsecond.
    double time = 0;

    // The tick of a "price" frame of `instrument`, or none: the type must be
    // "price", the instrument equal, `tradeable` exactly true, the prices as
    // above and the time readable by chartPriceTime().
    static std::optional<ChartPriceTick> read(const Json& frame, const QString& instrument);
};

// Seconds since the epoch of an ISO 8601 date-time text of at most 40
// characters (no zone designator: the device's local time); none otherwise.
std::optional<double> chartPriceTime(const Json& value);

// One listener of an instrument's price stream. Ticks arrive in order, from
// the event loop (never inside the pipe's own work), and only those published
// after the subscription was made. Destroying it cancels it; the last
// subscription of an instrument to go closes its socket.
class ChartPriceSubscription : public QObject {
    Q_OBJECT
public:
    ~ChartPriceSubscription() override;

    // Stops delivery at once, also of ticks already queued. Later calls do nothing.
    void cancel();
    // Neither cancelled nor ended.
    bool isActive() const { return !_cancelled && !_ended; }

Q_SIGNALS:
    void tickReceived(const velk::workspace::ChartPriceTick& tick);
    // The stream is over (the hub was disposed); nothing follows.
    void ended();

private:
    friend class ChartPricePipe;
    friend class ChartPriceStream;
    ChartPriceSubscription() = default;

    // Queues a tick, or the end for nullptr, and schedules delivery.
    void enqueue(std::shared_ptr<const ChartPriceTick> tick);
    void flush();

    QPointer<ChartPricePipe> _pipe;
    // nullptr stands for the end.
    std::deque<std::shared_ptr<const ChartPriceTick>> _queue;
    bool _flushScheduled = false;
    bool _cancelled = false;
    bool _endQueued = false;
    bool _ended = false;
};

// A view of one instrument's stream, as `watch` hands it out. Cheap to copy;
// a view whose pipe is gone before it is listened to gives only the end.
class ChartPriceStream {
public:
    ChartPriceStream() = default;

    // Subscribes. The first subscription of a pipe starts it.
    std::unique_ptr<ChartPriceSubscription> listen() const;

private:
    friend class ChartPriceHub;
    explicit ChartPriceStream(ChartPricePipe* pipe);
    QPointer<ChartPricePipe> _pipe;
};

// The chart price streams of one service client: at most one reconnecting
// pipe per instrument, started by its first listener and disposed when the
// last one leaves. Listeners never see an error: a stream in trouble simply
// carries no ticks while its pipe reconnects with a growing delay.
class ChartPriceHub : public QObject {
    Q_OBJECT
public:
    // A coroutine behind this must take its argument by value.
    using Opener = std::function<QCoro::Task<std::unique_ptr<trading::QuoteConnection>>(QString instrument)>;

    static constexpr qint64 beatMs = 5'000;
    static constexpr int silentBeatsLimit = 3;
    static constexpr qint64 retryMs = 100;
    static constexpr int endJitterBoundMs = 400;
    static constexpr int lostJitterBoundMs = 3'000;
    static constexpr qint64 firstLostDelayMs = 1'000;
    static constexpr qint64 longestLostDelayMs = 60'000;
    static constexpr qsizetype maxFrameChars = 2'000;

    // Opens the streams of `client` (its chart price socket, wrapped as a
    // NativeQuoteConnection with the early frames) on the client's timers,
    // following its lifecycle; a child of the client.
    explicit ChartPriceHub(VelkApi& client, trading::Jitter jitter = {});
    // Any opener; `lifecycle` and `timers` must outlive the hub. Without a
    // jitter source, delays get their spread from the process's random generator.
    ChartPriceHub(Opener opener, platform::AppLifecycle& lifecycle, platform::TimerFactory& timers,
                  trading::Jitter jitter = {}, QObject* parent = nullptr);
    ~ChartPriceHub() override;

    // A view of the instrument's stream; the pipe is made on first use. On a
    // disposed hub the view gives only the end.
    ChartPriceStream watch(const QString& instrument);

    // Disposes every live pipe (ending its listeners' streams), then empties
    // the table. Later calls do nothing.
    void dispose();
    bool isDisposed() const { return _disposed; }

    // Pipes that exist now.
    int pipeCount() const { return int(_pipes.size()); }

Q_SIGNALS:
    // Emitted once, by the first dispose().
    void disposed();

private:
    void forget(const QString& instrument, ChartPricePipe* pipe);

    Opener _opener;
    QPointer<platform::AppLifecycle> _lifecycle;
    platform::TimerFactory& _timers;
    trading::Jitter _jitter;
    std::map<QString, ChartPricePipe*> _pipes;
    bool _disposed = false;
};

// The client's hub, made on first use (again after a reset).
ChartPriceHub& chartPrices(VelkApi& client);
// The client's hub when one exists now.
ChartPriceHub* existingChartPrices(VelkApi& client);
// Disposes and forgets the client's hub; the next use makes a fresh one.
// Never fails.
void resetChartPrices(VelkApi& client);

// The live candle of `timeframe` for a price at `tickTime`, built over the
// last history bar, or none: without a bar length for the timeframe, for a
// price that is not finite and above 0, for a tick before `anchor`, and on
// a daily chart for a tick of a later day. The bar opens e whole intervals
// after `last` (e counted from the anchor); it extends `previous` when that
// has the same time, `last` when e is 0, and otherwise starts at the price
// with volume 0. Live prices never add volume.
std::optional<Bar> chartLiveBar(const Bar& last, const std::optional<Bar>& previous, QStringView timeframe,
                                double anchor, double price, double tickTime);

// The terminal chart's live-bar builder: the last accepted tick folded into
// the history bars, cached until the bars, the tick or the resting state change.
class ChartLivePrice {
public:
    // Accepts a tick strictly later than the last accepted one.
    bool add(const ChartPriceTick& tick);
    // Stops applying live prices until the next accepted tick.
    void rest();
    void clear();

    // The bars to paint: `bars` itself, or a new list with the live bar
    // appended or in place of the last bar. A call with nothing changed (the
    // same list object, no new tick or rest) gives the cached list, sharing it.
    BarList bars(const BarList& bars, QStringView timeframe, double anchor);

    const std::optional<ChartPriceTick>& tick() const { return _tick; }
    const std::optional<Bar>& liveBar() const { return _liveBar; }

private:
    void forgetMerged();

    std::optional<ChartPriceTick> _tick;
    BarList _source;
    std::optional<BarList> _merged;
    std::optional<Bar> _liveBar;
    bool _dirty = false;
    bool _resting = false;
};

} // namespace velk::workspace
