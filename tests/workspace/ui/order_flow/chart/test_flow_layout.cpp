/*
 * Checks the sizing rules of the chart's layout code and the selection helpers beside it against
 * small hand-made series, with no painting. Bars go into a FlowSeries, a layout is computed for a
 * pane size, a bar width and a right-hand time, and the resulting rectangles and price window are
 * compared with figures worked out by hand. The bar width and the right edge come from separate
 * functions, so they are tested apart from the layout, first for the main pane and then for extra
 * and linked panes. The last tests cover which strong levels fit a message and which time span its
 * bars cover.
 */
#include "tests/support/order_flow_payloads.h"
#include "tests/support/test_main.h"
#include "workspace/core/order_flow/series.h"
#include "workspace/core/order_flow/settings.h"
#include "workspace/core/order_flow/strong_levels.h"
#include "workspace/ui/order_flow/chart/flow_layout.h"
#include "workspace/ui/order_flow/chart/flow_selection.h"

#include <QtTest>

using velk::Json;
using velk::order_flow::FlowBar;
using velk::order_flow::FlowLayout;
using velk::order_flow::FlowLevelCoverage;
using velk::order_flow::FlowPaneKind;
using velk::order_flow::FlowSeries;
using velk::order_flow::FlowSettings;
using velk::order_flow::FlowStrongContext;
using velk::order_flow::FlowStrongLevel;

namespace {

// A whole multiple of the 1 s, 5 s and 60 s timeframes used below, so a bar at t0 starts exactly
// on a slot and expected times can be written as t0 plus whole slots.
constexpr qint64 t0 = 1'767'225'600'000;

// Prices are set only when both low and high are given; otherwise the bar has a time and a kind
// but no price. The close defaults to the low, and two tests below that centre a window on the
// newest close depend on that. A second bar at the same time replaces the first.
void addBar(FlowSeries& series, qint64 at, std::optional<double> low, std::optional<double> high,
            std::optional<double> close = std::nullopt, const QString& kind = {})
{
    FlowBar bar;
    bar.at = at;
    bar.kind = kind;
    if (low && high) {
        bar.open = *low;
        bar.low = low;
        bar.high = high;
        bar.close = close ? close : low;
    }
    series.bars[at] = std::make_shared<const FlowBar>(std::move(bar));
}

// The size is that of the whole pane. The plot is 64 px narrower and at least 18 px lower, so
// QSizeF(164, 240) gives the 100 x 222 plot that the price tests count on.
FlowLayout layoutOf(const FlowSeries& series, const FlowSettings& settings, QSizeF size, double barWidth,
                    qint64 rightAt, bool secondary = false, bool fixedRows = false,
                    const std::vector<double>& extra = {}, double offset = 0, double scale = 1)
{
    return FlowLayout::compute(secondary, fixedRows, extra, rightAt, series, settings, barWidth, 0, offset, scale,
                               size, {});
}

// Q_OBJECT in a source file needs the .moc include at the end, and the class must keep the name
// given to VELK_TEST_MAIN. QtTest pairs a function with the _data function of the same name and
// runs it once per row.
class TestFlowLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The plot loses 64 px of width but never falls under 40: a pane of 100 would leave 36 and
    // gets 40. The footer needs a main pane over 300 px high; it is 58 px from bars of 46 px and
    // 30 px below that. So 301 high gives 301 - 18 - 58 = 225, or 301 - 18 - 30 = 253.
    void framesThePlotAndFooter_data()
    {
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("barWidth");
        QTest::addColumn<QSizeF>("plot");
        QTest::addColumn<double>("footer");
        QTest::newRow("short pane") << false << QSizeF(500, 300) << 10.0 << QSizeF(436, 282) << 0.0;
        QTest::newRow("tiny pane") << false << QSizeF(100, 200) << 10.0 << QSizeF(40, 182) << 0.0;
        QTest::newRow("wide bars") << false << QSizeF(800, 400) << 50.0 << QSizeF(736, 324) << 58.0;
        QTest::newRow("extra pane") << true << QSizeF(800, 400) << 50.0 << QSizeF(736, 382) << 0.0;
        QTest::newRow("just tall, 46 px") << false << QSizeF(800, 301) << 46.0 << QSizeF(736, 225) << 58.0;
        QTest::newRow("just tall, narrower") << false << QSizeF(800, 301) << 45.9 << QSizeF(736, 253) << 30.0;
    }
    void framesThePlotAndFooter()
    {
        QFETCH(bool, secondary);
        QFETCH(QSizeF, size);
        QFETCH(double, barWidth);
        QFETCH(QSizeF, plot);
        QFETCH(double, footer);
        const FlowLayout layout = layoutOf(FlowSeries(), FlowSettings(), size, barWidth, t0, secondary);
        QCOMPARE(layout.plot, QRectF(QPointF(0, 0), plot));
        QCOMPARE(layout.footer.height(), footer);
        if (footer > 0) {
            // The 18 px strip lies between plot and footer, so the footer starts below it and not
            // at the plot's bottom.
            QCOMPARE(layout.footer.top(), plot.height() + 18);
            QCOMPARE(layout.footer.width(), plot.width());
        }
        QCOMPARE(layout.viewport.right, plot.width());
    }

    // Only the stored defaults, 10 for the heatmap and 96 for footprints, shrink on plots under
    // 600 px, so a width of 11 or 95 is left alone. Wide plots set a lower limit of a 280th of
    // their width: 1400 / 280 = 5 and 2800 / 280 = 10.
    void fixesTheBarWidth_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("plotWidth");
        QTest::addColumn<double>("expected");
        QTest::newRow("heat default shrinks") << "heatmap" << 10.0 << 500.0 << 7.0;
        QTest::newRow("heat other width stays") << "heatmap" << 11.0 << 500.0 << 11.0;
        QTest::newRow("heat default from 600") << "heatmap" << 10.0 << 600.0 << 10.0;
        QTest::newRow("wide plot lifts heat") << "heatmap" << 4.0 << 1400.0 << 5.0;
        QTest::newRow("bar default shrinks") << "footprint" << 96.0 << 599.0 << 68.0;
        QTest::newRow("bar other width stays") << "footprint" << 95.0 << 599.0 << 95.0;
        QTest::newRow("bar default from 600") << "footprint" << 96.0 << 600.0 << 96.0;
        QTest::newRow("very wide plot") << "combined" << 3.0 << 2800.0 << 10.0;
    }
    void fixesTheBarWidth()
    {
        QFETCH(QString, mode);
        QFETCH(double, stored);
        QFETCH(double, plotWidth);
        QFETCH(double, expected);
        FlowSettings settings;
        settings.mode = mode;
        settings.setWidthFor(mode, stored);
        QCOMPARE(velk::order_flow::flowBarWidth(FlowPaneKind{}, settings, plotWidth), expected);
        // An extra pane's own mode picks the width it reads.
        FlowSettings other;
        // The settings now name a different mode from the one whose width was stored, so the
        // expected width appears only if the pane's own mode is used for the lookup.
        other.mode = mode == QLatin1String("heatmap") ? QStringLiteral("footprint") : QStringLiteral("heatmap");
        other.setWidthFor(mode, stored);
        QCOMPARE(velk::order_flow::flowBarWidth(FlowPaneKind{true, mode, {}, {}}, other, plotWidth), expected);
    }

    void linkedPaneFitsItsRange()
    {
        FlowSettings settings;
        settings.timeframe = 5000;
        // Two slots over 300 px would be 150 px each, yet 100 is expected: a short range does not
        // stretch its bars to the full share. The thousand slots below do get their plain share,
        // 300 / 1000 = 0.3.
        const FlowPaneKind two{true, {}, double(t0), double(t0 + 10000)};
        QCOMPARE(velk::order_flow::flowBarWidth(two, settings, 300), 100.0);
        const FlowPaneKind many{true, {}, double(t0), double(t0 + 1000 * 5000)};
        // No lower bound: sub-pixel bars are allowed.
        QCOMPARE(velk::order_flow::flowBarWidth(many, settings, 300), 0.3);
    }

    // The slots are counted from the start of the newest bar, so they include that bar's own. Bars
    // of 240 px still give 2, the bar and one free slot. With walls on, a main plot of 460 px
    // keeps 54 slots of 3 px, about 160 px, while one of 459 px keeps only 9 slots of 10 px.
    void keepsTheLiveGap_data()
    {
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<bool>("walls");
        QTest::addColumn<double>("plotWidth");
        QTest::addColumn<double>("barWidth");
        QTest::addColumn<int>("slots");
        QTest::newRow("main, walls") << false << true << 1000.0 << 10.0 << 17;
        QTest::newRow("extra, walls") << true << true << 300.0 << 20.0 << 3;
        QTest::newRow("walls off") << false << false << 1000.0 << 4.0 << 12;
        QTest::newRow("widest gap, thinnest bars") << false << true << 460.0 << 3.0 << 54;
        QTest::newRow("at least one slot") << false << false << 1000.0 << 240.0 << 2;
        QTest::newRow("narrow main, walls") << false << true << 459.0 << 10.0 << 9;
    }
    void keepsTheLiveGap()
    {
        QFETCH(bool, secondary);
        QFETCH(bool, walls);
        QFETCH(double, plotWidth);
        QFETCH(double, barWidth);
        QFETCH(int, slots);
        FlowSettings settings;
        settings.walls = walls;
        FlowSeries series;
        series.timeframe = 5000;
        addBar(series, t0, 90, 110);
        const FlowPaneKind pane{secondary, {}, {}, {}};
        // The message time, t0 + 99999, lies almost twenty slots past the bar. The expected edge
        // ignores it, because a series with bars counts from its newest one.
        QCOMPARE(velk::order_flow::flowLiveRightAt(pane, settings, series, t0 + 99999, barWidth, plotWidth),
                 t0 + slots * 5000);
    }

    void liveEdgeWithoutBarsFollowsTheMessage()
    {
        FlowSettings settings;
        settings.timeframe = 60000;
        settings.walls = false;
        FlowSeries series; // no timeframe yet: the settings' one
        // The message time is floored to its 60 s slot, 61000 to 60000, and six slots are added
        // from there.
        QCOMPARE(velk::order_flow::flowLiveRightAt(FlowPaneKind{}, settings, series, t0 + 61000, 10, 1000),
                 t0 + 60000 + 6 * 60000);
        const FlowPaneKind linked{true, {}, 1000.0, 2000.4};
        // A linked pane takes the end of its own range as a whole number, 2000.4 to 2000, whatever
        // other times are passed. The main pane below returns the right edge handed to it.
        QCOMPARE(velk::order_flow::flowRightAt(linked, settings, series, t0, t0 - 5, 10, 1000), qint64(2000));
        QCOMPARE(velk::order_flow::flowRightAt(FlowPaneKind{}, settings, series, t0, t0 - 5, 10, 1000), t0 - 5);
    }

    void fitsThePriceRangeOfTheBarsInView()
    {
        FlowSeries series;
        series.timeframe = 1000;
        series.group = 1;
        addBar(series, t0 - 20000, 0, 5000); // left of the view: not fitted
        addBar(series, t0 - 9000, 100, 150);
        addBar(series, t0 - 5000, 80, 120);
        addBar(series, t0 - 4000, 0, 9000, std::nullopt, QStringLiteral("unavailable"));
        addBar(series, t0 - 3000, std::nullopt, std::nullopt);
        const FlowSettings settings;
        // 10 bars of 10 px up to t0.
        const FlowLayout layout = layoutOf(series, settings, QSizeF(164, 240), 10, t0);
        // The bars that count span 80 to 150, so the margin is 8 % of 70, or 5.6, at each end:
        // 74.4 to 155.6. The unavailable and the unpriced bar stay in the layout's list but do not
        // stretch the window.
        const double pad = 70 * 0.08;
        QCOMPARE(layout.low, 80 - pad);
        QCOMPARE(layout.high, 150 + pad);
        QCOMPARE(layout.bars.size(), std::size_t(4)); // from one timeframe before the left edge
        QCOMPARE(layout.y(layout.high), 0.0);
        QCOMPARE(layout.y(layout.low), layout.plot.bottom());
        QCOMPARE(layout.priceAt(layout.y(123.5)), 123.5);

        // Scale widens around the centre; the offset moves the window up.
        const FlowLayout scaled = layoutOf(series, settings, QSizeF(164, 240), 10, t0, false, false, {}, 111, 2);
        // The padded span of 81.2 doubles to 162.4. The offset of 111 px is half the 222 px plot,
        // so the centre moves up by half that span, from 115 to 196.2.
        const double span = (70 + 2 * pad) * 2;
        QCOMPARE(scaled.high - scaled.low, span);
        QCOMPARE((scaled.high + scaled.low) / 2, 115 + 111 * span / scaled.plot.height());
    }

    void fallsBackAroundTheNewestPricedBar()
    {
        FlowSeries series;
        series.timeframe = 1000;
        // This bar is far left of the ten slots in view, so nothing visible has a price. The
        // window then takes the bar's low and high with 100 added on both sides, 1900 to 2110;
        // with no bars at all it is built around 0.
        addBar(series, t0 - 100000, 2000, 2010);
        const FlowLayout away = layoutOf(series, FlowSettings(), QSizeF(164, 240), 10, t0);
        const double pad = 210 * 0.08;
        QCOMPARE(away.low, 1900 - pad);
        QCOMPARE(away.high, 2110 + pad);
        const FlowLayout empty = layoutOf(FlowSeries(), FlowSettings(), QSizeF(164, 240), 10, t0);
        QCOMPARE(empty.low, -100 - 16.0);
        QCOMPARE(empty.high, 100 + 16.0);
        QCOMPARE(empty.viewport.timeframe, FlowSettings().timeframe);
    }

    void widensOnlyToNearExtraPrices()
    {
        FlowSeries series;
        series.timeframe = 1000;
        series.group = 1;
        addBar(series, t0 - 5000, 100, 200);
        const FlowSettings settings;
        // Reach 110: 305 is within it, 400 and -50 are not; 60 lies below.
        const FlowLayout layout = layoutOf(series, settings, QSizeF(164, 240), 10, t0, false, false, {305, 400, 60, -50});
        // The range becomes 60 to 305, so the margin is 8 % of 245. The reach is taken from the
        // bar's own range, 200 + 110 = 310 and 100 - 110 = -10, not from a range that another
        // extra price has already widened.
        const double pad = 245 * 0.08;
        QCOMPARE(layout.high, 305 + pad);
        QCOMPARE(layout.low, 60 - pad);
        // Fixed rows ignore them and take one group per row height.
        FlowSettings rows = settings;
        rows.rowHeight = 20;
        const FlowLayout fixed = layoutOf(series, rows, QSizeF(164, 240), 10, t0, false, true, {305});
        // A 222 px plot with 20 px rows of one unit shows 11.1 units.
        QCOMPARE(fixed.high - fixed.low, 222.0 / 20);
        // The newest close lies outside the window: the window centres on it.
        QCOMPARE((fixed.high + fixed.low) / 2, 100.0);
    }

    void selectsStrongLevelsOnlyForTheWantedTimeframes()
    {
        FlowSettings settings;
        // These are milliseconds while the coverage below is in seconds. Of the three, 300000 is
        // shorter than the message's 900000 and is not wanted, so a match needs exactly 900 and
        // 3600: an added 300 fails, and so does a missing 3600. The preset and the mode are
        // compared without regard to case.
        settings.levelTimeframes = {300000, 900000, 3600000};
        settings.preset = QStringLiteral("Intraday");
        const Json message{{"timeframe", 900000}};
        FlowStrongContext context;
        context.state = QStringLiteral("ready");
        context.mode = QStringLiteral("intraday");
        context.coverage = {FlowLevelCoverage{900, 10, {}}, FlowLevelCoverage{3600, 10, {}}};
        QVERIFY(velk::order_flow::flowLevelSelectionMatches(context, message, settings));
        context.coverage.push_back(FlowLevelCoverage{300, 10, {}});
        QVERIFY(!velk::order_flow::flowLevelSelectionMatches(context, message, settings));
        context.coverage.pop_back();
        context.coverage.pop_back();
        QVERIFY(!velk::order_flow::flowLevelSelectionMatches(context, message, settings));
        context.coverage.push_back(FlowLevelCoverage{3600, 10, {}});
        context.mode = QStringLiteral("scalping");
        QVERIFY(!velk::order_flow::flowLevelSelectionMatches(context, message, settings));
        QVERIFY(velk::order_flow::flowSelectedStrongLevels(nullptr, settings).empty());
    }

    // The range ends one timeframe after the last row starts: rows at 0 to 4000 end at 5000, and
    // the last two begin at 3000. A count of -1 stands for no count, and a count above the number
    // of rows takes them all.
    void readsTheVisibleTimeRange_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("barCount");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::newRow("all rows") << 5 << -1 << 0.0 << 5000.0;
        QTest::newRow("the last two") << 5 << 2 << 3000.0 << 5000.0;
        QTest::newRow("more than the rows") << 5 << 50 << 0.0 << 5000.0;
    }
    void readsTheVisibleTimeRange()
    {
        QFETCH(int, rows);
        QFETCH(int, barCount);
        QFETCH(double, from);
        QFETCH(double, to);
        Json bars = Json::array();
        for (int i = 0; i < rows; ++i) {
            bars.push_back(Json{{"at", i * 1000}});
        }
        const Json message{{"timeframe", 1000}, {"bars", bars}};
        const auto range = velk::order_flow::flowVisibleTimeRange(
            &message, barCount < 0 ? std::nullopt : std::optional<qint64>(barCount));
        QVERIFY(range);
        QCOMPARE(range->first, from);
        QCOMPARE(range->second, to);
        const Json empty{{"bars", Json::array()}};
        QVERIFY(!velk::order_flow::flowVisibleTimeRange(&empty, std::nullopt));
        QVERIFY(!velk::order_flow::flowVisibleTimeRange(nullptr, 2));
    }
};

} // namespace

VELK_TEST_MAIN(TestFlowLayout)

#include "test_flow_layout.moc"
