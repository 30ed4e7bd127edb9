/*
 * Checks the line that describes the slot of an account, and the broker time text used in it. The
 * slot is found by comparing its account_id with the id of the account, then its kind and its end
 * are put into words. Missing or unusable values must give a readable text instead of an error,
 * and the zone of the device must not change the time shown.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/connection_state.h"

#include <QtTest>

using velk::Json;

class AccountSlotDetailsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void slotLine_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("line");
        QTest::newRow("no slots") << QByteArray("{}") << "Slot not activated";
        QTest::newRow("another account's slot")
            << QByteArray(R"({"slots":[{"account_id":"acc-2","kind":"included","expires_at":1735700400000}]})")
            << "Slot not activated";
        // No kind is given here, and the slot then counts as included. 1735700400000 is 03:00 UTC
        // on 1 January 2025, which is 10:00 at UTC+7.
        QTest::newRow("included") << QByteArray(R"({"slots":[{"account_id":"acc-1","expires_at":1735700400000}]})")
                                  << "Included slot · expires 1 Jan 2025 · 10:00 UTC+7";
        // Two slots match acc-1. The first one decides both the kind and the end, and the second
        // is not merged in.
        QTest::newRow("extra, first slot wins")
            << QByteArray(R"({"slots":[{"account_id":"acc-1","kind":"extra","expires_at":1735700400000},)"
                          R"({"account_id":"acc-1","kind":"included"}]})")
            << "Extra slot · expires 1 Jan 2025 · 10:00 UTC+7";
        QTest::newRow("end missing") << QByteArray(R"({"slots":[{"account_id":"acc-1"}]})")
                                     << "Included slot · expires Not available";
        // Zero is treated as no end, not as a date in 1970.
        QTest::newRow("end zero") << QByteArray(R"({"slots":[{"account_id":"acc-1","expires_at":0}]})")
                                  << "Included slot · expires Not available";
        QTest::newRow("end as text") << QByteArray(R"({"slots":[{"account_id":"acc-1","expires_at":"soon"}]})")
                                     << "Included slot · expires Not available";
    }

    void slotLine()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, line);
        // The id alone is enough to find the slot.
        const Json account = Json{{"id", "acc-1"}};
        QCOMPARE(velk::models::accountSlotDetails(account, Json::parse(record.toStdString())), line);
    }

    // The broker's clock does not move with the device's zone.
    void evidenceTimeIgnoresTheDeviceZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("UTC") << QByteArray("UTC");
        QTest::newRow("Los Angeles") << QByteArray("America/Los_Angeles");
        QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo");
    }

    void evidenceTimeIgnoresTheDeviceZone()
    {
        QFETCH(QByteArray, zone);
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", zone);
        // The same instant is 19:00 on 31 December in Los Angeles and 12:00 in Tokyo, so use of
        // the local zone would show in the text.
        QCOMPARE(velk::models::brokerEvidenceTime(Json(1735700400000.0)), QStringLiteral("1 Jan 2025 · 10:00 UTC+7"));
        // A negative time is refused like a missing one.
        QCOMPARE(velk::models::brokerEvidenceTime(Json(-5)), QStringLiteral("Not available"));
        if (before.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", before);
    }
};

VELK_TEST_GUILESS_MAIN(AccountSlotDetailsTest)
#include "test_account_slot_details.moc"
