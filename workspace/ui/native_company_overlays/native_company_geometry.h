#pragma once

// The terminal chart painter's geometry fitted to the interactive chart view's
// plot: its bars, first visible bar, visible bar count and price window are
// the view's, and its `x` and `y` answer through the view's own projections.
// The terminal painter's overlay, label and marker routines can then draw the
// maker's indicators on the view's plot unchanged.

#include "workspace/core/native_chart/series/chart.h"
#include "workspace/ui/chart_painter/chart_geometry.h"

#include <functional>

namespace velk::ui {

class NativeCompanyGeometry : public chart_terminal::ChartGeometry {
public:
    // A time or a price to a plot pixel.
    using Projection = std::function<double(double)>;

    // `first` is the index of the view's first visible bar; the plot is
    // `plotWidth` × `plotHeight` and shows prices from `lowest` at its bottom
    // to `highest` at its top.
    NativeCompanyGeometry(workspace::BarList bars, int first, Projection timeToX, Projection priceToY,
                          double visibleCount, double plotHeight, double highest, double lowest, double plotWidth);

    // Exactly what the view's projections answer.
    double x(double time) const override;
    double y(double price) const override;

    const Projection& timeToX() const { return _timeToX; }
    const Projection& priceToY() const { return _priceToY; }

    // The scroll offset that makes the terminal geometry start at `first`.
    static double offsetFor(qsizetype barCount, int first, QSizeF size, double visibleCount);

private:
    Projection _timeToX;
    Projection _priceToY;
};

} // namespace velk::ui
