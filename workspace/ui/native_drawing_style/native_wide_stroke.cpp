#include "workspace/ui/native_drawing_style/native_wide_stroke.h"

#include <QImage>
#include <QLineF>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <QTransform>

#include <algorithm>
#include <array>
#include <optional>
#include <cmath>
#include <vector>

namespace velk::ui {

namespace {

// Deeper notches and mitre tips than this are visible.
constexpr double wideStrokeTolerance = 0.1;

// What the flat segments need at the points: discs for round ends and joins,
// or the mitred kites of sharper turns, each a convex pentagon (inner corner,
// outer corner of the incoming segment, the tip or the two ends of its cut,
// outer corner of the outgoing one; a whole tip repeats that corner). Small shapes one by one are
// cheap for Qt, unlike one path that holds them all.
struct WideStrokeJoins {
    std::vector<qsizetype> discs;
    std::vector<std::array<QPointF, 5>> kites;
    // Points where the line runs on almost straight and gets no join piece.
    // Two antialiased flat ends meeting there would each half-cover the
    // pixels across the line and leave a faint seam, so the segments on
    // either side reach half a pixel into each other instead; pieces are painted
    // opaque, so the overlap does not show.
    std::vector<char> smooth;
};

// How far a segment reaches past a smooth point into its neighbour.
constexpr double wideStrokeOverlap = 0.5;

// The longest run of points one segment may stand for: bounds the cost of
// thinning, which checks every point of a run against its chord.
constexpr qsizetype wideStrokeLongestRun = 48;

// Whether every point strictly between `from` and `to` lies within the
// tolerance of the chord between them, and along it (a point behind either
// end, where the line doubles back, is part of the shape).
bool wideStrokeChordCovers(const QPointF* points, qsizetype from, qsizetype to)
{
    const QPointF start = points[from];
    const QPointF d = points[to] - start;
    const double span = d.x() * d.x() + d.y() * d.y();
    if (!(span > 0)) {
        return false;
    }
    const double limit = wideStrokeTolerance * wideStrokeTolerance * span;
    for (qsizetype k = from + 1; k < to; ++k) {
        const double px = points[k].x() - start.x();
        const double py = points[k].y() - start.y();
        const double along = px * d.x() + py * d.y();
        const double cross = px * d.y() - py * d.x();
        if (!(along >= 0 && along <= span && cross * cross <= limit)) {
            return false;
        }
    }
    return true;
}

// A dense polyline (a study-like curve of a point per pixel) has most of its
// points within a tenth of a pixel of the chord of their neighbours; the
// raster engine pays for every segment it is given, so those points are left
// out. The line moves by less than the tolerance the joins already allow.
QList<QPointF> thinWideStroke(const QList<QPointF>& points)
{
    if (points.size() < 3) {
        return points;
    }
    for (const QPointF& point : points) {
        if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
            return points;
        }
    }
    const QPointF* data = points.constData();
    const qsizetype count = points.size();
    QList<QPointF> kept;
    kept.reserve(count);
    kept.append(data[0]);
    qsizetype anchor = 0;
    while (anchor + 1 < count) {
        qsizetype end = anchor + 1;
        while (end + 1 < count && end + 1 - anchor <= wideStrokeLongestRun
               && wideStrokeChordCovers(data, anchor, end + 1)) {
            ++end;
        }
        kept.append(data[end]);
        anchor = end;
    }
    return kept;
}

// How a polyline turns at point i: the unit directions in and out, the
// lengths of the two segments and the cosine of the turn. None at a repeated
// point, where the segments on either side meet as they are.
struct WideStrokeTurn {
    QPointF in;
    QPointF out;
    double inLength;
    double outLength;
    double cosine;
};

std::optional<WideStrokeTurn> wideStrokeTurn(const QList<QPointF>& points, qsizetype i)
{
    const QPointF in = points[i] - points[i - 1];
    const QPointF out = points[i + 1] - points[i];
    const double inLength = std::hypot(in.x(), in.y());
    const double outLength = std::hypot(out.x(), out.y());
    if (inLength == 0 || outLength == 0) {
        return std::nullopt;
    }
    const QPointF d1 = in / inLength;
    const QPointF d2 = out / outLength;
    return WideStrokeTurn{d1, d2, inLength, outLength, std::clamp(d1.x() * d2.x() + d1.y() * d2.y(), -1.0, 1.0)};
}

std::optional<WideStrokeJoins> wideStrokeJoins(const QList<QPointF>& points, double radius, NativeWideStrokeEnds ends)
{
    WideStrokeJoins joins;
    joins.smooth.assign(std::size_t(points.size()), 0);
    const bool round = ends == NativeWideStrokeEnds::Round;
    if (round) {
        joins.discs.push_back(0);
    }
    for (qsizetype i = 1; i + 1 < points.size(); ++i) {
        const std::optional<WideStrokeTurn> bend = wideStrokeTurn(points, i);
        if (!bend) {
            continue;
        }
        const QPointF d1 = bend->in;
        const QPointF d2 = bend->out;
        const double inLength = bend->inLength;
        const double outLength = bend->outLength;
        const double cosine = bend->cosine;
        const double turn = std::acos(cosine);
        // Flat ends leave a notch about radius × turn deep on the outer side.
        if (radius * turn < wideStrokeTolerance) {
            joins.smooth[std::size_t(i)] = 1;
            continue;
        }
        if (round) {
            joins.discs.push_back(i);
            continue;
        }
        const double side = d1.x() * d2.y() - d1.y() * d2.x() > 0 ? -1 : 1;
        const QPointF n1(-d1.y(), d1.x());
        const QPointF n2(-d2.y(), d2.x());
        const QPointF bisector = n1 + n2;
        const double bisectorLength = std::hypot(bisector.x(), bisector.y());
        if (bisectorLength < 1e-9) {
            // The line doubles back on itself.
            return std::nullopt;
        }
        // The inner corner lies on the inner bisector inside both segments, so
        // that the kite's inner edges fall where the segments already cover
        // fully and leave no seam.
        const double halfCosine = bisectorLength / 2;
        const double halfSine = std::sqrt(std::max(0.0, 1 - halfCosine * halfCosine));
        double reach = radius / halfCosine;
        if (halfSine > 0) {
            reach = std::min(reach, std::min(inLength, outLength) / halfSine);
        }
        const QPointF& v = points[i];
        const QPointF inner = v - side * bisector * (0.999 * reach / bisectorLength);
        const QPointF first = v + side * radius * n1;
        const QPointF second = v + side * radius * n2;
        // Qt's mitre limit (the pen's default 2, in widths): a tip that would
        // reach further is cut square to the bisector, its outer edges run on
        // by that length.
        const double limit = 4 * radius;
        if (radius / halfCosine > limit) {
            joins.kites.push_back({inner, first, first + d1 * limit, second - d2 * limit, second});
        } else {
            const QPointF tip = v + side * bisector * (radius / (1 + cosine));
            joins.kites.push_back({inner, first, tip, second, second});
        }
    }
    if (round) {
        joins.discs.push_back(points.size() - 1);
    }
    return joins;
}

void paintWideStrokePieces(QPainter& painter, const QList<QPointF>& points, const WideStrokeJoins& joins,
                           const QColor& color, double width)
{
    QList<QLineF> segments;
    segments.reserve(points.size() - 1);
    for (qsizetype i = 1; i < points.size(); ++i) {
        QPointF from = points[i - 1];
        QPointF to = points[i];
        const QPointF step = to - from;
        const double length = std::hypot(step.x(), step.y());
        if (length > 0) {
            const QPointF reach = step * (wideStrokeOverlap / length);
            if (joins.smooth[std::size_t(i - 1)]) {
                from -= reach;
            }
            if (joins.smooth[std::size_t(i)]) {
                to += reach;
            }
        }
        segments.append(QLineF(from, to));
    }
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLines(segments);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const double radius = width / 2;
    for (const qsizetype index : joins.discs) {
        painter.drawEllipse(points[index], radius, radius);
    }
    for (const std::array<QPointF, 5>& kite : joins.kites) {
        painter.drawConvexPolygon(kite.data(), 5);
    }
}

} // namespace

bool nativeWideStrokeMitresNearRound(const QList<QPointF>& points, double radius, double within)
{
    const double least = radius / (radius + within);
    for (qsizetype i = 1; i + 1 < points.size(); ++i) {
        const std::optional<WideStrokeTurn> bend = wideStrokeTurn(points, i);
        // A mitre reaches radius / cos(turn / 2) from its point.
        if (!bend || !(std::sqrt((1 + bend->cosine) / 2) > least)) {
            return false;
        }
    }
    return true;
}

bool strokeNativeWidePolyline(QPainter& painter, const QList<QPointF>& original, const QColor& color, double width,
                              NativeWideStrokeEnds ends)
{
    if (original.size() < 2 || !std::isfinite(width) || width <= 0) {
        return true;
    }
    const QList<QPointF> points = thinWideStroke(original);
    const std::optional<WideStrokeJoins> joins = wideStrokeJoins(points, width / 2, ends);
    if (!joins) {
        return false;
    }
    if (color.alpha() == 0) {
        return true;
    }
    QColor opaque = color;
    opaque.setAlpha(255);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (color.alpha() == 255) {
        paintWideStrokePieces(painter, points, *joins, opaque, width);
        painter.restore();
        return true;
    }
    QRectF bounds(points.first(), points.first());
    for (const QPointF& point : points) {
        bounds.setLeft(std::min(bounds.left(), point.x()));
        bounds.setRight(std::max(bounds.right(), point.x()));
        bounds.setTop(std::min(bounds.top(), point.y()));
        bounds.setBottom(std::max(bounds.bottom(), point.y()));
    }
    // Room for a mitre tip, which reaches at most the limit (two widths) out.
    const double margin = 2 * width + 2;
    const QTransform world = painter.worldTransform();
    QRect area = world.mapRect(bounds.adjusted(-margin, -margin, margin, margin)).toAlignedRect();
    if (const QPaintDevice* device = painter.device()) {
        area = area.intersected(QRect(0, 0, device->width(), device->height()));
    }
    if (area.isEmpty()) {
        painter.restore();
        return true;
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage layer((QSizeF(area.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHint(QPainter::Antialiasing, true);
        layerPainter.setTransform(world * QTransform::fromTranslate(-area.left(), -area.top()));
        paintWideStrokePieces(layerPainter, points, *joins, opaque, width);
    }
    painter.resetTransform();
    painter.setOpacity(painter.opacity() * color.alphaF());
    painter.drawImage(area.topLeft(), layer);
    painter.restore();
    return true;
}

} // namespace velk::ui
