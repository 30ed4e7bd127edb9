#include "workspace/ui/native_plot_painter/native_plot_painter.h"

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/studies/plot_appearance.h"
#include "workspace/ui/native_chart_appearance_painter/native_chart_appearance_painter.h"
#include "workspace/ui/native_plot_painter/native_coverage_layer.h"
#include "workspace/ui/native_plot_painter/native_plot_dots.h"
#include "workspace/ui/native_plot_painter/native_plot_histogram.h"
#include "workspace/ui/native_plot_painter/paint_device_area.h"

#include <QList>
#include <QPainter>
#include <QPolygonF>
#include <QRectF>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace velk::ui {

using workspace::NativePlotAppearance;
using workspace::NativePlotType;

QColor nativePlotColor(QStringView color, double opacity)
{
    const workspace::NativeChartColor parsed(color);
    QColor result = QColor::fromRgb(parsed.red(), parsed.green(), parsed.blue());
    result.setAlphaF(float(std::clamp(std::isfinite(opacity) ? opacity : 1.0, 0.0, 1.0)));
    return result;
}

namespace {

// Thin solid lines on an antialiased raster painter are laid as pixel
// coverage, all contours in one run: over dense bars many segments share a
// pixel column, and the raster engine would stroke each of them pixel by
// pixel. False when the painter cannot take a coverage layer.
bool plotLineCovered(QPainter& painter, const QList<QPolygonF>& contours, const QColor& colour, double width)
{
    QRectF reach;
    for (const QPolygonF& contour : contours)
        reach |= contour.boundingRect();
    reach.adjust(-width - 1, -width - 1, width + 1, width + 1);
    const std::optional<QRectF> device = paintDeviceArea(painter);
    if (!device)
        return false;
    reach &= *device;
    if (painter.hasClipping())
        reach &= painter.clipBoundingRect();
    if (reach.isEmpty())
        return true;
    std::optional<NativeCoverageLayer> cover = NativeCoverageLayer::onto(painter, reach);
    if (!cover)
        return false;
    if (contours.size() == 1) {
        cover->polyline(contours.front().constData(), contours.front().size(), width, colour);
    } else {
        for (const QPolygonF& contour : contours)
            cover->polyline(contour.constData(), contour.size(), width);
        cover->flush(colour);
    }
    cover->paint(painter);
    return true;
}

} // namespace

void paintNativePlot(QPainter& painter, std::span<const double> values, qsizetype end, qsizetype offset,
                     qsizetype start, const NativePlotAppearance& plot, double barWidth, double baselineY,
                     const std::function<double(double)>& xIndex, const std::function<double(double)>& y)
{
    if (!plot.visible() || plot.opacity() == 0) {
        return;
    }
    const QColor colour = nativePlotColor(plot.color(), plot.opacity());
    const qsizetype count = qsizetype(values.size());
    const qsizetype first = std::max<qsizetype>(start - offset, 0);
    const qsizetype last = std::min(count, end - offset);
    const NativePlotType type = plot.type();

    painter.save();
    if (type == NativePlotType::line) {
        QList<QPolygonF> contours;
        // The value index of each contour's first point.
        QList<qsizetype> starts;
        QPolygonF current;
        for (qsizetype i = first; i < last; ++i) {
            const double value = values[std::size_t(i)];
            const double px = std::isfinite(value) ? xIndex(double(offset + i)) : std::nan("");
            const double py = std::isfinite(value) ? y(value) : std::nan("");
            if (!std::isfinite(px) || !std::isfinite(py)) {
                if (!current.isEmpty()) {
                    contours.append(std::move(current));
                    current = QPolygonF();
                }
                continue;
            }
            if (current.isEmpty()) {
                starts.append(i);
            }
            current.append(QPointF(px, py));
        }
        if (!current.isEmpty()) {
            contours.append(std::move(current));
        }
        if (!plot.dashed() && plot.width() <= 2 && plotLineCovered(painter, contours, colour, plot.width())) {
            painter.restore();
            return;
        }
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colour, plot.width(), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        for (qsizetype c = 0; c < contours.size(); ++c) {
            const QPolygonF& contour = contours[c];
            if (!plot.dashed() && plot.width() <= 2) {
                // Thin lines go as separate flat-capped segments: the raster
                // engine draws those without building a stroke outline, about
                // twice as fast as a joined polyline, and at these widths the
                // missing joins cannot be seen. They overlap only in the thin
                // wedge inside a turn, so a translucent line stays even.
                QVarLengthArray<QLineF, 512> segments;
                segments.reserve(contour.size());
                for (qsizetype i = 1; i < contour.size(); ++i) {
                    segments.append(QLineF(contour[i - 1], contour[i]));
                }
                painter.drawLines(segments.constData(), int(segments.size()));
                continue;
            }
            if (!plot.dashed()) {
                // Stroked in runs of a few dozen points: the stroker's cost
                // grows much faster than the length of one long polyline.
                // Runs start at the same values whichever bars are painted,
                // so a paint of a few bars joins them as a paint of all does.
                constexpr qsizetype run = 16;
                qsizetype from = 0;
                qsizetype length = run - starts[c] % run;
                while (true) {
                    const qsizetype count = std::min(length + 1, contour.size() - from);
                    painter.drawPolyline(contour.constData() + from, int(count));
                    from += length;
                    length = run;
                    if (from + 1 >= contour.size()) {
                        break;
                    }
                }
                continue;
            }
            const QList<QPolygonF> pieces =
                nativeDashPieces(std::span<const QPointF>(contour.constData(), std::size_t(contour.size())), 5, 4);
            for (const QPolygonF& piece : pieces) {
                painter.drawPolyline(piece);
            }
        }
    } else if (type == NativePlotType::histogram) {
        const QColor negative = nativePlotColor(plot.negativeColor(), plot.opacity());
        paintNativePlotHistogram(painter, values, first, last, offset, colour, negative, plot.colorByChange(),
                                 0.32 * barWidth, baselineY, xIndex, y);
    } else {
        paintNativePlotDots(painter, values, first, last, offset, colour, plot.width() + 1, xIndex, y);
    }
    painter.restore();
}

} // namespace velk::ui
