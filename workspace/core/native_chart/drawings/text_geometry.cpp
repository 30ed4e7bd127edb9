/*
 * Turns text, marker, position and measuring drawings into primitives, starting from anchor points
 * already mapped to the screen. The dispatcher at the end looks the tool up in a glyph table
 * first, then tries the position and measuring names, and hands whatever is left to the note
 * projection. The helpers share only the steps object they append to, so the order of their calls
 * is the order of the primitives. The membership test beside the dispatcher keeps its own list of
 * names, and a tool listed there without a branch of its own is drawn as a note.
 */
#include "workspace/core/native_chart/drawings/text_geometry.h"

#include "workspace/core/native_chart/drawings/position_plan.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace velk::workspace {

namespace text_geometry_detail {

// The match is exact and case-sensitive.
bool textToolIn(QStringView tool, std::initializer_list<std::u16string_view> ids)
{
    for (const std::u16string_view id : ids) {
        if (tool == QStringView(id.data(), qsizetype(id.size()))) {
            return true;
        }
    }
    return false;
}

// The glyph is a single UTF-16 code unit, so a symbol outside the Basic Multilingual Plane does
// not fit.
struct MarkerGlyph {
    std::u16string_view tool;
    char16_t glyph;
};

// The size is spelled out and has to follow the table: too large a count leaves entries with an
// empty name, which would match an empty tool name.
constexpr std::array<MarkerGlyph, 9> markerGlyphs = {{{u"arrow_up", u'\u2191'},
                                                      {u"arrow_down", u'\u2193'},
                                                      {u"arrow_left", u'\u2190'},
                                                      {u"arrow_right", u'\u2192'},
                                                      {u"arrow_marker", u'\u27A4'},
                                                      {u"flag", u'\u2691'},
                                                      {u"icon", u'\u25C6'},
                                                      {u"emoji", u'\u25CF'},
                                                      {u"sticker", u'\u2605'}}};

// A null result tells the dispatcher that the tool is no marker. The pointer leads into the
// constant table, so it stays valid and the caller does not own it.
const MarkerGlyph* markerGlyph(QStringView tool)
{
    for (const MarkerGlyph& marker : markerGlyphs) {
        if (tool == QStringView(marker.tool.data(), qsizetype(marker.tool.size()))) {
            return &marker;
        }
    }
    return nullptr;
}

QString orDefault(const QString& text, const QString& fallback)
{
    return text.isEmpty() ? fallback : text;
}

// Offsets are screen pixels with y growing downwards, so subtracting from y moves a label above
// its anchor. Most of these offsets contain 1.3 times the text size, so larger text is lifted
// further and keeps its gap to the anchor.
void projectNote(NativeProjectionSteps& steps, const QList<QPointF>& p)
{
    const NativeDrawing& d = steps.drawing();
    const QString& tool = d.tool();
    const QString& s = d.text();
    const double size = d.textSize();
    const QPointF p0 = p[0];
    if (tool == u"text" || tool == u"anchored_text") {
        steps.text(p0, orDefault(s, QStringLiteral("Text")));
    } else if (tool == u"signpost") {
        // With a text size of 10 the sign stands 13 + 28 = 41 pixels above the anchor.
        const QPointF q(p0.x(), p0.y() - 1.3 * size - 28);
        steps.line(p0, q);
        steps.labelBox(q, orDefault(s, QStringLiteral("Signpost")));
    } else if (tool == u"price_label") {
        // The label is the price of the first anchor; the drawing's own text is not shown.
        steps.labelBox({p0.x() + 12, p0.y() - 1.3 * size - 14}, steps.priceText(d.anchors()[0].price()), p0);
    } else if (tool == u"price_note") {
        // The second anchor is optional here. Without it the box goes 20 pixels right of and 36
        // above the first.
        const QPointF origin = p.size() > 1 ? p[1] : QPointF(p0.x() + 20, p0.y() - 36);
        QString label = steps.priceText(d.anchors()[0].price());
        if (!s.isEmpty()) {
            label += QLatin1Char('\n') + s;
        }
        steps.labelBox(origin, label, p0);
    } else if (tool == u"callout") {
        // There is no fallback position as for a price note: the second point must exist.
        steps.labelBox(p[1], orDefault(s, QStringLiteral("Callout")), p0);
    } else {
        // "note", "anchored_note", "balloon", "comment", "text_note".
        const bool folded = tool == u"note" || tool == u"anchored_note";
        steps.labelBox({p0.x() + 12, p0.y() - 1.3 * size - 20}, orDefault(s, QStringLiteral("Note")), p0, folded);
    }
}

// The anchors are read by position: entry, stop, target. Their order is part of the stored drawing
// and must not change.
void projectPosition(NativeProjectionSteps& steps, const QList<QPointF>& p)
{
    const NativeDrawing& d = steps.drawing();
    const QList<NativeAnchor>& anchors = d.anchors();
    const double entry = anchors[0].price();
    const double stop = anchors[1].price();
    const double target = anchors[2].price();
    try {
        // The plan is built only for the checks of its constructor and dropped at once. Nothing
        // has been added to the steps yet, so the invalid case leaves the message alone.
        NativePositionPlan(d.tool() == u"long_position" ? NativePlanSide::long_ : NativePlanSide::short_, entry,
                           stop, target);
    } catch (const ChartArgumentError&) {
        steps.text(p[0], QStringLiteral("Invalid setup: review entry, stop and target"));
        return;
    }
    const QPointF p0 = p[0];
    // The zones reach to the farther of the stop and target points, but at least one pixel right
    // of the entry, so they keep a width when both lie to its left.
    const double right = std::max(p0.x() + 1, std::max(p[1].x(), p[2].x()));
    steps.polygon({p0, {right, p0.y()}, {right, p[1].y()}, {p0.x(), p[1].y()}});
    steps.polygon({p0, {right, p0.y()}, {right, p[2].y()}, {p0.x(), p[2].y()}});
    steps.line(p0, {right, p0.y()});
    // Entry 100, stop 95 and target 110 give 10 / 5, shown as "R:R 2.00". Absolute distances make
    // the formula the same for long and short plans.
    const double ratio = std::abs(target - entry) / std::abs(stop - entry);
    steps.text(p0, QStringLiteral("R:R ") + QString::number(ratio, 'f', 2));
}

// Differences are second anchor minus first, so a drawing made from right to left has a negative
// time span, and a falling one a negative price change.
void projectMeasure(NativeProjectionSteps& steps, const QList<QPointF>& p)
{
    const NativeDrawing& d = steps.drawing();
    const NativeAnchor& first = d.anchors()[0];
    const NativeAnchor& second = d.anchors()[1];
    const double dp = second.price() - first.price();
    QString priceLabel = QStringLiteral("Δ ") + steps.priceText(dp);
    // A change from zero has no percentage, so only the price difference is shown. From 50 to 55
    // the label gains " (+10.00%)"; a loss brings its minus sign from the number itself.
    if (first.price() != 0) {
        // + 0.0 turns a negative zero (no change below a negative price) into a plain one.
        const double pct = dp / first.price() * 100 + 0.0;
        priceLabel += QStringLiteral(" (") + (pct >= 0 ? QStringLiteral("+") : QString())
            + QString::number(pct, 'f', 2) + QStringLiteral("%)");
    }
    const QString timeLabel = NativeProjectionSteps::elapsedLabel(second.time() - first.time());
    const QString& tool = d.tool();
    const QPointF p0 = p[0];
    const QPointF p1 = p[1];
    if (tool == u"date_range") {
        // Only the times count: the strip is 24 pixels high around the first anchor, and the
        // second anchor's price is ignored.
        steps.polygon({{p0.x(), p0.y() - 12}, {p1.x(), p0.y() - 12}, {p1.x(), p0.y() + 12}, {p0.x(), p0.y() + 12}});
        // The span is added twice with its ends swapped, so both ends are treated alike.
        steps.infinite(p0, {p1.x(), p0.y()}, false, false, true);
        steps.infinite({p1.x(), p0.y()}, p0, false, false, true);
        steps.text({(p0.x() + p1.x()) / 2, p0.y() + 16}, timeLabel);
    } else if (tool == u"price_range") {
        // The counterpart of the date range: the strip is 24 pixels wide around the first anchor,
        // and the second anchor's time is ignored.
        steps.polygon({{p0.x() - 12, p0.y()}, {p0.x() + 12, p0.y()}, {p0.x() + 12, p1.y()}, {p0.x() - 12, p1.y()}});
        steps.infinite(p0, {p0.x(), p1.y()}, false, false, true);
        steps.infinite({p0.x(), p1.y()}, p0, false, false, true);
        steps.text({p0.x() + 16, (p0.y() + p1.y()) / 2}, priceLabel);
    } else {
        steps.polygon({p0, {p1.x(), p0.y()}, p1, {p0.x(), p1.y()}});
        steps.text(NativeProjectionSteps::mix(p0, p1, 0.5), priceLabel + QLatin1Char('\n') + timeLabel);
    }
}

} // namespace text_geometry_detail

bool isNativeTextProjectionTool(QStringView tool)
{
    return text_geometry_detail::textToolIn(
        tool, {u"text", u"anchored_text", u"note", u"anchored_note", u"balloon", u"comment", u"text_note",
               u"signpost", u"price_label", u"price_note", u"callout", u"arrow_up", u"arrow_down", u"arrow_left",
               u"arrow_right", u"arrow_marker", u"flag", u"icon", u"emoji", u"sticker", u"long_position",
               u"short_position", u"date_range", u"price_range", u"date_and_price_range", u"measure"});
}

void projectNativeTextDrawing(NativeProjectionSteps& steps, const QList<QPointF>& points)
{
    using namespace text_geometry_detail;
    const QString& tool = steps.drawing().tool();
    if (const MarkerGlyph* marker = markerGlyph(tool)) {
        const QString& s = steps.drawing().text();
        steps.text(points[0], s.isEmpty() ? QString(QChar(marker->glyph)) : s);
    } else if (tool == u"long_position" || tool == u"short_position") {
        projectPosition(steps, points);
    } else if (textToolIn(tool, {u"date_range", u"price_range", u"date_and_price_range", u"measure"})) {
        projectMeasure(steps, points);
    } else {
        projectNote(steps, points);
    }
}

} // namespace velk::workspace
