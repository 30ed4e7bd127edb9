/*
 * Checks the day ranges behind the review periods, where a day is counted in broker time, seven
 * hours ahead of UTC. A table fixes the first and last day for chosen instants around day, week,
 * month and year borders. Other tests check which days a range contains, that the zone of the
 * device plays no part, and how periods map to names and labels. The zone test changes the TZ
 * variable of the whole process, so it has to put the old value back.
 */
#include "tests/support/test_main.h"
#include "workspace/core/member/review_period.h"

#include <QtTest>

#include <ctime>

using velk::workspace::ReviewPeriod;
using velk::workspace::ReviewRange;

namespace {

class TestReviewPeriod : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ranges_data()
    {
        // Carried as an int and cast back to ReviewPeriod in ranges().
        QTest::addColumn<int>("period");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("through");
        const QDateTime wednesday(QDate(2026, 3, 4), QTime(5, 0), QTimeZone::utc());
        QTest::newRow("today") << int(ReviewPeriod::today) << wednesday << QStringLiteral("2026-03-04") << QStringLiteral("2026-03-04");
        // A week starts on Monday, 2 March here, and the range ends at the current day, not at the
        // end of the week.
        QTest::newRow("week") << int(ReviewPeriod::week) << wednesday << QStringLiteral("2026-03-02") << QStringLiteral("2026-03-04");
        QTest::newRow("month") << int(ReviewPeriod::month) << wednesday << QStringLiteral("2026-03-01") << QStringLiteral("2026-03-04");
        QTest::newRow("year") << int(ReviewPeriod::year) << wednesday << QStringLiteral("2026-01-01") << QStringLiteral("2026-03-04");
        // 18:00 UTC on a Sunday is already Monday in the broker day.
        QTest::newRow("broker day turns at 17:00 UTC")
            << int(ReviewPeriod::week) << QDateTime(QDate(2026, 3, 8), QTime(18, 0), QTimeZone::utc())
            << QStringLiteral("2026-03-09") << QStringLiteral("2026-03-09");
        // 20:00 UTC on a leap day is 1 March in the broker day.
        const QDateTime leapEvening(QDate(2024, 2, 29), QTime(20, 0), QTimeZone::utc());
        QTest::newRow("leap evening today") << int(ReviewPeriod::today) << leapEvening << QStringLiteral("2024-03-01") << QStringLiteral("2024-03-01");
        // 1 March 2024 is a Friday, so its week starts on Monday 26 February, in the month before.
        QTest::newRow("leap evening week") << int(ReviewPeriod::week) << leapEvening << QStringLiteral("2024-02-26") << QStringLiteral("2024-03-01");
        QTest::newRow("leap evening month") << int(ReviewPeriod::month) << leapEvening << QStringLiteral("2024-03-01") << QStringLiteral("2024-03-01");
        QTest::newRow("leap evening year") << int(ReviewPeriod::year) << leapEvening << QStringLiteral("2024-01-01") << QStringLiteral("2024-03-01");
        // 12:00 UTC is 19:00 in the broker day, still Sunday. Sunday is the last day of the week,
        // so the start lies six days back.
        QTest::newRow("a Sunday closes its week")
            << int(ReviewPeriod::week) << QDateTime(QDate(2024, 3, 10), QTime(12, 0), QTimeZone::utc())
            << QStringLiteral("2024-03-04") << QStringLiteral("2024-03-10");
        // 17:30 UTC is 00:30 on 1 January in the broker day, so the new year has one day so far.
        QTest::newRow("new year in the broker day")
            << int(ReviewPeriod::year) << QDateTime(QDate(2025, 12, 31), QTime(17, 30), QTimeZone::utc())
            << QStringLiteral("2026-01-01") << QStringLiteral("2026-01-01");
    }

    void ranges()
    {
        QFETCH(int, period);
        QFETCH(QDateTime, now);
        QFETCH(QString, from);
        QFETCH(QString, through);
        const ReviewRange range(ReviewPeriod(period), now);
        QCOMPARE(range.fromDay(), from);
        QCOMPARE(range.throughDay(), through);
    }

    void containsComparesDayTexts()
    {
        const ReviewRange range(ReviewPeriod::week, QDateTime(QDate(2026, 3, 4), QTime(5, 0), QTimeZone::utc()));
        // Both ends belong to the range, and the days just outside them do not.
        QVERIFY(range.contains(QStringLiteral("2026-03-02")));
        QVERIFY(range.contains(QStringLiteral("2026-03-04")));
        QVERIFY(!range.contains(QStringLiteral("2026-03-01")));
        QVERIFY(!range.contains(QStringLiteral("2026-03-05")));
        // A trade without a day must not slip into a range, so an empty text is outside.
        QVERIFY(!range.contains(QString()));
    }

    // The instant is handed over as local time; the device's zone must not
    // move the broker day.
    void theDeviceZoneHasNoEffect()
    {
        const QByteArray saved = qgetenv("TZ");
        // Both instants are fixed as milliseconds before TZ changes, so each zone gets exactly the
        // same moments.
        const qint64 leapEvening = QDateTime(QDate(2024, 2, 29), QTime(20, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        const qint64 sundayNoon = QDateTime(QDate(2024, 3, 10), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        QStringList seen;
        // The zones lie on opposite sides of UTC. At 12:00 UTC on Sunday 10 March it is already
        // Monday in Auckland and still Sunday in Los Angeles, so reading the local date would give
        // two different weeks.
        for (const char* zone : {"Pacific/Auckland", "America/Los_Angeles"}) {
            qputenv("TZ", zone);
            // Makes the C library read the changed TZ; setting the variable alone need not have an
            // effect.
            tzset();
            QStringList ranges;
            for (qint64 at : {leapEvening, sundayNoon}) {
                const QDateTime local = QDateTime::fromMSecsSinceEpoch(at);
                // Guards the test itself: with a UTC time here, the zone could not matter and the
                // test would prove nothing.
                QCOMPARE(local.timeSpec(), Qt::LocalTime);
                // Relies on the enum values 0 to 3 being today, week, month and year, the order of
                // the expected text below.
                for (int period = 0; period < 4; ++period) {
                    const ReviewRange range(ReviewPeriod(period), local);
                    ranges << range.fromDay() + QLatin1Char('/') + range.throughDay();
                }
            }
            seen << ranges.join(QLatin1Char(' '));
        }
        // A null value means that TZ was not set, which differs from set but empty. The zone is
        // restored before the comparisons below, because a failing QCOMPARE leaves the function at
        // once.
        if (saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved);
        tzset();
        QCOMPARE(seen.first(), seen.last());
        // Agreement alone could hide the same mistake in both zones, so the text is fixed too:
        // four ranges for the leap evening, then four for the Sunday.
        QCOMPARE(seen.first(), QStringLiteral("2024-03-01/2024-03-01 2024-02-26/2024-03-01 2024-03-01/2024-03-01 "
                                              "2024-01-01/2024-03-01 2024-03-10/2024-03-10 2024-03-04/2024-03-10 "
                                              "2024-03-01/2024-03-10 2024-01-01/2024-03-10"));
    }

    void periodNames()
    {
        QCOMPARE(velk::workspace::reviewPeriodName(ReviewPeriod::week), QStringLiteral("week"));
        // Stored names are lower case and must match exactly, while the labels further down start
        // with a capital.
        QCOMPARE(velk::workspace::reviewPeriodNamed(QStringLiteral("year")), ReviewPeriod::year);
        QVERIFY(!velk::workspace::reviewPeriodNamed(QStringLiteral("Year")));
        // A saved "Week" is not a name; the store then falls back to month.
        QVERIFY(!velk::workspace::reviewPeriodNamed(QStringLiteral("Week")));
        QCOMPARE(velk::workspace::reviewPeriodLabel(ReviewPeriod::week), QStringLiteral("Week"));
        QCOMPARE(velk::workspace::reviewPeriodLabel(ReviewPeriod::today), QStringLiteral("Today"));
        QCOMPARE(velk::workspace::reviewPeriodText(ReviewPeriod::week), QStringLiteral("ReviewPeriod.week"));
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestReviewPeriod)
#include "test_review_period.moc"
