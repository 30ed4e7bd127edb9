#include "tests/support/test_main.h"
#include "workspace/core/member/review_period.h"

#include <QtTest>

using velk::workspace::ReviewPeriod;
using velk::workspace::ReviewRange;

namespace {

class TestReviewPeriod : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ranges_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("through");
        const QDateTime wednesday(QDate(2026, 3, 4), QTime(5, 0), QTimeZone::utc());
        QTest::newRow("today") << int(ReviewPeriod::today) << wednesday << QStringLiteral("2026-03-04") << QStringLiteral("2026-03-04");
        QTest::newRow("week") << int(ReviewPeriod::week) << wednesday << QStringLiteral("2026-03-02") << QStringLiteral("2026-03-04");
        QTest::newRow("month") << int(ReviewPeriod::month) << wednesday << QStringLiteral("2026-03-01") << QStringLiteral("2026-03-04");
        QTest::newRow("year") << int(ReviewPeriod::year) << wednesday << QStringLiteral("2026-01-01") << QStringLiteral("2026-03-04");
        // 18:00 UTC on a Sunday is already Monday in the broker day.
        QTest::newRow("broker day turns at 17:00 UTC")
            << int(ReviewPeriod::week) << QDateTime(QDate(2026, 3, 8), QTime(18, 0), QTimeZone::utc())
            << QStringLiteral("2026-03-09") << QStringLiteral("2026-03-09");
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
        QVERIFY(range.contains(QStringLiteral("2026-03-02")));
        QVERIFY(range.contains(QStringLiteral("2026-03-04")));
        QVERIFY(!range.contains(QStringLiteral("2026-03-01")));
        QVERIFY(!range.contains(QStringLiteral("2026-03-05")));
        QVERIFY(!range.contains(QString()));
    }

    void periodNames()
    {
        QCOMPARE(velk::workspace::reviewPeriodName(ReviewPeriod::week), QStringLiteral("week"));
        QCOMPARE(velk::workspace::reviewPeriodNamed(QStringLiteral("year")), ReviewPeriod::year);
        QVERIFY(!velk::workspace::reviewPeriodNamed(QStringLiteral("Year")));
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestReviewPeriod)
#include "test_review_period.moc"
