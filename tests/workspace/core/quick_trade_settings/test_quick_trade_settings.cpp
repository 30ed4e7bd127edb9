/*
 * Checks how a quick trade's target price is chosen from a settings object, and how that take
 * profit is then judged against a quote and the symbol's terms. The tests come in pairs: the slot
 * ending in _data fills a table, and Qt Test calls the slot of the same base name once per row,
 * where QFETCH reads the columns by name. The functions get nothing but the row's values, so rows
 * do not depend on each other. An empty expected error text means the target is accepted.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/quick_trade_settings/quick_trade_settings.h"

#include <QtTest>

#include <cmath>

using velk::Json;
using velk::quick_trade::quickTradeTarget;
using velk::quick_trade::quickTradeTargetError;

// Qt Test passes table columns as metatypes, so Json must be declared as one before
// addColumn<Json> and QFETCH can carry it.
Q_DECLARE_METATYPE(velk::Json)

class QuickTradeSettingsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void target_data()
    {
        QTest::addColumn<Json>("settings");
        QTest::addColumn<QString>("side");
        QTest::addColumn<double>("expected");
        const Json shared = Json::parse(R"({"targetPrice": 2400})");
        const Json both = Json::parse(R"({"targetPrice": 2400, "buyTargetPrice": 2410})");
        QTest::newRow("shared key, buy") << shared << QStringLiteral("buy") << 2400.0;
        QTest::newRow("shared key, sell") << shared << QStringLiteral("sell") << 2400.0;
        QTest::newRow("own key first") << both << QStringLiteral("buy") << 2410.0;
        // There is no key of its own for selling here, so the shared 2400 is used and not the buy
        // side's 2410.
        QTest::newRow("other side falls back") << both << QStringLiteral("sell") << 2400.0;
        QTest::newRow("any other side is a sell") << both << QStringLiteral("short") << 2400.0;
        QTest::newRow("null own key falls back") << Json::parse(R"({"buyTargetPrice": null, "targetPrice": 0})")
                                                 << QStringLiteral("buy") << 0.0;
        QTest::newRow("nothing") << Json::object() << QStringLiteral("buy") << 0.0;
        QTest::newRow("not a map") << Json("x") << QStringLiteral("sell") << 0.0;
    }
    void target()
    {
        QFETCH(Json, settings);
        QFETCH(QString, side);
        QFETCH(double, expected);
        QCOMPARE(quickTradeTarget(settings, side), expected);
    }

    void targetThatIsNotANumber()
    {
        // Text in the side's own key does not count as missing: the usable shared price of 1 is
        // passed over and the result is NaN.
        QVERIFY(std::isnan(quickTradeTarget(Json::parse(R"({"buyTargetPrice": "abc", "targetPrice": 1})"), QStringLiteral("buy"))));
        QVERIFY(std::isnan(quickTradeTarget(Json::parse(R"({"targetPrice": true})"), QStringLiteral("sell"))));
    }

    void check_data()
    {
        QTest::addColumn<Json>("settings");
        QTest::addColumn<QString>("side");
        QTest::addColumn<Json>("quote");
        QTest::addColumn<Json>("terms");
        QTest::addColumn<QString>("expected");
        // The minimum distance is stopsLevel times point, here 30 * 0.00001 = 0.00030.
        const Json fx = Json::parse(R"({"point": 0.00001, "tickSize": 0.00001, "digits": 5, "stopsLevel": 30})");
        const Json fx10 = Json::parse(R"({"point": 0.00001, "tickSize": 0.00001, "digits": 5, "stopsLevel": 10})");
        const Json gold = Json::parse(R"({"point": 0.01, "tickSize": 0.01, "digits": 2, "stopsLevel": 20})");
        const Json ask = Json::parse(R"({"bid": 1.2349, "ask": 1.235})");
        // 1.2350 - 1.2347 is exactly 0.00030 on paper, but as doubles the difference can fall a
        // hair short, so a plain comparison could refuse a valid price.
        QTest::newRow("sell TP just short of the minimum in binary")
            << Json::parse(R"({"sellTargetPrice": 1.2347})") << QStringLiteral("sell") << ask << fx << QStringLiteral("");
        QTest::newRow("sell TP too close")
            << Json::parse(R"({"sellTargetPrice": 1.23475})") << QStringLiteral("sell") << ask << fx
            << QStringLiteral("Take profit for Sell must be below Ask by at least 0.00030.");
        // 1.085005 is 108500.5 ticks and rounds to 1.08501, exactly 10 points above the bid.
        // Rounded down to 1.08500 it would be one point short and refused.
        QTest::newRow("buy TP rounds half away from zero")
            << Json::parse(R"({"buyTargetPrice": 1.085005})") << QStringLiteral("buy") << Json::parse(R"({"bid": 1.08491})") << fx10
            << QStringLiteral("");
        // The price is rounded to the tick before it is compared: 2350.004 becomes 2350.00, which
        // is no distance at all from the bid.
        QTest::newRow("buy TP rounds down to the bid")
            << Json::parse(R"({"buyTargetPrice": 2350.004})") << QStringLiteral("buy") << Json::parse(R"({"bid": 2350.0})") << gold
            << QStringLiteral("Take profit for Buy must be above Bid by at least 0.20.");
        QTest::newRow("sell TP exactly the minimum below")
            << Json::parse(R"({"sellTargetPrice": 2349.8})") << QStringLiteral("sell") << Json::parse(R"({"ask": 2350.0})") << gold
            << QStringLiteral("");
        // With no tickSize the point of 0.01 serves as the tick, and with no stopsLevel one tick
        // is the least distance.
        QTest::newRow("tick is the minimum without stops level")
            << Json::parse(R"({"buyTargetPrice": 2350.0})") << QStringLiteral("buy") << Json::parse(R"({"bid": 2350.0})")
            << Json::parse(R"({"point": 0.01})") << QStringLiteral("Take profit for Buy must be above Bid by at least 0.01.");
        // The check still works with the full 0.00030; just the text loses it, since two decimals
        // turn it into 0.00.
        QTest::newRow("digits missing writes two decimals")
            << Json::parse(R"({"sellTargetPrice": 1.23475})") << QStringLiteral("sell") << ask
            << Json::parse(R"({"point": 0.00001, "stopsLevel": 30})")
            << QStringLiteral("Take profit for Sell must be below Ask by at least 0.00.");
        QTest::newRow("negative sell TP") << Json::parse(R"({"sellTargetPrice": -1})") << QStringLiteral("sell") << ask << fx
                                          << QStringLiteral("Enter a valid Sell TP price.");
        QTest::newRow("text buy TP") << Json::parse(R"({"buyTargetPrice": "abc"})") << QStringLiteral("buy") << ask << fx
                                     << QStringLiteral("Enter a valid Buy TP price.");
        // A target of 0 means no take profit, so the empty quote and terms are no reason to wait
        // for the broker.
        QTest::newRow("no TP, no quote") << Json::parse(R"({"buyTargetPrice": null, "targetPrice": 0})") << QStringLiteral("buy")
                                         << Json::object() << Json::object() << QStringLiteral("");
        // A buy is measured from the bid, so an ask alone is not enough.
        QTest::newRow("missing bid") << Json::parse(R"({"buyTargetPrice": 2400})") << QStringLiteral("buy")
                                     << Json::parse(R"({"ask": 2350.0})") << gold << QStringLiteral("Waiting for your broker.");
        QTest::newRow("no tick and no point") << Json::parse(R"({"buyTargetPrice": 2400})") << QStringLiteral("buy")
                                              << Json::parse(R"({"bid": 2350.0})") << Json::parse(R"({"digits": 2})")
                                              << QStringLiteral("Waiting for your broker.");
    }
    void check()
    {
        QFETCH(Json, settings);
        QFETCH(QString, side);
        QFETCH(Json, quote);
        QFETCH(Json, terms);
        QFETCH(QString, expected);
        QCOMPARE(quickTradeTargetError(settings, side, quote, terms), expected);
    }
};

// The .moc include that follows is required because the Q_OBJECT class is declared in a .cpp file.
VELK_TEST_GUILESS_MAIN(QuickTradeSettingsTest)
#include "test_quick_trade_settings.moc"
