/*
 * Turns bars and a scroll state into a pixel mapping, and back. The ChartGeometry constructor does
 * the deciding: it cleans its inputs, picks the visible index range and settles the price window,
 * and the other members only read those results. The static functions work out offsets with the
 * same futureSlots term as the constructor, so the two must change together. Time look-ups are
 * binary searches and need bars in ascending time order.
 */
#include "workspace/ui/chart_painter/chart_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velk::ui::chart_terminal {

using workspace::Bar;
using workspace::BarList;

namespace {

double geometrySlots(double visibleCount)
{
    return std::isfinite(visibleCount) && visibleCount > 0 ? visibleCount : 1;
}

double geometryLength(double value)
{
    return std::isfinite(value) ? value : 0;
}

QSizeF geometrySize(QSizeF size)
{
    return QSizeF(geometryLength(size.width()), geometryLength(size.height()));
}

double geometryPlotWidth(QSizeF size)
{
    return std::max(size.width() - ChartGeometry::priceAxisWidth, 1.0);
}

// An index computed in reals, brought into [low, high] before it becomes an
// integer, so that huge or NaN intermediates never overflow the conversion.
int geometryIndex(double value, int low, int high)
{
    // Negated so that NaN, which fails every comparison, lands on low.
    if (!(value > low))
        return low;
    if (value >= high)
        return high;
    return int(value);
}

int geometryFirstAtOrAfter(const BarList& bars, double time)
{
    // Gives the bar count when all bars are older than the time.
    const auto found = std::lower_bound(bars.cbegin(), bars.cend(), time,
                                        [](const Bar& bar, double t) { return bar.time() < t; });
    return int(found - bars.cbegin());
}

} // namespace

PriceRange PriceRange::pan(double dy, double height) const
{
    if (!std::isfinite(dy) || !std::isfinite(height) || height <= 0)
        return *this;
    // On a 400 px plot showing 1.0 to 1.2, a drag of 100 px shifts the window by 0.05, to 1.05 to
    // 1.25.
    const double shift = dy / height * (_max - _min);
    return PriceRange(_min + shift, _max + shift);
}

PriceRange PriceRange::zoom(double factor, double anchor) const
{
    if (std::isnan(factor))
        return *this;
    const double a = std::isnan(anchor) ? 0.5 : std::clamp(anchor, 0.0, 1.0);
    const double span = _max - _min;
    double newSpan = span / factor;
    // Zero divided by zero gives NaN, which clamp would pass through. A factor of 0 on a real span
    // gives infinity and ends at the upper limit.
    if (std::isnan(newSpan))
        newSpan = span;
    newSpan = std::clamp(newSpan, 0.0000001, 1000000000000.0);
    // Zooming 100 to 200 by 2 at anchor 0.25 keeps 125 in place and gives 112.5 to 162.5.
    const double pivot = _min + a * span;
    return PriceRange(pivot - a * newSpan, pivot + (1 - a) * newSpan);
}

ChartGeometry::ChartGeometry(BarList bars, QSizeF size, double visibleCount, double offset,
                             std::optional<PriceRange> prices)
    : _bars(std::move(bars))
    , _size(geometrySize(size))
    , _visibleCount(geometrySlots(visibleCount))
    , _offset(std::isfinite(offset) ? offset : 0)
{
    const int n = int(std::min<qsizetype>(_bars.size(), std::numeric_limits<int>::max()));
    const int fs = futureSlots(_size, _visibleCount);
    // With 500 bars, 50 slots, 17 of them future, and offset 0, the view starts at 467 and ends at
    // 500, leaving 17 slots empty. The cap at n - 1 keeps at least one bar in view whenever there
    // are any.
    _start = geometryIndex(std::floor(n - _visibleCount + fs - _offset), 0, std::max(n - 1, 0));
    _end = geometryIndex(std::min<double>(n, _start + std::ceil(_visibleCount)), 0, n);

    double low = 0;
    double high = 1;
    if (_end > _start) {
        low = std::numeric_limits<double>::infinity();
        high = -std::numeric_limits<double>::infinity();
        // visible() reads _start and _end, so both must be set before this loop.
        for (const Bar& bar : visible()) {
            low = std::min(low, bar.low());
            high = std::max(high, bar.high());
        }
    }
    if (prices && std::isfinite(prices->min()) && std::isfinite(prices->max()) && prices->max() > prices->min()) {
        _min = prices->min();
        _max = prices->max();
    } else {
        // The floor keeps _max above _min when all visible prices are equal, as y divides by their
        // difference. Without bars, 0 to 1 becomes -0.08 to 1.08.
        const double pad = 0.08 * std::max(high - low, 0.00001);
        _min = low - pad;
        _max = high + pad;
    }
}

std::span<const Bar> ChartGeometry::visible() const
{
    return std::span<const Bar>(_bars.constData() + _start, std::size_t(_end - _start));
}

double chartPlotWidth(QSizeF size)
{
    return geometryPlotWidth(size);
}

double chartPlotHeight(QSizeF size)
{
    return std::max(size.height() - ChartGeometry::timeAxisHeight, 1.0);
}

double ChartGeometry::width() const
{
    return chartPlotWidth(_size);
}

double ChartGeometry::height() const
{
    return chartPlotHeight(_size);
}

double ChartGeometry::step() const
{
    return width() / _visibleCount;
}

double ChartGeometry::x(double time) const
{
    const qsizetype n = _bars.size();
    if (n == 0)
        return 0;
    // The position is a fractional bar index. With bars at 0, 300 and 900, time 600 gives 1.5 and
    // time 1500, past the end, gives 3.
    const int i = geometryFirstAtOrAfter(_bars, time);
    double pos = 0;
    if (i == 0) {
        const double gap = n < 2 ? 300 : std::max(_bars[1].time() - _bars[0].time(), 1.0);
        pos = (time - _bars[0].time()) / gap;
    } else if (i == n) {
        const double gap = n < 2 ? 300 : std::max(_bars[n - 1].time() - _bars[n - 2].time(), 1.0);
        pos = double(n - 1) + (time - _bars[n - 1].time()) / gap;
    } else {
        pos = double(i - 1) + (time - _bars[i - 1].time()) / std::max(_bars[i].time() - _bars[i - 1].time(), 1.0);
    }
    return (pos - _start + 0.5) * width() / _visibleCount;
}

double ChartGeometry::y(double price) const
{
    const double h = height();
    // Pixels grow downwards, so _min lands at h and _max at 0.
    return h - (price - _min) / (_max - _min) * h;
}

ChartGeometry::Point ChartGeometry::point(QPointF position) const
{
    Point result;
    const qsizetype n = _bars.size();
    if (n > 0) {
        // Undoes the base class's x without calling it, so an override of x or y has no effect
        // here. The clamp spans the whole list, not just the visible bars.
        double v = _start + position.x() / step() - 0.5;
        v = std::isnan(v) ? 0 : std::clamp(v, 0.0, double(n - 1));
        const qsizetype f = qsizetype(std::floor(v));
        const double t0 = _bars[f].time();
        result.time = t0 + (v - double(f)) * (_bars[std::min(f + 1, n - 1)].time() - t0);
    }
    result.price = _min + (1 - position.y() / height()) * (_max - _min);
    return result;
}

QString ChartGeometry::detail(QPointF position) const
{
    const int count = _end - _start;
    if (count <= 0)
        return QString();
    // No half-slot shift here: with 8 px slots, pixel 20 falls in slot 2, which covers 16 to 24.
    const int i = geometryIndex(std::floor(position.x() / step()), 0, count - 1);
    const Bar& bar = _bars[_start + i];
    const auto price = [](double value) { return QString::number(value, 'f', 3); };
    return QStringLiteral("O ") + price(bar.open()) + QStringLiteral("  H ") + price(bar.high()) + u'\n'
        + QStringLiteral("L ") + price(bar.low()) + QStringLiteral("  C ") + price(bar.close());
}

int ChartGeometry::futureSlots(QSizeF size, double visibleCount)
{
    const double w = geometryPlotWidth(geometrySize(size));
    // A 400 px plot gives 132 / 400 = 0.33, so 50 slots keep 17 free. Above about 733 px the 0.18
    // floor takes over.
    const double ratio = std::max(std::min(0.42 * w, 132.0) / w, 0.18);
    return geometryIndex(std::ceil(geometrySlots(visibleCount) * ratio), 0, std::numeric_limits<int>::max());
}

double ChartGeometry::maximumOffset(qsizetype barCount, QSizeF size, double visibleCount)
{
    const double slots = geometrySlots(visibleCount);
    // 500 bars, 50 slots and 17 future slots give 467, which brings the constructor's start to 0.
    return std::max(double(barCount) - slots + futureSlots(size, slots), 0.0);
}

double ChartGeometry::offsetForTime(const BarList& bars, QSizeF size, double time, double visibleCount)
{
    const qsizetype n = bars.size();
    if (n == 0)
        return 0;
    const double slots = geometrySlots(visibleCount);
    const qsizetype i = std::min<qsizetype>(geometryFirstAtOrAfter(bars, time), n - 1);
    // Solves the constructor's start formula for a start of i - slots / 2. For bar 400 of 500 with
    // 50 slots, 17 future, the offset is 92 and the view starts at 375, 25 slots before it.
    const double offset = double(n - i) - slots / 2 + futureSlots(size, slots);
    return std::clamp(offset, 0.0, maximumOffset(n, size, slots));
}

std::optional<PriceRange> openTradeChartRange(const models::JsonList& positions, const BarList& bars)
{
    std::optional<double> first;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    const auto add = [&](double value) {
        lo = std::min(lo, value);
        hi = std::max(hi, value);
    };
    for (const Json& position : positions) {
        for (const char* key : {"openPrice", "stopLoss", "takeProfit"}) {
            const std::optional<double> value = models::number(position, key);
            if (!value || *value <= 0)
                continue;
            if (!first)
                first = *value;
            add(*value);
        }
    }
    // Bars alone never make a window; they only widen one that a position price has begun.
    if (!first)
        return std::nullopt;
    for (qsizetype i = std::max<qsizetype>(bars.size() - 48, 0); i < bars.size(); ++i) {
        add(bars[i].low());
        add(bars[i].high());
    }
    // Prices from 1.10 to 1.15 are padded by 0.009. A lone 2000 without bars has no span, so the
    // 0.025 % term gives 1999.5 to 2000.5.
    const double pad = std::max((hi - lo) * 0.18, std::max(std::abs(*first) * 0.00025, 0.00001));
    return PriceRange(lo - pad, hi + pad);
}

} // namespace velk::ui::chart_terminal
