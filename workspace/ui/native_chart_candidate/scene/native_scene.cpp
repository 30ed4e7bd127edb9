#include "workspace/ui/native_chart_candidate/scene/native_scene.h"

#include "workspace/core/native_chart/drawings/drawing_edit.h"
#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_price_format.h"
#include "workspace/core/native_chart/series/chart_time.h"
#include "workspace/core/native_chart/series/countdown.h"
#include "workspace/core/native_chart/studies/plot_appearance.h"
#include "workspace/core/native_chart/view/chart_display.h"
#include "workspace/ui/native_candles_painter/native_candles_painter.h"
#include "workspace/ui/native_chart_appearance_painter/native_chart_appearance_painter.h"
#include "workspace/ui/native_chart_axis_badges/native_chart_axis_badges.h"
#include "workspace/ui/native_chart_candidate/scene/native_camera_image.h"
#include "workspace/ui/native_chart_candidate/scene/native_line_pictures.h"
#include "workspace/ui/native_company_overlays/native_company_chart_data.h"
#include "workspace/ui/native_company_overlays/native_company_geometry.h"
#include "workspace/ui/native_company_overlays/native_company_overlays.h"
#include "workspace/ui/native_drawing_style/native_drawing_style.h"
#include "workspace/ui/native_drawing_style/native_wide_stroke.h"
#include "workspace/ui/native_orderblock/native_orderblock.h"
#include "workspace/ui/native_plot_painter/direct_image_pixels.h"
#include "workspace/ui/native_plot_painter/inline_raster.h"
#include "workspace/ui/native_plot_painter/native_coverage_layer.h"
#include "workspace/ui/native_plot_painter/native_plot_painter.h"
#include "workspace/ui/native_position_drawing/native_position_drawing.h"
#include "workspace/ui/native_profile_painter/native_profile_painter.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QLineF>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

namespace velk::ui {

namespace scene_detail {

using workspace::NativeChartAppearance;
using S = workspace::NativeChartSetting;

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(std::isfinite(alpha) ? alpha : 0.0, 0.0, 1.0)));
    return color;
}

// The opaque colour of a drawing colour text "#RRGGBB".
QColor opaque(const QString& text)
{
    QColor color(text.left(7));
    if (!color.isValid()) {
        color = QColor(0x56, 0x79, 0xEF);
    }
    color.setAlpha(255);
    return color;
}

QColor toneColor(const QString& tone, bool dark, const QColor& fallback)
{
    if (tone == u"positive") {
        return dark ? QColor(0x53, 0xD9, 0xB5) : QColor(0x08, 0x79, 0x63);
    }
    if (tone == u"negative") {
        return dark ? QColor(0xFF, 0x89, 0x96) : QColor(0xBB, 0x3B, 0x51);
    }
    if (tone == u"pending") {
        return dark ? QColor(0xFF, 0xCF, 0x75) : QColor(0x86, 0x55, 0x00);
    }
    if (tone == u"muted") {
        return dark ? QColor(0xA7, 0xB7, 0xC7) : QColor(0x53, 0x65, 0x79);
    }
    return fallback;
}

QColor handleFill(bool dark)
{
    return dark ? QColor(0x19, 0x23, 0x2D) : QColor(Qt::white);
}

// Two numbers are "the same" for a repaint only when equal; NaN never is.
bool sameNumber(double a, double b)
{
    return a == b;
}

// Restores every save the paint made, however it ended.
struct SaveGuard {
    QPainter& painter;
    int& saves;
    ~SaveGuard()
    {
        while (saves > 0) {
            painter.restore();
            --saves;
        }
    }
};

struct Frame {
    const NativeSceneFrame& f;
    const NativeChartAppearance& a;
    const NativeChartGeometry& g;
    double w;
    double h;
    QColor ink;
    QColor canvas;
};

void strokeDashed(QPainter& painter, const QPainterPath& path, double dash)
{
    // Each contour restarts the pattern at its first point.
    for (int i = 0; i < path.elementCount();) {
        QPolygonF contour;
        contour.append(QPointF(path.elementAt(i).x, path.elementAt(i).y));
        int j = i + 1;
        while (j < path.elementCount() && !path.elementAt(j).isMoveTo()) {
            contour.append(QPointF(path.elementAt(j).x, path.elementAt(j).y));
            ++j;
        }
        // Straight pieces go to Qt's fast wide-line path in one call; bent
        // ones need their joins.
        QList<QLineF> straight;
        for (const QPolygonF& piece : nativeDashPieces(contour, dash, 4)) {
            if (piece.size() == 2) {
                straight.append(QLineF(piece[0], piece[1]));
            } else {
                painter.drawPolyline(piece);
            }
        }
        painter.drawLines(straight);
        i = j;
    }
}

// The box of a closed outline that runs along the axes (a rectangle drawing,
// a zone, a band), which the raster engine fills with its own rectangle
// scan instead of the general outline filler: the same pixels for a fraction
// of the work.
std::optional<QRectF> sceneAxisAlignedBox(const QList<QPointF>& points)
{
    qsizetype corners = points.size();
    if (corners == 5 && points.last() == points.first()) {
        corners = 4;
    }
    if (corners != 4) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < 4; ++i) {
        const QPointF& a = points[i];
        const QPointF& b = points[(i + 1) % 4];
        if (!std::isfinite(a.x()) || !std::isfinite(a.y())) {
            return std::nullopt;
        }
        // Each side runs along one axis, the sides taking turns.
        const bool alongX = a.y() == b.y() && a.x() != b.x();
        const bool alongY = a.x() == b.x() && a.y() != b.y();
        const bool expectX = (i % 2 == 0) == (points[0].y() == points[1].y());
        if (!(expectX ? alongX : alongY)) {
            return std::nullopt;
        }
    }
    return QRectF(points[0], points[2]).normalized();
}

// Fills and outlines of drawings go into the image through the coverage
// layer where it paints the same shape: the raster engine hands every blend
// of more than a few dozen rows (a zone, a band, a box outline) to its pooled
// threads, and waking them costs more than the blend itself. The layer over
// the part of `reach` the painter can show, or none (the engine paints it
// then).
std::optional<NativeCoverageLayer> sceneCover(QPainter& painter, const QRectF& reach)
{
    if (!painter.testRenderHint(QPainter::Antialiasing)) {
        return std::nullopt;
    }
    QRectF visible = reach;
    if (painter.hasClipping()) {
        visible &= painter.clipBoundingRect();
    }
    if (visible.isEmpty()) {
        return std::nullopt;
    }
    return NativeCoverageLayer::onto(painter, visible.adjusted(-1, -1, 1, 1));
}

// Points the coverage layer takes as they are: finite and near the plot (it
// leaves out segments far off, where the engine clips them).
bool sceneCoverablePoints(const QList<QPointF>& points, QRectF& bounds)
{
    constexpr double near = 1e5;
    double left = std::numeric_limits<double>::infinity();
    double right = -left;
    double top = left;
    double bottom = -left;
    for (const QPointF& point : points) {
        if (!(std::abs(point.x()) < near && std::abs(point.y()) < near)) {
            return false;
        }
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    bounds = QRectF(QPointF(left, top), QPointF(right, bottom));
    return !points.isEmpty();
}

// Whether a polygon's outline is the band between two lines over the same x
// positions (an indicator band: the upper line left to right, then the lower
// one back), which the coverage layer fills as it is. With at most four
// corners no point lies twice inside the outline, so the non-zero rule of
// the coverage layer fills what the engine's odd-even rule fills as well.
bool sceneCoverableFill(const QList<QPointF>& points)
{
    const qsizetype count = points.size();
    if (count <= 4) {
        return count >= 3;
    }
    if (count % 2 != 0) {
        return false;
    }
    const qsizetype half = count / 2;
    for (qsizetype i = 0; i < half; ++i) {
        if (points[i].x() != points[count - 1 - i].x() || (i > 0 && !(points[i].x() >= points[i - 1].x()))) {
            return false;
        }
    }
    return true;
}

bool sceneCoverFill(QPainter& painter, const QList<QPointF>& points, const std::optional<QRectF>& box,
                    const QColor& colour)
{
    QRectF bounds;
    if (!sceneCoverablePoints(points, bounds) || (!box && !sceneCoverableFill(points))) {
        return false;
    }
    std::optional<NativeCoverageLayer> cover = sceneCover(painter, box ? *box : bounds);
    if (!cover) {
        return false;
    }
    if (box) {
        // As an outline, whose inside the layer lays a stretch at a time.
        const QPointF corners[4] = {box->topLeft(), box->topRight(), box->bottomRight(), box->bottomLeft()};
        cover->polygon(corners, 4);
        cover->flush(colour);
    } else if (points.size() <= 4) {
        cover->polygon(points.constData(), points.size());
        cover->flush(colour);
    } else {
        std::vector<QPointF> lower(points.crbegin(), points.crbegin() + points.size() / 2);
        cover->between(points.constData(), lower.data(), qsizetype(lower.size()), colour);
    }
    cover->paint(painter);
    return true;
}

// A solid stroke through the coverage layer: the mitred outline of a box, a
// line with flat ends (round ones for a freehand stroke). False, having
// painted nothing, where the engine must stroke it.
bool sceneCoverStroke(QPainter& painter, const QList<QPointF>& points, bool closed, const QColor& colour, double width,
                      bool freehand)
{
    QRectF bounds;
    if (!(width > 0 && width <= 16) || points.size() < 2 || !sceneCoverablePoints(points, bounds)) {
        return false;
    }
    const double half = width / 2;
    const std::optional<QRectF> box = closed ? sceneAxisAlignedBox(points) : std::nullopt;
    // A mitre reaching less than a quarter pixel beyond the round join the
    // coverage layer gives a line looks the same.
    if (closed ? !box : !freehand && !nativeWideStrokeMitresNearRound(points, half, 0.25)) {
        return false;
    }
    std::optional<NativeCoverageLayer> cover = sceneCover(painter, bounds.adjusted(-half - 1, -half - 1, half + 1, half + 1));
    if (!cover) {
        return false;
    }
    if (box) {
        // A mitred outline of a box: the outer box less the inner one, the
        // inner outline running the other way round.
        const QRectF outer = box->adjusted(-half, -half, half, half);
        const QPointF around[4] = {outer.topLeft(), outer.topRight(), outer.bottomRight(), outer.bottomLeft()};
        cover->polygon(around, 4);
        const QRectF inner = box->adjusted(half, half, -half, -half);
        if (inner.width() > 0 && inner.height() > 0) {
            const QPointF back[4] = {inner.topLeft(), inner.bottomLeft(), inner.bottomRight(), inner.topRight()};
            cover->polygon(back, 4);
        }
        cover->flush(colour);
    } else {
        cover->polylineInBands(points.constData(), points.size(), width, colour, freehand);
    }
    cover->paint(painter);
    return true;
}

void paintPrimitive(QPainter& painter, const Frame& s, const workspace::NativeDrawing& drawing,
                    const workspace::NativePrimitive& primitive, const QColor& drawingInk)
{
    const workspace::NativePrimitiveFields& p = primitive.fields();
    if (p.points.isEmpty()) {
        return;
    }
    QColor color;
    if (p.color) {
        color = opaque(*p.color);
        if (p.stroke) {
            color = nativeDrawingInk(color, s.canvas);
        }
    } else if (p.tone) {
        color = toneColor(*p.tone, s.f.dark, drawingInk);
    } else {
        color = drawingInk;
    }
    const double opacity = p.opacity.value_or(1);
    if (p.kind == u"text") {
        if (!drawing.showLabels()) {
            return;
        }
        const NativeTextBlock block =
            nativeDrawingText(p.text, withAlpha(color, opacity), p.textSize, p.maxTextWidth);
        block.paint(painter, p.points.first());
        return;
    }
    const bool closed = p.kind == u"polygon";
    // Built only where the engine strokes or fills it.
    const auto path = [&p, closed] {
        QPainterPath outline(p.points.first());
        for (qsizetype i = 1; i < p.points.size(); ++i) {
            outline.lineTo(p.points[i]);
        }
        if (closed) {
            outline.closeSubpath();
        }
        return outline;
    };
    if (p.fill) {
        const double alpha = p.fillOpacity ? *p.fillOpacity : drawing.fillOpacity() * opacity;
        const QColor fill = withAlpha(color, alpha);
        const std::optional<QRectF> box = sceneAxisAlignedBox(p.points);
        if (fill.alpha() > 0 && !sceneCoverFill(painter, p.points, box, fill)) {
            if (box) {
                painter.fillRect(*box, fill);
            } else {
                painter.fillPath(path(), fill);
            }
        }
    }
    if (!p.stroke) {
        return;
    }
    const double width = p.lineWidth.value_or(drawing.lineWidth());
    QPen pen(withAlpha(color, opacity), width);
    const bool freehand = p.kind == u"path" && (drawing.tool() == u"brush" || drawing.tool() == u"highlighter");
    pen.setCapStyle(freehand ? Qt::RoundCap : Qt::FlatCap);
    pen.setJoinStyle(freehand ? Qt::RoundJoin : Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    double dash = 0;
    if (p.lineStyle) {
        dash = *p.lineStyle == u"dotted" ? 2 : *p.lineStyle == u"dashed" ? 6 : 0;
    } else if (p.dashed.value_or(drawing.dashed())) {
        dash = 6;
    }
    if (dash > 0) {
        strokeDashed(painter, path(), dash);
    } else if (!sceneCoverStroke(painter, p.points, closed, pen.color(), width, freehand)
               && (closed
                   || !strokeNativeWidePolyline(painter, p.points, pen.color(), width,
                                                freehand ? NativeWideStrokeEnds::Round
                                                         : NativeWideStrokeEnds::FlatMitred))) {
        painter.drawPath(path());
    }
}

void paintSelection(QPainter& painter, const Frame& s, const workspace::NativeDrawing& drawing,
                    const workspace::NativeDrawingViewport& viewport, const QColor& drawingInk)
{
    painter.setBrush(handleFill(s.f.dark));
    painter.setPen(QPen(drawingInk, 2));
    for (const QPointF& handle : workspace::nativeDrawingScreenHandles(drawing, viewport)) {
        painter.drawEllipse(handle, 6.0, 6.0);
    }
    if (drawing.locked()) {
        return;
    }
    const std::optional<QRectF> box = workspace::nativeDrawingTextBox(drawing, viewport);
    if (!box) {
        return;
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(drawingInk, 0.45), 0));
    painter.drawRect(QRectF(box->left() - 3, box->top() - 2, box->width() + 6, box->height() + 4));
    const QPointF corner = workspace::nativeDrawingTextResizeHandle(*box);
    painter.setBrush(handleFill(s.f.dark));
    painter.setPen(QPen(drawingInk, 2));
    painter.drawRect(QRectF(corner.x() - 5, corner.y() - 5, 10, 10));
}

// One drawing of layer 19; the painter is translated to the plot and clipped
// to it.
void paintSceneDrawing(QPainter& painter, const Frame& s, const workspace::NativeDrawingViewport& viewport,
                       const workspace::NativeDrawing& drawing, bool selected, bool position,
                       const workspace::NativePrimitives& primitives)
{
    const NativeSceneFrame& f = s.f;
    if (position) {
        paintNativePositionDrawing(painter, drawing, viewport, s.canvas, f.dark, f.precision, selected, f.showLabels);
        return;
    }
    const QColor drawingInk = nativeDrawingInk(opaque(drawing.color()), s.canvas);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const workspace::NativePrimitive& primitive : primitives) {
        paintPrimitive(painter, s, drawing, primitive, drawingInk);
    }
    if (selected) {
        paintSelection(painter, s, drawing, viewport, drawingInk);
    }
    painter.restore();
}

// Exact equality: a kept drawing layer is reused only for the very same
// shapes, not for ones that merely round alike.
bool sceneSamePoints(const QList<QPointF>& a, const QList<QPointF>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    if (a.constData() == b.constData()) {
        return true;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!(a[i].x() == b[i].x() && a[i].y() == b[i].y())) {
            return false;
        }
    }
    return true;
}

// Two primitives alike but for their points and text widths.
bool sceneSamePrimitiveStyle(const workspace::NativePrimitiveFields& x, const workspace::NativePrimitiveFields& y)
{
    return x.kind == y.kind && x.text == y.text && x.textSize == y.textSize && x.fill == y.fill
        && x.stroke == y.stroke && x.tone == y.tone && x.dashed == y.dashed && x.opacity == y.opacity
        && x.fillOpacity == y.fillOpacity && x.color == y.color && x.lineWidth == y.lineWidth
        && x.lineStyle == y.lineStyle;
}

bool sceneSamePrimitives(const workspace::NativePrimitives& a, const workspace::NativePrimitives& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        const workspace::NativePrimitiveFields& x = a[i].fields();
        const workspace::NativePrimitiveFields& y = b[i].fields();
        if (!(sceneSamePrimitiveStyle(x, y) && x.maxTextWidth == y.maxTextWidth && sceneSamePoints(x.points, y.points))) {
            return false;
        }
    }
    return true;
}

// Whether an image laid down by `painter` at whole device pixels gives its
// own pixels: a raster device at whole device pixels, full opacity, plain
// blending.
bool sceneAligned(const QPainter& painter)
{
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = painter.device();
    if (!engine || engine->type() != QPaintEngine::Raster || !device) {
        return false;
    }
    const QTransform map = painter.deviceTransform();
    const qreal ratio = device->devicePixelRatioF();
    return map.type() <= QTransform::TxScale && map.m11() == ratio && map.m22() == ratio
        && map.dx() == std::floor(map.dx()) && map.dy() == std::floor(map.dy()) && painter.opacity() == 1
        && painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

// Whether `now` is the shape of `was` moved right by `dx` (logical pixels):
// each point moved by dx up to the rounding of the projection, which maps a
// time through the camera's whole-pixel offset. A text cut to another width
// passes where it is laid out alike at both.
bool sceneMovedPrimitive(const workspace::NativePrimitiveFields& x, const workspace::NativePrimitiveFields& y,
                         double dx)
{
    if (!sceneSamePrimitiveStyle(x, y) || x.points.size() != y.points.size()) {
        return false;
    }
    if (x.maxTextWidth != y.maxTextWidth) {
        if (x.kind != u"text" || !x.maxTextWidth || !y.maxTextWidth) {
            return false;
        }
        const NativeTextBlock a = nativeDrawingText(x.text, Qt::black, x.textSize, x.maxTextWidth);
        const NativeTextBlock b = nativeDrawingText(y.text, Qt::black, y.textSize, y.maxTextWidth);
        if (a.text() != b.text() || a.size() != b.size()) {
            return false;
        }
    }
    for (qsizetype k = 0; k < x.points.size(); ++k) {
        const QPointF& a = x.points[k];
        const QPointF& b = y.points[k];
        if (!(a.y() == b.y() && std::abs(b.x() - (a.x() + dx)) <= 1e-7 * std::max(1.0, std::abs(b.x())))) {
            return false;
        }
    }
    return true;
}

// How many of the first primitives of `now` are those of `was` moved by `dx`.
qsizetype sceneMovedPrimitives(const workspace::NativePrimitives& was, const workspace::NativePrimitives& now,
                               double dx)
{
    const qsizetype count = std::min(was.size(), now.size());
    qsizetype moved = 0;
    while (moved < count && sceneMovedPrimitive(was[moved].fields(), now[moved].fields(), dx)) {
        ++moved;
    }
    return moved;
}

// All that a drawing painted from `primitives` may touch, in device pixels
// of the plot (`ratio` to a logical pixel): its points widened by its
// strokes' mitres, and its texts' boxes. None for a shape far off or not
// finite.
std::optional<QRect> sceneDrawingReach(const workspace::NativeDrawing& drawing,
                                       const workspace::NativePrimitives& primitives, qreal ratio)
{
    constexpr double near = 1e5;
    QRectF reach;
    for (const workspace::NativePrimitive& primitive : primitives) {
        const workspace::NativePrimitiveFields& p = primitive.fields();
        if (p.points.isEmpty()) {
            continue;
        }
        QRectF box;
        if (p.kind == u"text") {
            if (!drawing.showLabels()) {
                continue;
            }
            const NativeTextBlock block = nativeDrawingText(p.text, Qt::black, p.textSize, p.maxTextWidth);
            box = QRectF(p.points.first(), block.size()).adjusted(-3, -3, 3, 3);
        } else {
            if (!sceneCoverablePoints(p.points, box)) {
                return std::nullopt;
            }
            // A mitre reaches at most a line width beyond its corner.
            const double margin = (p.stroke ? 2 * p.lineWidth.value_or(drawing.lineWidth()) : 0) + 2;
            if (!(margin < near)) {
                return std::nullopt;
            }
            box.adjust(-margin, -margin, margin, margin);
        }
        if (!(std::abs(box.left()) < near && std::abs(box.right()) < near && std::abs(box.top()) < near
              && std::abs(box.bottom()) < near)) {
            return std::nullopt;
        }
        reach |= box;
    }
    if (reach.isEmpty()) {
        return std::nullopt;
    }
    return QRectF(reach.topLeft() * ratio, reach.size() * ratio).toAlignedRect();
}

// Whether every pixel of `image` is opaque: laying it down source over then
// writes its own pixels whatever lay beneath.
bool sceneImageOpaque(const QImage& image)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        return false;
    }
    // Two pixels to a word, four words to a step: a frame-sized image is
    // read in a fraction of a millisecond.
    constexpr quint64 alphas = 0xFF000000FF000000ull;
    const int width = image.width();
    for (int row = 0; row < image.height(); ++row) {
        const uchar* line = image.constScanLine(row);
        quint64 all[4] = {alphas, alphas, alphas, alphas};
        int column = 0;
        for (; column + 8 <= width; column += 8) {
            quint64 words[4];
            std::memcpy(words, line + 4 * column, sizeof words);
            all[0] &= words[0];
            all[1] &= words[1];
            all[2] &= words[2];
            all[3] &= words[3];
        }
        quint32 rest = 0xFF000000u;
        for (; column < width; ++column) {
            quint32 pixel;
            std::memcpy(&pixel, line + 4 * column, sizeof pixel);
            rest &= pixel;
        }
        if ((all[0] & all[1] & all[2] & all[3] & alphas) != alphas || (rest & 0xFF000000u) != 0xFF000000u) {
            return false;
        }
    }
    return true;
}

void sceneText(QPainter& painter, const QString& text, QPointF topLeft, const QColor& color, double font = 10,
               double maxWidth = 200)
{
    NativeSceneRenderer::text(painter, text, topLeft, color, font, maxWidth);
}

// Layers 1 to 18 but the time-zone text: what lies under the drawings and
// follows only the camera, the canvas and the frame. Leaves the painter as it
// found it and answers the render hints the drawing layer starts from.
QPainter::RenderHints paintSceneMarket(QPainter& painter, const NativeSceneRenderer& renderer, const Frame& s,
                                       QSizeF canvasSize, NativeLinePictures& lines)
{
    lines.sweep();
    int saves = 0;
    SaveGuard guard{painter, saves};
    const NativeSceneFrame& f = s.f;
    const NativeChartAppearance& a = s.a;
    const NativeChartGeometry& g = s.g;
    const NativeChartAxisMetrics& m = g.metrics();
    const double w = s.w;
    const double h = s.h;
    const double barWidth = w / g.visibleBars();
    const QColor& ink = s.ink;
    const double textSize = a.real(S::textSize);
    const auto x = [&g](double time) { return g.x(time); };
    const auto y = [&g](double price) { return g.y(price); };
    const auto xIndex = [&g](double index) { return g.xIndex(index); };
    const workspace::BarList& bars = f.bars;

    paintNativeChartBackground(painter, QRectF(QPointF(0, 0), canvasSize), f.dark, a);

    // 3.
    painter.save();
    ++saves;
    painter.translate(g.plotLeft(), 0);

    // 4. Price rows.
    const QString& grid = a.text(S::grid);
    const int rows = std::min(m.priceTicks, 7);
    const auto gridColor = [&a](S colour) {
        QColor c = nativeChartColor(a.text(colour));
        c.setAlphaF(float(std::clamp(c.alphaF() * a.real(S::gridOpacity), 0.0, 1.0)));
        return c;
    };
    // The scale-mode buttons lie over the axis's foot whenever they may show
    // (hovering moves no label): the lowest row's price stays unwritten there.
    const bool footCovered = rows > 1 && a.text(S::scaleModesVisibility) != u"never";
    for (int i = 0; i < rows; ++i) {
        const double rowY = rows == 1 ? h * 0.5 : h * i / (rows - 1);
        if (grid == u"both" || grid == u"horizontal") {
            lines.paint(painter, {0, rowY}, {w, rowY}, gridColor(S::horizontalGridColor),
                        nativeChartLineStyle(a.text(S::horizontalGridStyle)), a.real(S::horizontalGridWidth));
        }
        if (footCovered && i == rows - 1) {
            continue;
        }
        sceneText(painter, g.formatPrice(f.precision, g.price(rowY)),
             {g.axisX() + 6, std::clamp(rowY, 0.0, std::max(h - 1.3 * textSize, 0.0))}, ink, textSize,
             m.priceLabelWidth);
    }

    // 5. Time columns.
    const workspace::NativeChartTimeZone zone = workspace::nativeChartResolveTimeZone(a.text(S::timezone));
    bool dateMode = false;
    bool showYear = false;
    if (g.end() > g.start() && !bars.isEmpty()) {
        const double first = bars[g.start()].time();
        const double last = bars[g.end() - 1].time();
        dateMode = last - first >= 86'400;
        showYear = QDateTime::fromSecsSinceEpoch(qint64(std::floor(first)), Qt::UTC).date().year()
            != QDateTime::fromSecsSinceEpoch(qint64(std::floor(last)), Qt::UTC).date().year();
    }
    const int columns = m.timeTicks;
    for (int i = 0; i < columns; ++i) {
        const double columnX = columns == 1 ? w * 0.5 : w * i / (columns - 1);
        if (grid == u"both" || grid == u"vertical") {
            lines.paint(painter, {columnX, 0}, {columnX, h}, gridColor(S::verticalGridColor),
                        nativeChartLineStyle(a.text(S::verticalGridStyle)), a.real(S::verticalGridWidth));
        }
        const workspace::NativeZonedDateTime at = zone.atSeconds(g.time(columnX));
        const QString label = dateMode ? workspace::nativeChartFormatDate(at, a.flag(S::dayOfWeekLabels),
                                                                          a.text(S::dateFormat), showYear)
                                       : workspace::nativeChartFormatTime(at, a.text(S::timeHours));
        const double left = std::clamp(columnX - m.timeLabelWidth / 2, 0.0, std::max(w - m.timeLabelWidth, 0.0));
        sceneText(painter, label, {left, h + 6}, ink, textSize, std::min(w, m.timeLabelWidth));
    }

    // 7. Scale lines.
    const QColor scaleLines = nativeChartColor(a.text(S::scaleLinesColor));
    const double border = g.axisLeft() ? 0 : w;
    paintNativeChartLine(painter, {border, 0}, {border, h}, scaleLines);
    paintNativeChartLine(painter, {0, h}, {w, h}, scaleLines);

    // 8.
    painter.save();
    ++saves;
    painter.setClipRect(QRectF(0, 0, w, h));

    // 9. Session breaks.
    if (a.flag(S::sessionBreaks) && !bars.isEmpty()) {
        std::vector<double> times;
        times.reserve(std::size_t(bars.size()));
        for (const workspace::Bar& bar : bars) {
            times.push_back(bar.time());
        }
        const QColor colour = nativeChartColor(a.text(S::sessionBreakColor));
        const QString& style = a.text(S::sessionBreakStyle);
        const double width = a.real(S::sessionBreakWidth);
        for (const qsizetype index :
             workspace::nativeChartSessionBreakIndices(times, workspace::nativeChartResolveTimeZone(QStringLiteral("exchange")))) {
            if (index >= g.start() && index < g.end()) {
                const double breakX = g.xIndex(double(index));
                paintNativeChartLine(painter, {breakX, 0}, {breakX, h}, colour, style, width);
            }
        }
    }

    // 10. Watermark.
    workspace::NativeChartWatermarkContent watermark;
    watermark.ticker = a.flag(S::watermarkTicker);
    watermark.interval = a.flag(S::watermarkInterval);
    watermark.description = a.flag(S::watermarkDescription);
    watermark.symbol = f.instrument;
    watermark.timeframe = f.timeframe;
    watermark.name = f.symbolName;
    paintNativeChartWatermark(painter, QRectF(0, 0, w, h), nativeChartColor(a.text(S::watermarkColor)),
                              workspace::nativeChartWatermarkLines(watermark));

    // 11. Maker backgrounds.
    if (f.companyData) {
        paintNativeCompanyBackgrounds(painter, *f.companyData, f.dark, x, h, w);
    }

    // 12. Volume profile.
    if (f.profile && f.profile->total() > 0) {
        const workspace::NativeProfileAppearance defaults;
        paintNativeProfile(f.profileAppearance ? *f.profileAppearance : defaults, painter, f.dark, f.showLabels,
                           *f.profile, x, barWidth, h, w, y);
    }

    // 13. Position plan.
    if (f.positionPlan) {
        const workspace::NativePositionPlan& plan = *f.positionPlan;
        const double left = 0.34 * w;
        const double right = 0.73 * w;
        const double entryY = g.y(plan.entry());
        struct Level {
            double price;
            QColor colour;
            QString label;
        };
        const Level levels[2] = {{plan.stop(), QColor(0xBD, 0x34, 0x53), QStringLiteral("SL")},
                                 {plan.target(), QColor(0x00, 0x7F, 0x73), QStringLiteral("TP")}};
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (const Level& level : levels) {
            const double levelY = g.y(level.price);
            painter.fillRect(QRectF(QPointF(left, std::min(entryY, levelY)), QPointF(right, std::max(entryY, levelY))),
                             withAlpha(level.colour, 0.11));
            painter.setPen(QPen(level.colour, 1.2));
            painter.drawLine(QLineF(left, levelY, right, levelY));
            if (f.showLabels) {
                sceneText(painter, level.label + u' ' + QString::number(level.price, 'f', 2), {left + 5, levelY + 3},
                     level.colour);
            }
        }
        painter.setPen(QPen(QColor(0x75, 0x88, 0xD7), 1.5));
        painter.drawLine(QLineF(left, entryY, right, entryY));
        if (f.showLabels) {
            sceneText(painter,
                 u"Entry " + QString::number(plan.entry(), 'f', 2) + u" · R:R "
                     + QString::number(plan.rewardToRisk(), 'f', 2),
                 {left + 5, entryY + 3}, f.dark ? QColor(Qt::white) : QColor(0, 0, 0, 221));
        }
    }

    // 14. Candles.
    const NativeBarColors noColours;
    paintNativeCandles(painter, bars, a, f.companyData ? f.companyData->barColors() : noColours,
                       g.start(), g.end(), barWidth, xIndex, y);

    // 15. Last-price line.
    QColor lastColour = ink;
    if (!bars.isEmpty()) {
        lastColour = nativeChartColor(
            workspace::nativeChartSymbolLineColor(a, f.dark, bars.last().close() >= bars.last().open()));
        if (a.flag(S::lastPriceLine)) {
            const double lastY = g.y(bars.last().close());
            lines.paint(painter, {0, lastY}, {w, lastY}, lastColour, NativeChartLineStyle::dashed,
                        a.real(S::symbolLineWidth));
        }
    }

    // 16. Practice position.
    if (f.replayPosition) {
        struct Row {
            QString label;
            std::optional<double> price;
            QColor colour;
            QStringView style;
        };
        const workspace::NativeReplayPosition& position = *f.replayPosition;
        const Row rowsOfPractice[3] = {
            {QStringLiteral("Practice entry"), position.entryPrice(), QColor(0x54, 0x6C, 0xE3), u"solid"},
            {QStringLiteral("Practice SL"), position.stop(), QColor(0xE1, 0x53, 0x5B), u"dashed"},
            {QStringLiteral("Practice TP"), position.target(), QColor(0x16, 0x8B, 0x78), u"dashed"},
        };
        for (const Row& row : rowsOfPractice) {
            if (!row.price) {
                continue;
            }
            const double rowY = g.y(*row.price);
            if (!std::isfinite(rowY) || rowY < 0 || rowY > h) {
                continue;
            }
            paintNativeChartLine(painter, {0, rowY}, {w, rowY}, row.colour, row.style, 1.4);
            const double left = std::max(w - 166, 48.0);
            sceneText(painter, row.label + u' ' + renderer.priceText(*row.price),
                 {left, std::clamp(rowY - 15, 0.0, std::max(h - 15, 0.0))}, row.colour, 10, w - left);
        }
    }

    // 17. High and low.
    const std::optional<workspace::NativeChartVisiblePrices> visible = workspace::nativeChartVisiblePrices(
        bars, workspace::NativeChartFirstBar(g.start()), workspace::NativeChartEndBar(g.end()));
    if (visible && a.flag(S::showHighLowLines)) {
        for (const double price : {visible->high, visible->low}) {
            const double lineY = g.y(price);
            paintNativeChartLine(painter, {0, lineY}, {w, lineY}, ink, NativeChartLineStyle::dotted, 1);
        }
    }

    // 18. Overlay study plots.
    const double baselineY = g.transform().project(0) * h;
    const workspace::NativePlotAppearance defaultPlot;
    for (const workspace::NativeStudyInstance& study : f.overlayStudies) {
        if (!study.result()) {
            continue;
        }
        const workspace::NativeStudyResult& result = *study.result();
        for (const auto& [name, values] : result.plots()) {
            if (!values) {
                continue;
            }
            const int* offset = result.offsets().find(name);
            const workspace::NativePlotAppearance* own = study.configuration().appearance().find(name);
            paintNativePlot(painter, *values, g.end(), offset ? *offset : 0, g.start(), own ? *own : defaultPlot,
                            barWidth, baselineY, xIndex, y);
        }
    }

    return painter.renderHints();
}

} // namespace scene_detail

std::shared_ptr<const QList<workspace::NativeForecastBar>> nativeForecastBars(const workspace::BarList& bars,
                                                                             const QString& timeframe)
{
    struct Memo {
        std::shared_ptr<const QList<workspace::NativeForecastBar>> list =
            std::make_shared<const QList<workspace::NativeForecastBar>>();
        // Held, so that the buffer's address cannot be reused by another list
        // while it is the key.
        workspace::BarList source;
        QString timeframe;
        std::optional<std::tuple<qsizetype, double, double, double>> key;
        bool filled = false;
    };
    static Memo memo;
    const std::optional<qint64> seconds = workspace::nativeChartIntervalSeconds(timeframe);
    if (!seconds) {
        return std::make_shared<const QList<workspace::NativeForecastBar>>();
    }
    std::optional<std::tuple<qsizetype, double, double, double>> key;
    if (!bars.isEmpty()) {
        key = std::tuple{bars.size(), bars.last().high(), bars.last().low(), bars.last().close()};
    }
    // The key compares numbers by value, so a NaN price never matches.
    if (memo.filled && workspace::sameBarList(memo.source, bars) && memo.timeframe == timeframe && memo.key == key) {
        return memo.list;
    }
    auto list = std::make_shared<QList<workspace::NativeForecastBar>>();
    list->reserve(bars.size());
    for (const workspace::Bar& bar : bars) {
        list->append({bar.time(), bar.time() + double(*seconds), bar.high(), bar.low(), bar.close()});
    }
    memo.source = bars;
    memo.timeframe = timeframe;
    memo.key = key;
    memo.list = std::move(list);
    memo.filled = true;
    return memo.list;
}

bool NativeSceneFrame::shouldRepaint(const NativeSceneFrame& old) const
{
    using scene_detail::sameNumber;
    return timeframe != old.timeframe || live != old.live || revision != old.revision
        || !workspace::sameBarList(bars, old.bars) || (bars.isEmpty() != old.bars.isEmpty()) || dark != old.dark
        || orderBlocks != old.orderBlocks || companyData != old.companyData || precision != old.precision
        || profile != old.profile || profileAppearance != old.profileAppearance || positionPlan != old.positionPlan
        || replayPosition != old.replayPosition || showLabels != old.showLabels || selectedId != old.selectedId
        || appearance != old.appearance || !sameNumber(size.width(), old.size.width())
        || !sameNumber(size.height(), old.size.height());
}

NativeSceneRenderer::NativeSceneRenderer(std::shared_ptr<const NativeSceneFrame> frame)
    : _frame(std::move(frame))
    , _lines(std::make_unique<NativeLinePictures>())
{
}

NativeSceneRenderer::~NativeSceneRenderer() = default;

qsizetype NativeSceneRenderer::linePictures() const
{
    return _lines->count();
}

std::shared_ptr<const NativeChartGeometry> NativeSceneRenderer::geometry()
{
    if (!_frame->view) {
        throw workspace::ChartArgumentError(QStringLiteral("Chart camera required"));
    }
    return _geometryCache.resolve(_frame->bars, *_frame->view, _frame->size, _frame->appearance, _frame->precision);
}

QString NativeSceneRenderer::priceText(double price) const
{
    const QString& precision = _frame->appearance
        ? _frame->appearance->text(workspace::NativeChartSetting::pricePrecision)
        : QString();
    return workspace::nativeChartFormatPrice(_frame->precision, precision, price);
}

workspace::NativeDrawingViewport NativeSceneRenderer::drawingViewport(const NativeChartGeometry& g) const
{
    const NativeSceneFrame& f = *_frame;
    workspace::NativeDrawingViewportFields fields = g.drawingViewportFields();
    fields.measureText = [](const QString& text, double size) { return measureNativeDrawingText(text, size); };
    fields.formatPrice = [this](double price) { return priceText(price); };
    fields.bars = f.bars;
    fields.volumeCache = f.volumeCache;
    fields.dataKey = f.dataKey;
    fields.forecastBars = *nativeForecastBars(f.bars, f.timeframe);
    if (f.now) {
        fields.now = double(std::floor(double(f.now->now().toMSecsSinceEpoch()))) / 1000;
    }
    if (const std::optional<qint64> seconds = workspace::nativeChartIntervalSeconds(f.timeframe)) {
        fields.barIntervalSeconds = double(*seconds);
    }
    return workspace::NativeDrawingViewport(std::move(fields));
}

qsizetype NativeSceneRenderer::statusBarIndex(const NativeChartGeometry& g, qsizetype barCount,
                                              const std::optional<QPointF>& crosshair)
{
    if (barCount <= 0) {
        return -1;
    }
    if (!crosshair) {
        return barCount - 1;
    }
    const double index = std::floor(g.firstIndex() + crosshair->x() / g.plotWidth() * g.visibleBars());
    return qsizetype(std::clamp(std::isfinite(index) ? index : double(barCount - 1), 0.0, double(barCount - 1)));
}

QString NativeSceneRenderer::statusText(qsizetype j) const
{
    using S = workspace::NativeChartSetting;
    const NativeSceneFrame& f = *_frame;
    if (!f.appearance || j < 0 || j >= f.bars.size()) {
        return {};
    }
    const workspace::NativeChartAppearance& a = *f.appearance;
    const workspace::Bar& bar = f.bars[j];
    const QString title = workspace::nativeChartTitle(a, f.symbolName, f.instrument);
    QStringList parts;
    if (!title.isEmpty()) {
        parts.append(title);
    }
    if (a.flag(S::showChartValues)) {
        parts.append(u"O " + priceText(bar.open()) + u"  H " + priceText(bar.high()) + u"  L " + priceText(bar.low())
                     + u"  C " + priceText(bar.close()));
    }
    if (a.flag(S::showBarChangeValues)) {
        if (const std::optional<workspace::NativeChartBarChange> change = workspace::nativeChartBarChange(f.bars, j)) {
            QString part = (change->change >= 0 ? QStringLiteral("+") : QString()) + priceText(change->change);
            if (change->percent) {
                part += u" (" + QString::number(*change->percent, 'f', 2) + u"%)";
            }
            parts.append(part);
        }
    }
    if (a.flag(S::showVolume)) {
        parts.append(u"Vol " + QString::number(bar.volume(), 'f', 0));
    }
    return parts.join(u" · ");
}

void NativeSceneRenderer::text(QPainter& painter, const QString& text, QPointF topLeft, const QColor& color,
                               double font, double maxWidth)
{
    const NativeTextBlock block = nativeDrawingText(text, color, font, std::max(maxWidth, 1.0));
    block.paint(painter, topLeft);
}

void NativeSceneRenderer::paint(QPainter& painter, QSizeF canvasSize)
{
    const auto paintHere = [this, &painter, canvasSize] {
        int saves = 0;
        scene_detail::SaveGuard guard{painter, saves};
        try {
            paintFrame(painter, canvasSize, saves);
        } catch (const std::exception&) {
            // A paint runs inside the event loop: a failure keeps what was
            // painted so far rather than ending the program.
        } catch (...) {
        }
    };
    // Into an image, the frame is painted on one pool thread while this one
    // waits: the raster engine then fills inline instead of handing each
    // large fill to its pooled threads. What the paint reads of the UI
    // thread's (the camera, the caches of geometry, forecast bars and texts)
    // is used by one thread at a time.
    const QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image) {
        paintHere();
        return;
    }
    const QCoreApplication* app = QCoreApplication::instance();
    const bool uiThread = app && QThread::currentThread() == app->thread();
    paintInline([&paintHere, uiThread] {
        const NativeUiTextCachesLoan loan(uiThread);
        paintHere();
    });
}

bool NativeSceneRenderer::SceneBaseKey::operator==(const SceneBaseKey& other) const
{
    return geometry == other.geometry && canvas.width() == other.canvas.width()
        && canvas.height() == other.canvas.height() && pixels == other.pixels && ratio == other.ratio
        && offset == other.offset && hints == other.hints;
}

std::vector<NativeSceneRenderer::SceneDrawing>
NativeSceneRenderer::projectSceneDrawings(const workspace::NativeDrawingViewport& viewport,
                                          std::exception_ptr& failure) const
{
    const NativeSceneFrame& f = *_frame;
    std::vector<SceneDrawing> layer;
    layer.reserve(std::size_t(f.drawings.size()));
    for (const workspace::NativeDrawingRef& drawing : f.drawings) {
        if (!drawing || !drawing->visible()) {
            continue;
        }
        SceneDrawing entry{drawing, f.selectedId && drawing->id() == *f.selectedId, false, {}};
        // The position painter takes every drawing it has a plan for.
        if (nativePositionDrawingPlan(*drawing)) {
            entry.position = true;
        } else {
            try {
                entry.primitives = workspace::projectNativeDrawing(*drawing, viewport);
            } catch (const workspace::NativeDrawingUnavailable&) {
                continue;
            } catch (const workspace::ChartArgumentError&) {
                continue;
            } catch (...) {
                // Any other failure ends the layer there, once what lies
                // under it and the drawings before it are painted.
                failure = std::current_exception();
                return layer;
            }
        }
        layer.push_back(std::move(entry));
    }
    return layer;
}

NativeSceneRenderer::SceneBase NativeSceneRenderer::paintSceneBase(
    QPainter& painter, QSizeF canvasSize, const std::shared_ptr<const NativeChartGeometry>& geometry,
    const workspace::NativeDrawingViewport& viewport, const std::vector<SceneDrawing>& layer)
{
    using namespace scene_detail;
    const NativeSceneFrame& f = *_frame;
    const NativeChartAppearance& a = *f.appearance;
    const NativeChartGeometry& g = *geometry;
    const Frame s{f, a, g, g.plotWidth(), g.plotHeight(), nativeChartColor(a.ink(f.dark)),
                  nativeChartColor(a.canvas(f.dark))};

    // The market is kept as an image only where laying the image down gives
    // its own pixels: a raster device at whole device pixels, full opacity,
    // plain blending.
    QPaintDevice* device = painter.device();
    const QTransform map = painter.deviceTransform();
    const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
    const bool cacheable = sceneAligned(painter) && canvasSize.width() > 0 && canvasSize.height() > 0
        && canvasSize.width() * ratio <= 16'384 && canvasSize.height() * ratio <= 16'384;
    if (!cacheable) {
        return {paintSceneMarket(painter, *this, s, canvasSize, *_lines), false};
    }
    const auto sameLayer = [](const std::vector<SceneDrawing>& x, const std::vector<SceneDrawing>& y) {
        return std::equal(x.cbegin(), x.cend(), y.cbegin(), y.cend(), [](const SceneDrawing& p, const SceneDrawing& q) {
            return p.drawing == q.drawing && p.selected == q.selected && p.position == q.position
                && sceneSamePrimitives(p.primitives, q.primitives);
        });
    };
    SceneBaseKey key{geometry,
                     canvasSize,
                     QSize(int(std::ceil(canvasSize.width() * ratio)), int(std::ceil(canvasSize.height() * ratio))),
                     ratio,
                     QPoint(int(map.dx()), int(map.dy())),
                     int(painter.renderHints())};
    if (_sceneBaseKey && *_sceneBaseKey == key && (!_sceneBaseHoldsDrawings || sameLayer(_sceneBaseDrawings, layer))) {
        painter.drawImage(QPointF(0, 0), _sceneBase);
        return {_sceneBaseHints, _sceneBaseHoldsDrawings};
    }
    // A camera seen once (a pan, a zoom) is painted directly: the image pays
    // off only from the second paint with the same camera (the pointer or the
    // clock moved). So is a drawing layer that changed under a still camera
    // (a forecast the clock settled), and a see-through market, found when
    // its image was built: laid over the target's own pixels, the image would
    // round a level apart from painting over them.
    const bool seen = _sceneBaseSeen && *_sceneBaseSeen == key;
    if (!seen || _sceneBaseSeeThrough || !sameLayer(_sceneDrawingsSeen, layer)) {
        if (!seen) {
            _sceneBaseSeeThrough = false;
        }
        _sceneBaseKey.reset();
        _sceneBase = QImage();
        _sceneBaseDrawings.clear();
        _sceneBaseHoldsDrawings = false;
        _sceneBaseSeen = key;
        _sceneDrawingsSeen = layer;
        return {paintSceneMarket(painter, *this, s, canvasSize, *_lines), false};
    }
    _sceneBase = QImage(key.pixels, QImage::Format_ARGB32_Premultiplied);
    _sceneBase.setDevicePixelRatio(ratio);
    _sceneBase.fill(Qt::transparent);
    _sceneBaseHoldsDrawings = false;
    _sceneBaseDrawings.clear();
    // The drawing layer's own pixels over the market's are the target's only
    // where both images are alike: the drawings then blend over the same
    // pixels in the same format either way.
    const bool drawingsFit = device->devType() == QInternal::Image
        && static_cast<const QImage*>(device)->format() == QImage::Format_ARGB32_Premultiplied;
    {
        QPainter base(&_sceneBase);
        base.setRenderHints(painter.renderHints());
        base.setRenderHints(~painter.renderHints(), false);
        try {
            _sceneBaseHints = paintSceneMarket(base, *this, s, canvasSize, *_lines);
            _sceneBaseSeeThrough = !sceneImageOpaque(_sceneBase);
            // The time-zone text lies below the plot, outside the drawings'
            // clip, so painting the drawings before it changes no pixel.
            if (drawingsFit && !_sceneBaseSeeThrough) {
                base.save();
                base.translate(g.plotLeft(), 0);
                base.setClipRect(QRectF(0, 0, s.w, s.h));
                base.setRenderHints(_sceneBaseHints);
                base.setRenderHints(~_sceneBaseHints, false);
                for (const SceneDrawing& entry : layer) {
                    paintSceneDrawing(base, s, viewport, *entry.drawing, entry.selected, entry.position,
                                      entry.primitives);
                }
                base.restore();
                _sceneBaseHoldsDrawings = true;
                _sceneBaseDrawings = layer;
            }
        } catch (...) {
            // What was painted before the failure stays, as it would have
            // without the image.
            base.end();
            painter.drawImage(QPointF(0, 0), _sceneBase);
            _sceneBase = QImage();
            _sceneBaseSeen.reset();
            _sceneDrawingsSeen.clear();
            _sceneBaseHoldsDrawings = false;
            _sceneBaseDrawings.clear();
            throw;
        }
    }
    if (_sceneBaseSeeThrough) {
        _sceneBase = QImage();
        return {paintSceneMarket(painter, *this, s, canvasSize, *_lines), false};
    }
    _sceneBaseKey = std::move(key);
    painter.drawImage(QPointF(0, 0), _sceneBase);
    return {_sceneBaseHints, _sceneBaseHoldsDrawings};
}

void NativeSceneRenderer::paintFrame(QPainter& painter, QSizeF canvasSize, int& saves)
{
    using namespace scene_detail;
    const NativeSceneFrame& f = *_frame;
    if (!f.appearance) {
        return;
    }
    const NativeChartAppearance& a = *f.appearance;

    // 1 and 2: a geometry that cannot be built leaves the background alone.
    std::shared_ptr<const NativeChartGeometry> geometryObject;
    try {
        geometryObject = geometry();
    } catch (...) {
        paintNativeChartBackground(painter, QRectF(QPointF(0, 0), canvasSize), f.dark, a);
        return;
    }
    const NativeChartGeometry& g = *geometryObject;
    const NativeChartAxisMetrics& m = g.metrics();
    const double w = g.plotWidth();
    const double h = g.plotHeight();
    const Frame s{f, a, g, w, h, nativeChartColor(a.ink(f.dark)), nativeChartColor(a.canvas(f.dark))};
    const QColor& ink = s.ink;
    const double textSize = a.real(S::textSize);
    const auto x = [&g](double time) { return g.x(time); };
    const auto y = [&g](double price) { return g.y(price); };
    const workspace::BarList& bars = f.bars;
    const std::optional<QDateTime> now = f.now ? std::optional<QDateTime>(f.now->now()) : std::nullopt;

    // 1 to 18 (but 6), and 19 where it paints the same, from the cache where
    // the camera has not moved.
    const workspace::NativeDrawingViewport viewport = drawingViewport(g);
    std::exception_ptr failure;
    const std::vector<SceneDrawing> layer = projectSceneDrawings(viewport, failure);
    const SceneBase base = failure ? SceneBase{paintSceneMarket(painter, *this, s, canvasSize, *_lines), false}
                                   : paintSceneBase(painter, canvasSize, geometryObject, viewport, layer);
    const QPainter::RenderHints drawingHints = base.hints;

    // 3.
    painter.save();
    ++saves;
    painter.translate(g.plotLeft(), 0);
    const workspace::NativeChartTimeZone zone = workspace::nativeChartResolveTimeZone(a.text(S::timezone));

    // 6. Time-zone text.
    const qint64 nowMicros = (now ? *now : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch() * 1000;
    text(painter, zone.offsetLabel(nowMicros), {g.axisX() + 5, h + 6}, ink, std::min(textSize, 12.0),
         m.priceAxisWidth - 10);

    // 8.
    painter.save();
    ++saves;
    painter.setClipRect(QRectF(0, 0, w, h));
    painter.setRenderHints(drawingHints);
    painter.setRenderHints(~drawingHints, false);

    // What the badges take from layers 15, 17 and 18.
    QColor lastColour = ink;
    if (!bars.isEmpty()) {
        lastColour = nativeChartColor(
            workspace::nativeChartSymbolLineColor(a, f.dark, bars.last().close() >= bars.last().open()));
    }
    const std::optional<workspace::NativeChartVisiblePrices> visible = workspace::nativeChartVisiblePrices(
        bars, workspace::NativeChartFirstBar(g.start()), workspace::NativeChartEndBar(g.end()));
    const workspace::NativePlotAppearance defaultPlot;

    // 19. Drawings.
    if (!base.drawings) {
        paintDrawingLayer(painter, layer, geometryObject,
                          [&s, &viewport](QPainter& target, const SceneDrawing& entry,
                                          const workspace::NativePrimitives& primitives) {
                              paintSceneDrawing(target, s, viewport, *entry.drawing, entry.selected, entry.position,
                                                primitives);
                          });
    }
    if (failure) {
        std::rethrow_exception(failure);
    }

    // 20 and 21 share their label boxes.
    QList<QRectF> labels;
    if (f.companyData && !bars.isEmpty()) {
        const NativeCompanyGeometry company(bars, int(g.start()), x, y, g.visibleBars(), h, g.high(), g.low(), w);
        paintNativeCompanyData(painter, *f.companyData, company, f.dark, f.live ? now : std::nullopt, labels,
                               f.showLabels, a.companyVisibility());
    }
    if (f.orderBlocks) {
        for (const NativeOrderBlock& block : *f.orderBlocks) {
            paintNativeOrderBlock(painter, block, QRectF(0, 0, w, h), f.dark, labels, f.showLabels, x, y);
        }
    }

    // 22. Draft anchors.
    if (!f.draftAnchors.isEmpty()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0x70, 0x57, 0xE8), 1.5));
        for (const workspace::NativeAnchor& anchor : f.draftAnchors) {
            painter.drawEllipse(QPointF(g.x(anchor.time()), g.y(anchor.price())), 4.0, 4.0);
        }
    }

    // 23. The status line is a layer of its own (NativeStatusLineLayer): it
    // follows the crosshair, which must not repaint the scene.

    // 24.
    painter.restore();
    --saves;

    // 25. Price-axis badges.
    QList<NativeChartAxisBadge> badges;
    if ((a.flag(S::showSymbolValue) || a.flag(S::showSymbolName)) && !bars.isEmpty()) {
        const workspace::Bar& last = bars.last();
        std::optional<QString> countdown;
        if (f.live && a.flag(S::countdown) && now) {
            countdown = workspace::nativeCandleCountdown(f.timeframe, *now, last.time());
        }
        std::optional<double> reference;
        if (g.end() > g.start()) {
            reference = bars[g.start()].close();
        }
        const workspace::NativeChartLastValueText value = workspace::nativeChartLastValueText(
            g.formatPrice(f.precision, last.close()), a.text(S::symbolValueMode), f.precision,
            a.text(S::pricePrecision), reference, last.close());
        QStringList lines;
        if (a.flag(S::showSymbolName)) {
            lines.append(f.instrument);
        }
        if (a.flag(S::showSymbolValue)) {
            lines.append(value.lines());
        }
        if (countdown) {
            lines.append(*countdown);
        }
        badges.append({QStringLiteral("symbol"), g.y(last.close()), lines, lastColour, 100});
    }
    if (visible && a.flag(S::showHighLowValues)) {
        badges.append({QStringLiteral("high"), g.y(visible->high), {priceText(visible->high)}, ink, 10});
        badges.append({QStringLiteral("low"), g.y(visible->low), {priceText(visible->low)}, ink, 10});
    }
    if (a.flag(S::showIndicatorScaleNames) || a.flag(S::showIndicatorScaleValues)) {
        for (const workspace::NativeStudyInstance& study : f.overlayStudies) {
            if (!study.result()) {
                continue;
            }
            for (const auto& [name, values] : study.result()->plots()) {
                const workspace::NativePlotAppearance* own = study.configuration().appearance().find(name);
                const workspace::NativePlotAppearance& plot = own ? *own : defaultPlot;
                if (!plot.visible() || !values || values->empty() || !std::isfinite(values->back())) {
                    continue;
                }
                const double lastValue = values->back();
                QStringList lines;
                if (a.flag(S::showIndicatorScaleNames)) {
                    lines.append(study.configuration().name() + u" · " + name);
                }
                if (a.flag(S::showIndicatorScaleValues)) {
                    lines.append(workspace::nativeChartFormatPrice(f.precision, a.text(S::pricePrecision), lastValue));
                }
                badges.append({u"study:" + study.configuration().id() + u':' + name,
                               g.transform().project(lastValue) * h, lines, nativeChartColor(plot.color()), 20});
            }
        }
    }
    paintNativeChartAxisBadges(painter, badges, a.flag(S::noOverlappingLabels), textSize, h, m.priceAxisWidth,
                               g.axisX());

    // 26.
    painter.restore();
    --saves;
}

struct NativeSceneKeptDrawings {
    struct Kept {
        workspace::NativeDrawingRef drawing;
        // As projected at the last frame.
        workspace::NativePrimitives primitives;
        // The first `laid` primitives as painted, none without: packed for
        // laying straight into the target's pixels where the frame can,
        // else as an image.
        QImage image;
        PackedPremultipliedImage packed;
        bool holds(bool direct) const { return direct ? !packed.isNull() : !image.isNull(); }
        qsizetype laid = 0;
        // Device pixels from the plot's top-left corner at the last frame:
        // what the image holds, and all that its primitives reach.
        QRect held;
        QRect reach;
    };
    // The last frame's camera and what its drawings were painted with.
    std::shared_ptr<const NativeChartGeometry> geometry;
    std::shared_ptr<const workspace::NativeChartAppearance> appearance;
    bool dark = false;
    qreal ratio = 1;
    std::vector<Kept> drawings;
};

void NativeSceneRenderer::adoptKeptDrawings(NativeSceneRenderer& older)
{
    _keptDrawings = std::move(older._keptDrawings);
    std::swap(_lines, older._lines);
}

void NativeSceneRenderer::paintDrawingLayer(QPainter& painter, const std::vector<SceneDrawing>& layer,
                                            const std::shared_ptr<const NativeChartGeometry>& geometry,
                                            const SceneDrawingPaint& paintOne)
{
    using Kept = NativeSceneKeptDrawings::Kept;
    _keptDrawingsLaid = 0;
    const NativeSceneFrame& f = *_frame;
    const NativeChartGeometry& g = *geometry;
    if (!scene_detail::sceneAligned(painter)) {
        _keptDrawings.reset();
        for (const SceneDrawing& entry : layer) {
            paintOne(painter, entry, entry.primitives);
        }
        return;
    }
    const qreal ratio = painter.device()->devicePixelRatioF();
    // The pan since the last frame, in device pixels; none when the camera
    // did more than pan (a zoom, a new price range or size) or what the
    // drawings are painted with changed.
    std::optional<int> move;
    if (NativeSceneKeptDrawings* kept = _keptDrawings.get(); kept && kept->ratio == ratio && kept->dark == f.dark
        && nativeSameAppearance(kept->appearance, f.appearance)) {
        const std::optional<int> dx = nativeCameraMove(*kept->geometry, g);
        if (dx && *dx != 0 && *dx * ratio == std::floor(*dx * ratio)) {
            move = int(*dx * ratio);
        }
    }
    if (!move) {
        _keptDrawings = std::make_shared<NativeSceneKeptDrawings>();
        _keptDrawings->appearance = f.appearance;
        _keptDrawings->dark = f.dark;
        _keptDrawings->ratio = ratio;
    }
    NativeSceneKeptDrawings& kept = *_keptDrawings;
    const int dx = move.value_or(0);
    const QRect plot(0, 0, int(std::ceil(g.plotWidth() * ratio)), int(std::ceil(g.plotHeight() * ratio)));
    // A drawing's image holds a quarter of the plot's width beyond either
    // edge, so that a pan brings it in from there without a new paint; all
    // images together hold at most four plots' worth.
    const int beyond = plot.width() / 4;
    const QRect window = plot.adjusted(-beyond, 0, beyond, 0);
    qint64 room = 4 * qint64(plot.width()) * plot.height();
    // The image, then the primitives after those it holds as they are. Most
    // of a drawing's image is clear (a slanted line's box, the space between
    // a brush's strokes) or one fill: where the target's pixels are the
    // painter's own, only its packed pixels are kept and laid.
    const std::optional<DirectImagePixels> direct = directImagePixels(painter);
    const auto lay = [this, &painter, &paintOne, &direct, ratio](const SceneDrawing& entry, const Kept& kept) {
        if (direct) {
            const QPoint at = kept.held.topLeft() + QPoint(int(direct->dx), int(direct->dy));
            kept.packed.layOver(*direct, at);
        } else {
            painter.drawImage(QPointF(kept.held.left() / ratio, kept.held.top() / ratio), kept.image);
        }
        ++_keptDrawingsLaid;
        if (kept.laid < entry.primitives.size()) {
            paintOne(painter, entry, entry.primitives.mid(kept.laid));
        }
    };
    QHash<const workspace::NativeDrawing*, Kept*> before;
    for (Kept& entry : kept.drawings) {
        before.insert(entry.drawing.get(), &entry);
    }
    std::vector<Kept> next;
    next.reserve(layer.size());
    try {
        for (const SceneDrawing& entry : layer) {
            // A selected drawing shows its handles, a position its own
            // painter's picture: both are painted as they are.
            if (entry.selected || entry.position) {
                paintOne(painter, entry, entry.primitives);
                continue;
            }
            Kept* old = before.take(entry.drawing.get());
            // Only shapes that the last pan moved alike are worth an image:
            // those that change as the camera moves (cut to the plot's edge,
            // a label held inside it) are painted as they are, after it.
            const qsizetype moved =
                old ? scene_detail::sceneMovedPrimitives(old->primitives, entry.primitives, dx / ratio) : 0;
            Kept now{entry.drawing, entry.primitives, {}, {}, 0, {}, {}};
            if (old && old->holds(direct.has_value()) && old->laid <= moved) {
                now.reach = old->reach.translated(dx, 0);
                now.held = old->held.translated(dx, 0);
                const QRect shows = now.reach & plot;
                if (shows.isEmpty() || now.held.contains(shows)) {
                    now.image = std::move(old->image);
                    now.packed = std::move(old->packed);
                    now.laid = old->laid;
                    lay(entry, now);
                    room -= qint64(now.held.width()) * now.held.height();
                    next.push_back(std::move(now));
                    continue;
                }
            }
            const std::optional<QRect> reach =
                moved > 0 ? scene_detail::sceneDrawingReach(*entry.drawing, entry.primitives.first(moved), ratio)
                          : std::nullopt;
            const QRect held = reach ? *reach & window : QRect();
            const qint64 size = qint64(held.width()) * held.height();
            if (held.isEmpty() || size > room) {
                paintOne(painter, entry, entry.primitives);
                next.push_back(std::move(now));
                continue;
            }
            now.image = QImage(held.size(), QImage::Format_ARGB32_Premultiplied);
            now.image.setDevicePixelRatio(ratio);
            now.image.fill(Qt::transparent);
            now.laid = moved;
            now.held = held;
            now.reach = *reach;
            {
                QPainter own(&now.image);
                own.setRenderHints(painter.renderHints());
                own.setRenderHints(~painter.renderHints(), false);
                own.translate(-held.left() / ratio, -held.top() / ratio);
                paintOne(own, entry, entry.primitives.first(moved));
            }
            if (direct) {
                now.packed = PackedPremultipliedImage(now.image);
                now.image = QImage();
            }
            lay(entry, now);
            room -= size;
            next.push_back(std::move(now));
        }
    } catch (...) {
        // Some kept images have gone to `next`: start again from none.
        _keptDrawings.reset();
        throw;
    }
    kept.drawings = std::move(next);
    kept.geometry = geometry;
}

NativeSceneLayer::NativeSceneLayer(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void NativeSceneLayer::invalidate()
{
    _dirty = true;
    update();
}

void NativeSceneLayer::setFrame(std::shared_ptr<const NativeSceneFrame> frame)
{
    const bool repaint = !_renderer || !frame || frame->shouldRepaint(_renderer->frame());
    std::unique_ptr<NativeSceneRenderer> older = std::move(_renderer);
    _renderer = frame ? std::make_unique<NativeSceneRenderer>(std::move(frame)) : nullptr;
    if (_renderer && older) {
        _renderer->adoptKeptDrawings(*older);
    }
    // A new frame over the same camera and clock keeps listening to them: the
    // chart view makes frames from inside the camera's own notification.
    const NativeSceneFrame* f = _renderer ? &_renderer->frame() : nullptr;
    _viewLink.follow(f ? f->view.data() : nullptr, &workspace::NativeChartCamera::changed, this,
                     [this] { invalidate(); });
    _clockLink.follow(f ? f->now.data() : nullptr, &NativeChartClock::changed, this, [this] { invalidate(); });
    if (repaint) {
        invalidate();
    }
}

void NativeSceneLayer::resizeEvent(QResizeEvent*)
{
    _dirty = true;
}

void NativeSceneLayer::paintEvent(QPaintEvent* event)
{
    ++_paints;
    // The picture is kept between frames, so that a layer above it (the live
    // stroke, the crosshair) exposing it costs a copy, not a new frame.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (_dirty || _picture.size() != pixels) {
        _picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _picture.setDevicePixelRatio(ratio);
        _picture.fill(Qt::transparent);
        if (_renderer) {
            QPainter painter(&_picture);
            _renderer->paint(painter, QSizeF(size()));
        }
        ++_renders;
        _dirty = false;
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(event->rect(), _picture,
                      QRectF(QPointF(event->rect().topLeft()) * ratio, QSizeF(event->rect().size()) * ratio));
}

} // namespace velk::ui

#include "moc_native_scene.cpp"
