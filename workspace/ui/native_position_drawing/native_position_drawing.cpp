#include "workspace/ui/native_position_drawing/native_position_drawing.h"

#include "workspace/core/native_chart/chart_errors.h"
#include "workspace/core/native_chart/drawing_edit.h"
#include "workspace/core/native_chart/drawing_projection.h"
#include "workspace/ui/chart_painter/chart_pixel_fill.h"
#include "workspace/ui/native_drawing_style/native_drawing_style.h"
#include "workspace/ui/native_plot_painter/plain_glyph_run.h"
#include "workspace/ui/native_position_drawing/native_position_fill.h"
#include "workspace/ui/native_position_drawing/native_position_kept.h"
#include "workspace/ui/native_position_drawing/native_position_outline.h"

#include <QCache>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QRawFont>
#include <QTextLayout>
#include <QThread>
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
QPointF pointAlong(QPointF a, QPointF b, double t)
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

// What the painter keeps between frames is kept by the UI thread only.
bool positionOnUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

template <typename Emit>
void clippedDashes(std::span<const QPointF> contour, const QRectF& clip, double on, double off, Emit&& emit);

// A row (or column) of dashes painted once into a narrow image and then
// copied: rasterising hundreds of short antialiased dashes costs far more
// than copying them. An image is kept per pen and per placement of the
// dashes relative to the whole pixel where the run starts, so it is copied
// only where the dashes would be painted pixel for pixel; it is made the
// second time a run is seen, so a pan that moves every run each frame paints
// the dashes as before.
struct DashStripKey {
    QList<double> placement;
    QRgb color = 0;
    double width = 0;
    bool vertical = false;

    friend bool operator==(const DashStripKey&, const DashStripKey&) = default;
};

size_t qHash(const DashStripKey& key, size_t seed = 0)
{
    // The placements hold no negative zeros (see paintDashStrip), so equal
    // keys have equal bits.
    return qHashMulti(seed, qHashBits(key.placement.constData(), std::size_t(key.placement.size()) * sizeof(double)),
                      key.color, key.width, key.vertical);
}

struct DashStrip {
    // Null until the run is seen a second time.
    QImage image;
    // Where the image's top-left lies relative to the run's whole pixel.
    QPoint offset;
};

// Fewer dashes than this are painted directly.
constexpr qsizetype dashStripMinimum = 4;
// In KiB; a pending run counts one.
constexpr int dashStripBudget = 16 * 1'024;
constexpr double dashStripExtent = 1e5;

bool dashStripWholeShift(const QTransform& transform)
{
    return transform.type() <= QTransform::TxTranslate && transform.dx() == std::floor(transform.dx())
        && transform.dy() == std::floor(transform.dy());
}

// Whether the painter puts plot pixels on device pixels one to one, shifted
// by whole pixels, and blends plainly: then a copied strip equals the dashes.
bool dashStripsApply(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    return positionOnUiThread() && device && device->devicePixelRatio() == 1 && painter.opacity() == 1
        && painter.compositionMode() == QPainter::CompositionMode_SourceOver
        && dashStripWholeShift(painter.deviceTransform()) && dashStripWholeShift(painter.worldTransform());
}

// What painting a dashed contour did, to be done again while the contour,
// its clip and its pen stay the same: cutting the contour and finding its
// strips costs more than copying the strips.
struct DashReplay {
    std::vector<QPolygonF> polylines;
    // Horizontal pieces, written straight into the image where it can be.
    std::vector<QLineF> flat;
    std::vector<std::pair<QPointF, QImage>> strips;
    std::vector<QLineF> lines;
    // Whether every run long enough for a strip was copied from one.
    bool complete = true;
};

// Paints `run` (lines on one row, or one column when `vertical`) through a
// kept strip; false when the caller must paint them itself.
bool paintDashStrip(QPainter& painter, std::span<const QLineF> run, bool vertical, DashReplay* record)
{
    const auto along = [vertical](QPointF point) { return vertical ? point.y() : point.x(); };
    const double across = vertical ? run.front().x1() : run.front().y1();
    double first = std::numeric_limits<double>::infinity();
    double last = -std::numeric_limits<double>::infinity();
    for (const QLineF& line : run) {
        first = std::min({first, along(line.p1()), along(line.p2())});
        last = std::max({last, along(line.p1()), along(line.p2())});
    }
    if (!(std::abs(first) < dashStripExtent && std::abs(last) < dashStripExtent
          && std::abs(across) < dashStripExtent)) {
        return false;
    }
    const double wholeAlong = std::floor(first);
    const double wholeAcross = std::floor(across);
    DashStripKey key;
    key.placement.resize(qsizetype(run.size()) * 2 + 1);
    // Adding zero turns a negative zero positive.
    double* placement = key.placement.data();
    *placement++ = across - wholeAcross + 0.0;
    for (const QLineF& line : run) {
        *placement++ = along(line.p1()) - wholeAlong + 0.0;
        *placement++ = along(line.p2()) - wholeAlong + 0.0;
    }
    const QPen& pen = painter.pen();
    key.color = pen.color().rgba();
    key.width = pen.widthF();
    key.vertical = vertical;
    if (!(key.width > 0 && key.width < 64)) {
        return false;
    }
    static QCache<DashStripKey, DashStrip> strips(dashStripBudget);
    DashStrip* strip = strips.object(key);
    if (!strip) {
        strips.insert(std::move(key), new DashStrip, 1);
        return false;
    }
    if (strip->image.isNull()) {
        // Margins of the pen's half width and two pixels more, so that every
        // pixel the dashes touch is inside the strip.
        const int margin = int(std::ceil(key.width / 2)) + 2;
        const int length = int(std::ceil(last - wholeAlong)) + 2 * margin;
        const int thickness = 2 * margin + 1;
        auto* made = new DashStrip;
        made->offset = QPoint(-margin, -margin);
        made->image = QImage(vertical ? QSize(thickness, length) : QSize(length, thickness),
                             QImage::Format_ARGB32_Premultiplied);
        made->image.fill(Qt::transparent);
        QPainter stripPainter(&made->image);
        stripPainter.setRenderHint(QPainter::Antialiasing, true);
        stripPainter.setPen(pen);
        const QPointF shift = vertical ? QPointF(wholeAcross - margin, wholeAlong - margin)
                                       : QPointF(wholeAlong - margin, wholeAcross - margin);
        std::vector<QLineF> moved;
        moved.reserve(run.size());
        for (const QLineF& line : run) {
            moved.emplace_back(line.p1() - shift, line.p2() - shift);
        }
        stripPainter.drawLines(moved.data(), int(moved.size()));
        stripPainter.end();
        made->image = position_kept::trimmedToInk(made->image, made->offset);
        if (made->image.isNull()) {
            delete made;
            return false;
        }
        const int cost = std::max(1, int(made->image.sizeInBytes() / 1'024));
        strip = made;
        if (!strips.insert(std::move(key), made, cost)) {
            return false;
        }
    }
    const QPointF whole = vertical ? QPointF(wholeAcross, wholeAlong) : QPointF(wholeAlong, wholeAcross);
    painter.drawImage(whole + QPointF(strip->offset), strip->image);
    if (record) {
        record->strips.emplace_back(whole + QPointF(strip->offset), strip->image);
    }
    return true;
}

// Strokes a horizontal piece as the engine strokes a straight line in a
// flat-capped pen wider than 1 px: the box its width spans about the line,
// here written straight into the image. False when the painter must stroke
// it: a half width in quarters of a pixel keeps the box's edges and middle
// exactly where the engine has them.
bool strokeFlatLine(chart_terminal::ChartPixelFill& pixels, const QLineF& line, const QPen& pen)
{
    const double width = pen.widthF();
    const double half = width / 2;
    if (!pixels.direct() || line.y1() != line.y2() || line.x1() == line.x2() || pen.capStyle() != Qt::FlatCap
        || pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || !(width > 1 && width < 64)
        || half * 4 != std::floor(half * 4) || !(std::abs(line.y1()) < 1e6)) {
        return false;
    }
    pixels.fillRect(QRectF(QPointF(line.x1(), line.y1() - half), QPointF(line.x2(), line.y2() + half)), pen.color());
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

// Strokes `lines` (of one pen) that no strip took: horizontal ones straight
// into the image where they can be, the others by the painter in one call.
void strokeLines(
    QPainter& painter, chart_terminal::ChartPixelFill& pixels, std::vector<QLineF>& lines, DashReplay* record)
{
    const QPen& pen = painter.pen();
    const auto painted = std::remove_if(lines.begin(), lines.end(), [&](const QLineF& line) {
        if (!strokeFlatLine(pixels, line, pen)) {
            return false;
        }
        if (record) {
            record->flat.push_back(line);
        }
        return true;
    });
    lines.erase(painted, lines.end());
    painter.drawLines(lines.data(), int(lines.size()));
    if (record) {
        record->lines = std::move(lines);
    }
}

// Paints `lines` in one call, rows and columns of many dashes through kept
// strips. All lines share one pen, so the order they blend in does not show.
void paintDashLines(
    QPainter& painter, chart_terminal::ChartPixelFill& pixels, std::vector<QLineF>& lines, DashReplay* record)
{
    if (lines.size() < std::size_t(dashStripMinimum) || !dashStripsApply(painter)) {
        strokeLines(painter, pixels, lines, record);
        return;
    }
    std::vector<QLineF> rest;
    std::size_t start = 0;
    while (start < lines.size()) {
        const QLineF& head = lines[start];
        const bool horizontal = head.y1() == head.y2();
        const bool vertical = head.x1() == head.x2();
        std::size_t end = start + 1;
        if (horizontal != vertical) {
            while (end < lines.size()
                   && (horizontal ? lines[end].y1() == head.y1() && lines[end].y2() == head.y1()
                                  : lines[end].x1() == head.x1() && lines[end].x2() == head.x1())) {
                ++end;
            }
        }
        const std::span<const QLineF> run(lines.data() + start, end - start);
        const bool stripped = horizontal != vertical && qsizetype(run.size()) >= dashStripMinimum;
        if (!stripped || !paintDashStrip(painter, run, vertical, record)) {
            rest.insert(rest.end(), run.begin(), run.end());
            if (stripped && record) {
                record->complete = false;
            }
        }
        start = end;
    }
    strokeLines(painter, pixels, rest, record);
}

struct DashReplayKey {
    // The contour's points and the clip, negative zeros made positive so
    // that equal keys have equal bits.
    std::vector<double> place;
    QRgb color = 0;
    double width = 0;
    int cap = 0;
    int join = 0;
    // Worked out once, as the kept labels' keys are.
    size_t hash = 0;

    friend bool operator==(const DashReplayKey&, const DashReplayKey&) = default;
};

size_t qHash(const DashReplayKey& key, size_t seed = 0)
{
    return key.hash ^ seed;
}

// In KiB; counts the strips a replay holds on to.
constexpr int dashReplayBudget = 8 * 1'024;
constexpr std::size_t dashReplayLargest = 64;

int dashReplayCost(const DashReplay& replay)
{
    qsizetype bytes = qsizetype((replay.lines.size() + replay.flat.size()) * sizeof(QLineF));
    for (const QPolygonF& polyline : replay.polylines) {
        bytes += polyline.size() * qsizetype(sizeof(QPointF));
    }
    for (const auto& strip : replay.strips) {
        bytes += strip.second.sizeInBytes();
    }
    return std::max(1, int(bytes / 1'024));
}

// Strokes a contour through the drawing's stroke rule, clipped to the plot
// grown by the line width so that a far-away anchor costs nothing. Each piece
// is its own open polyline; straight pieces go to the painter in one call.
void strokeContour(QPainter& painter, chart_terminal::ChartPixelFill& pixels, std::span<const QPointF> contour,
    const QRectF& clip, bool dashed)
{
    const double on = dashed ? dashOn : std::numeric_limits<double>::infinity();
    const QPen& pen = painter.pen();
    const bool replays = dashed && contour.size() <= dashReplayLargest && pen.style() == Qt::SolidLine
        && pen.brush().style() == Qt::SolidPattern && painter.testRenderHint(QPainter::Antialiasing)
        && dashStripsApply(painter);
    static QCache<DashReplayKey, DashReplay> known(dashReplayBudget);
    DashReplayKey key;
    if (replays) {
        key.place.reserve(contour.size() * 2 + 4);
        for (const QPointF& point : contour) {
            key.place.push_back(point.x() + 0.0);
            key.place.push_back(point.y() + 0.0);
        }
        key.place.insert(key.place.end(),
                         {clip.left() + 0.0, clip.top() + 0.0, clip.width() + 0.0, clip.height() + 0.0});
        key.color = pen.color().rgba();
        key.width = pen.widthF();
        key.cap = int(pen.capStyle());
        key.join = int(pen.joinStyle());
        key.hash = qHashMulti(
            0, qHashBits(key.place.data(), key.place.size() * sizeof(double)), key.color, key.width, key.cap, key.join);
        if (const DashReplay* replay = known.object(key)) {
            // In the order they were painted: pieces round corners as they
            // were cut, then strips and lines.
            for (const QPolygonF& polyline : replay->polylines) {
                strokeBent(painter, pixels, polyline.constData(), polyline.size());
            }
            for (const QLineF& line : replay->flat) {
                if (!strokeFlatLine(pixels, line, pen)) {
                    painter.drawLine(line);
                }
            }
            for (const auto& strip : replay->strips) {
                painter.drawImage(strip.first, strip.second);
            }
            painter.drawLines(replay->lines.data(), int(replay->lines.size()));
            return;
        }
    }
    DashReplay record;
    std::vector<QLineF> lines;
    clippedDashes(contour, clip, on, dashed ? dashOff : 0, [&](const QPointF* points, qsizetype count) {
        if (count == 2) {
            lines.emplace_back(points[0], points[1]);
        } else {
            strokeBent(painter, pixels, points, count);
            if (replays) {
                record.polylines.emplace_back(QList<QPointF>(points, points + count));
            }
        }
    });
    paintDashLines(painter, pixels, lines, replays ? &record : nullptr);
    if (replays && record.complete) {
        const int cost = dashReplayCost(record);
        known.insert(std::move(key), new DashReplay(std::move(record)), cost);
    }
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
    const QFont& font = face.font;
    if (!std::isfinite(label.lineY)) {
        return;
    }
    const double room = span.second - span.first - labelPadding;
    // Shaped afresh each time: a moving chart brings new texts and rooms
    // every frame, and keeping them cost more in evictions than shaping.
    const ShapedLabel shaped = shapeLabel(label.text, face, room);
    if (shaped.shown.isEmpty()) {
        return;
    }
    const QSizeF size(shaped.width, shaped.height);
    const QPointF origin = nativePositionLabelOrigin(span, size, label.lineY, label.below);
    painter.setPen(label.color);
    position_kept::paintLabel(painter, {label.text, font.pixelSize(), font.weight(), room}, origin, shaped.ink,
                              [&] { paintLabelGlyphs(painter, origin, shaped); });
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

struct LabelTextsKey {
    int side = 0;
    double entry = 0;
    double stop = 0;
    double target = 0;
    QString text;
    int precision = 0;
    bool compact = false;
    // Worked out once, as the kept labels' keys are.
    size_t hash = 0;

    friend bool operator==(const LabelTextsKey&, const LabelTextsKey&) = default;
};

size_t qHash(const LabelTextsKey& key, size_t seed = 0)
{
    return key.hash ^ seed;
}

// Formatting the prices of every label costs more, frame after frame, than
// looking them up; the UI thread keeps them.
NativePositionLabelTexts labelTexts(const NativePositionPlan& plan, const QString& text, int precision, bool compact)
{
    if (!positionOnUiThread()) {
        return nativePositionLabelTexts(plan, text, precision, compact);
    }
    static QCache<LabelTextsKey, NativePositionLabelTexts> known(1'024);
    LabelTextsKey key{int(plan.side()), plan.entry(), plan.stop(), plan.target(), text, precision, compact};
    key.hash = qHashMulti(0, key.side, key.entry, key.stop, key.target, key.text, key.precision, key.compact);
    if (const NativePositionLabelTexts* texts = known.object(key)) {
        return *texts;
    }
    auto* made = new NativePositionLabelTexts(nativePositionLabelTexts(plan, text, precision, compact));
    NativePositionLabelTexts texts = *made;
    known.insert(std::move(key), made);
    return texts;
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
        // An outline the clip leaves whole, as most are, is copied from kept
        // pixels where it can be.
        const bool whole = clip.contains(box.adjusted(-lineWidth, -lineWidth, lineWidth, lineWidth));
        if (!drawing.dashed() && whole
            && (position_outline::strokeOutline(pixels, box, lineWidth, pen.color())
                || position_kept::paintOutline(painter, box, pen))) {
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
            const NativePositionLabelTexts texts = labelTexts(*plan, drawing.text(), precision, compact);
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
            if (!reach.contains(handle)
                || position_kept::paintHandle(painter, handle, handleRadius, handleFill(dark), ring)) {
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
