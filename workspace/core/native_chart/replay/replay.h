#pragma once

// Bar replay: the loaded history of a chart stepped through candle by
// candle, with one practice position at a time on it. No screen of its own;
// the replay pane drives it on the UI thread.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart.h"

#include <QList>

#include <optional>

namespace velk::workspace {

struct NativeReplayCandles {
    // Complete candles by time ascending, one per time.
    BarList candles;
    // For each candle, the UTC second from which it counts as known.
    QList<qint64> knownBefore;
};

// The replay candles of a chart payload; bad candles are skipped, never refused.
NativeReplayCandles nativeReplayCandles(const Json& payload);

enum class NativeReplaySide { buy, sell };
enum class NativeReplayExit { market, stop, target };

class NativeReplayPosition {
public:
    NativeReplayPosition(NativeReplaySide side, double quantity, double entryPrice, std::optional<double> stop,
                         std::optional<double> target)
        : _side(side)
        , _quantity(quantity)
        , _entryPrice(entryPrice)
        , _stop(stop)
        , _target(target)
    {
    }

    NativeReplaySide side() const { return _side; }
    double quantity() const { return _quantity; }
    double entryPrice() const { return _entryPrice; }
    std::optional<double> stop() const { return _stop; }
    std::optional<double> target() const { return _target; }
    // The profit were the position closed at `price`.
    double pnl(double price) const
    {
        return (_side == NativeReplaySide::buy ? price - _entryPrice : _entryPrice - price) * _quantity;
    }

private:
    NativeReplaySide _side;
    double _quantity;
    double _entryPrice;
    std::optional<double> _stop;
    std::optional<double> _target;
};

struct NativeReplayLastExit {
    double profit = 0;
    double price = 0;
    NativeReplayExit exit = NativeReplayExit::market;
};

class NativeChartReplay {
public:
    static constexpr double startingBalance = 10'000;

    // Throws ChartArgumentError "Two completed candles required" or "One
    // known-before time per candle required".
    NativeChartReplay(BarList bars, QList<qint64> knownBefore = {});

    // Stands on candle `index`, closing an open position at the close of the
    // candle stood on before; false for an index outside the candles.
    bool select(qsizetype index);
    // Reveals the next candle and checks the open position against it; false
    // without a selected candle or on the last one.
    bool advance();
    // The operations below throw ChartFormatError with the sentence for the
    // member, leaving the replay as it was.
    void open(NativeReplaySide side, std::optional<double> stop, std::optional<double> target, double quantity);
    void updateProtection(std::optional<double> stop, std::optional<double> target);
    void close();

    const BarList& bars() const { return _bars; }
    const QList<qint64>& knownBefore() const { return _knownBefore; }
    const BarList& visibleBars() const { return _visible; }
    std::optional<qsizetype> selectedIndex() const { return _selected; }
    const std::optional<NativeReplayPosition>& position() const { return _position; }
    double realized() const { return _realized; }
    int closedPositions() const { return _closedPositions; }
    const std::optional<NativeReplayLastExit>& lastExit() const { return _lastExit; }
    double unrealized() const;
    double equity() const { return startingBalance + _realized + unrealized(); }

private:
    void reveal(qsizetype index);
    void exit(NativeReplayExit kind, double price);
    void checkProtection(const Bar& candle);
    // The position with these levels, checked against the reference price.
    void setPosition(NativeReplaySide side, double quantity, double entryPrice, std::optional<double> stop,
                     std::optional<double> target, double reference);

    BarList _bars;
    QList<qint64> _knownBefore;
    BarList _visible;
    std::optional<qsizetype> _selected;
    std::optional<NativeReplayPosition> _position;
    double _realized = 0;
    int _closedPositions = 0;
    std::optional<NativeReplayLastExit> _lastExit;
};

} // namespace velk::workspace
