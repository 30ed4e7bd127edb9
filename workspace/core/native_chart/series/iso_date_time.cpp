/*
 * Converts between calendar dates and day counts by integer arithmetic, and builds the text parser
 * on top. Parsing matches the shape first, then checks the fields, and only then counts seconds.
 * Text with a zone goes through daysSinceEpoch, while text without one is left to QDateTime and
 * the device's zone rules.
 */
#include "workspace/core/native_chart/series/iso_date_time.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

namespace velk::workspace {

namespace {

bool isLeapYear(qint64 year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(qint64 year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Floor division, so that dates before the epoch count correctly.
qint64 floorDiv(qint64 value, qint64 divisor)
{
    // C++ division truncates towards zero: -1 / 400 is 0, but the era needed is -1.
    return value / divisor - ((value % divisor != 0) && ((value < 0) != (divisor < 0)) ? 1 : 0);
}

} // namespace

bool isCalendarTime(qint64 year, int month, int day, int hour, int minute, int second)
{
    // The month test must come first, because daysInMonth uses the month as an array index.
    return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) && hour >= 0
        && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

qint64 daysSinceEpoch(qint64 year, int month, int day)
{
    // Counts from 1 March so that the leap day closes the year.
    const qint64 y = year - (month <= 2 ? 1 : 0);
    const qint64 era = floorDiv(y, 400);
    const qint64 yearOfEra = y - era * 400;
    // Months count from March = 0, and (153 * m + 2) / 5 gives the days before month m: 0 for
    // March, 31 for April, 61 for May.
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146,097 days; 719,468 is the count from 0000-03-01 to 1970-01-01.
    return era * 146'097 + dayOfEra - 719'468;
}

CivilDate civilDateOfDays(qint64 days)
{
    // The same March-based eras as daysSinceEpoch, walked backwards.
    const qint64 z = days + 719'468;
    const qint64 era = floorDiv(z, 146'097);
    const qint64 dayOfEra = z - era * 146'097;
    // Takes out the leap days so that dividing by 365 gives the year. On an era's last day,
    // 146,096, the final term keeps the result at 399 instead of 400.
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1'460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    return CivilDate{yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::optional<qint64> parseIsoDateTimeMicros(QStringView text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral(R"((\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(Z|[+-]\d{2}:\d{2})?)")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const auto field = [&match](int index) { return match.capturedView(index).toInt(); };
    const int year = field(1);
    const int month = field(2);
    const int day = field(3);
    const int hour = field(4);
    const int minute = field(5);
    const int second = match.capturedLength(6) > 0 ? field(6) : 0;
    if (!isCalendarTime(year, month, day, hour, minute, second)) {
        return std::nullopt;
    }
    qint64 micros = 0;
    const QStringView fraction = match.capturedView(7);
    // Always takes six places, padding with zeros: ".5" becomes 500,000.
    for (qsizetype i = 0; i < 6; ++i) {
        micros = micros * 10 + (i < fraction.size() ? fraction[i].unicode() - u'0' : 0);
    }

    const QStringView zone = match.capturedView(8);
    qint64 seconds = 0;
    if (zone.isEmpty()) {
        const QDateTime local(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
        if (!local.isValid()) {
            return std::nullopt;
        }
        seconds = local.toSecsSinceEpoch();
    } else {
        seconds = daysSinceEpoch(year, month, day) * 86'400 + hour * 3'600 + minute * 60 + second;
        if (zone != u"Z") {
            const int offsetHours = zone.mid(1, 2).toInt();
            const int offsetMinutes = zone.mid(4, 2).toInt();
            if (offsetHours > 23 || offsetMinutes > 59) {
                return std::nullopt;
            }
            const qint64 offset = offsetHours * 3'600 + offsetMinutes * 60;
            // A zone ahead of UTC reaches a wall time earlier, so "+07:00" is subtracted:
            // 07:00+07:00 is 00:00Z.
            seconds += zone.front() == u'+' ? -offset : offset;
        }
    }
    // The fraction counts forward before the epoch too: 1969-12-31T23:59:59.5Z is -1,000,000 +
    // 500,000 = -500,000.
    return seconds * 1'000'000 + micros;
}

} // namespace velk::workspace
