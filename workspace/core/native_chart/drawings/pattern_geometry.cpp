/*
 * Turns the projected points of a pattern or forecast drawing into paths, labels, guides and boxes
 * on the shared NativeGeometry kit. Both projectors take anchors and points as parallel lists:
 * pixels place the shapes, while prices and times feed the figures in the text. The pattern side
 * lets one label table decide both the letters and how many points a tool needs. The forecast side
 * draws its curve first, then asks evaluateNativeForecast for a verdict from the viewport's bars
 * and current time, and puts that verdict in the middle box. Too few points raise
 * ChartArgumentError before anything is drawn.
 */
#include "workspace/core/native_chart/drawings/pattern_geometry.h"

#include "workspace/core/native_chart/series/chart_errors.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace velk::workspace {

namespace pattern_geometry_detail {

// The length of the list is also the number of points the tool needs, so adding or removing a
// label changes the check in projectNativePattern. Points without a letter keep an empty string to
// hold their index. A tool without an entry, such as 3divers_pattern, gets an empty list.
QStringList patternLabels(QStringView tool)
{
    if (tool == u"xabcd_pattern" || tool == u"cypher_pattern") {
        return {QStringLiteral("X"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
    }
    if (tool == u"abcd_pattern" || tool == u"triangle_pattern") {
        return {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
    }
    if (tool == u"head_and_shoulders") {
        return {QString(), QStringLiteral("LS"), QString(), QStringLiteral("H"), QString(), QStringLiteral("RS"), QString()};
    }
    if (tool == u"elliott_impulse_wave") {
        return {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")};
    }
    if (tool == u"elliott_triangle_wave") {
        return {QStringLiteral("0"), QStringLiteral("A"), QStringLiteral("B"),
                QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E")};
    }
    if (tool == u"elliott_triple_combo") {
        return {QStringLiteral("0"), QStringLiteral("W"), QStringLiteral("X"),
                QStringLiteral("Y"), QStringLiteral("X"), QStringLiteral("Z")};
    }
    if (tool == u"elliott_correction") {
        return {QStringLiteral("0"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    }
    if (tool == u"elliott_double_combo") {
        return {QStringLiteral("0"), QStringLiteral("W"), QStringLiteral("X"), QStringLiteral("Y")};
    }
    return {};
}

// "2024-03-05 07:09 UTC"; the year unpadded.
QString forecastStamp(double seconds)
{
    // Written as a negated <= so that NaN, for which each comparison is false, also ends here. The
    // bound keeps the milliseconds within 8.64e15, which fits a qint64.
    if (!(std::abs(seconds) <= 8.64e12)) {
        return QStringLiteral("Time unavailable");
    }
    const QDateTime instant =
        QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000)), QTimeZone::utc());
    const QDate date = instant.date();
    const QTime time = instant.time();
    const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return QString::number(date.year()) + QLatin1Char('-') + two(date.month()) + QLatin1Char('-') + two(date.day())
        + QLatin1Char(' ') + two(time.hour()) + QLatin1Char(':') + two(time.minute()) + QStringLiteral(" UTC");
}

// Shows the two largest units and drops the rest without rounding: 93784 seconds give "1d 2h",
// 7384 give "2h 3m", and anything under a minute gives "0m". The sign is discarded.
QString forecastDuration(double seconds)
{
    const double d = std::abs(seconds);
    const qint64 days = qint64(d / 86400);
    const qint64 hours = qint64(std::fmod(d, 86400) / 3600);
    const qint64 minutes = qint64(std::fmod(d, 3600) / 60);
    if (days >= 1) {
        return QString::number(days) + QStringLiteral("d ") + QString::number(hours) + QLatin1Char('h');
    }
    if (hours >= 1) {
        return QString::number(hours) + QStringLiteral("h ") + QString::number(minutes) + QLatin1Char('m');
    }
    return QString::number(minutes) + QLatin1Char('m');
}

} // namespace pattern_geometry_detail

// The strict openTime < closeTime makes the bar cover a non-empty span, which the search for the
// bar holding the target time relies on. The finite checks keep NaN out of the sort there.
bool NativeForecastBar::isValid() const
{
    return std::isfinite(openTime) && std::isfinite(closeTime) && std::isfinite(high) && std::isfinite(low)
        && std::isfinite(close) && openTime < closeTime && high >= low && low <= close && close <= high;
}

// Draws the polyline and letters common to the patterns, then the extras of the single tool. The
// anchors must have at least as many entries as the points, since ratios read them by the same
// index.
void projectNativePattern(NativeGeometry& kit, const QList<NativeAnchor>& a, const QList<QPointF>& p)
{
    using namespace pattern_geometry_detail;
    const NativeDrawing& d = kit.drawing();
    const QString& tool = d.tool();
    const bool drives = tool == u"3divers_pattern";
    const QStringList labels = patternLabels(tool);
    // 3divers_pattern has no labels, so it takes whatever points exist, from 2 up to 7. Other
    // tools need exactly their label count, and further points stay out of the polyline.
    const qsizetype n = drives ? std::min<qsizetype>(p.size(), 7) : labels.size();
    if (n < 2 || p.size() < n) {
        throw ChartArgumentError(tool + QStringLiteral(" needs ") + QString::number(drives ? 2 : n)
                                 + QStringLiteral(" points"));
    }
    kit.path(p.mid(0, n));
    for (qsizetype i = 0; i < labels.size(); ++i) {
        // The first point has no predecessor, so it is compared with the second. With y growing
        // downwards, a point lower than its neighbour gets its letter below it and any other point
        // gets it above, which keeps letters off the joining segment.
        const QPointF neighbour = i == 0 ? p[1] : p[i - 1];
        const double offset = p[i].y() > neighbour.y() ? 5 : -1.4 * d.textSize();
        kit.label({p[i].x() + 3, p[i].y() + offset}, labels[i]);
    }
    // Measured in price rather than pixels, so the ratios do not change when the chart is zoomed
    // or resized.
    const auto span = [&](int i, int j) { return std::abs(a[i].price() - a[j].price()); };
    if (tool == u"xabcd_pattern" || tool == u"cypher_pattern") {
        kit.polygon({p[0], p[1], p[2]});
        kit.polygon({p[2], p[3], p[4]});
        // Each guide joins the outer ends of two adjacent legs and carries the later leg against
        // the earlier one. With X at 100, A at 120 and B at 110, ratio receives 10 and 20.
        kit.ratioGuide(p[0], p[2], NativeGeometry::ratio(span(2, 1), span(1, 0)));
        kit.ratioGuide(p[1], p[3], NativeGeometry::ratio(span(3, 2), span(2, 1)));
        kit.ratioGuide(p[2], p[4], NativeGeometry::ratio(span(4, 3), span(3, 2)));
        if (tool == u"cypher_pattern") {
            // The cypher measures its last two ratios with the X to C leg, where the other tool
            // compares A to D with X to A.
            kit.ratioGuide(p[0], p[3], NativeGeometry::ratio(span(3, 0), span(1, 0)));
            kit.ratioGuide(p[0], p[4], NativeGeometry::ratio(span(4, 3), span(3, 0)));
        } else {
            kit.ratioGuide(p[0], p[4], NativeGeometry::ratio(span(4, 1), span(1, 0)));
        }
    } else if (tool == u"abcd_pattern") {
        kit.ratioGuide(p[0], p[2], NativeGeometry::ratio(span(2, 1), span(1, 0)));
        kit.ratioGuide(p[1], p[3], NativeGeometry::ratio(span(3, 2), span(2, 1)));
    } else if (drives) {
        // A partly placed pattern is valid here, so each guide waits until the points it indexes
        // exist.
        if (p.size() >= 4) {
            kit.ratioGuide(p[1], p[3], NativeGeometry::ratio(span(3, 2), span(2, 1)));
        }
        if (p.size() >= 6) {
            kit.ratioGuide(p[3], p[5], NativeGeometry::ratio(span(5, 4), span(4, 3)));
        }
    } else if (tool == u"triangle_pattern") {
        // The label table asks for four points, so a fifth is optional and serves as a fixed apex.
        const bool apexGiven = p.size() >= 5;
        if (apexGiven) {
            // A and C lie on one side and B and D on the other, so the outline runs along one side
            // and back along the other instead of crossing itself in the order of the points.
            kit.polygon({p[0], p[2], p[4], p[3], p[1]});
            kit.line(p[2], p[4]);
            kit.line(p[3], p[4]);
        } else {
            kit.polygon({p[0], p[2], p[3], p[1]});
        }
        const QPointF g = p[2] - p[0];
        const QPointF h = p[3] - p[1];
        // Intersects the lines A to C and B to D by cross products. For A (0,0), C (4,2), B (0,8)
        // and D (4,6), cross is -16 and the numerator -32, so the factor is 2 and the apex (8,4).
        // A cross near zero means parallel sides and would make the division blow up.
        const double cross = g.x() * h.y() - g.y() * h.x();
        if (std::abs(cross) > 1e-9 && p.size() == 4) {
            const QPointF ba = p[1] - p[0];
            const QPointF apex = p[0] + g * ((ba.x() * h.y() - ba.y() * h.x()) / cross);
            // The sides are prolonged only to a meeting point at or right of both C and D and not
            // past the viewport's width. Sides that meet to the left, or too far off, stay as they
            // are.
            if (std::max(p[2].x(), p[3].x()) <= apex.x() && apex.x() <= kit.viewport().width()) {
                kit.line(p[2], apex);
                kit.line(p[3], apex);
            }
        }
        kit.line(p[0], p[2]);
        kit.line(p[1], p[3]);
    } else if (tool == u"head_and_shoulders") {
        // Points 2 and 4 are the unlabelled ones on either side of the head at index 3, so this is
        // the line between the shoulders and the head.
        const auto [from, to] = kit.extended(p[2], p[4], false, true);
        kit.line(from, to, true, 0.65);
    } else if (tool == u"elliott_triangle_wave") {
        // Index 0 is the starting point, so these guides join A to C and B to D.
        kit.line(p[1], p[3], true, 0.55);
        kit.line(p[2], p[4], true, 0.55);
    }
}

// Only the first two anchors count: the start and the target.
void projectNativeForecast(NativeGeometry& kit, const QList<NativeAnchor>& a, const QList<QPointF>& p)
{
    using namespace pattern_geometry_detail;
    const NativeDrawing& d = kit.drawing();
    if (p.size() < 2) {
        throw ChartArgumentError(d.tool() + QStringLiteral(" needs 2 anchors"));
    }
    // Sharing the target's x and the start's y makes the quadratic curve leave the start
    // horizontally and reach the target vertically.
    const QPointF control(p[1].x(), p[0].y());
    QList<QPointF> curve;
    curve.reserve(33);
    for (int i = 0; i <= 32; ++i) {
        const double t = i / 32.0;
        const double r = 1 - t;
        curve.append(p[0] * (r * r) + control * (2 * r * t) + p[1] * (t * t));
    }
    kit.path(curve);
    // The last short segment gives the arrow the direction in which the curve arrives, not that of
    // the straight line between the anchors.
    kit.arrowHead(curve[31], curve[32]);
    kit.boxLabel(p[0] + QPointF(8, 8), kit.price(a[0].price()) + QLatin1Char('\n') + forecastStamp(a[0].time()));
    kit.boxLabel(p[1] + QPointF(8, 8), kit.price(a[1].price()) + QLatin1Char('\n') + forecastStamp(a[1].time()));
    const double move = a[1].price() - a[0].price();
    QString change = kit.price(move);
    // A start price of zero has no percentage, so only the absolute move is shown. From 200 to 190
    // the second part reads "(-5.00%)".
    if (a[0].price() != 0) {
        change += QStringLiteral(" (") + QString::number(move / a[0].price() * 100, 'f', 2) + QStringLiteral("%)");
    }
    const NativeDrawingViewportFields& v = kit.viewport().fields();
    const NativeForecastOutcome outcome = evaluateNativeForecast(d, v.forecastBars, v.now);
    QString word;
    QString tone;
    // There is no default branch, so a new outcome needs its own case; without one the box would
    // get an empty word and tone.
    switch (outcome) {
    case NativeForecastOutcome::pending:
        word = QStringLiteral("PENDING");
        tone = QStringLiteral("pending");
        break;
    case NativeForecastOutcome::success:
        word = QStringLiteral("SUCCESS");
        tone = QStringLiteral("positive");
        break;
    case NativeForecastOutcome::failure:
        word = QStringLiteral("FAILURE");
        tone = QStringLiteral("negative");
        break;
    case NativeForecastOutcome::unavailable:
        word = QStringLiteral("HISTORY UNAVAILABLE");
        tone = QStringLiteral("muted");
        break;
    }
    kit.boxLabel(NativeGeometry::mix(p[0], p[1], 0.5) + QPointF(0, -54),
                 word + QLatin1Char('\n') + change + QStringLiteral(" in ") + forecastDuration(a[1].time() - a[0].time()),
                 tone);
}

// Judges only the bar that contains the target time; a price touched in an earlier bar does not
// count. The result depends on the arguments alone, so it can change as bars and time advance.
NativeForecastOutcome evaluateNativeForecast(const NativeDrawing& drawing, const QList<NativeForecastBar>& bars,
                                             std::optional<double> now)
{
    const QList<NativeAnchor>& a = drawing.anchors();
    if (a.size() < 2) {
        return NativeForecastOutcome::unavailable;
    }
    QList<NativeForecastBar> kept;
    kept.reserve(bars.size());
    for (const NativeForecastBar& bar : bars) {
        // Dropping malformed bars first gives the sort comparable times and makes the last entry a
        // usable newest bar.
        if (bar.isValid()) {
            kept.append(bar);
        }
    }
    if (kept.isEmpty()) {
        return NativeForecastOutcome::unavailable;
    }
    // A chart's bars come in order; sorting is for the lists that do not.
    const auto earlier = [](const NativeForecastBar& x, const NativeForecastBar& y) { return x.openTime < y.openTime; };
    // Works on the filtered copy, so the caller's list keeps its order. The stable sort leaves
    // bars with equal open times in the order they were given.
    if (!std::is_sorted(kept.begin(), kept.end(), earlier)) {
        std::stable_sort(kept.begin(), kept.end(), earlier);
    }
    const double t = a[1].time();
    const double target = a[1].price();
    const NativeForecastBar& newest = kept.last();
    if (t < newest.closeTime) {
        const NativeForecastBar* holding = nullptr;
        for (const NativeForecastBar& bar : kept) {
            // The close time is exclusive: with bars 0 to 60 and 60 to 120, a target time of 60
            // belongs to the second. The loop does not stop at a match, so the latest of
            // overlapping bars wins.
            if (bar.openTime <= t && t < bar.closeTime) {
                holding = &bar;
            }
        }
        // The target time lies before the first bar or in a gap between bars.
        if (!holding) {
            return NativeForecastOutcome::unavailable;
        }
        // A rise from 100 to 110 needs a high of at least 110, and a fall to 90 a low of at most
        // 90. A target equal to the start price is tested against the low.
        const bool success = target > a[0].price() ? holding->high >= target : holding->low <= target;
        if (success) {
            return NativeForecastOutcome::success;
        }
        // An older bar that missed the target counts as failed unless the clock says it is still
        // open. The newest bar may still change, so a miss there stays pending.
        if (holding->openTime != newest.openTime) {
            return now && *now < holding->closeTime ? NativeForecastOutcome::pending : NativeForecastOutcome::failure;
        }
        return NativeForecastOutcome::pending;
    }
    // The target lies at or past the newest close. It is pending while its time is ahead or the
    // clock is unknown; once that time has come without a bar to judge it, the outcome is
    // unavailable.
    if (!now || !std::isfinite(*now) || t > *now) {
        return NativeForecastOutcome::pending;
    }
    return NativeForecastOutcome::unavailable;
}

} // namespace velk::workspace
