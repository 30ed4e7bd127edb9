/*
 * Builds the primitives of the Gann box family and of the sector from anchors already projected to
 * screen points. Both projections check the anchor count first and then append to the caller's
 * NativeGeometry. The box variants share one path, working in box units that a small mapping turns
 * into pixels, while the fan is finished early on a path of its own. Fills are added before the
 * lines of the box and the sector, so that these stay visible.
 */
#include "workspace/core/native_chart/drawings/gann_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace velk::workspace {

namespace gann_geometry_detail {

// Level 2 gives "2.00×1" and level 0.5 gives "1×2.00". The level must be above zero because of the
// division; the caller skips the others.
QString gannFanText(double level)
{
    if (level >= 1) {
        return QString::number(level, 'f', 2) + QStringLiteral("×1");
    }
    return QStringLiteral("1×") + QString::number(1 / level, 'f', 2);
}

} // namespace gann_geometry_detail

bool isNativeGannTool(QStringView tool)
{
    return tool.startsWith(u"gannbox")
        && nativeToolIn(tool, {u"gannbox", u"gannbox_square", u"gannbox_fixed", u"gannbox_fan"});
}

// False when the two points share an x or a y: only the hint is drawn.
bool projectNativeGann(NativeGeometry& kit, const QList<QPointF>& p)
{
    const NativeDrawing& d = kit.drawing();
    requireNativeAnchors(d, p, 2);
    const double dx = p[1].x() - p[0].x();
    const double dy = p[1].y() - p[0].y();
    // With no width or no height the anchors span no box to divide, so a hint takes the drawing's
    // place.
    if (std::abs(dx) < 1e-9 || std::abs(dy) < 1e-9) {
        kit.label(p[0], QStringLiteral("Set distinct time and price points"));
        return false;
    }
    const QString& tool = d.tool();
    if (tool == u"gannbox_fan") {
        const QPointF o = d.reverse() ? p[1] : p[0];
        const QPointF c = d.reverse() ? p[0] : p[1];
        std::optional<double> lowest;
        std::optional<double> highest;
        for (const double level : d.levels()) {
            // Written as a negation so that a NaN level is skipped as well.
            if (!(level > 0)) {
                continue;
            }
            lowest = std::min(lowest.value_or(level), level);
            highest = std::max(highest.value_or(level), level);
            // The level scales the height only: level 2 passes the far anchor's x at twice its
            // vertical distance from the origin.
            const QPointF target(c.x(), o.y() + (c.y() - o.y()) * level);
            kit.ray(o, target);
            kit.label(o + (target - o) * 0.7, gann_geometry_detail::gannFanText(level), 0.8);
        }
        // One triangle between the flattest and the steepest ray fills the whole fan; without a
        // positive level there is none.
        if (lowest) {
            kit.polygon({o, {c.x(), o.y() + (c.y() - o.y()) * *lowest}, {c.x(), o.y() + (c.y() - o.y()) * *highest}});
        }
        return true;
    }
    const bool fixed = tool == u"gannbox_fixed";
    // The side of the box in units, where one unit is the distance between the anchors on each
    // axis. The fixed square is therefore five times as wide and high as the anchors' span.
    const double n = fixed ? 5 : 1;
    // Maps box units to pixels. With the first anchor at (0, 0), dx 10 and dy 20, unit(2, 3) is
    // (20, 60); in a reversed fixed square across becomes 5 - 2, giving (30, 60).
    const auto unit = [&](double a, double b) {
        const double across = d.reverse() ? n - a : a;
        return QPointF(p[0].x() + dx * across, p[0].y() + dy * b);
    };
    kit.polygon({unit(0, 0), unit(n, 0), unit(n, n), unit(0, n)});
    // Keeps the levels inside the box, each once and in ascending order.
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
    // Only the plain box has separate time levels; the squares use the same levels in both
    // directions.
    for (const double level : within(tool == u"gannbox" ? d.timeLevels() : d.levels())) {
        kit.line(unit(level, 0), unit(level, n));
        kit.label(unit(level, 0) + QPointF(3, 3), QString::number(level, 'f', 2), 0.75);
    }
    if (d.showFan()) {
        const QList<double> fixedRatios{0.125, 0.25, 1.0 / 3, 0.5, 1, 2, 3, 4, 8};
        const QList<double> ratios{0.25, 0.5, 1, 2, 4};
        for (const double r : fixed ? fixedRatios : ratios) {
            // Each ratio is height over width, and its line stops at the box edge: in a box of
            // side 1, ratio 2 ends at (0.5, 1) and ratio 0.5 at (1, 0.5).
            const double x = r > 1 ? n / r : n;
            const double y = r > 1 ? n : n * r;
            kit.line(unit(0, 0), unit(x, y), std::nullopt, 0.7);
            if (!fixed) {
                // The same line again from the opposite corner, turned by half.
                kit.line(unit(n, n), unit(n - x, n - y), std::nullopt, 0.7);
            }
        }
    }
    // Arcs and the ratio text belong to the two squares only.
    if (tool == u"gannbox") {
        return true;
    }
    if (d.showArcs()) {
        const QList<double> fixedRadii{1, std::sqrt(2.0), 1.5, 2, std::sqrt(5.0), 2.5, 2 * std::sqrt(2.0), 3,
                                       std::sqrt(10.0), std::sqrt(13.0), 4, 5};
        const QList<double> squareRadii{0.25, 0.5, std::sqrt(0.5), 1, std::sqrt(2.0)};
        for (const double radius : fixed ? fixedRadii : squareRadii) {
            QList<QPointF> arc;
            for (int k = 0; k <= 64; ++k) {
                // 64 steps of pi / 128 make a quarter circle. Points outside the box are dropped,
                // with a small tolerance for rounding.
                const double theta = k * std::numbers::pi / 128;
                const double a = radius * std::cos(theta);
                const double b = radius * std::sin(theta);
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
        const QList<NativeAnchor> a = nativeGannDrawingAnchors(d, kit.viewport().fields().barIndexAtTime);
        const NativeDrawingViewportFields& v = kit.viewport().fields();
        // The drawing's own bar interval goes before the chart's.
        const std::optional<double> interval = d.barIntervalSeconds() ? d.barIntervalSeconds() : v.barIntervalSeconds;
        std::optional<double> bars;
        // Bar indexes are preferred, elapsed time over the interval comes next, and with neither
        // the text shows the price change alone.
        if (v.barIndexAtTime) {
            bars = std::abs(v.barIndexAtTime(a[1].time()) - v.barIndexAtTime(a[0].time()));
        } else if (interval) {
            bars = std::abs(a[1].time() - a[0].time()) / *interval;
        }
        const double change = a[1].price() - a[0].price();
        QString text = QStringLiteral("Δ ") + kit.price(change);
        if (bars) {
            text += QStringLiteral(" · ") + QString::number(*bars, 'f', 1) + QStringLiteral(" bars");
            // Zero bars would divide by zero, so the second line is left out. A change of -20 over
            // 8 bars shows a rate of 2.5, without its sign.
            if (*bars != 0) {
                text += QLatin1Char('\n') + kit.price(std::abs(change) / *bars) + QStringLiteral(" / bar");
            }
        }
        kit.label(p[0] + QPointF(4, -42), text, 0.85);
    }
    return true;
}

// The first point is the centre, the second sets the radius and the starting side, and the third
// gives only the direction of the other side.
void projectNativeSector(NativeGeometry& kit, const QList<QPointF>& p)
{
    requireNativeAnchors(kit.drawing(), p, 3);
    const double r = std::hypot(p[1].x() - p[0].x(), p[1].y() - p[0].y());
    const double alpha = std::atan2(p[1].y() - p[0].y(), p[1].x() - p[0].x());
    double sigma = std::atan2(p[2].y() - p[0].y(), p[2].x() - p[0].x()) - alpha;
    // The difference of two angles can reach a full turn either way; bringing it within half a
    // turn makes the sector take the shorter way round. From 170 to -170 degrees it is -340, which
    // becomes 20.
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
    // Starting at the centre lets the polygon close along both straight sides.
    QList<QPointF> outline{p[0]};
    outline.append(arc);
    kit.polygon(outline);
    kit.line(p[0], arc.first());
    kit.line(p[0], arc.last());
    kit.path(arc);
}

} // namespace velk::workspace
