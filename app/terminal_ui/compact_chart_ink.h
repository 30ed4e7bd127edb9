#pragma once

// The pixel writers of one painting of the compact chart. The raster engine
// hands every blend of 96 spans or more to its thread pool and waits for it;
// a sloped line, the average or a card reaches that, and the hand-over costs
// more than their pixels. So boxes and upright hairlines are written as the
// engine writes them (ChartPixelFill), sloped hairlines are stroked by the
// painter in pieces too short to be handed over, and wider lines, the average
// and cards are laid as coverage runs straight into the image
// (NativeCoverageLayer). Each shape is in the image before the next is drawn,
// so the painting order holds.
// Where the painter cannot be written around (another device or format, a
// transform, a clip of many rectangles, an opacity), all of it goes through
// the painter as before.
//
// The painter's state is read once: it must not change while the ink lives.

#include "workspace/ui/chart_painter/chart_pixel_fill.h"
#include "workspace/ui/native_plot_painter/native_coverage_layer.h"

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <optional>
#include <span>

class QPainter;
class QPen;

namespace velk::app {

class CompactInk {
public:
    explicit CompactInk(QPainter& canvas);

    void fillRect(const QRectF& rect, const QColor& colour);
    // Straight lines in a solid pen with flat ends, as one shape.
    void lines(std::span<const QLineF> lines, const QPen& pen);
    // One open line through `points` in a solid pen, as one shape.
    void polyline(std::span<const QPointF> points, const QPen& pen);
    // A box with rounded corners, filled and then outlined 1 px wide.
    void roundedBox(const QRectF& box, double radius, const QColor& fill, const QColor& outline);

private:
    // The coverage layer, made on first use: most paintings of a grid or a
    // few boxes need none.
    ui::NativeCoverageLayer* layer();

    QPainter& _canvas;
    ui::chart_terminal::ChartPixelFill _fill;
    std::optional<ui::NativeCoverageLayer> _layer;
    bool _layerMade = false;
};

} // namespace velk::app
