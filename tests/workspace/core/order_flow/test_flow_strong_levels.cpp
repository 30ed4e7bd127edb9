/*
 * Checks how FlowStrongContext::read turns a decoded message into a context of levels and coverage
 * rows, and how timeframes and zones get their names. The helpers build one message that is
 * accepted as it stands, with a level nested in its strongLevels block. The table-driven test then
 * replaces a single value by JSON pointer and reads the result again, so a refusal can be traced
 * to that value. A refused message yields the state "unavailable" with mode, levels and coverage
 * empty; there is no partly filled result.
 */
#include "tests/support/order_flow_payloads.h"
#include "tests/support/test_main.h"
#include "workspace/core/order_flow/strong_levels.h"

#include <QtTest>

using velk::Json;
using velk::order_flow::flowContextLabel;
using velk::order_flow::FlowStrongContext;
using velk::order_flow::FlowZoneArea;
using namespace velk::testing::order_flow;

namespace {

// Milliseconds, while the times inside strongLevels are in seconds. The builders and rows divide
// by 1000 to compare the two: 1'767'225'600'000 ms is 1'767'225'600 s.
constexpr qint64 messageAt = 1'767'225'600'000;

// A level that passes on its own: bottom lies below top, from is before confirmedAt, and
// confluenceTimeframes includes its own 300. The id is a parameter so that a row can hold several
// levels without tripping the check for repeated ids.
Json level(const char* id = "zone-1")
{
    return Json{{"instrumentId", "of_7e3140c9"},
                {"feedId", "gold-primary"},
                {"id", id},
                {"bull", true},
                {"timeframeSeconds", 300},
                {"top", 2010.5},
                {"bottom", 2004},
                {"from", 1'767'220'000},
                {"confirmedAt", 1'767'221'000.5},
                {"confluenceTimeframes", Json::array({300, 900})},
                {"reasons", Json::array({"Fresh zone", "Displacement"})}};
}

// Bars is a Json and not an int, so a row can also carry a value of another type or a fraction.
Json coverage(int seconds, const char* state = "ready", Json bars = 120)
{
    return Json{{"timeframeSeconds", seconds}, {"completedBars", bars}, {"state", state}};
}

// The instrument id and feed appear in the strongLevels block and again in the level. They have to
// agree, since rows below that change just one of them are refused. Coverage has a row for both
// timeframes the level lists, 300 and 900.
Json message()
{
    return Json{{"at", messageAt},
                {"instrument", goldInstrument()},
                {"strongLevels", Json{{"enabled", true},
                                      {"instrumentId", "of_7e3140c9"},
                                      {"feedId", "gold-primary"},
                                      {"mode", "scalping"},
                                      {"asOf", messageAt / 1000},
                                      {"levels", Json::array({level()})},
                                      {"coverage", Json::array({coverage(300), coverage(900)})},
                                      {"state", "ready"}}}};
}

} // namespace

class TestFlowStrongLevels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsAValidObject()
    {
        const FlowStrongContext context = FlowStrongContext::read(decoded(message()));
        QCOMPARE(context.state, QStringLiteral("ready"));
        QCOMPARE(context.mode, QStringLiteral("scalping"));
        QCOMPARE(context.levels.size(), std::size_t(1));
        QCOMPARE(context.levels[0].id, QStringLiteral("zone-1"));
        // Level times are turned from seconds into milliseconds, and fractions survive:
        // 1'767'221'000.5 s becomes 1'767'221'000'500 ms.
        QCOMPARE(context.levels[0].from, 1'767'220'000'000.0);
        QCOMPARE(context.levels[0].confirmedAt, 1'767'221'000'500.0);
        QCOMPARE(context.levels[0].confluenceTimeframes, (std::vector<qint64>{300, 900}));
        QCOMPARE(context.levels[0].reasons,
                 (QStringList{QStringLiteral("Fresh zone"), QStringLiteral("Displacement")}));
        QCOMPARE(context.coverage.size(), std::size_t(2));
        QCOMPARE(context.coverage[1].timeframeSeconds, qint64(900));
        QCOMPARE(context.coverage[1].completedBars, qint64(120));
    }

    // Qt Test runs this first and then calls the test of the same name once for each row. A path
    // points into the message built by message(), and the state column is what read must report
    // after the change.
    void refusesTheWholeObjectOnOneDoubt_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("state");
        const QString ready = QStringLiteral("ready");
        const QString unavailable = QStringLiteral("unavailable");
        // Five different ids, so that the number of levels is at fault and not a repeated id.
        const Json five = Json::array({level("a"), level("b"), level("c"), level("d"), level("e")});
        const Json four = Json::array({coverage(300), coverage(900), coverage(3600), coverage(3600)});
        QTest::newRow("disabled") << "/strongLevels/enabled" << Json(false) << unavailable;
        QTest::newRow("enabled as text") << "/strongLevels/enabled" << Json("true") << unavailable;
        QTest::newRow("other feed") << "/strongLevels/feedId" << Json("gold-backup") << unavailable;
        QTest::newRow("other instrument") << "/strongLevels/instrumentId" << Json("of_other") << unavailable;
        QTest::newRow("instrument not an object") << "/instrument" << Json("of_7e3140c9") << unavailable;
        QTest::newRow("other mode") << "/strongLevels/mode" << Json("swing") << unavailable;
        // asOf may run ahead of the message time by one second at most: 1'767'225'601 is still
        // accepted, 1'767'225'601.001 is not. The next row divides by 1000.0 to keep the fraction.
        QTest::newRow("as of one second ahead") << "/strongLevels/asOf" << Json(messageAt / 1000 + 1) << ready;
        QTest::newRow("as of 1.001 s ahead") << "/strongLevels/asOf" << Json(messageAt / 1000.0 + 1.001) << unavailable;
        QTest::newRow("as of zero") << "/strongLevels/asOf" << Json(0) << unavailable;
        // Digits inside a string do not count as a number; the value is not converted.
        QTest::newRow("at as text") << "/at" << Json("1767225600000") << unavailable;
        QTest::newRow("five levels") << "/strongLevels/levels" << five << unavailable;
        QTest::newRow("four coverage rows") << "/strongLevels/coverage" << four << unavailable;
        QTest::newRow("repeated coverage")
            << "/strongLevels/coverage" << Json::array({coverage(300), coverage(900), coverage(300)}) << unavailable;
        QTest::newRow("repeated level id") << "/strongLevels/levels" << Json::array({level(), level()}) << unavailable;
        // 300 is the highest accepted count of completed bars. The rows after it step just past
        // the limit, below zero and off whole numbers.
        QTest::newRow("300 bars") << "/strongLevels/coverage/1/completedBars" << Json(300) << ready;
        QTest::newRow("301 bars") << "/strongLevels/coverage/1/completedBars" << Json(301) << unavailable;
        QTest::newRow("-1 bars") << "/strongLevels/coverage/1/completedBars" << Json(-1) << unavailable;
        QTest::newRow("12.5 bars") << "/strongLevels/coverage/1/completedBars" << Json(12.5) << unavailable;
        // Coverage row 1 is the 900 s timeframe that the level names as confluence. "loading"
        // there is enough to refuse the whole object.
        QTest::newRow("confluence loading") << "/strongLevels/coverage/1/state" << Json("loading") << unavailable;
        QTest::newRow("unknown coverage state") << "/strongLevels/coverage/1/state" << Json("late") << unavailable;
        // An equal top and bottom is refused too, so a zone needs a height above zero.
        QTest::newRow("bottom at top") << "/strongLevels/levels/0/bottom" << Json(2010.5) << unavailable;
        QTest::newRow("confirmed before from")
            << "/strongLevels/levels/0/confirmedAt" << Json(1'767'219'999) << unavailable;
        // One second past asOf is refused here, although asOf itself may be one second ahead of
        // the message time.
        QTest::newRow("confirmed after as of")
            << "/strongLevels/levels/0/confirmedAt" << Json(messageAt / 1000 + 1) << unavailable;
        QTest::newRow("unknown reason") << "/strongLevels/levels/0/reasons/1" << Json("Momentum") << unavailable;
        QTest::newRow("reason not text") << "/strongLevels/levels/0/reasons/1" << Json(3) << unavailable;
        QTest::newRow("timeframe 300.5") << "/strongLevels/levels/0/timeframeSeconds" << Json(300.5) << unavailable;
        // Json(300.0) is held as a floating-point number, so it is refused although its value is
        // whole. Timeframes have to be JSON integers.
        QTest::newRow("timeframe 300.0") << "/strongLevels/levels/0/timeframeSeconds" << Json(300.0) << unavailable;
        // The level's own timeframe is 300, and its confluence list has to contain it.
        QTest::newRow("confluence without own")
            << "/strongLevels/levels/0/confluenceTimeframes" << Json::array({900}) << unavailable;
        QTest::newRow("confluence repeated")
            << "/strongLevels/levels/0/confluenceTimeframes" << Json::array({300, 300}) << unavailable;
        QTest::newRow("empty id") << "/strongLevels/levels/0/id" << Json("") << unavailable;
        QTest::newRow("level of another feed") << "/strongLevels/levels/0/feedId" << Json("gold-backup") << unavailable;
        QTest::newRow("level not an object") << "/strongLevels/levels/0" << Json::array({1}) << unavailable;
        // An unknown state is refused, while "price_unavailable" in the next row is passed through
        // and the level is kept.
        QTest::newRow("unknown state") << "/strongLevels/state" << Json("fine") << unavailable;
        QTest::newRow("price unavailable")
            << "/strongLevels/state" << Json("price_unavailable") << QStringLiteral("price_unavailable");
    }
    void refusesTheWholeObjectOnOneDoubt()
    {
        QFETCH(QString, path);
        QFETCH(Json, value);
        QFETCH(QString, state);
        Json changed = message();
        // A JSON pointer addresses nested fields and array elements alike:
        // "/strongLevels/coverage/1/state" is the state of the second coverage row.
        changed[Json::json_pointer(path.toStdString())] = value;
        const FlowStrongContext context = FlowStrongContext::read(decoded(changed));
        QCOMPARE(context.state, state);
        // Besides the state, the test makes sure that nothing read before the refusal is left in
        // the context.
        if (state == QLatin1String("unavailable")) {
            QVERIFY(context.mode.isEmpty());
            QVERIFY(context.levels.empty());
            QVERIFY(context.coverage.empty());
        } else {
            QCOMPARE(context.levels.size(), std::size_t(1));
        }
    }

    void namesTimeframesAndAreas()
    {
        QCOMPARE(flowContextLabel(60), QStringLiteral("M1"));
        QCOMPARE(flowContextLabel(900), QStringLiteral("M15"));
        QCOMPARE(flowContextLabel(3600), QStringLiteral("H1"));
        // Part hours are dropped: 5400 s is one and a half hours and is still named H1.
        QCOMPARE(flowContextLabel(5400), QStringLiteral("H1"));
        QCOMPARE(flowContextLabel(14400), QStringLiteral("H4"));
        // The third value picks the word, true for demand and false for supply, and the fourth is
        // the timeframe in seconds that gives the label.
        QCOMPARE((FlowZoneArea{10, 5, true, 900, 0, 0}.name()), QStringLiteral("demand M15"));
        QCOMPARE((FlowZoneArea{10, 5, false, 3600, 0, 0}.name()), QStringLiteral("supply H1"));
        // An object without any of the fields is refused like a bad one.
        QCOMPARE(FlowStrongContext::read(Json::object()).state, QStringLiteral("unavailable"));
    }
};

VELK_TEST_GUILESS_MAIN(TestFlowStrongLevels)

#include "test_flow_strong_levels.moc"
