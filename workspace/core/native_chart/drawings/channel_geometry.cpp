/*
 * Turns three screen points and a tool id into lines, rays, polygons and labels appended to the
 * geometry kit. A channel takes its baseline from the first two points and places a second line
 * with the help of the third. A pitchfork chooses a pivot and a direction first, then draws its
 * median and prongs from them.
 */
#include "workspace/core/native_chart/drawings/channel_geometry.h"

#include <cmath>

namespace velk::workspace {

bool isNativeChannelTool(QStringView tool)
{
    return nativeToolIn(tool, {u"parallel_channel", u"disjoint_angle", u"flat_bottom", u"fib_channel"});
}

bool isNativePitchforkTool(QStringView tool)
{
    return nativeToolIn(tool, {u"pitchfork", u"schiff_pitchfork", u"schiff_pitchfork_modified", u"inside_pitchfork",
                               u"pitchfan"});
}

void projectNativeChannel(NativeGeometry& kit, const QList<QPointF>& p)
{
    const NativeDrawing& d = kit.drawing();
    requireNativeAnchors(d, p, 3);
    QPointF offset;
    // The offset is measured straight up or down at the third point. For points (0,0), (10,10) and
    // (5,15) the baseline is at 5 there, so the offset is (0,10). A nearly vertical baseline would
    // divide by almost zero and is shifted sideways instead.
    if (std::abs(p[1].x() - p[0].x()) >= 1e-9) {
        const double yb = p[0].y() + (p[2].x() - p[0].x()) * (p[1].y() - p[0].y()) / (p[1].x() - p[0].x());
        offset = QPointF(0, p[2].y() - yb);
    } else {
        offset = QPointF(p[2].x() - p[0].x(), 0);
    }
    const auto [e0, e1] = kit.extended(p[0], p[1]);
    QPointF q0;
    QPointF q1;
    if (d.tool() == u"disjoint_angle") {
        q0 = p[2];
        q1 = p[2] + (p[1] - p[0]);
    } else if (d.tool() == u"flat_bottom") {
        q0 = QPointF(p[0].x(), p[2].y());
        q1 = QPointF(p[1].x(), p[2].y());
    } else {
        q0 = p[0] + offset;
        q1 = p[1] + offset;
    }
    const auto [f0, f1] = kit.extended(q0, q1);
    // The second line is listed backwards so that the outline runs around the channel without
    // crossing itself.
    kit.polygon({e0, e1, f1, f0});
    kit.line(e0, e1);
    kit.line(f0, f1);
    if (d.tool() == u"fib_channel") {
        for (const double level : d.levels()) {
            // Level 0 lies on the baseline and level 1 on the parallel line through the third
            // point; 0.618 is labelled 61.8%.
            const auto [from, to] = kit.extended(p[0] + offset * level, p[1] + offset * level);
            kit.line(from, to);
            kit.label(NativeGeometry::mix(from, to, 0.5), QString::number(level * 100, 'f', 1) + QLatin1Char('%'));
        }
    } else {
        kit.line(NativeGeometry::mix(e0, f0, 0.5), NativeGeometry::mix(e1, f1, 0.5), true, 0.55);
    }
}

void projectNativePitchfork(NativeGeometry& kit, const QList<QPointF>& p)
{
    const NativeDrawing& d = kit.drawing();
    requireNativeAnchors(d, p, 3);
    const QString& tool = d.tool();
    const QPointF m = NativeGeometry::mix(p[1], p[2], 0.5);
    QPointF pivot = p[0];
    if (tool == u"schiff_pitchfork") {
        pivot = QPointF(p[0].x(), (p[0].y() + p[1].y()) / 2);
    } else if (tool == u"schiff_pitchfork_modified" || tool == u"inside_pitchfork") {
        pivot = NativeGeometry::mix(p[0], p[1], 0.5);
    }
    const bool inside = tool == u"inside_pitchfork";
    // The inside variant runs parallel to the line from pivot to third point but starts at the
    // midpoint; the others run from the pivot through the midpoint.
    const QPointF direction = inside ? p[2] - pivot : m - pivot;
    const QPointF start = inside ? m : pivot;
    kit.line(p[0], p[1], true, 0.5);
    kit.line(p[1], p[2], true, 0.5);
    if (inside) {
        kit.line(pivot, p[2], true, 0.5);
    }
    kit.ray(start, start + direction);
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
        // Levels outside the range above 0 to 4 and repeated ones are skipped, so no prong is
        // drawn twice.
        if (level > 0 && level <= 4 && !levels.contains(level)) {
            levels.append(level);
        }
    }
    for (const double level : levels) {
        for (const double k : {-1.0, 1.0}) {
            // Level 1 puts the prongs exactly on the second and third points, half their distance
            // to each side of the midpoint.
            const QPointF prong = m + (p[2] - p[1]) * (level * 0.5 * k);
            kit.ray(prong, prong + direction);
        }
    }
    kit.polygon({p[1], p[1] + direction, p[2] + direction, p[2]});
}

} // namespace velk::workspace
