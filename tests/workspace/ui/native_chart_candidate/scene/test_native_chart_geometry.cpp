/*
 * Checks how a chart geometry maps bar times and prices to pixels and back, and when its results
 * may be shared or kept. The tests build candles with a helper, set up a NativeView, construct a
 * NativeChartGeometry from both plus a size and an appearance, and compare the mapping with
 * hand-worked numbers or a slower calculation. The view carries the zoom, pan, price range and bar
 * interval, so a test changes it before building or resolving the next geometry. Time lookups can
 * also take a caller's cursor, a search hint that must not alter the result; the stroke test feeds
 * such a lookup to the drawing code.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/drawings/drawing_projection.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/ui/native_chart_candidate/scene/native_chart_geometry.h"
#include "workspace/ui/native_chart_candidate/scene/native_view.h"

#include <QtTest>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

using namespace velk::ui;
using velk::Json;
using velk::workspace::Bar;
using velk::workspace::BarList;
using velk::workspace::ChartFormatError;
using velk::workspace::NativeChartAppearance;
using velk::workspace::NativePriceRange;
using velk::workspace::NativePriceTransform;

namespace {

// `count` five-minute bars from t = 1,000,000, closing at 100 + i % 7.
BarList geometryBars(int count, double firstClose = 100)
{
    BarList bars;
    for (int i = 0; i < count; ++i) {
        // Only bar 0 takes firstClose, and its default of 100 fits the cycle because 0 % 7 is 0.
        // With that default, seven or more bars close between 100 and 106, so their lows reach 98
        // and their highs 108.
        const double close = i == 0 ? firstClose : 100 + i % 7;
        bars.append(Bar(1'000'000 + 300.0 * i, close, close + 2, close - 2, close, 10));
    }
    return bars;
}

std::shared_ptr<const NativeChartAppearance> geometryAppearance(Json settings = Json::object())
{
    return std::make_shared<const NativeChartAppearance>(settings);
}

// Bit for bit, so that a NaN equals the same NaN and -0 differs from 0.
bool sameBits(double a, double b)
{
    return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b);
}

// The bars of one table row: `shape` 0 is 200 regular bars, 1 two runs of
// bars around a weekend with two bars at one time, 2 a single bar; `shift`
// moves every time, as another symbol's bars do.
BarList cursorBars(int shape, double shift = 0)
{
    BarList bars;
    const auto add = [&](double time) { bars.append(Bar(time + shift, 100, 102, 98, 100, 1)); };
    const int count = shape == 2 ? 1 : shape == 1 ? 50 : 200;
    for (int i = 0; i < count; ++i) {
        add(1'000'000 + 300.0 * i);
    }
    if (shape == 1) {
        // add() puts the shift on again, so it is taken off here; otherwise a shifted list would
        // not hold two bars at one time. Without a shift, bars 49 and 50 both lie at 1,014,700.
        add(bars.last().time() - shift);
        for (int i = 0; i < 50; ++i) {
            // 300.0 * 49 is the offset of the first run's last bar, so the second run starts
            // 200,000 seconds after it, at 1,214,700 when nothing is shifted.
            add(1'000'000 + 300.0 * 49 + 200'000 + 300.0 * i);
        }
    }
    return bars;
}

// The tolerance is relative to b, the expected value, but does not shrink below the absolute
// tolerance when b is small. At a time near 1,000,000 the default allows 0.001 seconds; at an
// expected 0 it allows 1e-9. A NaN on either side gives false.
bool nearlyEqual(double a, double b, double tolerance = 1e-9)
{
    return std::abs(a - b) <= tolerance * std::max(1.0, std::abs(b));
}

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name without that ending, which then runs once per row and reads its values
// with QFETCH.
class TestNativeChartGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followingLeavesTheRightMargin()
    {
        NativeView view;
        // The window is 100 slots wide by default. 1000 bars plus 18 empty slots, less those 100,
        // put index 918 at the left edge.
        const NativeChartGeometry g(geometryBars(1000), view, QSizeF(1000, 500),
                                    geometryAppearance({{"rightMarginMode", "bars"}, {"rightMargin", 18}}));
        // Bar 918 at the left edge, the camera laid at the nearest whole
        // pixel.
        QCOMPARE(g.pixelOffset(), std::round(918 * g.barWidth()));
        QCOMPARE(g.firstIndex() * g.barWidth(), g.pixelOffset());
        // Rounding the camera to a whole pixel moves it by at most half a pixel, so the first
        // index is usually a fraction. start() takes its floor, which keeps a bar that is partly
        // cut off at the left edge.
        QVERIFY(std::abs(g.firstIndex() - 918) * g.barWidth() <= 0.5);
        QCOMPARE(g.start(), qsizetype(std::floor(g.firstIndex())));
        QCOMPARE(g.end(), qsizetype(1000));
        // xIndex gives the middle of a slot, so half of the last bar's own slot adds to the 18
        // empty ones. In slots: 100 - (999 + 0.5 - 918) = 18.5.
        QVERIFY(std::abs(g.plotWidth() - g.xIndex(999) - 18.5 * g.barWidth()) <= 0.5);
        QVERIFY(nearlyEqual(g.x(g.bars().last().time()), g.xIndex(999)));
        // The axes come from the measured metrics.
        QCOMPARE(g.plotWidth(), 1000 - g.metrics().priceAxisWidth);
        QCOMPARE(g.plotHeight(), 500 - g.metrics().timeAxisHeight);
        QCOMPARE(g.timeHeight(), g.metrics().timeAxisHeight);
        // The visible lows and highs span 98 to 108, and the range must leave room beyond both, so
        // that no candle touches the plot's edge.
        QVERIFY(g.low() < 98 && g.high() > 108);
    }

    void noBars()
    {
        NativeView view;
        const NativeChartGeometry g({}, view, QSizeF(600, 400), geometryAppearance());
        QCOMPARE(g.start(), qsizetype(0));
        QCOMPARE(g.end(), qsizetype(0));
        // With no bar to measure from, both directions of the time mapping fall back to 0 instead
        // of reading a first or last bar.
        QCOMPARE(g.x(12345), 0.0);
        QCOMPARE(g.time(50), 0.0);
        // This agrees with x() returning 0: the left edge of the plot is half a slot before the
        // middle of the slot at firstIndex().
        QCOMPARE(g.barIndexAtTime(12345), g.firstIndex() - 0.5);
        // An empty chart still needs a range with some height for its price mapping; it reaches
        // beyond 0 to 1 on both sides.
        QVERIFY(g.low() < 0 && g.high() > 1);
        const velk::workspace::NativeChartLayoutKey key = g.layoutKey();
        QCOMPARE(key.barCount, qsizetype(0));
        QCOMPARE(key.firstBarTime, 0.0);
        QCOMPARE(key.lastBarTime, 0.0);
    }

    void relativeScaleWithoutReference()
    {
        NativeView view;
        // The window is wider than the 50 bars, so bar 0 is the first visible one, and its close
        // of 0 is the value that percentages would be measured from.
        view.update(50, 100, 0, false);
        const NativeChartGeometry g(geometryBars(50, 0), view, QSizeF(600, 400),
                                    geometryAppearance({{"priceScaleMode", "percentage"}}));
        QCOMPARE(g.start(), qsizetype(0));
        QVERIFY(!g.validScaleReference());
        QCOMPARE(g.transform().scaleMode(), QStringLiteral("regular"));
        // The transform falls back to the regular scale, but the label does not turn into a plain
        // price: it shows a dash, since a percentage of 0 has no meaning.
        QCOMPARE(g.formatPrice(2, 101), QStringLiteral("—"));

        const NativeChartGeometry usable(geometryBars(50, 100), view, QSizeF(600, 400),
                                         geometryAppearance({{"priceScaleMode", "percentage"}}));
        QVERIFY(usable.validScaleReference());
        // Only the first close differs from the case above. With a reference of 100, a price of
        // 105 reads (105 - 100) / 100 = 5.00%.
        QCOMPARE(usable.formatPrice(2, 105), QStringLiteral("5.00%"));
    }

    void timesMapBySlots()
    {
        NativeView view;
        // Times outside the bars have no neighbour on one side, so their slots are counted with
        // this interval. Between two bars the real gap is used instead.
        view.setBarSeconds(300);
        BarList bars = geometryBars(3);
        // A weekend between the third and the fourth bar.
        bars.append(Bar(1'000'600 + 200'000, 100, 102, 98, 100, 1));
        bars.append(Bar(1'000'600 + 200'300, 100, 102, 98, 100, 1));
        const NativeChartGeometry g(bars, view, QSizeF(800, 400), geometryAppearance());
        QVERIFY(nearlyEqual(g.x(bars[1].time()), g.xIndex(1)));
        // The gap from 1,000,600 to 1,200,600 takes one slot like any other, so its midpoint lies
        // halfway between indices 2 and 3.
        QVERIFY(nearlyEqual(g.x(1'000'600 + 100'000), g.xIndex(2.5)));
        // The last bar has index 4 and 600 seconds are two intervals, which gives 6. Before the
        // first bar the same count runs backwards, so 300 seconds earlier is index -1.
        QVERIFY(nearlyEqual(g.x(bars.last().time() + 600), g.xIndex(6)));
        QVERIFY(nearlyEqual(g.x(bars.first().time() - 300), g.xIndex(-1)));
        // The inverse follows the same rules: 7.5 is 3.5 slots past index 4, and 2.5 is half of
        // the weekend gap.
        QVERIFY(nearlyEqual(g.time(g.xIndex(7.5)), bars.last().time() + 3.5 * 300));
        QVERIFY(nearlyEqual(g.time(g.xIndex(2.5)), 1'000'600 + 100'000));
        QVERIFY(nearlyEqual(g.timeAtBarIndex(-2), bars.first().time() - 600));
        QVERIFY(nearlyEqual(g.barIndexAtTime(bars[3].time()), 3));
        // A NaN must come out as NaN and not as some valid position on the plot.
        QVERIFY(std::isnan(g.x(qQNaN())));
    }

    void cursorsMapAsASearchFromScratch_data()
    {
        QTest::addColumn<int>("shape");
        QTest::newRow("regular bars") << 0;
        QTest::newRow("a weekend and two bars at one time") << 1;
        QTest::newRow("one bar") << 2;
    }

    // A cursor left anywhere (by earlier times in any order, by another bar
    // list, out of range) maps every time exactly as a search from scratch.
    void cursorsMapAsASearchFromScratch()
    {
        QFETCH(int, shape);
        NativeView view;
        view.setBarSeconds(300);
        const BarList bars = cursorBars(shape);
        view.update(bars.size(), 60, 10, false);
        const NativeChartGeometry g(bars, view, QSizeF(800, 400), geometryAppearance());

        // These times lie just outside and far outside the bars, or compare as unordered or
        // infinite. The loop below adds each bar's own time and the midpoint to the next bar, so
        // exact hits and fractions are both covered.
        QList<double> times{bars.first().time() - 1'000, bars.first().time() - 0.5, bars.last().time() + 0.25,
                            bars.last().time() + 9'000, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
        for (qsizetype i = 0; i < bars.size(); ++i) {
            times.append(bars[i].time());
            if (i + 1 < bars.size()) {
                times.append((bars[i].time() + bars[i + 1].time()) / 2);
            }
        }
        QList<double> ascending = times;
        std::sort(ascending.begin(), ascending.end());
        QList<double> descending = ascending;
        std::reverse(descending.begin(), descending.end());
        QList<double> shuffled = times;
        // The fixed seed gives the same order on each run, so a failure can be repeated.
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));

        // History prepended and one bar appended, and another symbol's bars:
        // a cursor that earlier calls left over them points elsewhere here.
        BarList extended = cursorBars(0, -300.0 * 200);
        extended.append(bars);
        extended.append(Bar(bars.last().time() + 300, 100, 102, 98, 100, 1));
        // The extreme values would overflow if a lookup added to or subtracted from the cursor
        // before checking it. -1 is the value a fresh cursor has elsewhere in these tests, and
        // bars.size() is one past the last bar.
        QList<qsizetype> starts{std::numeric_limits<qsizetype>::min(), -1, 0, bars.size() / 2, bars.size(),
                                bars.size() + 4, std::numeric_limits<qsizetype>::max()};
        for (const BarList& other : {extended, cursorBars(shape, 30)}) {
            const NativeChartGeometry elsewhere(other, view, QSizeF(800, 400), geometryAppearance());
            qsizetype cursor = -1;
            for (const double time : ascending) {
                elsewhere.x(time, cursor);
            }
            // The list prepends 200 bars, so a cursor left by it can point far past the end of
            // `bars`. The 30-second shift leaves one that is in range but was found for other
            // times.
            starts.append(cursor);
        }

        // The rule by a walk over every bar: the first bar at or after the
        // time (a time that compares unordered counts as at or after), then
        // the fraction of the way there from the bar before.
        const auto walked = [&](double time) {
            qsizetype k = 0;
            while (k < bars.size() && bars[k].time() < time) {
                ++k;
            }
            const qsizetype last = bars.size() - 1;
            // The loop ends with bars[k - 1] before the time and bars[k] not before it, so the
            // last divisor is above 0 even with two bars at one time. With shape 1, time 1,014,700
            // stops at k = 49 and gives 48 + 300 / 300 = 49; the weekend's midpoint stops at k =
            // 51 and gives 50.5. The result is compared bit for bit, so regrouping this arithmetic
            // could fail the test through rounding alone.
            const double index = k == 0 ? (time - bars[0].time()) / 300
                : k == bars.size()      ? double(last) + (time - bars[last].time()) / 300
                                        : double(k - 1) + (time - bars[k - 1].time()) / (bars[k].time() - bars[k - 1].time());
            return g.xIndex(index);
        };
        for (const QList<double>& order : {ascending, descending, shuffled}) {
            for (const qsizetype start : starts) {
                // Only the first lookup of a pass uses the chosen start; later ones carry on from
                // wherever the last time left the cursor. The two functions get a cursor each, so
                // that neither repairs the other's.
                qsizetype xCursor = start;
                qsizetype indexCursor = start;
                for (const double time : order) {
                    const double x = walked(time);
                    QVERIFY2(sameBits(g.x(time), x), qPrintable(QString::number(time, 'f')));
                    QVERIFY2(sameBits(g.x(time, xCursor), x), qPrintable(QString::number(time, 'f')));
                    // The walk gives an x and not an index, so here the lookup without a cursor is
                    // the reference.
                    QVERIFY(sameBits(g.barIndexAtTime(time, indexCursor), g.barIndexAtTime(time)));
                }
            }
        }
    }

    // A pan at one bar width moves a freehand stroke by whole pixels: the
    // reduction kept from the frame before is reused, and every frame, also
    // after bars were appended or history prepended, equals the stroke of a
    // drawing without a kept layout.
    void pannedStrokesEqualFreshOnes()
    {
        using velk::workspace::NativeAnchor;
        using velk::workspace::NativeDrawing;
        NativeView view;
        view.setBarSeconds(300);
        BarList bars = cursorBars(0);
        QList<NativeAnchor> anchors;
        for (int k = 0; k < 600; ++k) {
            // The 600 points pass over bars 80 to 179 six times and sit 0, 37.5 or 75 seconds
            // after a bar, so the stroke doubles back and also needs fractions of a slot. Prices
            // stay within 97 to 103.
            anchors.append(NativeAnchor(bars[80 + k % 100].time() + 37.5 * (k % 3), 100 + 3 * std::sin(k / 9.0)));
        }
        const NativeDrawing brush(QStringLiteral("b"), QStringLiteral("brush"), anchors);
        const auto exactly = [](const QList<QPointF>& a, const QList<QPointF>& b) {
            return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                              [](QPointF p, QPointF q) { return sameBits(p.x(), q.x()) && sameBits(p.y(), q.y()); });
        };
        // Draws one frame and returns two answers: whether the stroke equals a fresh one, and
        // whether the reduction kept before was used again. The brush is shared by all calls and
        // so carries its cache from frame to frame, while the time lookup starts each frame with a
        // new cursor.
        const auto frame = [&](const BarList& list, double offset) {
            view.update(list.size(), 150, offset, false);
            // A fixed range keeps the price mapping the same in each frame. A range fitted to the
            // visible bars could change with the pan and move the points vertically.
            view.setPrices(NativePriceRange(90, 110), NativePriceTransform(false, QStringLiteral("regular"), 110, 90));
            const NativeChartGeometry g(list, view, QSizeF(1'000, 500), geometryAppearance());
            const velk::workspace::NativeDrawingViewport viewport(
                {.layoutKey = g.layoutKey(),
                 .width = g.plotWidth(),
                 .height = g.plotHeight(),
                 .timeToX = [&g, cursor = qsizetype(-1)](double time) mutable { return g.x(time, cursor); },
                 .priceToY = [&g](double price) { return g.y(price); }});
            // Must be read before the call below, which may replace the cache. Holding the old
            // layout also keeps its buffer alive, so a new buffer cannot get the same address and
            // look like a reused one.
            const std::shared_ptr<const velk::workspace::NativeStrokeLayout> before = brush.strokeLayoutCache();
            const QList<QPointF> stroke = velk::workspace::nativeStrokeLayout(brush, viewport);
            // The temporary drawing has the same points but no cache, so this is the full
            // calculation. It shares the viewport with the cached call, and therefore the same
            // mapping.
            const QList<QPointF> fresh = velk::workspace::nativeStrokeLayout(
                NativeDrawing(QStringLiteral("b"), QStringLiteral("brush"), anchors), viewport);
            const std::shared_ptr<const velk::workspace::NativeStrokeLayout> after = brush.strokeLayoutCache();
            // An empty stroke would equal another empty one, so it counts as a failure. Reuse is
            // judged by the buffer's address, because equal content could also come from
            // calculating it again.
            return std::pair(exactly(stroke, fresh) && !stroke.isEmpty(),
                             before && before->kept && after->kept && before->kept->constData() == after->kept->constData());
        };
        // The first frame has nothing kept from before, so its second answer is false.
        QCOMPARE(frame(bars, 0), std::pair(true, false));
        for (const double offset : {1.0, 5.0, 2.0, 30.0}) {
            QCOMPARE(frame(bars, offset), std::pair(true, true));
        }
        bars.append(Bar(bars.last().time() + 300, 100, 102, 98, 100, 1));
        // Once the bars change, only a correct stroke is required; whether the reduction is reused
        // is left open. With history prepended, each old bar's index grows by 200.
        QVERIFY(frame(bars, 3).first);
        BarList history = cursorBars(0, -300.0 * 200);
        history.append(bars);
        QVERIFY(frame(history, 3).first);
        QVERIFY(frame(cursorBars(1), 3).first);
    }

    // Every pan builds a geometry for the main pane and each study pane: it
    // shares the chart's candles instead of copying them.
    void sharesTheCandles()
    {
        NativeView view;
        const BarList bars = geometryBars(500);
        view.update(bars.size(), 100, 20, false);
        const NativeChartGeometry g(bars, view, QSizeF(800, 400), geometryAppearance());
        // A Qt list shares its buffer until someone writes to it, so equal addresses prove that
        // the candles were not copied. constData() is used because data() on a list that is not
        // const could itself force a copy.
        QCOMPARE(g.bars().constData(), bars.constData());
    }

    void pricesRoundTrip_data()
    {
        QTest::addColumn<bool>("inverted");
        QTest::newRow("upright") << false;
        QTest::newRow("inverted") << true;
    }

    void pricesRoundTrip()
    {
        QFETCH(bool, inverted);
        NativeView view;
        const NativeChartGeometry g(geometryBars(200), view, QSizeF(800, 400),
                                    geometryAppearance({{"invertScale", inverted}}));
        QVERIFY(nearlyEqual(g.price(g.y(103.25)), 103.25));
        // Pixel rows grow downwards, so on an upright scale the higher price has the smaller y.
        QCOMPARE(g.y(106) < g.y(100), !inverted);
        QVERIFY(nearlyEqual(g.y(g.high()), inverted ? g.plotHeight() : 0));
    }

    void axisSide_data()
    {
        QTest::addColumn<QString>("placement");
        QTest::newRow("left") << QStringLiteral("left");
        QTest::newRow("right") << QStringLiteral("right");
    }

    void axisSide()
    {
        QFETCH(QString, placement);
        NativeView view;
        const NativeChartGeometry g(geometryBars(10), view, QSizeF(800, 400),
                                    geometryAppearance({{"scalePlacement", placement.toStdString()}}));
        const double axis = g.metrics().priceAxisWidth;
        QCOMPARE(g.axisLeft(), placement == u"left");
        // x is measured from the plot's left edge. A left axis therefore starts at minus its own
        // width, and plotLeft() is what moves the plot right to make room for it.
        QCOMPARE(g.axisX(), g.axisLeft() ? -axis : g.plotWidth());
        QCOMPARE(g.plotLeft(), g.axisLeft() ? axis : 0.0);
    }

    void manualRangeInLogUnits()
    {
        NativeView view;
        // A span below 1 gives a finer log unit than the bars' own span would.
        const NativePriceTransform log(false, QStringLiteral("log"), 100.2, 100.1);
        // The range is stored with the transform it was set under. Its log values depend on that
        // transform's base, so they can only be turned back into prices with the same one.
        view.setPrices(NativePriceRange(100.1, 100.2), log);
        const NativeChartGeometry g(geometryBars(100), view, QSizeF(800, 400),
                                    geometryAppearance({{"priceScaleMode", "log"}}));
        QCOMPARE(g.transform().scaleMode(), QStringLiteral("log"));
        QCOMPARE(g.transform().logBase(), view.transform()->logBase());
        // The range spans only 0.1, which gives a base of 1e-5. The bars span 98 to 108 and would
        // give 1e-4, as the regular chart below shows.
        QCOMPARE(g.transform().logBase(), 1e-5);
        QVERIFY(nearlyEqual(g.low(), 100.1, 1e-9));
        QVERIFY(nearlyEqual(g.high(), 100.2, 1e-9));

        const NativeChartGeometry regular(geometryBars(100), view, QSizeF(800, 400), geometryAppearance());
        QCOMPARE(regular.transform().scaleMode(), QStringLiteral("regular"));
        // In another scale mode the view's log transform is not taken over, yet the range still
        // has to arrive as the same two prices.
        QCOMPARE(regular.transform().logBase(), 1e-4);
        QVERIFY(nearlyEqual(regular.low(), 100.1) && nearlyEqual(regular.high(), 100.2));
    }

    void lockedRatioKeepsTheCentre()
    {
        NativeView view;
        view.setPrices(NativePriceRange(90, 110), NativePriceTransform(false, QStringLiteral("regular"), 110, 90));
        const NativeChartGeometry g(geometryBars(100), view, QSizeF(800, 400),
                                    geometryAppearance({{"lockPriceToBarRatio", true}, {"priceToBarRatio", 0.05}}));
        QVERIFY(nearlyEqual((g.low() + g.high()) / 2, 100));
        // The ratio is price per bar relative to the pixel shape of the plot. If the plot were 350
        // high and the bars 7 wide, the span would be 0.05 * 350 / 7 = 2.5, so 98.75 to 101.25 in
        // place of 90 to 110.
        QVERIFY(nearlyEqual(g.high() - g.low(), 0.05 * g.plotHeight() / g.barWidth()));
    }

    void constructionErrorsPassThrough()
    {
        NativeView view;
        BarList bars = geometryBars(20);
        // All 21 bars fit in the default window, so this candle takes part in the price range and
        // makes the transform invalid.
        bars.append(Bar(2'000'000, 1e16, 1e16, 1e16, 1e16, 1));
        QString message;
        try {
            [[maybe_unused]] const NativeChartGeometry g(bars, view, QSizeF(800, 400), geometryAppearance());
        } catch (const ChartFormatError& error) {
            message = QString::fromUtf8(error.what());
        }
        // The message stays empty if nothing is thrown, so this fails both for a missing error and
        // for another text.
        QCOMPARE(message, QStringLiteral("Invalid chart price transform."));
    }

    void cacheKeepsTheGeometryWhileNothingChanged()
    {
        NativeView view;
        const BarList bars = geometryBars(300);
        const auto appearance = geometryAppearance();
        NativeGeometryCache cache;
        const auto first = cache.resolve(bars, view, QSizeF(800, 400), appearance, 2);
        // Comparing the pointers shows whether the same object came back. `first` is still held,
        // so a newly built geometry cannot sit at its address.
        QCOMPARE(cache.resolve(bars, view, QSizeF(800, 400), appearance, 2), first);
        QVERIFY(cache.resolve(bars, view, QSizeF(801, 400), appearance, 2) != first);

        // Taken again at 800 wide, so that the price range is the only difference in the next
        // comparison.
        const auto sized = cache.resolve(bars, view, QSizeF(800, 400), appearance, 2);
        view.setPrices(NativePriceRange(90, 110), NativePriceTransform(false, QStringLiteral("regular"), 110, 90));
        const auto ranged = cache.resolve(bars, view, QSizeF(800, 400), appearance, 2);
        // The view is the same object throughout, so the cache has to compare what the view holds
        // and not just its address.
        QVERIFY(ranged != sized);
        QCOMPARE(cache.resolve(bars, view, QSizeF(800, 400), appearance, 2), ranged);
        // Only the lower bound changes, from 90 to 95, so comparing the upper bound alone would
        // return an outdated geometry.
        view.setPrices(NativePriceRange(95, 110), NativePriceTransform(false, QStringLiteral("regular"), 110, 95));
        QVERIFY(cache.resolve(bars, view, QSizeF(800, 400), appearance, 2) != ranged);

        const auto panned = cache.resolve(bars, view, QSizeF(800, 400), appearance, 2);
        view.update(300, 120, 5);
        QVERIFY(cache.resolve(bars, view, QSizeF(800, 400), appearance, 2) != panned);
        const auto zoomed = cache.resolve(bars, view, QSizeF(800, 400), appearance, 2);
        view.setBarSeconds(60);
        const auto interval = cache.resolve(bars, view, QSizeF(800, 400), appearance, 2);
        QVERIFY(interval != zoomed);
        // The view's interval wins even though the bars themselves are 300 seconds apart.
        QCOMPARE(interval->barSeconds(), 60.0);
    }

    void layoutKeyFollowsTheMapping()
    {
        NativeView view;
        const BarList bars = geometryBars(300);
        const NativeChartGeometry a(bars, view, QSizeF(800, 400), geometryAppearance());
        const NativeChartGeometry b(bars, view, QSizeF(800, 400), geometryAppearance());
        // The two geometries have separate appearance objects, so the key compares values and not
        // addresses. That lets work kept for one geometry serve the next one.
        QVERIFY(a.layoutKey() == b.layoutKey());
        const velk::workspace::NativeChartLayoutKey key = a.layoutKey();
        QCOMPARE(key.visibleBars, 100.0);
        QCOMPARE(key.barSeconds, 300.0);
        QCOMPARE(key.barCount, qsizetype(300));
        QCOMPARE(key.firstBarTime, bars.first().time());
        QCOMPARE(key.lastBarTime, bars.last().time());
        QCOMPARE(key.lowerBound, a.transform().domainMin());
        // The bars, window width and size stay the same and only the pan changes, which must be
        // enough to make the key differ.
        view.update(300, 100, 3);
        const NativeChartGeometry moved(bars, view, QSizeF(800, 400), geometryAppearance());
        QVERIFY(!(moved.layoutKey() == key));
    }
};

} // namespace

// The test class is declared in a .cpp file, so the generated moc file has to be included after
// it; without that the class's Qt meta-object code would be missing when linking.
VELK_TEST_MAIN(TestNativeChartGeometry)
#include "test_native_chart_geometry.moc"
