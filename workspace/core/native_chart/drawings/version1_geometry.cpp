/*
 * Draws the older look of Gann, fan, Fibonacci and projection tools. The entry function checks the
 * viewport, maps the anchors and checks their number before it chooses a helper, because the
 * helpers index points and anchors without checks of their own. Most helpers work purely in screen
 * pixels; the extension and the time zones calculate in prices and times and map the results. They
 * all add to one steps object, whose primitives are returned.
 */
#include "workspace/core/native_chart/drawings/version1_geometry.h"

#include "workspace/core/native_chart/drawings/drawing_geometry.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velk::workspace {

namespace version1_geometry_detail {

void legacyGannBox(NativeProjectionSteps& steps, const QList<QPointF>& p)
{
    // An outline whatever the background flag says.
    steps.polygon({p[0], {p[1].x(), p[0].y()}, p[1], {p[0].x(), p[1].y()}}, false);
    // Quarter lines are placed in screen space. A box from (0, 0) to (400, 200) gets verticals at
    // 100, 200 and 300 and horizontals at 50, 100 and 150.
    for (const double f : {0.25, 0.5, 0.75}) {
        const double x = p[0].x() + (p[1].x() - p[0].x()) * f;
        const double y = p[0].y() + (p[1].y() - p[0].y()) * f;
        steps.line({x, p[0].y()}, {x, p[1].y()});
        steps.line({p[0].x(), y}, {p[1].x(), y});
    }
    steps.line(p[0], p[1]);
    steps.line({p[1].x(), p[0].y()}, {p[0].x(), p[1].y()});
}

// Each ray starts at the first point and is aimed at the second point's x, with the height between
// them scaled by the ratio. From (0, 0) to (100, 50), ratio 2 aims at (100, 100), and ratio 1 runs
// through the second point. The ratios are fixed; the drawing's levels play no part.
void legacyFan(NativeProjectionSteps& steps, const QList<QPointF>& p, bool gann)
{
    const QList<double> gannRatios{0.125, 0.25, 0.5, 1, 2, 4, 8};
    const QList<double> speedRatios{0.382, 0.5, 0.618, 1};
    for (const double r : gann ? gannRatios : speedRatios) {
        steps.infinite(p[0], {p[1].x(), p[0].y() + (p[1].y() - p[0].y()) * r}, false, true);
    }
}

void legacyExtension(NativeProjectionSteps& steps, const QList<QPointF>& p)
{
    const NativeDrawing& d = steps.drawing();
    const QList<NativeAnchor>& a = d.anchors();
    for (const double level : d.levels()) {
        // The move from the first to the second anchor is projected from the third, in prices, so
        // the result follows the chart's own price mapping. Anchors at 10, 20 and 15 with level
        // 1.618 give 31.18, labelled "161.8%".
        const double y = steps.viewport().fields().priceToY(a[2].price() + (a[1].price() - a[0].price()) * level);
        // The line is at least 60 pixels long, even when the second anchor lies left of the third.
        steps.line({p[2].x(), y}, {std::max(p[2].x() + 60, p[1].x()), y});
        steps.text({p[2].x(), y}, QString::number(level * 100, 'f', 1) + QLatin1Char('%'));
    }
}

void legacyTimeZones(NativeProjectionSteps& steps, bool trendBased)
{
    const NativeDrawing& d = steps.drawing();
    const NativeDrawingViewportFields& v = steps.viewport().fields();
    const QList<NativeAnchor>& a = d.anchors();
    // The trend-based form counts from the third anchor, but the unit is still the time between
    // the first two.
    const double start = trendBased ? a[2].time() : a[0].time();
    const double unit = a[1].time() - a[0].time();
    for (const int n : {0, 1, 2, 3, 5, 8, 13, 21, 34}) {
        // With start 1000 and unit 60, the numbers 1, 2, 3 and 5 fall on 1060, 1120, 1180 and
        // 1300. A second anchor before the first makes the unit negative, and the zones run to the
        // left.
        const double x = v.timeToX(start + n * unit);
        if (x < 0 || x > v.width) {
            continue;
        }
        steps.line({x, 0}, {x, v.height});
        steps.text({x, 12}, QString::number(n));
    }
}

void legacyCircles(NativeProjectionSteps& steps, const QList<QPointF>& p, bool arcs)
{
    // The pixel distance between the two points is the radius of level 1.
    const double d = std::hypot(p[1].x() - p[0].x(), p[1].y() - p[0].y());
    // A half circle in 32 steps and a full one in 64 have the same angle per step, so both look
    // equally smooth.
    const int n = arcs ? 32 : 64;
    for (const double v : steps.drawing().levels()) {
        // Written as a negation so that a NaN level is skipped along with zero and negative ones.
        if (!(v > 0)) {
            continue;
        }
        QList<QPointF> points;
        points.reserve(n + 1);
        // The extra point at k = n brings a full circle back to its start. Screen y grows
        // downwards, so the arcs, with angles from 0 to pi, lie below the first point.
        for (int k = 0; k <= n; ++k) {
            const double theta = arcs ? k * std::numbers::pi / n : k * 2 * std::numbers::pi / n;
            points.append({p[0].x() + v * d * std::cos(theta), p[0].y() + v * d * std::sin(theta)});
        }
        steps.add({.kind = QStringLiteral("path"), .points = std::move(points)});
    }
}

void legacySpiral(NativeProjectionSteps& steps, const QList<QPointF>& p)
{
    const double d = std::hypot(p[1].x() - p[0].x(), p[1].y() - p[0].y());
    const double alpha = std::atan2(p[1].y() - p[0].y(), p[1].x() - p[0].x());
    QList<QPointF> points;
    points.reserve(129);
    for (int i = 0; i <= 128; ++i) {
        // 64 steps make one turn, so the path makes two turns around the first point. The radius
        // grows by 1.618 every half turn, from about 0.382 d at the start to 2.618 d at the end.
        // At i = 64 it equals d and the angle is back at alpha, so the spiral passes through the
        // second point.
        const double theta = i * std::numbers::pi / 32 + alpha;
        const double r = d * std::pow(1.618, i / 32.0 - 2);
        points.append(p[0] + QPointF(std::cos(theta), std::sin(theta)) * r);
    }
    steps.add({.kind = QStringLiteral("path"), .points = std::move(points)});
}

} // namespace version1_geometry_detail

NativePrimitives projectVersion1NativeDrawing(const NativeDrawing& drawing, const NativeDrawingViewport& viewport)
{
    using namespace version1_geometry_detail;
    const double width = viewport.width();
    const double height = viewport.height();
    // The finite tests come first because infinity would pass the comparison with zero.
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0)) {
        throw ChartArgumentError(QStringLiteral("Finite positive viewport required"));
    }
    QList<QPointF> p;
    for (const NativeAnchor& anchor : drawing.anchors()) {
        p.append(viewport.project(anchor));
    }
    NativeProjectionSteps steps(drawing, viewport);
    const QString& tool = drawing.tool();
    const bool threeAnchors = tool == u"fib_trend_ext" || tool == u"fib_trend_time";
    // This runs before the tool is recognised, so a tool without a branch below is also held to
    // two anchors first.
    requireNativeAnchors(drawing, p, threeAnchors ? 3 : 2);
    if (tool == u"gannbox" || tool == u"gannbox_square" || tool == u"gannbox_fixed") {
        legacyGannBox(steps, p);
    } else if (tool == u"gannbox_fan" || tool == u"fib_speed_resist_fan" || tool == u"pitchfan") {
        legacyFan(steps, p, tool == u"gannbox_fan");
    } else if (tool == u"fib_trend_ext") {
        legacyExtension(steps, p);
    } else if (tool == u"fib_timezone" || tool == u"fib_trend_time") {
        legacyTimeZones(steps, tool == u"fib_trend_time");
    } else if (tool == u"fib_circles" || tool == u"fib_speed_resist_arcs") {
        legacyCircles(steps, p, tool == u"fib_speed_resist_arcs");
    } else if (tool == u"fib_spiral") {
        legacySpiral(steps, p);
    } else if (tool == u"projection") {
        steps.infinite(p[0], p[1], false, false, true);
        steps.text(p[1], drawing.text());
    } else {
        throw NativeDrawingUnavailable();
    }
    return steps.primitives();
}

} // namespace velk::workspace
