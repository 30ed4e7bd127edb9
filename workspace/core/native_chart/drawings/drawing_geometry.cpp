/*
 * Builds line, path, polygon and text primitives and appends them to the kit's one list. The
 * composite helpers go through the basic ones: a box label is a polygon followed by a label, and a
 * ratio guide is a line followed by a label, so call order decides what is painted on top. Text
 * size, line width and background come from the drawing, while plot size, price format and text
 * measuring come from the viewport. The kit holds references to both, so they must outlive it.
 */
#include "workspace/core/native_chart/drawings/drawing_geometry.h"

#include "workspace/core/native_chart/series/chart_errors.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace velk::workspace {

void NativeGeometry::line(QPointF a, QPointF b, std::optional<bool> dashed, std::optional<double> opacity)
{
    _primitives.append(
        NativePrimitive({.kind = QStringLiteral("line"), .points = {a, b}, .dashed = dashed, .opacity = opacity}));
}

void NativeGeometry::path(QList<QPointF> points, std::optional<double> opacity)
{
    _primitives.append(NativePrimitive({.kind = QStringLiteral("path"), .points = std::move(points), .opacity = opacity}));
}

void NativeGeometry::polygon(QList<QPointF> points, std::optional<QString> tone)
{
    _primitives.append(NativePrimitive({.kind = QStringLiteral("polygon"),
                                        .points = std::move(points),
                                        .fill = _drawing.showBackground(),
                                        .tone = std::move(tone)}));
}

QString NativeGeometry::price(double value) const
{
    if (_viewport.fields().formatPrice) {
        return _viewport.fields().formatPrice(value);
    }
    // Without a formatter the magnitude picks the precision: -2.5 gives "-2.500" and 0.5 gives
    // "0.500000".
    return QString::number(value, 'f', std::abs(value) >= 1 || std::isnan(value) ? 3 : 6);
}

QString NativeGeometry::ratio(double numerator, double denominator)
{
    // The sign is dropped below, so ratio(-3, 2) and ratio(3, 2) both give "1.500".
    if (denominator == 0 || std::abs(denominator) < 1e-12) {
        return QStringLiteral("n/a");
    }
    // Adding 0.0 turns a negative zero into a plain one.
    return QString::number(std::abs(numerator / denominator) + 0.0, 'f', 3);
}

void NativeGeometry::ratioGuide(QPointF a, QPointF b, const QString& text)
{
    if (!_drawing.showRatios()) {
        return;
    }
    line(a, b, true, 0.65);
    // The text starts 3 px right of and 18 px above the midpoint: for a guide from (0, 0) to (100,
    // 40) that is (53, 2).
    label(mix(a, b, 0.5) + QPointF(3, -18), text, 0.85);
}

QSizeF NativeGeometry::measure(const QString& text, double size, bool utf16Units) const
{
    if (_viewport.fields().measureText) {
        return _viewport.fields().measureText(text, size);
    }
    // The estimate takes 0.6 of the text size per character of the longest line and 1.3 per line:
    // "ab\nabcd" at size 10 gives 24 by 26.
    const QStringList lines = text.split(QLatin1Char('\n'));
    qsizetype longest = 0;
    for (const QString& line : lines) {
        // A character outside the basic plane counts as two UTF-16 units but one code point, so
        // the estimate for a box is never narrower than the one for its label.
        longest = std::max(longest, utf16Units ? line.size() : line.toUcs4().size());
    }
    return {double(longest) * size * 0.6, double(lines.size()) * size * 1.3};
}

void NativeGeometry::label(QPointF point, const QString& text, std::optional<double> scale,
                           std::optional<QString> tone)
{
    if (text.isEmpty()) {
        return;
    }
    const double size = _drawing.textSize() * scale.value_or(1);
    const QSizeF box = measure(text, size, false);
    // The two points are opposite corners of the text's box, and textSize is stored already
    // scaled.
    _primitives.append(NativePrimitive({.kind = QStringLiteral("text"),
                                        .points = {point, point + QPointF(box.width(), box.height())},
                                        .text = text,
                                        .textSize = size,
                                        .tone = std::move(tone)}));
}

void NativeGeometry::boxLabel(QPointF point, const QString& text, std::optional<QString> tone)
{
    if (text.isEmpty()) {
        return;
    }
    const QSizeF box = measure(text, _drawing.textSize(), true);
    // The padding is twice the text's (6, 4) offset, which centres it: a 40 by 13 text at (10, 20)
    // gets the far corner (62, 41) and starts at (16, 24).
    const QPointF corner = point + QPointF(box.width() + 12, box.height() + 8);
    polygon({point, {corner.x(), point.y()}, corner, {point.x(), corner.y()}}, tone);
    label(point + QPointF(6, 4), text, std::nullopt, tone);
}

void NativeGeometry::arrowHead(QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    // Coinciding points give no direction, and the division below would be by zero.
    if (length < 1e-9) {
        return;
    }
    const QPointF u = d / length;
    const QPointF n(-u.y(), u.x());
    // The head grows with the line width but never below 7 px. For a width of 1 and an arrow from
    // (0, 0) to (100, 0), the strokes end at (93, 3.15) and (93, -3.15).
    const double size = std::max(3 * _drawing.lineWidth(), 7.0);
    line(b, b - u * size + n * 0.45 * size);
    line(b, b - u * size - n * 0.45 * size);
}

void NativeGeometry::ray(QPointF a, QPointF b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    if (std::abs(dx) + std::abs(dy) < 1e-9) {
        line(a, b);
        return;
    }
    // f counts steps of b - a until the first plot edge, so the smallest candidate wins. In a 400
    // by 300 plot, a (100, 100) and b (200, 150) give 3 for the right edge and 4 for the bottom,
    // so the ray ends at (400, 250).
    double f = std::numeric_limits<double>::infinity();
    if (dx > 0) {
        f = std::min(f, (_viewport.width() - a.x()) / dx);
    } else if (dx < 0) {
        f = std::min(f, -a.x() / dx);
    }
    if (dy > 0) {
        f = std::min(f, (_viewport.height() - a.y()) / dy);
    } else if (dy < 0) {
        f = std::min(f, -a.y() / dy);
    }
    if (!std::isfinite(f) || f < 0) {
        return;
    }
    line(a, a + (b - a) * f);
}

std::pair<QPointF, QPointF> NativeGeometry::extended(QPointF a, QPointF b, std::optional<bool> left,
                                                     std::optional<bool> right) const
{
    const bool toLeft = left.value_or(_drawing.extendLeft());
    const bool toRight = right.value_or(_drawing.extendRight());
    const double width = _viewport.width();
    const double height = _viewport.height();
    QPointF first = a;
    QPointF second = b;
    if (std::abs(b.x() - a.x()) >= 1e-9) {
        const double slope = (b.y() - a.y()) / (b.x() - a.x());
        // Left and right mean sides of the plot, not a and b, so the end that moves depends on
        // which point lies further left. Only x is brought to the edge; y follows the slope and
        // may fall outside the plot.
        const bool bLeft = b.x() < a.x();
        if (toLeft) {
            (bLeft ? second : first) = QPointF(0, a.y() - a.x() * slope);
        }
        if (toRight) {
            (bLeft ? first : second) = QPointF(width, a.y() + (width - a.x()) * slope);
        }
        return {first, second};
    }
    // A vertical segment has no left or right end, so left extends a and right extends b, each
    // away from the other point.
    const bool down = b.y() >= a.y();
    if (toLeft) {
        first = QPointF(a.x(), down ? 0 : height);
    }
    if (toRight) {
        second = QPointF(b.x(), down ? height : 0);
    }
    return {first, second};
}

bool nativeToolIn(QStringView tool, std::initializer_list<std::u16string_view> ids)
{
    for (const std::u16string_view id : ids) {
        if (tool == QStringView(id.data(), qsizetype(id.size()))) {
            return true;
        }
    }
    return false;
}

void requireNativeAnchors(const NativeDrawing& drawing, const QList<QPointF>& points, int needed)
{
    if (points.size() < needed) {
        throw ChartArgumentError(drawing.tool() + QStringLiteral(" needs ") + QString::number(needed)
                                 + QStringLiteral(" anchors"));
    }
}

} // namespace velk::workspace
