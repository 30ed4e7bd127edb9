#pragma once

// The canvas chart's mapping of bars and view state to pixels. A chart area
// is the plot at its top left, a price strip 64 px wide on the right and a
// time strip 28 px high at the bottom. The view shows `visibleCount` bar
// slots across the plot, scrolled `offset` slots back from the live edge,
// where a few empty slots are kept right of the newest bar so that future
// labels have room. Everything here is a plain value, built afresh for every
// layout pass: the painter, the gestures, the maker's indicator layers and the
// study pane all map through it.

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <span>

namespace velk::ui::chart_terminal {

// A hand-set price window: the price at the plot's bottom edge (`min`) and at
// its top edge (`max`). Operations give new windows.
class PriceRange {
public:
    PriceRange(double min, double max) : _min(min), _max(max) {}

    double min() const { return _min; }
    double max() const { return _max; }

    // The window dragged by `dy` pixels on a plot `height` pixels high:
    // dragging down (positive dy) shows higher prices, so the candles follow
    // the pointer. A drag that is not a finite number or a height not above 0
    // leaves the window where it is.
    PriceRange pan(double dy, double height) const;
    // The window zoomed by `factor` around `anchor` (0 the bottom edge, 1 the
    // top; clamped to 0..1), whose price stays in place. The span never goes
    // below 1e-7 nor above 1e12; a factor that is not a number changes nothing.
    PriceRange zoom(double factor, double anchor = 0.5) const;

    bool operator==(const PriceRange&) const = default;

private:
    double _min;
    double _max;
};

// The plot of a chart canvas of `size`: its width without the price strip and
// its height without the time strip, each at least 1 px. The compact
// terminal's chart divides its canvas by the same rule.
double chartPlotWidth(QSizeF size);
double chartPlotHeight(QSizeF size);

// An immutable mapping of one chart area. `x` and `y` are virtual: the
// interactive chart's indicator layers replace them with the chart view's own
// mapping, so everything placed through them lines up with that chart.
//
// Values outside what callers normally pass are made safe rather than
// refused: a `visibleCount` that is not a finite number above 0 counts as 1,
// an `offset` that is not finite counts as 0, a size that is not finite
// counts as 0, and a price window without a finite `max` above a finite
// `min` counts as absent. No division by zero reaches the painters.
class ChartGeometry {
public:
    // The width of the price strip and the height of the time strip.
    static constexpr double priceAxisWidth = 64;
    static constexpr double timeAxisHeight = 28;

    ChartGeometry(workspace::BarList bars, QSizeF size, double visibleCount, double offset,
                  std::optional<PriceRange> prices = std::nullopt);
    virtual ~ChartGeometry() = default;
    ChartGeometry(const ChartGeometry&) = default;
    ChartGeometry& operator=(const ChartGeometry&) = default;

    const workspace::BarList& bars() const { return _bars; }
    QSizeF size() const { return _size; }
    double visibleCount() const { return _visibleCount; }
    double offset() const { return _offset; }
    // Index of the first bar in view, and one past the last.
    int start() const { return _start; }
    int end() const { return _end; }
    // The bars from `start` up to `end`, viewing `bars` (valid while this
    // geometry lives).
    std::span<const workspace::Bar> visible() const;
    // The price at the plot's bottom and top edge.
    double min() const { return _min; }
    double max() const { return _max; }

    // Plot width and height (each at least 1), pixels per bar slot, and the
    // price window as a range.
    double width() const;
    double height() const;
    double step() const;
    PriceRange prices() const { return PriceRange(_min, _max); }

    // The horizontal pixel of a time: bar centres half a slot right of their
    // slot's edge, times between bars placed linearly, times beyond either end
    // extrapolated with the neighbouring bar interval (300 s with fewer than
    // two bars; at least 1 s, so equal times stay finite). 0 without bars.
    virtual double x(double time) const;
    // The vertical pixel of a price.
    virtual double y(double price) const;

    // The time and price under a plot position. Positions in the empty
    // future area give the newest bar's time; without bars the time is 0.
    struct Point {
        double time = 0;
        double price = 0;
    };
    Point point(QPointF position) const;
    // "O <open>  H <high>\nL <low>  C <close>" of the visible bar under the
    // position (3 decimals each; the nearest visible bar beyond either end),
    // or the empty text when no bar is in view.
    QString detail(QPointF position) const;

    // The empty bar slots kept right of the newest bar at the live edge: 42 %
    // of the plot, at most 132 px, never less than 18 % of the slots.
    static int futureSlots(QSizeF size, double visibleCount);
    // The largest meaningful `offset`: the one that shows the oldest bar first.
    static double maximumOffset(qsizetype barCount, QSizeF size, double visibleCount);
    // The `offset` that puts the first bar at or after `time` (the newest bar
    // when there is none) in the middle of the plot, within 0..maximumOffset.
    static double offsetForTime(const workspace::BarList& bars, QSizeF size, double time, double visibleCount);

private:
    workspace::BarList _bars;
    QSizeF _size;
    double _visibleCount;
    double _offset;
    int _start = 0;
    int _end = 0;
    double _min = 0;
    double _max = 1;
};

// A price window that shows the open positions, their stop-loss and
// take-profit and the last 48 bars, padded by 18 % of its span (at least
// 0.025 % of the first price kept); none when no position has a positive
// "openPrice", "stopLoss" or "takeProfit".
std::optional<PriceRange> openTradeChartRange(const models::JsonList& positions, const workspace::BarList& bars);

} // namespace velk::ui::chart_terminal
