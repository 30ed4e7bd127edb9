/*
 * Projects a Fibonacci drawing's anchors into screen points and turns them into lines, labels,
 * curves and filled bands. The entry point at the end rejects other tools, checks the anchor count
 * and hands the points to one helper per family of tools. The helpers index anchors and points
 * without a check of their own, so they rely on that count. They all write into one
 * NativeGeometry, whose primitive list is in painting order: lines and labels are appended, while
 * bands are put at the front so that they lie beneath them.
 */
#include "workspace/core/native_chart/drawings/fibonacci_geometry.h"

#include "workspace/core/native_chart/drawings/drawing_geometry.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace velk::workspace {

namespace fibonacci_geometry_detail {

// A band between two levels: filled, stroked, nothing else of its own; it
// goes in front of every line and label, the newest first.
void prependBand(NativeGeometry& kit, QList<QPointF> points)
{
    kit.primitives().prepend(
        NativePrimitive({.kind = QStringLiteral("polygon"), .points = std::move(points), .fill = true}));
}

// The set both sorts and drops repeats: 1, 0.5, 1 becomes 0.5, 1. With positiveOnly, zero and
// negative levels are left out too.
QList<double> ascendingDistinct(const QList<double>& values, bool positiveOnly)
{
    std::set<double> distinct;
    for (const double value : values) {
        if (!positiveOnly || value > 0) {
            distinct.insert(value);
        }
    }
    return QList<double>(distinct.begin(), distinct.end());
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// A whole level without decimals, any other in its shortest form.
QString levelText(double value)
{
    // 2.0 gives "2" and 0.618 gives "0.618".
    if (std::trunc(value) == value) {
        return fixed(value, 0);
    }
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// With extension, the span between the first two anchors is laid off from the third one; without
// it, levels divide the span itself. Each level becomes a horizontal line with its ratio and
// price.
void retracement(NativeGeometry& kit, const QList<QPointF>& p, bool extension)
{
    const NativeDrawing& d = kit.drawing();
    const NativeDrawingViewport& viewport = kit.viewport();
    const QList<NativeAnchor>& a = d.anchors();
    // A version-1 retracement reads the reverse flag the other way round; the extension takes it
    // as stored whatever its version.
    const bool reverse = d.tool() == u"fib_retracement" && d.geometryVersion() == 1 ? !d.reverse() : d.reverse();
    const double span = a[1].price() - a[0].price();
    // With anchors at 100 and 200, level 0.382 lies at 161.8, counted back from the second anchor,
    // or at 138.2 when reversed. As an extension from a third anchor at 150, level 1 lies at 250,
    // or at 50 when reversed.
    const auto levelPrice = [&](double level) {
        if (extension) {
            return reverse ? a[2].price() - span * level : a[2].price() + span * level;
        }
        return reverse ? a[0].price() + span * level : a[1].price() - span * level;
    };
    const double xs = extension ? p[2].x() : p[0].x();
    // An extension's lines run to the right of the third anchor by the horizontal distance of the
    // first two, whichever of these is further left.
    const double xe = extension ? p[2].x() + std::abs(p[1].x() - p[0].x()) : p[1].x();
    QList<double> ys;
    // The levels have to come in ascending order, because the bands below join each entry of ys
    // with the next one.
    for (const double level : ascendingDistinct(d.levels(), false)) {
        const double price = levelPrice(level);
        const double y = viewport.fields().priceToY(price);
        ys.append(y);
        const auto [from, to] = kit.extended({xs, y}, {xe, y}, d.extendLeft(), d.extendRight());
        kit.line(from, to);
        kit.label({std::min(from.x(), to.x()) + 3, y - d.textSize() * 1.2},
                  fixed(level, 3) + QStringLiteral(" (") + kit.price(price) + QLatin1Char(')'), 0.85);
    }
    if (d.showBackground()) {
        const double left = d.extendLeft() ? 0 : std::min(xs, xe);
        const double right = d.extendRight() ? viewport.width() : std::max(xs, xe);
        // Bands join neighbouring levels, so a single level gives none.
        for (qsizetype i = 0; i + 1 < ys.size(); ++i) {
            prependBand(kit, {{left, ys[i]}, {right, ys[i]}, {right, ys[i + 1]}, {left, ys[i + 1]}});
        }
    }
    kit.line(p[0], p[1], true, 0.5);
    if (extension) {
        kit.line(p[1], p[2], true, 0.5);
    }
}

// Draws a vertical line at each level's multiple of the distance between the first two anchors,
// counted from the first anchor or, when trend based, from the third.
void timeZones(NativeGeometry& kit, const QList<QPointF>& p, bool trendBased)
{
    const NativeDrawing& d = kit.drawing();
    const NativeDrawingViewportFields& v = kit.viewport().fields();
    const QList<NativeAnchor>& a = d.anchors();
    const double start = trendBased ? a[2].time() : a[0].time();
    // Both conversions are needed: one turns the anchors into bar indexes, the other turns the
    // computed index back into a time. With only one of them the zones fall back to seconds.
    const bool barMode = v.barIndexAtTime && v.timeAtBarIndex;
    // In bar mode zones are counted in the chart's bars, not in seconds.
    const double unit = barMode ? v.barIndexAtTime(a[1].time()) - v.barIndexAtTime(a[0].time())
                                : a[1].time() - a[0].time();
    const double origin = barMode ? v.barIndexAtTime(start) : start;
    QList<double> drawn;
    for (const double level : d.levels()) {
        // With anchors at bars 10 and 15 the unit is 5, so level 2 counted from the first anchor
        // falls on bar 20. A second anchor earlier than the first makes the unit negative, and the
        // zones run to the left.
        const double time = barMode ? v.timeAtBarIndex(origin + unit * level) : origin + unit * level;
        const double x = v.timeToX(time);
        // A line outside the viewport is not recorded in drawn either, so a band needs both of its
        // lines in view.
        if (x < 0 || x > v.width) {
            continue;
        }
        drawn.append(x);
        kit.line({x, 0}, {x, v.height});
        kit.label({x + 3, 12}, levelText(level), 0.85);
    }
    if (d.showBackground()) {
        // The levels were taken in their stored order, so the positions must be sorted before
        // neighbours can be joined.
        std::sort(drawn.begin(), drawn.end());
        for (qsizetype i = 0; i + 1 < drawn.size(); ++i) {
            prependBand(kit, {{drawn[i], 0}, {drawn[i + 1], 0}, {drawn[i + 1], v.height}, {drawn[i], v.height}});
        }
    }
    kit.line(p[0], p[1], true, 0.5);
    if (trendBased) {
        kit.line(p[1], p[2], true, 0.5);
    }
}

void speedFan(NativeGeometry& kit, const QList<QPointF>& p)
{
    const NativeDrawing& d = kit.drawing();
    // Reversing swaps the fan's origin and the opposite corner; everything below works from these
    // two points only.
    const QPointF o = d.reverse() ? p[1] : p[0];
    const QPointF c = d.reverse() ? p[0] : p[1];
    QSet<QString> directions;
    QList<QPointF> ends;
    // Adds a ray from the origin through the target unless the two coincide or a ray in that
    // direction exists already. The first ray of a direction keeps its label.
    const auto fanRay = [&](QPointF target, const QString& text) {
        const QPointF delta = target - o;
        if (std::abs(delta.x()) + std::abs(delta.y()) < 1e-9) {
            return;
        }
        // The angle is rounded to ten decimals, so that directions differing only by rounding
        // count as one. Level 0 aims at the corner itself and is dropped here, since the corner's
        // ray labelled "0" came first.
        const QString key = fixed(std::atan2(delta.y(), delta.x()), 10);
        if (directions.contains(key)) {
            return;
        }
        directions.insert(key);
        const qsizetype before = kit.primitives().size();
        kit.ray(o, target);
        // The ray's end is taken only if a primitive was really added; otherwise last() would be
        // that of something drawn earlier.
        if (kit.primitives().size() > before) {
            ends.append(kit.primitives().last().points().last());
        }
        if (!text.isEmpty()) {
            kit.label(NativeGeometry::mix(o, target, 0.85), text, 0.75);
        }
    };
    fanRay(c, QStringLiteral("0"));
    for (const double v : d.levels()) {
        // Levels count from the corner back to the origin: with the origin at y 0 and the corner
        // at y 100, level 0.25 aims at y 75, and level 1 gives a horizontal ray.
        const QPointF target(c.x(), o.y() + (1 - v) * (c.y() - o.y()));
        fanRay(target, fixed(v, 3));
        // Other levels would put the grid line outside the box spanned by the two anchors.
        if (d.showGrid() && v >= 0 && v <= 1) {
            kit.line({o.x(), target.y()}, {c.x(), target.y()}, true, 0.45);
        }
    }
    for (const double v : d.timeLevels()) {
        const QPointF target(o.x() + (1 - v) * (c.x() - o.x()), c.y());
        fanRay(target, fixed(v, 3));
        if (d.showGrid() && v >= 0 && v <= 1) {
            kit.line({target.x(), o.y()}, {target.x(), c.y()}, true, 0.45);
        }
    }
    if (d.showBackground() && ends.size() >= 2) {
        // The ends are sorted by their angle around the origin, so that the outline passes from
        // one ray to its neighbour. The origin has no angle of its own and is put in front only
        // afterwards.
        std::sort(ends.begin(), ends.end(), [&](QPointF x, QPointF y) {
            return std::atan2(x.y() - o.y(), x.x() - o.x()) < std::atan2(y.y() - o.y(), y.x() - o.x());
        });
        ends.prepend(o);
        kit.primitives().prepend(NativePrimitive({.kind = QStringLiteral("polygon"), .points = ends, .fill = true}));
    }
}

// Arcs are centred on the first anchor with the anchors' distance as radius; otherwise ellipses
// fill the anchors' box. For points (0, 0) and (30, 40), level 1 is an arc of radius 50, or an
// ellipse around (15, 20) with half axes 15 and 20.
void rings(NativeGeometry& kit, const QList<QPointF>& p, bool arcs)
{
    const NativeDrawing& d = kit.drawing();
    const QPointF m = arcs ? p[0] : NativeGeometry::mix(p[0], p[1], 0.5);
    const double distance = std::hypot(p[1].x() - p[0].x(), p[1].y() - p[0].y());
    const double rx = arcs ? distance : std::abs(p[1].x() - p[0].x()) / 2;
    const double ry = arcs ? distance : std::abs(p[1].y() - p[0].y()) / 2;
    const bool full = !arcs || d.fullCircles();
    // Screen y grows downwards, so -1 turns half arcs upwards when the second anchor is above the
    // first.
    const double s = p[1].y() < p[0].y() ? -1 : 1;
    const auto ring = [&](double v) {
        // Both shapes use the same angular step. Running k up to and including n closes a full
        // ring and brings a half one to its far end.
        const int n = full ? 128 : 64;
        QList<QPointF> points;
        points.reserve(n + 1);
        for (int k = 0; k <= n; ++k) {
            const double theta = full ? k * 2 * std::numbers::pi / n : k * std::numbers::pi / n;
            points.append({m.x() + rx * v * std::cos(theta), m.y() + s * ry * v * std::sin(theta)});
        }
        return points;
    };
    const QList<double> values = ascendingDistinct(d.levels(), true);
    if (d.showBackground() && !values.isEmpty()) {
        // The values ascend, so the last ring is the largest, and one disc covers all the others.
        QList<QPointF> disc = ring(values.last());
        if (!full) {
            disc.prepend(m);
        }
        kit.polygon(disc);
    }
    for (const double v : values) {
        kit.primitives().append(NativePrimitive({.kind = QStringLiteral("path"), .points = ring(v)}));
        // A full ring is labelled at its lowest point, a half one at the middle of its arc.
        kit.label({m.x(), m.y() + (full ? 1 : s) * ry * v}, fixed(v, 3), 0.8);
    }
    kit.line(p[0], p[1], true, 0.55);
}

void spiral(NativeGeometry& kit, const QList<QPointF>& p)
{
    const NativeDrawing& d = kit.drawing();
    const double distance = std::hypot(p[1].x() - p[0].x(), p[1].y() - p[0].y());
    // Coinciding anchors would make the division by distance below fail. The negated comparison
    // also catches a NaN.
    if (!(distance > 1e-9)) {
        kit.line(p[0], p[1]);
        return;
    }
    const double s = d.reverse() ? -1 : 1;
    const double alpha = std::atan2(p[1].y() - p[0].y(), p[1].x() - p[0].x());
    const double phi = std::numbers::phi;
    const double width = kit.viewport().width();
    const double height = kit.viewport().height();
    const double reach = std::max(distance, 2 * std::sqrt(width * width + height * height));
    // The radius grows by phi every quarter turn, which is 32 steps of pi / 64, so n is 32 times
    // the base-phi logarithm of reach / distance, rounded up. A ratio of 4 gives 92.2, hence 93
    // steps.
    const int n = int(std::ceil(std::log(reach / distance) / std::log(phi) * (std::numbers::pi / 2)
                                / (std::numbers::pi / 64)));
    kit.ray(p[0], p[1]);
    QList<QPointF> points;
    // The loop adds n + 257 points, and the centre is one more.
    points.reserve(n + 258);
    points.append(p[0]);
    // Step 0 falls exactly on the second anchor. The 256 steps before it wind two full turns
    // inwards, to about 1/47 of the distance.
    for (int k = -256; k <= n; ++k) {
        const double theta = k * std::numbers::pi / 64;
        const double r = distance * std::pow(phi, k / 32.0);
        points.append(p[0] + QPointF(std::cos(s * theta + alpha), std::sin(s * theta + alpha)) * r);
    }
    kit.path(points);
}

} // namespace fibonacci_geometry_detail

std::optional<NativePrimitives> projectNativeFibonacciDrawing(const NativeDrawing& drawing,
                                                              const NativeDrawingViewport& viewport)
{
    using namespace fibonacci_geometry_detail;
    const QString& tool = drawing.tool();
    const bool threeAnchors = tool == u"fib_trend_ext" || tool == u"fib_trend_time";
    if (!threeAnchors && tool != u"fib_retracement" && tool != u"fib_timezone" && tool != u"fib_speed_resist_fan"
        && tool != u"fib_circles" && tool != u"fib_speed_resist_arcs" && tool != u"fib_spiral") {
        // An unknown tool is no error, so the caller can try other projections; a known tool with
        // too few anchors throws below.
        return std::nullopt;
    }
    NativeGeometry kit(drawing, viewport);
    QList<QPointF> p;
    for (const NativeAnchor& anchor : drawing.anchors()) {
        p.append(viewport.project(anchor));
    }
    const int needed = threeAnchors ? 3 : 2;
    // This has to come before the helpers run, since they read the second and third anchor
    // directly.
    if (p.size() < needed) {
        throw ChartArgumentError(tool + QStringLiteral(" needs ") + QString::number(needed)
                                 + QStringLiteral(" anchors"));
    }
    if (tool == u"fib_retracement" || tool == u"fib_trend_ext") {
        retracement(kit, p, tool == u"fib_trend_ext");
    } else if (tool == u"fib_timezone" || tool == u"fib_trend_time") {
        timeZones(kit, p, tool == u"fib_trend_time");
    } else if (tool == u"fib_speed_resist_fan") {
        speedFan(kit, p);
    } else if (tool == u"fib_spiral") {
        spiral(kit, p);
    } else {
        rings(kit, p, tool == u"fib_speed_resist_arcs");
    }
    // The drawing's own text is appended last and therefore painted over the rest.
    if (!drawing.text().isEmpty()) {
        kit.label(NativeGeometry::mix(p[0], p[1], 0.5) + QPointF(4, 12), drawing.text());
    }
    return kit.primitives();
}

} // namespace velk::workspace
