#include "workspace/ui/native_plot_painter/native_plot_dots.h"

#include "workspace/ui/native_plot_painter/direct_image_pixels.h"
#include "workspace/ui/native_plot_painter/native_circle_stamps.h"
#include "workspace/ui/native_plot_painter/premultiplied_pixel.h"

#include <QColor>
#include <QPaintEngine>
#include <QPainter>
#include <QRect>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace velk::ui {

namespace plot_dots_detail {

// Below this many dots laying out pixel rows costs more than it saves.
constexpr qsizetype plotDotsLeastForStamps = 24;
constexpr double plotDotsLargestStampedRadius = 24;
// Row positions are whole device pixels kept in int.
constexpr double plotDotsFarthest = 1e6;

bool plotDotsWhole(double value)
{
    return std::abs(value - std::round(value)) < 1e-9;
}

// Aliased circles as rows of whole pixels, every pixel whose centre lies
// inside, filled in one call; false when the painter cannot take them so.
bool plotDotsAliasedRows(QPainter& painter, std::span<const double> values, qsizetype first, qsizetype last,
                         qsizetype offset, const QColor& colour, double radius,
                         const std::function<double(double)>& xIndex,
                         const std::function<double(double)>& y)
{
    const QPaintEngine* engine = painter.paintEngine();
    if (last - first < plotDotsLeastForStamps || !(radius > 0) || radius > plotDotsLargestStampedRadius || !engine
        || engine->type() != QPaintEngine::Raster || painter.testRenderHint(QPainter::Antialiasing)
        || painter.deviceTransform().type() > QTransform::TxTranslate) {
        return false;
    }
    const QTransform device = painter.deviceTransform();
    painter.save();
    painter.resetTransform();
    const QTransform own = painter.deviceTransform();
    if (own.type() > QTransform::TxTranslate || !plotDotsWhole(own.dx()) || !plotDotsWhole(own.dy())) {
        painter.restore();
        return false;
    }
    const int baseX = int(std::lround(own.dx()));
    const int baseY = int(std::lround(own.dy()));
    // Straight into the image where it takes them as the engine would: a
    // fill per row of every dot costs the engine a clip and a span set-up.
    const std::optional<DirectImagePixels> target = directImagePixels(painter);
    const QRgb pixel = solidImagePixel(colour);
    if (target) {
        pixelBaselineLanes();
    }
    std::vector<QRect> rows;
    if (!target) {
        rows.reserve(std::size_t(last - first) * std::size_t(2 * radius + 2));
    }
    for (qsizetype i = first; i < last; ++i) {
        const double value = values[std::size_t(i)];
        if (!std::isfinite(value)) {
            continue;
        }
        const double cx = xIndex(double(offset + i)) + device.dx();
        const double cy = y(value) + device.dy();
        if (!(std::abs(cx) < plotDotsFarthest && std::abs(cy) < plotDotsFarthest)) {
            continue;
        }
        // Positions are well inside int here, where these need no library
        // call.
        for (int row = pixelFloor(cy - radius); row <= pixelCeil(cy + radius); ++row) {
            const double across = row + 0.5 - cy;
            const double half = radius * radius - across * across;
            if (half <= 0) {
                continue;
            }
            const double reach = std::sqrt(half);
            const int from = pixelCeil(cx - reach - 0.5);
            const int to = pixelCeil(cx + reach - 0.5);
            if (to <= from) {
                continue;
            }
            if (target) {
                fillSolidPixels(*target, QRect(from, row, to - from, 1), pixel);
            } else {
                rows.emplace_back(from - baseX, row - baseY, to - from, 1);
            }
        }
    }
    if (target) {
        painter.restore();
        return true;
    }
    painter.drawRects(rows.data(), int(rows.size()));
    painter.restore();
    return true;
}

} // namespace plot_dots_detail

void paintNativePlotDots(QPainter& painter, std::span<const double> values, qsizetype first, qsizetype last,
                         qsizetype offset, const QColor& colour, double radius,
                         const std::function<double(double)>& xIndex, const std::function<double(double)>& y)
{
    using namespace plot_dots_detail;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    if (plotDotsAliasedRows(painter, values, first, last, offset, colour, radius, xIndex, y)) {
        return;
    }
    std::vector<QPointF> centres;
    centres.reserve(std::size_t(std::max<qsizetype>(last - first, 0)));
    for (qsizetype i = first; i < last; ++i) {
        const double value = values[std::size_t(i)];
        if (!std::isfinite(value)) {
            continue;
        }
        const double px = xIndex(double(offset + i));
        const double py = y(value);
        if (!std::isfinite(px) || !std::isfinite(py)) {
            continue;
        }
        centres.emplace_back(px, py);
    }
    NativeCircleStamps(last - first).draw(painter, centres, radius);
}

} // namespace velk::ui
