/*
 * Checks how stop zones are found in a run of bars, how a hunt of such a zone is judged, and how a
 * setup with a stop and two targets follows from it. The Bars builder writes a price history by
 * bar index, and flowStudyStops turns it into zones whose formed, taken, back and settled bars are
 * compared. Most setup tests skip that search and hand flowHuntSetups a ready zone. The wall tests
 * use heat columns instead of bars. As many expected values are bar indexes, one filler bar more
 * or less can change a verdict.
 */
#include "tests/support/test_main.h"
#include "workspace/core/order_flow/hunt.h"

#include <QtTest>
#include <limits>

using velk::order_flow::_median;
using velk::order_flow::flowAverageRange;
using velk::order_flow::FlowBar;
using velk::order_flow::FlowBarPtr;
using velk::order_flow::FlowBubble;
using velk::order_flow::FlowHeatColumn;
using velk::order_flow::flowHeatXau;
using velk::order_flow::flowHuntInArea;
using velk::order_flow::flowHuntLookAhead;
using velk::order_flow::FlowHuntRules;
using velk::order_flow::flowHuntSetups;
using velk::order_flow::FlowHuntStudy;
using velk::order_flow::flowHuntStudy;
using velk::order_flow::FlowLastingWall;
using velk::order_flow::flowLastingWalls;
using velk::order_flow::FlowRow;
using velk::order_flow::FlowSeries;
using velk::order_flow::FlowSetup;
using velk::order_flow::flowSizeStops;
using velk::order_flow::FlowStopZone;
using velk::order_flow::flowStudyStops;
using velk::order_flow::FlowZoneArea;
using State = FlowStopZone::State;

namespace {

constexpr qint64 start = 1'767'225'600'000;
// As a threshold this is out of reach: flowLastingWalls returns it when there is too little heat
// to judge, and tests pass it where no bubble may count as a trigger.
constexpr double infinity = std::numeric_limits<double>::infinity();
// The timeframe has to match the 5000 ms that Bars::add puts between its bars.
const FlowHuntRules fast = FlowHuntRules::forTimeframe(5000);

// A scenario of 5-second bars in a few lines: quiet bars from 1990 to 2000
// closing at 1995, and the bars that differ.
class Bars {
public:
    // The range of 10 and the volume of 10 a side give round averages: a buy volume of 40 is a
    // burst of 4. Quiet bars tie with each other, and a run of ties alone makes no swing.
    Bars& quiet(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            add(1995, 2000, 1990, 1995);
        }
        return *this;
    }
    // A quiet bar whose high reaches `high`.
    Bars& spike(double high, double close = 1995, double buy = 10) { return add(1995, high, 1990, close, buy); }
    Bars& dip(double low, double close = 1995, double sell = 10) { return add(1995, 2000, low, close, 10, sell); }
    Bars& add(double open, double high, double low, double close, double buy = 10, double sell = 10,
              std::vector<FlowRow> rows = {}, std::vector<FlowBubble> bubbles = {})
    {
        FlowBar bar;
        // The time is taken from the number of bars stored before the push, so bar n lies n * 5000
        // ms after the start and list order is time order.
        bar.at = start + qint64(_bars.size()) * 5000;
        bar.open = open;
        bar.high = high;
        bar.low = low;
        bar.close = close;
        bar.buy = buy;
        bar.sell = sell;
        bar.rows = std::move(rows);
        bar.bubbles = std::move(bubbles);
        _bars.push_back(std::make_shared<const FlowBar>(std::move(bar)));
        return *this;
    }
    // Quiet bars up to `index`, exclusive.
    Bars& quietTo(int index) { return quiet(index - int(_bars.size())); }
    int size() const { return int(_bars.size()); }
    const std::vector<FlowBarPtr>& list() const { return _bars; }

private:
    std::vector<FlowBarPtr> _bars;
};

// Keeps the order of the input, so an index into the result counts high zones alone.
std::vector<FlowStopZone> highZones(const std::vector<FlowStopZone>& zones)
{
    std::vector<FlowStopZone> found;
    for (const FlowStopZone& zone : zones) {
        if (zone.high) {
            found.push_back(zone);
        }
    }
    return found;
}

// Swing highs at bars 4, 12, 20, …: one group of prices per zone.
Bars swingHighs(const std::vector<std::vector<double>>& zones)
{
    // List the prices from high to low: a later spike above an earlier zone would hunt it, and the
    // zone would no longer rest.
    Bars bars;
    for (const std::vector<double>& swings : zones) {
        for (const double high : swings) {
            // Seven quiet bars between spikes put the swings eight bars apart, so the four bars on
            // either side of a swing hold no other one.
            bars.quietTo(bars.size() == 0 ? 4 : bars.size() + 7);
            bars.spike(high);
        }
    }
    // A swing is known four bars after its pivot, so without these closing bars the last spike
    // would form no zone.
    return bars.quiet(5);
}

QList<double> prices(const std::vector<FlowStopZone>& zones)
{
    QList<double> found;
    for (const FlowStopZone& zone : zones) {
        found.push_back(zone.price);
    }
    return found;
}

// A low zone hunted and rejected in bar 10 (extreme 1999), in a demand area,
// over quiet bars from 1997 to 2003 closing at 2000.
FlowStopZone rejectedLow(double extreme = 1999)
{
    // Written by hand to look like a result of flowStudyStops: the swing at bar 3 forms the zone
    // four bars later, at bar 7, and the range of 6 is that of the calm bars, 2003 - 1997.
    FlowStopZone zone;
    zone.high = false;
    zone.price = 2001;
    zone.swings = {3};
    zone.formedAt = 7;
    zone.state = State::tapped;
    zone.takenAt = 10;
    zone.backAt = 10;
    zone.settledAt = 12;
    // Tests move this to place the hunt inside or outside an area. The 2 in `beyond` is 2001 -
    // 1999 and fits the default extreme; it does not follow another one.
    zone.extreme = extreme;
    zone.burst = 2;
    zone.beyond = 2;
    zone.range = 6;
    return zone;
}

Bars calm(int count)
{
    Bars bars;
    for (int i = 0; i < count; ++i) {
        bars.add(2000, 2003, 1997, 2000);
    }
    return bars;
}

// Spans 1995 to 2005, so both the default extreme of 1999 and the entry at 2000 lie inside it.
const FlowZoneArea demandArea{2005, 1995, true, 300, 0, std::numeric_limits<qint64>::max()};

std::vector<FlowSetup> setupsOf(const Bars& bars, const std::vector<FlowStopZone>& zones, qint64 lookAhead = 18,
                                double threshold = 5)
{
    // The callback gives the same area whatever bar it is asked about, so a missing setup comes
    // from the zone and not from the time.
    return flowHuntSetups(
        bars.list(), zones, [](int) { return std::vector<FlowZoneArea>{demandArea}; }, lookAhead, threshold);
}

// Heat columns of 100 rows of byte 50, one second apart, with row 10 at 250
// where `heavy` says.
FlowSeries heatSeries(int columns, const std::function<bool(int)>& heavy, qint64 span = 1000)
{
    FlowSeries series;
    // With a group of 2 and a base price of 0, row 10 covers 20 to 22. That is why the walls are
    // expected at its middle, 21.
    series.heatGroup = 2;
    series.heatSpan = span;
    for (int c = 0; c < columns; ++c) {
        // One heavy row in 100 is too small a share to move the usual byte away from 50, from
        // which the threshold is derived.
        QByteArray bytes(100, char(50));
        if (heavy(c)) {
            bytes[10] = char(250);
        }
        const qint64 at = start + c * span;
        series.heat[at] = FlowHeatColumn{at, 0, bytes};
    }
    return series;
}

} // namespace

class TestFlowHunt : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsSwingsOnlyWithADifferentBar()
    {
        Bars flat;
        // Nine bars are enough for a pivot at bar 4 with four bars on either side, so the empty
        // result is due to the ties and not to the length.
        flat.quiet(9);
        QVERIFY(flowStudyStops(flat.list(), fast).empty());
        // Bars 0 to 7 tie the pivot at 2000; bar 8 is lower.
        Bars tied;
        // The lower bar keeps its low at 1990, so the lows still tie throughout and the high is
        // the one zone found.
        tied.quiet(8).add(1995, 1999, 1990, 1995);
        const std::vector<FlowStopZone> zones = flowStudyStops(tied.list(), fast);
        QCOMPARE(zones.size(), std::size_t(1));
        QVERIFY(zones[0].high);
        QCOMPARE(zones[0].swings, std::vector<int>{4});
        // The pivot is bar 4, but it is confirmed by the fourth bar after it; code that walks the
        // bars must not use the zone before bar 8.
        QCOMPARE(zones[0].formedAt, 8);
        QCOMPARE(zones[0].price, 2000.0);
        QCOMPARE(zones[0].label(), QStringLiteral("Swing high"));
    }

    void joinsSwingsWithinTheTolerance()
    {
        // 2010 at bar 4, 2008 at bar 12 (within 3), then a hunt at bar 20 to
        // 2015 that is itself a swing once the zone hunts.
        Bars bars;
        // The spike at bar 20 closes at 2012, beyond the zone. Five quiet bars follow, enough for
        // it to become a swing of its own at bar 24.
        bars.quietTo(4).spike(2010).quietTo(12).spike(2008).quietTo(20).spike(2015, 2012).quiet(5);
        const std::vector<FlowStopZone> zones = highZones(flowStudyStops(bars.list(), fast));
        QCOMPARE(zones.size(), std::size_t(2));
        QCOMPARE(zones[0].swings, (std::vector<int>{4, 12}));
        // A joined zone keeps the outermost price, 2010 rather than 2008 or a mean.
        QCOMPARE(zones[0].price, 2010.0);
        QCOMPARE(zones[0].label(), QStringLiteral("2 highs"));
        QCOMPARE(zones[0].takenAt, std::optional<int>(20));
        QCOMPARE(zones[1].swings, std::vector<int>{20});
        QCOMPARE(zones[1].price, 2015.0);
        QCOMPARE(zones[1].state, State::resting);
        // Two more than 3 apart make two zones.
        Bars apart;
        // 2010 and 2006 are 4 apart. The later swing is the lower one, so it does not hunt the
        // first zone either.
        apart.quietTo(4).spike(2010).quietTo(12).spike(2006).quiet(5);
        QCOMPARE(highZones(flowStudyStops(apart.list(), fast)).size(), std::size_t(2));
    }

    void judgesARejectedHunt_data()
    {
        QTest::addColumn<double>("spike");
        QTest::addColumn<double>("buy");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("state");
        // The zone at 2010 forms at bar 8; the usual buy volume is 10.
        QTest::newRow("held for two bars") << 2016.0 << 40.0 << 15 << int(State::rejected);
        QTest::newRow("complete") << 2016.0 << 40.0 << 16 << int(State::complete);
        // A buy volume of 14 against the usual 10 is a burst of 1.4. The hunt is deep enough, so
        // the burst alone makes it a mere tap.
        QTest::newRow("burst below 1.5") << 2016.0 << 14.0 << 16 << int(State::tapped);
        // Here the burst is 4, but 2011 is just 1 beyond the level of 2010, so the depth is what
        // fails.
        QTest::newRow("too shallow") << 2011.0 << 40.0 << 16 << int(State::tapped);
    }
    void judgesARejectedHunt()
    {
        QFETCH(double, spike);
        QFETCH(double, buy);
        QFETCH(int, count);
        QFETCH(int, state);
        Bars bars;
        // The spike closes at 1995, back under 2010 within its own bar, which is why taken and
        // back are both bar 12.
        bars.quietTo(4).spike(2010).quietTo(12).spike(spike, 1995, buy).quietTo(count);
        const FlowStopZone zone = flowStudyStops(bars.list(), fast).front();
        QCOMPARE(zone.takenAt, std::optional<int>(12));
        QCOMPARE(zone.backAt, std::optional<int>(12));
        QCOMPARE(zone.extreme, spike);
        QCOMPARE(zone.usual, 10.0);
        QCOMPARE(zone.burst, buy / 10);
        QCOMPARE(zone.beyond, spike - 2010);
        QCOMPARE(int(zone.state), state);
        QCOMPARE(zone.settledAt, count == 16 ? std::optional<int>(15) : std::nullopt);
    }

    void breaksAHuntThatStaysBeyond()
    {
        Bars bars;
        bars.quietTo(4).spike(2010).quietTo(12);
        for (int i = 0; i < 5; ++i) {
            bars.add(2011, 2015, 2005, 2012);
        }
        // Bars 12 to 16 close at 2012, beyond the level. Five such closes leave the hunt
        // undecided, and the sixth, at bar 17, breaks the zone.
        QCOMPARE(flowStudyStops(bars.list(), fast).front().state, State::hunting);
        bars.add(2011, 2015, 2005, 2012);
        const FlowStopZone zone = flowStudyStops(bars.list(), fast).front();
        QCOMPARE(zone.state, State::broken);
        QCOMPARE(zone.settledAt, std::optional<int>(17));
        // A rejected zone that closes beyond again is broken too.
        Bars again;
        // Bar 12 closes back inside and bar 13 closes beyond again. The zone breaks at once at bar
        // 13, without the wait that a hunt still beyond gets.
        again.quietTo(4).spike(2010).quietTo(12).spike(2016).add(2011, 2015, 2005, 2012).quiet(3);
        const FlowStopZone back = flowStudyStops(again.list(), fast).front();
        QCOMPARE(back.state, State::broken);
        QCOMPARE(back.settledAt, std::optional<int>(13));
    }

    void mergesZonesHuntedByOneBar()
    {
        // Two highs near 2020, one at 2010, then one bar through both.
        Bars bars;
        // The three quiet bars after the hunt at bar 28 are one short of confirming that spike as
        // a swing, so no third high zone appears.
        bars.quietTo(4)
            .spike(2020)
            .quietTo(12)
            .spike(2019)
            .quietTo(20)
            .spike(2010)
            .quietTo(28)
            .spike(2025, 1995, 60)
            .quiet(3);
        const std::vector<FlowStopZone> zones = highZones(flowStudyStops(bars.list(), fast));
        QCOMPARE(zones.size(), std::size_t(2));
        QCOMPARE(zones[0].takenAt, std::optional<int>(28));
        QCOMPARE(zones[1].takenAt, std::optional<int>(28));
        QVERIFY(!zones[0].merged);
        QCOMPARE(zones[0].groupSize, 2);
        // The first zone speaks for the whole group: its own two highs, plus one from the zone
        // merged into it.
        QCOMPARE(zones[0].label(), QStringLiteral("2 highs + 1 more"));
        // Measured from the nearer level of the group: 2025 - 2010 = 15, where the zone's own
        // price of 2020 would give 5.
        QCOMPARE(zones[0].beyond, 15.0);
        QVERIFY(zones[1].merged);
    }

    void averagesRangesAndMedians()
    {
        Bars bars;
        bars.add(100, 110, 95, 100)
            .add(100, 104, 98, 101)
            .add(101, 112, 100, 110)
            .add(110, 111, 109, 110)
            .add(110, 110, 100, 101)
            .add(101, 106, 96, 100);
        // The first bar has no previous close, so its plain range is used: 110 - 95 = 15.
        QCOMPARE(flowAverageRange(bars.list(), 0), 15.0);
        // True ranges 6, 12, 2, 10, 10.
        QCOMPARE(flowAverageRange(bars.list(), 5), 8.0);
        QCOMPARE(_median({7, 1, 4}), 4.0);
        // An even count takes the mean of the middle two, and an empty list gives 0 instead of
        // failing.
        QCOMPARE(_median({2, 10}), 6.0);
        QCOMPARE(_median({1, 2, 3, 4}), 2.5);
        QCOMPARE(_median({}), 0.0);
    }

    void sizesTheStopsAroundASwing()
    {
        // Footprint group 1 and a depth of 4 behind the swing high at 2004:
        // one row within it and one below; in the hunt bar one row beyond
        // the level and one below it.
        Bars bars;
        bars.quietTo(4);
        // The band behind the high runs from 2000 to 2004. The row at 2003 counts, with 4 + 6 =
        // 10, and the one at 1999 falls outside; its large volumes would show at once in the sum.
        bars.add(1995, 2004, 1990, 1995, 10, 10, {FlowRow{2003, 4, 6, 0}, FlowRow{1999, 50, 50, 0}});
        bars.quietTo(12);
        bars.add(1995, 2008, 1990, 1999, 10, 10, {FlowRow{2006, 7, 9, 0}, FlowRow{2003, 1, 1, 0}});
        bars.quiet(3);
        std::vector<FlowStopZone> zones = highZones(flowStudyStops(bars.list(), fast));
        QCOMPARE(zones.size(), std::size_t(1));
        QCOMPARE(zones[0].swings, std::vector<int>{4});
        // Fills the volumes into the zones in place, so they must come from a study of the same
        // bars, as their swing and hunt indexes point into that list.
        flowSizeStops(bars.list(), zones, 1);
        QCOMPARE(zones[0].swingVolume, 10.0);
        QCOMPARE(zones[0].swingSideVolume, 4.0);
        // From the hunt bar, the 9 of the row at 2006 beyond the level; the row at 2003 lies below
        // 2004 and adds nothing.
        QCOMPARE(zones[0].firedVolume, 9.0);
        // A group of 0 must still give the same sum.
        flowSizeStops(bars.list(), zones, 0);
        QCOMPARE(zones[0].swingVolume, 10.0);
    }

    void findsLastingWalls_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<qint64>("span");
        QTest::addColumn<QList<int>>("heavy"); // first and last heavy column
        QTest::addColumn<QList<int>>("gaps");
        QTest::addColumn<int>("walls");
        QTest::newRow("50 s at 1 s") << 70 << qint64(1000) << QList<int>{0, 49} << QList<int>{} << 0;
        QTest::newRow("60 s at 1 s") << 70 << qint64(1000) << QList<int>{0, 59} << QList<int>{} << 1;
        // Three columns cover 60 s and still make no wall, while four covering 80 s do. A long
        // enough time is not sufficient when the columns are wide.
        QTest::newRow("60 s at 20 s") << 6 << qint64(20000) << QList<int>{0, 2} << QList<int>{} << 0;
        QTest::newRow("80 s at 20 s") << 6 << qint64(20000) << QList<int>{0, 3} << QList<int>{} << 1;
        QTest::newRow("one column gap") << 70 << qint64(1000) << QList<int>{0, 59} << QList<int>{30} << 1;
        // The gap splits the wall into columns 0 to 29 and 32 to 59, and neither part is long
        // enough alone.
        QTest::newRow("two column gap") << 70 << qint64(1000) << QList<int>{0, 59} << QList<int>{30, 31} << 0;
    }
    void findsLastingWalls()
    {
        QFETCH(int, columns);
        QFETCH(qint64, span);
        QFETCH(QList<int>, heavy);
        QFETCH(QList<int>, gaps);
        QFETCH(int, walls);
        const FlowSeries series = heatSeries(
            columns, [&](int c) { return c >= heavy[0] && c <= heavy[1] && !gaps.contains(c); }, span);
        const auto [threshold, found] = flowLastingWalls(series, start, start + columns * span);
        // Byte 50 fills 99 % of the cells: T = 50 + 22.
        QCOMPARE(threshold, flowHeatXau(72));
        QCOMPARE(int(found.size()), walls);
        if (walls == 1) {
            const FlowLastingWall& wall = found[0];
            QCOMPARE(wall.price, 21.0);
            QCOMPARE(wall.from, start);
            // A wall lasts to the end of its last heavy column, hence the + 1: columns 0 to 59 end
            // at 60 s.
            QCOMPARE(wall.to, start + (heavy[1] + 1) * span);
            QCOMPARE(wall.size, flowHeatXau(250));
            QVERIFY(!wall.standing);
            QVERIFY(!wall.broken);
        }
    }

    void needsEnoughHeatForLastingWalls()
    {
        // Three columns hold 300 filled cells, more than the 200 that suffice below, so the number
        // of columns is a condition of its own.
        FlowSeries three = heatSeries(3, [](int) { return true; });
        QCOMPARE(flowLastingWalls(three, start, start + 10000).first, infinity);
        // 199 non-zero cells in four columns.
        FlowSeries sparse = heatSeries(4, [](int) { return true; });
        for (auto& [at, column] : sparse.heat) {
            column.bytes = QByteArray(50, char(250));
        }
        // Four columns of 50 cells make 200. Emptying one cell leaves 199 and no threshold, and
        // filling it again brings the threshold back.
        sparse.heat.begin()->second.bytes[0] = 0;
        const auto [threshold, walls] = flowLastingWalls(sparse, start, start + 10000);
        QCOMPARE(threshold, infinity);
        QVERIFY(walls.empty());
        sparse.heat.begin()->second.bytes[0] = char(250);
        QVERIFY(flowLastingWalls(sparse, start, start + 10000).first < infinity);
        sparse.heatSpan = 0;
        QCOMPARE(flowLastingWalls(sparse, start, start + 10000).first, infinity);
    }

    void tellsStandingAndBrokenWalls()
    {
        // Row 10 (price 21) heavy from 0 to 59 s of 70 columns, then price
        // trades through it; a bar timeframe below 1 breaks nothing.
        FlowSeries series = heatSeries(70, [](int c) { return c < 60; });
        // The bar starts as the wall ends and falls from 25 to 20, below the wall's price of 21.
        FlowBar bar;
        bar.at = start + 60000;
        bar.open = 25;
        bar.high = 25;
        bar.low = 20;
        bar.close = 22;
        series.bars[bar.at] = std::make_shared<const FlowBar>(bar);
        series.timeframe = 5000;
        QVERIFY(flowLastingWalls(series, start, start + 70000).second.at(0).broken);
        series.timeframe = 0;
        QVERIFY(!flowLastingWalls(series, start, start + 70000).second.at(0).broken);
        // Heavy from column 9 to the last one, 61 s, so the wall is long enough and still there
        // when the range ends.
        FlowSeries standing = heatSeries(70, [](int c) { return c >= 9; });
        QVERIFY(flowLastingWalls(standing, start, start + 70000).second.at(0).standing);
    }

    void picksTheNearestZones()
    {
        // One zone of three swings far above, three of one swing nearer.
        const Bars mixed = swingHighs({{2060, 2059, 2058}, {2040}, {2030}, {2020}});
        const auto study = flowHuntStudy(mixed.list(), {}, 1, 5000, infinity);
        // The zone of three swings keeps its place although it is the farthest. The single swings
        // share what is left, so 2040 gives way to the nearer 2030 and 2020.
        QCOMPARE(prices(study->above), (QList<double>{2060, 2030, 2020}));
        QVERIFY(study->below.empty());
        QVERIFY(study->setups.empty());
        // Of four strong zones the nearest three.
        const Bars strong = swingHighs({{2060, 2059}, {2040, 2039}, {2030, 2029}, {2020, 2019}});
        QCOMPARE(prices(flowHuntStudy(strong.list(), {}, 1, 5000, infinity)->above), (QList<double>{2040, 2030, 2020}));
    }

    void needsTwelveBars()
    {
        Bars bars;
        bars.quiet(11);
        // Too few bars give the shared empty study, which is compared as the same object and still
        // carries usable rules.
        QCOMPARE(flowHuntStudy(bars.list(), {}, 1, 5000, infinity), FlowHuntStudy::empty());
        QCOMPARE(FlowHuntStudy::empty()->rules, fast);
        bars.quiet();
        const auto study = flowHuntStudy(bars.list(), {}, 1, 5000, infinity);
        QVERIFY(study != FlowHuntStudy::empty());
        QCOMPARE(study->bars.size(), std::size_t(12));
        QCOMPARE(study->last(), std::optional<double>(1995));
        // Depths from the true-range average of 10.
        QCOMPARE(study->halfDepth, 4.0);
        QCOMPARE(study->fullDepth, 8.0);
        QCOMPARE(flowHuntStudy(bars.list(), {}, 6, 5000, infinity)->halfDepth, 6.0);
    }

    void keepsTheLastCompleteHunt_data()
    {
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("last");
        QTest::newRow("24 bars after") << 24 << true;
        QTest::newRow("25 bars after") << 25 << false;
    }
    void keepsTheLastCompleteHunt()
    {
        QFETCH(int, after);
        QFETCH(bool, last);
        // Complete at bar 15, then quiet bars.
        Bars bars;
        // The last bar has index 15 + after, which makes `after` the distance from the bar where
        // the hunt settled. The list of complete hunts keeps the entry at either distance.
        bars.quietTo(4).spike(2010).quietTo(12).spike(2016, 1995, 40).quietTo(16 + after);
        const auto study = flowHuntStudy(bars.list(), {}, 1, 5000, infinity);
        QCOMPARE(study->complete.size(), std::size_t(1));
        QCOMPARE(study->complete[0].settledAt, std::optional<int>(15));
        QCOMPARE(bool(study->lastComplete), last);
    }

    void buildsABuySetup()
    {
        Bars bars = calm(40);
        const std::vector<FlowSetup> setups = setupsOf(bars, {rejectedLow()});
        QCOMPARE(setups.size(), std::size_t(1));
        const FlowSetup& setup = setups[0];
        QVERIFY(!setup.sell);
        QCOMPARE(setup.bar, 10);
        QCOMPARE(setup.entry, 2000.0);
        QCOMPARE(setup.stop, 1994.0);
        QCOMPARE(setup.risk(), 6.0);
        // The targets lie one and two risks above the entry: 2000 + 6 and 2000 + 12.
        QCOMPARE(setup.targets[0], 2006.0);
        QCOMPARE(setup.targets[1], 2012.0);
        QCOMPARE(setup.state, QStringLiteral("open"));
        QVERIFY(!setup.endedAt());
        QCOMPARE(setup.area.top, 2005.0);
        // An unhunted high zone at 2010 formed before the entry is target 2;
        // one formed after it, or hunted by then, is not.
        FlowStopZone high;
        high.high = true;
        high.price = 2010;
        high.formedAt = 9;
        // The resting high at 2010 replaces the computed 2012 as target 2.
        QCOMPARE(setupsOf(bars, {rejectedLow(), high})[0].targets[1], 2010.0);
        high.formedAt = 11;
        QCOMPARE(setupsOf(bars, {rejectedLow(), high})[0].targets[1], 2012.0);
        high.formedAt = 9;
        high.takenAt = 10;
        QCOMPARE(setupsOf(bars, {rejectedLow(), high})[0].targets[1], 2012.0);
        // No setup without an area, or with the hunt outside it, or twice for one hunt.
        QVERIFY(flowHuntSetups(
                    bars.list(), {rejectedLow()}, [](int) { return std::vector<FlowZoneArea>{}; }, 18, 5)
                    .empty());
        // 1984.9 is 10.1 below the area's bottom, just past the margin.
        QVERIFY(setupsOf(bars, {rejectedLow(1984.9)}).empty());
        QCOMPARE(setupsOf(bars, {rejectedLow(), rejectedLow()}).size(), std::size_t(1));
    }

    void matchesTheAreaWithItsMargin()
    {
        FlowStopZone zone;
        zone.high = true;
        const FlowZoneArea tall{2000, 1900, false, 900, 0, 0};
        const FlowZoneArea flat{2000, 1996, false, 900, 0, 0};
        // The margin grows with the area: one 100 tall takes an extreme 15 above its top but not
        // 16, while one 4 tall still takes 9 and refuses 11.
        zone.extreme = 2015;
        QVERIFY(flowHuntInArea(zone, tall));
        zone.extreme = 2016;
        QVERIFY(!flowHuntInArea(zone, tall));
        zone.extreme = 2009;
        QVERIFY(flowHuntInArea(zone, flat));
        zone.extreme = 2011;
        QVERIFY(!flowHuntInArea(zone, flat));
        // A demand area never takes a high zone.
        zone.extreme = 2000;
        QVERIFY(!flowHuntInArea(zone, FlowZoneArea{2000, 1900, true, 900, 0, 0}));
    }

    void followsTheSetupToItsEnd_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<double>>("highs"); // of bars 11, 12, …
        QTest::addColumn<QList<double>>("lows");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("ended");
        // Bar 11 touches the stop at 1994 and passes target 1 at 2006. The order inside a bar is
        // unknown, so the stop wins.
        QTest::newRow("stop and target at once")
            << 40 << QList<double>{2007} << QList<double>{1994} << QStringLiteral("stopped") << 11;
        // Bar 11 reaches target 1, and its own low of 1998, under the entry, does not end the
        // setup. From the next bar on a return to 2000 does.
        QTest::newRow("entry after target 1")
            << 40 << QList<double>{2007, 2003} << QList<double>{1998, 2000} << QStringLiteral("target 1") << 12;
        QTest::newRow("target 2") << 40 << QList<double>{2007, 2012} << QList<double>{1998, 2001}
                                  << QStringLiteral("target 2") << 12;
        // The entry is bar 10, so 90 bars end 79 bars after it and 91 end 80 after it. Running out
        // sets the state but no end bar.
        QTest::newRow("79 bars after") << 90 << QList<double>{} << QList<double>{} << QStringLiteral("open") << -1;
        QTest::newRow("80 bars after") << 91 << QList<double>{} << QList<double>{} << QStringLiteral("ran out") << -1;
    }
    void followsTheSetupToItsEnd()
    {
        QFETCH(int, count);
        QFETCH(QList<double>, highs);
        QFETCH(QList<double>, lows);
        QFETCH(QString, state);
        QFETCH(int, ended);
        Bars bars = calm(11);
        for (int i = 0; i < highs.size(); ++i) {
            bars.add(2000, highs[i], lows[i], 2000);
        }
        // The filler stays between the stop at 1994 and target 1 at 2006, so it cannot decide a
        // setup that is still open.
        while (bars.size() < count) {
            bars.add(2000, 2003, 1997, 2000);
        }
        const FlowSetup setup = setupsOf(bars, {rejectedLow()}).at(0);
        QCOMPARE(setup.state, state);
        QCOMPARE(setup.endedAt(), ended < 0 ? std::nullopt : std::optional<int>(ended));
    }

    void looksAheadForATrigger()
    {
        // 90 s in bars, rounded up: 90000 / 5000 = 18 and 90000 / 60000 = 1.5, so 2. A timeframe
        // of 0 counts as 1 and does not divide by zero.
        QCOMPARE(flowHuntLookAhead(5000), qint64(18));
        QCOMPARE(flowHuntLookAhead(60000), qint64(2));
        QCOMPARE(flowHuntLookAhead(0), qint64(90000));
        // Buy bubbles of 6 at bar 10 + 18 and bar 10 + 19; a sell bubble at bar 10.
        Bars bars = calm(10);
        // The sell bubble of 50 is far above the thresholds of 5 and 7, so it would show up as the
        // trigger if the side were ignored.
        bars.add(2000, 2003, 1997, 2000, 10, 10, {}, {FlowBubble{start, 2000, 50, false}});
        while (bars.size() < 40) {
            const bool bubble = bars.size() == 28 || bars.size() == 29;
            // The size before the push is the index of the new bar, so the bubble's time carries
            // that index and tells which bubble was picked.
            bars.add(2000, 2003, 1997, 2000, 10, 10, {},
                     bubble ? std::vector<FlowBubble>{FlowBubble{start + bars.size(), 2000, 6, true}}
                            : std::vector<FlowBubble>{});
        }
        const auto trigger = [&](qint64 ahead, double threshold) {
            return setupsOf(bars, {rejectedLow()}, ahead, threshold).at(0).trigger;
        };
        // The last bar of the look-ahead counts: 10 + 18 = 28. With 17 the search ends one bar
        // before the first buy bubble.
        QCOMPARE(trigger(18, 5)->at, start + 28);
        QVERIFY(!trigger(17, 5));
        QVERIFY(!trigger(18, 7));
        QVERIFY(!trigger(18, infinity));
    }
};

VELK_TEST_GUILESS_MAIN(TestFlowHunt)

#include "test_flow_hunt.moc"
