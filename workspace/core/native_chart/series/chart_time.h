#pragma once

// The chart's time zones and time texts: the zone setting of the appearance
// (`timezone`) resolved against the system's IANA database, candle times as
// wall-clock date-times of that zone, the date and time texts of axes,
// crosshair and panels, the wall time typed into the time-jump panel, and the
// list of selectable zones.
//
// The zone ids come from the system's tzdata.zi (zone and link names), not
// from QTimeZone's own list, which leaves out links such as "Etc/UTC". The
// list is read once per process, on first use, and never changes after that.
// A setting is a zone only when it is exactly one of those ids: a stored
// layout or template is outside input, and QTimeZone would otherwise accept
// POSIX rule strings or open a file named after the text.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTimeZone>

#include <optional>
#include <span>

namespace velk::workspace {

// Candle times beyond this many seconds either side of the epoch (or not
// finite) are unusable.
inline constexpr double nativeChartTimeLimitSeconds = 8.64e12;

// An instant with its wall-clock fields and the zone's offset at it. Our own
// value because QDateTime keeps whole milliseconds only, while chart times
// carry microseconds.
class NativeZonedDateTime {
public:
    // The wall clock at `microsSinceEpoch` for a zone `offsetSeconds` ahead
    // of UTC.
    NativeZonedDateTime(qint64 microsSinceEpoch, int offsetSeconds);
    // The UTC wall clock of an instant.
    static NativeZonedDateTime utc(qint64 microsSinceEpoch) { return NativeZonedDateTime(microsSinceEpoch, 0); }

    qint64 microsSinceEpoch() const { return _micros; }
    int offsetSeconds() const { return _offsetSeconds; }
    int year() const { return _year; }
    int month() const { return _month; }
    int day() const { return _day; }
    int hour() const { return _hour; }
    int minute() const { return _minute; }
    int second() const { return _second; }
    // 1 = Monday … 7 = Sunday.
    int weekday() const { return _weekday; }

    // Same instant, same fields and same offset.
    friend bool operator==(const NativeZonedDateTime&, const NativeZonedDateTime&) = default;

private:
    qint64 _micros;
    int _offsetSeconds;
    int _year;
    int _month;
    int _day;
    int _hour;
    int _minute;
    int _second;
    int _weekday;
};

// A resolved zone setting; made only by nativeChartResolveTimeZone.
class NativeChartTimeZone {
public:
    // The zone id in use: "Etc/UTC" for the setting `exchange`.
    const QString& id() const { return _id; }
    const QTimeZone& location() const { return _location; }
    // Set only for the `exchange` fallback.
    const std::optional<QString>& notice() const { return _notice; }

    // The wall clock of the zone at an instant (microseconds since the epoch).
    NativeZonedDateTime at(qint64 microsSinceEpoch) const;
    // The wall clock at a candle time in seconds, rounded half away from zero
    // to whole microseconds. Throws ChartFormatError "Chart time is outside
    // the DateTime range." for a time that is not finite or lies beyond
    // nativeChartTimeLimitSeconds.
    NativeZonedDateTime atSeconds(double seconds) const;
    // "UTC+07:00", "UTC-03:30", "UTC+00:00": the zone's offset at the instant.
    QString offsetLabel(qint64 microsSinceEpoch) const;
    // The zone's offset in seconds at the instant.
    int offsetSecondsAt(qint64 microsSinceEpoch) const;

private:
    friend NativeChartTimeZone nativeChartResolveTimeZone(const QString& setting);
    NativeChartTimeZone(QString id, QTimeZone location, std::optional<QString> notice);

    QString _id;
    QTimeZone _location;
    std::optional<QString> _notice;
};

// The wall time a member types into the time-jump panel.
struct NativeChartWallTime {
    // The instant (microseconds since the epoch) of "YYYY-MM-DD HH:mm[:ss]"
    // (or with "T"), trimmed, as a wall time of `zone`. Throws
    // ChartFormatError with the sentence to show: "Use YYYY-MM-DD and
    // HH:mm:ss." (no match), "Enter a valid calendar date and time." (no
    // such date or time of day), "This local time does not exist because the
    // clock changes." (skipped by a clock change), "This local time occurs
    // twice. Choose UTC for an exact time." (repeated by a clock change of 30
    // to 120 minutes).
    static qint64 parseWallTime(const NativeChartTimeZone& zone, QStringView text);
};

// The zone of a setting: `exchange` gives Etc/UTC with the notice "Exchange
// time zone unavailable; displaying UTC."; any other setting must be a listed
// id. Throws ChartFormatError "Choose a supported IANA chart time zone.".
// Loads the zone list on first use.
NativeChartTimeZone nativeChartResolveTimeZone(const QString& setting);
// Whether the setting is `exchange` (without loading the list) or exactly a
// listed id. Never fails.
bool nativeChartTimeZoneSupported(const QString& setting);
// Every zone and link id of the database that QTimeZone opens, sorted by
// UTF-16 code units; `exchange` is not among them.
QStringList nativeChartTimeZones();
// "Cambodia · Asia/Phnom_Penh" for the default zone, "Exchange" for
// `exchange`, any other setting unchanged.
QString nativeChartTimeZoneLabel(const QString& setting);

// Whether the process has read its zone list.
bool nativeChartTimeZonesLoaded();
// Forgets the zone list so that the next use reads it again. Tests only; not
// safe while another thread uses the list.
void resetNativeChartTimeZonesForTests();

// The date text in one of the 18 date formats or `legacy` (which alone reads
// `showYear`), prefixed with "Mon " … "Sun " when `weekdayLabels` is on.
// Throws ChartFormatError "Unknown chart date format.".
QString nativeChartFormatDate(const NativeZonedDateTime& time, bool weekdayLabels, QStringView format,
                              bool showYear = false);
// "09:05" for `24`, "9:05 AM" for `12`. Throws ChartFormatError "Unknown chart
// time format.".
QString nativeChartFormatTime(const NativeZonedDateTime& time, QStringView format);
// "2026-03-08T02:30:00", the form that parseWallTime reads back.
QString nativeChartWallTimeInput(const NativeZonedDateTime& time);
// The indices of the candles whose calendar day in `zone` differs from that
// of the previous usable candle, ascending. Unusable times are skipped; the
// first usable one never starts a session. Never fails.
QList<qsizetype> nativeChartSessionBreakIndices(std::span<const double> times, const NativeChartTimeZone& zone);

// Seconds of one bar of a timeframe code ("M5", "H4", "D", "W1"), from 1 to
// 2,678,400 (31 days); none for an unsupported code.
std::optional<qint64> nativeChartIntervalSeconds(QStringView timeframe);

} // namespace velk::workspace
