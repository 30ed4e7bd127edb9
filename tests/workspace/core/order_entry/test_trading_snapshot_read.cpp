/*
 * Checks the readers that pull typed values out of a trading snapshot's JSON. One test reads a
 * complete payload, one reads a payload full of wrong types and then an empty snapshot, and a
 * table-driven one sorts order statuses into resolved and unresolved. Readers whose absence
 * matters return an empty optional; others return a default such as "USD" or 0.01.
 */
#include "tests/support/test_main.h"
#include "workspace/core/order_entry/trading_snapshot_read.h"

#include <QtTest>

using velk::Json;
using velk::order_entry::TradingSnapshot;

namespace ore = velk::order_entry;

namespace {

// The payload as the service sends it: the trading terms under its key.
Json servicePayload(const char* text)
{
    Json payload = Json::parse(text);
    // The literals write "terms" for readability; the value is stored under the real key and the
    // short one erased, so the readers see just the service's layout.
    payload[velk::trading::symbolTermsKey] = payload["terms"];
    payload.erase("terms");
    return payload;
}

} // namespace

class TradingSnapshotReadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wellFormedSnapshot()
    {
        // Some values test tolerance on purpose: the login is a number, the positions hold a stray
        // 7, and the two control versions are written as 1.0 and 1.
        const TradingSnapshot snapshot(servicePayload(R"({
            "provider": "velk", "login": 5001, "server": "Demo-MT5", "broker": "Demo Broker",
            "account": {"currency": "EUR", "tradeAllowed": true, "investorMode": false},
            "terms": {"digits": 5, "volumeStep": 0.1, "point": 0.00001, "tickSize": 0.00005, "stopsLevel": 30},
            "quote": {"bid": 1.1}, "manual": {"ready": true, "enabled": false},
            "positions": [{"ticket": "1"}, 7], "history": [{"id": "a", "status": "filled"}],
            "pendingOrders": [{"symbol": "EURUSD"}], "baskets": [{"id": "b"}], "closedTrades": [{"ticket": "2"}],
            "riskManager": {"revision": 4}, "pendingControls": 1.0, "positionControls": 1,
            "tradingAllowed": false})"));
        QVERIFY(ore::ownTradeEngine(snapshot));
        QCOMPARE(ore::tradingProvider(snapshot), QStringLiteral("velk"));
        // The numeric login comes back as text, without a decimal part.
        QCOMPARE(ore::tradingLogin(snapshot), QStringLiteral("5001"));
        QCOMPARE(ore::tradingServer(snapshot), QStringLiteral("Demo-MT5"));
        QCOMPARE(ore::tradingBroker(snapshot), QStringLiteral("Demo Broker"));
        QCOMPARE(ore::accountCurrency(snapshot), QStringLiteral("EUR"));
        QVERIFY(ore::accountTradeAllowed(snapshot));
        QVERIFY(!ore::accountInvestorMode(snapshot));
        const Json terms = ore::tradingSymbolTerms(snapshot);
        QCOMPARE(ore::termsDigits(terms), 5);
        QCOMPARE(ore::termsVolumeStep(terms), 0.1);
        QCOMPARE(ore::termsPoint(terms), std::optional(0.00001));
        QCOMPARE(ore::termsTickSize(terms), std::optional(0.00005));
        QCOMPARE(ore::termsStopsLevel(terms), std::optional(30.0));
        QCOMPARE(ore::tradingQuote(snapshot)["bid"], Json(1.1));
        QCOMPARE(ore::manualFlag(snapshot, "ready"), std::optional(true));
        QCOMPARE(ore::manualFlag(snapshot, "enabled"), std::optional(false));
        // "instantEnabled" is absent from the payload, so the result is empty, which differs from
        // the false of "enabled".
        QCOMPARE(ore::manualFlag(snapshot, "instantEnabled"), std::optional<bool>());
        // Two entries were sent, but the 7 is not an object and is dropped.
        QCOMPARE(ore::tradingPositions(snapshot).size(), std::size_t(1));
        QCOMPARE(ore::tradingHistory(snapshot).size(), std::size_t(1));
        QCOMPARE(ore::tradingPendingOrders(snapshot).size(), std::size_t(1));
        QCOMPARE(ore::tradingBaskets(snapshot).size(), std::size_t(1));
        QCOMPARE(ore::tradingClosedTrades(snapshot).size(), std::size_t(1));
        QCOMPARE(ore::tradingRiskManager(snapshot)["revision"], Json(4));
        QVERIFY(ore::pendingControlsOffered(snapshot));
        QVERIFY(ore::positionControlsOffered(snapshot));
        QVERIFY(!ore::tradingNotRefused(snapshot));
        // The sole history entry is "filled", which counts as resolved.
        QVERIFY(!ore::hasUnresolvedOrder(snapshot));
    }

    // Missing and mistyped values read as their fallbacks, never as errors.
    void mistypedSnapshot()
    {
        // Each field here is close to valid: a boolean as text, a number as text, an object where
        // a list belongs. No conversion between types is expected.
        const TradingSnapshot snapshot(servicePayload(R"({
            "provider": "mt5", "login": null, "server": ["x"], "account": {"tradeAllowed": "true", "currency": ""},
            "terms": {"digits": 2.5, "volumeStep": 0, "point": "0.01"}, "quote": [], "manual": {"ready": 1},
            "positions": {"ticket": "1"}, "history": "none", "riskManager": 3, "pendingControls": 2,
            "positionControls": "1"})"));
        QVERIFY(!ore::ownTradeEngine(snapshot));
        QCOMPARE(ore::tradingLogin(snapshot), QString());
        QCOMPARE(ore::tradingServer(snapshot), QString());
        // An empty currency text is handled like a missing one.
        QCOMPARE(ore::accountCurrency(snapshot), QStringLiteral("USD"));
        QVERIFY(!ore::accountTradeAllowed(snapshot));
        const Json terms = ore::tradingSymbolTerms(snapshot);
        // An empty snapshot gives 2 as well, so this value fits both a cut 2.5 and the default.
        QCOMPARE(ore::termsDigits(terms), 2);
        // A volume step of 0 would make step arithmetic meaningless, so 0.01 takes its place.
        QCOMPARE(ore::termsVolumeStep(terms), 0.01);
        QCOMPARE(ore::termsPoint(terms), std::optional<double>());
        QVERIFY(ore::tradingQuote(snapshot).empty());
        // The number 1 is not accepted as true; the flag reads as unknown.
        QCOMPARE(ore::manualFlag(snapshot, "ready"), std::optional<bool>());
        QVERIFY(ore::tradingPositions(snapshot).empty());
        QVERIFY(ore::tradingHistory(snapshot).empty());
        QVERIFY(ore::tradingRiskManager(snapshot).empty());
        // The value has to equal 1: the number 2 is refused here, and the text "1" just below.
        QVERIFY(!ore::pendingControlsOffered(snapshot));
        QVERIFY(!ore::positionControlsOffered(snapshot));
        // A missing flag is neither true nor false.
        QVERIFY(ore::tradingNotRefused(snapshot));
        QVERIFY(!ore::flagIsTrue(snapshot.value("manual"), "enabled"));
        QVERIFY(!ore::flagIsFalse(snapshot.value("manual"), "enabled"));

        // A null pointer yields an empty snapshot, so callers can use the readers without a null
        // check of their own.
        const TradingSnapshot& empty = ore::snapshotOf(nullptr);
        QVERIFY(empty.entries().empty());
        QCOMPARE(ore::accountCurrency(empty), QStringLiteral("USD"));
        QCOMPARE(ore::termsDigits(ore::tradingSymbolTerms(empty)), 2);
        QVERIFY(!ore::hasUnresolvedOrder(empty));
    }

    void unresolvedStatuses_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("unresolved");
        for (const char* status : {"submitted", "checking", "unknown"}) {
            QTest::newRow(status) << status << true;
        }
        // "Submitted" with a capital is listed to show that the match is case-sensitive.
        for (const char* status : {"preview", "filled", "partial", "placed", "applied", "rejected", "Submitted"}) {
            QTest::newRow(status) << status << false;
        }
    }
    void unresolvedStatuses()
    {
        QFETCH(QString, status);
        QFETCH(bool, unresolved);
        const Json value = status.toStdString();
        QCOMPARE(ore::isUnresolvedTradingStatus(value), unresolved);
        // The status under test sits second, between a filled order and a plain string. The search
        // therefore has to go past the first entry and skip one that is not an object, and the
        // filled order cannot sway the result.
        const TradingSnapshot snapshot(
            Json{{"history", Json::array({Json{{"id", "a"}, {"status", "filled"}}, Json{{"id", "b"}, {"status", value}},
                                          Json("not an order")})}});
        QCOMPARE(ore::hasUnresolvedOrder(snapshot), unresolved);
    }
};

VELK_TEST_GUILESS_MAIN(TradingSnapshotReadTest)
#include "test_trading_snapshot_read.moc"
