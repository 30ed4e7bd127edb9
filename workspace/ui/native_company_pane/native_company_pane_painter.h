#pragma once

// Painting one of the maker's oscillator panes below the price chart: its
// background and separator, title, a value scale fitted to the visible values
// (tick labels and last-value badges on the price axis), reference bands, the
// zero line and the four plot styles, with fills between plot pairs. The pane
// shares the chart's horizontal geometry, so its series line up with the
// candles; its vertical scale is recomputed from the visible values at every
// paint. Stateless: called from the chart view's paint, once per pane and
// frame. Missing values are gaps, never errors.

#include "workspace/ui/native_chart_axis_badges/native_chart_axis_badges.h"
#include "workspace/ui/native_company_pane/native_company_pane.h"

#include <QColor>
#include <QSizeF>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace velk::ui {

// What the chart view hands the pane painter for one paint; lengths in
// logical pixels, x relative to the plot unless said otherwise.
struct NativeCompanyPaneFrame {
    // The pane's full size: plot plus price axis.
    QSizeF size;
    // The appearance's setting, passed on to the badge painter.
    bool noOverlappingLabels = false;
    // The appearance's canvas and text colours for the theme.
    QColor background;
    QColor ink;
    // The first visible bar index and the end of the visible range
    // (exclusive).
    qsizetype first = 0;
    qsizetype end = 0;
    double axisWidth = 0;
    // The price axis's left edge: −axisWidth when the scale is on the left,
    // else the plot width.
    double axisX = 0;
    // Plot width divided by the visible bar count.
    double barSpacing = 0;
    // The plot's left edge in the pane: axisWidth when the scale is on the
    // left, else 0.
    double plotLeft = 0;
    double plotWidth = 1;
    double textSize = 11;
    bool showScaleValues = true;
    bool showTitles = true;
    // A bar index to its x.
    std::function<double(double)> xIndex;
};

// The pane's value scale: `bottom` at the value area's bottom and `top` at its
// top, the area running from y 20 to 12 px above the pane's bottom.
struct NativeCompanyPaneScale {
    // The values are drawn from this far down the pane to this far above its
    // bottom.
    static constexpr double valueTop = 20;
    static constexpr double valueBottomMargin = 12;

    double bottom = 0;
    double top = 1;
    double paneHeight = 0;

    double span() const { return top - bottom; }
    // The value area's height in pixels.
    double valueHeight() const { return std::max(paneHeight - valueTop - valueBottomMargin, 1.0); }
    // Inline: every point of every plot takes it.
    double y(double value) const { return (top - value) / span() * valueHeight() + valueTop; }
};

// The scale of the values of the bars `first` .. `end` − 1: from the lowest to
// the highest present value, widened to 0 by every histogram or area plot and
// to every band value, then by 5 % of the range (at least 0.01) on each side.
// None when no value is present and no plot widens to 0, or the result is not
// finite.
std::optional<NativeCompanyPaneScale> nativeCompanyPaneScale(const NativeCompanyPane& pane, qsizetype first,
                                                             qsizetype end, double paneHeight);

// The labelled values of the scale: every multiple of a step of 1, 2, 5 or 10
// times a power of ten (about a quarter of the span) from `bottom` to `top`,
// written with one decimal when the step is below 1. At most 64 values; the
// walk also ends where adding the step no longer changes a huge value.
struct NativeCompanyPaneTicks {
    double step = 0;
    int decimals = 0;
    std::vector<double> values;
};
NativeCompanyPaneTicks nativeCompanyPaneTicks(double bottom, double top);

// The value badges of the line plots at the last visible bar: two decimals,
// the colour there at full alpha, priority 0; none where the value is missing
// or the colour is fully transparent.
std::vector<NativeChartAxisBadge> nativeCompanyPaneBadges(const NativeCompanyPane& pane, qsizetype end,
                                                          const NativeCompanyPaneScale& scale);

// One stroke of a line plot: the bars it joins, in one colour.
struct NativeCompanyLinePath {
    QColor color;
    std::vector<qsizetype> bars;
};

// The strokes of a line plot over the bars `from` .. `to` − 1: a gap ends a
// stroke, each segment takes the colour of its right-hand bar (at 35 % of its
// alpha for the `to` plot of a fill), and a new stroke starts where that
// colour changes. A value between two gaps makes no stroke.
std::vector<NativeCompanyLinePath> nativeCompanyLinePaths(const NativeCompanyPlot& plot, qsizetype from, qsizetype to,
                                                          bool fillTarget);

// The colour of a fill's piece that ends at `bar`: the `from` plot's palette
// colour there (alpha × 0.22 for an odd palette index, × 0.55 for an even one)
// when it names one, else the fill's own colour.
QColor nativeCompanyFillColor(const NativeCompanyPane& pane, const NativeCompanyFill& fill, qsizetype bar);

// Paints the whole pane in the frame's terms.
void paintNativeCompanyPane(QPainter& painter, const NativeCompanyPane& pane, const NativeCompanyPaneFrame& frame);

} // namespace velk::ui
