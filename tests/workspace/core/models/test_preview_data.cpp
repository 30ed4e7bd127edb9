/*
 * Checks the canned JSON that previewData gives for a path, a month and a clock. The tests go
 * through preview(), which pins the clock to now, and either read the reply back through the Trade
 * and Performance models or compare its encoded bytes. The same sample trades are measured as
 * totals, as single records and by path, so a changed amount has to agree in several tests at
 * once.
 */
#include "workspace/core/models/broker_time.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/preview_data.h"
#include "workspace/core/models/trades.h"
#include "workspace/core/platform/clock.h"

#include <QtTest>

using velk::Json;
namespace models = velk::models;
using velk::platform::ManualClock;

namespace {

// Given to the clock on each preview() call and repeated as a literal in the expected checkedAt
// and updatedAt fields, so they must change together.
constexpr qint64 now = 1'767'225'600'000;

// Only the year and month of the date reach the sample trades: 14 February still yields days from
// the 1st to the 6th.
Json preview(const QString& path, QDate month = QDate(2025, 2, 14))
{
    // The clock is a local, so a reply must not hold on to it after the call.
    const ManualClock clock(now);
    return models::previewData(path, month, clock);
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once for each row.
class PreviewDataTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A middle, a last and a first day, in three different years, must all lead to days 01 to 06
    // of their own month.
    void sampleTradesOfAnyFebruary_data()
    {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("2025-02-14") << QDate(2025, 2, 14) << QStringLiteral("2025-02-");
        QTest::newRow("leap year, last day") << QDate(2024, 2, 29) << QStringLiteral("2024-02-");
        QTest::newRow("first day") << QDate(2031, 2, 1) << QStringLiteral("2031-02-");
    }
    void sampleTradesOfAnyFebruary()
    {
        QFETCH(QDate, month);
        QFETCH(QString, prefix);
        const Json reply = preview(QStringLiteral("/api/account-insights"), month);
        const models::Performance performance = models::Performance::fromJson(reply);
        // An incomplete reply would leave net() empty, so the total below depends on this.
        QVERIFY(performance.complete());
        QCOMPARE(performance.trades().size(), 12);
        // The profits add up to 452, and 30 in charges brings that down to 422, which fits twelve
        // commissions of 2.5.
        QCOMPARE(performance.net(), std::optional<double>(422.0));
        // Eight and four make up the twelve trades, so none of the samples breaks even.
        QCOMPARE(performance.winners().size(), 8);
        QCOMPARE(performance.losers().size(), 4);
        QStringList days;
        for (const auto& day : performance.days()) {
            days << day.day;
            QCOMPARE(day.trades.size(), 2);
        }
        QStringList expected;
        for (int d = 1; d <= 6; ++d) {
            // A one-digit day would be dropped from days(), so d = 1 has to become 2025-02-01.
            expected << prefix + models::_two(d);
        }
        QCOMPARE(days, expected);

        // Sums the profit before charges. One that can't be read counts as 0 and shows up as a
        // wrong total.
        double profit = 0;
        for (const Json& trade : models::objects(reply, "trades")) {
            profit += models::number(trade, "profit").value_or(0);
            // The reply carries a net beside its parts. It must equal what Trade works out, as in
            // 72.0 - 2.5 + 0.0 = 69.5.
            QCOMPARE(models::number(trade, "net"), models::Trade::fromJson(trade).netResult());
        }
        QCOMPARE(profit, 452.0);
    }

    void sampleTradeFields()
    {
        const models::JsonList trades = models::objects(preview(QStringLiteral("/api/mobile/review"), QDate(2025, 2, 10)), "trades");
        QCOMPARE(trades.size(), std::size_t(12));
        // Encoded text is compared, so key order and the spelling of numbers count: 72.0 keeps its
        // decimal point, and magic has none.
        QCOMPARE(models::encodeJson(trades[0]),
                 QByteArray(R"({"ticket":"preview-100","symbol":"EURUSD","side":"Buy","day":"2025-02-01",)"
                            R"("closedAt":"2025-02-01T12:30:00","lots":0.1,"profit":72.0,"commission":-2.5,)"
                            R"("swap":0.0,"net":69.5,"magic":26081017})"));
        // With two trades a day, index 11 falls on day 11 / 2 + 1 = 6 in whole numbers, and its
        // ticket number is 100 + 11.
        QCOMPARE(models::encodeJson(trades[11]),
                 QByteArray(R"({"ticket":"preview-111","symbol":"XAUUSD","side":"Sell","day":"2025-02-06",)"
                            R"("closedAt":"2025-02-06T12:30:00","lots":0.1,"profit":91.0,"commission":-2.5,)"
                            R"("swap":0.0,"net":88.5,"magic":0})"));
        // A magic other than 0 reads as Automated and 0 as Manual; these two neighbours show one
        // of each.
        const models::Trade automated = models::Trade::fromJson(trades[2]);
        QCOMPARE(automated.source(), QStringLiteral("Automated"));
        QCOMPARE(models::Trade::fromJson(trades[3]).source(), QStringLiteral("Manual"));
    }

    // The same account id, login and server recur in several replies, so a change to one of them
    // touches more than one row.
    void repliesByPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("account") << QStringLiteral("/api/account")
                                 << QByteArray(R"({"member":{"id":"preview","name":"Trader","email":"Preview workspace",)"
                                               R"("status":"approved","role":"member","broker":"Demo broker",)"
                                               R"("trading_account":"Sample account","created_at":1740762000000.0}})");
        // expires_at lies 2,592,000,000 above now, which is thirty days when counted in
        // milliseconds.
        QTest::newRow("billing") << QStringLiteral("/api/billing")
                                 << QByteArray(R"({"accounts":[{"id":"preview","broker":"Demo broker","login":"Sample account",)"
                                               R"("server":"Preview server","status":"approved","connected":true}],)"
                                               R"("slots":[{"account_id":"preview","kind":"included","expires_at":1769817600000.0}],)"
                                               R"("selected":{"login":"Sample account","server":"Preview server"}})");
        // The same one account in its one slot, and at its broker.
        QTest::newRow("slots") << QStringLiteral("/api/accounts/summary")
                               << QByteArray(R"({"capacity":1,"occupied":1,"accounts":[{"id":"preview",)"
                                             R"("broker":"Demo broker","login":"Sample account","server":"Preview server",)"
                                             R"("status":"approved","connected":true}]})");
        QTest::newRow("mt5") << QStringLiteral("/api/mt5")
                             << QByteArray(R"({"id":"preview","broker":"Demo broker","login":"Sample account",)"
                                           R"("server":"Preview server","status":"approved","connected":true,)"
                                           R"("approved":true,"serviceReady":true,)"
                                           R"("connection":{"state":"connected","savedLogin":true}})");
        // Commission and swap are the integer 0 here, while the sample trades have a swap of 0.0.
        // The encoded text keeps the two apart.
        QTest::newRow("live") << QStringLiteral("/api/account-insights/live")
                              << QByteArray(R"({"info":{"login":"Sample account","server":"Preview server","leverage":500,)"
                                            R"("balance":10844.0,"equity":10936.8,"freeMargin":10312.5,"currency":"USD"},)"
                                            R"("positions":[{"ticket":"preview-open","symbol":"XAUUSD","side":"Buy","lots":0.1,)"
                                            R"("profit":92.8,"commission":0,"swap":0}],"checkedAt":1767225600000})");
        QTest::newRow("journal") << QStringLiteral("/api/journal")
                                 << QByteArray(R"({"entries":[{"id":"preview-note","symbol":"XAUUSD","ticket":"preview-100",)"
                                               R"("accountId":"preview","note":"Waited for price to return to my level. Kept the )"
                                               R"(planned risk and reviewed the exit after the session.","tags":["Followed Plan",)"
                                               R"("Patient Exit"],"mood":4,"rr":1.8,"checklist":[],"images":[],"revision":1,)"
                                               R"("updatedAt":1767225600000}]})");
        QTest::newRow("bots") << QStringLiteral("/api/bots")
                              << QByteArray(R"({"bots":[{"id":"orvane-quick-scalp","name":"ORVANE Quick Scalp","released":true},)"
                                            R"({"id":"orvane-semi-auto","name":"ORVANE Semi Auto","released":true},)"
                                            R"({"id":"tessary","name":"Tessary For Life","released":false}],)"
                                            R"("licenses":[{"id":"preview-bot","botId":"orvane-quick-scalp","remoteEnabled":true,)"
                                            R"("installation":{"phase":"ready"},"draft":{"revision":1,"symbol":"XAUUSD","timeframe":"M5"},)"
                                            R"("remote":{"paired":true,"connected":true,"command":{"status":"applied","mode":"paused"}},)"
                                            R"("state":"stopped","accountId":"preview","symbol":"XAUUSD","timeframe":"5m",)"
                                            R"("terminalConnected":false}],"accounts":[{"id":"preview","login":"Sample account"}]})");
        // From here on no path matches. The whole string is compared, so a trailing slash, a query
        // or other letter case gives an empty object, as an unknown or empty path does.
        QTest::newRow("trailing slash") << QStringLiteral("/api/account/") << QByteArray("{}");
        QTest::newRow("query") << QStringLiteral("/api/bots?x=1") << QByteArray("{}");
        QTest::newRow("other case") << QStringLiteral("/API/account") << QByteArray("{}");
        QTest::newRow("unknown") << QStringLiteral("/api/feed") << QByteArray("{}");
        QTest::newRow("empty") << QString() << QByteArray("{}");
    }
    void repliesByPath()
    {
        QFETCH(QString, path);
        QTEST(models::encodeJson(preview(path)), "encoded");
    }

    void reviewReplies()
    {
        const Json insights = preview(QStringLiteral("/api/account-insights"));
        // Both review paths must give the same reply. The check against the live reply then shows
        // that sameJson can tell two replies apart.
        QVERIFY(models::sameJson(insights, preview(QStringLiteral("/api/mobile/review"))));
        QVERIFY(!models::sameJson(insights, preview(QStringLiteral("/api/account-insights/live"))));
        // The value is far below 2^53, so the conversion to double loses nothing.
        QCOMPARE(models::number(insights, "checkedAt"), std::optional<double>(double(now)));
        QVERIFY(models::isTrue(insights, "cashFlowsComplete"));
        QCOMPARE(models::encodeJson(insights["transactions"]), QByteArray("[]"));
        QCOMPARE(models::textValue(insights, "currency"), QStringLiteral("USD"));

        const Json live = preview(QStringLiteral("/api/account-insights/live"));
        const double equity = *models::number(live["info"], "equity");
        const double balance = *models::number(live["info"], "balance");
        // The one open position explains the whole gap: 10936.8 - 10844.0 = 92.8. QCOMPARE on
        // doubles is fuzzy, which absorbs the rounding of the subtraction.
        QCOMPARE(equity - balance, *models::number(models::objects(live, "positions").front(), "profit"));
    }

    void callsGiveIndependentObjects()
    {
        // Changes one reply and asks again. If replies shared any state, the 0 and the false would
        // turn up in the second.
        Json first = preview(QStringLiteral("/api/account-insights"));
        first["trades"][0]["profit"] = 0;
        first["complete"] = false;
        const Json second = preview(QStringLiteral("/api/account-insights"));
        QCOMPARE(models::number(second["trades"][0], "profit"), std::optional<double>(72.0));
        QVERIFY(models::isTrue(second, "complete"));

        // The empty object gets the same check, since a single shared one would carry x into the
        // next reply.
        Json empty = preview(QStringLiteral("/nowhere"));
        empty["x"] = 1;
        QCOMPARE(models::encodeJson(preview(QStringLiteral("/nowhere"))), QByteArray("{}"));
    }
};

// A class with Q_OBJECT in a .cpp file needs its moc output included after the class, hence the
// include that follows.
VELK_TEST_GUILESS_MAIN(PreviewDataTest)
#include "test_preview_data.moc"
