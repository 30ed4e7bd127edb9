/*
 * Turns a chart payload into ordered, completed candles and steps through them with one simulated
 * position. nativeReplayCandles() filters and sorts the payload and works out when each candle
 * counts as known; its two lists have the equal lengths the replay constructor asks for. From
 * there _selected is the cursor, and reveal() moves it together with the visible slice. A position
 * is entered at the close of the selected candle and ends through exit(), which books its profit
 * into _realized. advance() reveals the next candle before testing stop and target against it,
 * whereas select() closes the position before it moves.
 */
#include "workspace/core/native_chart/replay/replay.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_time.h"

#include <cmath>
#include <limits>
#include <map>

namespace velk::workspace {

namespace replay_detail {

// Truncated towards zero and held within the 64-bit range: a payload time
// far beyond it must not reach an unchecked conversion.
qint64 saturatedSeconds(double value)
{
    // The largest qint64, 2^63 - 1, has no exact double, so the bound is 2^63 itself and is tested
    // with >=. -2^63 is exact and equals the minimum. NaN would pass both tests, so callers must
    // hand in a finite value, as nativeReplayCandles() does.
    constexpr double limit = 9'223'372'036'854'775'808.0; // 2^63
    if (value >= limit) {
        return std::numeric_limits<qint64>::max();
    }
    if (value <= -limit) {
        return std::numeric_limits<qint64>::min();
    }
    return qint64(std::trunc(value));
}

} // namespace replay_detail

NativeReplayCandles nativeReplayCandles(const Json& payload)
{
    const bool daily = models::field(payload, "timeframe").is_string()
        && models::field(payload, "timeframe").get_ref<const std::string&>() == "D";
    // Bar time → (bar, payload time); a later candle of the same time replaces the earlier.
    std::map<double, std::pair<Bar, double>> byTime;
    for (const Json& candle : models::objects(payload, "candles")) {
        const Json& complete = models::field(candle, "complete");
        const Json& time = models::field(candle, "time");
        // A missing or non-boolean "complete" counts as not complete. The time is checked here
        // because the daily rounding below uses it before Bar::read() sees the candle.
        if (!complete.is_boolean() || !complete.get<bool>() || !time.is_number()
            || !std::isfinite(time.get<double>())) {
            continue;
        }
        // Kept unrounded beside the bar, because the known-before times are measured from the
        // payload's own times and not from the daily midnights.
        const double payloadTime = time.get<double>();
        Json copy = candle;
        if (daily) {
            // Rounds to the nearest UTC midnight: 1,791,496,800 (22:00) plus 43,200 is 20,735.4
            // days, which floors to 20,735 and gives 1,791,504,000. Daily candles that round to
            // one midnight share a map key, so the last of them stays.
            copy["time"] = std::floor((payloadTime + 43'200) / 86'400) * 86'400;
        }
        const std::optional<Bar> bar = Bar::read(copy);
        if (!bar) {
            continue;
        }
        byTime.insert_or_assign(bar->time(), std::make_pair(*bar, payloadTime));
    }
    const Json& timeframe = models::field(payload, "timeframe");
    std::optional<qint64> interval;
    if (timeframe.is_string()) {
        interval = nativeChartIntervalSeconds(models::qText(timeframe.get_ref<const std::string&>()));
    }
    // One second stands in when the timeframe is not text or yields no interval, so the last
    // candle still becomes known after its own time.
    const double length = interval ? double(*interval) : 1.0;
    NativeReplayCandles result;
    for (auto it = byTime.begin(); it != byTime.end(); ++it) {
        result.candles.append(it->second.first);
        const auto next = std::next(it);
        // A candle is known once the next one opens, which also covers gaps between candles. The
        // last has no successor and uses its own time plus the interval: 7,200 with an interval of
        // 3,600 gives 10,800.
        const double known = next != byTime.end() ? next->second.second : it->second.second + length;
        result.knownBefore.append(replay_detail::saturatedSeconds(known));
    }
    return result;
}

NativeChartReplay::NativeChartReplay(BarList bars, QList<qint64> knownBefore)
    : _bars(std::move(bars))
    , _knownBefore(std::move(knownBefore))
    , _visible(_bars)
{
    // The checks read the members because the arguments have already been moved from. Until a
    // candle is selected, visibleBars() holds the whole history.
    if (_bars.size() < 2) {
        throw ChartArgumentError(QStringLiteral("Two completed candles required"));
    }
    if (!_knownBefore.isEmpty() && _knownBefore.size() != _bars.size()) {
        throw ChartArgumentError(QStringLiteral("One known-before time per candle required"));
    }
}

double NativeChartReplay::unrealized() const
{
    return _position && _selected ? _position->pnl(_bars[*_selected].close()) : 0;
}

void NativeChartReplay::reveal(qsizetype index)
{
    // Cursor and visible slice change together so that the slice always ends with the selected
    // candle: index 4 shows five bars. Callers have checked the range.
    _selected = index;
    _visible = _bars.mid(0, index + 1);
}

bool NativeChartReplay::select(qsizetype index)
{
    if (index < 0 || index >= _bars.size()) {
        return false;
    }
    // Must run before reveal(), since the exit price is the close of the candle being left.
    // Selecting the current candle again closes the position too, while an index out of range
    // leaves it open.
    if (_position && _selected) {
        exit(NativeReplayExit::market, _bars[*_selected].close());
    }
    reveal(index);
    return true;
}

bool NativeChartReplay::advance()
{
    if (!_selected || *_selected + 1 >= _bars.size()) {
        return false;
    }
    // The position is tested against the candle just revealed. It was entered at an earlier close,
    // so the high and low of its entry candle never trigger an exit.
    reveal(*_selected + 1);
    if (_position) {
        checkProtection(_bars[*_selected]);
    }
    return true;
}

void NativeChartReplay::checkProtection(const Bar& candle)
{
    const NativeReplayPosition& p = *_position;
    const bool buy = p.side() == NativeReplaySide::buy;
    const double o = candle.open();
    const double h = candle.high();
    const double l = candle.low();
    // An open already at or beyond a level fills at the open, not at the level: a buy with its
    // stop at 95 and an open of 93 exits at 93. These gap tests come first because the open
    // precedes the rest of the candle's range.
    if (p.stop() && (buy ? o <= *p.stop() : o >= *p.stop())) {
        exit(NativeReplayExit::stop, o);
        return;
    }
    if (p.target() && (buy ? o >= *p.target() : o <= *p.target())) {
        exit(NativeReplayExit::target, o);
        return;
    }
    const bool stopTouched = p.stop() && (buy ? l <= *p.stop() : h >= *p.stop());
    const bool targetTouched = p.target() && (buy ? h >= *p.target() : l <= *p.target());
    if (targetTouched && !stopTouched) {
        exit(NativeReplayExit::target, *p.target());
    } else if (stopTouched && !targetTouched) {
        exit(NativeReplayExit::stop, *p.stop());
    } else if (stopTouched && targetTouched) {
        // The extreme nearer to the open is taken to be reached first; a tie goes to the low.
        const bool highFirst = h - o < o - l;
        // A buy has its stop on the low side, a sell on the high side. With open 100, high 103 and
        // low 98 the low is nearer, so a buy exits at its stop and a sell at its target.
        const bool stopFirst = buy ? !highFirst : highFirst;
        if (stopFirst) {
            exit(NativeReplayExit::stop, *p.stop());
        } else {
            exit(NativeReplayExit::target, *p.target());
        }
    }
}

void NativeChartReplay::exit(NativeReplayExit kind, double price)
{
    // The profit has to be taken before the reset, which destroys the position. The price comes by
    // value, so a stop or target read from the position outlives it. Callers make sure that a
    // position exists.
    const double profit = _position->pnl(price);
    _position.reset();
    _realized += profit;
    ++_closedPositions;
    _lastExit = NativeReplayLastExit{profit, price, kind};
}

void NativeChartReplay::open(NativeReplaySide side, std::optional<double> stop, std::optional<double> target,
                             double quantity)
{
    if (!_selected || _position) {
        throw ChartFormatError(QStringLiteral("Choose a candle and close any practice position first."));
    }
    if (!std::isfinite(quantity) || quantity <= 0 || quantity > 1'000'000'000) {
        throw ChartFormatError(QStringLiteral("Enter a quantity from above zero through one billion units."));
    }
    // The close serves as both entry price and reference, so at opening the levels are judged
    // against the entry itself.
    const double close = _bars[*_selected].close();
    setPosition(side, quantity, close, stop, target, close);
}

void NativeChartReplay::setPosition(NativeReplaySide side, double quantity, double entryPrice,
                                    std::optional<double> stop, std::optional<double> target, double reference)
{
    const bool buy = side == NativeReplaySide::buy;
    const auto usable = [](double level) { return std::isfinite(level) && level > 0; };
    // Levels are compared with the reference and not the entry price, so a stop may move past the
    // entry: a buy from 100 with the close now at 110 accepts a stop at 105. A level equal to the
    // reference is refused.
    if (stop && (!usable(*stop) || (buy ? *stop >= reference : *stop <= reference))) {
        throw ChartFormatError(QStringLiteral("Place the stop on the protective side of the current price."));
    }
    if (target && (!usable(*target) || (buy ? *target <= reference : *target >= reference))) {
        throw ChartFormatError(QStringLiteral("Place the target on the profit side of the current price."));
    }
    // Assigned after both checks, so a refused level leaves the earlier position in place.
    _position = NativeReplayPosition(side, quantity, entryPrice, stop, target);
}

void NativeChartReplay::updateProtection(std::optional<double> stop, std::optional<double> target)
{
    if (!_position || !_selected) {
        return;
    }
    // Side, quantity and entry price carry over while both levels are replaced, so passing no
    // value removes that level. Without a position the call does nothing.
    const NativeReplayPosition current = *_position;
    setPosition(current.side(), current.quantity(), current.entryPrice(), stop, target, _bars[*_selected].close());
}

void NativeChartReplay::close()
{
    if (_position && _selected) {
        exit(NativeReplayExit::market, _bars[*_selected].close());
    }
}

} // namespace velk::workspace
