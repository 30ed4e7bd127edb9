/*
 * Checks how a broker's open positions and closed trades, given as JSON, become chart overlays,
 * and how their timestamps become seconds. Positions come out first, with a horizontal line and a
 * label for each usable price, followed by closed trades with a trend line and a label. A record
 * that breaks a rule is left out while the others still appear. The helpers build bars and trades
 * and hold the expected overlays, which the tests compare by key, by single field or as whole
 * objects.
 */
#include "workspace/ui/native_book_overlays/native_book_overlays.h"
#include "tests/support/test_main.h"

#include <QtTest>

#include <string>

using namespace velk::ui;
using velk::Json;
using velk::models::decodeJson;
using velk::workspace::Bar;
using velk::workspace::BarList;

namespace {

// The moment 2024-03-01T01:00:00Z in seconds since 1970, which is also the default opening time in
// bookTrade().
constexpr double bookLastBar = 1709254800;

// The two bars are an hour apart, so an overlay tied to the first one would show a different time
// from the expected one.
BarList bookBars()
{
    return {Bar(bookLastBar - 3600, 1, 2, 0.5, 1.5, 3), Bar(bookLastBar, 1, 2, 0.5, 1.5, 3)};
}

// The ticket is Json so that rows can pass text or a number. By default the trade closes an hour
// after it opens, at 1709258400.
Json bookTrade(Json ticket, const std::string& side, double open, double close,
               const std::string& openAt = "2024-03-01T01:00:00Z", const std::string& closedAt = "2024-03-01T02:00:00Z")
{
    return Json{{"ticket", ticket}, {"side", side}, {"open", open}, {"close", close}, {"openAt", openAt},
                {"closedAt", closedAt}};
}

// Keeps the order of the overlays, so comparing the keys also checks their sequence.
QStringList bookKeys(const velk::models::JsonList& overlays)
{
    QStringList keys;
    for (const Json& overlay : overlays)
        keys.append(velk::models::textValue(overlay, "key"));
    return keys;
}

QStringList bookNames(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list.append(QString::fromUtf8(name));
    return list;
}

// Overlay of the first record in positions(). A position carries no time of its own, so the line
// is anchored at the last bar.
const char* bookExpectedEntry()
{
    return R"({"key": "broker:77:openPrice", "type": "horizontal_line",
            "points": [{"time": 1709254800, "price": 2350.5}],
            "properties": {"linecolor": "#3987ef", "linewidth": 1}})";
}

// The key is the line's key with "label" added without a separator, and the side "buy" is shown in
// capitals.
const char* bookExpectedLabel()
{
    return R"({"key": "broker:77:openPricelabel", "type": "text",
            "points": [{"time": 1709254800, "price": 2350.5}], "text": "Broker BUY",
            "properties": {"color": "#3987ef", "fontsize": 10}})";
}

// Runs from the opening time and price to the closing ones, both taken from the trade and not from
// the bars.
const char* bookExpectedLine()
{
    return R"({"key": "broker-history:123", "type": "trend_line",
            "points": [{"time": 1709254800, "price": 2350}, {"time": 1709258400, "price": 2360}],
            "properties": {"linecolor": "#007f73", "linewidth": 1}})";
}

} // namespace

Q_DECLARE_METATYPE(Json)

class TestNativeBookOverlays : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timeRule_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("seconds");
        QTest::newRow("milliseconds") << Json("2024-02-29T23:30:00.250Z") << true << 1709249400.25;
        // 01:00 at five hours behind UTC is 06:00 UTC, so the offset is subtracted: 1709254800 +
        // 18000 = 1709272800.
        QTest::newRow("offset") << Json("2024-03-01T01:00:00-05:00") << true << 1709272800.0;
        QTest::newRow("no zone is UTC") << Json("2024-05-01T10:00:00") << true << 1714557600.0;
        QTest::newRow("plus seven") << Json("2024-05-01T10:00:00+07:00") << true << 1714532400.0;
        QTest::newRow("lower-case z") << Json("2024-05-01T10:00:00z") << true << 1714557600.0;
        // Only whole milliseconds are kept, so .2509 becomes .250, and .9999 below stays in its
        // second as .999.
        QTest::newRow("fraction rounded down") << Json("2024-02-29T23:30:00.2509Z") << true << 1709249400.25;
        QTest::newRow("fraction of 0.9999") << Json("2024-02-29T23:30:00.9999Z") << true << 1709249400.999;
        // 22 characters, 38 zeros and the Z make 61. The form is otherwise valid, so it is the
        // length that rejects it.
        QTest::newRow("61 characters") << Json("2024-02-29T23:30:00.25" + std::string(38, '0') + "Z") << false << 0.0;
        QTest::newRow("empty") << Json("") << false << 0.0;
        QTest::newRow("date only") << Json("2024-03-01") << false << 0.0;
        QTest::newRow("words") << Json("yesterday") << false << 0.0;
        // This would be a plausible count of seconds, but only text is accepted as a time.
        QTest::newRow("a number") << Json(1709249400) << false << 0.0;
    }

    void timeRule()
    {
        QFETCH(Json, value);
        QFETCH(bool, valid);
        QFETCH(double, seconds);
        const std::optional<double> time = nativeBookTime(value);
        QCOMPARE(time.has_value(), valid);
        if (valid)
            QCOMPARE(*time, seconds);
    }

    void positions()
    {
        // The first record has a stop of 0, which draws no line. The second has an empty ticket
        // and the third a side that is neither buy nor sell, so both are dropped. The fourth shows
        // that the side's case does not matter, that a ticket may be a number, and that a price
        // given as text is ignored.
        const Json positions = decodeJson(R"([
            {"ticket": "77", "side": "buy", "openPrice": 2350.5, "stopLoss": 0, "takeProfit": 2370},
            {"ticket": "", "side": "SELL", "openPrice": 2350},
            {"ticket": 78, "side": "long", "openPrice": 2350},
            {"ticket": 79, "side": "Sell", "openPrice": 2351, "stopLoss": 2360, "takeProfit": "2340"}
        ])");
        const velk::models::JsonList overlays = nativeBookOverlays(bookBars(), positions, Json::array());
        QCOMPARE(bookKeys(overlays),
                 bookNames({"broker:77:openPrice", "broker:77:openPricelabel", "broker:77:takeProfit",
                              "broker:77:takeProfitlabel", "broker:79:openPrice", "broker:79:openPricelabel",
                              "broker:79:stopLoss", "broker:79:stopLosslabel"}));
        // Lines have even indexes and their labels follow: 0 and 1 are the opening price of 77, 2
        // and 3 its target, 4 and 5 the opening price of 79, 6 and 7 its stop.
        const Json entry = decodeJson(bookExpectedEntry());
        QVERIFY(velk::models::sameJson(overlays[0], entry));
        const Json label = decodeJson(bookExpectedLabel());
        QVERIFY(velk::models::sameJson(overlays[1], label));
        QCOMPARE(velk::models::textValue(overlays[3], "text"), QStringLiteral("Broker TP"));
        // Labels keep their colour under "color" and lines under "linecolor", so the name to read
        // depends on the index.
        QCOMPARE(velk::models::textValue(overlays[3]["properties"], "color"), QStringLiteral("#007f73"));
        QCOMPARE(velk::models::textValue(overlays[5], "text"), QStringLiteral("Broker SELL"));
        QCOMPARE(velk::models::textValue(overlays[7], "text"), QStringLiteral("Broker SL"));
        QCOMPARE(velk::models::textValue(overlays[6]["properties"], "linecolor"), QStringLiteral("#bd3453"));
    }

    void closedTrades_data()
    {
        // An empty colour means that the trade must produce no overlays at all.
        QTest::addColumn<Json>("trade");
        QTest::addColumn<QString>("colour");
        QTest::newRow("buy closed above") << bookTrade("1", "BUY", 2350, 2360) << "#007f73";
        QTest::newRow("buy closed at open") << bookTrade("1", "BUY", 2350, 2350) << "#007f73";
        QTest::newRow("buy closed below") << bookTrade("1", "BUY", 2350, 2340) << "#bd3453";
        QTest::newRow("sell closed below") << bookTrade("1", "SELL", 2350, 2340) << "#007f73";
        // At equal prices a buy gets the colour of a gain but a sell that of a loss: a sell has to
        // close strictly below its opening price.
        QTest::newRow("sell closed at open") << bookTrade("1", "SELL", 2350, 2350) << "#bd3453";
        QTest::newRow("side Sell") << bookTrade("1", "Sell", 2350, 2360) << "#bd3453";
        // Opening and closing at the same moment is allowed; only a close before the opening drops
        // the trade, as in the next row.
        QTest::newRow("equal times") << bookTrade("1", "BUY", 2350, 2360, "2024-03-01T01:00:00Z",
                                                  "2024-03-01T01:00:00Z")
                                     << "#007f73";
        QTest::newRow("closed before opened") << bookTrade("1", "BUY", 2350, 2360, "2024-03-01T02:00:00Z",
                                                           "2024-03-01T01:00:00Z")
                                              << QString();
        QTest::newRow("no opening price") << bookTrade("1", "BUY", 0, 2360) << QString();
        QTest::newRow("empty ticket") << bookTrade("", "BUY", 2350, 2360) << QString();
        QTest::newRow("side long") << bookTrade("1", "long", 2350, 2360) << QString();
        // One unreadable time is enough to drop the whole trade, even though its closing time is
        // valid.
        QTest::newRow("bad time") << bookTrade("1", "BUY", 2350, 2360, "soon") << QString();
    }

    void closedTrades()
    {
        QFETCH(Json, trade);
        QFETCH(QString, colour);
        // The positions are null here, which counts as having none and does not disturb the
        // trades.
        const velk::models::JsonList overlays = nativeBookOverlays(bookBars(), Json(), Json::array({trade}));
        // Returns before the indexing below, which needs two overlays.
        if (colour.isEmpty()) {
            QVERIFY(overlays.empty());
            return;
        }
        QCOMPARE(overlays.size(), std::size_t(2));
        QCOMPARE(velk::models::textValue(overlays[0], "type"), QStringLiteral("trend_line"));
        QCOMPARE(velk::models::textValue(overlays[0]["properties"], "linecolor"), colour);
        QCOMPARE(velk::models::textValue(overlays[1]["properties"], "color"), colour);
        QCOMPARE(overlays[0]["points"].size(), std::size_t(2));
        // The side is shown in capitals whatever its case in the trade, so "Sell" gives "Closed
        // SELL".
        QCOMPARE(velk::models::textValue(overlays[1], "text"),
                 QStringLiteral("Closed ") + velk::models::textValue(trade, "side").toUpper());
    }

    void closedTradeShape()
    {
        const velk::models::JsonList overlays =
            nativeBookOverlays(bookBars(), Json::array(), Json::array({bookTrade(123, "buy", 2350, 2360)}));
        QCOMPARE(bookKeys(overlays), bookNames({"broker-history:123", "broker-history:123label"}));
        const Json line = decodeJson(bookExpectedLine());
        QVERIFY(velk::models::sameJson(overlays[0], line));
        // The label has a single point, at the closing time and price: the end of the line, not
        // its start.
        QVERIFY(velk::models::sameJson(overlays[1]["points"], decodeJson(R"([{"time": 1709258400, "price": 2360}])")));
    }

    void limitsAndOrder()
    {
        Json positions = Json::array();
        // The positions have no stop or target, so each gives just one line and one label. Ticket
        // 0 is a valid number, unlike an empty text.
        for (int i = 0; i < 30; ++i)
            positions.push_back(Json{{"ticket", i}, {"side", "BUY"}, {"openPrice", 1}});
        Json trades = Json::array();
        for (int i = 0; i < 150; ++i)
            trades.push_back(bookTrade(i, "BUY", 1, 2));
        const velk::models::JsonList overlays = nativeBookOverlays(bookBars(), positions, trades);
        // Only the first 25 of 30 positions and the first 100 of 150 trades are drawn, which gives
        // 50 + 200 = 250 overlays.
        QCOMPARE(overlays.size(), std::size_t(2 * 25 + 2 * 100));
        // Positions fill the indexes 0 to 49, ending with the label of ticket 24; the trades start
        // at 50 and end with ticket 99.
        QCOMPARE(velk::models::textValue(overlays[49], "key"), QStringLiteral("broker:24:openPricelabel"));
        QCOMPARE(velk::models::textValue(overlays[50], "key"), QStringLiteral("broker-history:0"));
        QCOMPARE(velk::models::textValue(overlays.back(), "key"), QStringLiteral("broker-history:99label"));
        // Without bars nothing is drawn, not even the trades, although they carry times of their
        // own.
        QVERIFY(nativeBookOverlays(BarList(), positions, trades).empty());
    }
};

VELK_TEST_GUILESS_MAIN(TestNativeBookOverlays)
#include "test_native_book_overlays.moc"
