/*
 * Draws the chart's canvas, its straight lines and its watermark, and turns colour and line style
 * texts into Qt values. The background fill and the bottom edge colour share one test for whether
 * the gradient applies, so the two agree. Dashing is done in two ways: nativeDashPieces walks a
 * polyline and returns polygons that can bend, while paintNativeChartLine works out its dashes
 * from distances along a single segment. The line and watermark painters put back the painter
 * state they change.
 */
#include "workspace/ui/native_chart_appearance_painter/native_chart_appearance_painter.h"

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/ui/native_drawing_style/native_drawing_style.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <array>
#include <cmath>

namespace velk::ui {

using workspace::ChartFormatError;
using workspace::NativeChartAppearance;
using workspace::NativeChartSetting;

namespace appearance_painter_detail {

bool finitePoint(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

Q_ALWAYS_INLINE QPointF pointAlong(QPointF a, QPointF b, double t)
{
    return a + (b - a) * t;
}

} // namespace appearance_painter_detail

// The match is exact, so an empty or differently cased text throws as well instead of falling back
// to solid.
NativeChartLineStyle nativeChartLineStyle(QStringView style)
{
    if (style == u"solid") {
        return NativeChartLineStyle::solid;
    }
    if (style == u"dotted") {
        return NativeChartLineStyle::dotted;
    }
    if (style == u"dashed") {
        return NativeChartLineStyle::dashed;
    }
    throw ChartFormatError(QStringLiteral("Unknown chart line style."));
}

QColor nativeChartColor(QStringView text)
{
    const workspace::NativeChartColor color(text);
    return QColor::fromRgb(color.red(), color.green(), color.blue(), color.alpha());
}

namespace {

// Below version 2 the gradient switch alone is not enough: a version 1 appearance with the switch
// on stays flat unless its theme is "custom".
bool nativeChartPaintsGradient(const NativeChartAppearance& appearance)
{
    return appearance.flag(NativeChartSetting::gradient)
           && (appearance.version() >= 2 || appearance.text(NativeChartSetting::theme) == u"custom");
}

} // namespace

void paintNativeChartBackground(QPainter& painter, const QRectF& rect, bool dark,
                                const NativeChartAppearance& appearance)
{
    if (nativeChartPaintsGradient(appearance)) {
        // Gradient stops lie in the painter's coordinates, not relative to the filled shape, so
        // the end points come from the rectangle itself. Both share one x, which keeps the blend
        // purely vertical.
        QLinearGradient fill(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
        fill.setColorAt(0, nativeChartColor(appearance.resolvedColor(NativeChartSetting::gradientTop, dark)));
        fill.setColorAt(1, nativeChartColor(appearance.resolvedColor(NativeChartSetting::backgroundBottom, dark)));
        painter.fillRect(rect, fill);
        return;
    }
    painter.fillRect(rect, nativeChartColor(appearance.canvas(dark)));
}

QColor nativeChartBottomCanvas(bool dark, const NativeChartAppearance& appearance)
{
    return nativeChartColor(nativeChartPaintsGradient(appearance)
                                ? appearance.resolvedColor(NativeChartSetting::backgroundBottom, dark)
                                : appearance.canvas(dark));
}

QList<QPolygonF> nativeDashPieces(std::span<const QPointF> contour, double on, double off)
{
    QList<QPolygonF> pieces;
    const double period = on + off;
    // The comparisons are negated so that NaN fails them too. A positive period is also what lets
    // the walk below advance.
    if (contour.size() < 2 || !std::isfinite(period) || !(on > 0) || !(period > 0)) {
        return pieces;
    }
    // Walks the segments once; `phase` is the distance from the start of the
    // current period at the segment's first point.
    double phase = 0;
    // The dash being built. It outlives a segment: with 5 on and 4 off along (0,0), (3,0), (3,10),
    // the first piece is (0,0), (3,0), (3,2), the gap runs to (3,6), and the last piece ends at
    // (3,10).
    QPolygonF piece;
    for (std::size_t i = 1; i < contour.size(); ++i) {
        const QPointF a = contour[i - 1];
        const QPointF b = contour[i];
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        // A repeated point has no direction and would divide by zero below; skipping it leaves the
        // phase as it was.
        if (!std::isfinite(length) || length <= 0) {
            continue;
        }
        double s = 0;
        while (s < length) {
            if (phase < on) {
                const double end = std::min(length, s + (on - phase));
                // A dash carried over from the previous segment already ends at the shared corner,
                // so a start point is added just for a new one.
                if (piece.isEmpty()) {
                    piece.append(appearance_painter_detail::pointAlong(a, b, s / length));
                }
                piece.append(appearance_painter_detail::pointAlong(a, b, end / length));
                phase += end - s;
                s = end;
                if (phase >= on) {
                    pieces.append(piece);
                    piece.clear();
                }
            } else {
                // The step stops at the end of the period or of the segment, whichever comes
                // first, so no distance is left over when the phase returns to 0.
                const double end = std::min(length, s + (period - phase));
                phase += end - s;
                s = end;
                if (phase >= period) {
                    phase = 0;
                }
            }
        }
    }
    // The contour ended inside a dash, which is kept at its shorter length.
    if (piece.size() >= 2) {
        pieces.append(piece);
    }
    return pieces;
}

void paintNativeChartLine(QPainter& painter, QPointF from, QPointF to, const QColor& color, QStringView style,
                          double width)
{
    paintNativeChartLine(painter, from, to, color, nativeChartLineStyle(style), width);
}

void paintNativeChartLine(QPainter& painter, QPointF from, QPointF to, const QColor& color,
                          NativeChartLineStyle style, double width)
{
    if (!std::isfinite(width) || width <= 0 || !appearance_painter_detail::finitePoint(from) ||
        !appearance_painter_detail::finitePoint(to)) {
        return;
    }
    // Flat caps keep the cut lengths true: square or round caps would lengthen each dash by half
    // the width at both ends and narrow the gaps.
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    const QPen old = painter.pen();
    painter.setPen(pen);
    if (style == NativeChartLineStyle::solid) {
        painter.drawLine(from, to);
    } else {
        const bool dotted = style == NativeChartLineStyle::dotted;
        const double on = (dotted ? 1 : 5) * width;
        const double off = (dotted ? 3 : 4) * width;
        // The dashes of one straight segment, as nativeDashPieces cuts them,
        // without a polygon per dash: a full-width grid line has hundreds.
        const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
        const double period = on + off;
        // The last test keeps the period large enough against the length for each addition to
        // `start` to move it on, and bounds the number of dashes.
        if (std::isfinite(length) && length > 0 && std::isfinite(period) && on > 0 && period > length * 1e-9) {
            QList<QLineF> lines;
            lines.reserve(qsizetype(std::min(length / period + 2, 1e6)));
            for (double start = 0; start < length; start += period) {
                const double end = std::min(length, start + on);
                lines.emplace_back(appearance_painter_detail::pointAlong(from, to, start / length),
                                   appearance_painter_detail::pointAlong(from, to, end / length));
            }
            painter.drawLines(lines);
        }
    }
    painter.setPen(old);
}

double nativeChartWatermarkFontSize(QSizeF size, qsizetype lines)
{
    const double count = double(std::max<qsizetype>(lines, 1));
    // A 400 × 300 rectangle with 3 lines gives min(50, 50, 96) = 50; a 40 × 40 one with a single
    // line gives 5, raised to 8. Counting at least one line avoids a division by zero.
    return std::clamp(std::min({size.width() / 8, size.height() / (2 * count), 96.0}), 8.0, 96.0);
}

void paintNativeChartWatermark(QPainter& painter, const QRectF& rect, const QColor& color, const QStringList& lines)
{
    if (lines.isEmpty() || !(rect.width() > 0) || !(rect.height() > 0) || color.alpha() == 0) {
        return;
    }
    const QFont font = nativeChartFont(nativeChartWatermarkFontSize(rect.size(), lines.size()), QFont::Medium);
    const double width = std::max(0.85 * rect.width(), 1.0);
    const QFontMetricsF metrics(font);
    QStringList shown;
    shown.reserve(lines.size());
    for (const QString& line : lines) {
        shown.append(metrics.elidedText(line, Qt::ElideRight, width));
    }
    // The separator forces a break even without wrapping, so each createLine call below takes one
    // entry. The entries are cut to width beforehand because an unwrapped line would otherwise run
    // past it.
    QTextLayout layout(shown.join(QChar(QChar::LineSeparator)), font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    double widest = 0;
    double height = 0;
    layout.beginLayout();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    // Each line centred within the widest one.
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        line.setPosition(QPointF((widest - line.naturalTextWidth()) / 2, line.position().y()));
    }
    painter.save();
    // Intersecting keeps a clip the caller has already set, and the surrounding save and restore
    // undo this one.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setPen(color);
    layout.draw(&painter, QPointF(rect.center().x() - widest / 2, rect.center().y() - height / 2));
    painter.restore();
}

} // namespace velk::ui
