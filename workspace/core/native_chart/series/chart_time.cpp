/*
 * Converts between instants in microseconds since the epoch and the wall clock of a named zone,
 * and writes dates, times and zone names as chart text. Zones come from one process-wide table,
 * loaded on first need and then shared by its readers. An instant takes the zone's offset and is
 * split into calendar fields, which the formatters and the day-break search read; parsing goes the
 * other way by trying offsets and checking the fields they give. Unusable settings, texts and
 * formats raise ChartFormatError or give an empty result.
 */
#include "workspace/core/native_chart/series/chart_time.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/iso_date_time.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

namespace velk::workspace {

namespace chart_time_detail {

// A month of 31 days: the longest bar a timeframe code may name.
constexpr qint64 maxIntervalSeconds = 2'678'400;

constexpr qint64 microsPerSecond = 1'000'000;
constexpr qint64 microsPerDay = 86'400 * microsPerSecond;
constexpr QStringView exchangeSetting = u"exchange";
constexpr QStringView defaultZoneId = u"Asia/Phnom_Penh";

// Rounds towards minus infinity where the language truncates towards zero, so instants before 1970
// fall into the right day: -1 microsecond belongs to day -1, not day 0. The divisor must be
// positive.
qint64 floorDivision(qint64 value, qint64 divisor)
{
    const qint64 quotient = value / divisor;
    return quotient - (value % divisor != 0 && value < 0 ? 1 : 0);
}

// The zone list of the process: read once, never changed afterwards, so any
// number of readers may share it.
struct ZoneDatabase {
    QStringList ids;
    QHash<QString, QTimeZone> zones;
};

// The names of the zone ("Z name …") and link ("L target name") lines of the
// compact tzdata source, from the first folder that has one; the folders are
// those QTimeZone's Linux backend reads its zone files from.
QStringList tzdataNames()
{
    QStringList folders;
    // A folder named by the environment is tried before the usual ones.
    const QString configured = qEnvironmentVariable("TZDIR");
    if (!configured.isEmpty()) {
        folders << configured;
    }
    folders << QStringLiteral("/usr/share/zoneinfo") << QStringLiteral("/usr/lib/zoneinfo")
            << QStringLiteral("/usr/share/lib/zoneinfo");
    for (const QString& folder : folders) {
        QFile file(folder + QStringLiteral("/tzdata.zi"));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        QStringList names;
        const QByteArray content = file.readAll();
        for (const QByteArray& line : content.split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split(' ');
            if (fields.size() >= 2 && fields[0] == "Z") {
                names << QString::fromLatin1(fields[1]);
            } else if (fields.size() >= 3 && fields[0] == "L") {
                names << QString::fromLatin1(fields[2]);
            }
        }
        // The first file that opens decides, even when it yields no names; later folders are not
        // merged in.
        return names;
    }
    return {};
}

std::unique_ptr<const ZoneDatabase> loadDatabase()
{
    auto database = std::make_unique<ZoneDatabase>();
    for (const QString& name : tzdataNames()) {
        // A repeated name is skipped so that it enters the sorted list once.
        if (database->zones.contains(name)) {
            continue;
        }
        // The names come from the system's own database file, so opening them
        // here is safe; settings never reach this constructor.
        QTimeZone zone(name.toLatin1());
        // Names that Qt cannot open are left out, so a zone found in the table is a valid one.
        if (zone.isValid()) {
            database->zones.insert(name, zone);
            database->ids << name;
        }
    }
    // QString's ordering compares UTF-16 code units.
    std::sort(database->ids.begin(), database->ids.end());
    return database;
}

// The mutex guards the owner. The atomic pointer mirrors it, so that readers need no lock once the
// table is there.
struct DatabaseHolder {
    QMutex lock;
    std::unique_ptr<const ZoneDatabase> owned;
    std::atomic<const ZoneDatabase*> loaded{nullptr};
};

DatabaseHolder& holder()
{
    static DatabaseHolder instance;
    return instance;
}

const ZoneDatabase& database()
{
    DatabaseHolder& state = holder();
    // The acquire here pairs with the release below: a reader that sees the pointer also sees the
    // finished table.
    if (const ZoneDatabase* ready = state.loaded.load(std::memory_order_acquire)) {
        return *ready;
    }
    const QMutexLocker locker(&state.lock);
    // Checked again under the lock, because another thread may have loaded the table while this
    // one waited. The reference returned stays good until the test reset drops the table.
    if (!state.owned) {
        state.owned = loadDatabase();
        state.loaded.store(state.owned.get(), std::memory_order_release);
    }
    return *state.owned;
}

// Compares down to the second only; a fraction of a second plays no part.
bool sameWallFields(const NativeZonedDateTime& time, const std::array<int, 6>& fields)
{
    return time.year() == fields[0] && time.month() == fields[1] && time.day() == fields[2]
        && time.hour() == fields[3] && time.minute() == fields[4] && time.second() == fields[5];
}

QString yearDigits(int year, int width)
{
    // Widened before std::abs because the lowest int has no positive counterpart in int. The sign
    // stays outside the padding: year -5 at width 4 is "-0005".
    const QString digits = QString::number(std::abs(qint64(year))).rightJustified(width, u'0');
    return year < 0 ? u'-' + digits : digits;
}

QString shortYear(int year)
{
    // The remainder of a negative year is negative, so 100 is added before the second remainder:
    // -5 gives 95, 2026 gives 26.
    return models::_two(((year % 100) + 100) % 100);
}

const std::array<QString, 12>& monthNames()
{
    static const std::array<QString, 12> names{
        QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
        QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
        QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    return names;
}

const std::array<QString, 7>& weekdayNames()
{
    static const std::array<QString, 7> names{QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                                              QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
                                              QStringLiteral("Sun")};
    return names;
}

// Gives none for an unknown format and leaves the error to the caller. The year switch matters to
// "legacy" alone; the other formats fix their own fields.
std::optional<QString> dateText(const NativeZonedDateTime& time, QStringView format, bool showYear)
{
    const QString y4 = yearDigits(time.year(), 4);
    const QString y2 = shortYear(time.year());
    const QString mm = models::_two(time.month());
    const QString dd = models::_two(time.day());
    const QString& mon = monthNames()[time.month() - 1];
    // Months 1 to 3 give quarter 1; May gives (5 - 1) / 3 + 1 = 2.
    const QString q = QString::number((time.month() - 1) / 3 + 1);
    if (format == u"quarterShortYear") return u'Q' + q + QStringLiteral(" '") + y2;
    if (format == u"quarterLongYear") return u'Q' + q + u' ' + y4;
    if (format == u"dayMonthShortYear") return dd + u' ' + mon + QStringLiteral(" '") + y2;
    if (format == u"monthShortYear") return mon + QStringLiteral(" '") + y2;
    if (format == u"monthDayLongYear") return mon + u' ' + dd + QStringLiteral(", ") + y4;
    if (format == u"monthLongYear") return mon + u' ' + y4;
    if (format == u"monthDay") return mon + u' ' + dd;
    if (format == u"dayMonth") return dd + u' ' + mon;
    if (format == u"isoLong") return y4 + u'-' + mm + u'-' + dd;
    if (format == u"isoShort") return y2 + u'-' + mm + u'-' + dd;
    if (format == u"ymdShortSlashes") return y2 + u'/' + mm + u'/' + dd;
    if (format == u"ymdLongSlashes") return y4 + u'/' + mm + u'/' + dd;
    if (format == u"dmyLongDashes") return dd + u'-' + mm + u'-' + y4;
    if (format == u"dmyShortDashes") return dd + u'-' + mm + u'-' + y2;
    if (format == u"dmyShortSlashes") return dd + u'/' + mm + u'/' + y2;
    if (format == u"dmyLongSlashes") return dd + u'/' + mm + u'/' + y4;
    if (format == u"mdyShortSlashes") return mm + u'/' + dd + u'/' + y2;
    if (format == u"mdyLongSlashes") return mm + u'/' + dd + u'/' + y4;
    if (format == u"legacy") return showYear ? QString(y2 + u'-' + mm + u'-' + dd) : QString(mm + u'-' + dd);
    return std::nullopt;
}

// Must hold before seconds are turned into 64-bit microseconds, since converting a NaN or an
// oversized double to an integer is undefined.
bool usableSeconds(double seconds)
{
    return std::isfinite(seconds) && std::abs(seconds) <= nativeChartTimeLimitSeconds;
}

// The zone's offset over the stretch between two of its transitions, so that
// a run of candles asks the database once per stretch instead of once per
// candle (each question costs a search, and past the zone file's last
// transition a walk through its rule text).
class OffsetStretch {
public:
    // Keeps a reference, so the zone must outlive this object.
    explicit OffsetStretch(const QTimeZone& zone)
        : _zone(zone)
    {
    }

    int offsetAt(qint64 microsSinceEpoch)
    {
        const qint64 millis = floorDivision(microsSinceEpoch, 1'000);
        // The stretch includes its start and excludes its end, as the new offset applies from the
        // transition itself.
        if (_known && millis >= _from && millis < _until) {
            return _offset;
        }
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
        _offset = _zone.offsetFromUtc(at);
        // previousTransition looks strictly before its argument. The extra millisecond lets a
        // transition exactly at this instant count as the start of the stretch.
        const QDateTime previous = _zone.previousTransition(at.addMSecs(1)).atUtc;
        const QDateTime next = _zone.nextTransition(at).atUtc;
        // A missing transition leaves that side open, so a zone with a constant offset is asked
        // once.
        _from = previous.isValid() ? previous.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        _until = next.isValid() ? next.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
        // Bounds that do not enclose the instant are not kept; the offset just read is still
        // returned, and the next call asks again.
        _known = _from <= millis && millis < _until;
        return _offset;
    }

private:
    const QTimeZone& _zone;
    bool _known = false;
    qint64 _from = 0;
    qint64 _until = 0;
    int _offset = 0;
};

} // namespace chart_time_detail

NativeZonedDateTime::NativeZonedDateTime(qint64 microsSinceEpoch, int offsetSeconds)
    : _micros(microsSinceEpoch)
    , _offsetSeconds(offsetSeconds)
{
    using namespace chart_time_detail;
    // Day and time of day apart, so that no instant overflows when the offset
    // is added.
    qint64 days = floorDivision(microsSinceEpoch, microsPerDay);
    qint64 secondOfDay = (microsSinceEpoch - days * microsPerDay) / microsPerSecond + offsetSeconds;
    // The offset can push the time of day past either end. 20:00 UTC at +7 hours is 97,200
    // seconds: one day is carried and 10,800 seconds, 03:00, remain. The day must be carried
    // before the next line reduces the seconds, as both use the same quotient.
    days += floorDivision(secondOfDay, 86'400);
    secondOfDay -= floorDivision(secondOfDay, 86'400) * 86'400;
    const CivilDate date = civilDateOfDays(days);
    _year = int(date.year);
    _month = date.month;
    _day = date.day;
    _hour = int(secondOfDay / 3'600);
    _minute = int(secondOfDay / 60 % 60);
    _second = int(secondOfDay % 60);
    // 1970-01-01 was a Thursday.
    _weekday = int(((days % 7) + 7 + 3) % 7) + 1;
}

NativeChartTimeZone::NativeChartTimeZone(QString id, QTimeZone location, std::optional<QString> notice)
    : _id(std::move(id))
    , _location(std::move(location))
    , _notice(std::move(notice))
{
}

int NativeChartTimeZone::offsetSecondsAt(qint64 microsSinceEpoch) const
{
    // Qt works in milliseconds. Flooring keeps an instant just before a transition on its earlier
    // side, also before 1970.
    const qint64 millis = chart_time_detail::floorDivision(microsSinceEpoch, 1'000);
    return _location.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC));
}

NativeZonedDateTime NativeChartTimeZone::at(qint64 microsSinceEpoch) const
{
    return NativeZonedDateTime(microsSinceEpoch, offsetSecondsAt(microsSinceEpoch));
}

NativeZonedDateTime NativeChartTimeZone::atSeconds(double seconds) const
{
    if (!chart_time_detail::usableSeconds(seconds)) {
        throw ChartFormatError(QStringLiteral("Chart time is outside the DateTime range."));
    }
    // std::round rounds halves away from zero; 8.64e18 fits in 64 bits.
    return at(qint64(std::round(seconds * 1e6)));
}

QString NativeChartTimeZone::offsetLabel(qint64 microsSinceEpoch) const
{
    // Whole minutes only, and the sign is taken after the division. An offset of -12,600 seconds
    // gives -210 minutes, so 3 hours and 30 minutes behind a minus.
    const int minutes = offsetSecondsAt(microsSinceEpoch) / 60;
    const int magnitude = std::abs(minutes);
    return QStringLiteral("UTC") + (minutes < 0 ? u'-' : u'+') + models::_two(magnitude / 60) + u':'
         + models::_two(magnitude % 60);
}

// Finds the instant by trial: it takes an offset in force near the time, computes a candidate and
// accepts it only if the zone shows the typed fields there. It throws for a malformed text, an
// impossible date, a time the clock skips and a time found to occur twice.
qint64 NativeChartWallTime::parseWallTime(const NativeChartTimeZone& zone, QStringView text)
{
    using namespace chart_time_detail;
    // ASCII digits only: \d would also take other scripts' digits.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?")));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch()) {
        throw ChartFormatError(QStringLiteral("Use YYYY-MM-DD and HH:mm:ss."));
    }
    std::array<int, 6> fields{};
    for (int i = 0; i < 6; ++i) {
        // Seconds may be left out and then count as 0.
        fields[i] = match.capturedLength(i + 1) > 0 ? match.capturedView(i + 1).toInt() : 0;
    }
    const auto [year, month, day, hour, minute, second] = fields;
    if (!isCalendarTime(year, month, day, hour, minute, second)) {
        throw ChartFormatError(QStringLiteral("Enter a valid calendar date and time."));
    }
    // The wall fields read as a UTC instant, then shifted by the zone's
    // offsets near it. Whatever instant comes out is judged only by whether
    // the zone shows those very fields at it.
    const qint64 wall = (daysSinceEpoch(year, month, day) * 86'400 + hour * 3'600 + minute * 60 + second)
                      * microsPerSecond;
    const qint64 firstGuess = wall - qint64(zone.offsetSecondsAt(wall)) * microsPerSecond;
    // An offset can be looked up only for an instant, which is what is sought. The first guess
    // settles ordinary times; the others bring in the offsets at the wall reading and a day to
    // either side, in case a transition lies close.
    const std::array<qint64, 4> probes{firstGuess, wall, wall - microsPerDay, wall + microsPerDay};
    std::optional<qint64> instant;
    for (const qint64 probe : probes) {
        const qint64 candidate = wall - qint64(zone.offsetSecondsAt(probe)) * microsPerSecond;
        if (sameWallFields(zone.at(candidate), fields)) {
            instant = candidate;
            break;
        }
    }
    // When clocks jump from 02:00 at UTC+1 to 03:00 at UTC+2, 02:30 has two candidates: 01:30 UTC
    // shows 03:30 and 00:30 UTC shows 01:30. Neither matches, so nothing is accepted.
    if (!instant) {
        throw ChartFormatError(QStringLiteral("This local time does not exist because the clock changes."));
    }
    for (const qint64 minutes : {30, 60, 90, 120}) {
        const qint64 shift = minutes * 60 * microsPerSecond;
        // When clocks go back from 03:00 at UTC+2 to 02:00 at UTC+1, 02:30 is shown at 00:30 and
        // at 01:30 UTC, 60 minutes apart. Both directions are tried because the accepted instant
        // may be either one.
        if (sameWallFields(zone.at(*instant + shift), fields) || sameWallFields(zone.at(*instant - shift), fields)) {
            throw ChartFormatError(QStringLiteral("This local time occurs twice. Choose UTC for an exact time."));
        }
    }
    return *instant;
}

NativeChartTimeZone nativeChartResolveTimeZone(const QString& setting)
{
    using namespace chart_time_detail;
    const ZoneDatabase& zones = database();
    if (setting == exchangeSetting) {
        const QString utcId = QStringLiteral("Etc/UTC");
        // The built-in UTC stands in when the table lacks this id, so this setting resolves even
        // with an empty table. The notice tells the caller that a substitute is shown.
        return NativeChartTimeZone(utcId, zones.zones.value(utcId, QTimeZone::utc()),
                                   QStringLiteral("Exchange time zone unavailable; displaying UTC."));
    }
    // The lookup is exact and case-sensitive.
    const auto found = zones.zones.constFind(setting);
    if (found == zones.zones.constEnd()) {
        throw ChartFormatError(QStringLiteral("Choose a supported IANA chart time zone."));
    }
    return NativeChartTimeZone(found.key(), found.value(), std::nullopt);
}

bool nativeChartTimeZoneSupported(const QString& setting)
{
    // The exchange setting is answered first and does not load the table.
    return setting == chart_time_detail::exchangeSetting || chart_time_detail::database().zones.contains(setting);
}

QStringList nativeChartTimeZones()
{
    return chart_time_detail::database().ids;
}

// Does not check the setting: an unknown text comes back unchanged, and the table is not loaded.
QString nativeChartTimeZoneLabel(const QString& setting)
{
    if (setting == chart_time_detail::defaultZoneId) {
        return QStringLiteral("Cambodia · ") + setting;
    }
    if (setting == chart_time_detail::exchangeSetting) {
        return QStringLiteral("Exchange");
    }
    return setting;
}

// Only looks at the published pointer, so asking neither loads the table nor waits for a load in
// progress.
bool nativeChartTimeZonesLoaded()
{
    return chart_time_detail::holder().loaded.load(std::memory_order_acquire) != nullptr;
}

void resetNativeChartTimeZonesForTests()
{
    chart_time_detail::DatabaseHolder& state = chart_time_detail::holder();
    const QMutexLocker locker(&state.lock);
    // The pointer is cleared before the table is freed, so a later reader goes to the lock and
    // loads anew. No caller may still hold a reference to the old table.
    state.loaded.store(nullptr, std::memory_order_release);
    state.owned.reset();
}

QString nativeChartFormatDate(const NativeZonedDateTime& time, bool weekdayLabels, QStringView format, bool showYear)
{
    const std::optional<QString> text = chart_time_detail::dateText(time, format, showYear);
    if (!text) {
        throw ChartFormatError(QStringLiteral("Unknown chart date format."));
    }
    // Weekdays count from 1 for Monday, hence the -1. With labels on, "isoLong" gives "Wed
    // 2026-10-28".
    return weekdayLabels ? chart_time_detail::weekdayNames()[time.weekday() - 1] + u' ' + *text : *text;
}

QString nativeChartFormatTime(const NativeZonedDateTime& time, QStringView format)
{
    if (format == u"24") {
        return models::_two(time.hour()) + u':' + models::_two(time.minute());
    }
    if (format == u"12") {
        // Hours 0 and 12 both show as 12, told apart by AM and PM; 13 shows as 1 PM.
        const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
        return QString::number(hour) + u':' + models::_two(time.minute())
             + (time.hour() < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
    }
    throw ChartFormatError(QStringLiteral("Unknown chart time format."));
}

// For years 0 to 9999 the result has the shape parseWallTime() reads. Fractions of a second are
// dropped.
QString nativeChartWallTimeInput(const NativeZonedDateTime& time)
{
    return chart_time_detail::yearDigits(time.year(), 4) + u'-' + models::_two(time.month()) + u'-'
         + models::_two(time.day()) + u'T' + models::_two(time.hour()) + u':' + models::_two(time.minute()) + u':'
         + models::_two(time.second());
}

// Gives the index of each candle whose local date differs from that of the usable candle before
// it. The first usable one is never a break, having nothing to differ from.
QList<qsizetype> nativeChartSessionBreakIndices(std::span<const double> times, const NativeChartTimeZone& zone)
{
    QList<qsizetype> breaks;
    std::optional<qint64> lastKey;
    chart_time_detail::OffsetStretch offsets(zone.location());
    for (qsizetype i = 0; i < qsizetype(times.size()); ++i) {
        // Unusable times are passed over without touching the last date, so a gap in the data
        // makes no break by itself.
        if (!chart_time_detail::usableSeconds(times[i])) {
            continue;
        }
        // As atSeconds does, with the offset of the current stretch.
        const qint64 micros = qint64(std::round(times[i] * 1e6));
        const NativeZonedDateTime time(micros, offsets.offsetAt(micros));
        // One number per local date: 28 October 2026 is 20261028. Only equality is tested, so a
        // step back to an earlier date is a break too.
        const qint64 key = qint64(time.year()) * 10'000 + time.month() * 100 + time.day();
        if (lastKey && *lastKey != key) {
            breaks << i;
        }
        lastKey = key;
    }
    return breaks;
}

std::optional<qint64> nativeChartIntervalSeconds(QStringView timeframe)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(R"(([MHDW])(\d+))")));
    // A bare D or W means one of that unit.
    const QString code = timeframe == u"D" ? QStringLiteral("D1")
        : timeframe == u"W"                ? QStringLiteral("W1")
                                           : timeframe.toString();
    const QRegularExpressionMatch match = pattern.match(code);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 count = match.capturedView(2).toLongLong(&ok);
    // The count is bounded before it is multiplied, so the product with the week's 604,800 seconds
    // cannot overflow.
    if (!ok || count < 1 || count > chart_time_detail::maxIntervalSeconds) {
        return std::nullopt;
    }
    // Minutes are the default unit, as M is the one letter the switch does not name: M15 gives
    // 900.
    qint64 unit = 60;
    switch (match.capturedView(1).front().unicode()) {
    case u'H':
        unit = 3'600;
        break;
    case u'D':
        unit = 86'400;
        break;
    case u'W':
        unit = 604'800;
        break;
    default:
        break;
    }
    const qint64 seconds = count * unit;
    // The length itself is bounded as well: D31 is exactly the limit and passes, while W5, at
    // 3,024,000 seconds, gives none.
    return seconds >= 1 && seconds <= chart_time_detail::maxIntervalSeconds ? std::optional<qint64>(seconds)
                                                                           : std::nullopt;
}

} // namespace velk::workspace
