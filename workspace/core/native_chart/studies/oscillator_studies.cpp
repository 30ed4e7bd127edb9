// Oscillators: momentum and rates of change, RSI and its relatives, MACD and
// the price oscillators, the stochastics, and the oscillators built on
// correlations and ranks.

#include "workspace/core/native_chart/studies/study_catalogue.h"
#include "workspace/core/native_chart/studies/study_family.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

namespace velk::workspace {

namespace study_families {

// 100·(x − L)/(H − L) over the lowest `lo` and highest `hi` of p bars.
Series studyStochastic(const Series& x, const Series& hi, const Series& lo, int p)
{
    // Value, highs and lows are separate arguments so that a price can be placed within the bars'
    // range, or a single series within its own. A value of 15 between 10 and 20 gives 50.
    const Series lowest = series::extreme(lo, p, {.maximum = false});
    const Series highest = series::extreme(hi, p);
    return NativeStudyFrame::ratio(NativeStudyFrame::sub(x, lowest), NativeStudyFrame::sub(highest, lowest), 100);
}

// Shared by the Awesome and Accelerator studies, so a change here moves both.
Series studyAwesome(const NativeStudyFrame& frame)
{
    return NativeStudyFrame::sub(series::sma(frame.median(), 5), series::sma(frame.median(), 34));
}

// (x[i] + 2·x[i−1] + 2·x[i−2] + x[i−3])/6 from bar 3 on.
template <typename Value>
Series studySymmetricWeighted(std::size_t count, Value&& value)
{
    Series result = series::emptySeries(count);
    // Starting at 3 keeps i − 3 from wrapping below zero. The weights 1, 2, 2, 1 add up to the
    // divisor 6, so a constant input comes out unchanged.
    for (std::size_t i = 3; i < count; ++i) {
        result[i] = (value(i) + 2 * value(i - 1) + 2 * value(i - 2) + value(i - 3)) / 6;
    }
    return result;
}

// Counted in bar visits, window times bars: a window of 1000 over 24,000 bars lands exactly on the
// limit and still passes.
constexpr double studyRescanBudget = 24'000'000;

// Fails when a window of `window` bars rescanned on every bar would exceed the
// calculation budget.
void studyBoundedRescan(int window, std::size_t bars)
{
    // The product is taken in double, so large inputs cannot wrap around and slip under the limit.
    if (double(window) * double(bars) > studyRescanBudget) {
        throw NativeStudyUnavailable(QStringLiteral("The selected study window exceeds the native calculation budget"));
    }
}

// (close[i]/close[i−n] − 1)·100; NaN before bar n and where close[i−n] is 0.
Series studyRoc(const Series& close, int n)
{
    Series result = series::emptySeries(close.size());
    for (std::size_t i = std::size_t(n); i < close.size(); ++i) {
        const double earlier = close[i - std::size_t(n)];
        // A base of 0 leaves the bar empty instead of producing an infinity. Otherwise 100 to 110
        // gives 10.
        if (earlier != 0) {
            result[i] = (close[i] / earlier - 1) * 100;
        }
    }
    return result;
}

// The correlation coefficient of x and y over each full window of n bars,
// from sums centred on the window's means, clamped to [−1, 1]; NaN where a
// window has a missing value or no spread.
Series studyCorrelation(const Series& x, const Series& y, int n)
{
    // The sums below are rebuilt for each bar, so the cost grows with window times bars and is
    // checked before any work starts. The second series must be at least as long as the first.
    studyBoundedRescan(n, x.size());
    Series result = series::emptySeries(x.size());
    const std::size_t window = std::size_t(n);
    // Counts the window's bars where either series lacks a value. Keeping the count running tells
    // whether a window is usable without scanning it.
    std::size_t missing = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        missing += !std::isfinite(x[i]) || !std::isfinite(y[i]);
        if (i >= window) {
            // Uses the very test that counted the bar on entry, so each missing bar is taken off
            // exactly once and the unsigned count cannot drop below zero.
            missing -= !std::isfinite(x[i - window]) || !std::isfinite(y[i - window]);
        }
        if (i + 1 < window || missing > 0) {
            continue;
        }
        const std::size_t first = i + 1 - window;
        // The first pass finds the means and the second sums products of the distances from them.
        // For x = 1, 2, 4 and y = 0, 1, 2 that gives sxy 3, sxx 4.67 and syy 2, a coefficient of
        // about 0.98.
        double sumX = 0;
        double sumY = 0;
        for (std::size_t j = first; j <= i; ++j) {
            sumX += x[j];
            sumY += y[j];
        }
        const double meanX = sumX / double(n);
        const double meanY = sumY / double(n);
        double sxx = 0;
        double syy = 0;
        double sxy = 0;
        for (std::size_t j = first; j <= i; ++j) {
            const double dx = x[j] - meanX;
            const double dy = y[j] - meanY;
            sxx += dx * dx;
            syy += dy * dy;
            sxy += dx * dy;
        }
        // If either series is flat over the window its sum is 0 and the quotient undefined, so the
        // bar stays empty.
        if (sxx > 0 && syy > 0) {
            // Rounding can push a perfect correlation slightly past 1, hence the clamp.
            result[i] = std::clamp(sxy / std::sqrt(sxx * syy), -1.0, 1.0);
        }
    }
    return result;
}

NativeStudyPlots studyRegressionSlope(const NativeStudyFrame& frame)
{
    return studyPlot("Slope", series::regression(frame.source(), frame.length(), {.slope = true}), false);
}

NativeStudyPlots studyMomentum(const NativeStudyFrame& frame)
{
    return studyPlot("Momentum", series::change(frame.source(), frame.length()), false);
}

NativeStudyPlots studyRateOfChange(const NativeStudyFrame& frame)
{
    return studyPlot("ROC", frame.roc(frame.length()), false);
}

NativeStudyPlots studyRelativeStrength(const NativeStudyFrame& frame)
{
    return studyPlot("RSI", series::rsi(frame.source(), frame.length()), false);
}

NativeStudyPlots studyMacd(const NativeStudyFrame& frame)
{
    const int fastLength = frame.period("fast", 12);
    // One type applies to both the fast and the slow average; the signal line has its own option.
    const QString averageType = frame.option("oscillatorMAType", QStringLiteral("EMA"));
    const Series fast = frame.movingAverage(frame.source(), fastLength, averageType);
    const Series slow = frame.movingAverage(frame.source(), frame.period("slow", 26), averageType);
    Series macd = NativeStudyFrame::sub(fast, slow);
    const int signalLength = frame.period("signal", 9);
    // Averages the MACD line itself, not the price, and the histogram is the gap between the two.
    // Both have to be computed before the series are moved into the result.
    Series signal = frame.movingAverage(macd, signalLength, frame.option("signalLineMAType", QStringLiteral("EMA")));
    Series histogram = NativeStudyFrame::sub(macd, signal);
    return studyPlots({{"MACD", std::move(macd)}, {"Signal", std::move(signal)}, {"Histogram", std::move(histogram)}},
                               false);
}

NativeStudyPlots studyPriceOscillator(const NativeStudyFrame& frame)
{
    const Series fast = series::sma(frame.source(), frame.period("fast", 10));
    const Series slow = series::sma(frame.source(), frame.period("slow", 21));
    // Expressed in percent of the slow average, which makes differently priced instruments
    // comparable: 102 over 100 gives 2.
    return studyPlots({{"Oscillator", NativeStudyFrame::ratio(NativeStudyFrame::sub(fast, slow), slow, 100)}},
                               false);
}

NativeStudyPlots studyAwesomeOscillator(const NativeStudyFrame& frame)
{
    return studyPlots({{"Awesome Oscillator", studyAwesome(frame)}}, false);
}

NativeStudyPlots studyAccelerator(const NativeStudyFrame& frame)
{
    // Computed once and used twice: the result is the distance of the Awesome Oscillator from its
    // own 5-bar average.
    const Series awesome = studyAwesome(frame);
    return studyPlots({{"Accelerator Oscillator", NativeStudyFrame::sub(awesome, series::sma(awesome, 5))}},
                               false);
}

// Sums gains and losses separately, then sets their difference against their total. Changes of +3,
// −1 and +2 give up 5 and down 1, so 4 / 6 or about 66.7.
NativeStudyPlots studyChande(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const Series difference = series::change(frame.source());
    const Series up = series::rollingSum(series::mapSeries(difference, [](double d) { return std::max(d, 0.0); }), n);
    const Series down = series::rollingSum(series::mapSeries(difference, [](double d) { return std::max(-d, 0.0); }), n);
    return studyPlots(
        {{"CMO", NativeStudyFrame::ratio(NativeStudyFrame::sub(up, down), studyAdd(up, down), 100)}}, false);
}

NativeStudyPlots studyStochasticOscillator(const NativeStudyFrame& frame)
{
    const Series raw = studyStochastic(frame.source(), frame.high(), frame.low(), frame.length());
    // The default of 1 leaves %K unsmoothed. %D then averages %K, not the raw value, so a longer
    // smoothK softens both lines.
    Series k = series::sma(raw, frame.period("smoothK", 1));
    Series d = series::sma(k, frame.period("smoothD", 3));
    return studyPlots({{"%K", std::move(k)}, {"%D", std::move(d)}}, false);
}

NativeStudyPlots studyStochasticRsi(const NativeStudyFrame& frame)
{
    const Series strength = series::rsi(frame.source(), frame.period("rsiLength", 14));
    // The RSI serves as value, high and low at once, so the result tells where it stands within
    // its own recent range, not where the price stands.
    const Series raw = studyStochastic(strength, strength, strength, frame.length());
    Series k = series::sma(raw, frame.period("smoothK", 3));
    Series d = series::sma(k, frame.period("smoothD", 3));
    return studyPlots({{"%K", std::move(k)}, {"%D", std::move(d)}}, false);
}

NativeStudyPlots studyWilliams(const NativeStudyFrame& frame)
{
    const Series raw = studyStochastic(frame.source(), frame.high(), frame.low(), frame.length());
    // Shifts the 0 to 100 scale down to −100 to 0, so a raw 80 becomes −20.
    return studyPlots({{"%R", series::mapSeries(raw, [](double x) { return x - 100; })}}, false);
}

NativeStudyPlots studyTrix(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    // Each pass smooths the output of the one before, so only lasting moves survive into the
    // one-bar change that is plotted.
    const Series triple = series::exponential(series::exponential(series::exponential(frame.source(), n), n), n);
    return studyPlots({{"TRIX", studyRelativeChange(triple, 1)}}, false);
}

// Divides the smoothed change by the smoothed size of the change. Both go through the same two
// averages in the same order, so a series that only rises gives identical parts and a strength of
// 100.
NativeStudyPlots studyTrueStrength(const NativeStudyFrame& frame)
{
    const Series difference = series::change(frame.source());
    const int fast = frame.period("fast", 13);
    const int slow = frame.period("slow", 25);
    const Series absolute = series::mapSeries(difference, [](double d) { return std::abs(d); });
    Series strength = NativeStudyFrame::ratio(series::exponential(series::exponential(difference, slow), fast),
                                              series::exponential(series::exponential(absolute, slow), fast), 100);
    // Signal and oscillator both read strength, so they must be built before it is moved into the
    // result.
    Series signal = series::exponential(strength, frame.period("signal", 13));
    Series oscillator = NativeStudyFrame::sub(strength, signal);
    return studyPlots({{"TSI", std::move(strength)}, {"Signal", std::move(signal)}, {"Oscillator", std::move(oscillator)}},
                               false);
}

NativeStudyPlots studyBalanceOfPower(const NativeStudyFrame& frame)
{
    // Sets the bar's body against its full range: open 10, high 14, low 9 and close 13 give 3 over
    // 5. The sign is that of close minus open.
    return studyPlots({{"BOP", NativeStudyFrame::ratio(NativeStudyFrame::sub(frame.close(), frame.open()),
                                                                NativeStudyFrame::sub(frame.high(), frame.low()))}},
                               false);
}

// Compares the current average with a price from about half a window earlier, near the middle of
// the bars it covers, which takes the trend out and leaves the shorter swings.
NativeStudyPlots studyDetrended(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const Series& source = frame.source();
    const Series average = series::sma(source, n);
    // A length of 20 gives 11, so bar 40 holds the source of bar 29 minus the average at bar 40.
    const std::size_t shift = std::size_t(n / 2 + 1);
    Series values = series::emptySeries(source.size());
    // Starting at shift keeps the unsigned i − shift from wrapping.
    for (std::size_t i = shift; i < source.size(); ++i) {
        if (std::isfinite(average[i]) && std::isfinite(source[i - shift])) {
            values[i] = source[i - shift] - average[i];
        }
    }
    return studyPlots({{"DPO", std::move(values)}}, false);
}

NativeStudyPlots studyCoppock(const NativeStudyFrame& frame)
{
    // The two rates of change are added before smoothing, so a single weighted average runs over
    // their sum.
    const Series longRoc = frame.roc(frame.period("longRoc", 14));
    const Series shortRoc = frame.roc(frame.period("shortRoc", 11));
    return studyPlots(
        {{"Coppock", series::wma(studyAdd(longRoc, shortRoc), frame.period("smoothing", 10))}}, false);
}

// Measures how long ago the window's highest high and lowest low occurred, by keeping the
// positions of the extremes in queues instead of searching the window on each bar.
NativeStudyPlots studyAroon(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    studyBoundedWindow(frame, std::size_t(n));
    const Series& high = frame.high();
    const Series& low = frame.low();
    const std::size_t count = frame.close().size();
    Series up = series::emptySeries(count);
    Series down = series::emptySeries(count);
    // The window holds n + 1 bars; of equal extremes the later counts, which
    // the queues' eviction of equal values gives.
    StudyMonotoneQueue highest(count);
    StudyMonotoneQueue lowest(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Written as a sum because the unsigned i − n would wrap on the first n bars and drop
        // positions that still count.
        const auto outside = [&](std::size_t position) { return position + std::size_t(n) < i; };
        highest.dropWhile(outside);
        lowest.dropWhile(outside);
        highest.push(i, [&](std::size_t position) { return high[position] <= high[i]; });
        lowest.push(i, [&](std::size_t position) { return low[position] >= low[i]; });
        // Bar n is the first with n + 1 bars behind it, itself included.
        if (i >= std::size_t(n)) {
            // A high on the current bar gives 100 and one n bars back gives 0. At length 14, a
            // high three bars ago gives 11 · 100 / 14, about 78.6.
            up[i] = double(n - int(i - highest.front())) * 100 / n;
            down[i] = double(n - int(i - lowest.front())) * 100 / n;
        }
    }
    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("Up"), std::move(up));
    result.plots.insert(QStringLiteral("Down"), std::move(down));
    return result;
}

NativeStudyPlots studyCommodityChannel(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    studyBoundedWindow(frame, std::size_t(n));
    const std::size_t count = frame.close().size();
    Series typical(count);
    for (std::size_t i = 0; i < count; ++i) {
        typical[i] = (frame.high()[i] + frame.low()[i] + frame.close()[i]) / 3;
    }
    const Series average = series::sma(typical, n);
    Series result = series::emptySeries(count);
    for (std::size_t i = std::size_t(n) - 1; i < count; ++i) {
        const double mean = average[i];
        // Typical prices of 10, 11 and 15 at length 3 average 12, and their distances add up to 6.
        // The mean distance 2 times 0.015 is 0.03, so the last bar reads 3 / 0.03 = 100.
        double deviation = 0;
        bool flat = true;
        for (std::size_t k = i + 1 - std::size_t(n); k <= i; ++k) {
            deviation += std::abs(typical[k] - mean);
            // An exact comparison with the current bar: a single differing price, however close,
            // makes the window count as not flat.
            flat = flat && typical[k] == typical[i];
        }
        // A window of equal prices sits on its average. The running average
        // carries the rounding of earlier bars, which would otherwise leave a
        // deviation of a few ulps and turn that nothing into ±66.7.
        result[i] = flat || deviation == 0 ? 0.0 : (typical[i] - mean) / (deviation * 0.015 / n);
    }
    return studyPlot(QStringLiteral("CCI"), std::move(result), false);
}

NativeStudyPlots studyFisher(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const Series median = frame.median();
    const Series highest = series::extreme(median, n);
    const Series lowest = series::extreme(median, n, {.maximum = false});
    Series result = series::emptySeries(frame.close().size());
    // Both values carry over from bar to bar, so a point depends on all the bars before it and not
    // just on its window. A chart that starts earlier can therefore show slightly different
    // values.
    double value = 0;
    double fisher = 0;
    for (std::size_t i = std::size_t(n) - 1; i < median.size(); ++i) {
        // Places the median price between −0.5 and 0.5 within its recent range; a flat range
        // counts as the middle, which also avoids dividing by zero.
        const double position =
            highest[i] == lowest[i] ? 0.0 : (median[i] - lowest[i]) / (highest[i] - lowest[i]) - 0.5;
        // Kept off ±1, where the logarithm would run to infinity.
        value = std::clamp(0.66 * position + 0.67 * value, -0.999, 0.999);
        // If the first computed bar has its median at the top of a range that isn't flat, position
        // is 0.5, value 0.33 and the result about 0.34. Half of each result is then added to the
        // next.
        fisher = 0.5 * std::log((1 + value) / (1 - value)) + 0.5 * fisher;
        result[i] = fisher;
    }
    return studyPlot(QStringLiteral("Fisher"), std::move(result), false);
}

// Compares the bars' bodies with their ranges. Both are smoothed before the division, so a single
// bar without a range does not make the divisor zero by itself.
NativeStudyPlots studyVigor(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const std::size_t count = frame.close().size();
    const Series numerator =
        studySymmetricWeighted(count, [&](std::size_t i) { return frame.close()[i] - frame.open()[i]; });
    const Series denominator =
        studySymmetricWeighted(count, [&](std::size_t i) { return frame.high()[i] - frame.low()[i]; });
    Series vigor = NativeStudyFrame::ratio(series::sma(numerator, n), series::sma(denominator, n));
    // The lambda reads vigor by reference, so the signal must be finished before vigor is moved
    // into the result below.
    Series signal = studySymmetricWeighted(count, [&](std::size_t i) { return vigor[i]; });

    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("Vigor"), std::move(vigor));
    result.plots.insert(QStringLiteral("Signal"), std::move(signal));
    return result;
}

// Correlates the close with the bar's position: closes on a rising straight line give 1, on a
// falling one −1. Values stay on that scale and are not turned into percent.
NativeStudyPlots studyTrendStrength(const NativeStudyFrame& frame)
{
    Series positions(frame.close().size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // Counting from 0 is harmless, since a correlation does not change when one series is
        // shifted by a constant.
        positions[i] = double(i);
    }
    return studyNamedPlots({{QStringLiteral("Strength"), studyCorrelation(frame.close(), positions, frame.length())}});
}

NativeStudyPlots studyUltimate(const NativeStudyFrame& frame)
{
    const int fast = frame.period("fast", 7);
    const int medium = frame.period("medium", 14);
    const int slow = frame.period("slow", 28);
    const std::size_t count = frame.close().size();
    Series pressure = series::emptySeries(count);
    Series range = series::emptySeries(count);
    // Bar 0 has no previous close and stays empty in both series.
    for (std::size_t i = 1; i < count; ++i) {
        const double previous = frame.close()[i - 1];
        // Including the previous close counts gaps as part of the move. After a close of 10, a bar
        // with low 11, high 13 and close 12 has floor 10, pressure 2 and range 3.
        const double floor = std::min(frame.low()[i], previous);
        pressure[i] = frame.close()[i] - floor;
        range[i] = std::max(frame.high()[i], previous) - floor;
    }
    const auto average = [&](int n) {
        // Divides sum by sum instead of averaging the bars' own ratios, so wide bars weigh more
        // and a bar without range does no harm by itself.
        return NativeStudyFrame::ratio(series::rollingSum(pressure, n), series::rollingSum(range, n));
    };
    const Series weighted = series::zipSeries(average(fast), average(medium), [](double a, double b) { return 4 * a + 2 * b; });
    // The weights 4, 2 and 1 add up to the divisor 7. Averages of 0.6, 0.5 and 0.4 give 3.8 · 100
    // / 7, about 54.3.
    return studyNamedPlots({{QStringLiteral("Ultimate"), series::zipSeries(weighted, average(slow), [](double a, double b) {
                                      return (a + b) * 100 / 7;
                                  })}});
}

// Adds up four smoothed rates of change, weighted 1 to 4. The key and default arrays are read with
// the same index and must stay aligned.
NativeStudyPlots studyKnowSureThing(const NativeStudyFrame& frame)
{
    Series kst;
    constexpr const char* rocKeys[] = {"roc1", "roc2", "roc3", "roc4"};
    constexpr const char* smaKeys[] = {"sma1", "sma2", "sma3", "sma4"};
    constexpr int rocDefaults[] = {10, 15, 20, 30};
    constexpr int smaDefaults[] = {10, 10, 10, 15};
    for (int k = 0; k < 4; ++k) {
        const int rocLength = frame.period(rocKeys[k], rocDefaults[k]);
        const int smaLength = frame.period(smaKeys[k], smaDefaults[k]);
        const Series smoothed = series::sma(studyRoc(frame.close(), rocLength), smaLength);
        const double weight = k + 1;
        // The first term has weight 1 and is taken over as it is, which gives the sum its length;
        // the later ones are added bar by bar.
        kst = k == 0 ? smoothed : series::zipSeries(kst, smoothed, [weight](double a, double b) { return a + weight * b; });
    }
    Series signal = series::sma(kst, frame.period("signal", 9));
    return studyNamedPlots({{QStringLiteral("KST"), std::move(kst)}, {QStringLiteral("Signal"), std::move(signal)}});
}

// Averages three measures: the RSI of the close, the RSI of the length of the current run of rises
// or falls, and the rank of the latest change among recent ones.
NativeStudyPlots studyConnors(const NativeStudyFrame& frame)
{
    const int rsiLength = frame.period("rsiLength", 3);
    const int streakLength = frame.period("streakLength", 2);
    const int rankLength = frame.period("rankLength", 100);
    const Series& close = frame.close();
    const std::size_t count = close.size();
    // Closes of 10, 11, 12, 12, 11 give 0, 1, 2, 0, −1: an unchanged close writes nothing and so
    // ends the run.
    Series streak(count, 0.0);
    for (std::size_t i = 1; i < count; ++i) {
        if (close[i] > close[i - 1]) {
            // The bound at 0 discards a preceding run of falls, so the first rise after it counts
            // as 1.
            streak[i] = std::max(streak[i - 1], 0.0) + 1;
        } else if (close[i] < close[i - 1]) {
            streak[i] = std::min(streak[i - 1], 0.0) - 1;
        }
    }
    const Series closeStrength = series::rsi(close, rsiLength);
    const Series streakStrength = series::rsi(streak, streakLength);

    const Series changes = studyRoc(close, 1);
    studyBoundedRescan(rankLength, count);
    Series rank = series::emptySeries(count);
    const std::size_t window = std::size_t(rankLength);
    // Change 0 has no earlier close to refer to, so the first full window covers changes 1 to
    // rankLength and is compared with the change after it.
    for (std::size_t i = window + 1; i < count; ++i) {
        const double current = changes[i];
        int below = 0;
        for (std::size_t k = i - window; k < i; ++k) {
            // Only strictly smaller changes count, and the current one is not part of its own
            // window. With 60 of 100 earlier changes below it the rank is 60.
            below += changes[k] < current;
        }
        rank[i] = below * 100.0 / rankLength;
    }
    const Series sum = series::zipSeries(closeStrength, streakStrength, [](double a, double b) { return a + b; });
    return studyNamedPlots(
        {{QStringLiteral("Connors RSI"), series::zipSeries(sum, rank, [](double a, double b) { return (a + b) / 3; })}});
}

// Correlates the order of the closes in the window with their order in time. A window of steadily
// rising closes gives 100, a steadily falling one −100.
NativeStudyPlots studyRankCorrelation(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const Series& close = frame.close();
    studyBoundedRescan(n, close.size());
    Series result = series::emptySeries(close.size());
    const std::size_t window = std::size_t(n);
    // The mean of the ranks 0 to n − 1, which is 4 for a length of 9. Subtracting it centres both
    // orders on zero.
    const double centre = (n - 1) / 2.0;
    // The window's bars sorted by close, kept sorted as the window slides, so
    // each bar costs one insertion, one removal and one walk of the window.
    struct Entry {
        double close;
        // Identifies the entry among equal closes, so that exactly the leaving bar is removed, and
        // later gives its place in time.
        std::size_t bar;
    };
    const auto byClose = [](const Entry& a, const Entry& b) { return a.close < b.close; };
    std::vector<Entry> sorted;
    sorted.reserve(window);
    for (std::size_t i = 0; i < close.size(); ++i) {
        if (i >= window) {
            const std::size_t leaving = i - window;
            // The binary search finds the first entry with the leaving close; the walk from there
            // passes over equal closes until it meets the right bar.
            const auto found = std::find_if(std::lower_bound(sorted.begin(), sorted.end(), Entry{close[leaving], 0}, byClose),
                                            sorted.end(), [leaving](const Entry& e) { return e.bar == leaving; });
            sorted.erase(found);
        }
        const Entry entering{close[i], i};
        // The new bar goes behind any equal closes, so ties remain in bar order and the oldest of
        // them is met first on removal.
        sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), entering, byClose), entering);
        if (i + 1 < window) {
            continue;
        }
        const std::size_t first = i + 1 - window;
        double products = 0;
        double rankSquares = 0;
        double timeSquares = 0;
        // Handles one group of equal closes per round, and start jumps to the end of the group so
        // that each entry is counted once.
        for (std::size_t start = 0; start < window;) {
            std::size_t end = start + 1;
            while (end < window && sorted[end].close == sorted[start].close) {
                ++end;
            }
            // Tied closes share the mean of the ranks they occupy. For closes 5, 7, 7, 9 the two
            // sevens hold ranks 1 and 2, whose mean 1.5 less the centre 1.5 is 0.
            const double m = (double(start) + double(end - 1)) / 2 - centre;
            for (std::size_t j = start; j < end; ++j) {
                // The bar's place in the window, 0 for the oldest, centred like the rank so that
                // their products measure agreement.
                const double h = double(sorted[j].bar - first) - centre;
                products += h * m;
                rankSquares += m * m;
                timeSquares += h * h;
            }
            start = end;
        }
        // If all closes are equal every centred rank is 0, and with a single-bar window both sums
        // are; the result then stays empty instead of dividing by zero.
        if (rankSquares > 0 && timeSquares > 0) {
            result[i] = products * 100 / std::sqrt(rankSquares * timeSquares);
        }
    }
    return studyNamedPlots({{QStringLiteral("RCI"), std::move(result)}});
}

// studyTrueStrength stands under two names and gives the same three plots for both.
constexpr study_engine::Row oscillatorRows[] = {
    {"Linear Regression Slope", studyRegressionSlope},
    {"Momentum", studyMomentum},
    {"Rate Of Change", studyRateOfChange},
    {"Relative Strength Index", studyRelativeStrength},
    {"MACD", studyMacd},
    {"Price Oscillator", studyPriceOscillator},
    {"Awesome Oscillator", studyAwesomeOscillator},
    {"Accelerator Oscillator", studyAccelerator},
    {"Chande Momentum Oscillator", studyChande},
    {"Stochastic", studyStochasticOscillator},
    {"Stochastic RSI", studyStochasticRsi},
    {"Williams %R", studyWilliams},
    {"TRIX", studyTrix},
    {"True Strength Indicator", studyTrueStrength},
    {"SMI Ergodic Indicator/Oscillator", studyTrueStrength},
    {"Balance of Power", studyBalanceOfPower},
    {"Detrended Price Oscillator", studyDetrended},
    {"Coppock Curve", studyCoppock},
    {"Commodity Channel Index", studyCommodityChannel},
    {"Fisher Transform", studyFisher},
    {"Aroon", studyAroon},
    {"Relative Vigor Index", studyVigor},
    {"Ultimate Oscillator", studyUltimate},
    {"Know Sure Thing", studyKnowSureThing},
    {"Connors RSI", studyConnors},
    {"Rank Correlation Index", studyRankCorrelation},
    {"Trend Strength Index", studyTrendStrength},
};

} // namespace study_families

std::span<const study_engine::Row> study_engine::oscillatorStudies()
{
    return study_families::oscillatorRows;
}

} // namespace velk::workspace
