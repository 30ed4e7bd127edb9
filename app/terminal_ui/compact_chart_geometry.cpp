/*
 * Turns a bar list, canvas size, zoom and scroll offset into a slice of visible bars and a padded
 * price window, then maps times and prices to pixels with them. The constructor does the deciding:
 * it replaces unusable numbers, finds the slice and derives the window from that slice. The
 * position methods only read those results, so a new zoom or offset needs a new object. Plot size
 * and free slots at the right come from the workspace's chart functions.
 */
#include "app/terminal_ui/compact_chart_geometry.h"

#include "workspace/ui/chart_painter/chart_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velk::app {

namespace {

// The slot count is a divisor in x() and step(), so NaN, infinity, zero and negatives all become
// 1.
double compactSlots(double visibleCount)
{
    return std::isfinite(visibleCount) && visibleCount > 0 ? visibleCount : 1;
}

double compactLength(double value)
{
    return std::isfinite(value) ? value : 0;
}

// An index computed in reals, brought into [low, high] before it becomes an
// integer, so that a huge or NaN intermediate never overflows.
int compactIndex(double value, int low, int high)
{
    // Written as a negated comparison so that NaN, which compares false with everything, also ends
    // at the low bound.
    if (!(value > low)) {
        return low;
    }
    if (value >= high) {
        return high;
    }
    return int(value);
}

} // namespace

ChartGeometry::ChartGeometry(BarSeries bars, QSizeF size, double visibleCount, double offset)
    : _bars(bars ? std::move(bars) : std::make_shared<const std::vector<Bar>>()),
      _size(compactLength(size.width()), compactLength(size.height())),
      _visibleCount(compactSlots(visibleCount)),
      _offset(std::isfinite(offset) ? offset : 0)
{
    // With 500 bars, 100 slots, 5 future slots and offset 0, the start is 405 and the end is
    // min(500, 505) = 500, which leaves five empty slots at the right. A larger offset moves the
    // start towards older bars.
    const int n = int(std::min<std::size_t>(_bars->size(), std::size_t(std::numeric_limits<int>::max())));
    const int future = ui::chart_terminal::ChartGeometry::futureSlots(_size, _visibleCount);
    _start = compactIndex(std::floor(n - _visibleCount + future - _offset), 0, std::max(n - 1, 0));
    _end = compactIndex(std::min<double>(n, _start + std::ceil(_visibleCount)), 0, n);

    // Without visible bars the window stays 0 to 1, so y() still has a range to divide by.
    double low = 0;
    double high = 1;
    if (_end > _start) {
        low = std::numeric_limits<double>::infinity();
        high = -std::numeric_limits<double>::infinity();
        for (const Bar& bar : visible()) {
            low = std::min(low, bar.low);
            high = std::max(high, bar.high);
        }
    }
    // Lows and highs of 100 and 110 give a pad of 0.8 and a window of 99.2 to 110.8. The tiny
    // minimum keeps the window open when high equals low.
    const double pad = std::max(high - low, 0.00001) * 0.08;
    _min = low - pad;
    _max = high + pad;
}

std::span<const Bar> ChartGeometry::visible() const
{
    return std::span<const Bar>(_bars->data() + _start, std::size_t(_end - _start));
}

double ChartGeometry::width() const
{
    return ui::chart_terminal::chartPlotWidth(_size);
}

double ChartGeometry::height() const
{
    return ui::chart_terminal::chartPlotHeight(_size);
}

double ChartGeometry::x(double time) const
{
    const std::vector<Bar>& bars = *_bars;
    const std::size_t n = bars.size();
    if (n == 0) {
        return 0;
    }
    // The time becomes a fractional bar index. With bars at 0, 300 and 600, time 450 finds index 2
    // and gives 1 + 150 / 300 = 1.5. Times outside the series continue at the spacing of the
    // nearest two bars, or 300 seconds for a single bar.
    const auto found
        = std::lower_bound(bars.begin(), bars.end(), time, [](const Bar& bar, double t) { return bar.time < t; });
    const std::size_t i = std::size_t(found - bars.begin());
    double f = 0;
    if (i == 0) {
        const double d = n >= 2 ? std::max(bars[1].time - bars[0].time, 1.0) : 300.0;
        f = (time - bars[0].time) / d;
    } else if (i == n) {
        const double d = n >= 2 ? std::max(bars[n - 1].time - bars[n - 2].time, 1.0) : 300.0;
        f = double(n - 1) + (time - bars[n - 1].time) / d;
    } else {
        f = double(i - 1) + (time - bars[i - 1].time) / std::max(bars[i].time - bars[i - 1].time, 1.0);
    }
    // The half slot puts a bar in the middle of its slot instead of on its left edge.
    return (f - _start + 0.5) * width() / _visibleCount;
}

double ChartGeometry::y(double price) const
{
    const double h = height();
    return h - (price - _min) / (_max - _min) * h;
}

double ChartGeometry::maximumOffset(qsizetype barCount, QSizeF size, double visibleCount)
{
    const double slots = compactSlots(visibleCount);
    return std::max(double(barCount) - slots + ui::chart_terminal::ChartGeometry::futureSlots(size, slots), 0.0);
}

} // namespace velk::app
