/*
 * Checks how ChartFrame::parse turns a chart reply into bars and a kept payload, and which replies
 * it refuses with what message. A ChartRig holds its own copy of the chart fixture beside a clock
 * standing at the fixtures' service time; a test edits that copy and parses it anew. outcome()
 * reduces the parse to one string, so a table row needs only a change and the expected result. The
 * rows start from a reply that parses, so a refusal comes from the change the row makes. The last
 * test covers the chart_models helpers on their own.
 */
#include "app/terminal/chart_frame.h"
#include "app/terminal/chart_models.h"
#include "tests/app/terminal/terminal_fixtures.h"
#include "tests/support/test_main.h"

using namespace velk;
using namespace velk::app;
using namespace velk::testing;

namespace {

// Stands for a parse that threw nothing. It must differ from QString(), which the tables use for a
// refusal whose message is empty.
const QString accepted = QStringLiteral("(accepted)");
const QString stale = QStringLiteral("Chart history is stale.");
const QString invalid = QStringLiteral("Invalid candle history.");
const QString incomplete = QStringLiteral("Incomplete broker values.");

struct ChartRig : TerminalRig {
    Json reply = terminalFixture(QStringLiteral("chart"));

    ChartFrame frame(const QString& timeframe = QStringLiteral("M5")) const
    {
        return ChartFrame::parse(reply, timeframe, clock);
    }
    // Parses the reply as it stands at the call, so edits made between two calls count. Only a
    // FormatError becomes text here; other exceptions pass through.
    QString outcome(const QString& timeframe = QStringLiteral("M5")) const
    {
        return formatErrorOf([&] { frame(timeframe); }).value_or(accepted);
    }
};

// A list of `count` copies of `entry`, as JSON text.
QString repeated(int count, const QString& entry)
{
    // Three copies of 7 give [7,7,7] and a count of 0 gives [], since the commas stand only
    // between entries.
    QStringList items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        items << entry;
    }
    return u'[' + items.join(u',') + u']';
}

} // namespace

class TestChartFrame : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fixtureFrame()
    {
        ChartRig rig;
        const ChartFrame frame = rig.frame();
        QCOMPARE(frame.bars().size(), std::size_t(3));
        const Bar& last = frame.bars().back();
        // Bar times are in seconds, unlike receivedAt, which is in milliseconds. This bar starts
        // 300 s, one M5 step, before the service time of 1767225600 s.
        QCOMPARE(last.time, 1767225300.0);
        QCOMPARE(last.open, 2649.8);
        QCOMPARE(last.high, 2650.7);
        QCOMPARE(last.low, 2649.1);
        QCOMPARE(last.close, 2650.45);
        // Every key stays for the painter, in the order received.
        QCOMPARE(frame.payload(), rig.reply);
        // A map sorted by key would begin with "candles", so this shows that the received order
        // survives.
        QCOMPARE(frame.payload().begin().key(), std::string("instrument"));
        QVERIFY(frame.payload().contains("e200"));
    }

    void payloadIsFrozen()
    {
        ChartRig rig;
        // Copied before the edits below, because the second parse needs the reply as it was first
        // received.
        const Json sent = rig.reply;
        const ChartFrame frame = rig.frame();
        rig.reply["candles"][0]["close"] = 1.0;
        rig.reply["overlays"].clear();
        rig.reply["extra"] = true;
        QCOMPARE(frame.payload().at("candles").at(0).at("close"), Json(2650.2));
        QCOMPARE(frame.payload().at("overlays").size(), std::size_t(2));
        QVERIFY(!frame.payload().contains("extra"));
        static_assert(std::is_same_v<decltype(frame.payload()), const Json&>);

        // Taking the reply over keeps the same contents.
        Json owned = sent;
        // This parse may take the contents of `owned`, so the comparison uses `sent`, which was
        // never moved from.
        const ChartFrame moved = ChartFrame::parse(std::move(owned), QStringLiteral("M5"), rig.clock);
        QCOMPARE(moved.payload(), sent);
    }

    void receivedAtWindow_data()
    {
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("timeframe");
        QTest::addColumn<QString>("error");
        // The service time is 1767225600000, so this reply is 119,999 ms old, the last age that
        // still passes; one millisecond more, in the next row, is stale.
        QTest::newRow("119,999 ms old") << R"([["chart", "/receivedAt", 1767225480001]])" << "M5" << accepted;
        QTest::newRow("120,000 ms old") << R"([["chart", "/receivedAt", 1767225480000]])" << "M5" << stale;
        QTest::newRow("5,001 ms ahead") << R"([["chart", "/receivedAt", 1767225605001]])" << "M5" << stale;
        QTest::newRow("receivedAt with a fraction") << R"([["chart", "/receivedAt", 1767225590000.5]])" << "M5"
                                                    << stale;
        // The empty list changes nothing: the fixture is an M5 reply, and only the timeframe asked
        // for differs.
        QTest::newRow("another timeframe") << "[]" << "M15" << stale;
        QTest::newRow("no timeframe") << R"([["chart", "/timeframe"]])" << "M5" << stale;
        // An empty JSON pointer names the whole document, so the reply itself becomes [1]. It gets
        // the same sentence as an old reply.
        QTest::newRow("reply a list") << R"([["chart", "", [1]]])" << "M5" << stale;
    }

    void receivedAtWindow()
    {
        QFETCH(QString, changes);
        QFETCH(QString, timeframe);
        QFETCH(QString, error);
        ChartRig rig;
        applyChanges({{"chart", &rig.reply}}, changes);
        QCOMPARE(rig.outcome(timeframe), error);
    }

    void candleAndOverlayChecks_data()
    {
        QTest::addColumn<QString>("changes");
        // Holds a sentence, `accepted`, or QString() for a refusal with an empty message. Broken
        // values mostly have a sentence; a wrong structure or an exceeded limit has none.
        QTest::addColumn<QString>("error");
        QTest::newRow("low 0") << R"([["chart", "/candles/0/low", 0]])" << invalid;
        QTest::newRow("negative volume") << R"([["chart", "/candles/1/volume", -1]])" << invalid;
        // The lower bound of volume: 0 passes and -1 does not, whereas a low of 0 is already
        // refused.
        QTest::newRow("volume 0") << R"([["chart", "/candles/1/volume", 0]])" << accepted;
        // The last candle closes at 2650.45, so a high of 2650.4 no longer covers the close.
        QTest::newRow("high below close") << R"([["chart", "/candles/2/high", 2650.4]])" << invalid;
        QTest::newRow("low above open") << R"([["chart", "/candles/1/low", 2650.3]])" << invalid;
        QTest::newRow("time 0") << R"([["chart", "/candles/0/time", 0]])" << invalid;
        // Candle times must strictly increase: an equal time is refused just as an earlier one is
        // in the next row.
        QTest::newRow("repeated time") << R"([["chart", "/candles/1/time", 1767224700]])" << invalid;
        QTest::newRow("time going back") << R"([["chart", "/candles/2/time", 1767224000]])" << invalid;
        QTest::newRow("price as text") << R"([["chart", "/candles/0/open", "2648.1"]])" << invalid;
        QTest::newRow("no volume") << R"([["chart", "/candles/0/volume"]])" << invalid;
        QTest::newRow("no complete") << R"([["chart", "/candles/2/complete"]])" << invalid;
        QTest::newRow("complete as text") << R"([["chart", "/candles/2/complete", "false"]])" << invalid;
        QTest::newRow("no candles") << R"([["chart", "/candles", []]])"
                                    << QStringLiteral("No candle history is available.");
        QTest::newRow("candles absent") << R"([["chart", "/candles"]])" << QString();
        // The pointer token "-" appends, so the fixture's candles stay valid and only the added
        // entry is wrong. An entry that is no map is refused without the sentence that bad values
        // get.
        QTest::newRow("a candle that is a list") << R"([["chart", "/candles/-", [1767225600, 1, 1, 1, 1]]])"
                                                 << QString();
        QTest::newRow("overlays absent") << R"([["chart", "/overlays"]])" << QString();
        QTest::newRow("point price -0.5") << R"([["chart", "/overlays/0/points/1/price", -0.5]])" << incomplete;
        // An overlay point may have a price of 0, but a candle may not.
        QTest::newRow("point price 0") << R"([["chart", "/overlays/0/points/1/price", 0]])" << accepted;
        QTest::newRow("point time 0") << R"([["chart", "/overlays/1/points/0/time", 0]])" << incomplete;
        QTest::newRow("point time as text") << R"([["chart", "/overlays/1/points/0/time", "1767225000"]])"
                                            << incomplete;
        QTest::newRow("point that is a number") << R"([["chart", "/overlays/1/points/-", 3]])" << QString();
        QTest::newRow("no properties") << R"([["chart", "/overlays/1/properties"]])" << QString();
        QTest::newRow("properties a list") << R"([["chart", "/overlays/1/properties", []]])" << QString();
        QTest::newRow("no key") << R"([["chart", "/overlays/0/key"]])" << QString();
        // 500 characters is the longest key that passes; the next row goes one over.
        QTest::newRow("key of 500") << u"[[\"chart\", \"/overlays/0/key\", \"" + QString(500, u'k') + u"\"]]"
                                    << accepted;
        QTest::newRow("key of 501") << u"[[\"chart\", \"/overlays/0/key\", \"" + QString(501, u'k') + u"\"]]"
                                    << QString();
        QTest::newRow("type of 41") << u"[[\"chart\", \"/overlays/0/type\", \"" + QString(41, u't') + u"\"]]"
                                    << QString();
        // The raw string hands the escape on untouched, and the JSON decoder turns it into a real
        // NUL character at the end of the type.
        QTest::newRow("type with NUL") << R"([["chart", "/overlays/0/type", "zone\u0000"]])" << QString();
        // Each {} lacks all candle fields and would give the invalid candle sentence if it were
        // read. The empty message shows that the count is checked first.
        QTest::newRow("5,001 candles")
            << u"[[\"chart\", \"/candles\", " + repeated(5'001, QStringLiteral("{}")) + u"]]" << QString();
        QTest::newRow("15,001 overlays")
            << u"[[\"chart\", \"/overlays\", " + repeated(15'001, QStringLiteral("7")) + u"]]" << QString();
        // Every point here is valid by itself, so only the count can cause the refusal.
        QTest::newRow("5,001 points")
            << u"[[\"chart\", \"/overlays/0/points\", "
                   + repeated(5'001, QStringLiteral(R"({"time": 1767225000, "price": 2650})")) + u"]]"
            << QString();
        // The points all share one time, so this also shows that overlay points, unlike candles,
        // may repeat a time.
        QTest::newRow("5,000 points")
            << u"[[\"chart\", \"/overlays/0/points\", "
                   + repeated(5'000, QStringLiteral(R"({"time": 1767225000, "price": 2650})")) + u"]]"
            << accepted;
    }

    void candleAndOverlayChecks()
    {
        QFETCH(QString, changes);
        QFETCH(QString, error);
        ChartRig rig;
        applyChanges({{"chart", &rig.reply}}, changes);
        QCOMPARE(rig.outcome(), error);
    }

    void fiveThousandCandles()
    {
        ChartRig rig;
        Json candles = Json::array();
        for (int i = 0; i < 5'000; ++i) {
            // The candles are 60 s apart in an M5 reply and run to 1767299940, past the service
            // time; the parse accepts both.
            candles.push_back({{"time", 1'767'000'000 + i * 60}, {"open", 2650.0}, {"high", 2651.0}, {"low", 2649.0},
                               {"close", 2650.5}, {"volume", 10}, {"complete", true}});
        }
        rig.reply["candles"] = candles;
        QCOMPARE(rig.frame().bars().size(), std::size_t(5'000));
        rig.reply["candles"].push_back(candles.back());
        // Later than the last candle's 1767299940, so the order stays valid and the 5,001st candle
        // is refused for the count alone.
        rig.reply["candles"].back()["time"] = 1'767'400'000;
        QCOMPARE(rig.outcome(), QString());
    }

    void chartModels()
    {
        const Json mixed = models::decodeJson(R"([{"a": 1}, 3, "x", null])");
        // Entries that are not maps are dropped without an error, which leaves one of the four.
        const models::JsonList maps = chart_models::objects(mixed);
        QCOMPARE(maps.size(), std::size_t(1));
        QCOMPARE(maps.front(), Json({{"a", 1}}));
        QVERIFY(chart_models::objects(Json("x")).empty());
        QCOMPARE(chart_models::object(Json(3)), Json::object());
        Json map = {{"b", 2}, {"a", 1}};
        // The copy must be independent: a key added to it may not appear in `map`, which keeps its
        // two keys.
        Json copy = chart_models::object(map);
        copy["c"] = 3;
        QCOMPARE(map.size(), std::size_t(2));
        // Text is not converted, even when it reads as a number.
        QCOMPARE(chart_models::number(Json("12")), std::nullopt);
        QCOMPARE(chart_models::number(Json(12)), std::optional(12.0));

        const chart_models::FrozenJson frozen = chart_models::frozen(map);
        // The frozen value has contents of its own, so this later edit must not reach it.
        map["b"] = 5;
        QCOMPARE(frozen->at("b"), Json(2));
        QCOMPARE(frozen->begin().key(), std::string("b"));
        // Unlike object(), which turns a wrong type into an empty map, frozen() throws a
        // FormatError with an empty message.
        QCOMPARE(formatErrorOf([] { chart_models::frozen(Json::array()); }), QString());
    }
};

// Q_OBJECT is used in a source file here, so the moc output has to be included after the class for
// the test slots to be found.
VELK_TEST_GUILESS_MAIN(TestChartFrame)
#include "test_chart_frame.moc"
