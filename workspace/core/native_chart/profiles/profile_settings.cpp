/*
 * Checks profile settings when they are built, writes them as JSON and reads UTC times typed as
 * text. Constructors throw on a value out of bounds, so an existing settings, appearance or range
 * object holds numbers within its limits. The JSON takes its enumeration names from the header's
 * tables through enumName. The calculation key covers just the fields that change the numbers of a
 * profile, which lets a change of looks reuse one.
 */
#include "workspace/core/native_chart/profiles/profile_settings.h"

#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/iso_date_time.h"

#include <QRegularExpression>

#include <cmath>

namespace velk::workspace {

namespace {

// The enumeration value is the index into the table, so both must keep the same order. A value
// beyond the table throws std::out_of_range from at instead of reading past its end.
template <typename Enum, size_t count>
QString enumName(const std::array<QStringView, count>& names, Enum value)
{
    return names.at(size_t(value)).toString();
}

bool within(double value, double low, double high)
{
    // Both bounds are included; NaN and infinities fail.
    return std::isfinite(value) && value >= low && value <= high;
}

bool validColor(const std::optional<QString>& color)
{
    // Anchored to the whole text, so "#11223344" is refused rather than matched by its first seven
    // characters. Static, so the pattern is built once.
    static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("#[0-9a-fA-F]{6}")));
    return !color || hex.match(*color).hasMatch();
}

Json colorJson(const std::optional<QString>& color)
{
    return color ? models::jsonText(*color) : Json();
}

} // namespace

NativeChartTimeRange::NativeChartTimeRange(qint64 start, qint64 end)
    : _start(start)
    , _end(end)
{
    // A negative end needs no test of its own: with start at least 0, it is also below start.
    if (start < 0 || end < start || end > maxChartTimestamp) {
        throw ChartArgumentError(QStringLiteral("Ordered chart timestamps required"));
    }
}

QString nativeProfileName(NativeProfileRangeMode value)
{
    return enumName(nativeProfileRangeModeNames, value);
}

QString nativeProfileName(NativeProfilePlacement value)
{
    return enumName(nativeProfilePlacementNames, value);
}

QString nativeProfileName(NativeProfileDisplay value)
{
    return enumName(nativeProfileDisplayNames, value);
}

QString nativeProfileName(NativeProfileLineStyle value)
{
    return enumName(nativeProfileLineStyleNames, value);
}

QString nativeProfileName(NativeProfilePhase value)
{
    return enumName(nativeProfilePhaseNames, value);
}

QString nativeProfileName(NativeProfileSavePhase value)
{
    return enumName(nativeProfileSavePhaseNames, value);
}

NativeProfileAppearance::NativeProfileAppearance(const NativeProfileAppearanceFields& fields)
    : _fields(fields)
{
    // One condition covers all fields, so the error does not tell which of them was wrong.
    const bool valid = within(fields.widthFraction, 0.05, 0.6) && within(fields.opacity, 0, 1)
        && within(fields.lineWidth, 0.5, 4) && validColor(fields.upColor) && validColor(fields.downColor)
        && validColor(fields.levelColor);
    if (!valid) {
        throw ChartArgumentError(QStringLiteral("Valid bounded profile appearance required"));
    }
}

Json NativeProfileAppearance::toJson() const
{
    // This list is kept by hand: a new field of the appearance reaches the JSON only when it is
    // added here.
    return Json{{"placement", models::jsonText(nativeProfileName(_fields.placement))},
                {"display", models::jsonText(nativeProfileName(_fields.display))},
                {"widthFraction", _fields.widthFraction},
                {"opacity", _fields.opacity},
                {"upColor", colorJson(_fields.upColor)},
                {"downColor", colorJson(_fields.downColor)},
                {"levelColor", colorJson(_fields.levelColor)},
                {"showPoc", _fields.showPoc},
                {"showValueArea", _fields.showValueArea},
                {"showLabels", _fields.showLabels},
                {"lineStyle", models::jsonText(nativeProfileName(_fields.lineStyle))},
                {"lineWidth", _fields.lineWidth}};
}

NativeProfileSettings::NativeProfileSettings(const NativeProfileSettingsFields& fields)
    : _fields(fields)
{
    if (fields.rowCount < 1 || fields.rowCount > 500 || !within(fields.valueArea, 0, 1)) {
        throw ChartArgumentError(QStringLiteral("Profile rows1\u2013500 and value area0\u2013100% required"));
    }
    // Built only for its check, in both modes, so that range can later build the same fixed range
    // without failing. The default of 0 to 0 passes.
    static_cast<void>(NativeChartTimeRange(fields.fixedStart, fields.fixedEnd));
}

QString NativeProfileSettings::calculationKey() const
{
    // The defaults give [24,0.7]. A new colour or range leaves the key as it is, while 25 rows
    // change it; a new setting that affects the calculation has to be added here.
    return QString::fromUtf8(models::encodeJson(Json::array({_fields.rowCount, _fields.valueArea})));
}

std::optional<NativeChartTimeRange>
NativeProfileSettings::range(const std::optional<NativeChartTimeRange>& visible) const
{
    if (_fields.mode == NativeProfileRangeMode::fixed) {
        return NativeChartTimeRange(_fields.fixedStart, _fields.fixedEnd);
    }
    // Stays absent when no visible range is known yet, so callers must handle that case.
    return visible;
}

Json NativeProfileSettings::toJson() const
{
    return Json{{"schema", 1},
                {"mode", models::jsonText(nativeProfileName(_fields.mode))},
                {"rowCount", _fields.rowCount},
                {"valueArea", _fields.valueArea},
                {"fixedStart", _fields.fixedStart},
                {"fixedEnd", _fields.fixedEnd},
                {"appearance", _fields.appearance.toJson()}};
}

qint64 parseNativeProfileUtc(const QString& text)
{
    // A fraction is accepted only as ".000": "12:00:00.000Z" passes, "12:00:00.500Z" and
    // "12:00:00.0Z" do not. An offset such as "+00:00" in place of Z is refused too.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.000)?Z)")));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch()) {
        throw ChartFormatError(QStringLiteral("Whole seconds in UTC required"));
    }
    // Group 0 is the whole match, so the fields start at 1. The pattern admits digits only, so
    // toInt cannot fail here.
    const auto field = [&match](int index) { return match.capturedView(index).toInt(); };
    const int year = field(1);
    const int month = field(2);
    const int day = field(3);
    const int hour = field(4);
    const int minute = field(5);
    const int second = field(6);
    // The pattern fixes just the number of digits, so month 13 or 30 February gets this far and
    // must be stopped before the conversion.
    if (!isCalendarTime(year, month, day, hour, minute, second)) {
        throw ChartFormatError(QStringLiteral("Invalid calendar date"));
    }
    // 1970-01-02T01:01:01Z is one day, one hour, one minute and one second: 86,400 + 3,600 + 60 +
    // 1 = 90,061.
    const qint64 seconds = daysSinceEpoch(year, month, day) * 86'400 + hour * 3'600 + minute * 60 + second;
    // 1969-12-31T23:59:59Z comes to −86,400 + 86,399 = −1 and is refused; the first second of 1970
    // gives 0 and passes.
    if (seconds < 0) {
        throw ChartFormatError(QStringLiteral("Profile timestamps start at1970"));
    }
    return seconds;
}

} // namespace velk::workspace
