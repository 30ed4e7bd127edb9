/*
 * Checks the strategy-rule functions from end to end: the default rules, cloning, turning a frame
 * name into seconds, the validator's messages and the readable summary. Rule sets are put together
 * as JSON text by the string builders below, decoded with decodeJson and passed to the function
 * under test, which lets a row hold wrong types and half-finished values. A slot ending in _data
 * fills a table, and Qt runs the slot of the same base name once for each row. The tests share no
 * state, so they can run alone or in any order.
 */
#include "workspace/core/bots/strategy_rules.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"

#include <QtTest>

using namespace Qt::StringLiterals;

using velk::Json;
namespace ws = velk::workspace;

namespace {

Json strategyJson(const QByteArray& text)
{
    return velk::models::decodeJson(text);
}

// Enabled default rules with one stage's children replaced by `children`.
QByteArray strategyRulesWith(const QByteArray& stage, const QByteArray& children, bool enabled = true,
                             const QByteArray& head = R"("version":1,"expiryBars":20,"entryOnRetestBar":true)")
{
    // With these four lists the enabled rules pass the validator for an M5 entry, so a test that
    // swaps one stage knows that a message comes from its own change. The entry stage holds zel
    // alone here, while defaultStrategyRules() also has a signedDelta condition in it.
    QByteArray trend = "[]";
    QByteArray setup = R"([{"kind":"blockPressure","frame":"chart","compare":"gt","value":55,"lookback":1}])";
    QByteArray retest = R"([{"kind":"blockTouch","frame":"chart","compare":"gte","value":1,"lookback":1}])";
    QByteArray entry = R"([{"kind":"zel","frame":"chart","compare":"gte","value":1,"lookback":1}])";
    // A name that matches no stage, such as "", leaves all four lists as they are. Rows use that
    // to get the plain valid rules or to change nothing but `head`.
    if (stage == "trend") {
        trend = children;
    } else if (stage == "setup") {
        setup = children;
    } else if (stage == "retest") {
        retest = children;
    } else if (stage == "entry") {
        entry = children;
    }
    // `head` and `children` are pasted in as raw JSON. `head` therefore needs its members without
    // outer braces or a closing comma, and `children` needs its own square brackets; otherwise the
    // text would not parse as rules.
    return "{" + head + R"(,"enabled":)" + (enabled ? "true" : "false") + R"(,"trend":{"op":"all","children":)" + trend
           + R"(},"setup":{"op":"all","children":)" + setup + R"(},"retest":{"op":"all","children":)" + retest
           + R"(},"entry":{"op":"all","children":)" + entry + "}}";
}

QByteArray strategyCondition(const QByteArray& kind, const QByteArray& frame = "chart",
                             const QByteArray& compare = "gte", const QByteArray& value = "1",
                             const QByteArray& lookback = "1")
{
    // The kind, frame and compare texts get quotes here, but value and lookback do not. A caller
    // can so pass 1.5 for a real number or "\"5\"" for a JSON string, and test how wrong types are
    // refused.
    return R"({"kind":")" + kind + R"(","frame":")" + frame + R"(","compare":")" + compare + R"(","value":)" + value
           + R"(,"lookback":)" + lookback + "}";
}

// `count` zel conditions as a list body.
QByteArray strategyConditions(int count, const QByteArray& frame = "chart")
{
    // Joining puts commas between the items and none at the end, so a count of 1 gives a list of
    // one and a count of 0 would give "[]".
    QByteArrayList items;
    for (int i = 0; i < count; ++i) {
        items << strategyCondition("zel", frame);
    }
    return "[" + items.join(',') + "]";
}

class TestStrategyRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultsHaveTheFormatsShape()
    {
        const Json rules = ws::defaultStrategyRules();
        // The comparison is made on the encoded text, so it also holds the order of the members
        // and the spelling of the numbers, such as 55 and not 55.0.
        QCOMPARE(QByteArray(velk::models::encodeJson(rules)),
                 QByteArray(R"({"version":1,"enabled":false,"expiryBars":20,"entryOnRetestBar":true,)"
                            R"("trend":{"op":"all","children":[]},)"
                            R"("setup":{"op":"all","children":[{"kind":"blockPressure","frame":"chart","compare":"gt","value":55,"lookback":1}]},)"
                            R"("retest":{"op":"all","children":[{"kind":"blockTouch","frame":"chart","compare":"gte","value":1,"lookback":1}]},)"
                            R"("entry":{"op":"all","children":[{"kind":"zel","frame":"chart","compare":"gte","value":1,"lookback":1},)"
                            R"({"kind":"signedDelta","frame":"chart","compare":"gt","value":1700,"lookback":1}]}})"));
        // The defaults are switched off, and then the entry timeframe is not held against the
        // rules: even "chart" and an empty name pass. The "chart entry" row in validation_data()
        // shows the same name refused once the rules are on.
        for (const char* entry : {"chart", "M1", "M5", "H4", "W1", ""}) {
            QCOMPARE(ws::strategyRulesError(rules, QString::fromLatin1(entry)), std::nullopt);
        }
        // Adding or removing a rule kind changes this count. The cast gives both sides of the
        // comparison the type that size() returns.
        QCOMPARE(ws::strategyRuleKinds().size(), std::size_t(23));
        // signedDelta is both windowed and numeric, which fits the validation row that gives it a
        // lookback of 3. rsi is numeric without a window, and a kind that does not exist is not
        // numeric.
        QVERIFY(ws::windowedRule("signedDelta") && ws::numericRule("signedDelta"));
        QVERIFY(!ws::windowedRule("rsi") && ws::numericRule("rsi") && !ws::numericRule("nope"));
    }

    void clone()
    {
        // A null value stands for "nothing given" and yields the defaults. The other values that
        // are not objects, a list and a text below, yield an empty object instead.
        QCOMPARE(ws::cloneStrategyRules(Json()), ws::defaultStrategyRules());
        const Json source = strategyJson(R"({"z":1.0,"a":[1,2.5],"version":1})");
        const Json copy = ws::cloneStrategyRules(source);
        // Order and number types survive the copy: z stays ahead of a, and 1.0 does not shrink to
        // 1.
        QCOMPARE(QByteArray(velk::models::encodeJson(copy)), QByteArray(R"({"z":1.0,"a":[1,2.5],"version":1})"));
        const Json fromList = ws::cloneStrategyRules(strategyJson("[1,2]"));
        QCOMPARE(fromList, Json::object());
        // The empty object fails the validator at its first check, so a value of the wrong type
        // shows up as an error and does not quietly become the default rules.
        QCOMPARE(ws::strategyRulesError(fromList, u"M5"_s),
                 std::optional<QString>(u"Choose a setup lifetime from 1 to 500 whole candles."_s));
        QCOMPARE(ws::cloneStrategyRules(Json("text")), Json::object());
    }

    void step_data()
    {
        // Each row gives a frame name and its length in seconds, where 0 means that the name has
        // no fixed length. For H2 that is 2 x 3600 = 7200.
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("H2") << u"H2"_s << qint64(7200);
        QTest::newRow("M2") << u"M2"_s << qint64(120);
        // A day is written "D" without a number. "D1" further down yields 0, as does "W1".
        QTest::newRow("D") << u"D"_s << qint64(86400);
        QTest::newRow("chart") << u"chart"_s << qint64(0);
        QTest::newRow("M30 table") << u"M30"_s << qint64(1800);
        QTest::newRow("D1") << u"D1"_s << qint64(0);
        QTest::newRow("W1") << u"W1"_s << qint64(0);
        QTest::newRow("X") << u"X"_s << qint64(0);
        QTest::newRow("Hx") << u"Hx"_s << qint64(0);
        // Twenty nines are about 10 to the power of 20, more than a 64-bit integer holds. The
        // result has to be 0 and not a wrapped number.
        QTest::newRow("huge") << u"H99999999999999999999"_s << qint64(0);
        // Digits alone count.
        QTest::newRow("M-1") << u"M-1"_s << qint64(0);
        // QString's own number parsing accepts a sign and surrounding spaces, so this row and the
        // next two hold a stricter rule than toInt() alone would give.
        QTest::newRow("M+5") << u"M+5"_s << qint64(0);
        QTest::newRow("H 5") << u"H 5"_s << qint64(0);
        QTest::newRow("M5 trailing space") << u"M5 "_s << qint64(0);
        // A leading zero is still made of digits and is accepted: 7 x 3600 = 25200.
        QTest::newRow("H07") << u"H07"_s << qint64(25200);
    }
    void step()
    {
        QFETCH(QString, name);
        QFETCH(qint64, seconds);
        QCOMPARE(ws::strategyRuleStep(name), seconds);
    }

    void validation_data()
    {
        // Each row holds the rules as text, the entry timeframe and the expected message. An empty
        // message means that the rules are accepted.
        QTest::addColumn<QByteArray>("rules");
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("message");
        // This message answers for more than the lifetime: the rows below also expect it for a
        // wrong version and for an entryOnRetestBar that is not a boolean.
        const QString lifetime = u"Choose a setup lifetime from 1 to 500 whole candles."_s;
        const QString stage = u"Each stage needs a condition group."_s;
        const QString required = u"Add setup and entry conditions before enabling advanced rules."_s;
        const QString warmUp = u"Use up to four higher timeframes within 100,000 warm-up candles."_s;
        const QString nodes = u"Use at most 64 rule nodes and four group levels."_s;
        const QString group = u"Each group needs ALL or ANY and 1\u201316 conditions."_s;
        const QString condition = u"Check the condition, threshold and lookback (1\u2013100 candles)."_s;
        const QString block = u"Selected order-block conditions use the current entry candle."_s;
        const QString threshold = u"Check the condition threshold."_s;
        const QString match = u"Use must match / must not match, and one candle for current trend or threshold conditions."_s;
        const QString multiple = u"Choose the entry timeframe or an exact higher-timeframe multiple."_s;

        QTest::newRow("valid enabled") << strategyRulesWith("", "") << QByteArray("M5") << QString();
        QTest::newRow("version 2") << strategyRulesWith("", "", true, R"("version":2,"expiryBars":20,"entryOnRetestBar":true)")
                                   << QByteArray("M5") << lifetime;
        QTest::newRow("retest flag as text")
            << strategyRulesWith("", "", true, R"("version":1,"expiryBars":20,"entryOnRetestBar":"true")") << QByteArray("M5")
            << lifetime;
        QTest::newRow("lifetime 2.5") << strategyRulesWith("", "", true, R"("version":1,"expiryBars":2.5,"entryOnRetestBar":true)")
                                      << QByteArray("M5") << lifetime;
        // 501 is the first whole number above the range, while 2.5 in the row before lies inside
        // it and fails because it is not whole.
        QTest::newRow("lifetime 501") << strategyRulesWith("", "", true, R"("version":1,"expiryBars":501,"entryOnRetestBar":true)")
                                      << QByteArray("M5") << lifetime;
        QTest::newRow("lifetime as text") << strategyRulesWith("", "", true, R"("version":1,"expiryBars":"20","entryOnRetestBar":true)")
                                          << QByteArray("M5") << lifetime;
        // The shape is checked even while the rules are off: enabled is false here, and the trend
        // stage without its children list is still refused.
        QTest::newRow("stage without list")
            << QByteArray(R"({"version":1,"enabled":false,"expiryBars":20,"entryOnRetestBar":true,"trend":{"op":"all"}})")
            << QByteArray("M5") << stage;
        // Of the four stages, enabled rules need conditions in setup and entry. Trend is empty in
        // the stock rules, and retest may be emptied too.
        QTest::newRow("empty stage passes") << strategyRulesWith("retest", "[]") << QByteArray("M5") << QString();
        QTest::newRow("setup emptied") << strategyRulesWith("setup", "[]") << QByteArray("M5") << required;
        QTest::newRow("setup emptied while off") << strategyRulesWith("setup", "[]", false) << QByteArray("M5") << QString();
        // The searched text names the trend stage, so the other three keep "all". The op is
        // present but unknown, and gets the same message as a group of the wrong size.
        QTest::newRow("stage op missing")
            << strategyRulesWith("", "").replace(R"("trend":{"op":"all")", R"("trend":{"op":"some")") << QByteArray("M5") << group;
        // A stage may be empty, but a group nested inside one may not.
        QTest::newRow("empty nested group") << strategyRulesWith("trend", R"([{"op":"any","children":[]}])") << QByteArray("M5") << group;
        // 17 is one more than a group may hold. With the 7 stock nodes the total is 24, far below
        // 64, so the group limit alone is hit.
        QTest::newRow("17 children") << strategyRulesWith("trend", strategyConditions(17)) << QByteArray("M5") << group;
        // An entry that is no object at all is reported as a node problem, not as a bad condition.
        QTest::newRow("node not an object") << strategyRulesWith("trend", "[3]") << QByteArray("M5") << nodes;
        // Four groups are nested below the trend stage, which puts the zel condition on the fifth
        // level. The next row has one group fewer, so its condition sits on the fourth level and
        // passes.
        QTest::newRow("depth 5")
            << strategyRulesWith("trend", R"([{"op":"all","children":[{"op":"all","children":[{"op":"all","children":[{"op":"all","children":[)"
                                          + strategyCondition("zel") + "]}]}]}]}]")
            << QByteArray("M5") << nodes;
        QTest::newRow("depth 4 condition")
            << strategyRulesWith("trend", R"([{"op":"all","children":[{"op":"all","children":[{"op":"all","children":[)"
                                          + strategyCondition("zel") + "]}]}]}]")
            << QByteArray("M5") << QString();
        // From here on most rows change one field of a single trend condition, so the expected
        // message can be traced to that field.
        QTest::newRow("unknown kind") << strategyRulesWith("trend", "[" + strategyCondition("magic") + "]") << QByteArray("M5") << condition;
        // strategyRuleStep() does give M2 a length of 120 seconds, but a condition may not use it.
        // The message also shows that the frame name is judged before its relation to the M5
        // entry.
        QTest::newRow("unknown frame") << strategyRulesWith("trend", "[" + strategyCondition("zel", "M2") + "]") << QByteArray("M5") << condition;
        QTest::newRow("unknown compare") << strategyRulesWith("trend", "[" + strategyCondition("zel", "chart", "eq") + "]") << QByteArray("M5") << condition;
        QTest::newRow("negative value") << strategyRulesWith("trend", "[" + strategyCondition("rsi", "chart", "gt", "-1") + "]") << QByteArray("M5") << condition;
        QTest::newRow("value as text") << strategyRulesWith("trend", "[" + strategyCondition("rsi", "chart", "gt", "\"5\"") + "]") << QByteArray("M5") << condition;
        QTest::newRow("lookback 101") << strategyRulesWith("trend", "[" + strategyCondition("bos", "chart", "gte", "1", "101") + "]") << QByteArray("M5") << condition;
        QTest::newRow("lookback 1.5") << strategyRulesWith("trend", "[" + strategyCondition("bos", "chart", "gte", "1", "1.5") + "]") << QByteArray("M5") << condition;
        // The frame H1 is accepted for other kinds; it is blockTouch that has to stay on the chart
        // frame.
        QTest::newRow("blockTouch on H1") << strategyRulesWith("retest", "[" + strategyCondition("blockTouch", "H1") + "]") << QByteArray("M5") << block;
        // 101 passes the general check for a non-negative number and then fails the limit of the
        // kind itself, hence the other message. The same holds for zel with 2 in the next row.
        QTest::newRow("rsi at 101") << strategyRulesWith("trend", "[" + strategyCondition("rsi", "chart", "gt", "101") + "]") << QByteArray("M5") << threshold;
        QTest::newRow("zel at 2") << strategyRulesWith("trend", "[" + strategyCondition("zel", "chart", "gte", "2") + "]") << QByteArray("M5") << threshold;
        QTest::newRow("bos with gt") << strategyRulesWith("trend", "[" + strategyCondition("bos", "chart", "gt") + "]") << QByteArray("M5") << match;
        // emaTrend must look at one candle, while signedDelta in the next row is windowed and may
        // look at three.
        QTest::newRow("emaTrend lookback 3") << strategyRulesWith("trend", "[" + strategyCondition("emaTrend", "chart", "gte", "1", "3") + "]") << QByteArray("M5") << match;
        QTest::newRow("signedDelta lookback 3") << strategyRulesWith("trend", "[" + strategyCondition("signedDelta", "chart", "gt", "900", "3") + "]") << QByteArray("M5") << QString();
        QTest::newRow("M5 entry with H4") << strategyRulesWith("trend", "[" + strategyCondition("zel", "H4") + "]") << QByteArray("M5") << QString();
        // A higher frame has to be a whole multiple of the entry frame. M10 is 600 seconds and M3
        // is 180, which leaves 60 over, so no whole number of M3 candles fills an M10 candle.
        QTest::newRow("M3 entry with M10") << strategyRulesWith("trend", "[" + strategyCondition("zel", "M10") + "]") << QByteArray("M3") << multiple;
        // M1 is shorter than the M5 entry, so it cannot be a multiple of it.
        QTest::newRow("M5 entry with M1") << strategyRulesWith("trend", "[" + strategyCondition("zel", "M1") + "]") << QByteArray("M5") << multiple;
        QTest::newRow("chart entry") << strategyRulesWith("", "") << QByteArray("chart") << multiple;
        QTest::newRow("chart entry while off") << strategyRulesWith("", "", false) << QByteArray("chart") << QString();
        // One D candle spans 86400 / 60 = 1440 M1 candles, so a warm-up of 100,000 has room for
        // just 69 of them. The next row shows that this is not checked while the rules are off.
        QTest::newRow("M1 entry with D") << strategyRulesWith("trend", "[" + strategyCondition("zel", "D") + "]") << QByteArray("M1") << warmUp;
        QTest::newRow("M1 entry with D while off") << strategyRulesWith("trend", "[" + strategyCondition("zel", "D") + "]", false) << QByteArray("M1") << QString();
        QByteArray five = "[" + strategyCondition("zel", "M10") + "," + strategyCondition("zel", "M15") + ","
                                + strategyCondition("zel", "M30") + "," + strategyCondition("zel", "H1") + ","
                                + strategyCondition("zel", "H4") + "]";
        // Unlike the warm-up length, the number of distinct higher frames is checked even while
        // the rules are off.
        QTest::newRow("five higher frames while off") << strategyRulesWith("trend", five, false) << QByteArray("M5") << warmUp;
        // replace() changes `five` in place, so this row must stay after the one that needs five
        // frames. With M10 turned into H4, H4 appears twice and the distinct frames are M15, M30,
        // H1 and H4, which is the permitted four.
        QTest::newRow("four higher frames twice") << strategyRulesWith("trend", five.replace("\"M10\"", "\"H4\"")) << QByteArray("M5") << QString();
    }
    void validation()
    {
        QFETCH(QByteArray, rules);
        QFETCH(QByteArray, entry);
        QFETCH(QString, message);
        // The validator returns no value when it accepts the rules. value_or() turns that into the
        // empty text which the table uses for "accepted".
        const std::optional<QString> error = ws::strategyRulesError(strategyJson(rules), QString::fromLatin1(entry));
        QCOMPARE(error.value_or(QString()), message);
    }

    void nodeLimit()
    {
        // The four stage groups and the three stock conditions are 7 nodes;
        // 57 more in the trend stage (3 groups of 16 and one of 5, plus 4
        // groups) make 64.
        auto trend = [](int lastGroup) -> QByteArray {
            QByteArray body = "[";
            for (int i = 0; i < 3; ++i) {
                body += R"({"op":"all","children":)" + strategyConditions(16) + "},";
            }
            return body + R"({"op":"all","children":)" + strategyConditions(lastGroup) + "}]";
        };
        const QString nodes = u"Use at most 64 rule nodes and four group levels."_s;
        QCOMPARE(ws::strategyRulesError(strategyJson(strategyRulesWith("trend", trend(5))), u"M5"_s), std::nullopt);
        // One more condition makes 65 nodes. The last group holds 6, well under its own limit of
        // 16, so the total is what gets refused.
        QCOMPARE(ws::strategyRulesError(strategyJson(strategyRulesWith("trend", trend(6))), u"M5"_s),
                 std::optional<QString>(nodes));
    }

    void summary()
    {
        // While the rules are off, the summary is this one line and the stages are not listed.
        QCOMPARE(ws::strategyRuleSummary(ws::defaultStrategyRules()), QStringList{u"Original Tessary rules"_s});
        Json enabledDefaults = ws::defaultStrategyRules();
        enabledDefaults["enabled"] = true;
        // Switched on, the same rules give one line for each stage in running order and a last one
        // for the lifetime. The children of an "all" group are joined with AND, and an empty stage
        // gets its own wording.
        QCOMPARE(ws::strategyRuleSummary(enabledDefaults),
                 (QStringList{u"Trend filter: No extra filter"_s,
                              u"Qualify setup: (Buyer / seller control \u00b7 entry timeframe \u00b7 > 55 \u00b7 1 candle(s))"_s,
                              u"Wait for retest: (Order-block retest \u00b7 entry timeframe \u00b7 \u2265 1 \u00b7 1 candle(s))"_s,
                              u"Confirm entry: (ZEL confirmation \u00b7 entry timeframe \u00b7 \u2265 1 \u00b7 1 candle(s)) AND "
                              u"(Synthetic delta \u00b7 entry timeframe \u00b7 > 1700 \u00b7 1 candle(s))"_s,
                              u"Expires after 20 entry candles. Entry may confirm on the retest candle."_s}));

        // The replacement names the entry stage, so the nested group keeps "all" while the stage
        // itself becomes "any". That lets the test tell the joining word of the stage from that of
        // the group.
        const Json rules = strategyJson(strategyRulesWith(
            "entry",
            "[" + strategyCondition("zel") + R"(,{"op":"all","children":[)" + strategyCondition("rsi", "H4", "lt", "30.5")
                + "]}]",
            true, R"("version":1,"expiryBars":20,"entryOnRetestBar":false)")
                                            .replace(R"("entry":{"op":"all")", R"("entry":{"op":"any")"));
        const QStringList lines = ws::strategyRuleSummary(rules);
        // The nested group adds its own parentheses even around a single child, hence the doubled
        // ones around RSI. value(3) gives an empty text if the list is too short, so the test
        // fails with a message and does not stop on a bad index.
        QCOMPARE(lines.value(3), u"Confirm entry: (ZEL confirmation \u00b7 entry timeframe \u00b7 \u2265 1 \u00b7 1 "
                                         u"candle(s)) OR ((RSI \u00b7 H4 UTC \u00b7 < 30.5 \u00b7 1 candle(s)))"_s);
        QVERIFY(lines.value(4).endsWith(u"Entry requires a later candle."_s));

        // What the editor can hold while the member types.
        const Json odd = strategyJson(strategyRulesWith(
            "trend", R"([{"kind":"magic","frame":"M5","compare":"eq","value":null,"lookback":"x"}])", true,
            R"("version":1,"expiryBars":null,"entryOnRetestBar":true)"));
        const QStringList oddLines = ws::strategyRuleSummary(odd);
        // An unknown kind is shown as it is written, an unknown compare becomes a question mark,
        // and a null value or a lookback of the wrong type becomes a dash. The summary has to cope
        // with rules that the validator would refuse.
        QCOMPARE(oddLines.value(0), u"Trend filter: (magic \u00b7 M5 UTC \u00b7 ? \u2014 \u00b7 \u2014 candle(s))"_s);
        QCOMPARE(oddLines.value(4), u"Expires after \u2014 entry candles. Entry may confirm on the retest candle."_s);
    }
};

} // namespace

// The class with Q_OBJECT is declared in a .cpp, so the output of moc has to be included after it;
// without that include its meta-object code would be missing at link time.
VELK_TEST_GUILESS_MAIN(TestStrategyRules)
#include "test_strategy_rules.moc"
