#pragma once

// The geometry of one chart pane: where the plot and the two axes lie, which
// bars are on screen, the price range and its transform, and the mappings
// between time, fractional bar index, price and plot pixels. Every painter of
// the chart view, the drawing viewport and the pointer handling read positions
// only through it.
//
// Plot coordinates: x from the plot's left edge to the right, y from its top
// edge down, in logical pixels. The pane is the plot plus the price axis (a
// column on the right, or on the left when `scalePlacement` is "left") plus
// the time axis along the bottom.
//
// A geometry is an immutable value: the camera values it reads are copied
// when it is built, so it never reaches back into a camera that has changed
// or gone.

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/drawings/drawing_projection.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/native_chart/view/price_transform.h"
#include "workspace/ui/native_chart_axis_metrics/native_chart_axis_metrics.h"

#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velk::ui {

class NativeView;

class NativeChartGeometry {
public:
    // Builds the geometry for the bars, the camera's current values and the
    // pane size, in `appearance` (the legacy appearance when null). Throws
    // what the operations it calls throw: ChartArgumentError "Finite chart
    // dimensions and axis fraction required." for a size that is not finite,
    // ChartFormatError "Invalid chart price transform." for visible prices
    // that are not finite or beyond ±1e15, "Invalid visible price range." and
    // "Invalid transformed chart range." for unusable ranges, and the price
    // formatter's error for an unknown precision. Painters catch them at their
    // paint entry.
    NativeChartGeometry(workspace::BarList bars, const NativeView& view, QSizeF size,
                        std::shared_ptr<const workspace::NativeChartAppearance> appearance = nullptr,
                        int precision = 3);

    const workspace::BarList& bars() const { return _bars; }
    QSizeF size() const { return _size; }
    const workspace::NativeChartAppearance& appearance() const { return *_appearance; }
    const std::shared_ptr<const workspace::NativeChartAppearance>& appearanceObject() const { return _appearance; }
    int precision() const { return _precision; }

    // The camera values the geometry was built with.
    double visibleBars() const { return _visibleBars; }
    double barSeconds() const { return _barSeconds; }

    // First bar index painted, and one past the last.
    qsizetype start() const { return _start; }
    qsizetype end() const { return _end; }
    // The fractional bar index at the plot's left edge, shifted by half a bar.
    // The camera is laid at whole pixels: firstIndex() × barWidth() is the
    // whole number pixelOffset(), so that a pan moves every bar by the same
    // whole number of pixels and a painter can shift what it painted before.
    double firstIndex() const { return _firstIndex; }
    double pixelOffset() const { return _pixelOffset; }
    // Prices at the bottom and the top edge of the plot (swapped when the
    // scale is inverted).
    double low() const { return _low; }
    double high() const { return _high; }
    const workspace::NativePriceTransform& transform() const { return *_transform; }
    // False when a percentage or indexed scale has no usable reference price.
    bool validScaleReference() const { return _validScaleReference; }
    const NativeChartAxisMetrics& metrics() const { return _metrics; }

    double plotWidth() const { return _plotWidth; }
    double plotHeight() const { return _plotHeight; }
    // Pixels per bar.
    double barWidth() const { return _plotWidth / _visibleBars; }

    // Bar index times bar width less a whole number: exactly the same
    // fractions of a pixel at every camera offset.
    double xIndex(double index) const { return (index + 0.5) * barWidth() - _pixelOffset; }
    // The x of a time: by halving over the bars' times; a gap between two bars
    // takes one bar width, and times beyond the bars move by barSeconds per
    // bar. 0 without bars.
    double x(double time) const;
    // The same, starting the search at `cursor`, the place among the bars
    // that the previous call with it found: a caller that maps times in
    // order (a stroke's anchors, a value per bar) finds each at or beside
    // the last instead of halving over every bar again. Over bars in time
    // order the result does not depend on the cursor, which may hold any
    // value.
    double x(double time, qsizetype& cursor) const;
    // The time at an x, the inverse of x(); 0 without bars.
    double time(double x) const;
    double barIndexAtTime(double time) const;
    double barIndexAtTime(double time, qsizetype& cursor) const;
    double timeAtBarIndex(double index) const { return time(xIndex(index)); }
    // The two conversions as functions bound to a copy of this geometry, for
    // the drawing operations that place anchors between and beyond bars.
    std::function<double(double)> timeAtBarIndexFunction() const
    {
        return [geometry = *this](double index) { return geometry.timeAtBarIndex(index); };
    }
    std::function<double(double)> barIndexAtTimeFunction() const
    {
        return [geometry = *this](double time) { return geometry.barIndexAtTime(time); };
    }
    // The fields of a drawing viewport that this geometry maps: the layout
    // key, the plot's size, and times, prices and bar indices to and from
    // the plot, bound to this geometry, which must outlive them. Each
    // mapping of times keeps its own place among the bars (see x()):
    // anchors and values per bar mostly come in time order.
    workspace::NativeDrawingViewportFields drawingViewportFields() const;
    double y(double price) const { return _transform->project(price) * _plotHeight; }
    double price(double y) const { return _transform->unproject(y / _plotHeight); }

    // "—" without a usable scale reference, else the transform's axis text.
    QString formatPrice(int precision, double price) const;
    bool axisLeft() const;
    // The price axis's left edge in plot coordinates.
    double axisX() const { return axisLeft() ? -_metrics.priceAxisWidth : _plotWidth; }
    // The plot's left edge in pane coordinates.
    double plotLeft() const { return axisLeft() ? _metrics.priceAxisWidth : 0; }
    double timeHeight() const { return _metrics.timeAxisHeight; }

    // Equal keys mean equal mappings from (time, price) to pixels.
    workspace::NativeChartLayoutKey layoutKey() const;

private:
    double fractionalIndex(double time, qsizetype& cursor) const;

    workspace::BarList _bars;
    QSizeF _size;
    std::shared_ptr<const workspace::NativeChartAppearance> _appearance;
    int _precision;
    double _visibleBars;
    double _barSeconds;
    qsizetype _start = 0;
    qsizetype _end = 0;
    double _firstIndex = 0;
    double _pixelOffset = 0;
    double _low = 0;
    double _high = 1;
    std::optional<workspace::NativePriceTransform> _transform;
    bool _validScaleReference = true;
    NativeChartAxisMetrics _metrics;
    double _plotWidth = 1;
    double _plotHeight = 1;
};

// A painter's cache of its last geometry, rebuilt when the camera's visible
// bars, offset, follow flag, price range object or bar interval, or the size,
// changed. The bars, appearance and precision are fixed for a painter's life
// and not compared. UI thread only.
class NativeGeometryCache {
public:
    // The cached geometry when nothing it was built from changed; otherwise a
    // new one (and its construction errors, after which nothing is cached).
    std::shared_ptr<const NativeChartGeometry>
    resolve(const workspace::BarList& bars, const NativeView& view, QSizeF size,
            const std::shared_ptr<const workspace::NativeChartAppearance>& appearance, int precision);

private:
    std::shared_ptr<const NativeChartGeometry> _geometry;
    double _visibleBars = 0;
    double _offset = 0;
    bool _follow = false;
    // Held, not only compared: the object stays alive while it is the key.
    std::shared_ptr<const workspace::NativePriceRange> _priceRange;
    double _barSeconds = 0;
    QSizeF _size;
};

} // namespace velk::ui
