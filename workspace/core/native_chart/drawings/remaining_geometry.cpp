/*
 * Projects a stored drawing to screen primitives for channels, pitchforks, Gann boxes, sectors,
 * patterns and forecasts. The entry point at the end offers the drawing to the Fibonacci projector
 * first, then picks a family by tool id, derives the anchors that family needs and projects them
 * to pixels. One helper per family adds its shapes to a single NativeGeometry kit, whose
 * primitives are returned. An unknown tool gives nullopt, whereas a known tool with too few
 * anchors throws.
 */
#include "workspace/core/native_chart/drawings/remaining_geometry.h"

#include "workspace/core/native_chart/drawings/drawing_geometry.h"
#include "workspace/core/native_chart/drawings/fibonacci_geometry.h"
#include "workspace/core/native_chart/drawings/pattern_geometry.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string_view>

namespace velk::workspace {

namespace remaining_geometry_detail {

bool remainingTool(QStringView tool, std::initializer_list<std::u16string_view> ids)
{
    for (const std::u16string_view id : ids) {
        if (tool == QStringView(id.data(), qsizetype(id.size()))) {
            return true;
        }
    }
    return false;
}

bool channelTool(QStringView tool)
{
    return remainingTool(tool, {u"parallel_channel", u"disjoint_angle", u"flat_bottom", u"fib_channel"});
}

bool pitchforkTool(QStringView tool)
{
    return remainingTool(tool, {u"pitchfork", u"schiff_pitchfork", u"schiff_pitchfork_modified", u"inside_pitchfork",
                                u"pitchfan"});
}

// Includes the forecast, which has a projector of its own, so the dispatch has to test for it
// before this group.
bool patternTool(QStringView tool)
{
    return remainingTool(tool, {u"xabcd_pattern", u"cypher_pattern", u"abcd_pattern", u"triangle_pattern",
                                u"3divers_pattern", u"head_and_shoulders", u"elliott_impulse_wave",
                                u"elliott_triangle_wave", u"elliott_triple_combo", u"elliott_correction",
                                u"elliott_double_combo", u"forecast"});
}

// Has to run before a helper indexes its points, as the helpers do no further bounds checks.
void requireRemainingAnchors(const NativeDrawing& drawing, const QList<QPointF>& p, int needed)
{
    if (p.size() < needed) {
        throw ChartArgumentError(drawing.tool() + QStringLiteral(" needs ") + QString::number(needed)
                                 + QStringLiteral(" anchors"));
    }
}

// The first two points give one edge; the third places the other edge, in a way that depends on
// the tool.
void channel(NativeGeometry& kit, const QList<QPointF>& p)
{
    const NativeDrawing& d = kit.drawing();
    requireRemainingAnchors(d, p, 3);
    QPointF offset;
    // The offset is the vertical gap between the third point and the base line at the same x. For
    // (0,0), (10,10) and (4,9) the line passes y 4, so the offset is (0,5). A nearly vertical base
    // has no usable slope, so the gap is taken horizontally.
    if (std::abs(p[1].x() - p[0].x()) >= 1e-9) {
        const double yb = p[0].y() + (p[2].x() - p[0].x()) * (p[1].y() - p[0].y()) / (p[1].x() - p[0].x());
        offset = QPointF(0, p[2].y() - yb);
    } else {
        offset = QPointF(p[2].x() - p[0].x(), 0);
    }
    const auto [e0, e1] = kit.extended(p[0], p[1]);
    QPointF q0;
    QPointF q1;
    // Here the second edge starts at the third point itself and copies the base vector.
    if (d.tool() == u"disjoint_angle") {
        q0 = p[2];
        q1 = p[2] + (p[1] - p[0]);
    } else if (d.tool() == u"flat_bottom") {
        // The second edge is horizontal at the third point's height and spans the same x range as
        // the base.
        q0 = QPointF(p[0].x(), p[2].y());
        q1 = QPointF(p[1].x(), p[2].y());
    } else {
        q0 = p[0] + offset;
        q1 = p[1] + offset;
    }
    const auto [f0, f1] = kit.extended(q0, q1);
    // The second edge is listed backwards so that the outline does not cross itself.
    kit.polygon({e0, e1, f1, f0});
    kit.line(e0, e1);
    kit.line(f0, f1);
    if (d.tool() == u"fib_channel") {
        for (const double level : d.levels()) {
            // Level 0 falls on the base line and level 1 on the line through the third point, so
            // 0.5 runs halfway and is labelled "50.0%".
            const auto [from, to] = kit.extended(p[0] + offset * level, p[1] + offset * level);
            kit.line(from, to);
            kit.label(NativeGeometry::mix(from, to, 0.5), QString::number(level * 100, 'f', 1) + QLatin1Char('%'));
        }
    } else {
        kit.line(NativeGeometry::mix(e0, f0, 0.5), NativeGeometry::mix(e1, f1, 0.5), true, 0.55);
    }
}

// The variants differ only in the pivot and in the direction taken from it. For (0,0), (4,8) and
// (8,0) the midpoint m is (6,4): the plain fork runs along (6,4), the Schiff one from (0,4) along
// (6,0), and the modified one from (2,4) along (4,0).
void pitchfork(NativeGeometry& kit, const QList<QPointF>& p)
{
    const NativeDrawing& d = kit.drawing();
    requireRemainingAnchors(d, p, 3);
    const QString& tool = d.tool();
    const QPointF m = NativeGeometry::mix(p[1], p[2], 0.5);
    QPointF pivot = p[0];
    if (tool == u"schiff_pitchfork") {
        pivot = QPointF(p[0].x(), (p[0].y() + p[1].y()) / 2);
    } else if (tool == u"schiff_pitchfork_modified" || tool == u"inside_pitchfork") {
        pivot = NativeGeometry::mix(p[0], p[1], 0.5);
    }
    const bool inside = tool == u"inside_pitchfork";
    // The inside variant aims from the pivot at the third point but starts its median at m, so its
    // centre line does not pass through the pivot.
    const QPointF direction = inside ? p[2] - pivot : m - pivot;
    const QPointF start = inside ? m : pivot;
    kit.line(p[0], p[1], true, 0.5);
    kit.line(p[1], p[2], true, 0.5);
    if (inside) {
        kit.line(pivot, p[2], true, 0.5);
    }
    kit.ray(start, start + direction);
    // The fan's rays all start at the pivot and cross the segment between the second and third
    // points, with level 0.5 hitting its middle. It returns early because the parallel prongs
    // below do not apply to it.
    if (tool == u"pitchfan") {
        for (const double level : d.levels()) {
            const QPointF target = p[1] + (p[2] - p[1]) * level;
            kit.ray(pivot, target);
            kit.label(pivot + (target - pivot) * 0.8, QString::number(level, 'f', 3), 0.8);
        }
        kit.polygon({pivot, p[1], p[2]});
        return;
    }
    QList<double> levels;
    for (const double level : d.levels()) {
        // Repeated levels would draw the same prongs twice, and zero would only cover the median
        // again.
        if (level > 0 && level <= 4 && !levels.contains(level)) {
            levels.append(level);
        }
    }
    for (const double level : levels) {
        for (const double k : {-1.0, 1.0}) {
            // The factor 0.5 makes level 1 land exactly on the second and third points, because m
            // is halfway between them.
            const QPointF prong = m + (p[2] - p[1]) * (level * 0.5 * k);
            kit.ray(prong, prong + direction);
        }
    }
    kit.polygon({p[1], p[1] + direction, p[2] + direction, p[2]});
}

// The larger side of the ratio is always written as the number: 2 gives "2.00×1" and 0.25 gives
// "1×4.00". The level must be above zero, which the caller ensures.
QString gannFanText(double level)
{
    if (level >= 1) {
        return QString::number(level, 'f', 2) + QStringLiteral("×1");
    }
    return QStringLiteral("1×") + QString::number(1 / level, 'f', 2);
}

// False when the two points share an x or a y: only the hint is drawn.
bool gann(NativeGeometry& kit, const QList<QPointF>& p)
{
    const NativeDrawing& d = kit.drawing();
    requireRemainingAnchors(d, p, 2);
    const double dx = p[1].x() - p[0].x();
    const double dy = p[1].y() - p[0].y();
    // A box without width or height would collapse, so the user gets a hint, and the false result
    // also makes the caller leave out the drawing's own text.
    if (std::abs(dx) < 1e-9 || std::abs(dy) < 1e-9) {
        kit.label(p[0], QStringLiteral("Set distinct time and price points"));
        return false;
    }
    const QString& tool = d.tool();
    if (tool == u"gannbox_fan") {
        // Reversing swaps the origin and the far corner, so the fan opens from the second point
        // back towards the first.
        const QPointF o = d.reverse() ? p[1] : p[0];
        const QPointF c = d.reverse() ? p[0] : p[1];
        std::optional<double> lowest;
        std::optional<double> highest;
        for (const double level : d.levels()) {
            // The negated form skips NaN along with zero and negative levels.
            if (!(level > 0)) {
                continue;
            }
            lowest = std::min(lowest.value_or(level), level);
            highest = std::max(highest.value_or(level), level);
            const QPointF target(c.x(), o.y() + (c.y() - o.y()) * level);
            kit.ray(o, target);
            kit.label(o + (target - o) * 0.7, gannFanText(level), 0.8);
        }
        // The shaded wedge reaches from the lowest to the highest ray; without a positive level
        // there is none.
        if (lowest) {
            kit.polygon({o, {c.x(), o.y() + (c.y() - o.y()) * *lowest}, {c.x(), o.y() + (c.y() - o.y()) * *highest}});
        }
        return true;
    }
    const bool fixed = tool == u"gannbox_fixed";
    // In the fixed tool the two points span one cell of a 5 by 5 grid; otherwise they span the
    // whole box.
    const double n = fixed ? 5 : 1;
    // Maps box coordinates from 0 to n to pixels. Reversing mirrors only the horizontal axis, so
    // with n = 5 a coordinate of 0 lands five cell widths from the first point.
    const auto unit = [&](double a, double b) {
        const double across = d.reverse() ? n - a : a;
        return QPointF(p[0].x() + dx * across, p[0].y() + dy * b);
    };
    kit.polygon({unit(0, 0), unit(n, 0), unit(n, n), unit(0, n)});
    // The set sorts the levels and removes duplicates, so no grid line is drawn twice. Levels
    // outside the box are dropped, as is NaN, which would upset the set's ordering.
    const auto within = [n](const QList<double>& values) {
        std::set<double> kept;
        for (const double value : values) {
            if (value >= 0 && value <= n) {
                kept.insert(value);
            }
        }
        return kept;
    };
    for (const double level : within(d.levels())) {
        kit.line(unit(0, level), unit(n, level));
        kit.label(unit(0, level) + QPointF(3, 3), QString::number(level, 'f', 2), 0.75);
    }
    // Only the plain box has separate time levels; the other tools use one list for both
    // directions.
    for (const double level : within(tool == u"gannbox" ? d.timeLevels() : d.levels())) {
        kit.line(unit(level, 0), unit(level, n));
        kit.label(unit(level, 0) + QPointF(3, 3), QString::number(level, 'f', 2), 0.75);
    }
    if (d.showFan()) {
        const QList<double> fixedRatios{0.125, 0.25, 1.0 / 3, 0.5, 1, 2, 3, 4, 8};
        const QList<double> ratios{0.25, 0.5, 1, 2, 4};
        for (const double r : fixed ? fixedRatios : ratios) {
            // Ends each fan line where it meets the box. With n = 5, a ratio of 2 stops at (2.5,
            // 5) and 0.5 at (5, 2.5).
            const double x = r > 1 ? n / r : n;
            const double y = r > 1 ? n : n * r;
            kit.line(unit(0, 0), unit(x, y), std::nullopt, 0.7);
            if (!fixed) {
                // The smaller boxes get a second fan from the opposite corner, mirrored through
                // the centre.
                kit.line(unit(n, n), unit(n - x, n - y), std::nullopt, 0.7);
            }
        }
    }
    if (tool == u"gannbox") {
        return true;
    }
    if (d.showArcs()) {
        const QList<double> fixedRadii{1, std::sqrt(2.0), 1.5, 2, std::sqrt(5.0), 2.5, 2 * std::sqrt(2.0), 3,
                                       std::sqrt(10.0), std::sqrt(13.0), 4, 5};
        const QList<double> squareRadii{0.25, 0.5, std::sqrt(0.5), 1, std::sqrt(2.0)};
        for (const double radius : fixed ? fixedRadii : squareRadii) {
            QList<QPointF> arc;
            // 64 steps of pi / 128 cover a quarter turn. The radii are in box units, so the arc
            // becomes elliptical on screen when the cell is not square.
            for (int k = 0; k <= 64; ++k) {
                const double theta = k * std::numbers::pi / 128;
                const double a = radius * std::cos(theta);
                const double b = radius * std::sin(theta);
                // The tolerance keeps points that rounding pushes just past the edge. A radius
                // that only touches a corner can leave a single point, which is why a path needs
                // at least two.
                if (a <= n + 1e-9 && b <= n + 1e-9) {
                    arc.append(unit(a, b));
                }
            }
            if (arc.size() >= 2) {
                kit.path(arc, 0.75);
            }
        }
    }
    if (d.showRatios()) {
        // Uses the same helper and arguments as the caller did for the points, so the figures
        // describe the box as drawn.
        const QList<NativeAnchor> a = nativeGannDrawingAnchors(d, kit.viewport().fields().barIndexAtTime);
        const NativeDrawingViewportFields& v = kit.viewport().fields();
        // An interval stored in the drawing takes precedence over the viewport's.
        const std::optional<double> interval = d.barIntervalSeconds() ? d.barIntervalSeconds() : v.barIntervalSeconds;
        std::optional<double> bars;
        // Bar indices are preferred because they count actual bars. The fallback divides elapsed
        // time by the interval, so 14400 seconds at 3600 per bar give 4.0 bars.
        if (v.barIndexAtTime) {
            bars = std::abs(v.barIndexAtTime(a[1].time()) - v.barIndexAtTime(a[0].time()));
        } else if (interval) {
            bars = std::abs(a[1].time() - a[0].time()) / *interval;
        }
        const double change = a[1].price() - a[0].price();
        QString text = QStringLiteral("Δ ") + kit.price(change);
        if (bars) {
            text += QStringLiteral(" · ") + QString::number(*bars, 'f', 1) + QStringLiteral(" bars");
            // Both anchors can fall on the same bar, and the price per bar would then divide by
            // zero. A change of 12 over 4 bars adds a rate of 3.
            if (*bars != 0) {
                text += QLatin1Char('\n') + kit.price(std::abs(change) / *bars) + QStringLiteral(" / bar");
            }
        }
        kit.label(p[0] + QPointF(4, -42), text, 0.85);
    }
    return true;
}

// The first point is the centre, the second sets the radius and starting angle, and the third
// gives only the closing angle, so the arc need not pass through it.
void sector(NativeGeometry& kit, const QList<QPointF>& p)
{
    requireRemainingAnchors(kit.drawing(), p, 3);
    const double r = std::hypot(p[1].x() - p[0].x(), p[1].y() - p[0].y());
    const double alpha = std::atan2(p[1].y() - p[0].y(), p[1].x() - p[0].x());
    double sigma = std::atan2(p[2].y() - p[0].y(), p[2].x() - p[0].x()) - alpha;
    // Wraps the sweep into half a turn either way so that the arc takes the shorter side. From 170
    // to -170 degrees the raw difference is -340, which becomes 20.
    while (sigma > std::numbers::pi) {
        sigma -= 2 * std::numbers::pi;
    }
    while (sigma < -std::numbers::pi) {
        sigma += 2 * std::numbers::pi;
    }
    QList<QPointF> arc;
    arc.reserve(49);
    for (int i = 0; i <= 48; ++i) {
        const double angle = alpha + sigma * i / 48;
        arc.append(p[0] + QPointF(std::cos(angle), std::sin(angle)) * r);
    }
    // Starting with the centre makes the polygon a pie slice; the arc alone would enclose only the
    // part cut off by its chord.
    QList<QPointF> outline{p[0]};
    outline.append(arc);
    kit.polygon(outline);
    kit.line(p[0], arc.first());
    kit.line(p[0], arc.last());
    kit.path(arc);
}

} // namespace remaining_geometry_detail

// A nullopt result means that the tool is not handled here, while wrong input for a handled tool
// ends in ChartArgumentError.
std::optional<NativePrimitives> projectRemainingNativeDrawing(const NativeDrawing& drawing,
                                                              const NativeDrawingViewport& viewport)
{
    using namespace remaining_geometry_detail;
    if (std::optional<NativePrimitives> fibonacci = projectNativeFibonacciDrawing(drawing, viewport)) {
        return fibonacci;
    }
    const QString& tool = drawing.tool();
    // The prefix test is only a quick filter; the exact list decides, so another id beginning with
    // "gannbox" is not accepted.
    const bool gannTool = tool.startsWith(QStringLiteral("gannbox"))
        && remainingTool(tool, {u"gannbox", u"gannbox_square", u"gannbox_fixed", u"gannbox_fan"});
    if (!channelTool(tool) && !pitchforkTool(tool) && !gannTool && tool != u"projection" && !patternTool(tool)) {
        return std::nullopt;
    }
    // Some tools draw from anchors derived from the stored ones. The replacement has to happen
    // before projection so that anchors and points keep matching indices, which the pattern ratios
    // and forecast labels depend on.
    QList<NativeAnchor> anchors = drawing.anchors();
    if (tool == u"pitchfan") {
        anchors = nativePitchfanDrawingAnchors(drawing);
    } else if (tool == u"projection") {
        anchors = nativeSectorDrawingAnchors(drawing);
    } else if (gannTool) {
        anchors = nativeGannDrawingAnchors(drawing, viewport.fields().barIndexAtTime);
    }
    QList<QPointF> p;
    for (const NativeAnchor& anchor : anchors) {
        p.append(viewport.project(anchor));
    }
    NativeGeometry kit(drawing, viewport);
    bool withText = true;
    if (channelTool(tool)) {
        channel(kit, p);
    } else if (pitchforkTool(tool)) {
        pitchfork(kit, p);
    } else if (gannTool) {
        // The only helper that can turn the text off, which it does after drawing its hint instead
        // of a box.
        withText = gann(kit, p);
    } else if (tool == u"forecast") {
        projectNativeForecast(kit, anchors, p);
    } else if (patternTool(tool)) {
        projectNativePattern(kit, anchors, p);
    } else {
        sector(kit, p);
    }
    // Taking the first and last point is valid here because each helper has already thrown if it
    // had fewer than two. The text sits near the midpoint between them.
    if (withText && !drawing.text().isEmpty()) {
        kit.label(NativeGeometry::mix(p.first(), p.last(), 0.5) + QPointF(4, 12), drawing.text());
    }
    return kit.primitives();
}

} // namespace velk::workspace
