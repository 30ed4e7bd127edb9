/*
 * Checks anchored VWAP lines and volume profiles in three stages: the figures computed from
 * candles, the primitives projected from them, and the cache that keeps computed figures between
 * paints. `volumeTestDrawing` and `viewport` build the inputs, with times used as x and prices
 * scaled by 10 px, so that expected pixels can be worked out by hand. Candles that cannot be used
 * lead to a message instead of figures, and the projection then shows that message as its single
 * primitive. Drawings with too few anchors throw instead.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/drawings/volume_geometry.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

// A candle without range at `price`.
Bar volumeFlatBar(double time, double price, double volume)
{
    // The arguments after the time are open, high, low, close and volume. With equal prices the
    // usual averages all give `price`, so expected VWAPs need volumes alone.
    return Bar(time, price, price, price, price, volume);
}

// All anchors share one price, since these figures depend on the anchor times; cache() varies the
// price to prove that it does not matter.
NativeDrawing volumeTestDrawing(const QString& tool, const QList<double>& times, NativeVolumeDrawingOptions style = {},
                            bool extendRight = false, double price = 1)
{
    QList<NativeAnchor> anchors;
    for (const double time : times) {
        anchors.append(NativeAnchor(time, price));
    }
    return NativeDrawing(u"v"_s, tool, anchors,
                         {.volumeSettings = NativeVolumeDrawingSettings(std::move(style)), .extendRight = extendRight});
}

class TestVolumeGeometry : public QObject {
    Q_OBJECT

    static QString kinds(const NativePrimitives& primitives)
    {
        QStringList list;
        for (const NativePrimitive& primitive : primitives) {
            list.append(primitive.kind());
        }
        // Joined into one string, number, kind and paint order are checked by a single comparison.
        return list.join(u',');
    }

    // y is 500 − 10 × price whatever `height` is, so price 12 lies at 380 and price 10 at 400. A
    // bar lasts 100 s and therefore 100 px, which makes half a bar 50 px. Without a cache pointer
    // the figures are computed for that projection alone.
    static NativeDrawingViewport viewport(const BarList& bars, double width = 1000, double height = 500,
                                          NativeVolumeDrawingCache* cache = nullptr, const QString& dataKey = {})
    {
        return NativeDrawingViewport({.width = width,
                                      .height = height,
                                      .timeToX = [](double time) { return time; },
                                      .priceToY = [](double price) { return 500 - price * 10; },
                                      .bars = bars,
                                      .volumeCache = cache,
                                      .dataKey = dataKey,
                                      .barIntervalSeconds = 100.0});
    }

    // An up candle of volume 30 at 100 and a down candle of volume 10 at 200,
    // both spanning 10 … 12: two rows of 15 up and 5 down each.
    static BarList twoCandles()
    {
        // A new list is built on each call, so this is no source for a cache hit, which needs the
        // same list.
        return {Bar(100, 10, 12, 10, 12, 30), Bar(200, 12, 12, 10, 10, 10)};
    }

private Q_SLOTS:
    void vwapFigures()
    {
        const BarList bars = {volumeFlatBar(60, 10, 1), volumeFlatBar(120, 11, 1), volumeFlatBar(180, 12, 2)};
        const QList<NativeAnchoredVwapPoint> points = nativeAnchoredVwap(bars, NativeVolumeDrawingSettings(), 60);
        // Running sums give 10 / 1, 21 / 2 and 45 / 4. The last band unit is the volume-weighted
        // standard deviation: (100 + 121 + 2 × 144) / 4 − 11.25² = 127.25 − 126.5625 = 0.6875,
        // then the root.
        QCOMPARE(points.size(), 3);
        QCOMPARE(points[0].vwap, 10.0);
        QCOMPARE(points[1].vwap, 10.5);
        QCOMPARE(points[2].vwap, 11.25);
        QCOMPARE(points[2].bandUnit, std::sqrt(0.6875));
        const QList<NativeAnchoredVwapPoint> percent =
            nativeAnchoredVwap(bars, NativeVolumeDrawingSettings({.bandsMode = u"percent"_s}), 60);
        // In percent mode the unit is one hundredth of the VWAP: 11.25 / 100.
        QCOMPARE(percent[2].bandUnit, 0.1125);
        // Bars before the start add nothing.
        QCOMPARE(nativeAnchoredVwap(bars, NativeVolumeDrawingSettings(), 61).size(), 2);

        // The terms of each source.
        const Bar bar(0, 1, 8, 0.5, 4, 7);
        // The source can be the volume itself. hlcc4 counts the close twice: (8 + 0.5 + 4 + 4) / 4
        // = 4.125. Doubles are compared by QCOMPARE with a small relative tolerance, so the order
        // of the additions is not critical.
        QCOMPARE(nativeVwapSource(bar, u"volume"), 7.0);
        QCOMPARE(nativeVwapSource(bar, u"hl2"), 4.25);
        QCOMPARE(nativeVwapSource(bar, u"hlcc4"), 4.125);
        QCOMPARE(nativeVwapSource(bar, u"ohlc4"), 3.375);
        QCOMPARE(nativeVwapSource(bar, u"hlc3"), 8.0 / 3 + 0.5 / 3 + 4.0 / 3);
    }

    void vwapStarts()
    {
        // Zero volumes first: the line starts at the first candle with volume.
        const BarList quiet = {volumeFlatBar(60, 10, 0), volumeFlatBar(120, 11, 0), volumeFlatBar(180, 12, 2), volumeFlatBar(240, 13, 0)};
        const NativeVolumeDrawingData data = nativeVolumeDrawingData(volumeTestDrawing(u"anchored_vwap"_s, {60}), quiet);
        QVERIFY(!data.message);
        // The candle at 240 has no volume but still gets a point, which repeats the 12 of the
        // candle before it.
        QCOMPARE(data.vwap.size(), 2);
        QCOMPARE(data.vwap[0].time, 180.0);
        QCOMPARE(data.vwap[1].vwap, 12.0);
        // Start and end cover the selected candles, including the quiet ones for which the line
        // has no points.
        QCOMPARE(data.start, 60.0);
        QCOMPARE(data.end, 240.0);
        // Anchored later than the first candle: the earlier ones are left out.
        QCOMPARE(nativeVolumeDrawingData(volumeTestDrawing(u"anchored_vwap"_s, {200}), quiet).message,
                 u"Volume unavailable for selected candles"_s);
    }

    // The candles of one case of messages().
    static BarList messageBars(const QString& name)
    {
        // An unknown name falls through to the two good candles at the end, so a misspelt name in
        // messages_data() would test valid input instead of a broken list.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        if (name == u"none") {
            return {};
        }
        if (name == u"equal times") {
            return {volumeFlatBar(60, 10, 1), volumeFlatBar(60, 11, 1)};
        }
        if (name == u"negative volume") {
            return {volumeFlatBar(60, 10, -1)};
        }
        if (name == u"low above close") {
            // The low of 10.5 lies above the close of 10.2, while the high is in order.
            return {Bar(60, 10, 12, 10.5, 10.2, 1)};
        }
        if (name == u"NaN open") {
            return {Bar(60, nan, 12, 10, 11, 1)};
        }
        if (name == u"no volume") {
            return {volumeFlatBar(60, 10, 0), volumeFlatBar(120, 11, 0)};
        }
        if (name == u"too many") {
            BarList many;
            // Reserved up front because the list grows one candle at a time. The times start at
            // 60, the anchor of this case, so all 120,001 candles are selected.
            many.reserve(120'001);
            for (int i = 0; i < 120'001; ++i) {
                many.append(volumeFlatBar(60.0 * (i + 1), 10, 1));
            }
            return many;
        }
        return {volumeFlatBar(60, 10, 1), volumeFlatBar(120, 11, 1)};
    }

    void messages_data()
    {
        // The column `bars` holds a name for messageBars() rather than the candles. The good list
        // runs from 60 to 120, so the anchors 59 and 121 miss it by one second on either side.
        QTest::addColumn<QString>("bars");
        QTest::addColumn<double>("anchor");
        QTest::addColumn<QString>("message");
        QTest::newRow("no bars") << u"none"_s << 60.0 << u"Volume unavailable · no chart bars"_s;
        QTest::newRow("equal times") << u"equal times"_s << 60.0 << u"Volume unavailable · invalid chart bars"_s;
        QTest::newRow("negative volume") << u"negative volume"_s << 60.0 << u"Volume unavailable · invalid chart bars"_s;
        QTest::newRow("low above close") << u"low above close"_s << 60.0 << u"Volume unavailable · invalid chart bars"_s;
        QTest::newRow("NaN open") << u"NaN open"_s << 60.0 << u"Volume unavailable · invalid chart bars"_s;
        QTest::newRow("before the history") << u"good"_s << 59.0 << u"Load earlier history to calculate from anchor"_s;
        QTest::newRow("after the newest") << u"good"_s << 121.0 << u"Load history for the selected candle range"_s;
        QTest::newRow("no volume") << u"no volume"_s << 60.0 << u"Volume unavailable for selected candles"_s;
        QTest::newRow("too many") << u"too many"_s << 60.0 << u"Select a smaller loaded history range"_s;
    }

    void messages()
    {
        QFETCH(QString, bars);
        QFETCH(double, anchor);
        QFETCH(QString, message);
        // Both tools must reject the same input with the same words. A failed comparison returns
        // from the slot, so the second tool is not reached when the first one fails.
        for (const QString& tool : {u"anchored_vwap"_s, u"anchored_volume_profile"_s}) {
            const NativeVolumeDrawingData data =
                nativeVolumeDrawingData(volumeTestDrawing(tool, {anchor}), messageBars(bars));
            QCOMPARE(data.message, message);
            // With a message the remaining fields stay at their empty state.
            QCOMPARE(data.start, 0.0);
            QVERIFY(data.vwap.isEmpty() && !data.profile);
            // Shown as the only primitive: a muted caption at the bottom under the anchor.
            const NativePrimitives shown = projectNativeDrawing(volumeTestDrawing(tool, {anchor}), viewport(messageBars(bars)));
            QCOMPARE(kinds(shown), u"text"_s);
            QCOMPARE(shown[0].text(), message);
            // The caption sits 24 px above the bottom, and its x is kept 250 px from the right
            // side. The anchors here, 59 to 121, stay well inside those limits.
            QCOMPARE(shown[0].points()[0], QPointF(std::clamp(anchor, 0.0, 750.0), 476));
            QCOMPARE(shown[0].tone(), u"muted"_s);
        }
    }

    void anchoredOnFirstCandle()
    {
        // An anchor exactly at the first candle's time counts as loaded history; messages() has
        // the case one second earlier, which is refused.
        const BarList bars = {volumeFlatBar(60, 10, 1), volumeFlatBar(120, 11, 1)};
        QCOMPARE(nativeVolumeDrawingData(volumeTestDrawing(u"anchored_vwap"_s, {60}), bars).vwap.size(), 2);
        QVERIFY(nativeVolumeDrawingData(volumeTestDrawing(u"anchored_volume_profile"_s, {60}), bars).profile);
    }

    void fixedRanges()
    {
        BarList bars;
        for (int i = 0; i < 10; ++i) {
            // Candle i has volume 5 + i and spans 9 + i to 11 + i, so a sum of volumes or a price
            // edge tells which candles were taken.
            bars.append(Bar(100.0 * (i + 1), 10 + i, 11 + i, 9 + i, 10.5 + i, 5 + i));
        }
        const NativeVolumeDrawingData forward =
            nativeVolumeDrawingData(volumeTestDrawing(u"fixed_range_volume_profile"_s, {300, 700}), bars);
        const NativeVolumeDrawingData reverse =
            nativeVolumeDrawingData(volumeTestDrawing(u"fixed_range_volume_profile"_s, {700, 300}), bars);
        // Anchors given in reverse are put in order, and both ends are included: 300 to 700 takes
        // candles 2 to 6, with volumes 7 to 11, the lowest low 9 + 2 = 11 and the highest high 11
        // + 6 = 17. Without a setting there are 24 rows.
        QCOMPARE(reverse.start, 300.0);
        QCOMPARE(reverse.end, 700.0);
        QCOMPARE(reverse.profile->total(), forward.profile->total());
        QCOMPARE(reverse.profile->total(), 7.0 + 8 + 9 + 10 + 11);
        QCOMPARE(reverse.profile->rows().size(), 24);
        QCOMPARE(reverse.profile->rows().first().low, 11.0);
        QCOMPARE(reverse.profile->rows().last().high, 17.0);

        const NativeVolumeDrawingData extended =
            nativeVolumeDrawingData(volumeTestDrawing(u"fixed_range_volume_profile"_s, {700, 300}, {}, true), bars);
        // Extending right moves the end to the newest candle at 1000, while the start remains the
        // earlier anchor even though it comes second.
        QCOMPARE(extended.end, 1000.0);
        QCOMPARE(extended.profile->total(), 7.0 + 8 + 9 + 10 + 11 + 12 + 13 + 14);

        // A missing anchor is an argument error, not a caption. The try block is there to check
        // the message as well as the exception type; QFAIL returns from the slot if nothing is
        // thrown.
        try {
            projectNativeDrawing(volumeTestDrawing(u"fixed_range_volume_profile"_s, {300}), viewport(bars));
            QFAIL("a one-anchor range projected");
        } catch (const ChartArgumentError& error) {
            QCOMPARE(error.message(), u"Two range anchors required"_s);
        }
    }

    void tickRows()
    {
        // Prices 10 apart in rows of one 0.01 increment need 1,000 rows.
        const BarList bars = {Bar(60, 100, 110, 100, 105, 3), Bar(120, 105, 106, 104, 104, 2)};
        const NativeDrawing fine = volumeTestDrawing(u"anchored_volume_profile"_s, {60},
                                                 {.ticksPerRow = 1, .priceIncrement = 0.01, .rowLayout = u"ticks"_s});
        const NativePrimitives shown = projectNativeDrawing(fine, viewport(bars));
        // The row limit is reported as a caption, so the drawing stays visible and no exception
        // reaches the caller.
        QCOMPARE(kinds(shown), u"text"_s);
        QCOMPARE(shown[0].text(), u"Increase row increment · maximum 500 rows"_s);
        // Fifty increments a row: 20 rows of 0.5.
        const NativeDrawing coarse = volumeTestDrawing(u"anchored_volume_profile"_s, {60},
                                                   {.ticksPerRow = 50, .priceIncrement = 0.01, .rowLayout = u"ticks"_s});
        const NativeVolumeDrawingData data = nativeVolumeDrawingData(coarse, bars);
        // 50 × 0.01 = 0.5 a row, and the range from 100 to 110 divided by 0.5 gives 20.
        QCOMPARE(data.profile->rows().size(), 20);
        QCOMPARE(data.profile->rows()[0].high - data.profile->rows()[0].low, 0.5);
    }

    void vwapProjection()
    {
        const BarList bars = {volumeFlatBar(60, 10, 1), volumeFlatBar(120, 11, 1), volumeFlatBar(180, 12, 2)};
        const NativePrimitives shown = projectNativeDrawing(volumeTestDrawing(u"anchored_vwap"_s, {60}), viewport(bars));
        // In order: the vertical at the anchor, the VWAP, the band's fill, its two edges and the
        // caption. Later checks use these indices, so a change of paint order shows up here first.
        QCOMPARE(kinds(shown), u"line,line,polygon,line,line,text"_s);
        QCOMPARE(shown[0].points(), (QList<QPointF>{{60, 0}, {60, 500}}));
        QCOMPARE(shown[0].tone(), u"muted"_s);
        // The VWAPs 10, 10.5 and 11.25 map to 400, 395 and 387.5. No colour is set on the line
        // itself, unlike on the band.
        QCOMPARE(shown[1].points(), (QList<QPointF>{{60, 400}, {120, 395}, {180, 387.5}}));
        QVERIFY(!shown[1].fields().color);
        // The band's fill first: its upper points, then its lower ones backwards.
        const QList<QPointF>& area = shown[2].points();
        // Three points out and three back form one outline. Indices 2 and 3 are therefore the same
        // time, 180, on the upper and then the lower edge, about 8.3 px from the VWAP.
        QCOMPARE(area.size(), 6);
        QCOMPARE(area[2], QPointF(180, 387.5 - std::sqrt(0.6875) * 10));
        QCOMPARE(area[3], QPointF(180, 387.5 + std::sqrt(0.6875) * 10));
        QCOMPARE(shown[2].fields().color, u"#4caf50"_s);
        QCOMPARE(shown[2].fields().fillOpacity, 0.05);
        QVERIFY(shown[2].fill() && !shown[2].stroke());
        QCOMPARE(shown[3].fields().color, u"#4caf50"_s);
        QCOMPARE(shown[5].text(), u"Anchored VWAP · chart-bar volume"_s);
        QCOMPARE(shown[5].points()[0], QPointF(0, 387.5 + 8));

        // Without background no fill; a single point becomes a 6 px tick.
        const NativeDrawing lone(u"v"_s, u"anchored_vwap"_s, {NativeAnchor(180, 1)}, {.showBackground = false});
        const NativePrimitives tick = projectNativeDrawing(lone, viewport(bars));
        QCOMPARE(kinds(tick), u"line,line,line,line,text"_s);
        // A line needs two points, so x = 180 is widened by 3 px to each side, at 500 − 12 × 10 =
        // 380. The band edges are still drawn; just the fill is gone.
        QCOMPARE(tick[1].points(), (QList<QPointF>{{177, 380}, {183, 380}}));
    }

    void profileProjection()
    {
        const NativePrimitives shown =
            projectNativeDrawing(volumeTestDrawing(u"anchored_volume_profile"_s, {100}, {.rows = 2}), viewport(twoCandles()));
        // One polygon for the box, then an up and a down part for each of the two rows, from the
        // lowest row upwards. The POC line and its caption follow, and the note about the estimate
        // comes last.
        QCOMPARE(kinds(shown), u"line,polygon,polygon,polygon,polygon,polygon,line,text,text"_s);
        // The box: 30 % of the plot against its right side, over both rows.
        QCOMPARE(shown[1].points(), (QList<QPointF>{{700, 380}, {1000, 380}, {1000, 400}, {700, 400}}));
        QCOMPARE(shown[1].fields().color, u"#26c6da"_s);
        QCOMPARE(shown[1].fields().fillOpacity, 0.05);
        // The lower row is the value area: up part three quarters, then down.
        QCOMPARE(shown[2].points(), (QList<QPointF>{{700, 390}, {925, 390}, {925, 400}, {700, 400}}));
        QCOMPARE(shown[2].fields().fillOpacity, 0.75);
        QCOMPARE(shown[3].points()[0], QPointF(925, 390));
        QCOMPARE(shown[3].fields().color, u"#ec407a"_s);
        // The upper row lies outside the value area and is fainter.
        QCOMPARE(shown[4].fields().fillOpacity, 0.5);
        // The POC across the box, its caption kept within the plot.
        QCOMPARE(shown[6].points(), (QList<QPointF>{{0, 395}, {1000, 395}}));
        // Both rows hold 20, and the tie goes to the lower one: its middle, 10.5, lies at 395.
        QCOMPARE(shown[6].fields().color, u"#000000"_s);
        QCOMPARE(shown[6].fields().lineWidth, 2.0);
        QCOMPARE(shown[7].text(), u"POC"_s);
        // The caption is 18 px above the line, and its x is 1000 − 250.
        QCOMPARE(shown[7].points()[0], QPointF(750, 377));
        QCOMPARE(shown[8].text(), u"Chart-bar estimate · up/down volume"_s);
        QCOMPARE(shown[8].points()[0], QPointF(8, 476));

        // A fixed range spans its candles plus half a bar each side, here on the left.
        const NativePrimitives fixed = projectNativeDrawing(
            volumeTestDrawing(u"fixed_range_volume_profile"_s, {100, 200},
                          {.rows = 2, .placement = u"left"_s, .showVah = true, .showVal = true, .showProfile = false}),
            viewport(twoCandles()));
        // With `showProfile` off the row polygons go but the box stays. POC, VAH and VAL each
        // bring a line and a caption.
        QCOMPARE(kinds(fixed), u"line,polygon,line,text,line,text,line,text,text"_s);
        // The candles at 100 and 200 with 50 on either side span 50 to 250. The box takes 30 % of
        // those 200 px, 60, and so ends at 110.
        QCOMPARE(fixed[1].points()[0], QPointF(50, 380));
        QCOMPARE(fixed[1].points()[1], QPointF(110, 380));
        // VAH is the upper edge of the lower row, price 11 at y = 390, and its line runs over the
        // whole range rather than just the box.
        QCOMPARE(fixed[4].points(), (QList<QPointF>{{50, 390}, {250, 390}}));
        QCOMPARE(fixed[4].fields().lineStyle, u"dashed"_s);
        QCOMPARE(fixed[7].text(), u"VAL"_s);
        QCOMPARE(fixed[8].points()[0], QPointF(54, 456));
    }

    void rowValues_data()
    {
        // The rows begin at y = 40. At a scale of 25 their middles are 52.5 and 77.5, so one lies
        // within 64 px of the top; at 100 they are 90 and 190, and both rows show their text.
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("shown");
        // Rows 10 px high hold no 13 px text; 100 px rows do, unless within 64 px of the top.
        QTest::newRow("low rows") << 10.0 << 0;
        QTest::newRow("tall rows") << 100.0 << 2;
        QTest::newRow("near the top") << 25.0 << 1;
    }

    void rowValues()
    {
        QFETCH(double, scale);
        QFETCH(int, shown);
        const NativeDrawingViewport tall({.width = 1000,
                                          .height = 2000,
                                          .timeToX = [](double time) { return time; },
                                          .priceToY = [scale](double price) { return (12 - price) * scale + 40; },
                                          .bars = twoCandles()});
        const NativePrimitives primitives = projectNativeDrawing(
            volumeTestDrawing(u"anchored_volume_profile"_s, {100}, {.rows = 2, .showValues = true}), tall);
        // Counted because the checks inside the loop pass unnoticed when no primitive has this
        // text.
        int values = 0;
        for (const NativePrimitive& primitive : primitives) {
            if (primitive.text() == u"15 / 5") {
                ++values;
                QCOMPARE(primitive.points().size(), 1);
                // The text has six characters, each estimated at 0.62 of a 10 px font, and ends 3
                // px before the right side: 1000 − 37.2 − 3 = 959.8. The width limit is the 300 px
                // box less 6.
                QCOMPARE(primitive.points()[0].x(), 1000 - 6 * 10 * 0.62 - 3);
                QCOMPARE(primitive.fields().maxTextWidth, 300.0 - 6);
                QCOMPARE(primitive.fields().color, u"#787b86"_s);
            }
        }
        QCOMPARE(values, shown);
    }

    void numbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // The magnitude picks the suffix and the sign is kept, so −2,500 becomes −2.5K. Whole
        // numbers below a thousand show no decimals.
        QTest::newRow("millions") << 1'234'567.0 << u"1.2M"_s;
        QTest::newRow("thousands") << 1'500.0 << u"1.5K"_s;
        QTest::newRow("whole") << 12.0 << u"12"_s;
        QTest::newRow("fraction") << 12.5 << u"12.5"_s;
        QTest::newRow("negative") << -2'500.0 << u"-2.5K"_s;
    }

    void numbers()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(nativeVolumeNumber(value), text);
    }

    void cache()
    {
        BarList bars;
        for (int i = 0; i < 40; ++i) {
            bars.append(volumeFlatBar(60.0 * (i + 1), 10 + i % 3, 1));
        }
        NativeVolumeDrawingCache cache;
        // Resolves a VWAP anchored at the candle with index `bar`. It always passes the same
        // `bars` object and key, because a change of either empties the cache.
        const auto at = [&](int bar, double price = 1) {
            return cache.resolve(volumeTestDrawing(u"anchored_vwap"_s, {60.0 * (bar + 1)}, {}, false, price), bars, u"k"_s);
        };
        const NativeVolumeDrawingDataRef first = at(0);
        // The same object comes back although the anchor price differs, so the price is not part
        // of what identifies an entry.
        QCOMPARE(at(0, 5).get(), first.get());
        // Anchors 1 to 31 join anchor 0 and fill the cache to its limit of 32.
        for (int i = 1; i < 32; ++i) {
            at(i);
        }
        QCOMPARE(cache.size(), 32);
        // A hit leaves the entry the oldest: the 33rd drawing pushes it out.
        QCOMPARE(at(0).get(), first.get());
        at(32);
        QCOMPARE(cache.size(), 32);
        // Asking for anchor 0 after it was dropped computes it anew, which gives another object
        // with the same 40 points.
        const NativeVolumeDrawingDataRef again = at(0);
        QVERIFY(again.get() != first.get());
        QCOMPARE(again->vwap.size(), 40);

        // Another style is another entry.
        const NativeVolumeDrawingDataRef styled =
            cache.resolve(volumeTestDrawing(u"anchored_vwap"_s, {60}, {.source = u"close"_s}), bars, u"k"_s);
        QVERIFY(styled.get() != again.get());

        // Another data key, or another list with equal candles, forgets everything.
        QVERIFY(cache.resolve(volumeTestDrawing(u"anchored_vwap"_s, {60}), bars, u"k2"_s).get() != again.get());
        // The size of 1 proves that the entries under the old key are gone, not just passed over.
        QCOMPARE(cache.size(), 1);
        // Built from iterators to get a list with its own storage; a plain copy of an implicitly
        // shared Qt container would still share it and might pass for the same list.
        const BarList equal(bars.cbegin(), bars.cend());
        const NativeVolumeDrawingDataRef recomputed = cache.resolve(volumeTestDrawing(u"anchored_vwap"_s, {60}), equal, u"k2"_s);
        QCOMPARE(cache.size(), 1);
        // Asked again with that same list and key, the cache returns the object it has just
        // stored.
        QCOMPARE(cache.resolve(volumeTestDrawing(u"anchored_vwap"_s, {60}), equal, u"k2"_s).get(), recomputed.get());

        // Painting through two viewports of the same candles and key computes once.
        NativeVolumeDrawingCache painted;
        // Plot size and anchor price differ between the two paints, and neither adds an entry: the
        // cached figures are in prices and times, and pixels come later in the projection.
        projectNativeDrawing(volumeTestDrawing(u"anchored_volume_profile"_s, {60}), viewport(bars, 1000, 500, &painted, u"k"_s));
        projectNativeDrawing(volumeTestDrawing(u"anchored_volume_profile"_s, {60}, {}, false, 7),
                             viewport(bars, 800, 400, &painted, u"k"_s));
        QCOMPARE(painted.size(), 1);
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestVolumeGeometry)
#include "test_volume_geometry.moc"
