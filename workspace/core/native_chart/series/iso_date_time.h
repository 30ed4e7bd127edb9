#pragma once

// Reading ISO 8601 date-times with microsecond resolution, and the
// proleptic Gregorian calendar arithmetic behind it. QDateTime keeps only
// milliseconds, while quote and price times of the service carry microseconds.

#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace velk::workspace {

// True when the fields name a real time of the proleptic Gregorian calendar:
// month 1-12, a day that the month has, hour 0-23, minute and second 0-59.
bool isCalendarTime(qint64 year, int month, int day, int hour, int minute, int second);

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar
// (negative before it). The date must be valid.
qint64 daysSinceEpoch(qint64 year, int month, int day);

// The proleptic Gregorian date `days` after 1970-01-01 (before it when
// negative): the inverse of daysSinceEpoch.
struct CivilDate {
    qint64 year;
    int month;
    int day;
};
CivilDate civilDateOfDays(qint64 days);

// Microseconds since 1970-01-01T00:00:00Z of an ISO 8601 date-time:
// "YYYY-MM-DD", then "T" or one blank, then "hh:mm", optionally ":ss" and a
// fraction after "." or "," (digits past the sixth are dropped), then "Z",
// an offset "+hh:mm" / "-hh:mm", or nothing for the device's local time.
// None for any other text and for fields that name no real time.
std::optional<qint64> parseIsoDateTimeMicros(QStringView text);

// Whole milliseconds of a microsecond count, truncated towards zero.
constexpr qint64 wholeMillis(qint64 micros)
{
    return micros / 1000;
}

} // namespace velk::workspace
