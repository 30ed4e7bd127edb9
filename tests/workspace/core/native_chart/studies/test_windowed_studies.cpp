/*
 * Checks chart studies computed by NativeStudyEngine against independent results: slow reference
 * series, values worked out by hand, and expected refusal messages. Most tests build bars, pass a
 * study name and inputs through windowedTestRun, and read named plots from the result, where NaN
 * marks a bar without a value. For the broad comparison, windowedTestReference recomputes the same
 * plots from naive helpers, and plot names must match in order before the values are compared.
 * Refusal tests go through windowedTestRefusal, which turns the two expected exception types into
 * a message and a flag. The tests share constants and helper functions but no mutable state, so
 * they do not depend on running order.
 */
#include "tests/support/naive_series.h"
#include "tests/support/study_bars.h"
#include "tests/support/test_main.h"
#include "tests/workspace/core/native_chart/studies/study_result_checks.h"
#include "workspace/core/native_chart/studies/study_engine.h"

#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

using namespace velk::workspace;
using velk::Json;
using namespace Qt::StringLiterals;
namespace naive = velk::testing::naive;
using velk::testing::barField;
using velk::testing::studyBars;
using velk::testing::firstValueIndex;
using velk::testing::sameSeries;
using velk::testing::studyPlot;

namespace {

// Stands for "no value at this bar" in expected series. It never equals itself, so series holding
// it are compared through sameSeries or stripped of NaN first.
constexpr double windowedTestNaN = std::numeric_limits<double>::quiet_NaN();

// Midnight UTC of Friday 11 December 2026.
constexpr double windowedTestFriday = 1'796'947'200;
constexpr double windowedTestHour = 3'600;
constexpr double windowedTestDay = 86'400;

using WindowedTestPlots = std::vector<std::pair<QString, Series>>;

Json windowedTestJson(const QString& text)
{
    return text.isEmpty() ? Json::object() : velk::models::decodeJson(text.toUtf8());
}

// The false argument leaves out the engine's smoothing line. With true, CCI gains a second plot,
// "Smoothed MA", and the plot name comparisons in the tests below would no longer hold.
NativeStudyResult windowedTestRun(const QString& name, const BarList& bars, const Json& inputs = Json::object())
{
    return NativeStudyEngine().calculate(name, bars, false, inputs, Json::object());
}

// One bar of equal open, high, low and close at `time`.
Bar windowedTestFlatBar(double time, double price)
{
    return Bar(time, price, price, price, price, 1);
}

// Builds a series of `count` values by calling `value` with each bar index from 0. The callback
// gets the index rather than a price, so it can look back at earlier bars, as the Relative Vigor
// Index reference does.
Series windowedTestPerBar(std::size_t count, const std::function<double(std::size_t)>& value)
{
    Series result(count);
    for (std::size_t i = 0; i < count; ++i) {
        result[i] = value(i);
    }
    return result;
}

// a op b per bar, NaN where either is NaN (as arithmetic gives it).
Series windowedTestZip(const Series& a, const Series& b, const std::function<double(double, double)>& f)
{
    // The length comes from `a`, so `b` must be at least as long. An infinite operand also gives
    // NaN, and `f` is not called for such a bar, so the callbacks need to handle zero divisors but
    // not missing values.
    return windowedTestPerBar(a.size(), [&](std::size_t i) {
        return std::isfinite(a[i]) && std::isfinite(b[i]) ? f(a[i], b[i]) : windowedTestNaN;
    });
}

// The plain reference of the studies whose values are windows or compositions
// of kernels, with default inputs except `length`.
WindowedTestPlots windowedTestReference(const QString& name, const BarList& bars, int n)
{
    // `n` is the length under test. The Guppy, Multiple, Ichimoku, Alligator and 52 Week branches
    // ignore it and use fixed windows, as the studies do when given nothing but `length`.
    const Series open = barField(bars, &Bar::open);
    const Series high = barField(bars, &Bar::high);
    const Series low = barField(bars, &Bar::low);
    const Series close = barField(bars, &Bar::close);
    const std::size_t count = close.size();
    const auto plus = [](double a, double b) { return a + b; };
    const auto minus = [](double a, double b) { return a - b; };
    const Series median = windowedTestZip(high, low, [](double h, double l) { return (h + l) / 2; });
    const Series trueRange = naive::trueRange(high, low, close);

    if (name == u"Arnaud Legoux Moving Average") {
        // The bell of weights peaks at index m. For n = 14, m = floor(0.85 * 13) = floor(11.05) =
        // 11 and s = 14 / 6, about 2.33, so weight 11 is exactly 1. For n = 1, m is 0 and the
        // single weight is 1.
        const double m = std::floor(0.85 * (n - 1));
        const double s = n / 6.0;
        Series weights(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j) {
            weights[std::size_t(j)] = std::exp(-(j - m) * (j - m) / (2 * s * s));
        }
        return {{u"ALMA"_s, naive::windowWeighted(close, weights)}};
    }
    if (name == u"Moving Average Hamming") {
        // The weights start at 1 because the loop is skipped for n = 1, where n - 1 would be a
        // zero divisor. That single weight makes the average equal the close.
        Series weights(std::size_t(n), 1.0);
        for (int j = 0; n > 1 && j < n; ++j) {
            // Both ends of the window get 0.54 - 0.46 = 0.08. With n = 2 there are just the two
            // ends, so the two closes weigh the same.
            weights[std::size_t(j)] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * j / (n - 1));
        }
        return {{u"Hamming"_s, naive::windowWeighted(close, weights)}};
    }
    if (name == u"Guppy Multiple Moving Average") {
        WindowedTestPlots plots;
        // The order of the lengths matters: it sets the order of the plot names, which
        // againstReferences compares with the engine's list.
        for (const int length : {3, 5, 8, 10, 12, 15, 30, 35, 40, 45, 50, 60}) {
            plots.emplace_back(u"EMA "_s + QString::number(length), naive::exponential(close, length));
        }
        return plots;
    }
    if (name == u"Moving Average Multiple") {
        return {{u"MA 20"_s, naive::sma(close, 20)}, {u"MA 50"_s, naive::sma(close, 50)}, {u"MA 200"_s, naive::sma(close, 200)}};
    }
    if (name == u"Moving Average Channel") {
        return {{u"High"_s, naive::sma(high, n)}, {u"Low"_s, naive::sma(low, n)}};
    }
    if (name == u"Ichimoku Cloud") {
        // Midpoint between the highest high and the lowest low of p bars; the false argument turns
        // naive::extreme to the lowest value. The first result is at bar p - 1, so the 9, 26 and
        // 52 bar lines begin at 8, 25 and 51.
        const auto mid = [&](int p) {
            return windowedTestZip(naive::extreme(high, p), naive::extreme(low, p, false), [](double a, double b) { return (a + b) / 2; });
        };
        const Series conversion = mid(9);
        const Series base = mid(26);
        // The leading and lagging lines are not shifted here. A plot's values stay on the bar they
        // were computed for, and the displacement travels separately in the result's offsets,
        // which the defaults test checks.
        return {{u"Conversion"_s, conversion},
                {u"Base"_s, base},
                {u"Leading A"_s, windowedTestZip(conversion, base, [](double a, double b) { return (a + b) / 2; })},
                {u"Leading B"_s, mid(52)},
                {u"Lagging"_s, close}};
    }
    if (name == u"Williams Alligator") {
        // The true argument selects a different smoothing from the plain exponential averages of
        // the Guppy lines. The input is the bar median (high + low) / 2, not the close.
        return {{u"Jaw"_s, naive::exponential(median, 13, true)},
                {u"Teeth"_s, naive::exponential(median, 8, true)},
                {u"Lips"_s, naive::exponential(median, 5, true)}};
    }
    if (name == u"Aroon") {
        return {{u"Up"_s, naive::aroon(high, n, true)}, {u"Down"_s, naive::aroon(low, n, false)}};
    }
    if (name == u"Average Directional Index" || name == u"Directional Movement") {
        // Bar 0 has no earlier bar to move from, so it stays NaN rather than 0. This delays the
        // first smoothed move to bar n: with n = 14, the fourteen moves of bars 1 to 14 are
        // needed.
        Series plusMove(count, windowedTestNaN);
        Series minusMove(count, windowedTestNaN);
        for (std::size_t i = 1; i < count; ++i) {
            const double up = high[i] - high[i - 1];
            const double down = low[i - 1] - low[i];
            // The larger move counts, and it must be positive. If the high rises by 3 and the low
            // falls by 2, plus is 3 and minus is 0. Equal moves give 0 on both sides.
            plusMove[i] = up > down && up > 0 ? up : 0;
            minusMove[i] = down > up && down > 0 ? down : 0;
        }
        const Series atr = naive::exponential(trueRange, n, true);
        const auto index = [&](const Series& moves) {
            // A zero average range means the index has no value, not 0; flatMarket relies on this
            // for both DI lines.
            return windowedTestZip(naive::exponential(moves, n, true), atr,
                                   [](double m, double a) { return a == 0 ? windowedTestNaN : 100 * m / a; });
        };
        const Series plusIndex = index(plusMove);
        const Series minusIndex = index(minusMove);
        // When both indexes are 0 there is no direction, and the spread is 0 instead of a division
        // by zero. With +DI 30 and -DI 10 it is 20 * 100 / 40 = 50.
        const Series dx = windowedTestZip(plusIndex, minusIndex,
                                          [](double p, double m) { return p + m == 0 ? 0 : std::abs(p - m) * 100 / (p + m); });
        // The final smoothing is fixed at 14 because the comparison passes `length` alone and
        // leaves `smoothing` at its default. For length 5, the DI lines start at bar 5 and ADX at
        // 5 + 14 - 1 = 18.
        return {{u"+DI"_s, plusIndex}, {u"\u2212DI"_s, minusIndex}, {u"ADX"_s, naive::exponential(dx, 14, true)}};
    }
    if (name == u"Commodity Channel Index") {
        const Series typical = windowedTestPerBar(count, [&](std::size_t i) { return (high[i] + low[i] + close[i]) / 3; });
        return {{u"CCI"_s, naive::commodityChannel(typical, n)}};
    }
    if (name == u"Chande Kroll Stop") {
        // The ATR length of 10, the second window of 9 and the implied multiplier of 1 are the
        // study's defaults; just the first window follows `n`.
        const Series atr = naive::exponential(trueRange, 10, true);
        const Series highStop = windowedTestZip(naive::extreme(high, n), atr, minus);
        const Series lowStop = windowedTestZip(naive::extreme(low, n, false), atr, plus);
        // A second extreme runs over the first stops. With n = 14 those start at bar 13, and nine
        // of them are first available at bar 21.
        return {{u"Long stop"_s, naive::extreme(highStop, 9)}, {u"Short stop"_s, naive::extreme(lowStop, 9, false)}};
    }
    if (name == u"Relative Vigor Index") {
        // Weights four consecutive values 1, 2, 2, 1 and divides by their sum, 6. It needs three
        // earlier bars, and a NaN among the four makes the result NaN, so each pass starts three
        // bars later than its input.
        const auto symmetric = [&](const Series& x) {
            return windowedTestPerBar(count, [&](std::size_t i) {
                return i < 3 ? windowedTestNaN : (x[i] + 2 * x[i - 1] + 2 * x[i - 2] + x[i - 3]) / 6;
            });
        };
        const Series numerator = symmetric(windowedTestZip(close, open, minus));
        const Series denominator = symmetric(windowedTestZip(high, low, minus));
        // A zero divisor means the averaged high-low ranges vanish, so there is no ratio to report
        // and the bar gets NaN.
        const Series vigor = windowedTestZip(naive::sma(numerator, n), naive::sma(denominator, n),
                                             [](double a, double b) { return b == 0 ? windowedTestNaN : a / b; });
        return {{u"Vigor"_s, vigor}, {u"Signal"_s, symmetric(vigor)}};
    }
    if (name == u"Relative Volatility Index") {
        // The deviation length is fixed at 10, the default of `deviationLength`; `n` sets just the
        // smoothing below.
        const Series deviation = naive::deviation(close, 10);
        Series up(count, windowedTestNaN);
        Series down(count, windowedTestNaN);
        for (std::size_t i = 1; i < count; ++i) {
            // Bars before the first deviation keep NaN, so the smoothing starts from real values
            // and not from zeros. The deviation begins at bar 9, which puts the first result for n
            // = 14 at 9 + 13 = 22.
            if (std::isfinite(deviation[i])) {
                // The deviation is credited to the side on which the close moved. An unchanged
                // close puts 0 on both sides.
                up[i] = close[i] > close[i - 1] ? deviation[i] : 0;
                down[i] = close[i] < close[i - 1] ? deviation[i] : 0;
            }
        }
        // If neither side has any weight the reading is the neutral 50. Otherwise, up 3 and down 1
        // read 3 * 100 / 4 = 75.
        return {{u"RVI"_s, windowedTestZip(naive::exponential(up, n, true), naive::exponential(down, n, true),
                                          [](double u, double d) { return u + d == 0 ? 50 : u * 100 / (u + d); })}};
    }
    if (name == u"Standard Error") {
        return {{u"Error"_s, naive::standardError(close, n)}};
    }
    if (name == u"Standard Error Bands") {
        const Series fitted = naive::regression(close, n);
        // Twice the standard error, 2 being the default multiplier. `fitted` is passed just to
        // fill the second operand: its value is unused, but a bar without a fit gets no width.
        const Series width = windowedTestZip(naive::standardError(close, n), fitted, [](double e, double) { return 2 * e; });
        return {{u"Regression"_s, fitted},
                {u"Upper"_s, windowedTestZip(fitted, width, plus)},
                {u"Lower"_s, windowedTestZip(fitted, width, minus)}};
    }
    if (name == u"52 Week High/Low") {
        // The window is measured in seconds, not bars: 31,449,600 = 52 * 7 * 86,400, or 364 days.
        // This is why the bar times are needed and why bar spacing matters in the comparison rows.
        const Series times = barField(bars, &Bar::time);
        return {{u"High"_s, naive::timeWindowExtreme(times, high, 31'449'600, true)},
                {u"Low"_s, naive::timeWindowExtreme(times, low, 31'449'600, false)}};
    }
    // A name without a reference gives an empty list, which againstReferences treats as a failure,
    // so a mistyped row cannot pass by comparing nothing.
    return {};
}

// A catch-all for the refusal tests: the sentence and whether it came as
// NativeStudyUnavailable; empty when the study calculated.
std::pair<QString, bool> windowedTestRefusal(const QString& name, const BarList& bars, const Json& inputs)
{
    try {
        // The result is dropped because what matters is whether the call throws. An exception of
        // an unrelated type is not caught here and reaches the test framework.
        windowedTestRun(name, bars, inputs);
        return {QString(), false};
    } catch (const NativeStudyUnavailable& refused) {
        return {refused.message(), true};
    } catch (const ChartArgumentError& refused) {
        return {refused.message(), false};
    }
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot named before it. A new table test therefore needs both, with column names and types
// that match the QFETCH lines.
class TestWindowedStudies : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every name with default inputs over 500 bars: plots in order, pane,
    // offsets and the index of each plot's first value.
    void defaults_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("plots");
        QTest::addColumn<bool>("overlay");
        QTest::addColumn<QList<int>>("firstValues");
        QTest::addColumn<QStringList>("offsets");

        // The study name doubles as the row tag, so a study can appear here just once without
        // repeating a tag. The values must be streamed in the order of the columns above. Studies
        // with unshifted plots leave `offsets` empty.
        const auto row = [](const char* name, QStringList plots, bool overlay, QList<int> firstValues,
                            QStringList offsets = {}) {
            QTest::newRow(name) << QString::fromUtf8(name) << plots << overlay << firstValues << offsets;
        };
        // The default length is 14, so a plain window over the closes has its first value at bar
        // 13.
        row("Arnaud Legoux Moving Average", {u"ALMA"_s}, true, {13});
        row("Moving Average Hamming", {u"Hamming"_s}, true, {13});
        // One bar later than a plain window, because the average compares the close with the one
        // 14 bars earlier and seeds from the previous close.
        row("Moving Average Adaptive", {u"Adaptive MA"_s}, true, {14});
        row("McGinley Dynamic", {u"McGinley"_s}, true, {13});
        row("Guppy Multiple Moving Average",
            {u"EMA 3"_s, u"EMA 5"_s, u"EMA 8"_s, u"EMA 10"_s, u"EMA 12"_s, u"EMA 15"_s, u"EMA 30"_s, u"EMA 35"_s,
             u"EMA 40"_s, u"EMA 45"_s, u"EMA 50"_s, u"EMA 60"_s},
            true, {2, 4, 7, 9, 11, 14, 29, 34, 39, 44, 49, 59});
        row("Moving Average Multiple", {u"MA 20"_s, u"MA 50"_s, u"MA 200"_s}, true, {19, 49, 199});
        row("Moving Average Channel", {u"High"_s, u"Low"_s}, true, {13, 13});
        row("Aroon", {u"Up"_s, u"Down"_s}, false, {14, 14});
        // The DI lines need 14 moves, which begin at bar 1, and so start at 14. ADX then needs 14
        // spreads: 14 + 13 = 27.
        row("Average Directional Index", {u"+DI"_s, u"\u2212DI"_s, u"ADX"_s}, false, {14, 14, 27});
        row("Directional Movement", {u"+DI"_s, u"\u2212DI"_s, u"ADX"_s}, false, {14, 14, 27});
        row("Commodity Channel Index", {u"CCI"_s}, false, {13});
        row("Fisher Transform", {u"Fisher"_s}, false, {13});
        row("Chande Kroll Stop", {u"Long stop"_s, u"Short stop"_s}, true, {21, 21});
        // For a plot, -2 is not an index but a marker for a start that is not pinned down; the
        // test body explains how it is read. The down side shows nothing until the trend first
        // turns, which depends on the prices.
        row("SuperTrend", {u"Bull"_s, u"Bear"_s, u"Direction"_s}, true, {9, -2, 9});
        // First values are counted on unshifted bars, so Leading A starts at 25, where the base
        // line starts, although its offset is 26.
        row("Ichimoku Cloud", {u"Conversion"_s, u"Base"_s, u"Leading A"_s, u"Leading B"_s, u"Lagging"_s}, true,
            {8, 25, 25, 51, 0}, {u"Leading A=26"_s, u"Leading B=26"_s, u"Lagging=-26"_s});
        row("Williams Alligator", {u"Jaw"_s, u"Teeth"_s, u"Lips"_s}, true, {12, 7, 4},
            {u"Jaw=8"_s, u"Teeth=5"_s, u"Lips=3"_s});
        // A fractal needs its turning point: the first lies at 4 or later.
        row("Williams Fractal", {u"Upper fractal"_s, u"Lower fractal"_s}, true, {-2, -2},
            {u"Upper fractal=-2"_s, u"Lower fractal=-2"_s});
        // A window measured in time has a value from the very first bar, since it always holds at
        // least the bar itself.
        row("52 Week High/Low", {u"High"_s, u"Low"_s}, true, {0, 0});
        // The bars start at 22:13:20 UTC: bar 107 is the first of the next day.
        row("Pivot Points Standard", {u"Pivot"_s, u"R1"_s, u"S1"_s, u"R2"_s, u"S2"_s, u"R3"_s, u"S3"_s}, true,
            {107, 107, 107, 107, 107, 107, 107});
        // The four-bar weighting first works at bar 3, and fourteen such values end at 3 + 13 =
        // 16. The signal applies the same weighting again, three bars later.
        row("Relative Vigor Index", {u"Vigor"_s, u"Signal"_s}, false, {16, 19});
        row("Relative Volatility Index", {u"RVI"_s}, false, {22});
        row("Standard Error", {u"Error"_s}, false, {13});
        row("Standard Error Bands", {u"Regression"_s, u"Upper"_s, u"Lower"_s}, true, {13, 13, 13});
    }
    void defaults()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, plots);
        QFETCH(bool, overlay);
        QFETCH(QList<int>, firstValues);
        QFETCH(QStringList, offsets);

        const NativeStudyResult result = windowedTestRun(name, studyBars(500));
        QCOMPARE(result.name(), name);
        QCOMPARE(result.plots().names(), plots);
        QCOMPARE(result.overlay(), overlay);
        QVERIFY(!result.volumeDerived());
        // The offsets are flattened to text such as "Lips=3", so one comparison covers the plot,
        // its shift and the order, and also shows an offset that should not be there.
        QStringList actualOffsets;
        for (const auto& [plot, offset] : result.offsets()) {
            actualOffsets.append(plot + u'=' + QString::number(offset));
        }
        QCOMPARE(actualOffsets, offsets);
        // Indexes `firstValues` alongside `plots`, so a row must list one first value per plot.
        for (qsizetype i = 0; i < plots.size(); ++i) {
            const Series& values = studyPlot(result, plots[i]);
            // A plot keeps one entry per bar; bars without a value hold NaN and are not dropped.
            // Without this, the indexes below would not line up with the bars.
            QCOMPARE(values.size(), std::size_t(500));
            const int first = firstValueIndex(values);
            // The marker -2 accepts either a first value at bar 4 or later or none at all, the
            // latter being reported as -1. Other entries must match exactly.
            if (firstValues[i] == -2) {
                QVERIFY2(first >= 4 || first == -1, qPrintable(plots[i]));
            } else {
                QVERIFY2(first == firstValues[i], qPrintable(plots[i] + u": first value at "_s + QString::number(first)));
            }
        }
    }

    // The windowed and composed studies against plain references that
    // recompute every window, at short and long windows.
    void againstReferences_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("bars");
        QTest::addColumn<double>("spacing");

        // The tag is separate from the study name because several rows run the same study at
        // different lengths. `spacing` is the number of seconds between bars, one minute unless a
        // row says otherwise.
        const auto row = [](const char* tag, const char* name, int length, int bars, double spacing = 60) {
            QTest::newRow(tag) << QString::fromUtf8(name) << length << bars << spacing;
        };
        row("ALMA", "Arnaud Legoux Moving Average", 14, 600);
        // A window of one bar is the smallest case: the weight formula still has to give a usable
        // weight when n - 1 is 0.
        row("ALMA 1", "Arnaud Legoux Moving Average", 1, 50);
        row("ALMA 200", "Arnaud Legoux Moving Average", 200, 600);
        row("Hamming", "Moving Average Hamming", 14, 600);
        row("Hamming 1 is the close", "Moving Average Hamming", 1, 50);
        row("Hamming 2", "Moving Average Hamming", 2, 50);
        row("Guppy", "Guppy Multiple Moving Average", 14, 300);
        row("MA multiple", "Moving Average Multiple", 14, 600);
        row("channel", "Moving Average Channel", 9, 300);
        row("Ichimoku", "Ichimoku Cloud", 14, 300);
        row("Alligator", "Williams Alligator", 14, 300);
        row("Aroon", "Aroon", 14, 600);
        row("Aroon 1", "Aroon", 1, 60);
        // The longer windows, 150 and 200, follow the same study's row at 14, so a running
        // calculation in the engine is compared with full recomputation over many steps.
        row("Aroon 150", "Aroon", 150, 600);
        row("ADX", "Average Directional Index", 14, 600);
        row("DM", "Directional Movement", 5, 300);
        row("CCI", "Commodity Channel Index", 14, 600);
        row("CCI 1", "Commodity Channel Index", 1, 60);
        row("CCI 200", "Commodity Channel Index", 200, 600);
        row("Chande Kroll", "Chande Kroll Stop", 14, 300);
        row("Vigor", "Relative Vigor Index", 14, 300);
        row("volatility", "Relative Volatility Index", 14, 300);
        row("standard error", "Standard Error", 14, 600);
        row("standard error 3", "Standard Error", 3, 100);
        row("standard error 200", "Standard Error", 200, 600);
        row("error bands", "Standard Error Bands", 20, 300);
        // Bars nine hours apart: 3,000 of them span a little over three windows, so old extremes
        // have to expire. A window reaches back 31,449,600 / 32,400, about 970.7 steps, so its
        // edge falls between two bars.
        row("52 weeks of hours", "52 Week High/Low", 14, 3'000, 9 * 3'600);
        row("52 weeks of days", "52 Week High/Low", 14, 1'000, 86'400);
        // Weekly bars put a bar exactly on the window's edge, 52 steps of 604,800 s back, where
        // including or excluding it changes the answer.
        row("52 weeks of weeks", "52 Week High/Low", 14, 200, 7 * 86'400);
    }
    void againstReferences()
    {
        QFETCH(QString, name);
        QFETCH(int, length);
        QFETCH(int, bars);
        QFETCH(double, spacing);

        // The engine and the reference get the same bars; the spacing matters just for the studies
        // that look at time.
        const BarList candles = studyBars(std::size_t(bars), 7, spacing);
        // `length` is passed to each study, even to those whose plots use fixed windows, which
        // must then give the same values as without it.
        const NativeStudyResult result = windowedTestRun(name, candles, Json{{"length", length}});
        const WindowedTestPlots reference = windowedTestReference(name, candles, length);
        // An empty reference would make the loop below pass without comparing anything.
        QVERIFY(!reference.empty());
        QStringList names;
        for (const auto& plot : reference) {
            names.append(plot.first);
        }
        // Names are compared before values, so a missing, extra or reordered plot fails here and
        // not as a confusing value mismatch.
        QCOMPARE(result.plots().names(), names);
        for (const auto& [plot, expected] : reference) {
            QString where;
            QVERIFY2(sameSeries(studyPlot(result, plot), expected, where), qPrintable(plot + u": "_s + where));
        }
        // A one-bar Hamming window must return the close itself, so it is compared with the price
        // series directly and not through sameSeries.
        if (name == u"Moving Average Hamming" && length == 1) {
            QCOMPARE(studyPlot(result, u"Hamming"_s), barField(candles, &Bar::close));
        }
    }

    // Refusals, in the order each study reads its inputs, and the bounded
    // window budget on both sides of its limit.
    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bars");
        QTest::addColumn<QString>("inputs");
        QTest::addColumn<bool>("unavailable");
        QTest::addColumn<QString>("error");

        const QString budget = u"This window exceeds the bounded native calculation budget"_s;
        const QString unitOffset = u"Positive sigma and unit offset required"_s;
        // An empty expected error means the study must calculate. `unavailable` separates a
        // refusal raised as NativeStudyUnavailable from one raised for a bad argument.
        const auto row = [](const char* tag, const char* name, int bars, const char* inputs, bool unavailable,
                            const QString& error) {
            QTest::newRow(tag) << QString::fromUtf8(name) << bars << QString::fromUtf8(inputs) << unavailable << error;
        };
        // The Alligator's lines use their own lengths, yet a bad `length` is still refused. The
        // wording depends on the fault: a whole number out of range is reported as "period", while
        // a fraction is reported under the input's own name, as in the next row.
        row("length 0 fails the Alligator", "Williams Alligator", 50, R"({"length":0})", false, u"Invalid argument (period): 0"_s);
        row("length 2.5 fails the fractals", "Williams Fractal", 50, R"({"length":2.5})", false,
            u"Invalid argument (length): 2.5"_s);
        row("length 10001 fails the pivots", "Pivot Points Standard", 50, R"({"length":10001})", false,
            u"Invalid argument (period): 10001"_s);
        // The budget is bars times length, and 24,000,000 is the largest product accepted. Here
        // 24,001 * 1,000 = 24,001,000 is refused, while the next row hits the limit exactly and
        // calculates.
        row("CCI 1000 over 24,001 bars", "Commodity Channel Index", 24'001, R"({"length":1000})", true, budget);
        row("CCI 1000 over 24,000 bars", "Commodity Channel Index", 24'000, R"({"length":1000})", false, QString());
        row("Hamming 10000 over 2,401 bars", "Moving Average Hamming", 2'401, R"({"length":10000})", true, budget);
        // 2,400 * 10,000 is again exactly 24,000,000. The window is longer than the history, so no
        // bar can have a value, but that is not a refusal.
        row("Hamming 10000 over 2,400 bars", "Moving Average Hamming", 2'400, R"({"length":10000})", false, QString());
        row("ALMA 10000 over 2,401 bars", "Arnaud Legoux Moving Average", 2'401, R"({"length":10000})", true, budget);
        row("Aroon 10000 over 2,401 bars", "Aroon", 2'401, R"({"length":10000})", true, budget);
        row("error bands 10000 over 2,401 bars", "Standard Error Bands", 2'401, R"({"length":10000})", true, budget);
        row("standard error 10000 over 2,400 bars", "Standard Error", 2'400, R"({"length":10000})", false, QString());
        // The offset must lie from 0 to 1. This row and the next step outside either end, and the
        // row after them shows that 1 itself is allowed.
        row("ALMA offset 1.5", "Arnaud Legoux Moving Average", 50, R"({"offset":1.5})", false, unitOffset);
        row("ALMA offset below 0", "Arnaud Legoux Moving Average", 50, R"({"offset":-0.25})", false, unitOffset);
        row("ALMA offset 1", "Arnaud Legoux Moving Average", 50, R"({"offset":1})", false, QString());
        row("ALMA sigma 0", "Arnaud Legoux Moving Average", 50, R"({"sigma":0})", false, unitOffset);
        // Both inputs are bad: an offset of 2 breaks the unit rule and the sigma is out of range.
        // The sigma message wins, so both numbers are read before the joint check on them is made.
        row("ALMA sigma 20000", "Arnaud Legoux Moving Average", 50, R"({"sigma":20000,"offset":2})", false,
            u"Invalid argument (sigma): 20000"_s);
        // A sigma of -1 can be read and would fail just the later joint check, so the offset's
        // range error is reported first.
        row("ALMA sigma before offset", "Arnaud Legoux Moving Average", 50, R"({"sigma":-1,"offset":20000})", false,
            u"Invalid argument (offset): 20000"_s);
        // 2,401 * 10,000 exceeds the budget as well, but the sigma error comes first: the inputs
        // are checked before the amount of work.
        row("ALMA budget after its inputs", "Arnaud Legoux Moving Average", 2'401, R"({"length":10000,"sigma":0})",
            false, unitOffset);
        // Where two inputs are bad, the message shows which one is read first. Reordering the
        // reads in a study would change the message and fail rows like this one.
        row("adaptive fast before slow", "Moving Average Adaptive", 50, R"({"fast":0.5,"slow":0})", false,
            u"Invalid argument (fast): 0.5"_s);
        row("multiple fast before medium", "Moving Average Multiple", 50, R"({"medium":0,"fast":1.5})", false,
            u"Invalid argument (fast): 1.5"_s);
        row("multiple slow", "Moving Average Multiple", 50, R"({"slow":10001})", false,
            u"Invalid argument (period): 10001"_s);
        // The conversion length of 0 is reported although `spanB` is a fraction and would give a
        // message of its own.
        row("Ichimoku conversion first", "Ichimoku Cloud", 50, R"({"spanB":0.5,"conversion":0})", false,
            u"Invalid argument (period): 0"_s);
        // Had `spanB` been read first, the message would be "(period): 0"; the displacement error
        // shows that it is read before.
        row("Ichimoku displacement before spanB", "Ichimoku Cloud", 50, R"({"spanB":0,"displacement":1.5})", false,
            u"Invalid argument (displacement): 1.5"_s);
        row("ADX smoothing", "Average Directional Index", 50, R"({"smoothing":0})", false,
            u"Invalid argument (period): 0"_s);
        // The number tells the inputs apart: 0 comes from `atrLength`, whereas `stopLength` would
        // be reported with 0.5.
        row("Chande Kroll atrLength before stopLength", "Chande Kroll Stop", 50, R"({"stopLength":0.5,"atrLength":0})",
            false, u"Invalid argument (period): 0"_s);
        // The bad multiplier is refused here because 50 bars give the default ten-bar ATR a value.
        // With nine bars in the next row no ATR forms, the multiplier is never looked at, and the
        // study calculates.
        row("Chande Kroll multiplier where an ATR exists", "Chande Kroll Stop", 50, R"({"multiplier":20000})", false,
            u"Invalid argument (multiplier): 20000"_s);
        row("Chande Kroll multiplier unread without an ATR", "Chande Kroll Stop", 9, R"({"multiplier":20000})", false,
            QString());
        // Unlike the Chande Kroll rows, three bars are too few for the default ATR and the
        // multiplier is still refused, since it is read up front.
        row("SuperTrend multiplier read before its loop", "SuperTrend", 3, R"({"multiplier":20000})", false,
            u"Invalid argument (multiplier): 20000"_s);
        // The default window is 14 bars: with 50 bars an error value exists and the multiplier is
        // read, while the next row's 13 bars give none and leave it unread.
        row("error bands multiplier where an error exists", "Standard Error Bands", 50, R"({"multiplier":20000})",
            false, u"Invalid argument (multiplier): 20000"_s);
        row("error bands multiplier unread without an error", "Standard Error Bands", 13, R"({"multiplier":20000})",
            false, QString());
        // The smallest accepted length is 3, which the comparison rows cover; 2 is a valid window
        // elsewhere but gets its own message here.
        row("standard error of two samples", "Standard Error", 50, R"({"length":2})", false,
            u"At least three samples are needed for standard error"_s);
        row("volatility deviation length", "Relative Volatility Index", 50, R"({"deviationLength":-1})", false,
            u"Invalid argument (period): -1"_s);
        // The offset may run to 10,000 seconds in either direction. One second more is refused,
        // and the negative end in the next row is accepted.
        row("pivot session offset", "Pivot Points Standard", 50, R"({"sessionOffsetSeconds":10001})", false,
            u"Invalid argument (sessionOffsetSeconds): 10001"_s);
        row("pivot negative session offset", "Pivot Points Standard", 50, R"({"sessionOffsetSeconds":-10000})", false,
            QString());
    }
    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(int, bars);
        QFETCH(QString, inputs);
        QFETCH(bool, unavailable);
        QFETCH(QString, error);

        // The whole message is compared, so a change of wording in the engine has to be made here
        // too. A study that calculates returns an empty message and false.
        const auto [message, asUnavailable] = windowedTestRefusal(name, studyBars(std::size_t(bars)), windowedTestJson(inputs));
        QCOMPARE(message, error);
        QCOMPARE(asUnavailable, unavailable);
    }

    // Equal lengths name one plot: the later replaces the earlier.
    void multipleWithEqualLengths()
    {
        const BarList bars = studyBars(300);
        const NativeStudyResult result =
            windowedTestRun(u"Moving Average Multiple"_s, bars, Json{{"fast", 50}, {"medium", 50}});
        // Fast and medium both produce "MA 50", which leaves two plots; the untouched slow length
        // supplies the 200.
        QCOMPARE(result.plots().names(), (QStringList{u"MA 50"_s, u"MA 200"_s}));
        QString where;
        QVERIFY2(sameSeries(studyPlot(result, u"MA 50"_s), naive::sma(barField(bars, &Bar::close), 50), where),
                 qPrintable(where));
    }

    // Two study names share one calculation. Lengths other than the defaults show that both names
    // read `length` and `smoothing` in the same way, not just that their defaults agree.
    void directionalNamesAgree()
    {
        const BarList bars = studyBars(300);
        const Json inputs = {{"length", 9}, {"smoothing", 5}};
        const NativeStudyResult index = windowedTestRun(u"Average Directional Index"_s, bars, inputs);
        const NativeStudyResult movement = windowedTestRun(u"Directional Movement"_s, bars, inputs);
        QCOMPARE(index.plots().names(), movement.plots().names());
        for (const QString& plot : index.plots().names()) {
            QString where;
            QVERIFY2(sameSeries(studyPlot(index, plot), studyPlot(movement, plot), where), qPrintable(where));
        }
        // Nine moves put the first spread at bar 9, and five spreads are needed for the first
        // smoothed value: 9 + 5 - 1 = 13.
        QCOMPARE(firstValueIndex(studyPlot(index, u"ADX"_s)), 9 + 5 - 1);
    }

    // A market that never moves: every zero divisor has its own answer and
    // nothing fails.
    void flatMarket()
    {
        BarList bars;
        for (int i = 0; i < 60; ++i) {
            bars.append(windowedTestFlatBar(windowedTestFriday + 60.0 * i, 25));
        }
        // Returns the series by value, so it outlives the temporary result it was taken from.
        const auto plot = [&](const char* name, const QString& plotName) {
            return studyPlot(windowedTestRun(QString::fromUtf8(name), bars), plotName);
        };
        // Drops the NaN bars, since NaN would fail an equality comparison. The expected length
        // then also checks how many values formed: 60 bars less the 13 before the first leaves 47.
        const auto formedValues = [](const Series& values) {
            Series formed;
            for (const double value : values) {
                if (!std::isnan(value)) {
                    formed.push_back(value);
                }
            }
            return formed;
        };
        // Prices do not deviate from their average here, so the divisor is 0 and CCI reads 0
        // instead of being left out.
        QCOMPARE(formedValues(plot("Commodity Channel Index", u"CCI"_s)), Series(60 - 13, 0.0));
        QCOMPARE(formedValues(plot("Fisher Transform", u"Fisher"_s)), Series(60 - 13, 0.0));
        // With no move up or down both smoothed sides are 0, which reads as the neutral 50.
        QCOMPARE(formedValues(plot("Relative Volatility Index", u"RVI"_s)), Series(60 - 22, 50.0));
        QCOMPARE(firstValueIndex(plot("Relative Volatility Index", u"RVI"_s)), 22);
        // High minus low is 0 throughout, so the ratio has no divisor and the plot stays without a
        // value. The two DI lines do the same for a zero ATR.
        QCOMPARE(firstValueIndex(plot("Relative Vigor Index", u"Vigor"_s)), -1);
        QCOMPARE(firstValueIndex(plot("Average Directional Index", u"+DI"_s)), -1);
        QCOMPARE(firstValueIndex(plot("Average Directional Index", u"\u2212DI"_s)), -1);
        QCOMPARE(formedValues(plot("Standard Error", u"Error"_s)), Series(60 - 13, 0.0));
        // With no movement the average stays on its seed, the previous close of 25. It starts at
        // bar 14, which leaves 46 values.
        QCOMPARE(formedValues(plot("Moving Average Adaptive", u"Adaptive MA"_s)), Series(60 - 14, 25.0));
    }

    // The stateful averages by hand: the adaptive average seeds from the
    // previous close and slows to its slow constant on a flat window; the
    // McGinley line jumps to a close of 0 and from there on to the next close.
    void statefulAverages()
    {
        const double closes[] = {10, 11, 13, 12, 12, 12};
        BarList bars;
        for (std::size_t i = 0; i < std::size(closes); ++i) {
            bars.append(windowedTestFlatBar(windowedTestFriday + 60.0 * double(i), closes[i]));
        }
        const Series adaptive = studyPlot(windowedTestRun(u"Moving Average Adaptive"_s, bars, Json{{"length", 2}}),
                                                 u"Adaptive MA"_s);
        // The smoothing constants are 2 / (length + 1), here for the slow length 30 and the fast
        // length 2. The efficiency, from 0 to 1, slides between them and the result is squared.
        const double slow = 2.0 / 31;
        const double range = 2.0 / 3 - slow;
        const auto constant = [&](double efficiency) { return std::pow(efficiency * range + slow, 2); };
        double average = 11; // close[1], the bar before the first value
        // Efficiency is the net change over the window divided by the sum of the single steps. Bar
        // 2 moves from 10 to 13 by steps of 1 and 2, so it is 3 / 3 = 1 and the average becomes 11
        // + (4 / 9) * 2, about 11.889.
        average += constant(3.0 / 3) * (13 - average);
        QCOMPARE(adaptive[2], average);
        // From 11 to 12 the net change is 1, but the path 11, 13, 12 is 3 long, so the efficiency
        // is 1 / 3 and the average hardly moves, to about 11.897.
        average += constant(1.0 / 3) * (12 - average);
        QCOMPARE(adaptive[3], average);
        average += constant(1.0 / 1) * (12 - average);
        QCOMPARE(adaptive[4], average);
        // The window 12, 12, 12 has no path at all. The efficiency is taken as 0 and not as 0 / 0,
        // so the average still creeps towards the close at the slow rate.
        average += constant(0) * (12 - average);
        QCOMPARE(adaptive[5], average);
        QVERIFY(std::isnan(adaptive[1]));

        BarList zeroBars;
        const double zeroCloses[] = {10, 12, 0, 5, 6};
        for (std::size_t i = 0; i < std::size(zeroCloses); ++i) {
            zeroBars.append(windowedTestFlatBar(windowedTestFriday + 60.0 * double(i), zeroCloses[i]));
        }
        const Series mcGinley =
            studyPlot(windowedTestRun(u"McGinley Dynamic"_s, zeroBars, Json{{"length", 2}}), u"McGinley"_s);
        QVERIFY(std::isnan(mcGinley[0]));
        // The line is seeded with the plain average of the first two closes, (10 + 12) / 2 = 11.
        QCOMPARE(mcGinley[1], 11.0);
        // The step is divided by a power of close / line. A close of 0 makes that divisor 0, so
        // the line takes the close itself.
        QCOMPARE(mcGinley[2], 0.0);
        // Now the previous line is 0 and the ratio close / line cannot be formed, so the line
        // again jumps to the close.
        QCOMPARE(mcGinley[3], 5.0);
        // The ordinary step: (6 - 5) divided by 0.6 * 2 * 1.2^4, which is about 2.488, moves the
        // line to about 5.402.
        QCOMPARE(mcGinley[4], 5 + 1 / (0.6 * 2 * std::pow(6.0 / 5, 4)));
    }

    // The Fisher transform by hand, then its clamp: a line that rises every
    // bar drives the value to 0.999, where the transform settles at ln 1999.
    void fisherTransform()
    {
        BarList bars;
        const double medians[] = {1, 2, 2, 2};
        for (std::size_t i = 0; i < std::size(medians); ++i) {
            // High and low lie half a point either side, so the bar's median is exactly the listed
            // number.
            bars.append(Bar(windowedTestFriday + 60.0 * double(i), medians[i], medians[i] + 0.5, medians[i] - 0.5, medians[i], 1));
        }
        const Series fisher = studyPlot(windowedTestRun(u"Fisher Transform"_s, bars, Json{{"length", 2}}), u"Fisher"_s);
        // At bar 1 the median 2 tops the window of 1 and 2: its position is 1, or 0.5 after
        // centring. Scaled by 0.66 it gives 0.33, with no earlier value to add.
        double value = 0.66 * 0.5;
        double expected = 0.5 * std::log((1 + value) / (1 - value));
        QCOMPARE(fisher[1], expected);
        for (std::size_t i = 2; i < 4; ++i) {
            // The window 2, 2 has no range, so it adds nothing and the value just decays: 0.33,
            // 0.2211, then about 0.148. Half of the previous output is still added, so the plot
            // rises from about 0.343 to 0.396 at bar 2.
            value *= 0.67;
            expected = 0.5 * std::log((1 + value) / (1 - value)) + 0.5 * expected;
            QCOMPARE(fisher[i], expected);
        }

        // Without the clamp the value would tend to 0.33 / (1 - 0.67) = 1, where the logarithm's
        // divisor vanishes. Held at 0.999, the output solves F = 0.5 * ln(1.999 / 0.001) + 0.5 *
        // F, so F = ln 1999. The remaining error halves per bar, and 120 bars leave it far below
        // the tolerance.
        BarList rising;
        for (int i = 0; i < 120; ++i) {
            rising.append(windowedTestFlatBar(windowedTestFriday + 60.0 * i, 100 + i));
        }
        const Series settled = studyPlot(windowedTestRun(u"Fisher Transform"_s, rising, Json{{"length", 5}}), u"Fisher"_s);
        QVERIFY(std::abs(settled.back() - std::log(1999.0)) < 1e-9);
    }

    // SuperTrend by hand with a one-bar ATR: the lower band holds while the
    // close stays above it, a close below it turns the side down (the upper
    // band shows), a close above the upper band turns it up again.
    void superTrend()
    {
        // Rows are open, high, low, close. With a one-bar ATR the bands are (high + low) / 2 plus
        // and minus the bar's true range; bar 0 gives 10 and 2, so 8 and 12.
        const double rows[][4] = {{10, 11, 9, 10.5}, {10.5, 12, 10, 11.5}, {11.5, 12, 11, 11.8}, {11.8, 11.8, 9, 9.5},
                                  {9.5, 12.5, 9.5, 12.4}};
        BarList bars;
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            bars.append(Bar(windowedTestFriday + 60.0 * double(i), rows[i][0], rows[i][1], rows[i][2], rows[i][3], 1));
        }
        const NativeStudyResult result =
            windowedTestRun(u"SuperTrend"_s, bars, Json{{"atrLength", 1}, {"multiplier", 1}});
        // At bar 3 the fresh lower band would be 7.6, but the band holds at 10.5; the close of 9.5
        // breaks it and the side turns down. At bar 4 the previous close was below that band, so
        // it resets to 11 - 3 = 8, which shows once the close of 12.4 passes the upper band.
        const Series expectedBull = {8, 9, 10.5, windowedTestNaN, 8};
        // The upper band of 12 dates from bar 0. Later bars compute 13, 12.5, 13.2 and 14, and the
        // band does not move up while closes stay below it.
        const Series expectedBear = {windowedTestNaN, windowedTestNaN, windowedTestNaN, 12, windowedTestNaN};
        QString where;
        QVERIFY2(sameSeries(studyPlot(result, u"Bull"_s), expectedBull, where), qPrintable(where));
        QVERIFY2(sameSeries(studyPlot(result, u"Bear"_s), expectedBear, where), qPrintable(where));
        QCOMPARE(studyPlot(result, u"Direction"_s), (Series{1, 1, 1, -1, 1}));

        // With defaults the first value is on the up side, on the first ATR.
        const NativeStudyResult defaults = windowedTestRun(u"SuperTrend"_s, studyBars(40));
        // The default ATR needs ten bars, so bar 9 is the first with a direction, and bar 8 has
        // none.
        QCOMPARE(studyPlot(defaults, u"Direction"_s)[9], 1.0);
        QVERIFY(std::isfinite(studyPlot(defaults, u"Bull"_s)[9]));
        QVERIFY(std::isnan(studyPlot(defaults, u"Bear"_s)[9]));
        QVERIFY(std::isnan(studyPlot(defaults, u"Direction"_s)[8]));
    }

    // Aroon counts a repeated extreme from its later bar, and a new high
    // reads 100.
    void aroonTies()
    {
        const double highs[] = {1, 5, 2, 5, 3, 2, 6};
        BarList bars;
        for (std::size_t i = 0; i < std::size(highs); ++i) {
            bars.append(Bar(windowedTestFriday + 60.0 * double(i), 1, highs[i], 0.5, 1, 1));
        }
        // Length 3 looks at four bars, the current one and three before it, so bar 2 has no value
        // yet.
        const Series up = studyPlot(windowedTestRun(u"Aroon"_s, bars, Json{{"length", 3}}), u"Up"_s);
        QVERIFY(std::isnan(up[2]));
        // The high of 5 occurs at bars 1 and 3. Counted from the later one it is 0 bars old and
        // reads 100; from the earlier one it would read 33.3.
        QCOMPARE(up[3], 100.0);
        // The high at bar 3 is now one bar old: (3 - 1) / 3 of 100. One bar later it reads a
        // third.
        QCOMPARE(up[4], 200.0 / 3);
        QCOMPARE(up[5], 100.0 / 3);
        QCOMPARE(up[6], 100.0);
    }

    // Fractals: strict comparisons with the two bars on each side; equal
    // neighbouring highs mark neither.
    void fractals()
    {
        const double highs[] = {1, 2, 5, 5, 2, 1, 3, 4, 7, 4, 3};
        const double lows[] = {0.5, 0.4, 0.3, 0.4, 0.5, 0.6, 0.2, 0.3, 0.4, 0.3, 0.5};
        BarList bars;
        for (std::size_t i = 0; i < std::size(highs); ++i) {
            bars.append(Bar(windowedTestFriday + 60.0 * double(i), lows[i], highs[i], lows[i], lows[i], 1));
        }
        // Fractal windows are fixed at two bars either side, so no length is passed.
        const NativeStudyResult result = windowedTestRun(u"Williams Fractal"_s, bars);
        const Series& upper = studyPlot(result, u"Upper fractal"_s);
        const Series& lower = studyPlot(result, u"Lower fractal"_s);
        Series expectedUpper(std::size(highs), windowedTestNaN);
        // The high of 7 at bar 8 is confirmed by bars 9 and 10, so its value is stored at bar 10;
        // the plot's offset of -2 moves it back to the turning point when drawn.
        expectedUpper[10] = 7;
        Series expectedLower(std::size(highs), windowedTestNaN);
        // The lows of 0.3 at bar 2 and 0.2 at bar 6 are likewise stored two bars later. The equal
        // highs of 5 at bars 2 and 3 cancel each other, so the upper plot has no entry for them.
        expectedLower[4] = 0.3;
        expectedLower[8] = 0.2;
        QString where;
        QVERIFY2(sameSeries(upper, expectedUpper, where), qPrintable(where));
        QVERIFY2(sameSeries(lower, expectedLower, where), qPrintable(where));
    }

    // One bar per calendar day: a bar's window holds itself and the 364 bars
    // before it, the oldest exactly 31,449,600 s back.
    void yearWindowOfDays()
    {
        BarList bars;
        for (int i = 0; i < 400; ++i) {
            // One spike in the highs and one in the lows, on different days, show when each enters
            // the window and when it leaves.
            const double high = i == 10 ? 50 : 20;
            const double low = i == 20 ? 1 : 10;
            bars.append(Bar(windowedTestFriday + windowedTestDay * i, 15, high, low, 15, 1));
        }
        const NativeStudyResult result = windowedTestRun(u"52 Week High/Low"_s, bars);
        const Series& high = studyPlot(result, u"High"_s);
        const Series& low = studyPlot(result, u"Low"_s);
        QCOMPARE(high[9], 20.0);
        QCOMPARE(high[10], 50.0);
        // Bar 374 is exactly 364 days after the spike and still includes it; bar 375 is the first
        // without it. The low spike at bar 20 is checked at the same distances.
        QCOMPARE(high[10 + 364], 50.0);
        QCOMPARE(high[10 + 365], 20.0);
        QCOMPARE(low[20 + 364], 1.0);
        QCOMPARE(low[20 + 365], 10.0);
    }

    // Daily pivots from the previous day that had bars.
    void pivotPoints()
    {
        // Returns the seven levels in the order of `names` below, which the comparisons rely on.
        // For 108, 97 and 98 the pivot is 303 / 3 = 101, R1 is 105, S1 94, R2 112, S2 90, R3 116
        // and S3 83.
        const auto levels = [](double h, double l, double c) {
            const double p = (h + l + c) / 3;
            return Series{p, 2 * p - l, 2 * p - h, p + h - l, p - h + l, 2 * (p - l) + h, l - 2 * (h - p)};
        };
        const QStringList names = {u"Pivot"_s, u"R1"_s, u"S1"_s, u"R2"_s, u"S2"_s, u"R3"_s, u"S3"_s};
        const auto levelsAt = [&](const NativeStudyResult& result, std::size_t index) {
            Series values;
            for (const QString& name : names) {
                values.push_back(studyPlot(result, name)[index]);
            }
            return values;
        };
        // Saturday and Sunday have no bars, so the day before Monday in the data is Friday, not
        // the previous calendar day.
        const double monday = windowedTestFriday + 3 * windowedTestDay;
        BarList bars;
        bars.append(Bar(windowedTestFriday + 10 * windowedTestHour, 100, 104, 99, 103, 1));
        bars.append(Bar(windowedTestFriday + 14 * windowedTestHour, 103, 108, 101, 102, 1));
        // Friday's figures mix its bars: the high of 108 is from the second bar, while the low of
        // 97 and the closing 98 are from this one.
        bars.append(Bar(windowedTestFriday + 20 * windowedTestHour, 102, 103, 97, 98, 1));
        bars.append(Bar(monday + 1 * windowedTestHour, 98, 99, 95, 96, 1));
        bars.append(Bar(monday + 12 * windowedTestHour, 96, 110, 96, 109, 1));
        // This bar is exactly at Tuesday's midnight and already belongs to the new day, so Monday
        // ends with the close of 109.
        bars.append(Bar(monday + 24 * windowedTestHour, 109, 111, 108, 110, 1));

        const NativeStudyResult result = windowedTestRun(u"Pivot Points Standard"_s, bars);
        QCOMPARE(result.plots().names(), names);
        for (std::size_t i = 0; i < 3; ++i) {
            // Friday is the first day in the data and has no earlier day to take levels from.
            QVERIFY(std::isnan(levelsAt(result, i)[0]));
        }
        // Monday after the weekend: Friday's levels, all day long.
        QCOMPARE(levelsAt(result, 3), levels(108, 97, 98));
        QCOMPARE(levelsAt(result, 4), levels(108, 97, 98));
        // Tuesday: Monday's.
        QCOMPARE(levelsAt(result, 5), levels(110, 95, 109));

        // Over a single day nothing is known.
        const NativeStudyResult oneDay = windowedTestRun(u"Pivot Points Standard"_s, bars.mid(0, 3));
        for (const QString& name : names) {
            QCOMPARE(firstValueIndex(studyPlot(oneDay, name)), -1);
        }

        // An hour's session offset moves a bar at 23:30 UTC into the next day.
        BarList late;
        late.append(Bar(windowedTestFriday + 10 * windowedTestHour, 100, 104, 99, 103, 1));
        late.append(Bar(windowedTestFriday + 23.5 * windowedTestHour, 103, 105, 102, 104, 1));
        // Without an offset both bars fall on Friday, so there is no previous day and no pivot.
        QCOMPARE(firstValueIndex(studyPlot(windowedTestRun(u"Pivot Points Standard"_s, late), u"Pivot"_s)), -1);
        const NativeStudyResult shifted =
            windowedTestRun(u"Pivot Points Standard"_s, late, Json{{"sessionOffsetSeconds", 3600}});
        // With the hour added, the second bar counts as 00:30 on Saturday. Its levels come from
        // the 10:00 bar alone.
        QCOMPARE(levelsAt(shifted, 1), levels(104, 99, 103));
    }

    // A stretch of equal typical prices after a moving history: the running
    // average then carries rounding from the earlier bars, yet a flat window
    // still reads 0.
    void commodityChannelFlatAfterHistory()
    {
        BarList bars = studyBars(300);
        // The flat bars continue the time line one minute apart, so bar times keep rising.
        const double lastTime = bars.last().time();
        for (int i = 1; i <= 40; ++i) {
            bars.append(windowedTestFlatBar(lastTime + 60.0 * i, 1'903.37));
        }
        const Series& cci = studyPlot(windowedTestRun(u"Commodity Channel Index"_s, bars), u"CCI"_s);
        // Bar 313 is the first whose 14-bar window lies entirely in the flat stretch; the window
        // of bar 312 still reaches back to bar 299.
        for (std::size_t i = 300 + 13; i < cci.size(); ++i) {
            QCOMPARE(cci[i], 0.0);
        }
        QVERIFY(cci[300] != 0);
    }

    // CCI's smoothing line comes from the engine's result step.
    void commodityChannelSmoothing()
    {
        const BarList bars = studyBars(200);
        // Calls the engine directly because windowedTestRun always switches this line off.
        const NativeStudyResult result = NativeStudyEngine().calculate(u"Commodity Channel Index"_s, bars, true,
                                                                       Json::object(), Json::object());
        QCOMPARE(result.plots().names(), (QStringList{u"CCI"_s, u"Smoothed MA"_s}));
        QString where;
        // The expected line is a plain 20-bar average of the CCI plot from the same result, so
        // this checks the smoothing alone and not CCI's own values.
        QVERIFY2(sameSeries(studyPlot(result, u"Smoothed MA"_s), naive::sma(studyPlot(result, u"CCI"_s), 20), where),
                 qPrintable(where));
    }

    // Names are compared exactly: another spelling reaches the engine's
    // refusal.
    void otherNames()
    {
        // The lower-case name is refused as an unavailable study, not as a bad argument, and the
        // message repeats the name as it was given.
        const auto [message, unavailable] = windowedTestRefusal(u"aroon"_s, studyBars(50), Json::object());
        QCOMPARE(message, u"aroon has not passed native implementation and equivalence checks"_s);
        QVERIFY(unavailable);
    }
};

// The class uses Q_OBJECT inside a source file, so its generated moc code has to be included here,
// after the class definition.
VELK_TEST_GUILESS_MAIN(TestWindowedStudies)
#include "test_windowed_studies.moc"
