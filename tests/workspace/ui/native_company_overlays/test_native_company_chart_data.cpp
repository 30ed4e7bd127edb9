/*
 * Feeds hand-built JSON payloads and bar lists to NativeCompanyChartData::read and
 * readNativeCompanyBarColors, then checks what survives the cleaning. Small builders make a valid
 * bar list, overlay or zone, and each test spoils one detail, so a failure points at one rule.
 * Slots ending in _data supply rows to the slot of the same name, which QtTest runs once per row.
 * Two outcomes are kept apart throughout: input dropped quietly, and input whose loss sets
 * incomplete(). Limits are mostly probed in pairs, the last accepted size and the first refused
 * one.
 */
#include "workspace/ui/native_company_overlays/native_company_chart_data.h"
#include "workspace/core/models/models.h"
#include "tests/support/test_main.h"

#include <QtTest>

#include <string>

using namespace velk::ui;
using velk::Json;
using velk::models::decodeJson;
using velk::workspace::Bar;
using velk::workspace::BarList;

namespace {

// Ten hourly bars from 2024-03-01 00:00 UTC.
constexpr double chartDataStart = 1709251200;

// The bars differ only in their time, since the tests match on time and position. A count of 0
// gives an empty list, which the order zone test uses for its row without bars.
BarList chartDataBars(int count = 10, double step = 3600, double start = chartDataStart)
{
    BarList bars;
    for (int i = 0; i < count; ++i)
        bars.append(Bar(start + i * step, 2350, 2362, 2348, 2355, 10));
    return bars;
}

// Builds an overlay that passes the rules as it stands, with points one hour apart from the first
// bar and prices rising by 1 from 2350.5. Passing 0 points still writes an empty list, so the
// field is present but has nothing in it. Large counts run far past the last bar, which does not
// get an overlay refused.
Json chartDataOverlay(const std::string& key, const std::string& type = "trend_line", int points = 2)
{
    Json list = Json::array();
    for (int i = 0; i < points; ++i)
        list.push_back(Json{{"time", chartDataStart + 3600 * i}, {"price", 2350.5 + i}});
    return Json{{"key", key}, {"type", type}, {"points", list}};
}

// Sets nothing but the overlay list, so a test that finds incomplete() true knows that the
// overlays caused it.
Json chartDataPayload(Json overlays)
{
    Json payload = Json::object();
    payload["overlays"] = std::move(overlays);
    return payload;
}

// Keeps the order of data.overlays(), so callers can check which overlay comes first as well as
// which ones are left.
QStringList chartDataKeys(const NativeCompanyChartData& data)
{
    QStringList keys;
    for (const Json& overlay : data.overlays())
        keys.append(velk::models::textValue(overlay, "key"));
    return keys;
}

// The rectangle and shape of one order zone from the first bar to `endTime`,
// between 2350 and 2360, with its companions.
Json chartDataZonePayload(double endTime, int rectanglePoints = 2, Json shapes = Json())
{
    // The corners run from top left to bottom right, and a shape has to agree with this start, top
    // and bottom to be paired with the rectangle. The optional third point breaks the two-corner
    // form without making the overlay itself invalid.
    Json rectangle = Json{{"key", "orders:z1"}, {"type", "rectangle"},
                          {"points", Json::array({Json{{"time", chartDataStart}, {"price", 2360}},
                                                  Json{{"time", endTime}, {"price", 2350}}})}};
    if (rectanglePoints == 3)
        rectangle["points"].push_back(Json{{"time", endTime}, {"price", 2355}});
    Json overlays = Json::array({rectangle});
    // A companion's key is the rectangle's key with the suffix attached directly, for example
    // orders:z1buy. They must share that stem to be removed along with the rectangle when the zone
    // is recognised.
    for (const char* suffix : {"buy", "sell", "mid", "label"})
        overlays.push_back(chartDataOverlay(std::string("orders:z1") + suffix, "text", 1));
    // An unrelated overlay that has to survive in both outcomes. It brings the list to six: the
    // rectangle, four companions and this one.
    overlays.push_back(chartDataOverlay("levels:pdh"));
    Json payload = chartDataPayload(overlays);
    // A null argument stands for the one shape that fits the rectangle. Tests of refused zones
    // pass their own list instead.
    payload["shapes"] = shapes.is_null()
        ? Json::array({Json{{"group", "orders"}, {"kind", "box"}, {"from", chartDataStart}, {"bottom", 2350},
                            {"top", 2360}, {"buy", 35}}})
        : shapes;
    return payload;
}

// Fills the other keys but leaves out overlays, which the caller adds. The contents are chosen to
// show if they are read by mistake: e200 has one value where the caller has ten bars, and the two
// shapes describe the same box with different buy figures. The bar colour's time is that of the
// first default bar.
const char* chartDataEveryKey()
{
    return R"({
            "nativeShowEma": true, "e200": [1],
            "shapes": [{"group": "orders", "kind": "box", "from": 1, "bottom": 1, "top": 2, "buy": 40},
                       {"group": "orders", "kind": "box", "from": 1, "bottom": 1, "top": 2, "buy": 60}],
            "companyTables": [{"id": "sideway-range", "title": "Range"}],
            "companyPanes": [{"id": "osc", "name": "Osc", "plots": [{"id": "p", "color": "#00ff00"}]}],
            "companyBarColors": [{"time": 1709251200, "color": "#ff0000"}]
        })";
}

// Mixes valid fields with ones that must go: unknown names at three levels, a point that is a bare
// number, and a linecolor that is not text. The icon is kept although the type is text.
const char* chartDataKeptInput()
{
    return R"({
            "key": "levels:pdh", "type": "text", "extra": 1, "text": "PDH", "icon": 61656,
            "points": [{"time": 1709251200, "price": 2350, "extra": true}, 4],
            "properties": {"color": "#ff0000", "linecolor": 5, "extra": "x"}
        })";
}

// The properties that the input leaves out appear here with their defaults: line width 1, font
// size 10, transparency 87, line style 0 and both flags false. The number among the points and the
// fields named extra are gone.
const char* chartDataKeptExpected()
{
    return R"({
            "key": "levels:pdh", "type": "text",
            "points": [{"time": 1709251200.0, "price": 2350.0}],
            "text": "PDH", "icon": 61656.0,
            "properties": {"color": "#ff0000", "linewidth": 1.0, "fontsize": 10.0, "transparency": 87.0,
                           "linestyle": 0, "bold": false, "background": false}
        })";
}

// The first table has an id that is not shown. The second needs its font size lowered, its title
// turned into text and its bad row dropped. The third gives each of its settings in a form that is
// not accepted; the test adds a title and rows to it.
const char* chartDataTablesFixture()
{
    return R"({"overlays": [], "companyTables": [
            {"id": "other", "title": "Hidden"},
            {"id": "sideway-range", "position": "bottom_left", "fontSize": 30, "plain": true, "color": "#FF0000",
             "title": 5, "rows": [{"label": "High", "value": 2361.5}, 3, {"label": null, "value": ""}]},
            {"id": "sideway-range", "fontSize": "12", "plain": 1, "color": "#FF000080"}
        ]})";
}

// Font size 30 comes down to 16, the title 5 becomes text, and the row that was only the number 3
// disappears. A null label and an empty value both turn into a dash, so a row keeps its two cells.
const char* chartDataFirstTable()
{
    return R"({"id": "sideway-range", "position": "bottom_left", "fontSize": 16,
            "plain": true, "color": "#FF0000", "title": "5",
            "rows": [{"label": "High", "value": "2361.5"}, {"label": "—", "value": "—"}]})";
}

// Both entries name the bar two hours after the start, 1709251200 + 7200, so they compete for the
// same place.
const char* chartDataLaterColours()
{
    return R"([{"time": 1709258400, "color": "#111111"},
                                          {"time": 1709258400, "color": "#222222"}])";
}

} // namespace

// QtTest carries column values through QVariant, so Json has to be a declared meta type before
// addColumn<Json> and QFETCH use it. The macro belongs at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Json)

class TestNativeCompanyChartData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A value that never went through read() is empty but not incomplete, so emptiness alone does
    // not signal lost input.
    void emptyValue()
    {
        const NativeCompanyChartData data;
        QVERIFY(data.overlays().empty());
        QVERIFY(data.orderBlocks().isEmpty());
        QVERIFY(!data.incomplete());
        QVERIFY(data.e200().empty());
        QVERIFY(data.tables().empty());
        QVERIFY(data.panes().isEmpty());
        QVERIFY(data.barColors().isEmpty());
    }

    // Whatever `overlays` holds, panes and bar colours stand; without a usable
    // list nothing else is read.
    void overlaysValue_data()
    {
        QTest::addColumn<QByteArray>("overlays");
        QTest::addColumn<bool>("incomplete");
        // A null QByteArray marks the row in which the key is absent altogether. The next row
        // holds the four letters null, so the key is there with a JSON null. Both count as having
        // no overlays, not as damaged input.
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("text") << QByteArray("\"overlays\"") << true;
        QTest::newRow("map") << QByteArray("{\"key\":\"a\"}") << true;
        // Keys starting with sideway: do not mark anything by themselves, as keysAndPointTotal
        // checks, so incomplete() can only come from the length of the list.
        Json many = Json::array();
        for (int i = 0; i < 4001; ++i)
            many.push_back(Json{{"key", "sideway:" + std::to_string(i)}});
        QTest::newRow("4001 entries") << velk::models::encodeJson(many) << true;
    }

    void overlaysValue()
    {
        QFETCH(QByteArray, overlays);
        QFETCH(bool, incomplete);
        const BarList bars = chartDataBars();
        Json payload = decodeJson(chartDataEveryKey());
        // The key is written only when the row has bytes for it. Decoding the empty row instead
        // would blur the difference between an absent key and a null one.
        if (!overlays.isNull())
            payload["overlays"] = decodeJson(overlays);
        const NativeCompanyChartData data = NativeCompanyChartData::read(payload, bars);
        QCOMPARE(data.incomplete(), incomplete);
        QVERIFY(data.overlays().empty());
        QVERIFY(data.orderBlocks().isEmpty());
        // The payload's single e200 value does not fit ten bars and would set incomplete() if it
        // were read. The rows that expect false therefore also prove that reading stopped before
        // it.
        QVERIFY(data.e200().empty());
        QVERIFY(data.tables().empty());
        QCOMPARE(data.panes().size(), 1);
        QCOMPARE(data.barColors().value(0), QColor(255, 0, 0));
    }

    // Each row is read as the only overlay in its payload. A refused overlay must also set
    // incomplete(), so one flag per row describes both results.
    void overlayRules_data()
    {
        QTest::addColumn<Json>("overlay");
        QTest::addColumn<bool>("kept");
        QTest::newRow("trend line") << chartDataOverlay("a") << true;
        QTest::newRow("unknown type") << chartDataOverlay("a", "circle") << false;
        QTest::newRow("not a map") << Json(12) << false;
        // Borrows valid points so that the numeric key is the only thing wrong with this overlay.
        QTest::newRow("key a number") << Json{{"key", 5}, {"type", "text"}, {"points", chartDataOverlay("a")["points"]}}
                                      << false;
        QTest::newRow("empty key") << chartDataOverlay("") << false;
        // The key limit includes 300 characters; one more loses the overlay.
        QTest::newRow("key of 300") << chartDataOverlay(std::string(300, 'k')) << true;
        QTest::newRow("key of 301") << chartDataOverlay(std::string(301, 'k')) << false;
        QTest::newRow("no points") << chartDataOverlay("a", "text", 0) << false;
        // A single overlay may have 2048 points. This is separate from the limit on the total over
        // all overlays, which keysAndPointTotal covers.
        QTest::newRow("2048 points") << chartDataOverlay("a", "polyline", 2048) << true;
        QTest::newRow("2049 points") << chartDataOverlay("a", "polyline", 2049) << false;
        Json mixed = chartDataOverlay("a");
        // A list entry that is not a map is skipped and the two real points carry the overlay,
        // with nothing marked incomplete.
        mixed["points"].push_back(7);
        QTest::newRow("points mixed with numbers") << mixed << true;
        Json textPrice = chartDataOverlay("a");
        // A point that is a map but has a price of the wrong type costs the whole overlay, unlike
        // the stray number above. The text is not converted, even though it reads as a number.
        textPrice["points"][1]["price"] = "2351";
        QTest::newRow("price as text") << textPrice << false;
        Json text2000 = chartDataOverlay("a", "text", 1);
        // Text is refused when too long, not shortened: 2000 characters pass and 2001 lose the
        // overlay. Table titles are treated differently and are cut to length.
        text2000["text"] = std::string(2000, 't');
        QTest::newRow("text of 2000") << text2000 << true;
        Json text2001 = text2000;
        text2001["text"] = std::string(2001, 't');
        QTest::newRow("text of 2001") << text2001 << false;
        Json textNumber = text2000;
        textNumber["text"] = 3;
        QTest::newRow("text a number") << textNumber << false;
        Json icon = chartDataOverlay("a", "icon", 1);
        // An overlay of type icon needs one of the accepted codes. 61655 and 61656 pass, also when
        // written as a fraction-free double, while 61657 or no code at all is refused.
        icon["icon"] = 61656.0;
        QTest::newRow("icon 61656.0") << icon << true;
        icon["icon"] = 61655;
        QTest::newRow("icon 61655") << icon << true;
        icon["icon"] = 61657;
        QTest::newRow("icon 61657") << icon << false;
        icon.erase("icon");
        QTest::newRow("icon missing") << icon << false;
    }

    void overlayRules()
    {
        QFETCH(Json, overlay);
        QFETCH(bool, kept);
        const NativeCompanyChartData data =
            NativeCompanyChartData::read(chartDataPayload(Json::array({overlay})), chartDataBars());
        // The cast keeps both sides of QCOMPARE the same type, which its template needs.
        QCOMPARE(data.overlays().size(), std::size_t(kept ? 1 : 0));
        QCOMPARE(data.incomplete(), !kept);
    }

    // Compares the whole cleaned overlay, so an extra field that slips through fails the test just
    // as a missing one does.
    void keptOverlayForm()
    {
        const Json input = decodeJson(chartDataKeptInput());
        const NativeCompanyChartData data =
            NativeCompanyChartData::read(chartDataPayload(Json::array({input})), chartDataBars());
        QCOMPARE(data.overlays().size(), std::size_t(1));
        const Json& overlay = data.overlays().front();
        const Json expected = decodeJson(chartDataKeptExpected());
        // The encoded overlay is the failure message, so a mismatch shows what was actually kept.
        QVERIFY2(velk::models::sameJson(overlay, expected), velk::models::encodeJson(overlay).constData());
        // Key order as the painters list them.
        QCOMPARE(overlay.begin().key(), std::string("key"));
    }

    void propertyCleaning_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        // Numbers outside their range are moved to the nearest limit and the overlay stays: line
        // width 0.5 to 8, font size 8 to 20, transparency 0 to 100. So 9.5 becomes 8 and 0.25
        // becomes 0.5.
        QTest::newRow("clamped high") << QByteArray(R"({"linewidth": 9.5, "fontsize": 30, "transparency": 130})")
                                      << QByteArray(R"({"linewidth": 8, "fontsize": 20, "transparency": 100})");
        QTest::newRow("clamped low") << QByteArray(R"({"linewidth": 0.25, "fontsize": 6, "transparency": -5})")
                                     << QByteArray(R"({"linewidth": 0.5, "fontsize": 8, "transparency": 0})");
        // A value of the wrong type gets the default, not a limit, and the text "3" is not read as
        // a number.
        QTest::newRow("not numbers") << QByteArray(R"({"linewidth": "3", "fontsize": null, "transparency": [1]})")
                                     << QByteArray(R"({"linewidth": 1, "fontsize": 10, "transparency": 87})");
        QTest::newRow("linestyle 2.0") << QByteArray(R"({"linestyle": 2.0})") << QByteArray(R"({"linestyle": 2})");
        QTest::newRow("linestyle 1") << QByteArray(R"({"linestyle": 1})") << QByteArray(R"({"linestyle": 0})");
        // Flags must be the JSON value true. A 1 or the text "true" counts as false.
        QTest::newRow("flags not true") << QByteArray(R"({"bold": 1, "background": "true"})")
                                        << QByteArray(R"({"bold": false, "background": false})");
        QTest::newRow("flags true") << QByteArray(R"({"bold": true, "background": true})")
                                    << QByteArray(R"({"bold": true, "background": true})");
        QTest::newRow("countdown") << QByteArray(R"({"countdownAt": 1709251500})")
                                   << QByteArray(R"({"countdownAt": 1709251500})");
        // The colour has exactly 100 characters and is kept; arrowColor has one more and is left
        // out. Only that field goes, not the overlay. The rgba form passes through unchanged, so a
        // colour here need not be in hex.
        const std::string colour100 = "#" + std::string(99, 'a');
        QTest::newRow("colours")
            << QByteArray::fromStdString("{\"color\": \"" + colour100 + "\", \"arrowColor\": \"" + colour100
                                         + "a\", \"backgroundColor\": \"rgba(0,0,0,0.5)\"}")
            << QByteArray::fromStdString("{\"color\": \"" + colour100
                                         + "\", \"backgroundColor\": \"rgba(0,0,0,0.5)\"}");
    }

    void propertyCleaning()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        Json overlay = chartDataOverlay("a");
        overlay["properties"] = decodeJson(input);
        const NativeCompanyChartData data =
            NativeCompanyChartData::read(chartDataPayload(Json::array({overlay})), chartDataBars());
        QCOMPARE(data.overlays().size(), std::size_t(1));
        const Json& properties = data.overlays().front()["properties"];
        const Json wanted = decodeJson(expected);
        // Checks only the properties the row names, so the rows need not repeat the defaults of
        // the others.
        for (const auto& [key, value] : wanted.items())
            QVERIFY2(velk::models::sameJson(properties[key], value), key.c_str());
        // The loop above cannot notice a property that should be absent. These two have no
        // default, so they must appear only when the input had a usable value.
        QCOMPARE(properties.contains("arrowColor"), wanted.contains("arrowColor"));
        QCOMPARE(properties.contains("countdownAt"), wanted.contains("countdownAt"));
    }

    void keysAndPointTotal()
    {
        Json overlays = Json::array();
        overlays.push_back(chartDataOverlay("a"));
        // The dropped repeat still adds its 3 points to the total. Without them the overlay "over"
        // would reach 30,722 + 1,276 = 31,998 and be kept.
        overlays.push_back(chartDataOverlay("a", "polyline", 3)); // repeated key: dropped
        // Side-way overlays neither count nor mark anything.
        overlays.push_back(chartDataOverlay("sideway:box", "polyline", 2048));
        overlays.push_back(chartDataOverlay("sideway:bad", "nonsense", 0));
        // 2 + 3 so far; 15 × 2048 = 30,720 brings the total to 30,725.
        for (int i = 0; i < 15; ++i)
            overlays.push_back(chartDataOverlay("p" + std::to_string(i), "polyline", 2048));
        overlays.push_back(chartDataOverlay("over", "polyline", 1276)); // 32,001: dropped
        // This single point would fit on top of 30,725. It is dropped because the points of the
        // refused overlay before it stay in the total.
        overlays.push_back(chartDataOverlay("after", "text", 1));       // still over: dropped
        const NativeCompanyChartData data = NativeCompanyChartData::read(chartDataPayload(overlays), chartDataBars());
        const QStringList keys = chartDataKeys(data);
        // The first "a" and the fifteen polylines remain. The check on its two points below shows
        // that the first of two equal keys wins, not the later one with three.
        QCOMPARE(keys.size(), 16);
        QCOMPARE(keys.first(), QStringLiteral("a"));
        QCOMPARE(data.overlays().front()["points"].size(), std::size_t(2));
        QVERIFY(!keys.contains(QStringLiteral("over")));
        QVERIFY(!keys.contains(QStringLiteral("after")));
        QVERIFY(!keys.contains(QStringLiteral("sideway:box")));
        QVERIFY(data.incomplete());

        // Exactly 32,000 passes.
        Json exactList = Json::array({chartDataOverlay("a"), chartDataOverlay("b", "text", 3)});
        // The same sum without a repeated key: 2 + 3 + 30,720 + 1,275 = 32,000. All 18 overlays
        // stay, so the limit itself is still allowed.
        for (int i = 0; i < 15; ++i)
            exactList.push_back(chartDataOverlay("p" + std::to_string(i), "polyline", 2048));
        exactList.push_back(chartDataOverlay("exact", "polyline", 1275));
        const NativeCompanyChartData exact = NativeCompanyChartData::read(chartDataPayload(exactList), chartDataBars());
        QCOMPARE(chartDataKeys(exact).size(), 18);
        QVERIFY(!exact.incomplete());
    }

    void orderZone()
    {
        const BarList bars = chartDataBars();
        // The rectangle reaches past the last bar (09:00).
        const NativeCompanyChartData data =
            NativeCompanyChartData::read(chartDataZonePayload(chartDataStart + 20 * 3600), bars);
        QCOMPARE(data.orderBlocks().size(), 1);
        const NativeOrderBlock& zone = data.orderBlocks().first();
        QCOMPARE(zone.start(), chartDataStart);
        // The rectangle ends 20 hours after the start, but the zone is cut back to the time of the
        // last bar, nine hours after it.
        QCOMPARE(zone.end(), bars.last().time());
        QCOMPARE(zone.bottom(), 2350.0);
        QCOMPARE(zone.top(), 2360.0);
        // The shape gives the buyers as a percentage and the zone holds a fraction, so 35 becomes
        // 0.35.
        QCOMPARE(zone.buyers(), 0.35);
        // Once the zone is recognised, its rectangle and four companions leave the overlay list,
        // otherwise the same zone would be present twice.
        QCOMPARE(chartDataKeys(data), QStringList{QStringLiteral("levels:pdh")});
        QVERIFY(!data.incomplete());
    }

    void orderZoneRefused_data()
    {
        QTest::addColumn<Json>("payload");
        QTest::addColumn<bool>("incomplete");
        QTest::addColumn<int>("bars");
        // The end lies within the ten bars, so cutting back to the last bar plays no part in these
        // refusals.
        const double end = chartDataStart + 4 * 3600;
        QTest::newRow("three points") << chartDataZonePayload(end, 3) << false << 10;
        QTest::newRow("no bars") << chartDataZonePayload(end) << false << 0;
        // The shape's top is 2361 and the rectangle's is 2360, so they do not pair up. A zone
        // without a matching shape is a normal case and does not set incomplete().
        QTest::newRow("no shape")
            << chartDataZonePayload(end, 2, Json::array({Json{{"group", "orders"}, {"kind", "box"},
                                                              {"from", chartDataStart}, {"bottom", 2350},
                                                              {"top", 2361}, {"buy", 35}}}))
            << false << 10;
        QTest::newRow("shape of another group")
            << chartDataZonePayload(end, 2, Json::array({Json{{"group", "levels"}, {"kind", "box"},
                                                              {"from", chartDataStart}, {"bottom", 2350},
                                                              {"top", 2360}, {"buy", 35}}}))
            << false << 10;
        QTest::newRow("buy above 100")
            << chartDataZonePayload(end, 2, Json::array({Json{{"group", "orders"}, {"kind", "box"},
                                                              {"from", chartDataStart}, {"bottom", 2350},
                                                              {"top", 2360}, {"buy", 100.5}}}))
            << false << 10;
        // Three shapes fit the rectangle but disagree on the buy figure, 40 against 60. There is
        // no ground for choosing one, so the zone is given up, and this is the one refusal here
        // that sets incomplete().
        Json ambiguous = Json::array();
        for (int buy : {40, 40, 60})
            ambiguous.push_back(Json{{"group", "orders"}, {"kind", "box"}, {"from", chartDataStart},
                                     {"bottom", 2350.0}, {"top", 2360}, {"buy", buy}});
        QTest::newRow("ambiguous") << chartDataZonePayload(end, 2, ambiguous) << true << 10;
        // The buy figures alternate between 70 and 35, which would be ambiguous if the shapes were
        // compared. Expecting incomplete() to be false shows that the list is set aside for its
        // length first.
        Json tooMany = Json::array();
        for (int i = 0; i < 4001; ++i)
            tooMany.push_back(Json{{"group", "orders"}, {"kind", "box"}, {"from", chartDataStart},
                                   {"bottom", 2350}, {"top", 2360}, {"buy", i % 2 ? 35 : 70}});
        QTest::newRow("4001 shapes") << chartDataZonePayload(end, 2, tooMany) << false << 10;
        // Starts after the last bar: the end comes before the start.
        QTest::newRow("after the last bar") << chartDataZonePayload(end) << false << -1;
    }

    void orderZoneRefused()
    {
        QFETCH(Json, payload);
        QFETCH(bool, incomplete);
        QFETCH(int, bars);
        // A row with -1 gets a single bar one hour before the zone's start. Cutting the end back
        // to that bar would put it at 23:00 of the day before, ahead of the start.
        const BarList chartBars = bars >= 0 ? chartDataBars(bars) : chartDataBars(1, 3600, chartDataStart - 3600);
        const NativeCompanyChartData data = NativeCompanyChartData::read(payload, chartBars);
        QVERIFY(data.orderBlocks().isEmpty());
        QCOMPARE(data.incomplete(), incomplete);
        // The rectangle and its companions stay ordinary overlays.
        QCOMPARE(data.overlays().size(), std::size_t(6));
    }

    // Every row is read against three bars, and the list must have one entry per bar. A null is a
    // valid entry for a bar without a value. One bad entry or a wrong length loses the whole list,
    // since a partial one would no longer line up with the bars.
    void ema_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<int>("values");
        QTest::addColumn<bool>("incomplete");
        QTest::newRow("fits") << QByteArray(R"("nativeShowEma": true, "e200": [null, 1, 2.5])") << 3 << false;
        QTest::newRow("one short") << QByteArray(R"("nativeShowEma": true, "e200": [null, 1])") << 0 << true;
        QTest::newRow("a text entry") << QByteArray(R"("nativeShowEma": true, "e200": [null, "1", 2])") << 0 << true;
        QTest::newRow("not a list") << QByteArray(R"("nativeShowEma": true, "e200": {"a": 1})") << 0 << true;
        // With the EMA not switched on, the list is not examined, so its wrong length does not set
        // incomplete(). The text "true" does not switch it on either.
        QTest::newRow("not shown") << QByteArray(R"("nativeShowEma": false, "e200": [1])") << 0 << false;
        QTest::newRow("shown as text") << QByteArray(R"("nativeShowEma": "true", "e200": [1])") << 0 << false;
    }

    void ema()
    {
        QFETCH(QByteArray, fields);
        QFETCH(int, values);
        QFETCH(bool, incomplete);
        const Json payload = decodeJson(QByteArray("{\"overlays\": [], " + fields + "}"));
        const NativeCompanyChartData data = NativeCompanyChartData::read(payload, chartDataBars(3));
        QCOMPARE(int(data.e200().size()), values);
        QCOMPARE(data.incomplete(), incomplete);
        // Indexing is only valid when the list was kept; refused rows leave it empty.
        if (values == 3) {
            QVERIFY(!data.e200()[0]);
            QCOMPARE(*data.e200()[2], 2.5);
        }
    }

    // There are as many values as bars and each is a number, so the length rule is met and only
    // the cap on size can refuse the list.
    void emaBarLimit()
    {
        Json payload = decodeJson(R"({"overlays": [], "nativeShowEma": true})");
        payload["e200"] = Json::array();
        for (int i = 0; i < 30001; ++i)
            payload["e200"].push_back(1.5);
        const NativeCompanyChartData data = NativeCompanyChartData::read(payload, chartDataBars(30001, 60));
        QVERIFY(data.e200().empty());
        QVERIFY(data.incomplete());
    }

    void tables()
    {
        Json payload = decodeJson(chartDataTablesFixture());
        const std::string longTitle(250, 'T');
        // Index 2 in the payload becomes index 1 in the result, because the table with the other
        // id is skipped.
        payload["companyTables"][2]["title"] = longTitle;
        Json rows = Json::array();
        for (int i = 0; i < 25; ++i)
            rows.push_back(Json{{"label", std::string(400, 'l')}, {"value", i}});
        payload["companyTables"][2]["rows"] = rows;
        // These bring the tables with the shown id to 2 + 10 = 12, of which the first eight are
        // kept. An id alone is enough for a table to be accepted.
        for (int i = 0; i < 10; ++i)
            payload["companyTables"].push_back(Json{{"id", "sideway-range"}});
        const NativeCompanyChartData data = NativeCompanyChartData::read(payload, chartDataBars());
        QCOMPARE(data.tables().size(), std::size_t(8));
        const Json first = decodeJson(chartDataFirstTable());
        QVERIFY2(velk::models::sameJson(data.tables()[0], first),
                 velk::models::encodeJson(data.tables()[0]).constData());
        const Json& second = data.tables()[1];
        // Position, font size and plain fall back to defaults here: the position was not given,
        // "12" is text and 1 is not true. The eight-digit colour is left out with no replacement.
        QVERIFY(second["position"] == Json("top_right"));
        QCOMPARE(second["fontSize"].get<double>(), 10.0);
        QVERIFY(second["plain"] == Json(false));
        QVERIFY(!second.contains("color"));
        // Tables are trimmed where overlays would be refused: the title from 250 to 200
        // characters, the rows from 25 to 20, each label from 400 to 300. None of this sets
        // incomplete(), as the last check confirms.
        QCOMPARE(second["title"].get_ref<const std::string&>().size(), std::size_t(200));
        QCOMPARE(second["rows"].size(), std::size_t(20));
        QCOMPARE(second["rows"][0]["label"].get_ref<const std::string&>().size(), std::size_t(300));
        QVERIFY(second["rows"][7]["value"] == Json("7"));
        QVERIFY(!data.incomplete());
    }

    void barColors_data()
    {
        QTest::addColumn<QString>("timeframe");
        QTest::addColumn<double>("time");
        QTest::addColumn<int>("bar");
        const double day = 86400;
        // Daily bars at 00:00 UTC: the first is chartDataStart.
        QTest::newRow("D, 11:59 of the day") << "D" << chartDataStart + 11 * 3600 + 59 * 60 << 0;
        QTest::newRow("D, 12:00 goes to the next day") << "D" << chartDataStart + 12 * 3600 << 1;
        QTest::newRow("D, 21:00 the day before") << "D" << chartDataStart + day - 3 * 3600 << 1;
        // The same 21:00 time that finds a bar on the daily timeframe finds none here, where only
        // an equal time matches.
        QTest::newRow("60, must be exact") << "60" << chartDataStart + day - 3 * 3600 << -1;
        QTest::newRow("60, exact") << "60" << chartDataStart + day << 1;
        // The timeframe is compared by case, so "d" follows the exact rule and 01:00 matches no
        // daily bar.
        QTest::newRow("d in lower case") << "d" << chartDataStart + 3600 << -1;
    }

    void barColors()
    {
        QFETCH(QString, timeframe);
        QFETCH(double, time);
        QFETCH(int, bar);
        const BarList bars = chartDataBars(5, 86400);
        // Only the first entry is usable. The second has the same time but no colour and must not
        // clear the first; the others have a text time and no map at all.
        const Json value = Json::array({Json{{"time", time}, {"color", "#00ff0080"}}, Json{{"time", time}},
                                        Json{{"time", "x"}, {"color", "#0000ff"}}, 7});
        const NativeCompanyBarColors colours = readNativeCompanyBarColors(value, bars, timeframe);
        if (bar < 0) {
            QVERIFY(colours.isEmpty());
            return;
        }
        QCOMPARE(colours.size(), 1);
        // The last two hex digits are the opacity, 80 being 128. QColor's own reading of eight
        // digits puts opacity first and would give a different colour.
        QCOMPARE(colours.value(bar), QColor(0, 255, 0, 128));
    }

    void barColorsLaterWins()
    {
        BarList bars = chartDataBars(3);
        // Bars 2 and 3 now share a time. The colour goes to bar 3 alone, and of the two entries
        // the last one, #222222, is the one that stays.
        bars.append(Bar(bars.last().time(), 1, 1, 1, 1, 1)); // a later bar of equal time
        const Json value = decodeJson(chartDataLaterColours());
        const NativeCompanyBarColors colours = readNativeCompanyBarColors(value, bars, QStringLiteral("60"));
        QCOMPARE(colours.size(), 1);
        QCOMPARE(colours.value(3), QColor(0x22, 0x22, 0x22));
        // Without bars there is nothing to attach a colour to, and a value that is not a list is
        // treated as having no entries.
        QVERIFY(readNativeCompanyBarColors(value, BarList(), QStringLiteral("60")).isEmpty());
        QVERIFY(readNativeCompanyBarColors(Json::object(), bars, QStringLiteral("60")).isEmpty());
    }

    // Hostile shapes of every key never throw.
    void neverThrows()
    {
        // One value of each JSON kind. With eight keys this makes 56 payloads, each built afresh
        // so that one replacement does not carry over to the next.
        const Json kinds = Json::array({nullptr, true, 1, -1.5, "x", Json::array({1}), Json::object({{"a", 1}})});
        for (const char* key : {"overlays", "shapes", "nativeShowEma", "e200", "companyTables", "companyPanes",
                                "companyBarColors", "timeframe"}) {
            for (const Json& value : kinds) {
                // The valid overlay gives the reader a usable list, without which it would stop
                // before shapes, e200 and the tables.
                Json payload = decodeJson(R"({"overlays": [{"key": "a", "type": "text",
                                              "points": [{"time": 1, "price": 1}]}]})");
                // A second overlay has the same odd value in all its fields. When the key under
                // test is overlays, the assignment below replaces the whole list, including both
                // of these.
                payload["overlays"].push_back(Json{{"key", value}, {"type", value}, {"points", value},
                                                   {"properties", value}, {"text", value}});
                payload[key] = value;
                const NativeCompanyChartData data = NativeCompanyChartData::read(payload, chartDataBars());
                // There is nothing to compare: an exception leaving read() is what fails the test.
                Q_UNUSED(data);
            }
        }
        QVERIFY(NativeCompanyChartData::read(Json(), BarList()).overlays().empty());
    }
};

// The moc include must follow because the Q_OBJECT class is declared in a source file, so its
// generated code has to be compiled in the same unit.
VELK_TEST_GUILESS_MAIN(TestNativeCompanyChartData)
#include "test_native_company_chart_data.moc"
