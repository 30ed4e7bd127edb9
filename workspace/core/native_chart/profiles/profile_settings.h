#pragma once

// Settings of one volume profile on a chart and the closed time range they
// may fix.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/named_values.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <array>
#include <optional>

namespace velk::workspace {

// A closed range of whole UTC seconds, both ends inclusive:
// 0 ≤ start ≤ end ≤ 8,640,000,000,000 (100,000,000 days after 1970).
class NativeChartTimeRange {
public:
    // Throws ChartArgumentError "Ordered chart timestamps required".
    NativeChartTimeRange(qint64 start, qint64 end);

    qint64 start() const { return _start; }
    qint64 end() const { return _end; }

    friend bool operator==(const NativeChartTimeRange&, const NativeChartTimeRange&) = default;

private:
    qint64 _start;
    qint64 _end;
};

inline constexpr qint64 maxChartTimestamp = 8'640'000'000'000;

// The profile covers the chart's visible range or the settings' fixed range.
enum class NativeProfileRangeMode { visible, fixed };
// Rows grow rightwards from the profile's start or leftwards from its end.
enum class NativeProfilePlacement { left, right };
// Up and down volume side by side, one bar of the total, or one bar coloured
// by the larger side.
enum class NativeProfileDisplay { upDown, total, delta };
// Style of the point-of-control and value-area lines.
enum class NativeProfileLineStyle { solid, dashed, dotted };
// State of a profile controller.
enum class NativeProfilePhase { idle, loading, ready, empty, failed, incomplete };
// State of saving a chart's profile preferences on the device.
enum class NativeProfileSavePhase { restoring, ready, restored, saving, saved, failed, held };

// The names that JSON writes, in the order of each enumeration's values (the
// settings panel offers choices in this order).
inline constexpr std::array<QStringView, 2> nativeProfileRangeModeNames = {u"visible", u"fixed"};
inline constexpr std::array<QStringView, 2> nativeProfilePlacementNames = {u"left", u"right"};
inline constexpr std::array<QStringView, 3> nativeProfileDisplayNames = {u"upDown", u"total", u"delta"};
inline constexpr std::array<QStringView, 3> nativeProfileLineStyleNames = {u"solid", u"dashed", u"dotted"};
inline constexpr std::array<QStringView, 6> nativeProfilePhaseNames = {u"idle",  u"loading", u"ready",
                                                                       u"empty", u"failed",  u"incomplete"};
inline constexpr std::array<QStringView, 7> nativeProfileSavePhaseNames = {
    u"restoring", u"ready", u"restored", u"saving", u"saved", u"failed", u"held"};

QString nativeProfileName(NativeProfileRangeMode value);
QString nativeProfileName(NativeProfilePlacement value);
QString nativeProfileName(NativeProfileDisplay value);
QString nativeProfileName(NativeProfileLineStyle value);
QString nativeProfileName(NativeProfilePhase value);
QString nativeProfileName(NativeProfileSavePhase value);

// Fields of a NativeProfileAppearance; unset ones keep these defaults.
struct NativeProfileAppearanceFields {
    NativeProfilePlacement placement = NativeProfilePlacement::right;
    NativeProfileDisplay display = NativeProfileDisplay::upDown;
    // Length of the largest row as a share of the on-screen width between the
    // profile's start and end: 0.05 to 0.6.
    double widthFraction = 0.25;
    // 0 to 1.
    double opacity = 0.3;
    // "#" and six hexadecimal digits of either case, or absent for the
    // painter's own colour of the theme.
    std::optional<QString> upColor;
    std::optional<QString> downColor;
    // Colour of the point-of-control and value-area lines.
    std::optional<QString> levelColor;
    bool showPoc = true;
    bool showValueArea = true;
    bool showLabels = true;
    NativeProfileLineStyle lineStyle = NativeProfileLineStyle::solid;
    // 0.5 to 4.
    double lineWidth = 1.5;
};

// How a profile is drawn. Immutable; validated on construction.
class NativeProfileAppearance {
public:
    // Every field at its default.
    NativeProfileAppearance()
        : NativeProfileAppearance(NativeProfileAppearanceFields{})
    {
    }
    // Throws ChartArgumentError "Valid bounded profile appearance required".
    explicit NativeProfileAppearance(const NativeProfileAppearanceFields& fields);

    const NativeProfileAppearanceFields& fields() const { return _fields; }
    NativeProfilePlacement placement() const { return _fields.placement; }
    NativeProfileDisplay display() const { return _fields.display; }
    double widthFraction() const { return _fields.widthFraction; }
    double opacity() const { return _fields.opacity; }
    const std::optional<QString>& upColor() const { return _fields.upColor; }
    const std::optional<QString>& downColor() const { return _fields.downColor; }
    const std::optional<QString>& levelColor() const { return _fields.levelColor; }
    bool showPoc() const { return _fields.showPoc; }
    bool showValueArea() const { return _fields.showValueArea; }
    bool showLabels() const { return _fields.showLabels; }
    NativeProfileLineStyle lineStyle() const { return _fields.lineStyle; }
    double lineWidth() const { return _fields.lineWidth; }

    // Every field in declaration order; enumerations by name, absent colours
    // as null.
    Json toJson() const;

private:
    NativeProfileAppearanceFields _fields;
};

// Fields of a NativeProfileSettings; unset ones keep these defaults.
struct NativeProfileSettingsFields {
    NativeProfileRangeMode mode = NativeProfileRangeMode::visible;
    // 1 to 500 price rows.
    int rowCount = 24;
    // Share of the volume that the value area holds: 0 to 1.
    double valueArea = 0.7;
    // With fixedEnd a valid NativeChartTimeRange, in both modes.
    qint64 fixedStart = 0;
    qint64 fixedEnd = 0;
    NativeProfileAppearance appearance;
};

// The settings of one volume profile. Immutable; validated on construction.
class NativeProfileSettings {
public:
    // Throws ChartArgumentError "Profile rows1–500 and value area0–100%
    // required", then "Ordered chart timestamps required" for the fixed range.
    explicit NativeProfileSettings(const NativeProfileSettingsFields& fields);
    // Every field at its default.
    NativeProfileSettings()
        : NativeProfileSettings(NativeProfileSettingsFields{})
    {
    }

    NativeProfileRangeMode mode() const { return _fields.mode; }
    int rowCount() const { return _fields.rowCount; }
    double valueArea() const { return _fields.valueArea; }
    qint64 fixedStart() const { return _fields.fixedStart; }
    qint64 fixedEnd() const { return _fields.fixedEnd; }
    const NativeProfileAppearance& appearance() const { return _fields.appearance; }
    const NativeProfileSettingsFields& fields() const { return _fields; }

    // Compact JSON [rowCount, valueArea]: settings with one key calculate the
    // same profile of the same bars, whatever their appearance or range.
    QString calculationKey() const;
    // The fixed range in mode fixed; otherwise the visible range passed in.
    std::optional<NativeChartTimeRange> range(const std::optional<NativeChartTimeRange>& visible) const;
    // {schema: 1, mode, rowCount, valueArea, fixedStart, fixedEnd, appearance}.
    Json toJson() const;

private:
    NativeProfileSettingsFields _fields;
};

// UTC seconds of "YYYY-MM-DDThh:mm:ssZ" or "…ss.000Z", white space around it
// ignored. Throws ChartFormatError "Whole seconds in UTC required" for any
// other form, "Invalid calendar date" for fields that name no real time, and
// "Profile timestamps start at1970" before 1970.
qint64 parseNativeProfileUtc(const QString& text);

} // namespace velk::workspace
