#include "workspace/ui/native_plot_painter/native_plot_dots.h"

#include <QColor>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRect>
#include <QTransform>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace velk::ui {

namespace plot_dots_detail {

// Circle centres are snapped to a quarter pixel: at most an eighth of a pixel
// off, which cannot be seen, and sixteen stamps cover every position.
constexpr int plotDotsSteps = 4;
// Below this many dots building the stamps costs more than it saves.
constexpr qsizetype plotDotsLeastForStamps = 24;
constexpr double plotDotsLargestStampedRadius = 24;
// Stamp positions are whole device pixels kept in int.
constexpr double plotDotsFarthest = 1e6;

// One circle per quarter-pixel offset, each painted exactly as the painter
// would paint it at that offset, so blending a stamp gives the circle's own
// pixels.
class PlotDotStamps {
public:
    PlotDotStamps(const QColor& colour, double radius)
        : _half(int(std::ceil(radius)) + 1)
    {
        const int side = 2 * _half + 2;
        QImage sheet(side * plotDotsSteps, side * plotDotsSteps, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::transparent);
        {
            QPainter painter(&sheet);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            for (int sy = 0; sy < plotDotsSteps; ++sy) {
                for (int sx = 0; sx < plotDotsSteps; ++sx) {
                    painter.drawEllipse(QPointF(sx * side + _half + double(sx) / plotDotsSteps,
                                                sy * side + _half + double(sy) / plotDotsSteps),
                                        radius, radius);
                }
            }
        }
        for (int sy = 0; sy < plotDotsSteps; ++sy) {
            for (int sx = 0; sx < plotDotsSteps; ++sx) {
                _stamps[std::size_t(sy * plotDotsSteps + sx)] = sheet.copy(sx * side, sy * side, side, side);
            }
        }
    }

    // Stamps the circle centred at device (x, y); false when it lies too far
    // out for whole-pixel positions.
    bool stamp(QPainter& painter, double x, double y, QPointF logicalShift) const
    {
        if (!(std::abs(x) < plotDotsFarthest && std::abs(y) < plotDotsFarthest)) {
            return false;
        }
        double ix = std::floor(x);
        double iy = std::floor(y);
        int sx = int(std::lround((x - ix) * plotDotsSteps));
        int sy = int(std::lround((y - iy) * plotDotsSteps));
        if (sx == plotDotsSteps) {
            sx = 0;
            ix += 1;
        }
        if (sy == plotDotsSteps) {
            sy = 0;
            iy += 1;
        }
        // Whole device pixels, so the raster engine blends the stamp as it is.
        painter.drawImage(QPointF(ix - _half, iy - _half) - logicalShift,
                          _stamps[std::size_t(sy * plotDotsSteps + sx)]);
        return true;
    }

private:
    int _half;
    std::array<QImage, plotDotsSteps * plotDotsSteps> _stamps;
};

bool plotDotsStampable(const QPainter& painter, double radius, qsizetype count)
{
    const QPaintEngine* engine = painter.paintEngine();
    return count >= plotDotsLeastForStamps && radius > 0 && radius <= plotDotsLargestStampedRadius && engine
        && engine->type() == QPaintEngine::Raster && painter.testRenderHint(QPainter::Antialiasing)
        && painter.deviceTransform().type() <= QTransform::TxTranslate;
}

bool plotDotsWhole(double value)
{
    return std::abs(value - std::round(value)) < 1e-9;
}

// Aliased circles as rows of whole pixels, every pixel whose centre lies
// inside, filled in one call; false when the painter cannot take them so.
bool plotDotsAliasedRows(QPainter& painter, std::span<const double> values, qsizetype first, qsizetype last,
                         qsizetype offset, double radius, const std::function<double(double)>& xIndex,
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
    std::vector<QRect> rows;
    rows.reserve(std::size_t(last - first) * std::size_t(2 * radius + 2));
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
        for (int row = int(std::floor(cy - radius)); row <= int(std::ceil(cy + radius)); ++row) {
            const double across = row + 0.5 - cy;
            const double half = radius * radius - across * across;
            if (half <= 0) {
                continue;
            }
            const double reach = std::sqrt(half);
            const int from = int(std::ceil(cx - reach - 0.5));
            const int to = int(std::ceil(cx + reach - 0.5));
            if (to > from) {
                rows.emplace_back(from - baseX, row - baseY, to - from, 1);
            }
        }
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
    if (plotDotsAliasedRows(painter, values, first, last, offset, radius, xIndex, y)) {
        return;
    }
    std::optional<PlotDotStamps> stamps;
    if (plotDotsStampable(painter, radius, last - first)) {
        stamps.emplace(colour, radius);
    }
    const QTransform device = painter.deviceTransform();
    const QPointF shift(device.dx(), device.dy());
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
        if (!stamps || !stamps->stamp(painter, px + shift.x(), py + shift.y(), shift)) {
            painter.drawEllipse(QPointF(px, py), radius, radius);
        }
    }
}

} // namespace velk::ui
