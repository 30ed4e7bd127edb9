#include "app/terminal_ui/compact_chart_ink.h"

#include "workspace/ui/chart_painter/chart_line_bands.h"
#include "workspace/ui/native_plot_painter/paint_device_area.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace velk::app {

namespace {

// Segments of a quarter circle in a card's corner: at a radius of 8 px the
// chords stay within a twentieth of a pixel of the arc.
constexpr int inkCornerSteps = 8;
// The layer lays down every pixel of the box around each piece of a line; a
// wide sloped line is laid in pieces this wide, so that box stays near it.
// The pieces of one line are one shape, so the pixels are those of the whole.
constexpr double inkPieceWidth = 16;
// From this length on a level is filled by the painter as a band of whole
// rows (drawChartLine), which its wide blends do faster than the hairline
// writer; shorter levels and all upright lines are written here.
constexpr double inkBandLength = 160;
// The longest piece of a sloped hairline the painter strokes in one go: the
// raster engine shares a blend of 96 spans or more among threads.
constexpr double inkStrokedPiece = 40;

// The pens the direct writers draw as the painter would: solid, with flat
// or square ends (a square end reaches half the width past the line's end).
bool inkPlainPen(const QPen& pen)
{
    return pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern && pen.capStyle() != Qt::RoundCap
        && std::isfinite(pen.widthF());
}

// A line grown at both ends by `reach` px.
QLineF inkGrown(const QLineF& line, double reach)
{
    if (reach == 0 || line.length() == 0) {
        return line;
    }
    const QPointF along = (line.p2() - line.p1()) * (reach / line.length());
    return QLineF(line.p1() - along, line.p2() + along);
}

// The outline of a box with rounded corners, clockwise on screen from the
// top-left corner's arc.
std::vector<QPointF> inkRoundedOutline(const QRectF& box, double radius)
{
    std::vector<QPointF> points;
    points.reserve(4 * (inkCornerSteps + 1));
    const double r = std::clamp(radius, 0.0, std::min(box.width(), box.height()) / 2);
    const std::array<QPointF, 4> centres { QPointF(box.left() + r, box.top() + r),
        QPointF(box.right() - r, box.top() + r), QPointF(box.right() - r, box.bottom() - r),
        QPointF(box.left() + r, box.bottom() - r) };
    for (int corner = 0; corner < 4; ++corner) {
        const double start = std::numbers::pi * (1 + corner * 0.5);
        for (int step = 0; step <= inkCornerSteps; ++step) {
            const double angle = start + std::numbers::pi / 2 * step / inkCornerSteps;
            points.emplace_back(centres[std::size_t(corner)] + QPointF(std::cos(angle), std::sin(angle)) * r);
        }
    }
    return points;
}

} // namespace

CompactInk::CompactInk(QPainter& canvas)
    : _canvas(canvas)
    , _fill(canvas)
{
}

ui::NativeCoverageLayer* CompactInk::layer()
{
    if (_layerMade) {
        return _layer ? &*_layer : nullptr;
    }
    _layerMade = true;
    // The layer writes only where the box writer may: then both write into
    // the painter's own image, in the order they are called.
    if (!_fill.direct()) {
        return nullptr;
    }
    const std::optional<QRectF> device = ui::paintDeviceArea(_canvas);
    if (!device) {
        return nullptr;
    }
    QRectF area = *device;
    if (_canvas.hasClipping()) {
        area &= _canvas.clipBoundingRect();
    }
    if (!area.isEmpty()) {
        _layer = ui::NativeCoverageLayer::onto(_canvas, area);
    }
    return _layer ? &*_layer : nullptr;
}

void CompactInk::fillRect(const QRectF& rect, const QColor& colour)
{
    _fill.fillRect(rect, colour);
}

void CompactInk::lines(std::span<const QLineF> lines, const QPen& pen)
{
    if (!_fill.direct() || !inkPlainPen(pen)) {
        _canvas.setPen(pen);
        ui::chart_terminal::drawChartLines(_canvas, lines);
        return;
    }
    // A pen of width 0 is the painter's one-pixel hairline.
    const double width = pen.widthF() > 0 ? pen.widthF() : 1;
    const double capReach = pen.capStyle() == Qt::SquareCap ? (width <= 1 ? 0.5 : width / 2) : 0;
    const QColor ink = pen.color();
    std::vector<QLineF> banded;
    std::vector<QPointF> points;
    bool laid = false;
    for (const QLineF& given : lines) {
        const QLineF line = inkGrown(given, capReach);
        const bool upright = line.x1() == line.x2() || line.y1() == line.y2();
        if (upright) {
            const bool band = line.y1() == line.y2() && std::abs(line.x2() - line.x1()) >= inkBandLength;
            if (band || !_fill.hairline(line, ink, width)) {
                banded.push_back(given);
            }
            continue;
        }
        if (width <= 1) {
            // The painter's thin-line stroker is the cheapest writer of a
            // sloped hairline; it blends two spans a pixel along the line, so
            // pieces this short stay below the thread pool's hand-over. Flat
            // ends meet without overlap.
            const double major = std::max(std::abs(given.dx()), std::abs(given.dy()));
            const int pieces = major < 1e5 && pen.capStyle() == Qt::FlatCap
                ? std::max(1, int(std::ceil(major / inkStrokedPiece)))
                : 1;
            _canvas.setPen(pen);
            for (int piece = 0; piece < pieces; ++piece) {
                _canvas.drawLine(
                    QLineF(given.pointAt(double(piece) / pieces), given.pointAt(double(piece + 1) / pieces)));
            }
            continue;
        }
        ui::NativeCoverageLayer* cover = layer();
        if (!cover) {
            banded.push_back(given);
            continue;
        }
        const double across = std::abs(line.x2() - line.x1());
        const int pieces = across < 1e5 ? std::max(1, int(std::ceil(across / inkPieceWidth))) : 1;
        points.clear();
        for (int piece = 0; piece <= pieces; ++piece) {
            points.push_back(line.pointAt(double(piece) / pieces));
        }
        cover->polyline(points.data(), qsizetype(points.size()), width);
        laid = true;
    }
    if (laid) {
        _layer->flush(ink);
    }
    if (!banded.empty()) {
        _canvas.setPen(pen);
        ui::chart_terminal::drawChartLines(_canvas, banded);
    }
}

void CompactInk::polyline(std::span<const QPointF> points, const QPen& pen)
{
    if (points.size() < 2) {
        return;
    }
    ui::NativeCoverageLayer* cover = inkPlainPen(pen) ? layer() : nullptr;
    if (!cover) {
        QPainterPath path(points.front());
        for (std::size_t i = 1; i < points.size(); ++i) {
            path.lineTo(points[i]);
        }
        _canvas.setPen(pen);
        _canvas.setBrush(Qt::NoBrush);
        _canvas.drawPath(path);
        return;
    }
    cover->polyline(points.data(), qsizetype(points.size()), pen.widthF() > 0 ? pen.widthF() : 1);
    cover->flush(pen.color());
}

void CompactInk::roundedBox(const QRectF& box, double radius, const QColor& fill, const QColor& outline)
{
    ui::NativeCoverageLayer* cover = layer();
    if (!cover) {
        _canvas.setPen(QPen(outline, 1));
        _canvas.setBrush(fill);
        _canvas.drawRoundedRect(box, radius, radius);
        _canvas.setBrush(Qt::NoBrush);
        return;
    }
    const std::vector<QPointF> inside = inkRoundedOutline(box, radius);
    cover->polygon(inside.data(), qsizetype(inside.size()));
    cover->flush(fill);
    // The outline as a ring 1 px wide centred on the edge: the outer edge one
    // way round, the inner one the other, so the middle winds to nothing.
    const std::vector<QPointF> outer = inkRoundedOutline(box.adjusted(-0.5, -0.5, 0.5, 0.5), radius + 0.5);
    std::vector<QPointF> inner = inkRoundedOutline(box.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5);
    std::reverse(inner.begin(), inner.end());
    cover->polygon(outer.data(), qsizetype(outer.size()));
    cover->polygon(inner.data(), qsizetype(inner.size()));
    cover->flush(outline);
}

} // namespace velk::app
