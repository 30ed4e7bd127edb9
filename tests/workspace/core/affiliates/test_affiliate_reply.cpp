// What the affiliate page reads out of the programme's reply: totals, the
// payout line, earning labels and the broker links it keeps.

#include "tests/support/test_main.h"
#include "workspace/core/affiliates/affiliate_reply.h"

#include <QLocale>

#include <ctime>
#include <limits>

using namespace velk;
using namespace velk::workspace;

// Qt Test runs each _data slot first and then the slot of the same name once per row. Each reply
// is built inside its test, so none depends on another.
class TestAffiliateReply : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected dates spell months in US English, so the default locale is fixed before any row
    // runs.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void totalsSumByStatus_data()
    {
        QTest::addColumn<QString>("totals");
        QTest::addColumn<double>("scheduled");
        QTest::addColumn<double>("due");
        QTest::addColumn<double>("paid");
        QTest::addColumn<QString>("line");
        // Approved amounts add up to 12500 + 1000 = 13500 cents. The 2500 already due are taken
        // out of scheduled, which leaves 11000 cents, or 110.0, and are shown as due 25.0. A due
        // amount also turns the payout line from a date into the sentence.
        QTest::newRow("approved twice and paid")
            << "[{\"status\":\"approved\",\"amountCents\":12500,\"dueAmountCents\":2500},"
                  "{\"status\":\"approved\",\"amountCents\":1000,\"dueAmountCents\":0},"
                  "{\"status\":\"paid\",\"amountCents\":7000}]"
            << 110.0 << 25.0 << 70.0 << "A bank payout is due.";
        // Amounts must be JSON numbers: the text "5000" adds nothing and true counts as 0 due, so
        // only 3000 cents remain as 30.0. The void entry, the paid entry without an amount and the
        // bare 7 add nothing either.
        QTest::newRow("ill-typed amounts count nothing")
            << "[{\"status\":\"approved\",\"amountCents\":\"5000\",\"dueAmountCents\":null},"
                  "{\"status\":\"approved\",\"amountCents\":3000,\"dueAmountCents\":true},"
                  "{\"status\":\"void\",\"amountCents\":9000},{\"status\":\"paid\"}, 7]"
            << 30.0 << 0.0 << 0.0 << "Next payout \u2014";
        // 1e308 + 1e308 exceeds the largest double, about 1.8e308, and becomes infinite. Such a
        // sum reads as 0, not as infinity or as the NaN that infinity minus infinity would give
        // for scheduled.
        QTest::newRow("sums that overflow")
            << "[{\"status\":\"approved\",\"amountCents\":1e308,\"dueAmountCents\":1e308},"
               "{\"status\":\"approved\",\"amountCents\":1e308,\"dueAmountCents\":1e308}]"
            << 0.0 << 0.0 << 0.0 << "Next payout \u2014";
        QTest::newRow("not a list") << "{\"status\":\"paid\",\"amountCents\":100}" << 0.0 << 0.0 << 0.0
                                    << "Next payout \u2014";
    }
    void totalsSumByStatus()
    {
        QFETCH(QString, totals);
        QFETCH(double, scheduled);
        QFETCH(double, due);
        QFETCH(double, paid);
        QFETCH(QString, line);
        const Json reply{{"totals", Json::parse(totals.toStdString())}};
        const AffiliateTotals read = affiliateTotals(reply);
        QCOMPARE(read.scheduled, scheduled);
        QCOMPARE(read.due, due);
        QCOMPARE(read.paid, paid);
        QCOMPARE(affiliatePayoutLine(reply), line);
    }

    void payoutDateIsInBrokerDayWhateverTheZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("UTC") << QByteArray("UTC");
        QTest::newRow("Los Angeles") << QByteArray("America/Los_Angeles");
        QTest::newRow("Kiritimati") << QByteArray("Pacific/Kiritimati");
    }
    void payoutDateIsInBrokerDayWhateverTheZone()
    {
        QFETCH(QByteArray, zone);
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
        // 17:00 UTC on 24 February is the 25th in UTC+7.
        const Json payouts = Json::array({Json{{"dueAt", 1740416400000LL}}, Json{{"dueAt", 0}}});
        // The first payout's dueAt is shown although the second entry and nextAt both hold 0.
        const QString first = affiliatePayoutLine(Json{{"payouts", payouts}, {"payoutSchedule", {{"nextAt", 0}}}});
        // A payout without dueAt leaves the date to nextAt: 17:00 UTC on 31 December 2024 is
        // midnight on 1 January in UTC+7.
        const QString nextAt = affiliatePayoutLine(
            Json{{"payouts", Json::array({Json::object()})}, {"payoutSchedule", {{"nextAt", 1735664400000LL}}}});
        // TZ goes back before the comparisons, since a failing QCOMPARE returns from the slot at
        // once and would leave later tests in the row's zone. tzset() makes the C library read the
        // variable again.
        qputenv("TZ", before);
        tzset();
        QCOMPARE(first, QStringLiteral("Next payout Feb 25, 2025"));
        QCOMPARE(nextAt, QStringLiteral("Next payout Jan 1, 2025"));
    }

    void payoutDateOfOddValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        // Cut to 1740416399999, this is the last millisecond of 24 February in UTC+7; rounding up
        // would give the 25th.
        QTest::newRow("fraction cut") << "1740416399999.9" << "Feb 24, 2025";
        QTest::newRow("before the epoch") << "-86400000" << "Dec 31, 1969";
        QTest::newRow("text") << "\"1740416400000\"" << "\u2014";
        QTest::newRow("beyond range") << "1e300" << "\u2014";
        QTest::newRow("null") << "null" << "\u2014";
    }
    void payoutDateOfOddValues()
    {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QCOMPARE(affiliatePayoutDate(Json::parse(value.toStdString())), shown);
    }

    void earningLabels_data()
    {
        QTest::addColumn<QString>("earning");
        QTest::addColumn<QString>("label");
        // The slot's reply has serverTime 5000. Equality counts as due, so 5000 is due and 5001 is
        // still scheduled.
        QTest::newRow("due at server time") << "{\"status\":\"approved\",\"payoutDueAt\":5000}" << "Due";
        QTest::newRow("a millisecond later") << "{\"status\":\"approved\",\"payoutDueAt\":5001}" << "Scheduled";
        QTest::newRow("without payout date") << "{\"status\":\"approved\"}" << "Scheduled";
        QTest::newRow("paid") << "{\"status\":\"paid\"}" << "Paid";
        QTest::newRow("void") << "{\"status\":\"void\"}" << "Voided";
        QTest::newRow("other text") << "{\"status\":\"held\"}" << "held";
        QTest::newRow("number") << "{\"status\":7}" << "7";
        QTest::newRow("empty") << "{\"status\":\"\"}" << "\u2014";
        QTest::newRow("absent") << "{}" << "\u2014";
    }
    void earningLabels()
    {
        QFETCH(QString, earning);
        QFETCH(QString, label);
        const Json reply{{"payoutSchedule", {{"serverTime", 5000}}}};
        QCOMPARE(affiliateEarningLabel(Json::parse(earning.toStdString()), reply), label);
    }

    void approvedWithoutServerTimeComparesWithZero()
    {
        // A payoutDueAt of 0 is present and not later than the fallback 0, hence Due. An absent
        // payoutDueAt is not read as 0: the row without a payout date stays Scheduled.
        const Json earning{{"status", "approved"}, {"payoutDueAt", 0}};
        QCOMPARE(affiliateEarningLabel(earning, Json::object()), QStringLiteral("Due"));
    }

    void onlyHttpsLinksWithHostAreKept()
    {
        // Only the first and last entries pass. The others fail on plain http, an empty host, a
        // url that is a number, another scheme, a missing url, or not being an object.
        const Json links = Json::parse("["
            "{\"brokerId\":\"exness\",\"url\":\"https://one.example/a?b=1\"},"
            "{\"brokerId\":\"x\",\"url\":\"http://plain.example/\"},"
            "{\"brokerId\":\"x\",\"url\":\"https:///x\"},"
            "{\"brokerId\":\"x\",\"url\":12345},"
            "{\"brokerId\":\"x\",\"url\":\"javascript:alert(1)\"},"
            "{\"brokerId\":\"x\"},"
            "\"https://not-an-object.example/\","
            "{\"url\":\"https://two.example\"}]");
        const QList<AffiliateBrokerLink> kept = affiliateBrokerLinks(Json{{"brokerLinks", links}});
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept[0].brokerId, QStringLiteral("exness"));
        QCOMPARE(kept[0].url, QStringLiteral("https://one.example/a?b=1"));
        // A missing brokerId does not drop the link; it compares equal to an empty string.
        QCOMPARE(kept[1].brokerId, QString());
        QCOMPARE(kept[1].url, QStringLiteral("https://two.example"));
    }
};

VELK_TEST_GUILESS_MAIN(TestAffiliateReply)
#include "test_affiliate_reply.moc"
