#include "workspace/ui/native_position_drawing/native_position_drawing.h"

#include "workspace/core/native_chart/drawings/drawing_edit.h"
#include "workspace/core/native_chart/drawings/drawing_projection.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/ui/chart_painter/chart_pixel_fill.h"
#include "workspace/ui/native_drawing_style/native_drawing_style.h"
#include "workspace/ui/native_plot_painter/plain_glyph_run.h"
#include "workspace/ui/native_position_drawing/native_position_fill.h"
#include "workspace/ui/native_position_drawing/native_position_outline.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QRawFont>
#include <QTextLayout>
#include <QTransform>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace velk::ui {

namespace position_drawing_detail {

using workspace::NativeAnchor;
using workspace::NativeDrawing;
using workspace::NativePlanSide;
using workspace::NativePositionPlan;

constexpr double zoneOutlineAlpha = 0.7;
constexpr double dashOn = 5;
constexpr double dashOff = 4;
constexpr double labelInset = 2;
constexpr double labelGap = 4;
constexpr double labelMinimumRoom = 36;
constexpr double labelPadding = 8;
constexpr double handleRadius = 6;
constexpr double handleRing = 2;

QColor profitColor(bool dark)
{
    return dark ? QColor(0x53, 0xD9, 0xB5) : QColor(0x08, 0x79, 0x63);
}

QColor lossColor(bool dark)
{
    return dark ? QColor(0xFF, 0x89, 0x96) : QColor(0xBB, 0x3B, 0x51);
}

QColor handleFill(bool dark)
{
    return dark ? QColor(0x19, 0x23, 0x2D) : QColor(0xFF, 0xFF, 0xFF);
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(std::isfinite(alpha) ? alpha : 0.0, 0.0, 1.0)));
    return color;
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', std::clamp(decimals, 0, 12));
}

// Liang–Barsky: the parameter range of a→b inside `clip`, if any.
std::optional<std::pair<double, double>> clipSegment(QPointF a, QPointF b, const QRectF& clip)
{
    double t0 = 0;
    double t1 = 1;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - clip.left(), clip.right() - a.x(), a.y() - clip.top(), clip.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) {
                return std::nullopt;
            }
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0) {
            t0 = std::max(t0, r);
        } else {
            t1 = std::min(t1, r);
        }
        if (t0 > t1) {
            return std::nullopt;
        }
    }
    return std::pair{t0, t1};
}

// The far end is `b` itself, not a + (b − a), which may miss it by a last
// bit: a piece turning a corner then keeps its segments upright.
Q_ALWAYS_INLINE QPointF pointAlong(QPointF a, QPointF b, double t)
{
    return t == 1 ? b : a + (b - a) * t;
}

// The first line of a label text, with "…" when more lines follow, since a
// chart label has one line.
QString firstLine(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            return text.left(i) + QChar(0x2026);
        }
    }
    return text;
}

template <typename Emit>
void clippedDashes(std::span<const QPointF> contour, const QRectF& clip, double on, double off, Emit&& emit);

// Whether horizontal pieces in `pen` can be written straight into the image
// as the engine strokes a straight line in a flat-capped pen wider than 1 px:
// the box its width spans about the line. A half width in quarters of a
// pixel keeps the box's edges and middle exactly where the engine has them.
bool flatLinesDirect(const chart_terminal::ChartPixelFill& pixels, const QPen& pen)
{
    const double width = pen.widthF();
    const double half = width / 2;
    return pixels.direct() && pen.capStyle() == Qt::FlatCap && pen.style() == Qt::SolidLine
        && pen.brush().style() == Qt::SolidPattern && width > 1 && width < 64 && half * 4 == std::floor(half * 4);
}

// Writes a horizontal piece in a pen `flatLinesDirect` takes; false when the
// painter must stroke it.
bool strokeFlatLine(chart_terminal::ChartPixelFill& pixels, const QLineF& line, double half, const QColor& colour)
{
    if (line.y1() != line.y2() || line.x1() == line.x2() || !(std::abs(line.y1()) < 1e6)) {
        return false;
    }
    pixels.fillRect(QRectF(QPointF(line.x1(), line.y1() - half), QPointF(line.x2(), line.y2() + half)), colour);
    return true;
}

// Whether `pen` strokes as the direct writers of upright lines assume:
// solid, flat ends, and mitres that a right angle never takes past their
// limit.
bool uprightPen(const QPen& pen)
{
    return pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern && !pen.isCosmetic()
        && pen.capStyle() == Qt::FlatCap && pen.joinStyle() == Qt::MiterJoin && pen.miterLimit() >= 1.5;
}

// Strokes a piece that turns corners, straight into the image where it can.
void strokeBent(QPainter& painter, chart_terminal::ChartPixelFill& pixels, const QPointF* points, qsizetype count)
{
    const QPen& pen = painter.pen();
    if (!uprightPen(pen) || !position_outline::strokeUpright(pixels, points, count, pen.widthF(), pen.color())) {
        painter.drawPolyline(points, int(count));
    }
}

// Strokes a contour through the drawing's stroke rule, clipped to the plot
// grown by the line width: only the dashes that can show are cut and laid,
// so a far-away anchor costs nothing. Each piece is its own open polyline:
// pieces round corners first, then the straight ones, horizontal ones
// straight into the image where they can be and the rest by the painter in
// one call.
void strokeContour(QPainter& painter, chart_terminal::ChartPixelFill& pixels, std::span<const QPointF> contour,
    const QRectF& clip, bool dashed)
{
    const double on = dashed ? dashOn : std::numeric_limits<double>::infinity();
    const QPen& pen = painter.pen();
    std::vector<QLineF> lines;
    clippedDashes(contour, clip, on, dashed ? dashOff : 0, [&](const QPointF* points, qsizetype count) {
        if (count == 2) {
            lines.emplace_back(points[0], points[1]);
        } else {
            strokeBent(painter, pixels, points, count);
        }
    });
    if (flatLinesDirect(pixels, pen)) {
        const double half = pen.widthF() / 2;
        const QColor colour = pen.color();
        const auto painted = std::remove_if(
            lines.begin(), lines.end(), [&](const QLineF& line) { return strokeFlatLine(pixels, line, half, colour); });
        lines.erase(painted, lines.end());
    }
    painter.drawLines(lines.data(), int(lines.size()));
}

struct Label {
    QString text;
    double lineY = 0;
    bool below = true;
    QColor color;
};

// A label as shaped: its shown (elided) text, its advance and its glyphs.
struct ShapedLabel {
    QString shown;
    double width = 0;
    QList<QGlyphRun> glyphs;
    // Where the glyphs lie relative to the label's origin.
    QRectF ink;
    double height = 0;
};

// The labels' font in the forms their layout needs.
struct LabelFace {
    QFont font;
    QFontMetricsF metrics;
    QRawFont raw;
};

// Lays `text` out on one line; its glyphs and natural width.
QList<QGlyphRun> layOutLine(const QString& text, const QFont& font, double& width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    // Kept past endLayout(), so that the glyph runs do not shape the text a
    // second time.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    width = line.naturalTextWidth();
    return layout.glyphRuns();
}

ShapedLabel shapeLabel(const QString& text, const LabelFace& face, double room)
{
    const QFont& font = face.font;
    const QFontMetricsF& metrics = face.metrics;
    ShapedLabel shaped;
    shaped.height = metrics.height();
    PlainGlyphRun plain;
    int kept = -1;
    if (layOutPlainGlyphs(face.raw, text, plain) && (kept = elidePlainGlyphs(face.raw, plain, room)) >= 0) {
        shaped.shown = kept == text.size() ? text : text.left(kept) + QChar(0x2026);
        shaped.width = plain.width;
        shaped.glyphs = { plain.owned(face.raw, metrics.ascent()) };
        shaped.ink = shaped.glyphs.front().boundingRect();
        return shaped;
    }
    // Most labels fit: shaped once, they need no eliding.
    shaped.shown = firstLine(text);
    shaped.glyphs = layOutLine(shaped.shown, font, shaped.width);
    if (!(shaped.width <= room)) {
        shaped.shown = metrics.elidedText(shaped.shown, Qt::ElideRight, std::max(room, 0.0));
        if (shaped.shown.isEmpty()) {
            shaped.glyphs.clear();
            return shaped;
        }
        shaped.glyphs = layOutLine(shaped.shown, font, shaped.width);
    }
    for (const QGlyphRun& run : shaped.glyphs) {
        shaped.ink = shaped.ink.united(run.boundingRect());
    }
    return shaped;
}

void paintLabelGlyphs(QPainter& painter, QPointF origin, const ShapedLabel& shaped)
{
    // The glyph positions are relative to the line's top, the ascent above
    // the baseline.
    for (const QGlyphRun& run : shaped.glyphs) {
        painter.drawGlyphRun(origin, run);
    }
}

void paintLabel(QPainter& painter, const Label& label, const LabelFace& face, std::pair<double, double> span)
{
    if (!std::isfinite(label.lineY)) {
        return;
    }
    const double room = span.second - span.first - labelPadding;
    const ShapedLabel shaped = shapeLabel(label.text, face, room);
    if (shaped.shown.isEmpty()) {
        return;
    }
    const QSizeF size(shaped.width, shaped.height);
    const QPointF origin = nativePositionLabelOrigin(span, size, label.lineY, label.below);
    painter.setPen(label.color);
    paintLabelGlyphs(painter, origin, shaped);
}

} // namespace position_drawing_detail

std::optional<workspace::NativePositionPlan> nativePositionDrawingPlan(const workspace::NativeDrawing& drawing)
{
    using namespace position_drawing_detail;
    if (!workspace::isNativePositionDrawing(drawing)) {
        return std::nullopt;
    }
    const QList<NativeAnchor>& anchors = drawing.anchors();
    const NativePlanSide side = drawing.tool() == u"long_position" ? NativePlanSide::long_ : NativePlanSide::short_;
    try {
        return NativePositionPlan(side, anchors[0].price(), anchors[1].price(), anchors[2].price());
    } catch (const workspace::ChartArgumentError&) {
        return std::nullopt;
    }
}

NativePositionGeometry nativePositionGeometry(const workspace::NativeDrawing& drawing,
                                              const workspace::NativeDrawingViewport& viewport)
{
    NativePositionGeometry geometry;
    const QList<workspace::NativeAnchor> handles = workspace::nativeDrawingHandles(drawing);
    for (const workspace::NativeAnchor& handle : handles) {
        geometry.handles.append(viewport.project(handle));
    }
    if (geometry.handles.size() < 4) {
        return geometry;
    }
    geometry.left = geometry.handles[0].x();
    geometry.right = std::max(geometry.left + 1, geometry.handles[3].x());
    geometry.entryY = geometry.handles[0].y();
    geometry.stopY = geometry.handles[1].y();
    geometry.targetY = geometry.handles[2].y();
    return geometry;
}

bool nativePositionLabelsCompact(double left, double right, double plotWidth)
{
    return std::min(plotWidth, right) - std::max(left, 0.0) < nativePositionCompactWidth;
}

NativePositionLabelTexts nativePositionLabelTexts(const workspace::NativePositionPlan& plan, const QString& text,
                                                  int precision, bool compact)
{
    using position_drawing_detail::fixed;
    const QString trimmed = text.trimmed();
    const QString prefix = trimmed.isEmpty() ? QString() : trimmed + u" · ";
    NativePositionLabelTexts texts;
    if (compact) {
        const double ratio = std::abs(plan.target() - plan.entry()) / std::abs(plan.stop() - plan.entry());
        texts.target = u"TP " + fixed(plan.target(), precision);
        texts.entry = prefix + fixed(plan.entry(), precision) + u" · " + fixed(ratio, 2) + u"R";
        texts.stop = u"SL " + fixed(plan.stop(), precision);
        return texts;
    }
    texts.target = u"Target " + fixed(plan.target(), precision) + u" · +" + fixed(plan.targetDistance(), precision)
        + u" (" + fixed(plan.targetPercent(), 2) + u"%)";
    texts.entry = prefix + u"Entry " + fixed(plan.entry(), precision) + u" · R:R 1:" + fixed(plan.rewardToRisk(), 2);
    texts.stop = u"Stop " + fixed(plan.stop(), precision) + u" · \u2212" + fixed(plan.stopDistance(), precision)
        + u" (" + fixed(plan.stopPercent(), 2) + u"%)";
    return texts;
}

std::optional<std::pair<double, double>> nativePositionLabelSpan(double left, double right, double plotWidth)
{
    using namespace position_drawing_detail;
    const double l = std::max(left, labelInset);
    const double r = std::min(right, plotWidth - labelInset);
    if (!(r - l >= labelMinimumRoom)) {
        return std::nullopt;
    }
    return std::pair{l, r};
}

QPointF nativePositionLabelOrigin(std::pair<double, double> span, QSizeF size, double lineY, bool below)
{
    using namespace position_drawing_detail;
    const double x = (span.first + span.second - size.width()) / 2;
    const double y = below ? lineY + labelGap : lineY - size.height() - labelGap;
    return {x, y};
}

namespace position_drawing_detail {

// The cut behind nativeClippedDashPieces, handing each piece to `emit` as it
// closes, so that a painter need not gather them into polygons first.
template <typename Emit>
void clippedDashes(std::span<const QPointF> contour, const QRectF& clip, double on, double off, Emit&& emit)
{
    const bool solid = std::isinf(on) && on > 0;
    const double period = on + off;
    if (contour.size() < 2 || !(on > 0) || (!solid && !(std::isfinite(period) && period > 0))) {
        return;
    }
    // `along` is the contour length before the current segment; a piece stays
    // open across a corner only while it runs on without a break.
    double along = 0;
    QVarLengthArray<QPointF, 8> piece;
    bool open = false;
    const auto close = [&] {
        if (open && piece.size() >= 2) {
            emit(piece.constData(), piece.size());
        }
        piece.clear();
        open = false;
    };
    for (std::size_t i = 1; i < contour.size(); ++i) {
        const QPointF a = contour[i - 1];
        const QPointF b = contour[i];
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        if (!std::isfinite(length)) {
            close();
            continue;
        }
        if (length <= 0) {
            continue;
        }
        const auto inside = clipSegment(a, b, clip);
        if (!inside) {
            close();
            along += length;
            continue;
        }
        const double s0 = inside->first * length;
        const double s1 = inside->second * length;
        if (s0 > 0) {
            close();
        }
        if (solid) {
            if (!open) {
                piece.append(pointAlong(a, b, s0 / length));
                open = true;
            }
            piece.append(pointAlong(a, b, s1 / length));
            if (inside->second < 1) {
                close();
            }
            along += length;
            continue;
        }
        // Dashes are counted along the whole contour, so each keeps the phase
        // it has on the uncut contour.
        const double from = along + s0;
        const double to = along + s1;
        for (double k = std::floor(from / period); k * period < to; k += 1) {
            const double dashStart = k * period;
            const double dashEnd = dashStart + on;
            const double a0 = std::max(dashStart, from);
            const double a1 = std::min(dashEnd, to);
            if (a1 <= a0) {
                continue;
            }
            const bool continues = open && s0 == 0 && a0 == from;
            if (!continues) {
                close();
                piece.append(pointAlong(a, b, (a0 - along) / length));
                open = true;
            }
            piece.append(pointAlong(a, b, (a1 - along) / length));
            if (dashEnd <= to || s1 < length) {
                close();
            }
        }
        along += length;
    }
    close();
}

} // namespace position_drawing_detail

QList<QPolygonF> nativeClippedDashPieces(std::span<const QPointF> contour, const QRectF& clip, double on, double off)
{
    QList<QPolygonF> pieces;
    position_drawing_detail::clippedDashes(contour, clip, on, off, [&](const QPointF* points, qsizetype count) {
        pieces.append(QPolygonF(QList<QPointF>(points, points + count)));
    });
    return pieces;
}

bool paintNativePositionDrawing(QPainter& painter, const workspace::NativeDrawing& drawing,
                                const workspace::NativeDrawingViewport& viewport, const QColor& canvas, bool dark,
                                int precision, bool selected, bool showLabels)
{
    using namespace position_drawing_detail;
    const std::optional<NativePositionPlan> plan = nativePositionDrawingPlan(drawing);
    if (!plan) {
        return false;
    }
    const NativePositionGeometry g = nativePositionGeometry(drawing, viewport);
    const double plotWidth = viewport.width();
    const double lineWidth = drawing.lineWidth();
    const QRectF clip = QRectF(0, 0, plotWidth, viewport.height()).adjusted(-lineWidth, -lineWidth, lineWidth, lineWidth);
    QColor own(drawing.color());
    own.setAlpha(255);
    const QColor ink = nativeDrawingInk(own, canvas);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    // Solid outlines and horizontal pieces of lines are written straight into
    // the image where they can be: the engine's pixels without its stroker,
    // its set-up per stroke or its hand-off of long blends to its thread pool.
    chart_terminal::ChartPixelFill pixels(painter);

    const auto zone = [&](double zoneY, const QColor& color) {
        const double top = std::min(g.entryY, zoneY);
        const double bottom = std::max(g.entryY, zoneY);
        if (drawing.showBackground()) {
            const QRectF fill = QRectF(QPointF(g.left, top), QPointF(g.right, bottom)).intersected(clip);
            // The engine blends a long span faster than a direct write, and
            // the bands keep every blend on this thread.
            if (fill.isValid()) {
                position_fill::fillZone(painter, fill, withAlpha(color, drawing.fillOpacity()));
            }
        }
        QPen pen(withAlpha(color, zoneOutlineAlpha), lineWidth);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        const QRectF box(QPointF(g.left, top), QPointF(g.right, bottom));
        // An outline the clip leaves whole, as most are, is written straight
        // into the image where it can be.
        const bool whole = clip.contains(box.adjusted(-lineWidth, -lineWidth, lineWidth, lineWidth));
        if (!drawing.dashed() && whole && position_outline::strokeOutline(pixels, box, lineWidth, pen.color())) {
            return;
        }
        const QPointF outline[5] = {{g.left, top}, {g.right, top}, {g.right, bottom}, {g.left, bottom}, {g.left, top}};
        strokeContour(painter, pixels, outline, clip, drawing.dashed());
    };
    zone(g.targetY, profitColor(dark));
    zone(g.stopY, lossColor(dark));

    QPen entryPen(ink, lineWidth);
    entryPen.setCapStyle(Qt::FlatCap);
    painter.setPen(entryPen);
    const QPointF entryLine[2] = {{g.left, g.entryY}, {g.right, g.entryY}};
    strokeContour(painter, pixels, entryLine, clip, drawing.dashed());

    if (showLabels && drawing.showLabels()) {
        if (const auto span = nativePositionLabelSpan(g.left, g.right, plotWidth)) {
            const bool compact = nativePositionLabelsCompact(g.left, g.right, plotWidth);
            const NativePositionLabelTexts texts = nativePositionLabelTexts(*plan, drawing.text(), precision, compact);
            const QFont font = nativeChartFont(drawing.textSize(), QFont::DemiBold);
            const LabelFace face { font, QFontMetricsF(font), QRawFont::fromFont(font) };
            const Label labels[3] = {
                {texts.target, g.targetY, g.targetY > g.entryY, profitColor(dark)},
                {texts.entry, g.entryY, true, ink},
                {texts.stop, g.stopY, g.stopY > g.entryY, lossColor(dark)},
            };
            for (const Label& label : labels) {
                paintLabel(painter, label, face, *span);
            }
        }
    }

    if (selected) {
        const QRectF reach = clip.adjusted(-handleRadius - handleRing, -handleRadius - handleRing,
                                           handleRadius + handleRing, handleRadius + handleRing);
        QPen ring(ink, handleRing);
        for (const QPointF& handle : g.handles) {
            if (!reach.contains(handle)) {
                continue;
            }
            painter.setPen(Qt::NoPen);
            painter.setBrush(handleFill(dark));
            painter.drawEllipse(handle, handleRadius, handleRadius);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(ring);
            painter.drawEllipse(handle, handleRadius, handleRadius);
        }
    }
    painter.restore();
    return true;
}

} // namespace velk::ui
