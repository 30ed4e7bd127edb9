/*
 * Turns the anchors of a drawing into the values an editing form needs and reads typed values
 * back. One function picks the anchors to edit, a pair converts their time to UTC text and back,
 * and the last builds the summary lines of a position plan. Both time directions work in whole
 * milliseconds and accept the same span around 1970. Nothing here keeps state, and input that does
 * not read gives an empty result instead of an exception.
 */
#include "workspace/ui/chart_panels/drawing_settings/native_drawing_anchor_fields.h"

#include "workspace/core/models/number_input.h"
#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/core/native_chart/drawings/position_plan.h"
#include "workspace/core/native_chart/series/iso_date_time.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdlib>

namespace velk::ui {

using workspace::NativeAnchor;
using workspace::NativeDrawing;

// The extern declaration in the included header gives this constant external linkage; a const at
// namespace scope would otherwise be local to this source and the panel could not link to it.
const QString nativePositionSidesSentence = QStringLiteral("Keep SL and TP on the correct sides of entry.");

namespace anchor_fields_detail {

constexpr qint64 millisPerDay = 86'400'000;
// 100,000,000 days either side of 1970, the range of a date the chart keeps.
constexpr qint64 maxMillis = 100'000'000 * millisPerDay;
constexpr qint64 maxSeconds = maxMillis / 1000;

// Division rounding down, where C++ rounds toward zero. Times before 1970 need it: -1 ms over a
// day gives day -1, which leaves 86,399,999 ms of that day, or 23:59:59.999. `by` must not be 0.
qint64 floorDivide(qint64 value, qint64 by)
{
    const qint64 quotient = value / by;
    return (value % by != 0 && (value < 0) != (by < 0)) ? quotient - 1 : quotient;
}

QString padded(qint64 value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0'));
}

// An optional group that took no part in the match counts as 0, so "10Z" reads as 10:00:00.
int groupNumber(const QRegularExpressionMatch& match, int group)
{
    return match.capturedView(group).isEmpty() ? 0 : match.capturedView(group).toInt();
}

} // namespace anchor_fields_detail

QList<NativeAnchor> nativeDrawingEditedAnchors(const NativeDrawing& drawing,
                                               const std::function<double(double)>& barIndexAtTime)
{
    if (workspace::isNativeFreehandTool(drawing.tool())) {
        return {};
    }
    if (drawing.tool().startsWith(u"gannbox")) {
        return workspace::nativeGannDrawingAnchors(drawing, barIndexAtTime);
    }
    // Only the first four are edited. The panel puts the later anchors back when it applies, so a
    // change of this count must suit `readAnchors` there.
    if (drawing.tool() == u"elliott_double_combo") {
        return drawing.anchors().mid(0, 4);
    }
    return drawing.anchors();
}

QString nativeAnchorTimeText(double seconds)
{
    using namespace anchor_fields_detail;
    if (!std::isfinite(seconds)) {
        return {};
    }
    // Half a millisecond rounds away from zero.
    const double rounded = std::round(seconds * 1000);
    // A huge finite time can become infinite when multiplied by 1000. It fails this test as well,
    // so the cast to an integer below stays in range.
    if (!(std::abs(rounded) <= double(maxMillis))) {
        return {};
    }
    const qint64 millis = qint64(rounded);
    const qint64 days = floorDivide(millis, millisPerDay);
    const qint64 ofDay = millis - days * millisPerDay;
    const workspace::CivilDate date = workspace::civilDateOfDays(days);
    // The sign is written apart and the digits come from the absolute value, because a minus sign
    // would take up one of the six padded places.
    const QString year = date.year >= 0 && date.year <= 9999
        ? padded(date.year, 4)
        : (date.year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + padded(std::llabs(date.year), 6);
    return year + u'-' + padded(date.month, 2) + u'-' + padded(date.day, 2) + u'T' + padded(ofDay / 3'600'000, 2)
        + u':' + padded(ofDay / 60'000 % 60, 2) + u':' + padded(ofDay / 1000 % 60, 2) + u'.'
        + padded(ofDay % 1000, 3) + u'Z';
}

std::optional<double> readNativeAnchorTime(QStringView text)
{
    using namespace anchor_fields_detail;
    // \z, not $: $ also matches before a final line feed.
    static const QRegularExpression isoPattern(QStringLiteral(
        "^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)(?:[ T](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
        "( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?\\z"));
    static const QRegularExpression zonePattern(QStringLiteral("(Z|[+-]\\d{2}:\\d{2})\\z"));
    const QString trimmed = text.trimmed().toString();
    const QRegularExpressionMatch match = isoPattern.match(trimmed);
    // The first pattern also takes a lower-case z, a short offset or no zone at all; the second
    // then insists on "Z" or a full offset with a colon.
    if (!match.hasMatch() || !zonePattern.match(trimmed).hasMatch() || match.capturedView(4).isEmpty()) {
        return std::nullopt;
    }
    const qint64 year = match.capturedView(1).toLongLong();
    const int month = groupNumber(match, 2);
    const int day = groupNumber(match, 3);
    const int hour = groupNumber(match, 4);
    const int minute = groupNumber(match, 5);
    const int second = groupNumber(match, 6);
    if (!workspace::isCalendarTime(year, month, day, hour, minute, second)) {
        return std::nullopt;
    }
    qint64 offsetSeconds = 0;
    if (!match.capturedView(9).isEmpty()) {
        const int offsetHours = groupNumber(match, 10);
        const int offsetMinutes = groupNumber(match, 11);
        if (offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        // Positive east of UTC and subtracted below: 12:00+02:00 gives 7200 and so 10:00 UTC.
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (match.capturedView(9) == u"-" ? -1 : 1);
    }
    const qint64 seconds =
        workspace::daysSinceEpoch(year, month, day) * 86'400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    // Checked before scaling to microseconds, which a six-digit year overflows.
    if (seconds > maxSeconds || seconds < -maxSeconds - 1) {
        return std::nullopt;
    }
    // Padded on the right to microseconds: "5" becomes 500000, and a missing fraction 000000.
    QString fraction = match.captured(7).left(6);
    fraction = fraction.leftJustified(6, QLatin1Char('0'));
    // At most 8,640,000,000,000 seconds reach this line, or 8.64e18 microseconds, which a signed
    // 64-bit number still holds.
    const qint64 micros = seconds * 1'000'000 + fraction.toLongLong();
    const qint64 millis = floorDivide(micros, 1000);
    if (millis > maxMillis || millis < -maxMillis) {
        return std::nullopt;
    }
    return double(millis) / 1000;
}

std::optional<QStringList> nativePositionSummary(bool longPlan, const QStringList& prices)
{
    if (prices.size() < 3) {
        return std::nullopt;
    }
    // In the order entry, stop loss, take profit, as the anchor rows list them.
    double values[3];
    for (int i = 0; i < 3; ++i) {
        const std::optional<double> price = models::readDecimal(prices[i]);
        if (!price) {
            return std::nullopt;
        }
        values[i] = *price;
    }
    // The constructor refuses a plan by throwing, so an invalid plan becomes an empty result here.
    try {
        const workspace::NativePositionPlan plan(longPlan ? workspace::NativePlanSide::long_
                                                          : workspace::NativePlanSide::short_,
                                                 values[0], values[1], values[2]);
        const auto two = [](double value) { return QString::number(value, 'f', 2); };
        // The panel styles and fills its labels by position, so the order and number of these
        // lines matter. A stop distance of 5 and a target distance of 10 end the first line in "1
        // : 2.00".
        return QStringList{
            QStringLiteral("Risk / reward \u00b7 1 : ") + two(plan.targetDistance() / plan.stopDistance()),
            QStringLiteral("Stop distance ") + two(plan.stopDistance()) + QStringLiteral(" \u00b7 ")
                + two(plan.stopPercent()) + u'%',
            QStringLiteral("Target distance ") + two(plan.targetDistance()) + QStringLiteral(" \u00b7 ")
                + two(plan.targetPercent()) + u'%',
            QStringLiteral("Spread, fees and slippage are excluded. Position sizing requires verified account and "
                           "instrument details."),
        };
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace velk::ui
