/*
 * Checks the functions that prepare what the chart displays: axis label placement, last-value and
 * title texts, bar changes, visible and padded price ranges, colours, watermark lines, margins,
 * control visibility and the candle countdown. Each test calls its function directly with plain
 * values, so no chart view is needed. Larger tests are tables whose rows pair an input with its
 * expected result, and small helpers turn compact strings into labels, appearances and bars.
 * Refused input is checked by the sentence of the exception thrown, while input that simply has
 * nothing to show gives an empty result.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/core/native_chart/chart_text_checks.h"
#include "tests/workspace/core/native_chart/quoted_json.h"
#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/countdown.h"
#include "workspace/core/native_chart/view/chart_display.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using velk::Json;
using velk::testing::chartErrorSentence;
using velk::testing::nearlyEqual;
using namespace velk::workspace;

namespace {

// Label requests written "id:y:height:priority;…".
std::vector<NativeChartAxisLabel> displayTestLabels(const QString& text)
{
    std::vector<NativeChartAxisLabel> labels;
    for (const QString& item : text.split(u';', Qt::SkipEmptyParts)) {
        const QStringList fields = item.split(u':');
        labels.push_back({fields[0].toInt(), fields[1].toDouble(), fields[2].toDouble(), fields[3].toInt()});
    }
    return labels;
}

// Placements written "id@top;…".
QString displayTestPlacements(const QList<NativeChartAxisLabelPlacement>& placements)
{
    QStringList items;
    for (const NativeChartAxisLabelPlacement& placement : placements) {
        // The default number format keeps six significant digits, so 64 prints as "64" and tiny
        // rounding differences do not reach the comparison.
        items.append(QString::number(placement.id) + u'@' + QString::number(placement.top));
    }
    return items.join(u';');
}

NativeChartAppearance displayTestAppearance(const QString& json)
{
    // The tables write their JSON with single quotes, which spares them the escapes a C++ string
    // would need.
    return NativeChartAppearance::read(velk::testing::quotedJson(json));
}

// Bars one minute apart whose high and low reach 1 beyond the open and close: {10, 11} gets a high
// of 12 and a low of 9. With a NaN close, std::max and std::min return the open, their first
// argument, so high and low stay finite and only the close is unusable.
BarList displayTestBars(std::initializer_list<std::pair<double, double>> openAndClose)
{
    BarList bars;
    double time = 1'700'000'000;
    for (const auto& [open, close] : openAndClose) {
        bars.append(Bar(time, open, std::max(open, close) + 1, std::min(open, close) - 1, close, 10));
        time += 60;
    }
    return bars;
}

const double displayTestNaN = std::numeric_limits<double>::quiet_NaN();

class TestChartDisplay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void axisLabels_data()
    {
        QTest::addColumn<QString>("labels");
        QTest::addColumn<bool>("noOverlap");
        QTest::addColumn<double>("axisHeight");
        QTest::addColumn<QString>("placed");
        // Labels are centred on their y, kept on the axis and set 2 apart. Three of height 30 need
        // 94 of the 100, a fourth would need 126, so the one with the lowest priority is dropped.
        // The first would start at -5 and is moved to 0, which pushes the others to 32 and 64.
        QTest::newRow("three of four fit by priority, stacked from their y")
            << "1:10:30:4;2:12:30:3;3:14:30:2;4:50:30:1" << true << 100.0 << "1@0;2@32;3@64";
        // Two labels of 40 need 82 and a third would need 124, so the first two in the input are
        // kept. The one at y 90 would start at 70 and is moved up to 60 to end on the axis.
        QTest::newRow("equal priorities: the earlier takes the last space, result in y order")
            << "1:90:40:1;2:10:40:1;3:50:40:1" << true << 100.0 << "2@0;1@60";
        // After the 60 the label of 50 would need 112 in all and is skipped, but the one of 20
        // needs only 82. Pushing it below the first puts it at 82, ending at 102, so it goes back
        // to 80 and the first moves up from 20 to 80 - 2 - 60 = 18.
        QTest::newRow("a smaller label of lower priority still fits; upward pass")
            << "1:50:60:3;2:50:50:2;3:90:20:1" << true << 100.0 << "1@18;3@80";
        QTest::newRow("equal y keeps input order") << "5:50:20:1;6:50:20:2" << true << 100.0 << "5@40;6@62";
        // A label that cannot fit on the axis is dropped even when overlap is allowed and its
        // priority is the highest. It must not use up space either, so the small label keeps its
        // natural place, 50 - 10 = 40.
        QTest::newRow("taller than the axis, overlap allowed") << "1:50:101:9;2:50:20:1" << false << 100.0 << "2@40";
        QTest::newRow("taller than the axis, no overlap") << "1:50:101:9;2:50:20:1" << true << 100.0 << "2@40";
        // With overlap allowed, priorities and gaps play no part: each label is only moved onto
        // the axis. Tops of -5 and -2 both become 0, and 89 becomes 80.
        QTest::newRow("overlap allowed keeps clamped places in input order")
            << "1:5:20:1;2:8:20:2;3:99:20:0" << false << 100.0 << "1@0;2@0;3@80";
        QTest::newRow("unusable requests") << "1:nan:20:1;2:50:0:1;3:50:inf:1;4:50:20:1" << true << 100.0 << "4@40";
        QTest::newRow("no axis") << "1:5:20:1" << false << 0.0 << "";
        QTest::newRow("axis not finite") << "1:5:20:1" << true << displayTestNaN << "";
    }

    void axisLabels()
    {
        QFETCH(QString, labels);
        QFETCH(bool, noOverlap);
        QFETCH(double, axisHeight);
        QFETCH(QString, placed);
        const std::vector<NativeChartAxisLabel> requests = displayTestLabels(labels);
        QCOMPARE(displayTestPlacements(nativeChartPlaceAxisLabels(requests, noOverlap, axisHeight)), placed);
    }

    void lastValueText_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("precision");
        QTest::addColumn<bool>("hasReference");
        QTest::addColumn<double>("reference");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("lines");
        const QString both = QStringLiteral("priceAndPercentage");
        const QString byDefault = QStringLiteral("default");
        QTest::newRow("rise") << both << 2 << byDefault << true << 100.0 << 101.0 << "101.00|+1.00%";
        QTest::newRow("fall") << both << 2 << byDefault << true << 100.0 << 99.6 << "99.60|-0.40%";
        QTest::newRow("unchanged") << both << 2 << byDefault << true << 100.0 << 100.0 << "100.00|0.00%";
        // The change is -0.000004 %, which rounds to zero, and the text must then carry no minus
        // sign.
        QTest::newRow("tiny fall rounds to an unsigned zero")
            << both << 2 << byDefault << true << 100.0 << 99.999996 << "100.00|0.00%";
        // The change is divided by the size of the reference, not its signed value: a rise of 1
        // from -100 is +1 %. Dividing by -100 would show it as a fall.
        QTest::newRow("negative reference") << both << 2 << byDefault << true << -100.0 << -99.0 << "-99.00|+1.00%";
        // No percentage can be formed from a zero reference, so the price stands alone, just as
        // when no reference is given.
        QTest::newRow("zero reference") << both << 2 << byDefault << true << 0.0 << 101.0 << "101.00";
        QTest::newRow("no reference") << both << 2 << byDefault << false << 0.0 << 101.0 << "101.00";
        // The part after the apostrophe counts thirty-seconds: half a point is 16 of them, so
        // 101.5 reads 101'16.
        QTest::newRow("fraction precision") << both << 2 << "1/32" << false << 0.0 << 101.5 << "101'16";
        // Scale mode passes on the text already made for the price scale and does not look at the
        // price. Decimals and precision are still checked in this mode, as rows below show.
        QTest::newRow("scale text even for NaN") << "scale" << 2 << byDefault << true << 100.0 << displayTestNaN
                                                 << "+1.5%";
        const QString review = QStringLiteral("Review the last-value display format.");
        QTest::newRow("17 decimals") << "scale" << 17 << byDefault << false << 0.0 << 1.0 << review;
        QTest::newRow("negative decimals") << both << -1 << byDefault << false << 0.0 << 1.0 << review;
        QTest::newRow("unknown mode") << "percent" << 2 << byDefault << false << 0.0 << 1.0 << review;
        QTest::newRow("unknown precision in scale mode")
            << "scale" << 2 << "16" << false << 0.0 << 1.0 << "Choose a supported display precision.";
    }

    void lastValueText()
    {
        QFETCH(QString, mode);
        QFETCH(int, decimals);
        QFETCH(QString, precision);
        QFETCH(bool, hasReference);
        QFETCH(double, reference);
        QFETCH(double, price);
        QFETCH(QString, lines);
        QString shown;
        const QString failure = chartErrorSentence<ChartFormatError>([&] {
            shown = nativeChartLastValueText(QStringLiteral("+1.5%"), mode, decimals, precision,
                                             hasReference ? std::optional<double>(reference) : std::nullopt, price)
                        .lines()
                        .join(u'|');
        });
        // One column holds either the shown lines or the error sentence. An empty failure means
        // that nothing was thrown and shown was filled in.
        QCOMPARE(failure.isEmpty() ? shown : failure, lines);
    }

    void title_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        const QString symbolName = QStringLiteral("{'appearanceVersion':2,'titleFormat':'symbolName'}");
        // The padded name tests the trimming. A name that is blank after trimming counts as none,
        // so the title falls back to the symbol, and a trimmed name equal to the symbol is not
        // repeated.
        QTest::newRow("name") << "{'appearanceVersion':2}" << " Gold Spot " << "Gold Spot";
        QTest::newRow("symbol") << "{'titleFormat':'symbol'}" << "Gold Spot" << "XAU_USD";
        QTest::newRow("symbol and name") << symbolName << "Gold Spot" << "XAU_USD · Gold Spot";
        QTest::newRow("name equal to the symbol") << symbolName << " XAU_USD " << "XAU_USD";
        QTest::newRow("blank name") << "{'appearanceVersion':2}" << "  " << "XAU_USD";
        QTest::newRow("no name") << "{'appearanceVersion':2}" << QString() << "XAU_USD";
        QTest::newRow("title off") << "{'showTitle':false}" << "Gold Spot" << "";
    }

    void title()
    {
        QFETCH(QString, appearance);
        QFETCH(QString, name);
        QFETCH(QString, title);
        // A null string in the table stands for no name at all, while a string of blanks is passed
        // on as a given name. The two rows therefore take different routes to the same title.
        const std::optional<QString> given = name.isNull() ? std::nullopt : std::optional<QString>(name);
        QCOMPARE(nativeChartTitle(displayTestAppearance(appearance), given, QStringLiteral("XAU_USD")), title);
    }

    void barChange()
    {
        const BarList bars = displayTestBars({{10, 11}, {12, 8}, {0, 1}});
        // The first bar has no earlier close and is measured from its own open: 11 - 10 = 1, or 10
        // %.
        const std::optional<NativeChartBarChange> first = nativeChartBarChange(bars, 0);
        QCOMPARE(first->change, 1.0);
        QCOMPARE(*first->percent, 10.0);
        // Later bars are measured from the close before them: 8 - 11 = -3, about -27.27 %.
        // Measuring from the bar's own open of 12 would give -4.
        const std::optional<NativeChartBarChange> second = nativeChartBarChange(bars, 1);
        QCOMPARE(second->change, -3.0);
        QVERIFY(nearlyEqual(*second->percent, -300.0 / 11));
        QCOMPARE(nativeChartBarChange(bars, 3).has_value(), false);
        QCOMPARE(nativeChartBarChange(bars, -1).has_value(), false);
        const BarList zeroOpen = displayTestBars({{0, 1}});
        QCOMPARE(nativeChartBarChange(zeroOpen, 0)->change, 1.0);
        // The change survives a zero open, but the percentage would divide by zero and is left
        // out.
        QCOMPARE(nativeChartBarChange(zeroOpen, 0)->percent, std::nullopt);
        const BarList unusable = displayTestBars({{10, displayTestNaN}, {10, 11}});
        QCOMPARE(nativeChartBarChange(unusable, 0).has_value(), false);
        // This bar is usable itself, but its reference is the NaN close of the bar before.
        QCOMPARE(nativeChartBarChange(unusable, 1).has_value(), false);
    }

    void visiblePrices()
    {
        const BarList bars = displayTestBars({{10, 11}, {20, 21}, {5, displayTestNaN}, {30, 31}});
        const std::optional<NativeChartVisiblePrices> all =
            nativeChartVisiblePrices(bars, NativeChartFirstBar(-5), NativeChartEndBar(100));
        // The range is cut to the four bars there are. The third bar has a low of 4 but a NaN
        // close, so it is skipped as a whole and the lowest price stays 9.
        QCOMPARE(all->low, 9.0);
        QCOMPARE(all->high, 32.0);
        const std::optional<NativeChartVisiblePrices> middle =
            nativeChartVisiblePrices(bars, NativeChartFirstBar(1), NativeChartEndBar(3));
        // The end bar is not included: counting bar 3 would raise the high from 22 to 32. Bar 2 is
        // within the range but skipped, which is also why the range from 2 to 3 below gives
        // nothing.
        QCOMPARE(middle->low, 19.0);
        QCOMPARE(middle->high, 22.0);
        QVERIFY(!nativeChartVisiblePrices(bars, NativeChartFirstBar(2), NativeChartEndBar(3)));
        QVERIFY(!nativeChartVisiblePrices(bars, NativeChartFirstBar(3), NativeChartEndBar(1)));
        QVERIFY(!nativeChartVisiblePrices(BarList(), NativeChartFirstBar(0), NativeChartEndBar(10)));
    }

    void symbolLineColour_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<bool>("darkMode");
        QTest::addColumn<bool>("rose");
        QTest::addColumn<QString>("colour");
        QTest::newRow("set colour") << "{'symbolLineColor':'#ABCDEF'}" << true << false << "#ABCDEF";
        QTest::newRow("version 2 rising") << "{'appearanceVersion':2}" << true << true << "#089981";
        QTest::newRow("version 2 falling") << "{'appearanceVersion':2}" << true << false << "#f23645";
        // Version 1 draws the line in the text colour at 55 % of its opacity, with the opacity as
        // the last two hex digits: 255 becomes 140, written 8c. In the translucent row 128 becomes
        // 70, written 46.
        QTest::newRow("version 1 ink in light mode") << "null" << false << true << "#64748b8c";
        QTest::newRow("version 1 ink in dark mode") << "null" << true << true << "#aeb8cc8c";
        QTest::newRow("version 1 translucent ink")
            << "{'theme':'custom','textColor':'#11223380'}" << true << true << "#11223346";
    }

    void symbolLineColour()
    {
        QFETCH(QString, appearance);
        QFETCH(bool, darkMode);
        QFETCH(bool, rose);
        QFETCH(QString, colour);
        QCOMPARE(nativeChartSymbolLineColor(displayTestAppearance(appearance), darkMode, rose), colour);
    }

    void watermarkLines_data()
    {
        QTest::addColumn<bool>("ticker");
        QTest::addColumn<bool>("interval");
        QTest::addColumn<bool>("description");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("lines");
        const QString gold = QStringLiteral(" Gold Spot ");
        QTest::newRow("all") << true << true << true << gold
                             << QStringList{QStringLiteral("XAU_USD, M5"), QStringLiteral("Gold Spot")};
        QTest::newRow("interval alone") << false << true << false << gold << QStringList{QStringLiteral("M5")};
        QTest::newRow("name alone") << false << false << true << gold << QStringList{QStringLiteral("Gold Spot")};
        QTest::newRow("blank name") << true << false << true << QStringLiteral("  ")
                                    << QStringList{QStringLiteral("XAU_USD")};
        QTest::newRow("no name") << false << false << true << QString() << QStringList();
        QTest::newRow("nothing on") << false << false << false << gold << QStringList();
        // The limit is 300 UTF-16 units including the ellipsis, so 310 letters are cut to 299 plus
        // one, while exactly 300 stay as they are.
        QTest::newRow("long name cut") << false << false << true << QString(310, u'n')
                                       << QStringList{QString(299, u'n') + QStringLiteral("…")};
        QTest::newRow("300 characters kept") << false << false << true << QString(300, u'n')
                                             << QStringList{QString(300, u'n')};
        // Each emoji takes two UTF-16 units, which makes 306 in all. A cut after 299 would fall
        // inside the first emoji, so the text has to stop at 298.
        const QString pairs = QString(298, u'n') + QString::fromUtf8("😀😀😀😀");
        QTest::newRow("cut never splits a pair") << false << false << true << pairs
                                                 << QStringList{QString(298, u'n') + QStringLiteral("…")};
    }

    void watermarkLines()
    {
        QFETCH(bool, ticker);
        QFETCH(bool, interval);
        QFETCH(bool, description);
        QFETCH(QString, name);
        QFETCH(QStringList, lines);
        const NativeChartWatermarkContent content{
            .ticker = ticker,
            .interval = interval,
            .description = description,
            .symbol = QStringLiteral(" XAU_USD "),
            .timeframe = QStringLiteral("M5 "),
            .name = name.isNull() ? std::nullopt : std::optional<QString>(name),
        };
        QCOMPARE(nativeChartWatermarkLines(content), lines);
    }

    void priceBounds_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<double>("plotHeight");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        const QString defaults = QStringLiteral("{'appearanceVersion':2}");
        // A flat range is treated as a span of 1e-9, so that the two bounds differ and prices can
        // still be mapped to the plot. The margins are then taken from that span.
        QTest::newRow("flat at zero gets a visible span")
            << defaults << 0.0 << 0.0 << 10.0 << 500.0 << -0.08 * (1e-9 / 0.82) << 0.1 * (1e-9 / 0.82);
        // The default margins take 10 % above and 8 % below, which leaves 82 % for the prices. A
        // span of 82 thus needs 100 in all: 8 goes below 100 and 10 above 182.
        QTest::newRow("margins around the span") << defaults << 100.0 << 182.0 << 10.0 << 500.0 << 92.0 << 192.0;
        // 12 % of the span of 0.05 is only 0.006, so the minimum of 0.01 applies on both sides. In
        // the next row 12 % of 10 is 1.2 and exceeds it.
        QTest::newRow("version 1 pads by at least 0.01") << "null" << 100.0 << 100.05 << 10.0 << 500.0 << 99.99
                                                         << 100.06;
        QTest::newRow("version 1 pads by 12 %") << "null" << 100.0 << 110.0 << 10.0 << 500.0 << 98.8 << 111.2;
        QTest::newRow("version 1 with other margins")
            << "{'marginTop':0.1,'marginBottom':0.08}" << 100.0 << 182.0 << 10.0 << 500.0 << 92.0 << 192.0;
        const QString locked =
            QStringLiteral("{'appearanceVersion':2,'lockPriceToBarRatio':true,'priceToBarRatio':0.5}");
        // 400 pixels at 10 a bar are as wide as 40 bars, and at 0.5 a bar that makes a price span
        // of 20. It is centred on the middle of the data, 105, giving 95 to 115.
        QTest::newRow("locked ratio") << locked << 100.0 << 110.0 << 10.0 << 400.0 << 95.0 << 115.0;
        // With a spacing of 0 the locked ratio has no span to work out, so the ordinary margins
        // apply.
        QTest::newRow("locked ratio without geometry") << locked << 100.0 << 182.0 << 0.0 << 400.0 << 92.0 << 192.0;
    }

    void priceBounds()
    {
        QFETCH(QString, appearance);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(double, spacing);
        QFETCH(double, plotHeight);
        QFETCH(double, min);
        QFETCH(double, max);
        const NativeChartPriceBounds bounds =
            nativeChartPriceBounds(displayTestAppearance(appearance), low, high, spacing, plotHeight);
        // The bounds come out of divisions and are compared with a tolerance. On failure all 17
        // digits are printed, enough to tell any two doubles apart.
        QVERIFY2(nearlyEqual(bounds.min, min), qPrintable(QString::number(bounds.min, 'g', 17)));
        QVERIFY2(nearlyEqual(bounds.max, max), qPrintable(QString::number(bounds.max, 'g', 17)));
    }

    void priceBoundsRefuseUnusableRanges_data()
    {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // Equal ends are accepted, as the flat row above shows; only a reversed or non-finite
        // range is refused.
        QTest::newRow("low above high") << 2.0 << 1.0;
        QTest::newRow("NaN") << displayTestNaN << 1.0;
        QTest::newRow("infinite") << 1.0 << std::numeric_limits<double>::infinity();
    }

    void priceBoundsRefuseUnusableRanges()
    {
        QFETCH(double, low);
        QFETCH(double, high);
        const NativeChartAppearance appearance;
        QCOMPARE(chartErrorSentence<ChartFormatError>([&] { nativeChartPriceBounds(appearance, low, high, 10, 500); }),
                 QStringLiteral("Invalid visible price range."));
    }

    void rightMargin_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<double>("slots");
        QTest::addColumn<double>("bars");
        // A margin given in bars is returned as it is, so neither the zero spacing nor the NaN
        // slot count may matter.
        QTest::newRow("bars") << "{'rightMargin':7}" << 0.0 << displayTestNaN << 7.0;
        QTest::newRow("percentage") << "{'rightMarginMode':'percentage','rightMargin':10}" << 5.0 << 200.0 << 20.0;
        // 50 pixels at 4 a bar are 12.5 bars; fractions are kept. Without a spacing the result is
        // 0 instead of a division by zero.
        QTest::newRow("pixels") << "{'rightMarginMode':'pixels','rightMargin':50}" << 4.0 << 200.0 << 12.5;
        QTest::newRow("pixels without spacing") << "{'rightMarginMode':'pixels','rightMargin':50}" << 0.0 << 200.0
                                                << 0.0;
    }

    void rightMargin()
    {
        QFETCH(QString, appearance);
        QFETCH(double, spacing);
        QFETCH(double, slots);
        QFETCH(double, bars);
        QCOMPARE(nativeChartRightMarginBars(displayTestAppearance(appearance), spacing, slots), bars);
    }

    void percentageMarginNeedsTheSlots()
    {
        const NativeChartAppearance appearance =
            displayTestAppearance(QStringLiteral("{'rightMarginMode':'percentage','rightMargin':10}"));
        for (double slots : {displayTestNaN, -1.0}) {
            // A slot count that cannot be used is reported as a wrong argument, not as a format
            // error, because the appearance itself is valid.
            QCOMPARE(chartErrorSentence<ChartArgumentError>([&] { nativeChartRightMarginBars(appearance, 5, slots); }),
                     QStringLiteral("Percentage margin requires the visible bar count or plot width."));
        }
    }

    void controlsVisible()
    {
        QVERIFY(nativeChartControlsVisible(u"always", false));
        QVERIFY(nativeChartControlsVisible(u"hover", true));
        QVERIFY(!nativeChartControlsVisible(u"hover", false));
        QVERIFY(!nativeChartControlsVisible(u"never", true));
        // The names are matched with their case, so "Hover" is refused and not read as "hover".
        QCOMPARE(chartErrorSentence<ChartFormatError>([] { nativeChartControlsVisible(u"Hover", true); }),
                 QStringLiteral("Unknown chart control visibility."));
    }

    void countdown_data()
    {
        QTest::addColumn<QString>("timeframe");
        QTest::addColumn<qint64>("nowMillis");
        QTest::addColumn<double>("start");
        QTest::addColumn<QString>("text");
        const double start = 1'700'000'000;
        const qint64 at = 1'700'000'000'000;
        QTest::newRow("M5 after 100 s") << "M5" << at + 100'000 << start << "03:20";
        // 199.001 seconds remain and are rounded up to 200, so the text is still 03:20 as it was
        // at exactly 100 seconds.
        QTest::newRow("M5 part of a second rounds the rest up") << "M5" << at + 100'999 << start << "03:20";
        // The candle runs from its start up to but not including its end: the very end and one
        // millisecond before the start both give no countdown.
        QTest::newRow("M5 at its end") << "M5" << at + 300'000 << start << QString();
        QTest::newRow("before the start") << "M5" << at - 1 << start << QString();
        QTest::newRow("H4 after 1 s") << "H4" << at + 1'000 << start << "3:59:59";
        QTest::newRow("H1 at its start") << "H1" << at << start << "1:00:00";
        // Half a second into the minute is only 0.25 seconds after this start, so 59.75 remain and
        // round up to a full minute.
        QTest::newRow("fractional start") << "M1" << at + 500 << start + 0.25 << "01:00";
        QTest::newRow("daily") << "D" << at << start << QString();
        QTest::newRow("zero minutes") << "M0" << at << start << QString();
        QTest::newRow("lower case") << "m5" << at << start << QString();
        QTest::newRow("count beyond 64 bits") << "M99999999999999999999" << at << start << QString();
        // The count itself fits in 64 bits, but multiplied by 3600 the seconds do not, so the
        // overflow has to be caught at the multiplication.
        QTest::newRow("period beyond 64 bits") << "H9223372036854775" << at << start << QString();
        QTest::newRow("start not finite") << "M5" << at << displayTestNaN << QString();
        // The largest number of hours whose milliseconds still fit in a signed 64-bit number, so
        // it must be shown in full and not refused.
        QTest::newRow("huge period") << "H2562047788015" << at << start << "2562047788015:00:00";
    }

    void countdown()
    {
        QFETCH(QString, timeframe);
        QFETCH(qint64, nowMillis);
        QFETCH(double, start);
        QFETCH(QString, text);
        const std::optional<QString> shown =
            nativeCandleCountdown(timeframe, QDateTime::fromMSecsSinceEpoch(nowMillis, Qt::UTC), start);
        QCOMPARE(shown.value_or(QString()), text);
        // QCOMPARE treats a null and an empty string as equal, so this second check is what tells
        // no countdown apart from an empty text.
        QCOMPARE(shown.has_value(), !text.isNull());
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestChartDisplay)
#include "test_chart_display.moc"
