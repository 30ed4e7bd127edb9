#pragma once

// The compact terminal's mapping of its candles onto the chart canvas: the
// plot at the top left, the price strip (64 px) at its right and the time
// strip (28 px) below it, the same division as the workspace's chart. For one
// size, zoom (bar slots across the plot) and scroll offset it settles the
// visible bars and the price window, which always follows them. Immutable.

#include "app/terminal/chart_models.h"

#include <QSizeF>

#include <memory>
#include <span>
#include <vector>

namespace velk::app {

using BarSeries = std::shared_ptr<const std::vector<Bar>>;

class ChartGeometry {
public:
    // `bars` oldest first with strictly increasing times, as a chart frame
    // holds them; the list itself is kept, so that painters can tell a new
    // frame by its identity. A visible count that is not a finite number
    // above 0 counts as 1, and an offset that is not finite as 0.
    ChartGeometry(BarSeries bars, QSizeF size, double visibleCount, double offset);

    const BarSeries& bars() const { return _bars; }
    QSizeF size() const { return _size; }
    double visibleCount() const { return _visibleCount; }
    double offset() const { return _offset; }
    int start() const { return _start; }
    int end() const { return _end; }
    std::span<const Bar> visible() const;
    double min() const { return _min; }
    double max() const { return _max; }
    int count() const { return int(_bars->size()); }

    double width() const;
    double height() const;
    double step() const { return width() / _visibleCount; }
    // Not clamped to the plot.
    double x(double time) const;
    double y(double price) const;

    // The largest scroll offset in bar slots, never below 0.
    static double maximumOffset(qsizetype barCount, QSizeF size, double visibleCount);

private:
    BarSeries _bars;
    QSizeF _size;
    double _visibleCount;
    double _offset;
    int _start = 0;
    int _end = 0;
    double _min = 0;
    double _max = 1;
};

} // namespace velk::app
