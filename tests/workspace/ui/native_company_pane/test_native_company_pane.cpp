/*
 * Feeds JSON pane entries to NativeCompanyPane::read and checks what survives: which panes are
 * accepted, how row values land on bars, and which bands and fills are kept. The helpers build a
 * valid entry and a run of bars, and each case then spoils one thing, so a refusal can be traced
 * to that one change. Bars and rows meet only through their times, so the fixtures and paneBars
 * have to agree on the same start and step. Colour parsing and the style text are checked on their
 * own, without a pane.
 */
#include "workspace/ui/native_company_pane/native_company_pane.h"
#include "workspace/core/models/models.h"
#include "tests/support/test_main.h"

#include <QtTest>

#include <cmath>
#include <string>

using namespace velk::ui;
using velk::Json;
using velk::models::decodeJson;
using velk::workspace::Bar;
using velk::workspace::BarList;

namespace {

constexpr double paneStart = 1709251200; // 2024-03-01 00:00 UTC

// With the defaults the bars start at 1709251200, 1709254800, 1709258400 and 1709262000, the very
// times written out in paneColumnsFixture. Changing the start or the step here makes those rows
// miss their bars. The prices and volume are fillers that no check reads.
BarList paneBars(int count = 4, double step = 3600)
{
    BarList bars;
    for (int i = 0; i < count; ++i)
        bars.append(Bar(paneStart + i * step, 1, 2, 0.5, 1.5, 3));
    return bars;
}

// Gives an entry that read accepts as it stands. Leaving out `plots` passes a null Json, which is
// replaced by a single green plot "p"; an empty array is not null and would be kept as given.
Json paneEntry(const std::string& id, Json plots = Json())
{
    if (plots.is_null())
        plots = Json::array({Json{{"id", "p"}, {"color", "#00ff00"}}});
    return Json{{"id", id}, {"name", "Pane"}, {"plots", plots}};
}

QStringList paneIds(const QList<NativeCompanyPane>& panes)
{
    QStringList ids;
    for (const NativeCompanyPane& pane : panes)
        ids.append(pane.id());
    return ids;
}

// The ids run p0, p1 and so on without repeats, so a refusal of 25 plots comes from the count and
// not from a duplicate id.
Json panePlots(int count)
{
    Json plots = Json::array();
    for (int i = 0; i < count; ++i)
        plots.push_back(Json{{"id", "p" + std::to_string(i)}, {"color", "#112233"}});
    return plots;
}

// Rows are applied in the order listed, and several share a time on purpose, so moving one changes
// the expected values. A full row has three columns here: two for P, because it has a palette, and
// one for Q.
const char* paneColumnsFixture()
{
    return R"({
            "id": "osc", "name": "Oscillator",
            "plots": [{"id": "P", "color": "#ff0000", "colors": ["#00ff00", "#0000ff"], "style": "histogram",
                       "width": 9},
                      {"id": "Q", "color": "#ffffff", "width": "2"}],
            "rows": [{"time": 1709251200, "values": [1.5, 1, 10]},
                     {"time": 1709254800, "values": [2, 0]},
                     {"time": 1709254800, "values": [null, 1, 20]},
                     {"time": 1709258400, "values": [3, 1.5, 30, "extra"]},
                     {"time": 1709258400, "values": [4, 2, null]},
                     {"time": 1709262000, "values": [5, -1, 40]},
                     {"time": 1709262001, "values": [6, 0, 50]},
                     {"time": "1709251200", "values": [7, 0, 60]},
                     {"time": 1709251200, "values": [null, null, 11]},
                     5]
        })";
}

// Two plots and four fills, of which only the third is usable. The test appends more fills behind
// these, so their position at the front matters for its count.
const char* paneBandsFixture()
{
    return R"({
            "id": "osc", "name": "",
            "plots": [{"id": "P", "color": "#ff0000"}, {"id": "Q", "color": "#00ff00"}],
            "fills": [{"from": "P", "to": "P", "color": "#ffffff"},
                      {"from": "P", "to": "R", "color": "#ffffff"},
                      {"from": "Q", "to": "P", "color": "#ffffff20"},
                      {"from": "P", "to": "Q", "color": "white"}]
        })";
}

} // namespace

// QtTest passes column values through QVariant, so Json has to be a known metatype before
// addColumn<Json> and QFETCH can use it. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(Json)

class TestNativeCompanyPane : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void color_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QColor>("colour");
        // The last two digits are the alpha, 0x40 here. QColor's own eight-digit form puts alpha
        // first, so the text can't simply be handed to QColor.
        QTest::newRow("alpha last") << Json("#00FF0040") << true << QColor(0, 255, 0, 0x40);
        QTest::newRow("six digits opaque") << Json("#00ff00") << true << QColor(0, 255, 0, 255);
        QTest::newRow("mixed case") << Json("#aBcDeF") << true << QColor(0xab, 0xcd, 0xef);
        // From here on each value has to be refused. The text must match from first to last
        // character: blanks and line feeds are not trimmed, and only six or eight digits count.
        QTest::newRow("trailing line feed") << Json("#00FF00\n") << false << QColor();
        QTest::newRow("no hash") << Json("00FF00") << false << QColor();
        QTest::newRow("seven digits") << Json("#00FF000") << false << QColor();
        QTest::newRow("three digits") << Json("#0F0") << false << QColor();
        QTest::newRow("not hex") << Json("#00FG00") << false << QColor();
        QTest::newRow("leading blank") << Json(" #00FF00") << false << QColor();
        QTest::newRow("a number") << Json(0x00FF00) << false << QColor();
        QTest::newRow("null") << Json() << false << QColor();
    }

    void color()
    {
        QFETCH(Json, value);
        QFETCH(bool, valid);
        QFETCH(QColor, colour);
        const std::optional<QColor> read = nativeCompanyColor(value);
        QCOMPARE(read.has_value(), valid);
        // The colour column of refused rows is just a filler, and `read` is empty for them, so
        // dereferencing it has to stay behind this check.
        if (valid)
            QCOMPARE(read->rgba(), colour.rgba());
    }

    void styleText()
    {
        QCOMPARE(nativeCompanyPlotStyleText(NativeCompanyPlotStyle::line),
                 QStringLiteral("NativeCompanyPlotStyle.line"));
        QCOMPARE(nativeCompanyPlotStyleText(NativeCompanyPlotStyle::area),
                 QStringLiteral("NativeCompanyPlotStyle.area"));
    }

    void paneRules_data()
    {
        QTest::addColumn<Json>("entry");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << paneEntry("a") << true;
        // The name key must be present but may be empty, while an id must not be empty. A text of
        // 101 characters is too long for either.
        Json noName = paneEntry("a");
        noName.erase("name");
        QTest::newRow("no name") << noName << false;
        Json emptyName = paneEntry("a");
        emptyName["name"] = "";
        QTest::newRow("empty name") << emptyName << true;
        Json longName = paneEntry("a");
        longName["name"] = std::string(101, 'n');
        QTest::newRow("name of 101") << longName << false;
        QTest::newRow("empty id") << paneEntry("") << false;
        QTest::newRow("id of 100") << paneEntry(std::string(100, 'i')) << true;
        QTest::newRow("id of 101") << paneEntry(std::string(101, 'i')) << false;
        QTest::newRow("24 plots") << paneEntry("a", panePlots(24)) << true;
        QTest::newRow("25 plots") << paneEntry("a", panePlots(25)) << false;
        // The list isn't empty, but neither item is an object, so no plot is left and the pane is
        // refused.
        QTest::newRow("no plots") << paneEntry("a", Json::array({1, "x"})) << false;
        // One bad plot refuses the whole pane, wherever it stands in the list. The bad style sits
        // in the third of three plots, so checking only the first would not pass.
        Json dots = panePlots(3);
        dots[2]["style"] = "dots";
        QTest::newRow("third plot dots") << paneEntry("a", dots) << false;
        Json twice = panePlots(2);
        twice[1]["id"] = "p0";
        QTest::newRow("plot id twice") << paneEntry("a", twice) << false;
        Json badColour = panePlots(1);
        badColour[0]["color"] = "red";
        QTest::newRow("plot colour unreadable") << paneEntry("a", badColour) << false;
        Json badPalette = panePlots(1);
        badPalette[0]["colors"] = Json::array({"#ffffff", "white"});
        QTest::newRow("palette entry unreadable") << paneEntry("a", badPalette) << false;
        // Each of the 513 colours is readable, so only the length of the palette can cause the
        // refusal.
        Json bigPalette = panePlots(1);
        bigPalette[0]["colors"] = Json::array();
        for (int i = 0; i < 513; ++i)
            bigPalette[0]["colors"].push_back("#ffffff");
        QTest::newRow("palette of 513") << paneEntry("a", bigPalette) << false;
        // Not every odd value is an error: a palette that is no list, and a null style, leave the
        // pane accepted, unlike a list holding an unreadable colour.
        Json otherPalette = panePlots(1);
        otherPalette[0]["colors"] = "#ffffff";
        otherPalette[0]["style"] = nullptr;
        QTest::newRow("palette not a list, style null") << paneEntry("a", otherPalette) << true;
    }

    void paneRules()
    {
        QFETCH(Json, entry);
        QFETCH(bool, accepted);
        const QList<NativeCompanyPane> panes = NativeCompanyPane::read(Json::array({entry}), paneBars(), QString());
        QCOMPARE(panes.size(), accepted ? 1 : 0);
    }

    void firstFourEntries()
    {
        Json value = Json::array({paneEntry("1"), 7, paneEntry(""), paneEntry("3"), paneEntry("1"), paneEntry("5")});
        QCOMPARE(paneIds(NativeCompanyPane::read(value, paneBars(), QString())),
                 (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
        // A refused entry still uses up its place. The first four are "1", "", "3" and "4"; the
        // empty id drops out, and "5" is not pulled in to replace it.
        value = Json::array({paneEntry("1"), paneEntry(""), paneEntry("3"), paneEntry("4"), paneEntry("5")});
        QCOMPARE(paneIds(NativeCompanyPane::read(value, paneBars(), QString())),
                 (QStringList{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4")}));
        // Without bars there is nothing to place rows on, so no pane is returned. The next check
        // passes a bare object, which is not taken as a list of one.
        QVERIFY(NativeCompanyPane::read(value, BarList(), QString()).isEmpty());
        QVERIFY(NativeCompanyPane::read(paneEntry("1"), paneBars(), QString()).isEmpty());
    }

    // P has a palette of two (value column 0, colour column 1), Q takes
    // column 2.
    void columnsAndRows()
    {
        const Json entry = decodeJson(paneColumnsFixture());
        const QList<NativeCompanyPane> panes = NativeCompanyPane::read(Json::array({entry}), paneBars(), QString());
        QCOMPARE(panes.size(), 1);
        const NativeCompanyPlot& p = panes[0].plots()[0];
        const NativeCompanyPlot& q = panes[0].plots()[1];
        QCOMPARE(p.style(), NativeCompanyPlotStyle::histogram);
        // A width of 9 is cut to 6. Q's width is the text "2", which isn't a number, so it gets 1
        // and is not converted.
        QCOMPARE(p.width(), 6.0);
        QCOMPARE(q.width(), 1.0);
        QCOMPARE(q.style(), NativeCompanyPlotStyle::line);
        QVERIFY(!q.colorIndexes());
        QVERIFY(p.colorIndexes());
        // Bar 0: the later row keeps P's value and colour and replaces Q's.
        QCOMPARE(p.values()[0], 1.5);
        QCOMPARE((*p.colorIndexes())[0], qint16(1));
        QCOMPARE(p.colorAt(0), QColor(0, 0, 255));
        QCOMPARE(q.values()[0], 11.0);
        // Bar 1: the short row is skipped; a null value sets neither value nor colour.
        QVERIFY(std::isnan(p.values()[1]));
        QCOMPARE((*p.colorIndexes())[1], qint16(-1));
        QCOMPARE(p.colorAt(1), QColor(255, 0, 0));
        QCOMPARE(q.values()[1], 20.0);
        // Bar 2: a colour index of 1.5 is ignored, the later row's 2 is outside
        // the palette; Q keeps 30 under a later null.
        QCOMPARE(p.values()[2], 4.0);
        QCOMPARE((*p.colorIndexes())[2], qint16(-1));
        QCOMPARE(q.values()[2], 30.0);
        // Bar 3: index −1 stays on the plot's colour; the 1-second-off row misses.
        QCOMPARE(p.values()[3], 5.0);
        QCOMPARE((*p.colorIndexes())[3], qint16(-1));
        QCOMPARE(q.values()[3], 40.0);
    }

    void dailyRows_data()
    {
        QTest::addColumn<QString>("timeframe");
        QTest::addColumn<int>("bar");
        QTest::newRow("D: 17:00 of the previous day") << QStringLiteral("D") << 1;
        QTest::newRow("other timeframe: exact only") << QStringLiteral("1D") << -1;
    }

    void dailyRows()
    {
        QFETCH(QString, timeframe);
        QFETCH(int, bar);
        Json entry = paneEntry("d");
        // The row is stamped 86400 − 25200 = 61200 seconds after the first bar, 17:00 on 1 March.
        // With "D" it belongs to the bar seven hours later, at 00:00 on 2 March, which is bar 1.
        entry["rows"] = Json::array({Json{{"time", paneStart + 86400 - 7 * 3600}, {"values", Json::array({9})}}});
        const QList<NativeCompanyPane> panes =
            NativeCompanyPane::read(Json::array({entry}), paneBars(3, 86400), timeframe);
        QCOMPARE(panes.size(), 1);
        const std::vector<double>& values = panes[0].plots()[0].values();
        // Exactly the expected bar holds a number and the others are NaN. With bar = −1 the index
        // never matches, so all three must be NaN.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(std::isnan(values[std::size_t(i)]), i != bar);
    }

    void bandsAndFills()
    {
        Json entry = decodeJson(paneBandsFixture());
        // The 3 isn't an object and takes none of the 16 places. The entry with the text "70" does
        // take one, so values 0 to 14 fill the other 15.
        Json bands = Json::array({Json{{"value", "70"}, {"color", "#ffffff"}}, 3});
        for (int i = 0; i < 20; ++i)
            bands.push_back(Json{{"value", i}, {"color", "#ffffff"}});
        entry["bands"] = bands;
        // Makes 14 fills in all. The first eight are the fixture's four plus four of these, which
        // leaves 1 + 4 = 5 after three are dropped.
        for (int i = 0; i < 10; ++i)
            entry["fills"].push_back(Json{{"from", "P"}, {"to", "Q"}, {"color", "#000000"}});
        const QList<NativeCompanyPane> panes = NativeCompanyPane::read(Json::array({entry}), paneBars(), QString());
        QCOMPARE(panes.size(), 1);
        // Of the first 16 map entries, the first has no numeric value.
        QCOMPARE(panes[0].bands().size(), 15);
        QCOMPARE(panes[0].bands().first().value, 0.0);
        // Of the first 8: same plot, unknown plot and bad colour are dropped.
        QCOMPARE(panes[0].fills().size(), 5);
        // Fills refer to plots by position, not by id: "Q" to "P" becomes 1 to 0, in the order the
        // entry gave.
        QCOMPARE(panes[0].fills().first().from, 1);
        QCOMPARE(panes[0].fills().first().to, 0);
        QCOMPARE(panes[0].fills().first().color.alpha(), 0x20);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the generated moc code has to be included
// after it for the test to link.
VELK_TEST_GUILESS_MAIN(TestNativeCompanyPane)
#include "test_native_company_pane.moc"
