/*
 * Turns one stored drawing into a list of primitives in plot pixels, in painting order.
 * projectNativeDrawing checks the viewport, offers the drawing to the volume, version 1 and
 * tool-family projectors in that order, and otherwise projects the anchors to points, checks their
 * number and picks a helper by tool id. The helpers append to one shared NativeProjectionSteps,
 * whose list is returned only at the end, so an exception leaves the caller with no partial
 * result. Freehand strokes take their own path: they project their anchors themselves, cull and
 * reduce them, and keep the result in a cache slot on the drawing, matched by the viewport's
 * layout key.
 */
#include "workspace/core/native_chart/drawings/drawing_projection.h"

#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/core/native_chart/drawings/text_geometry.h"
#include "workspace/core/native_chart/drawings/tool_family_geometry.h"
#include "workspace/core/native_chart/drawings/version1_geometry.h"
#include "workspace/core/native_chart/drawings/volume_geometry.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

namespace velk::workspace {

namespace drawing_projection_detail {

bool toolIn(QStringView tool, std::initializer_list<std::u16string_view> ids)
{
    // The ids are wrapped as views, so no text is copied; the match is exact and case-sensitive.
    for (const std::u16string_view id : ids) {
        if (tool == QStringView(id.data(), qsizetype(id.size()))) {
            return true;
        }
    }
    return false;
}

// Asked first in the dispatch, so these ids never reach the anchor count check or the trailing
// label.
bool volumeProjectionTool(QStringView tool)
{
    return toolIn(tool, {u"anchored_vwap", u"fixed_range_volume_profile", u"anchored_volume_profile"});
}

// Tools that carry their text themselves; the others get it as a trailing label.
bool textBearingTool(QStringView tool)
{
    return toolIn(tool, {u"text", u"anchored_text", u"note", u"anchored_note", u"signpost", u"price_label",
                         u"price_note", u"balloon", u"comment", u"text_note", u"callout", u"arrow_up",
                         u"arrow_down", u"arrow_left", u"arrow_right", u"arrow_marker", u"flag", u"icon",
                         u"emoji", u"sticker", u"long_position", u"short_position"});
}

// Ids that the dispatch accepts without adding a shape. An id that is neither here nor in one of
// its branches ends in NativeDrawingUnavailable.
bool pointerMode(QStringView tool)
{
    return toolIn(tool, {u"cursor", u"dot", u"arrow_cursor", u"eraser", u"zoom"});
}

// The points each core tool needs; 0 for tools that read p0 only.
int neededAnchors(QStringView tool)
{
    // The helpers index p without bounds checks and rely on this count: a tool whose helper reads
    // p[k] has to be listed with at least k + 1 points.
    if (toolIn(tool, {u"horizontal_line", u"horizontal_ray", u"vertical_line", u"cross_line"})) {
        return 1;
    }
    if (toolIn(tool, {u"rotated_rectangle", u"triangle", u"curve", u"long_position", u"short_position"})) {
        return 3;
    }
    if (tool == u"double_curve") {
        return 4;
    }
    if (toolIn(tool, {u"trend_line", u"info_line", u"trend_angle", u"arrow", u"ray", u"extended", u"rectangle",
                      u"circle", u"ellipse", u"brush", u"highlighter", u"polyline", u"path", u"cyclic_lines",
                      u"sine_line", u"callout", u"date_range", u"price_range", u"date_and_price_range",
                      u"measure"})) {
        return 2;
    }
    return 0;
}

// Spares the square root; compare the result with a squared limit, such as 2.25 for 1.5 px.
double distanceSquared(QPointF a, QPointF b)
{
    const QPointF d = a - b;
    return d.x() * d.x() + d.y() * d.y();
}

double length(QPointF v)
{
    return std::hypot(v.x(), v.y());
}


// Full-plot lines use just one coordinate of the anchor and take the other from the plot edges.
// The last branch is cross_line, which adds both lines.
void projectLineTool(NativeProjectionSteps& steps, const QList<QPointF>& p)
{
    const NativeDrawing& d = steps.drawing();
    const QString& tool = d.tool();
    const double w = steps.viewport().width();
    const double h = steps.viewport().height();
    const QPointF p0 = p[0];
    if (tool == u"horizontal_line") {
        steps.line({0, p0.y()}, {w, p0.y()});
    } else if (tool == u"horizontal_ray") {
        steps.line(p0, {w, p0.y()});
    } else if (tool == u"vertical_line") {
        steps.line({p0.x(), 0}, {p0.x(), h});
    } else {
        steps.line({0, p0.y()}, {w, p0.y()});
        steps.line({p0.x(), 0}, {p0.x(), h});
    }
}

void projectTrendTool(NativeProjectionSteps& steps, const QList<QPointF>& p)
{
    const NativeDrawing& d = steps.drawing();
    const QString& tool = d.tool();
    // The tool id and the drawing's own flags add up, so a ray extends even with its flag off.
    // Left and right mean beyond p[0] and beyond p[1], not sides of the screen.
    const bool left = d.extendLeft() || tool == u"extended";
    const bool right = d.extendRight() || tool == u"ray" || tool == u"extended";
    const bool arrow = d.arrowEnd() || tool == u"arrow";
    steps.infinite(p[0], p[1], left, right, arrow);
    // infinite() puts a head only at its second end, so the start arrow is a second, reversed
    // segment. It is not extended, which keeps the head at p[0], or where the segment leaves the
    // plot, even when the main line runs on.
    if (d.arrowStart()) {
        steps.infinite(p[1], p[0], false, false, true);
    }
    // Halfway between the anchors, whatever part of the line is extended or clipped.
    const QPointF middle = NativeProjectionSteps::mix(p[0], p[1], 0.5);
    if (tool == u"info_line") {
        // Taken from the stored prices rather than from pixels: second minus first, so a fall is
        // negative.
        const double change = d.anchors()[1].price() - d.anchors()[0].price();
        steps.text(middle, QStringLiteral("Δ ") + steps.priceText(change));
    } else if (tool == u"trend_angle") {
        // Screen y grows downwards, so the sign is flipped to make a rising line positive: from
        // (0, 100) to (100, 0) atan2 gives -45 and the label reads 45.0°. The angle is measured in
        // pixels and so changes with the chart's scale.
        const double angle = -std::atan2(p[1].y() - p[0].y(), p[1].x() - p[0].x()) * 180 / std::numbers::pi;
        steps.text(middle, QString::number(angle, 'f', 1) + QStringLiteral("°"));
    }
}

void projectShapeTool(NativeProjectionSteps& steps, const QList<QPointF>& p)
{
    const QString& tool = steps.drawing().tool();
    if (tool == u"rectangle") {
        steps.polygon({p[0], {p[1].x(), p[0].y()}, p[1], {p[0].x(), p[1].y()}});
    } else if (tool == u"rotated_rectangle") {
        const QPointF v = p[1] - p[0];
        const double g = length(v);
        // With the first two points together there is no side to be perpendicular to, and the
        // divisions by g below would fail.
        if (g == 0) {
            steps.line(p[0], p[1]);
            return;
        }
        // The signed distance of p[2] from the line through p[0] and p[1]; its position along that
        // line is ignored. With (0, 0), (10, 0) and (3, 4) the offset is 40 / 10 = 4 and o is (0,
        // 4), so the far side runs from (10, 4) to (0, 4).
        const double offset = ((p[2].x() - p[0].x()) * -v.y() + (p[2].y() - p[0].y()) * v.x()) / g;
        const QPointF o(-v.y() / g * offset, v.x() / g * offset);
        steps.polygon({p[0], p[1], p[1] + o, p[0] + o});
    } else if (tool == u"triangle") {
        steps.polygon({p[0], p[1], p[2]});
    } else if (tool == u"circle") {
        // Here p[0] is the centre and p[1] lies on the circle, so the enclosing square is built
        // first. For an ellipse the two points are already opposite corners of the box.
        const double r = length(p[0] - p[1]);
        steps.ellipse({p[0].x() - r, p[0].y() - r}, {p[0].x() + r, p[0].y() + r});
    } else {
        steps.ellipse(p[0], p[1]);
    }
}

void projectPolylineTool(NativeProjectionSteps& steps, const QList<QPointF>& p)
{
    const NativeDrawing& d = steps.drawing();
    // Only a closed outline can be filled; an open one becomes a path.
    if (d.closed()) {
        steps.polygon(p, d.showBackground());
    } else {
        steps.add({.kind = QStringLiteral("path"), .points = p});
    }
    // The arrows lie on the first and last stored segments, also when the shape is closed; the
    // closing side gets none. Both need the two points that neededAnchors asks for.
    if (d.arrowStart()) {
        steps.infinite(p[1], p[0], false, false, true);
    }
    if (d.arrowEnd()) {
        steps.infinite(p[p.size() - 2], p[p.size() - 1], false, false, true);
    }
}

void projectCurveTool(NativeProjectionSteps& steps, const QList<QPointF>& p)
{
    const NativeDrawing& d = steps.drawing();
    const bool cubic = d.tool() == u"double_curve";
    // The point order depends on the version: version 1 has start, controls, end, while later
    // versions have start, end, controls. Reading one as the other would swap an end with a
    // control point.
    const bool firstVersion = d.geometryVersion() == 1;
    const QPointF start = p[0];
    const QPointF end = firstVersion ? p[cubic ? 3 : 2] : p[1];
    const QPointF control1 = firstVersion ? p[1] : p[2];
    const QPointF control2 = cubic ? (firstVersion ? p[2] : p[3]) : QPointF();
    const double span = std::max(steps.viewport().width(), steps.viewport().height());
    // The extension is counted in curve parameters, where start is 0 and end is 1. A 1000 px plot
    // and a 200 px chord give 1000 / 200 + 2 = 7, so s runs from -7 to 8 when both sides extend.
    // The 1 px floor on the chord prevents a division by zero, and the limit of 16 bounds the
    // number of samples.
    const double chord = std::max(length(start - end), 1.0);
    const double ext = std::clamp(span / chord + 2, 2.0, 16.0);
    const double s0 = d.extendLeft() ? -ext : 0;
    const double s1 = d.extendRight() ? ext + 1 : 1;
    // 32 samples per unit of s, at least 48. With both sides at the limit, s spans 33 units, which
    // makes 1056 steps.
    const int n = std::max(48, int(std::ceil(32 * (s1 - s0))));
    // Filled in place: curves run to a thousand points on every paint.
    QList<QPointF> curve(n + 1);
    QPointF* out = curve.data();
    for (int i = 0; i <= n; ++i) {
        const double s = s0 + i * (s1 - s0) / n;
        const double r = 1 - s;
        // The Bézier polynomial, cubic or quadratic. Outside 0 to 1 the same formula carries the
        // curve on beyond its ends, which is how the extension is drawn.
        out[i] = cubic ? start * (r * r * r) + control1 * (3 * r * r * s) + control2 * (3 * r * s * s) + end * (s * s * s)
                       : start * (r * r) + control1 * (2 * r * s) + end * (s * s);
    }
    // Added before the path so that the fill is painted beneath the curve.
    if (d.showBackground() && !firstVersion) {
        steps.polygon(curve);
    }
    steps.add({.kind = QStringLiteral("path"), .points = curve});
    // The outermost sampled step stands in for the curve's direction at its end, so the head
    // follows the bend and sits at the extended end if there is one.
    if (d.arrowStart()) {
        steps.infinite(curve[1], curve[0], false, false, true);
    }
    if (d.arrowEnd()) {
        steps.infinite(curve[n - 1], curve[n], false, false, true);
    }
}

void projectCycleLines(NativeProjectionSteps& steps, const QList<QPointF>& p)
{
    const double width = steps.viewport().width();
    const double height = steps.viewport().height();
    // Only the distance between the points counts, so their order does not matter.
    const double period = std::abs(p[1].x() - p[0].x());
    // Written as a negation so that NaN is rejected as well; a period of zero would divide by zero
    // below.
    if (!(period > std::max(1e-15 * width, 1e-9))) {
        return;
    }
    // The first and last multiples of the period that fall on the plot. With p[0].x = 250, a
    // period of 100 and a width of 1000, k runs from -2 to 7, giving lines at 50 to 950.
    const double kFirst = std::ceil(-p[0].x() / period);
    const double kLast = std::floor((width - p[0].x()) / period);
    const double most = std::clamp(std::ceil(width) + 1, 2.0, 4096.0);
    // Bounds the work when the period is tiny by taking only every step-th line. At width 1000,
    // p[0].x = 0 and period 0.1 there are 10001 lines against a limit of 1001, so step is 10 and
    // the lines stand 1 px apart.
    const double step = std::max(1.0, std::ceil((kLast - kFirst + 1) / most));
    // Starting at a multiple of step keeps the same set of lines, counted from p[0], while the
    // chart is panned; starting at kFirst would make them jump.
    for (double k = std::ceil(kFirst / step) * step; k <= kLast; k += step) {
        // Rounding can put the outermost lines a trace beyond the edge.
        const double x = std::clamp(p[0].x() + k * period, 0.0, width);
        steps.line({x, 0}, {x, height});
    }
}

void projectSineLine(NativeProjectionSteps& steps, const QList<QPointF>& p)
{
    // The signed x distance is one full period; under 1 px nothing is drawn, which also rules out
    // dividing by zero.
    const double d = p[1].x() - p[0].x();
    if (std::abs(d) < 1) {
        return;
    }
    const double width = steps.viewport().width();
    QList<QPointF> wave;
    wave.reserve(257);
    for (int i = 0; i <= 256; ++i) {
        const double x = width * i / 256;
        // The wave crosses p[0] and its amplitude is the y distance to p[1]. With (100, 50) and
        // (300, 80) the period is 200 and y reaches 80 at x = 150, a quarter period on; at x = 300
        // it is back at 50. It spans the whole plot, not just the stretch between the anchors.
        wave.append({x, p[0].y() + (p[1].y() - p[0].y()) * std::sin((x - p[0].x()) * 2 * std::numbers::pi / d)});
    }
    steps.add({.kind = QStringLiteral("path"), .points = wave});
}

void projectFreehand(NativeProjectionSteps& steps)
{
    const NativeDrawing& d = steps.drawing();
    const QList<QPointF> stroke = nativeStrokeLayout(d, steps.viewport());
    // An empty stroke is the normal result for one that lies off the plot; it adds nothing and is
    // no error.
    if (stroke.size() < 2) {
        return;
    }
    NativePrimitiveFields path{.kind = QStringLiteral("path"), .points = stroke};
    if (d.tool() == u"highlighter") {
        path.opacity = 0.35;
    }
    steps.add(std::move(path));
}

} // namespace drawing_projection_detail

// --- Viewport and primitive ------------------------------------------------------

NativeDrawingViewport NativeDrawingViewport::identity(double width, double height)
{
    // The layout key and the optional functions stay unset, so strokes projected through it are
    // not stored in the cache, and text sizes and prices use the built-in estimates.
    return NativeDrawingViewport({.width = width,
                                  .height = height,
                                  .timeToX = [](double time) { return time; },
                                  .priceToY = [](double price) { return price; }});
}

NativePrimitive::NativePrimitive(NativePrimitiveFields fields)
    : _fields(std::move(fields))
{
    // Reads _fields, as the parameter has been moved from. Because the check sits in the
    // constructor, a single bad point stops the whole projection; an empty point list passes.
    const QPointF* point = _fields.points.constData();
    const QPointF* const end = point + _fields.points.size();
    for (; point != end; ++point) {
        if (!std::isfinite(point->x()) || !std::isfinite(point->y())) {
            throw ChartArgumentError(QStringLiteral("Non-finite projected geometry"));
        }
    }
}

// --- Shared steps ----------------------------------------------------------------

void NativeProjectionSteps::add(NativePrimitiveFields fields)
{
    _primitives.append(NativePrimitive(std::move(fields)));
}

void NativeProjectionSteps::line(QPointF a, QPointF b, std::optional<QString> tone)
{
    add({.kind = QStringLiteral("line"), .points = {a, b}, .tone = std::move(tone)});
}

void NativeProjectionSteps::polygon(QList<QPointF> points, bool fill)
{
    add({.kind = QStringLiteral("polygon"), .points = std::move(points), .fill = fill});
}

QSizeF NativeProjectionSteps::textMeasure(const QString& text) const
{
    const double size = _drawing.textSize();
    // Without a measuring function the size is estimated at 0.6 text sizes per character of the
    // longest line, capped at 600, and 1.3 per line. Two lines, the longer with 4 characters, at
    // size 14 give 33.6 by 36.4.
    if (_viewport.fields().measureText) {
        return _viewport.fields().measureText(text, size);
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    qsizetype longest = 0;
    for (const QString& line : lines) {
        // Counts code points, so an emoji stored as a surrogate pair counts once.
        longest = std::max(longest, line.toUcs4().size());
    }
    return {std::min(double(longest) * size * 0.6, 600.0), double(lines.size()) * size * 1.3};
}

void NativeProjectionSteps::text(QPointF origin, const QString& text)
{
    const QSizeF size = textMeasure(text);
    add({.kind = QStringLiteral("text"),
         .points = {origin, origin + QPointF(size.width(), size.height())},
         .text = text,
         .textSize = _drawing.textSize()});
}

void NativeProjectionSteps::labelBox(QPointF origin, const QString& text, std::optional<QPointF> pointer, bool folded)
{
    const QSizeF size = textMeasure(text);
    // The extra 12 and 8 are twice the text inset of 6 and 4 used below, which centres the text. A
    // 50 by 20 text at (100, 100) gets a box to (162, 128) and starts at (106, 104).
    const double right = origin.x() + size.width() + 12;
    const double bottom = origin.y() + size.height() + 8;
    polygon({origin, {right, origin.y()}, {right, bottom}, {origin.x(), bottom}});
    if (pointer) {
        // Clamping gives the point of the box nearest to the pointer. A pointer inside the box is
        // its own tip, so the line shrinks to a point.
        const QPointF tip(std::clamp(pointer->x(), origin.x(), right), std::clamp(pointer->y(), origin.y(), bottom));
        line(*pointer, tip);
        const double r = std::min(_drawing.textSize() / 3, 4.0);
        polygon({{pointer->x(), pointer->y() - r},
                 {pointer->x() + r, pointer->y()},
                 {pointer->x(), pointer->y() + r},
                 {pointer->x() - r, pointer->y()}});
    }
    if (folded) {
        line({right - 7, origin.y()}, {right - 7, origin.y() + 7});
        line({right - 7, origin.y() + 7}, {right, origin.y() + 7});
    }
    // The parameter hides the method of the same name, hence this->. The text is added last so
    // that the box's fill does not cover it.
    this->text({origin.x() + 6, origin.y() + 4}, text);
}

void NativeProjectionSteps::infinite(QPointF a, QPointF b, bool left, bool right, bool arrow)
{
    // Equal points give no direction, so the extensions, the clipping and the arrow are all
    // skipped.
    if (a.x() == b.x() && a.y() == b.y()) {
        line(a, b);
        return;
    }
    // Positions on the line are measured by s, with a at 0 and b at 1. A million lengths stands
    // for an endless side, and the clipping below cuts it back to the plot.
    double sMin = left ? -1'000'000 : 0;
    double sMax = right ? 1'000'000 : 1;
    const std::array<std::array<double, 3>, 2> axes = {{{a.x(), b.x() - a.x(), _viewport.width()},
                                                        {a.y(), b.y() - a.y(), _viewport.height()}}};
    for (const auto& [start, step, limit] : axes) {
        // The line runs parallel to this pair of edges: it is either outside them altogether or
        // not limited by them, and dividing by step is impossible.
        if (step == 0) {
            if (start < 0 || start > limit) {
                return;
            }
            continue;
        }
        // Where the line crosses the two edges; min and max sort them for either direction. From x
        // = -50 to x = 150 on a plot 100 wide, the crossings are 0.25 and 0.75, which leaves the
        // part from x = 0 to x = 100.
        const double s1 = -start / step;
        const double s2 = (limit - start) / step;
        sMin = std::max(sMin, std::min(s1, s2));
        sMax = std::min(sMax, std::max(s1, s2));
    }
    // The ranges left by the two axes do not overlap, so the line misses the plot.
    if (sMax < sMin) {
        return;
    }
    const QPointF from = a + (b - a) * sMin;
    const QPointF to = a + (b - a) * sMax;
    line(from, to);
    if (arrow) {
        // The head sits at the clipped end, so it stays visible when b is off the plot. Its arms
        // are 9 px long and turned about 26 degrees to either side of the line.
        const double theta = std::atan2(to.y() - from.y(), to.x() - from.x());
        for (const double delta : {-0.45, 0.45}) {
            line(to, to - QPointF(std::cos(theta + delta), std::sin(theta + delta)) * 9);
        }
    }
}

void NativeProjectionSteps::ellipse(QPointF a, QPointF b)
{
    // The absolute half sizes let a and b be any two opposite corners, in either order.
    const QPointF centre(a.x() + (b.x() - a.x()) / 2, a.y() + (b.y() - a.y()) / 2);
    const double rx = std::abs(b.x() - a.x()) / 2;
    const double ry = std::abs(b.y() - a.y()) / 2;
    QList<QPointF> points(64);
    QPointF* out = points.data();
    for (int k = 0; k < 64; ++k) {
        const double angle = 2 * std::numbers::pi * k / 64;
        out[k] = QPointF(centre.x() + rx * std::cos(angle), centre.y() + ry * std::sin(angle));
    }
    polygon(std::move(points));
}

QString NativeProjectionSteps::priceText(double price) const
{
    if (_viewport.fields().formatPrice) {
        return _viewport.fields().formatPrice(price);
    }
    // Values below 1 get six decimals so that small prices and changes keep their digits. The size
    // decides, not the sign: -0.5 becomes "-0.500000".
    return QString::number(price, 'f', std::abs(price) >= 1 ? 3 : 6);
}

QString NativeProjectionSteps::elapsedLabel(double seconds)
{
    // The sign is dropped and the value rounded before it is split, so 59.6 seconds becomes "1
    // min" and not "60 s".
    const qint64 n = std::llround(std::abs(seconds));
    const qint64 days = n / 86'400;
    const qint64 hours = n % 86'400 / 3600;
    const qint64 minutes = n % 3600 / 60;
    const qint64 secs = n % 60;
    // A larger unit, then the next smaller one unless it is 0.
    const auto twoUnits = [](qint64 big, const char* bigUnit, qint64 small, const char* smallUnit) -> QString {
        QString label = QString::number(big) + QLatin1Char(' ') + QLatin1String(bigUnit);
        if (small != 0) {
            label += QLatin1Char(' ') + QString::number(small) + QLatin1Char(' ') + QLatin1String(smallUnit);
        }
        return label;
    };
    // Only the unit directly below is considered: 90061 seconds gives "1 d 1 h" without the minute
    // and second, and one day and one minute gives just "1 d".
    if (days >= 1) {
        return twoUnits(days, "d", hours, "h");
    }
    if (hours >= 1) {
        return twoUnits(hours, "h", minutes, "min");
    }
    if (minutes >= 1) {
        return twoUnits(minutes, "min", secs, "s");
    }
    return twoUnits(secs, "s", 0, "");
}

// --- Freehand strokes ------------------------------------------------------------

namespace drawing_projection_detail {

// Compares the stroke's bounding box with the plot widened by the margin, so a stroke that merely
// passes around a corner may still count as on the plot. Needs at least one point.
bool strokeOffPlot(const QList<QPointF>& points, double width, double height, double margin)
{
    double left = points[0].x();
    double right = left;
    double top = points[0].y();
    double bottom = top;
    for (const QPointF& point : points) {
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    return right < -margin || left > width + margin || bottom < -margin || top > height + margin;
}

// Douglas–Peucker over `count` points: whether each stays.
std::vector<bool> simplifiedStroke(const QPointF* data, qsizetype count)
{
    // Fewer than three points have nothing between the ends to drop and are all kept. The early
    // return also keeps front() and back() away from an empty vector.
    std::vector<bool> keep(std::size_t(count), count < 3);
    if (count < 3) {
        return keep;
    }
    keep.front() = true;
    keep.back() = true;
    // An explicit stack: a long pointer stroke must not deepen the call stack.
    std::vector<std::pair<qsizetype, qsizetype>> work{{0, count - 1}};
    // Each range is judged on its own, so the order in which they are taken does not affect the
    // result.
    while (!work.empty()) {
        const auto [s, e] = work.back();
        work.pop_back();
        // 0.4 px squared as the arithmetic makes it, so a point exactly 0.4 px off counts as on the line.
        double farthest = 0.4 * 0.4;
        qsizetype index = -1;
        const QPointF start = data[s];
        const QPointF d = data[e] - start;
        const double span = d.x() * d.x() + d.y() * d.y();
        for (qsizetype i = s + 1; i < e; ++i) {
            const double px = data[i].x() - start.x();
            const double py = data[i].y() - start.y();
            double distance = px * px + py * py;
            // The clamp measures to the segment rather than to the endless line through it. When
            // both ends coincide, as in a closed loop, the distance to that point is used instead.
            if (span != 0) {
                const double t = std::clamp((px * d.x() + py * d.y()) / span, 0.0, 1.0);
                const double ox = px - d.x() * t;
                const double oy = py - d.y() * t;
                distance = ox * ox + oy * oy;
            }
            if (distance > farthest) {
                farthest = distance;
                index = i;
            }
        }
        // No index means every inner point lies within the tolerance and stays dropped. Otherwise
        // the farthest one is kept and becomes an end of both halves: between (0, 0) and (10, 0),
        // the point (5, 3) is kept and (5, 0.3) is not.
        if (index >= 0) {
            keep[std::size_t(index)] = true;
            work.push_back({s, index});
            work.push_back({index, e});
        }
    }
    return keep;
}

// The indices of the points that a stroke of two or more points keeps on
// the plot: those at least 1.5 px from the last one kept, the last always,
// then simplified. Only differences between points are read.
QList<qsizetype> reducedStroke(const QList<QPointF>& points)
{
    QList<qsizetype> thinned;
    QList<QPointF> kept;
    thinned.reserve(points.size());
    kept.reserve(points.size());
    const auto keep = [&](qsizetype i) {
        // Two parallel lists: the original index and the point. Returning indices lets the caller
        // apply one reduction to a stroke that has since moved.
        thinned.append(i);
        kept.append(points[i]);
    };
    keep(0);
    // Measures from the last kept point, not from the neighbour, so slow movement adds up: of
    // points 1 px apart every second one stays. The final point is left to the call below,
    // whatever its distance.
    for (qsizetype i = 1; i + 1 < points.size(); ++i) {
        if (distanceSquared(points[i], kept.last()) >= 2.25) {
            keep(i);
        }
    }
    keep(points.size() - 1);
    const std::vector<bool> simplified = simplifiedStroke(kept.constData(), kept.size());
    QList<qsizetype> result;
    for (qsizetype j = 0; j < thinned.size(); ++j) {
        // The simplification numbers the thinned points, so its answers are translated back to
        // indices in the original list.
        if (simplified[std::size_t(j)]) {
            result.append(thinned[j]);
        }
    }
    return result;
}

QList<QPointF> pick(const QList<QPointF>& points, const QList<qsizetype>& indices)
{
    QList<QPointF> result(indices.size());
    QPointF* out = result.data();
    for (const qsizetype i : indices) {
        *out++ = points[i];
    }
    return result;
}

// a + b is `sum` without rounding: the error term of Knuth's two-sum is 0.
bool exactSum(double a, double b, double sum)
{
    // Catches sums that only look right: 1e16 + 1 rounds to 1e16, but the error term is 1 and the
    // answer is false. This depends on strict floating-point evaluation; a compiler allowed to
    // reorder the terms would reduce them to 0.
    const double s = a + b;
    if (s != sum) {
        return false;
    }
    const double bb = s - a;
    return (a - (s - bb)) + (b - bb) == 0;
}

// Every point of `now` is the point of `before` at its place moved by one
// offset, without rounding: then each difference between two points is the
// very same number in both lists.
bool exactlyMoved(const QList<QPointF>& before, const QList<QPointF>& now)
{
    if (before.size() != now.size() || now.isEmpty()) {
        return false;
    }
    // The offset may itself be rounded, which is why the first point is checked in the loop like
    // the others.
    const QPointF offset = now[0] - before[0];
    for (qsizetype i = 0; i < now.size(); ++i) {
        if (!exactSum(before[i].x(), offset.x(), now[i].x()) || !exactSum(before[i].y(), offset.y(), now[i].y())) {
            return false;
        }
    }
    return true;
}

} // namespace drawing_projection_detail

// The cache slot is a reference into the drawing, so assigning to it updates the drawing even
// though it is const here. Without a layout key nothing is stored, but an earlier reduction can
// still be reused.
QList<QPointF> nativeStrokeLayout(const NativeDrawing& drawing, const NativeDrawingViewport& viewport)
{
    using namespace drawing_projection_detail;
    const std::optional<NativeChartLayoutKey>& key = viewport.fields().layoutKey;
    std::shared_ptr<const NativeStrokeLayout>& cached = drawing.strokeLayoutCache();
    // The key describes only the mapping, so a hit relies on the cached points belonging to the
    // drawing's current anchors.
    if (key && cached && cached->key == *key) {
        return cached->points;
    }
    QList<QPointF> projected(drawing.anchors().size());
    QPointF* out = projected.data();
    for (const NativeAnchor& anchor : drawing.anchors()) {
        *out++ = viewport.project(anchor);
    }
    QList<QPointF> stroke;
    std::optional<QList<qsizetype>> kept;
    if (projected.size() < 2) {
        stroke = projected;
    } else {
        // The reduction reads only differences between points, which a
        // stroke moved as a whole leaves exactly as they were.
        if (cached && cached->kept && exactlyMoved(cached->projected, projected)) {
            kept = cached->kept;
        }
        // The margin leaves room for the line's thickness. A stroke off the plot skips the
        // reduction, yet a reused one is still carried into the new cache entry, ready for when
        // the stroke returns.
        if (!strokeOffPlot(projected, viewport.width(), viewport.height(), drawing.lineWidth() + 2)) {
            if (!kept) {
                kept = reducedStroke(projected);
            }
            stroke = pick(projected, *kept);
        }
    }
    if (key) {
        // stroke is copied because it is returned below; the other two are no longer needed and
        // are moved.
        cached = std::make_shared<const NativeStrokeLayout>(
            NativeStrokeLayout{*key, stroke, std::move(projected), std::move(kept)});
    }
    return stroke;
}

QList<QPointF> nativeStrokeOnScreen(const QList<QPointF>& points, double width, double height, double margin)
{
    using namespace drawing_projection_detail;
    // A list this short is returned as it is, even when it lies off the plot.
    if (points.size() < 2) {
        return points;
    }
    if (strokeOffPlot(points, width, height, margin)) {
        return {};
    }
    return pick(points, reducedStroke(points));
}

QList<QPointF> simplifyNativeStroke(const QList<QPointF>& points)
{
    // Neither culls nor thins by distance, unlike nativeStrokeOnScreen; order and both end points
    // are preserved.
    const std::vector<bool> keep = drawing_projection_detail::simplifiedStroke(points.constData(), points.size());
    QList<QPointF> result;
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (keep[std::size_t(i)]) {
            result.append(points[i]);
        }
    }
    return result;
}

// --- Dispatch --------------------------------------------------------------------

NativePrimitives projectNativeDrawing(const NativeDrawing& drawing, const NativeDrawingViewport& viewport)
{
    using namespace drawing_projection_detail;
    const double width = viewport.width();
    const double height = viewport.height();
    // Checked before any projector runs, as the widths and heights serve as clipping limits and
    // sample ranges from here on.
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0)) {
        throw ChartArgumentError(QStringLiteral("Finite positive viewport required"));
    }
    const QString& tool = drawing.tool();
    if (volumeProjectionTool(tool)) {
        return projectNativeVolumeDrawing(drawing, viewport);
    }
    if (nativeDrawingNeedsGeometryUpgrade(drawing)) {
        return projectVersion1NativeDrawing(drawing, viewport);
    }
    // An empty optional means the tool belongs to none of those families, and the core tools below
    // take over.
    if (std::optional<NativePrimitives> remaining = projectNativeToolFamilyDrawing(drawing, viewport)) {
        return *remaining;
    }

    const QList<NativeAnchor>& anchors = drawing.anchors();
    QList<QPointF> p;
    // projectFreehand projects all the anchors itself through the cache, so only the two ends are
    // needed here, for the count check and the label position. This saves projecting a long stroke
    // twice.
    if (isNativeFreehandTool(tool) && anchors.size() >= 3) {
        p = {viewport.project(anchors.first()), viewport.project(anchors.last())};
    } else {
        p.reserve(anchors.size());
        for (const NativeAnchor& anchor : anchors) {
            p.append(viewport.project(anchor));
        }
    }
    const int needed = neededAnchors(tool);
    // Must come before the helpers, which index p freely.
    if (p.size() < needed) {
        throw ChartArgumentError(tool + QStringLiteral(" needs ") + QString::number(needed)
                                 + QStringLiteral(" anchors"));
    }

    NativeProjectionSteps steps(drawing, viewport);
    if (toolIn(tool, {u"horizontal_line", u"horizontal_ray", u"vertical_line", u"cross_line"})) {
        projectLineTool(steps, p);
    } else if (toolIn(tool, {u"trend_line", u"info_line", u"trend_angle", u"arrow", u"ray", u"extended"})) {
        projectTrendTool(steps, p);
    } else if (toolIn(tool, {u"rectangle", u"rotated_rectangle", u"triangle", u"circle", u"ellipse"})) {
        projectShapeTool(steps, p);
    } else if (isNativeFreehandTool(tool)) {
        projectFreehand(steps);
    } else if (tool == u"polyline" || tool == u"path") {
        projectPolylineTool(steps, p);
    } else if (tool == u"curve" || tool == u"double_curve") {
        projectCurveTool(steps, p);
    } else if (tool == u"cyclic_lines") {
        projectCycleLines(steps, p);
    } else if (tool == u"sine_line") {
        projectSineLine(steps, p);
    } else if (isNativeTextProjectionTool(tool)) {
        projectNativeTextDrawing(steps, p);
    } else if (!pointerMode(tool)) {
        throw NativeDrawingUnavailable();
    }

    if (!drawing.text().isEmpty() && !textBearingTool(tool)) {
        // From version 2 on, a curve's last point is a control point, so its end is p[1]; using
        // p.last() would pull the label away from the chord.
        const bool curveEnd = (tool == u"curve" || tool == u"double_curve") && drawing.geometryVersion() >= 2;
        const QPointF q = curveEnd ? p[1] : p.last();
        // Set from the midpoint, 4 px to the right and 2.8 text sizes down, which is 39.2 px at
        // size 14. It is added last and so painted over the shape.
        steps.text(NativeProjectionSteps::mix(p[0], q, 0.5) + QPointF(4, 2.8 * drawing.textSize()), drawing.text());
    }
    return steps.primitives();
}

} // namespace velk::workspace
