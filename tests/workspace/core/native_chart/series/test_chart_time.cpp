/*
 * Checks how chart times travel between epoch seconds, zoned calendar fields and text. A zone
 * setting is resolved first; the resolved zone turns candle seconds or microseconds into a zoned
 * time, which the date, time and input formatters read. The way back, from typed wall time to an
 * instant, is tested against clock changes, where a local time may be missing or occur twice.
 * Session breaks build on the same zones and are checked both by small tables and against a slow
 * day-by-day comparison. The loaded zone database is shared by the whole process, so the test of
 * its lazy loading resets it first.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/core/native_chart/chart_text_checks.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_time.h"
#include "workspace/core/native_chart/series/iso_date_time.h"

#include <QSet>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace velk::workspace;

namespace {

// These sentences are compared character for character with the thrown messages, so a change of
// wording in the code under test must be repeated here.
const QString unsupportedZone = QStringLiteral("Choose a supported IANA chart time zone.");
const QString outOfRange = QStringLiteral("Chart time is outside the DateTime range.");
const QString wrongPattern = QStringLiteral("Use YYYY-MM-DD and HH:mm:ss.");
const QString noSuchDate = QStringLiteral("Enter a valid calendar date and time.");
const QString skipped = QStringLiteral("This local time does not exist because the clock changes.");
const QString twice = QStringLiteral("This local time occurs twice. Choose UTC for an exact time.");

// Builds the expected instants from a plain day count, without any time zone code, so a zone error
// cannot hide in both sides of a comparison. The fields are not range checked, and years below
// zero are used too. One day and one second after the epoch, for instance, is (86'400 + 1) *
// 1'000'000 microseconds.
qint64 utcMicros(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return (daysSinceEpoch(year, month, day) * 86'400 + hour * 3'600 + minute * 60 + second) * 1'000'000;
}

// Runs the call and returns the message of the ChartFormatError it throws. An empty result means
// that nothing was thrown; wallTimes relies on this to check good and bad rows with one
// comparison.
template <typename Call>
QString formatError(Call call)
{
    return velk::testing::chartErrorSentence<ChartFormatError>(call);
}

class TestChartTime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exchangeNeedsNoDatabaseAndFallsBackToUtc()
    {
        // Without the reset, a test that ran earlier in the process could have loaded the database
        // already, and the check two lines below would fail.
        resetNativeChartTimeZonesForTests();
        QVERIFY(nativeChartTimeZoneSupported(QStringLiteral("exchange")));
        // Asking whether "exchange" is supported must not trigger loading; only resolving a zone
        // does. These checks therefore have to stay above the resolve call.
        QVERIFY(!nativeChartTimeZonesLoaded());
        QCOMPARE(nativeChartTimeZoneLabel(QStringLiteral("exchange")), QStringLiteral("Exchange"));

        const NativeChartTimeZone zone = nativeChartResolveTimeZone(QStringLiteral("exchange"));
        QVERIFY(nativeChartTimeZonesLoaded());
        QCOMPARE(zone.id(), QStringLiteral("Etc/UTC"));
        // The fallback is not silent: the zone reports UTC as its id and carries a notice for the
        // user, while an ordinary zone has none.
        QCOMPARE(zone.notice(), std::optional<QString>(QStringLiteral("Exchange time zone unavailable; displaying UTC.")));
        QCOMPARE(zone.offsetLabel(utcMicros(2026, 7, 1)), QStringLiteral("UTC+00:00"));
        // "exchange" is a setting and not a database id, so it is supported without being listed.
        QVERIFY(!nativeChartTimeZones().contains(QStringLiteral("exchange")));
    }

    void listHoldsTheDatabaseIdsInCodeUnitOrder()
    {
        const QStringList zones = nativeChartTimeZones();
        // QString's less-than compares UTF-16 code units and ignores the locale, so this also
        // fixes the order across machines.
        QVERIFY(std::is_sorted(zones.cbegin(), zones.cend()));
        // A lower bound, because the exact number of ids depends on the installed time zone
        // database.
        QVERIFY(zones.size() > 300);
        // Link ids, which QTimeZone's own list leaves out, are there.
        for (const char* id : {"Etc/UTC", "Asia/Phnom_Penh", "America/New_York", "Europe/Kiev"}) {
            QVERIFY2(zones.contains(QLatin1String(id)), id);
        }
        // is_sorted accepts equal neighbours, so duplicates need this check of their own: a set
        // drops them and would come out smaller than the list.
        QCOMPARE(QSet<QString>(zones.cbegin(), zones.cend()).size(), zones.size());

        const NativeChartTimeZone zone = nativeChartResolveTimeZone(QStringLiteral("Asia/Phnom_Penh"));
        // A link keeps the id that was asked for and is not replaced by the zone it points to. The
        // label adds a country name for this id, while Europe/Paris is shown as it is.
        QCOMPARE(zone.id(), QStringLiteral("Asia/Phnom_Penh"));
        QVERIFY(!zone.notice());
        QCOMPARE(nativeChartTimeZoneLabel(zone.id()), QStringLiteral("Cambodia · Asia/Phnom_Penh"));
        QCOMPARE(nativeChartTimeZoneLabel(QStringLiteral("Europe/Paris")), QStringLiteral("Europe/Paris"));
    }

    void onlyExactListedIdsAreZones_data()
    {
        // Each row is text that some zone parser or file lookup could understand. Only exact
        // membership in the listed ids counts, so case, blanks, offsets, rules and paths are all
        // refused, even where the path leads to a real zone.
        QTest::addColumn<QString>("setting");
        QTest::newRow("wrong case") << QStringLiteral("asia/phnom_penh");
        QTest::newRow("offset text") << QStringLiteral("UTC-5");
        QTest::newRow("offset with minutes") << QStringLiteral("UTC+07:00");
        QTest::newRow("POSIX rule") << QStringLiteral("EST5EDT,M3.2.0,M11.1.0");
        QTest::newRow("parent folder") << QStringLiteral("../../etc/passwd");
        QTest::newRow("folder walk to a real zone") << QStringLiteral("Asia/../Asia/Phnom_Penh");
        QTest::newRow("absolute path") << QStringLiteral("/usr/share/zoneinfo/Asia/Phnom_Penh");
        // Zone files that QTimeZone would open, but no zone or link of the
        // database.
        QTest::newRow("leap-second copy") << QStringLiteral("right/UTC");
        QTest::newRow("posix copy") << QStringLiteral("posix/Asia/Phnom_Penh");
        QTest::newRow("rule default file") << QStringLiteral("posixrules");
        QTest::newRow("blank around") << QStringLiteral(" Asia/Phnom_Penh");
        QTest::newRow("empty") << QString();
        // Differs from the accepted setting "exchange" only in its capital letter.
        QTest::newRow("Exchange") << QStringLiteral("Exchange");
    }

    void onlyExactListedIdsAreZones()
    {
        QFETCH(QString, setting);
        // The predicate and the resolver must agree: a setting reported as unsupported may not
        // resolve to a zone after all.
        QVERIFY(!nativeChartTimeZoneSupported(setting));
        QCOMPARE(formatError([&] { nativeChartResolveTimeZone(setting); }), unsupportedZone);
    }

    void candleTimesRoundToMicrosecondsWithinTheRange_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("micros"); // -1 for the range failure
        QTest::addColumn<QString>("isoLong");
        // 0.0000025 s is 2.5 microseconds and rounds to 3; the next row rounds -2.5 to -3, not to
        // -2.
        QTest::newRow("half up") << 0.0000025 << qint64(3) << QStringLiteral("1970-01-01");
        QTest::newRow("half away from zero") << -0.0000025 << qint64(-3) << QStringLiteral("1969-12-31");
        QTest::newRow("zero") << 0.0 << qint64(0) << QStringLiteral("1970-01-01");
        // The limit is 100'000'000 days on either side of the epoch: times 86'400 s that is
        // 8.64e12, and in microseconds 8.64e18, which still fits qint64. Years past 9999 print
        // with all their digits, and years below zero with a minus sign.
        QTest::newRow("latest") << 8.64e12 << qint64(8'640'000'000'000'000'000) << QStringLiteral("275760-09-13");
        QTest::newRow("earliest") << -8.64e12 << qint64(-8'640'000'000'000'000'000) << QStringLiteral("-271821-04-20");
        // Doubles hold whole numbers of this size exactly, so this is truly one second past the
        // limit and shows that the limit itself is the last accepted value.
        QTest::newRow("a second too late") << 8.64e12 + 1 << qint64(-1) << QString();
        // Every ordered comparison with NaN is false, so a plain "greater than the limit" test
        // would let it through.
        QTest::newRow("NaN") << std::nan("") << qint64(-1) << QString();
        QTest::newRow("infinite") << -std::numeric_limits<double>::infinity() << qint64(-1) << QString();
    }

    void candleTimesRoundToMicrosecondsWithinTheRange()
    {
        QFETCH(double, seconds);
        QFETCH(qint64, micros);
        QFETCH(QString, isoLong);
        const NativeChartTimeZone utc = nativeChartResolveTimeZone(QStringLiteral("Etc/UTC"));
        // -1 marks a row that must throw, so no row may use it as a real result. The return is
        // needed because there is no time to inspect after the failure.
        if (micros == -1) {
            QCOMPARE(formatError([&] { utc.atSeconds(seconds); }), outOfRange);
            return;
        }
        const NativeZonedDateTime time = utc.atSeconds(seconds);
        QCOMPARE(time.microsSinceEpoch(), micros);
        QCOMPARE(nativeChartFormatDate(time, false, u"isoLong"), isoLong);
    }

    void zonedFieldsAndOffsetLabels_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<qint64>("instant");
        QTest::addColumn<QString>("wall");
        QTest::addColumn<QString>("offset");
        QTest::newRow("UTC") << QStringLiteral("Etc/UTC") << utcMicros(1997, 9, 29, 23, 59)
                             << QStringLiteral("1997-09-29T23:59:00") << QStringLiteral("UTC+00:00");
        QTest::newRow("Cambodia, next day") << QStringLiteral("Asia/Phnom_Penh") << utcMicros(1997, 9, 29, 23, 59)
                                            << QStringLiteral("1997-09-30T06:59:00") << QStringLiteral("UTC+07:00");
        QTest::newRow("quarter hours") << QStringLiteral("Asia/Kathmandu") << utcMicros(2020, 1, 1)
                                       << QStringLiteral("2020-01-01T05:45:00") << QStringLiteral("UTC+05:45");
        // The sign covers hours and minutes together: -12'600 s is "-03:30". Rounding the hours
        // down separately would give -4 hours and 30 minutes.
        QTest::newRow("half hours behind") << QStringLiteral("America/St_Johns") << utcMicros(2020, 1, 1)
                                           << QStringLiteral("2019-12-31T20:30:00") << QStringLiteral("UTC-03:30");
        QTest::newRow("summer time") << QStringLiteral("America/New_York") << utcMicros(2026, 7, 1, 12)
                                     << QStringLiteral("2026-07-01T08:00:00") << QStringLiteral("UTC-04:00");
        // The instant is -1 microsecond. Division into seconds has to round down; rounding toward
        // zero would show 1970-01-01T00:00:00.
        QTest::newRow("before the epoch") << QStringLiteral("Etc/UTC") << utcMicros(1969, 12, 31, 23, 59, 59) + 999'999
                                          << QStringLiteral("1969-12-31T23:59:59") << QStringLiteral("UTC+00:00");
    }

    void zonedFieldsAndOffsetLabels()
    {
        QFETCH(QString, zone);
        QFETCH(qint64, instant);
        QFETCH(QString, wall);
        QFETCH(QString, offset);
        const NativeChartTimeZone resolved = nativeChartResolveTimeZone(zone);
        QCOMPARE(nativeChartWallTimeInput(resolved.at(instant)), wall);
        QCOMPARE(resolved.offsetLabel(instant), offset);
    }

    void dateTexts_data()
    {
        QTest::addColumn<qint64>("instant");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("weekday");
        QTest::addColumn<bool>("showYear");
        QTest::addColumn<QString>("text");
        // Day 29 cannot be taken for a month, so swapped fields show, and month 9 shows whether
        // the zero is padded. September lies in the third quarter: (9 - 1) / 3 + 1 = 3 in whole
        // numbers.
        const qint64 sample = utcMicros(1997, 9, 29, 23, 59);
        const QList<std::pair<const char*, const char*>> examples{
            {"quarterShortYear", "Q3 '97"},      {"quarterLongYear", "Q3 1997"},   {"dayMonthShortYear", "29 Sep '97"},
            {"monthShortYear", "Sep '97"},       {"monthDayLongYear", "Sep 29, 1997"}, {"monthLongYear", "Sep 1997"},
            {"monthDay", "Sep 29"},              {"dayMonth", "29 Sep"},           {"isoLong", "1997-09-29"},
            {"isoShort", "97-09-29"},            {"ymdShortSlashes", "97/09/29"},  {"ymdLongSlashes", "1997/09/29"},
            {"dmyLongDashes", "29-09-1997"},     {"dmyShortDashes", "29-09-97"},   {"dmyShortSlashes", "29/09/97"},
            {"dmyLongSlashes", "29/09/1997"},    {"mdyShortSlashes", "09/29/97"},  {"mdyLongSlashes", "09/29/1997"},
            {"legacy", "09-29"}};
        for (const auto& [format, text] : examples) {
            QTest::newRow(format) << sample << QString::fromLatin1(format) << false << false << QString::fromUtf8(text);
        }
        // showYear changes only the "legacy" format, from "09-29" to "97-09-29". The next row
        // passes it with another format and expects no effect.
        QTest::newRow("legacy with the year") << sample << QStringLiteral("legacy") << false << true
                                              << QStringLiteral("97-09-29");
        QTest::newRow("the year only for legacy") << sample << QStringLiteral("monthDay") << false << true
                                                  << QStringLiteral("Sep 29");
        QTest::newRow("weekday") << sample << QStringLiteral("isoLong") << true << false
                                 << QStringLiteral("Mon 1997-09-29");
        QTest::newRow("Sunday") << utcMicros(2026, 3, 8) << QStringLiteral("monthDay") << true << false
                                << QStringLiteral("Sun Mar 08");
        QTest::newRow("short year pads") << utcMicros(2005, 3, 4) << QStringLiteral("isoShort") << false << false
                                         << QStringLiteral("05-03-04");
        // December is the upper end of the quarter rule: (12 - 1) / 3 + 1 = 4.
        QTest::newRow("fourth quarter") << utcMicros(2005, 12, 31) << QStringLiteral("quarterShortYear") << false
                                        << false << QStringLiteral("Q4 '05");
        QTest::newRow("year 999") << utcMicros(999, 1, 2) << QStringLiteral("isoLong") << false << false
                                  << QStringLiteral("0999-01-02");
        // The two-digit year is a modulo that never goes negative: -5 becomes 95, where the C++
        // remainder would give -5.
        QTest::newRow("year before zero") << utcMicros(-5, 1, 2) << QStringLiteral("dmyShortDashes") << false
                                          << false << QStringLiteral("02-01-95");
    }

    void dateTexts()
    {
        QFETCH(qint64, instant);
        QFETCH(QString, format);
        QFETCH(bool, weekday);
        QFETCH(bool, showYear);
        QFETCH(QString, text);
        // NativeZonedDateTime::utc needs no resolved zone, so these rows test the formatter apart
        // from the zone database.
        QCOMPARE(nativeChartFormatDate(NativeZonedDateTime::utc(instant), weekday, format, showYear), text);
    }

    void timeTexts_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("twelve");
        QTest::addColumn<QString>("twentyFour");
        // In the 12-hour form hours 0 and 12 both show as 12, and 13 starts again at 1. That form
        // leaves the hour unpadded ("9:05 AM"), while the 24-hour form pads it ("09:05").
        QTest::newRow("midnight") << 0 << 0 << QStringLiteral("12:00 AM") << QStringLiteral("00:00");
        QTest::newRow("after midnight") << 0 << 5 << QStringLiteral("12:05 AM") << QStringLiteral("00:05");
        QTest::newRow("morning") << 9 << 5 << QStringLiteral("9:05 AM") << QStringLiteral("09:05");
        QTest::newRow("before noon") << 11 << 59 << QStringLiteral("11:59 AM") << QStringLiteral("11:59");
        QTest::newRow("noon") << 12 << 30 << QStringLiteral("12:30 PM") << QStringLiteral("12:30");
        QTest::newRow("afternoon") << 13 << 5 << QStringLiteral("1:05 PM") << QStringLiteral("13:05");
        QTest::newRow("last minute") << 23 << 59 << QStringLiteral("11:59 PM") << QStringLiteral("23:59");
    }

    void timeTexts()
    {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QString, twelve);
        QFETCH(QString, twentyFour);
        // Seconds never show.
        const NativeZonedDateTime time = NativeZonedDateTime::utc(utcMicros(2026, 3, 8, hour, minute, 59));
        QCOMPARE(nativeChartFormatTime(time, u"12"), twelve);
        QCOMPARE(nativeChartFormatTime(time, u"24"), twentyFour);
    }

    void unknownFormatsAreRefused()
    {
        const NativeZonedDateTime time = NativeZonedDateTime::utc(0);
        // Format names are matched whole and with their case, and an empty name does not fall back
        // to a default.
        for (const QString& format : {QStringLiteral("iso"), QStringLiteral("ISOLONG"), QString()}) {
            QCOMPARE(formatError([&] { nativeChartFormatDate(time, true, format); }),
                     QStringLiteral("Unknown chart date format."));
        }
        for (const QString& format : {QStringLiteral("12h"), QStringLiteral("0"), QString()}) {
            QCOMPARE(formatError([&] { nativeChartFormatTime(time, format); }),
                     QStringLiteral("Unknown chart time format."));
        }
    }

    void wallTimes_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("instant");
        QTest::addColumn<QString>("error");
        const QString utc = QStringLiteral("Etc/UTC");
        const QString newYork = QStringLiteral("America/New_York");
        // Blanks at both ends are dropped. 01:30 on this date occurs twice in New York but only
        // once in UTC, so the zone decides whether the text is ambiguous.
        QTest::newRow("UTC, blanks around") << utc << QStringLiteral(" 2026-11-01T01:30:00 ")
                                            << utcMicros(2026, 11, 1, 1, 30) << QString();
        QTest::newRow("blank separator, no seconds") << utc << QStringLiteral("2026-02-28 10:00")
                                                     << utcMicros(2026, 2, 28, 10) << QString();
        QTest::newRow("year zero") << utc << QStringLiteral("0000-03-01 00:00") << utcMicros(0, 3, 1) << QString();
        // New York jumps from 02:00 to 03:00 on this day, so 02:30 never shows on a clock there.
        QTest::newRow("clock skips ahead") << newYork << QStringLiteral("2026-03-08 02:30") << qint64(0) << skipped;
        QTest::newRow("clock goes back") << newYork << QStringLiteral("2026-11-01 01:30") << qint64(0) << twice;
        // The first time after the gap is valid: 03:00 at UTC-4 is 07:00 UTC.
        QTest::newRow("after the skip") << newYork << QStringLiteral("2026-03-08 03:00")
                                        << utcMicros(2026, 3, 8, 7) << QString();
        // The repeated hour runs from 01:00 up to, but not including, 02:00. This row ends one
        // second before it, still at UTC-4, so 04:59:59 UTC; the row with 02:00 is already at
        // UTC-5, so 07:00 UTC.
        QTest::newRow("before the repeat") << newYork << QStringLiteral("2026-11-01 00:59:59")
                                           << utcMicros(2026, 11, 1, 4, 59, 59) << QString();
        QTest::newRow("after the repeat") << newYork << QStringLiteral("2026-11-01 02:00")
                                          << utcMicros(2026, 11, 1, 7) << QString();
        // Lord Howe goes back by 30 minutes only, from 02:00 to 01:30, so code that assumes
        // changes of a full hour would get the repeated stretch wrong.
        QTest::newRow("half-hour change") << QStringLiteral("Australia/Lord_Howe") << QStringLiteral("2026-04-05 01:45")
                                          << qint64(0) << twice;
        QTest::newRow("one-digit month") << utc << QStringLiteral("2026-1-05 10:00") << qint64(0) << wrongPattern;
        QTest::newRow("zone suffix") << utc << QStringLiteral("2026-01-05T10:00:00Z") << qint64(0) << wrongPattern;
        QTest::newRow("fraction") << utc << QStringLiteral("2026-01-05T10:00:00.5") << qint64(0) << wrongPattern;
        // U+0660 is the Arabic-Indic zero. It counts as a digit in Unicode, but only 0 to 9 are
        // accepted here.
        QTest::newRow("other digits") << utc << QStringLiteral("2026-01-05 1\u0660:00") << qint64(0) << wrongPattern;
        QTest::newRow("two blanks") << utc << QStringLiteral("2026-01-05  10:00") << qint64(0) << wrongPattern;
        // From here on the pattern fits and only the values are impossible, so the message differs
        // from the rows above. Leap seconds and hour 24 are refused as well.
        QTest::newRow("30 February") << utc << QStringLiteral("2026-02-30 10:00") << qint64(0) << noSuchDate;
        QTest::newRow("hour 24") << utc << QStringLiteral("2026-02-28 24:00") << qint64(0) << noSuchDate;
        QTest::newRow("second 60") << utc << QStringLiteral("2026-02-28 10:00:60") << qint64(0) << noSuchDate;
        QTest::newRow("month 00") << utc << QStringLiteral("2026-00-10 10:00") << qint64(0) << noSuchDate;
    }

    void wallTimes()
    {
        QFETCH(QString, zone);
        QFETCH(QString, text);
        QFETCH(qint64, instant);
        QFETCH(QString, error);
        const NativeChartTimeZone resolved = nativeChartResolveTimeZone(zone);
        qint64 parsed = 0;
        // Rows that expect an error hold 0 as their instant, which means nothing; the instant is
        // compared only when no error is expected.
        QCOMPARE(formatError([&] { parsed = NativeChartWallTime::parseWallTime(resolved, text); }), error);
        if (error.isEmpty()) {
            QCOMPARE(parsed, instant);
        }
    }

    void wallTimeInputParsesBackToItsInstant()
    {
        constexpr qint64 twoHours = qint64(7'200) * 1'000'000;
        for (const char* id : {"Etc/UTC", "America/New_York", "Asia/Kathmandu", "Australia/Lord_Howe", "Europe/Dublin"}) {
            const NativeChartTimeZone zone = nativeChartResolveTimeZone(QLatin1String(id));
            // Every 7 h 13 min 7 s through two years, across every change.
            for (qint64 instant = utcMicros(2025, 1, 1); instant < utcMicros(2027, 1, 1);
                 instant += qint64(25'987) * 1'000'000) {
                const QString input = nativeChartWallTimeInput(zone.at(instant));
                try {
                    // Either the text leads back to the very same instant or it throws. A result
                    // that is off by one offset fails here.
                    QCOMPARE(NativeChartWallTime::parseWallTime(zone, input), instant);
                } catch (const ChartFormatError& error) {
                    // Only a wall time next to a change back may be ambiguous.
                    QCOMPARE(error.message(), twice);
                    // A clock that goes back lowers the offset, in New York from -14'400 to
                    // -18'000 s. Two hours on either side reach past the change from anywhere in
                    // the repeated stretch. A zone without changes has equal offsets, so there any
                    // refusal fails.
                    QVERIFY2(zone.offsetSecondsAt(instant - twoHours) > zone.offsetSecondsAt(instant + twoHours),
                             qPrintable(input));
                }
            }
        }
    }

    void sessionBreaksFallOnCalendarDays_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<std::vector<double>>("times");
        QTest::addColumn<QList<qsizetype>>("breaks");
        const double nan = std::nan("");
        // A break is the index of the first candle of a new day. 86'400 at index 2 starts day 1,
        // 90'000 is still that day, and 172'800 at index 5 starts day 2. Indices count the skipped
        // NaN, and the first candle is never a break.
        QTest::newRow("UTC, NaN skipped") << QStringLiteral("Etc/UTC")
                                          << std::vector<double>{0, 3'600, 86'400, nan, 90'000, 172'800}
                                          << QList<qsizetype>{2, 5};
        // 9e12 lies beyond the accepted range of 8.64e12, and unusable times are passed over
        // without an error. With one time left there is nothing to compare it with.
        QTest::newRow("one usable time") << QStringLiteral("Etc/UTC")
                                         << std::vector<double>{nan, 86'400, 9e12, -std::numeric_limits<double>::infinity()}
                                         << QList<qsizetype>{};
        QTest::newRow("empty") << QStringLiteral("Etc/UTC") << std::vector<double>{} << QList<qsizetype>{};
        // Midnight in Phnom Penh is 17:00 UTC.
        QTest::newRow("zone's midnight") << QStringLiteral("Asia/Phnom_Penh")
                                         << std::vector<double>{0, 61'199, 61'200, 86'400}
                                         << QList<qsizetype>{2};
        // The day to compare with survives a gap: 3'600 is held against 0, not against 9e12, and
        // gives no break. 86'400 at index 4 then does.
        QTest::newRow("unusable times keep the last day") << QStringLiteral("Etc/UTC")
                                                          << std::vector<double>{0, 9e12, 3'600, nan, 86'400}
                                                          << QList<qsizetype>{4};
    }

    void sessionBreaksFallOnCalendarDays()
    {
        QFETCH(QString, zone);
        QFETCH(std::vector<double>, times);
        QFETCH(QList<qsizetype>, breaks);
        QCOMPARE(nativeChartSessionBreakIndices(times, nativeChartResolveTimeZone(zone)), breaks);
    }

    void sessionBreaksMatchTheDayOfEveryCandleAcrossClockChanges()
    {
        // Lord Howe brings changes of half an hour, Phnom Penh has none in these years, and
        // "exchange" runs through the UTC fallback.
        for (const char* id : {"America/New_York", "Australia/Lord_Howe", "Asia/Phnom_Penh", "exchange"}) {
            const NativeChartTimeZone zone = nativeChartResolveTimeZone(QLatin1String(id));
            // Half-hourly candles through two years, then a jump back to the
            // past, as an unsorted list may do.
            std::vector<double> times;
            for (double t = 1'735'689'600; t < 1'798'761'600; t += 1'800) {
                times.push_back(t);
            }
            // Noon of day 100 and of day 101, decades before the candle in front of them. The step
            // back must count as a new day too, which a search that only waits for the next
            // midnight would miss.
            times.push_back(86'400 * 100.5);
            times.push_back(86'400 * 101.5);
            QList<qsizetype> expected;
            for (std::size_t i = 1; i < times.size(); ++i) {
                const NativeZonedDateTime before = zone.atSeconds(times[i - 1]);
                const NativeZonedDateTime after = zone.atSeconds(times[i]);
                // All three fields are needed: the same day number also occurs in other months and
                // years. Converting every candle this way is slow but simple, which makes it the
                // reference for the indices.
                if (before.day() != after.day() || before.month() != after.month() || before.year() != after.year()) {
                    expected << qsizetype(i);
                }
            }
            QCOMPARE(nativeChartSessionBreakIndices(times, zone), expected);
        }
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestChartTime)
#include "test_chart_time.moc"
