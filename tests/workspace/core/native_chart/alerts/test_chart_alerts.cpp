/*
 * Checks the functions that turn alert results into fired records, status sentences, notices and
 * an updated workspace document, and the filter that decides which studies a chart payload keeps.
 * Each slot builds its input from JSON text, calls the code under test and compares the result, so
 * no slot depends on another. readsResults follows one batch from raw results through the cursor
 * map to the banner. describesRules runs once per row of describesRules_data, where the expected
 * sentence also fixes which rule state wins over the others.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/alerts/chart_alerts.h"
#include "workspace/core/native_chart/studies/chart_studies.h"

#include <QtTest>

using velk::Json;
using velk::models::decodeJson;
using velk::models::encodeJson;
using velk::models::JsonList;
using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

class TestChartAlerts : public QObject {
    Q_OBJECT

    static JsonList list(const QByteArray& json)
    {
        JsonList items;
        // The parsed array is a temporary that the range-based for keeps alive for the whole loop,
        // and push_back copies each item out of it before it goes.
        for (const Json& item : decodeJson(json)) {
            items.push_back(item);
        }
        return items;
    }

    static QStringList keysOf(const Json& items, const char* key)
    {
        QStringList keys;
        for (const Json& item : items) {
            // An object without the key gives "-", so a missing field stays visible in the list.
            // An item that is not an object makes value() throw, so a stray number left in a
            // filtered list fails the test.
            keys.append(QString::fromStdString(item.value(key, std::string("-"))));
        }
        return keys;
    }

private Q_SLOTS:
    void readsResults()
    {
        // The cursor is seeded so that its removal by the reset result can be observed after the
        // call.
        QMap<QString, Json> cursors{{u"r-reset"_s, Json{{"time", 1}}}};
        // A non-empty hold suppresses the message, while an empty one lets it fire. The number 5
        // as a message fires nothing but leaves its rule watched, and an empty text still fires.
        // The last entry has no id and is tracked under the text "null".
        const JsonList results = list(R"([
            {"id":"r-reset","reset":true,"hold":"Market closed","message":"ignored"},
            {"id":"r-empty-hold","hold":"","message":"fires anyway","cursor":{"time":42.5}},
            {"id":7,"message":"\tEUR/USD above 1.10 ","price":1.1},
            {"id":"r-numeric","message":5},
            {"id":"r-huge","message":"far","cursor":{"time":1e30}},
            {"message":""}])");
        const ChartAlertsRead read = readChartAlerts(results, cursors, u"EUR_USD"_s, 1700000000123);
        QVERIFY(!cursors.contains(u"r-reset"_s));
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments. "r-empty-hold" is in neither this map nor the watched set below, although it
        // fired.
        QCOMPARE(read.holdReasons, (QMap<QString, QString>{{u"r-reset"_s, u"Market closed"_s}}));
        QCOMPARE(read.watched, (QSet<QString>{u"7"_s, u"r-numeric"_s, u"r-huge"_s, u"null"_s}));
        QCOMPARE(read.fired.size(), std::size_t(4));
        // The id joins the rule id and the whole part of the cursor time, so 42.5 gives 42. The
        // record's own time is the moment passed to the call, and a missing price is written as
        // null.
        QCOMPARE(encodeJson(read.fired[0]),
                 QByteArray(R"({"id":"r-empty-hold:42","ruleId":"r-empty-hold","instrument":"EUR_USD",)"
                            R"("message":"fires anyway","price":null,"time":1700000000123})"));
        // Without a cursor time the id falls back to the passed moment. The numeric rule id
        // becomes text inside the id but stays a number in ruleId.
        QCOMPARE(read.fired[1]["id"], Json("7:1700000000123"));
        QCOMPARE(read.fired[1]["ruleId"], Json(7));
        // 1e30 does not fit a 64-bit integer. The expected digits are the exact value of the
        // nearest double, so the time must be written without passing through a narrower type.
        QCOMPARE(read.fired[2]["id"], Json("r-huge:1000000000000000019884624838656"));
        QCOMPARE(read.fired[3]["id"], Json("null:1700000000123"));
        // A result without a cursor still stores an empty object. A missing key would give a null
        // Json here, which compares unequal.
        QCOMPARE(cursors.value(u"7"_s), Json::object());

        // The banner shows the first record's message and counts the rest: four fired records give
        // "+ 3 more".
        QCOMPARE(chartAlertBanner(read.fired),
                 u"Chart alert · fires anyway\n+ 3 more in Chart alerts › History"_s);
        // Swapping the order shows that the position in the list picks the message, not its time.
        // The tab and the final blank of the original message do not reach the banner.
        const JsonList two{read.fired[1], read.fired[0]};
        QCOMPARE(chartAlertBanner(two), u"Chart alert · EUR/USD above 1.10\n+ 1 more in Chart alerts › History"_s);
        QCOMPARE(chartAlertBanner({}), QString());
    }

    void describesRules_data()
    {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<bool>("blocked");
        // The chart: XAU_USD M15; "r1" held, "r2" watched.
        QTest::newRow("disabled and held") << QByteArray(R"({"id":"r1","enabled":false,"kind":"price"})") << u""_s
                                           << true << u"Off"_s << false;
        // "r2" is in the watched set, yet the sentence names the other chart, so the instrument
        // check comes before the watched check.
        QTest::newRow("other instrument")
            << QByteArray(R"({"id":"r2","enabled":true,"kind":"price","instrument":"EUR_USD","timeframe":"M15"})")
            << u""_s << true << u"Watched only while the EUR/USD chart is open"_s << true;
        // An indicator rule is bound to its timeframe as well as its instrument. The same H4 on
        // the price rule in the next row changes nothing.
        QTest::newRow("indicator of another timeframe")
            << QByteArray(R"({"id":"r2","enabled":true,"kind":"indicator","instrument":"XAU_USD","timeframe":"H4"})")
            << u""_s << true << u"Watched only while the 4h chart is open"_s << true;
        QTest::newRow("price rule of another timeframe")
            << QByteArray(R"({"id":"r2","enabled":true,"kind":"price","instrument":"XAU_USD","timeframe":"H4"})")
            << u""_s << true << u"Watching now"_s << false;
        // The server mode covers the rule even when the chart is not live, so it is not blocked.
        QTest::newRow("served while not live")
            << QByteArray(R"({"id":"r2","enabled":true,"kind":"indicator","instrument":"XAU_USD","timeframe":"M15"})")
            << u"server"_s << false << u"Watched by Quenzar, also with the app closed"_s << false;
        // In repeat mode the rule's own "repeat" flag decides. Without it the rule gets the
        // ordinary sentence, and with it, as in the next row, even another instrument does not
        // block.
        QTest::newRow("repeat mode, one-shot rule")
            << QByteArray(R"({"id":"r2","enabled":true,"kind":"indicator","instrument":"XAU_USD","timeframe":"M15"})")
            << u"repeat"_s << true << u"Watching now"_s << false;
        QTest::newRow("repeat mode, repeating rule elsewhere")
            << QByteArray(R"({"id":"r2","enabled":true,"repeat":true,"kind":"indicator","instrument":"EUR_USD"})")
            << u"repeat"_s << true << u"Watched by Quenzar, also with the app closed"_s << false;
        // The rule is in the watched set, but a chart that is not live takes precedence and blocks
        // it.
        QTest::newRow("not live") << QByteArray(R"({"id":"r2","enabled":true,"kind":"price","instrument":"XAU_USD"})")
                                  << u""_s << false << u"Paused: the chart is not live"_s << true;
        QTest::newRow("held") << QByteArray(R"({"id":"r1","enabled":true,"kind":"price","instrument":"XAU_USD"})")
                              << u""_s << true << u"Not watching: Market closed"_s << true;
        QTest::newRow("served and watched")
            << QByteArray(R"({"id":"r2","enabled":true,"kind":"indicator","instrument":"XAU_USD","timeframe":"M15"})")
            << u"server"_s << true << u"Watching now, also with the app closed"_s << false;
        // A rule that is neither held nor watched yet counts as starting and is not blocked. An id
        // that is a list, as in the next row, matches no entry and ends in the same state.
        QTest::newRow("not yet seen") << QByteArray(R"({"id":"r9","enabled":true,"kind":"price","instrument":"XAU_USD"})")
                                      << u""_s << true << u"Starting…"_s << false;
        QTest::newRow("id of another kind") << QByteArray(R"({"id":[1],"enabled":true,"kind":"price","instrument":"XAU_USD"})") << u""_s
                                            << true << u"Starting…"_s << false;
    }

    void describesRules()
    {
        QFETCH(QByteArray, rule);
        QFETCH(QString, mode);
        QFETCH(bool, live);
        QFETCH(QString, sentence);
        QFETCH(bool, blocked);
        // The arguments are the chart's instrument and timeframe, the watched ids, the hold
        // reasons by id and the watch mode. Only the mode varies between rows.
        const ChartAlertStatus status(u"XAU_USD"_s, u"M15"_s, {u"r2"_s}, {{u"r1"_s, u"Market closed"_s}}, mode);
        const Json value = decodeJson(rule);
        QCOMPARE(status.describe(value, live), sentence);
        QCOMPARE(status.blocked(value, live), blocked);
        // Without a chart, no rule is bound to one.
        QVERIFY(!ChartAlertStatus().describe(value, live).startsWith(u"Watched only while the "_s));
    }

    void heldAndTexts()
    {
        const ChartAlertStatus status(u"XAU_USD"_s, u"M15"_s, {}, {{u"7"_s, u"No data"_s}, {u"x"_s, u"Off hours"_s}});
        // Only the first entry qualifies: "x" has a reason but is disabled, "y" is enabled without
        // a reason, and 5 is not a rule. The numeric id 7 matches the text key "7".
        const QList<ChartAlertHeld> held = status.held(
            list(R"([{"id":7,"enabled":true},{"id":"x","enabled":false},{"id":"y","enabled":true},5])"));
        QCOMPARE(held.size(), 1);
        QCOMPARE(held[0].id, u"7"_s);
        QCOMPARE(chartAlertHeldNotice(held), std::optional<QString>(u"1 alert is not being watched: No data"_s));
        // From two held rules on, the notice gives a count instead of a reason, even when both
        // reasons are the same.
        QCOMPARE(chartAlertHeldNotice({held[0], held[0]}),
                 std::optional<QString>(u"2 alerts are not being watched. Open Chart alerts to see why."_s));
        QVERIFY(!chartAlertHeldNotice({}));
        QCOMPARE(chartAlertFrame(u"D"_s), u"1D"_s);
        QCOMPARE(chartAlertFrame(u"H4"_s), u"4h"_s);
        QCOMPARE(chartAlertFrame(u"M1"_s), u"1m"_s);
        // A timeframe outside the rewritten forms comes back unchanged.
        QCOMPARE(chartAlertFrame(u"W1"_s), u"W1"_s);
        QCOMPARE(chartAlertWatchMode(decodeJson(R"({"alertWatch":"server"})")), u"server"_s);
        // An unknown watch mode reads as empty, the same value that describesRules_data uses for
        // rules watched by the chart alone.
        QCOMPARE(chartAlertWatchMode(decodeJson(R"({"alertWatch":"always"})")), QString());
    }

    void workspaceAfterFiring()
    {
        Json history = Json::array();
        // Fifty entries fill the history, so adding new ones must push old ones out.
        for (int i = 0; i < 50; ++i) {
            history.push_back(Json{{"id", "old-" + std::to_string(i)}});
        }
        // This entry already carries the id of an alert that fires below, which tests that a
        // duplicate is replaced and not kept twice.
        history[3]["id"] = "once:42";
        Json document{{"layout", "kept"},
                      {"rules", Json::array({Json{{"id", "once"}, {"enabled", true}},
                                             Json{{"id", "again"}, {"enabled", true}, {"repeat", true}}, 3})},
                      {"history", history}};
        const JsonList fired{Json{{"id", "once:42"}, {"ruleId", "once"}}, Json{{"id", "again:43"}, {"ruleId", "again"}}};
        const Json after = workspaceAfterAlerts(document, fired);
        QCOMPARE(after["layout"], Json("kept"));
        // The stray 3 is dropped from the rules. Firing then disables "once", while "again" stays
        // enabled because it repeats.
        QCOMPARE(after["rules"].size(), std::size_t(2));
        QCOMPARE(after["rules"][0]["enabled"], Json(false));
        QCOMPARE(after["rules"][1]["enabled"], Json(true));
        QCOMPARE(after["history"].size(), std::size_t(50));
        const QStringList ids = keysOf(after["history"], "id");
        QCOMPARE(ids.mid(0, 4), (QStringList{u"once:42"_s, u"again:43"_s, u"old-0"_s, u"old-1"_s}));
        QCOMPARE(ids.count(u"once:42"_s), 1);
        // Removing the duplicate leaves 49 old entries. Two new ones in front make 51, and the cut
        // to 50 drops "old-49".
        QCOMPARE(ids.last(), u"old-48"_s);
    }

    void studyVisibility()
    {
        const Json payload = decodeJson(R"({"candles":[1,2],
            "shapes":[{"group":"sideway"},{"group":"strategy"},{"group":"zones"},5],
            "signals":[{"type":"Sideway · break"},{"type":"Strategy entry"},{"type":"Cross","scope":"Sideway Detector"},{"type":"Cross"}],
            "companyPanes":[{"studyId":"osc"}],
            "companyTables":[{"id":"sideway-range"},{"id":"sideway-other"},{"id":"toolkit"}],
            "companyBarColors":[{"studyId":"premium"},{"studyId":"osc"}],
            "customStudies":[{"id":"mine","visible":true},{"id":"gone"},{"name":"no id"}],
            "overlays":[{"key":"tolvernBands:1"},{"key":"structure:bos"},{"key":"premiumStrategy:1"},
                        {"key":"sideway:box"},{"studyId":"premium","key":"premiumStrategy:2"},{"key":"strategy:x"}],
            "customPanels":[{"studyId":"panel","key":"p"}]})");
        // The key "—" addresses the study without an id, which is why that study comes out hidden
        // below.
        const Json choices = decodeJson(R"({"mine":{"visible":false},"gone":{"remove":true},"—":{"visible":false},
                                            "premium":{"visible":true},"panel":{"remove":true}})");

        // With empty settings the strategy and sideway items disappear, also when only a signal's
        // scope names the study. The overlay with studyId "premium" stays because of its choice,
        // while "premiumStrategy:1" has no studyId and goes.
        const Json none = chartStudyVisibility(payload, choices, Json::object());
        QCOMPARE(none["candles"].size(), std::size_t(2));
        QCOMPARE(keysOf(none["shapes"], "group"), QStringList{u"zones"_s});
        QCOMPARE(keysOf(none["signals"], "type"), QStringList{u"Cross"_s});
        QVERIFY(none["companyPanes"].empty() && none["companyTables"].empty() && none["companyBarColors"].empty());
        QCOMPARE(keysOf(none["overlays"], "key"),
                 (QStringList{u"tolvernBands:1"_s, u"structure:bos"_s, u"premiumStrategy:2"_s}));
        QCOMPARE(keysOf(none["customStudies"], "id"), (QStringList{u"mine"_s, u"-"_s}));
        QCOMPARE(none["customStudies"][0]["visible"], Json(false));
        QCOMPARE(none["customStudies"][1]["visible"], Json(false));
        QVERIFY(none["customPanels"].empty());

        // Even with everything switched on, the sideway shape, the sideway overlay and the
        // "sideway-other" table stay out. The two settings that are false remove the tolvernBands
        // and structure overlays, which empty settings had kept.
        const Json all = chartStudyVisibility(payload, Json::object(), decodeJson(R"({
            "premiumOnChart":true,"premiumEnabled":true,"toolkitOnChart":true,"toolkitEnabled":true,
            "oscillatorOnChart":true,"oscillatorEnabled":true,"sidewayOnChart":true,"sidewayEnabled":true,
            "tessaryOnChart":true,"tolvernEnabled":false,"quenzarEnabled":false})"));
        QCOMPARE(keysOf(all["shapes"], "group"), (QStringList{u"strategy"_s, u"zones"_s}));
        QCOMPARE(keysOf(all["companyTables"], "id"), (QStringList{u"sideway-range"_s, u"toolkit"_s}));
        QCOMPARE(all["companyBarColors"].size(), std::size_t(2));
        QCOMPARE(keysOf(all["overlays"], "key"),
                 (QStringList{u"premiumStrategy:1"_s, u"premiumStrategy:2"_s, u"strategy:x"_s}));

        // An empty payload still gives eight members, so a reader can rely on the lists being
        // present.
        const Json empty = chartStudyVisibility(Json::object(), Json::object(), Json::object());
        QCOMPARE(empty.size(), std::size_t(8));
    }
};

} // namespace

// The .moc include after this line is needed because a class with Q_OBJECT is defined in a source
// file.
VELK_TEST_GUILESS_MAIN(TestChartAlerts)
#include "test_chart_alerts.moc"
