/*
 * Tests the readers that turn a decoded research result into typed records, and the CSV export of
 * its trades. JSON text goes through decodeJson, then through one reader, and the fields are
 * compared. The common thread is tolerance: a value of the wrong type becomes empty or absent, and
 * a list item that is not a map is dropped, while the rest of the record is still read.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/research/research_record.h"

#include <QtTest>

using velk::Json;
using velk::workspace::researchCsv;
using velk::workspace::researchPlainText;
using velk::workspace::researchReport;
using velk::workspace::researchResult;
using velk::workspace::researchTrade;
using velk::workspace::researchTradeMaps;

namespace {

Json decoded(const QByteArray& text)
{
    return velk::models::decodeJson(text);
}

// The 26 columns in their fixed order. Each row has a cell for every one of them, so a new column
// also changes the expected rows below.
const QString csvHeader = QStringLiteral(
    "time,bull,signal,entry,entryFill,stop,target,riskCash,units,outcome,exitTime,exitFill,pnl,gross,costs,r,bars,"
    "buyers,sellers,delta,stopSource,ambiguous,realized,remainingUnits,activeStop,breakevenTime");

} // namespace

class TestResearchRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The list holds a filled trade, a bare 5 and an empty map. The 5 gives no row; the empty map
    // gives a row of 26 empty cells.
    void csvOfEveryKindOfCell()
    {
        const Json result = decoded("{\"report\":{\"trades\":["
                                    "{\"time\":1735664400,\"bull\":false,\"signal\":\"Sweep, \\\"A\\\"\\nretest\","
                                    "\"entry\":2345.5,\"entryFill\":3.0,\"units\":12,\"outcome\":\"Open\","
                                    "\"pnl\":-80.25,\"stopSource\":null,\"ambiguous\":true,\"r\":1e-7},"
                                    "5,{}]}}");
        // Makes sure the nested escapes decode to a comma, real quotes and a real line break, the
        // characters that make CSV quoting necessary.
        QCOMPARE(result["report"]["trades"][0]["signal"], "Sweep, \"A\"\nretest");
        // 25 empty cells with a comma each and a last one without, 26 in all.
        const QString empty26 = QStringLiteral("\"\",").repeated(25) + QStringLiteral("\"\"");
        // Every data cell is quoted and inner quotes are doubled; the line break stays as it is
        // inside its cell. A null such as stopSource looks the same as a missing key. Rows are
        // joined by line breaks, with none after the last.
        const QString expected = csvHeader + QStringLiteral("\n")
            + QStringLiteral("\"1735664400\",\"false\",\"Sweep, \"\"A\"\"\nretest\",\"2345.5\",\"3.0\",\"\",\"\",\"\","
                             "\"12\",\"Open\",\"\",\"\",\"-80.25\",\"\",\"\",\"1e-7\",\"\",\"\",\"\",\"\",\"\","
                             "\"true\",\"\",\"\",\"\",\"\"\n")
            + empty26;
        QCOMPARE(researchCsv(researchTradeMaps(result)), expected);
        // The raw list still contains the 5, so researchCsv() must drop items that are not maps by
        // itself.
        QCOMPARE(researchCsv(result["report"]["trades"]), expected);
    }

    void csvWithoutTrades_data()
    {
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("empty list") << QByteArray(R"({"report":{"trades":[]}})");
        QTest::newRow("trades not a list") << QByteArray(R"({"report":{"trades":{"time":1}}})");
        QTest::newRow("report not a map") << QByteArray(R"({"report":[{"time":1}]})");
    }

    void csvWithoutTrades()
    {
        QFETCH(QByteArray, result);
        // The line break after the header is there even when no row follows.
        QCOMPARE(researchCsv(researchTradeMaps(decoded(result))), csvHeader + QStringLiteral("\n"));
    }

    void plainTextIsTheValuesOwnText_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("text"); // a null string: none
        QTest::newRow("integer") << QByteArray("12") << QStringLiteral("12");
        QTest::newRow("negative integer") << QByteArray("-3") << QStringLiteral("-3");
        QTest::newRow("fraction written as 3.0") << QByteArray("3.0") << QStringLiteral("3.0");
        QTest::newRow("shortest fraction") << QByteArray("0.30000000000000004") << QStringLiteral("0.30000000000000004");
        QTest::newRow("false") << QByteArray("false") << QStringLiteral("false");
        QTest::newRow("text") << QByteArray(R"("a b")") << QStringLiteral("a b");
        QTest::newRow("list") << QByteArray("[1,{\"a\":2}]") << QStringLiteral("[1,{\"a\":2}]");
        // QString() is null, not merely empty, and isNull() below tells the two apart: this row
        // expects no text at all.
        QTest::newRow("null") << QByteArray("null") << QString();
    }

    void plainTextIsTheValuesOwnText()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, text);
        const std::optional<QString> plain = researchPlainText(decoded(value));
        QCOMPARE(plain.has_value(), !text.isNull());
        if (plain) {
            QCOMPARE(*plain, text);
        }
    }

    // Conversion goes one way: a number is accepted where text is kept (warmup 300 becomes "300"),
    // but text is not accepted where a number is wanted (count "12" becomes absent).
    void readersCoerceWhatTheyRead()
    {
        const Json result = decoded(R"({"instrument":"XAU_USD","count":"12","warmup":300,"first":1.5e9,
            "days":[{"day":"2025-01-02","net":-4,"trades":3},7,{"day":5}],
            "months":[{"month":"2025-01","pnl":10,"net":8},{"month":"2025-02","pnl":6}],
            "report":{"net":12.5,"winRate":"55","profitFactor":2,"profitFactorInfinite":"true","partialCloses":4,
                      "wins":10,"long":[1],"short":{"count":3,"winRate":40,"net":-2},
                      "equity":[{"time":1,"value":2},{"time":"2","value":3},{"time":3},5,{"time":4,"value":1.5}]}})");
        const auto read = researchResult(result);
        QCOMPARE(read.instrument, QStringLiteral("XAU_USD"));
        QVERIFY(!read.count);
        QCOMPARE(read.warmup, QStringLiteral("300"));
        QCOMPARE(read.first, 1.5e9);
        // The 7 is dropped, but the map whose day is a number stays, with an empty day.
        QCOMPARE(read.days.size(), std::size_t(2));
        QCOMPARE(read.days[0].net, -4.0);
        QCOMPARE(read.days[0].trades, QStringLiteral("3"));
        QCOMPARE(read.days[1].day, QString());
        // shown() prefers net, 8 over a pnl of 10, and falls back to pnl when the month has no
        // net.
        QCOMPARE(read.months[0].shown(), 8.0);
        QCOMPARE(read.months[1].shown(), 6.0);

        const auto report = researchReport(result);
        QCOMPARE(report.net, 12.5);
        QVERIFY(!report.winRate);
        QVERIFY(!report.profitFactorInfinite);
        QCOMPARE(report.partialCloses, QStringLiteral("4"));
        QCOMPARE(report.wins, QStringLiteral("10"));
        QVERIFY(!report.losses);
        // A side that is not a map reads as one with nothing set, without disturbing the other
        // side.
        QVERIFY(!report.longSide.count && !report.longSide.net);
        QCOMPARE(report.shortSide.count, QStringLiteral("3"));
        QCOMPARE(report.shortSide.net, -2.0);
        // Of five points two survive, at times 1 and 4. The others have a text time, no value, or
        // are not a map.
        QCOMPARE(report.equity.size(), std::size_t(2));
        QCOMPARE(report.equity[1].time, 4.0);

        // A report that is not a map gives an empty record instead of failing.
        QVERIFY(researchReport(decoded(R"({"report":[1]})")).equity.empty());
        QCOMPARE(researchReport(decoded(R"({"report":{"profitFactorInfinite":true}})")).profitFactorInfinite, true);
    }

    void tradeFlagsHoldOnlyForExactlyTrue_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("holds");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("text") << QByteArray(R"("true")") << false;
        QTest::newRow("one") << QByteArray("1") << false;
        QTest::newRow("null") << QByteArray("null") << false;
    }

    void tradeFlagsHoldOnlyForExactlyTrue()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, holds);
        // Puts the same value into both flags, so one row covers the two.
        const auto trade = researchTrade(decoded("{\"bull\":" + value + ",\"ambiguous\":" + value + "}"));
        QCOMPARE(trade.bull, holds);
        QCOMPARE(trade.ambiguous, holds);
    }

    void tradeListsReadOnlyMaps()
    {
        // Mixes good and bad items at each level of nesting, to show that dropping one leaves its
        // neighbours and its parent intact.
        const auto trade = researchTrade(decoded(R"({"time":5,"signal":7,"outcome":"Open",
            "partials":[{"rr":1.5,"percent":50,"time":null,"pnl":3},"x"],
            "ruleTrace":[{"stage":"Entry","passed":true,"conditions":[{"condition":"ZEL","frame":"M5","passed":1},2,
                                                                      {"condition":"OB","actual":0.5,"passed":true}]}],
            "zelSignals":{"signal":"up"}})"));
        QCOMPARE(trade.time, 5.0);
        QCOMPARE(trade.signal, QString());
        QVERIFY(trade.open());
        QCOMPARE(trade.partials.size(), std::size_t(1));
        QCOMPARE(trade.partials[0].rr, QStringLiteral("1.5"));
        QVERIFY(!trade.partials[0].time);
        QCOMPARE(trade.ruleTrace.size(), std::size_t(1));
        QVERIFY(trade.ruleTrace[0].passed);
        // The bare 2 is dropped, which moves the OB condition from index 2 to 1.
        QCOMPARE(trade.ruleTrace[0].conditions.size(), std::size_t(2));
        // A passed of 1 does not count as true, the same strict rule as for bull and ambiguous.
        QVERIFY(!trade.ruleTrace[0].conditions[0].passed);
        QVERIFY(!trade.ruleTrace[0].conditions[0].actual);
        QCOMPARE(trade.ruleTrace[0].conditions[1].actual, QStringLiteral("0.5"));
        // A map where a list belongs reads as an empty list; it is not taken for a single item.
        QVERIFY(trade.zelSignals.empty());
    }
};

VELK_TEST_GUILESS_MAIN(TestResearchRecord)
#include "test_research_record.moc"
