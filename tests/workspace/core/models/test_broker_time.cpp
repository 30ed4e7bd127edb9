/*
 * Checks the broker clock, which runs at UTC+7, and the correction that VelkTime applies to the
 * device clock. Conversion functions shift an instant into broker time, and format functions take
 * the unshifted instant and give its date, clock or stamp. VelkTime collects service times through
 * observe, derives one offset from the recent samples and adds it to the device time in now. That
 * state is shared by the whole process, so it is reset around each test.
 */
#include "workspace/core/models/broker_time.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"

#include <QTimeZone>
#include <QtTest>

#include <cmath>
#include <limits>

using velk::Json;
namespace models = velk::models;
using models::VelkTime;
using velk::platform::ManualClock;

namespace {

// Takes the parts as UTC, so the expected broker text is seven hours later.
QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

// 2025-03-01T02:05:00Z, the instant the service stamps in the samples below.
constexpr qint64 deviceNow = 1'740'794'700'000;

} // namespace

// Makes Json known to the meta-type system of Qt, which carries the lists of Json in the observe
// table. The macro has to stand outside a namespace.
Q_DECLARE_METATYPE(velk::Json)

class BrokerTimeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init before and cleanup after each test function, once per data row. Samples
    // of one row therefore do not count in the next.
    void init() { VelkTime::resetForTests(); }
    // Also runs after a failed check, so VelkTime does not keep pointing at a ManualClock that
    // lived in the test function.
    void cleanup() { VelkTime::resetForTests(); }

    void formats_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<QString>("stamp");
        // The seconds are cut off, not rounded: 23:59:59 stays 23:59 and on the same day.
        QTest::newRow("16:59 UTC") << utc(2025, 6, 9, 16, 59, 59) << QStringLiteral("2025-06-09") << QStringLiteral("23:59")
                                   << QStringLiteral("2025-06-09 23:59 UTC+7");
        QTest::newRow("17:00 UTC") << utc(2025, 6, 9, 17, 0) << QStringLiteral("2025-06-10") << QStringLiteral("00:00")
                                   << QStringLiteral("2025-06-10 00:00 UTC+7");
        QTest::newRow("stamp example") << utc(2025, 3, 1, 2, 5) << QStringLiteral("2025-03-01") << QStringLiteral("09:05")
                                       << QStringLiteral("2025-03-01 09:05 UTC+7");
        QTest::newRow("new year") << utc(2024, 12, 31, 17, 30) << QStringLiteral("2025-01-01") << QStringLiteral("00:30")
                                  << QStringLiteral("2025-01-01 00:30 UTC+7");
        QTest::newRow("leap day") << utc(2024, 2, 28, 20, 0) << QStringLiteral("2024-02-29") << QStringLiteral("03:00")
                                  << QStringLiteral("2024-02-29 03:00 UTC+7");
        // Another zone names the same instant: 19:30 at UTC+3 is 16:30 UTC.
        QTest::newRow("other zone") << QDateTime(QDate(2025, 3, 1), QTime(19, 30), QTimeZone(3 * 3600))
                                    << QStringLiteral("2025-03-01") << QStringLiteral("23:30") << QStringLiteral("2025-03-01 23:30 UTC+7");
        // The year is written without padding, so 987 has three digits.
        QTest::newRow("small year") << utc(987, 5, 4, 1, 2) << QStringLiteral("987-05-04") << QStringLiteral("08:02")
                                    << QStringLiteral("987-05-04 08:02 UTC+7");
        // An invalid time gives an empty text in all three formats.
        QTest::newRow("invalid") << QDateTime() << QString() << QString() << QString();
    }
    void formats()
    {
        QFETCH(QDateTime, time);
        QTEST(models::cambodiaDate(time), "date");
        QTEST(models::cambodiaClock(time), "clock");
        QTEST(models::cambodiaStamp(time), "stamp");
    }

    void brokerTimeReadsUtcPlusSeven()
    {
        const QDateTime broker = models::cambodiaTime(utc(2025, 3, 1, 2, 5));
        // The result is labelled UTC although its fields read seven hours later. It is meant for
        // reading date and time, and no longer marks the original instant.
        QCOMPARE(broker.timeSpec(), Qt::UTC);
        QCOMPARE(broker.date(), QDate(2025, 3, 1));
        QCOMPARE(broker.time(), QTime(9, 5));
        QCOMPARE(models::cambodiaFromMillis(double(deviceNow)), broker);
        QVERIFY(!models::cambodiaTime(QDateTime()).isValid());

        ManualClock clock(deviceNow);
        QCOMPARE(models::cambodiaNow(clock), broker);
    }

    void fromMillis_data()
    {
        QTest::addColumn<double>("millis");
        QTest::addColumn<QString>("stamp");
        // -1 marks the rows whose result must be invalid.
        QTest::addColumn<int>("millisecond");
        QTest::newRow("fraction truncated") << double(deviceNow) + 999.9 << QStringLiteral("2025-03-01 09:05 UTC+7") << 999;
        QTest::newRow("epoch") << 0.0 << QStringLiteral("1970-01-01 07:00 UTC+7") << 0;
        // -1.9 becomes -1, the last millisecond before the epoch, hence 999. Rounding down would
        // give -2 and 998.
        QTest::newRow("negative truncated towards zero") << -1.9 << QStringLiteral("1970-01-01 06:59 UTC+7") << 999;
        // Exactly 100,000,000 days after the epoch. The stamp shows 07:00 because the instant
        // itself falls on midnight UTC.
        QTest::newRow("largest") << 8.64e15 << QStringLiteral("275760-09-13 07:00 UTC+7") << 0;
        QTest::newRow("beyond range") << 8.64e15 + 2 << QString() << -1;
        QTest::newRow("NaN") << std::nan("") << QString() << -1;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QString() << -1;
    }
    void fromMillis()
    {
        QFETCH(double, millis);
        QFETCH(int, millisecond);
        const QDateTime broker = models::cambodiaFromMillis(millis);
        // Range, NaN and infinity are all reported through an invalid time, not through an
        // exception.
        QCOMPARE(broker.isValid(), millisecond >= 0);
        if (broker.isValid()) {
            QCOMPARE(broker.time().msec(), millisecond);
        }
        // The formats take any time; a broker-day time is already shifted, so
        // format the instant it stands for.
        QTEST(models::cambodiaStamp(broker.isValid() ? broker.addSecs(-models::brokerOffsetSeconds) : broker), "stamp");
    }

    void two_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("7") << 7 << QStringLiteral("07");
        QTest::newRow("12") << 12 << QStringLiteral("12");
        QTest::newRow("0") << 0 << QStringLiteral("00");
        // Two is the least width, not the greatest, so longer numbers are not cut.
        QTest::newRow("123") << 123 << QStringLiteral("123");
        // The sign counts towards the width, so -5 gets no zero.
        QTest::newRow("-5") << -5 << QStringLiteral("-5");
    }
    void two()
    {
        QFETCH(int, value);
        QTEST(models::_two(value), "text");
    }

    void observe_data()
    {
        // Each sample is a service time relative to deviceNow, or a raw value.
        QTest::addColumn<QList<Json>>("serverTimes");
        // The correction that results after the whole list has been observed.
        QTest::addColumn<qint64>("offset");
        // The differences kept, service time minus device time, oldest first. A refused value
        // leaves no sample.
        QTest::addColumn<QList<qint64>>("samples");
        QTest::newRow("none") << QList<Json>{} << qint64(0) << QList<qint64>{};
        // A time in seconds is far too small to be one in milliseconds, and falls below the lower
        // bound.
        QTest::newRow("seconds refused") << QList<Json>{Json(1'700'000'000)} << qint64(0) << QList<qint64>{};
        QTest::newRow("earliest accepted") << QList<Json>{Json(1'600'000'000'000)} << qint64(1'600'000'000'000 - deviceNow)
                                           << QList<qint64>{1'600'000'000'000 - deviceNow};
        QTest::newRow("just below earliest") << QList<Json>{Json(1'599'999'999'999.9)} << qint64(0) << QList<qint64>{};
        // The fraction is dropped after the value is accepted, so the sample ends in 999.
        QTest::newRow("latest accepted") << QList<Json>{Json(9'999'999'999'999.5)} << qint64(9'999'999'999'999 - deviceNow)
                                         << QList<qint64>{9'999'999'999'999 - deviceNow};
        QTest::newRow("beyond latest") << QList<Json>{Json(10'000'000'000'000)} << qint64(0) << QList<qint64>{};
        // The text holds a valid time, but only numbers are taken: it is refused like the null,
        // the bool and the object.
        QTest::newRow("garbage") << QList<Json>{Json(), Json("1740794700000"), Json(true), Json(0), Json(std::nan("")),
                                               Json(std::numeric_limits<double>::infinity()), Json::object()}
                                 << qint64(0) << QList<qint64>{};
        QTest::newRow("float truncated") << QList<Json>{Json(double(deviceNow) + 5'000.75)} << qint64(5'000) << QList<qint64>{5'000};
        // The larger sample, 1,500, is chosen, and it is too small to be used as a correction.
        // Both samples are kept all the same.
        QTest::newRow("+1500 and -3000") << QList<Json>{Json(deviceNow + 1'500), Json(deviceNow - 3'000)} << qint64(0)
                                         << QList<qint64>{1'500, -3'000};
        // The larger of the two is -2,500, the one nearer to zero here. It is beyond the limit, so
        // it becomes the correction.
        QTest::newRow("-3000 and -2500") << QList<Json>{Json(deviceNow - 3'000), Json(deviceNow - 2'500)} << qint64(-2'500)
                                         << QList<qint64>{-3'000, -2'500};
        // A difference of 2,000 still counts as none; the next row, at -2,001, is applied in full
        // and not reduced by the limit.
        QTest::newRow("exactly 2000") << QList<Json>{Json(deviceNow + 2'000)} << qint64(0) << QList<qint64>{2'000};
        QTest::newRow("exactly -2001") << QList<Json>{Json(deviceNow - 2'001)} << qint64(-2'001) << QList<qint64>{-2'001};
        // Five samples are kept. The sixth removes 10,000, and the largest of the rest is -3,000.
        QTest::newRow("sixth pushes the first out")
            << QList<Json>{Json(deviceNow + 10'000), Json(deviceNow - 3'000), Json(deviceNow - 3'000), Json(deviceNow - 3'000),
                           Json(deviceNow - 4'000), Json(deviceNow - 5'000)}
            << qint64(-3'000) << QList<qint64>{-3'000, -3'000, -3'000, -4'000, -5'000};
        // With 10,000 still among the five it is the largest and sets the correction alone, which
        // shows that neither a median nor an average is used.
        QTest::newRow("five kept") << QList<Json>{Json(deviceNow + 10'000), Json(deviceNow - 3'000), Json(deviceNow - 3'000),
                                                  Json(deviceNow - 3'000), Json(deviceNow - 4'000)}
                                   << qint64(10'000) << QList<qint64>{10'000, -3'000, -3'000, -3'000, -4'000};
    }
    void observe()
    {
        QFETCH(QList<Json>, serverTimes);
        for (const Json& serverTime : serverTimes) {
            // The device time is passed in, so the differences do not depend on when the test
            // runs.
            VelkTime::observe(serverTime, deviceNow);
        }
        QTEST(VelkTime::offsetMs(), "offset");
        QTEST(VelkTime::samples(), "samples");
    }

    void nowAddsTheCorrectionToTheDeviceClock()
    {
        ManualClock clock(deviceNow);
        VelkTime::setDeviceClock(&clock);
        // Without samples the correction is zero and the device time comes through unchanged.
        QCOMPARE(VelkTime::nowMillis(), deviceNow);
        QCOMPARE(VelkTime::now(), clock.now());
        QCOMPARE(VelkTime::now().timeSpec(), Qt::LocalTime);

        VelkTime::observe(Json(deviceNow + 60'000), deviceNow);
        // The device clock moves on by 1,000 after the sample was taken. The correction of 60,000
        // stays, which gives 61,000 in all.
        clock.setNowMillis(deviceNow + 1'000);
        QCOMPARE(VelkTime::nowMillis(), deviceNow + 61'000);
        QCOMPARE(VelkTime::now().toMSecsSinceEpoch(), deviceNow + 61'000);

        // An ignored value leaves the correction as it was.
        VelkTime::observe(Json("soon"), deviceNow);
        QCOMPARE(VelkTime::offsetMs(), qint64(60'000));

        // Drops the samples, the correction and the link to the manual clock together.
        VelkTime::resetForTests();
        QCOMPARE(VelkTime::offsetMs(), qint64(0));
        QVERIFY(VelkTime::samples().isEmpty());
        // Back on the system clock.
        QVERIFY(std::abs(VelkTime::nowMillis() - QDateTime::currentMSecsSinceEpoch()) < 60'000);
    }
};

// The include of the moc output after this is needed because the Q_OBJECT class is defined in a
// .cpp file.
VELK_TEST_GUILESS_MAIN(BrokerTimeTest)
#include "test_broker_time.moc"
