/*
 * Checks how a trade attached to a post is read, judged and written out. FeedTrade::of turns JSON
 * into a record or into nothing, and the record then gives its seal and the move to show. The free
 * format functions are tested through tables of exact texts, most of them at the values where the
 * format changes. Ages are worked out from two given times, so no real clock is involved.
 */
#include "tests/support/test_main.h"
#include "workspace/core/feed/feed_trade_record.h"

#include <QtTest>

using velk::Json;
using velk::workspace::FeedTrade;

namespace {

Json openBuy()
{
    return Json{{"state", "open"}, {"side", "buy"}, {"symbol", "XAUUSD.m"}, {"open", 1850.0}};
}

// The base is taken by value, so the caller's object stays untouched; a key present in both takes
// its value from extra.
Json with(Json base, const Json& extra)
{
    for (const auto& [key, value] : extra.items())
        base[key] = value;
    return base;
}

} // namespace

class TestFeedTradeRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void invalidTradesGiveNone_data()
    {
        QTest::addColumn<QByteArray>("json");
        // A trade needs a state of "open" or "closed", a side of "buy" or "sell" and an opening
        // price that is a number above zero. Each row breaks one of these, apart from the first,
        // which is no map at all.
        QTest::newRow("not a map") << QByteArray(R"([1])");
        QTest::newRow("pending") << QByteArray(R"({"state":"pending","side":"buy","open":1})");
        QTest::newRow("long") << QByteArray(R"({"state":"open","side":"long","open":1})");
        QTest::newRow("zero open") << QByteArray(R"({"state":"open","side":"buy","open":0})");
        QTest::newRow("negative open") << QByteArray(R"({"state":"open","side":"buy","open":-1})");
        QTest::newRow("open as text") << QByteArray(R"({"state":"open","side":"buy","open":"1850"})");
        QTest::newRow("no open") << QByteArray(R"({"state":"closed","side":"sell"})");
    }

    void invalidTradesGiveNone()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!FeedTrade::of(velk::models::decodeJson(json)));
    }

    void fieldsFollowTheirRules()
    {
        // Bad optional fields do not reject the trade; they are dropped one by one. A stop of -1
        // and a target of 0 give none, "WIN" gives an empty result and the text "true" does not
        // count as linked.
        const auto trade = FeedTrade::of(with(openBuy(), Json{{"stop", -1}, {"target", 0}, {"price", 1860},
                                                             {"account", "Demo"}, {"heldSeconds", 59.9},
                                                             {"checkedAt", 1.5e300}, {"result", "WIN"},
                                                             {"linked", "true"}, {"stale", true}, {"net", 12}}));
        QVERIFY(trade);
        QVERIFY(trade->open && trade->buy);
        QVERIFY(!trade->stop);
        QVERIFY(!trade->target);
        QCOMPARE(trade->price.value_or(0), 1860.0);
        // Just the exact word "demo" marks a demo account, so "Demo" is read as a real one.
        QVERIFY(trade->real);
        QCOMPARE(trade->heldSeconds.value_or(-1), 59);
        // A number beyond the range of qint64 is clamped to its maximum.
        QCOMPARE(trade->checkedAt, std::numeric_limits<qint64>::max());
        QCOMPARE(trade->result, QString());
        QVERIFY(!trade->linked);
        QVERIFY(trade->stale);
        QCOMPARE(trade->symbol, QStringLiteral("XAUUSD.m"));
        // Without a broker the seal leaves out that part together with its separator.
        QCOMPARE(trade->seal(), QStringLiteral("Verified by Quenzar Velk \u00B7 Real account"));

        const auto demo = FeedTrade::of(with(openBuy(), Json{{"account", "demo"}, {"broker", "Pepper"},
                                                            {"heldSeconds", -59.9}}));
        QCOMPARE(demo->seal(), QStringLiteral("Verified by Quenzar Velk \u00B7 Pepper \u00B7 Demo account"));
        // Held seconds are cut towards zero and may stay negative here; feedHeld shows a negative
        // time as "0s".
        QCOMPARE(demo->heldSeconds.value_or(0), -59);
    }

    void shownMoveFollowsTheService_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("move"); // NaN: none
        // The prices alone would give -10, but a move sent by the service takes precedence.
        QTest::newRow("service move wins")
            << QByteArray(R"({"state":"open","side":"buy","open":100,"price":90,"move":1.5})") << 1.5;
        // For a sell a falling price is a gain: (1.2 - 1.188) / 1.2 is 1 percent.
        QTest::newRow("sell from price")
            << QByteArray(R"({"state":"open","side":"sell","open":1.2,"price":1.188})") << 1.0;
        // A closed trade is measured at its close, 100 to 110, and the price of 50 is ignored.
        QTest::newRow("closed buy from close")
            << QByteArray(R"({"state":"closed","side":"buy","open":100,"close":110,"price":50})") << 10.0;
        // The close does not stand in for the missing price while the trade is open, so there is
        // no move.
        QTest::newRow("open without price")
            << QByteArray(R"({"state":"open","side":"buy","open":100,"close":110})") << qQNaN();
    }

    void shownMoveFollowsTheService()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, move);
        const auto trade = FeedTrade::of(velk::models::decodeJson(json));
        QVERIFY(trade);
        const std::optional<double> shown = trade->shownMove();
        // NaN is not equal even to itself, so the marker for "none" has to be tested with isnan.
        if (std::isnan(move)) {
            QVERIFY(!shown);
        } else {
            QVERIFY(shown);
            QVERIFY(qAbs(*shown - move) < 1e-9);
        }
        if (json.contains("sell"))
            QCOMPARE(velk::workspace::feedMove(*shown), QStringLiteral("+1.00%"));
    }

    void formats_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        using namespace velk::workspace;
        // From 10 on a move has one decimal, below that two.
        QTest::newRow("move 10") << feedMove(10) << "+10.0%";
        QTest::newRow("move -10.04") << feedMove(-10.04) << "-10.0%";
        QTest::newRow("move 12.34") << feedMove(12.34) << "+12.3%";
        QTest::newRow("move -0.456") << feedMove(-0.456) << "-0.46%";
        // A move that rounds to zero loses its sign.
        QTest::newRow("move -0.004") << feedMove(-0.004) << "0.00%";
        // The number of decimals is chosen before rounding, so 9.996 keeps two and becomes
        // "+10.00%".
        QTest::newRow("move 9.996") << feedMove(9.996) << "+10.00%";
        // The double nearest to 1.005 lies slightly below it, so plain binary rounding would give
        // 1.00; the half must be rounded as a decimal.
        QTest::newRow("move half") << feedMove(1.005) << "+1.01%";
        QTest::newRow("price 999.5") << feedPrice(999.5) << "999.5";
        QTest::newRow("price 1000") << feedPrice(1000) << "1000";
        // Larger prices get fewer decimals, trailing zeros are dropped and thousands are not
        // grouped.
        QTest::newRow("price 45.67891") << feedPrice(45.67891) << "45.679";
        QTest::newRow("price 0.123456") << feedPrice(0.123456) << "0.12346";
        QTest::newRow("price 0.000001") << feedPrice(0.000001) << "0";
        QTest::newRow("price -5") << feedPrice(-5) << "-5";
        QTest::newRow("price grouping") << feedPrice(1234567.891) << "1234567.89";
        QTest::newRow("held 59") << feedHeld(59) << "59s";
        QTest::newRow("held -5") << feedHeld(-5) << "0s";
        QTest::newRow("held 2700") << feedHeld(2700) << "45m";
        QTest::newRow("held 3660") << feedHeld(3660) << "1h 1m";
        // At most two units are shown and the rest is cut: 86,399 s is 23 h 59 m 59 s, and the
        // seconds go.
        QTest::newRow("held 86399") << feedHeld(86399) << "23h 59m";
        QTest::newRow("held 90061") << feedHeld(90061) << "1d 1h";
        // A second unit of zero is left out.
        QTest::newRow("held 172800") << feedHeld(172800) << "2d";
        // As with moves, the format follows the unrounded value: 9.96 keeps one decimal, while 10
        // and above have none.
        QTest::newRow("multiple 9.96") << feedMultiple(9.96) << "+10.0R";
        QTest::newRow("multiple 10") << feedMultiple(10) << "+10R";
        QTest::newRow("multiple -1") << feedMultiple(-1) << "-1.0R";
        QTest::newRow("multiple -0.04") << feedMultiple(-0.04) << "0.0R";
        QTest::newRow("multiple 12.6") << feedMultiple(12.6) << "+13R";
        QTest::newRow("amount -12.345") << feedAmount(-12.345, QStringLiteral("EUR")) << "-12.35 EUR";
        // Unlike a move, an amount keeps its minus when it rounds to zero.
        QTest::newRow("amount -0.001") << feedAmount(-0.001, QStringLiteral("USD")) << "-0.00 USD";
        QTest::newRow("amount 0") << feedAmount(0, QString()) << "0.00";
        QTest::newRow("amount grouping") << feedAmount(12345.5, QString()) << "+12345.50";
        QTest::newRow("market lower") << feedMarketOf(QStringLiteral("us30.cash")) << "US30.CASH";
        // The part after a hyphen is cut, while the one after the dot in "us30.cash" stays.
        QTest::newRow("market suffix") << feedMarketOf(QStringLiteral("GER40-Z")) << "GER40";
        QTest::newRow("market m") << feedMarketOf(QStringLiteral("EURUSDm")) << "EURUSD";
        QTest::newRow("market non-ascii") << feedMarketOf(QStringLiteral("\u00C9\u00C9\u00C9")) << "\u00C9\u00C9\u00C9";
    }

    void formats()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void sinceReadsTheAge_data()
    {
        QTest::addColumn<qint64>("checkedAt");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<QString>("text");
        const qint64 at = 1'700'000'000'000;
        // A reading time of zero means no reading, whatever the age.
        QTest::newRow("no reading") << qint64(0) << qint64(0) << "a while ago";
        QTest::newRow("future") << at << qint64(-1) << "a while ago";
        QTest::newRow("89999") << at << qint64(89'999) << "a moment ago";
        // Minutes start at 90 seconds and are rounded down, so 1.5 minutes reads "1 min ago".
        QTest::newRow("90000") << at << qint64(90'000) << "1 min ago";
        QTest::newRow("3599999") << at << qint64(3'599'999) << "59 min ago";
        QTest::newRow("3600000") << at << qint64(3'600'000) << "1 h ago";
        QTest::newRow("26 h") << at << qint64(26 * 3'600'000) << "1 d ago";
    }

    void sinceReadsTheAge()
    {
        QFETCH(qint64, checkedAt);
        QFETCH(qint64, age);
        QFETCH(QString, text);
        // Without a reading time, a fixed moment serves as the present.
        QCOMPARE(velk::workspace::feedSince(checkedAt, (checkedAt ? checkedAt : 1'700'000'000'000) + age), text);
    }
};

VELK_TEST_MAIN(TestFeedTradeRecord)

#include "test_feed_trade_record.moc"
