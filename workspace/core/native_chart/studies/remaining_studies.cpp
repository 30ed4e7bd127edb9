// The engine's own studies beyond the first families: volume studies, bands
// and channels, oscillators and volatility studies. Each is a fixed chain of
// the one-pass series kernels, so its cost is linear in the bars whatever its
// periods. Two series are combined with zipSeries (NaN where either side is
// missing) and divided with the frame's ratio (NaN also where the divisor is
// 0); a series and a constant go through mapSeries.

#include "workspace/core/native_chart/studies/study_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velk::workspace {

namespace remaining_studies_detail {

// Stands for a bar that has no value.
constexpr double remainingStudyNaN = std::numeric_limits<double>::quiet_NaN();

// Gathers the named series and the two flags that a study reports. Here overlay is set for results
// on the price scale, such as averages and bands, and left false for those with a scale of their
// own. The elements of an initializer list are const, so each series is copied into the map even
// when the caller moved it into the list.
NativeStudyPlots remainingStudyPlots(std::initializer_list<std::pair<const char*, Series>> plots, bool overlay,
                                     bool volumeDerived = false)
{
    NativeStudyPlots result;
    for (const auto& [name, values] : plots) {
        result.plots.insert(QString::fromLatin1(name), values);
    }
    result.overlay = overlay;
    result.volumeDerived = volumeDerived;
    return result;
}

Series remainingStudyAdd(const Series& a, const Series& b)
{
    return series::zipSeries(a, b, [](double x, double y) { return x + y; });
}

Series remainingStudyMultiply(const Series& a, const Series& b)
{
    return series::zipSeries(a, b, [](double x, double y) { return x * y; });
}

Series remainingStudyScale(const Series& values, double factor)
{
    return series::mapSeries(values, [factor](double x) { return x * factor; });
}

// One value per bar from the bars' own fields.
template <typename Function>
Series remainingStudyPerBar(const NativeStudyFrame& frame, Function&& function)
{
    // The function is called once per bar in ascending order and decides itself what a missing or
    // first bar yields; the result has one entry per close.
    const std::size_t count = frame.close().size();
    Series result(count);
    for (std::size_t i = 0; i < count; ++i) {
        result[i] = function(i);
    }
    return result;
}

// 100·(x − L)/(H − L) over the lowest `lo` and highest `hi` of p bars.
Series remainingStudyStochastic(const Series& x, const Series& hi, const Series& lo, int p)
{
    // With x at 15, a lowest of 10 and a highest of 20 the result is 5 / 10 · 100 = 50. A window
    // whose highest equals its lowest has a divisor of 0 and gives NaN.
    const Series lowest = series::extreme(lo, p, {.maximum = false});
    const Series highest = series::extreme(hi, p);
    return NativeStudyFrame::ratio(NativeStudyFrame::sub(x, lowest), NativeStudyFrame::sub(highest, lowest), 100);
}

// The money flow volume of each bar; 0 on a bar without range.
Series remainingStudyMoneyFlow(const NativeStudyFrame& frame)
{
    // The volume is weighted by where the source lies in the bar: +1 at the high, 0 in the middle,
    // −1 at the low. With high 12, low 10, source 11.5 and volume 100 this is (1.5 − 0.5) / 2 ·
    // 100 = 50.
    const Series& source = frame.source();
    const Series& high = frame.high();
    const Series& low = frame.low();
    const Series& volume = frame.volume();
    return remainingStudyPerBar(frame, [&](std::size_t i) {
        // A bar without range would otherwise divide by 0.
        if (high[i] == low[i]) {
            return 0.0;
        }
        return ((source[i] - low[i]) - (high[i] - source[i])) / (high[i] - low[i]) * volume[i];
    });
}

// (values[i]/values[i−r] − 1)·100 where values[i−r] is present and not 0.
Series remainingStudyRelativeChange(const Series& values, int r)
{
    Series result = series::emptySeries(values.size());
    // Starting at r keeps the unsigned index i − r from wrapping, and the first r bars keep their
    // empty value. A move from 100 to 110 gives 10.
    for (std::size_t i = std::size_t(r); i < values.size(); ++i) {
        const double earlier = values[i - std::size_t(r)];
        if (std::isfinite(earlier) && earlier != 0 && std::isfinite(values[i])) {
            result[i] = (values[i] / earlier - 1) * 100;
        }
    }
    return result;
}

// ln(close[i]/close[i−1]) where both closes are greater than 0.
Series remainingStudyLogReturns(const NativeStudyFrame& frame)
{
    const Series& close = frame.close();
    Series result = series::emptySeries(close.size());
    // The first bar has no earlier close. A NaN close fails the comparisons with 0, so its bar and
    // the next stay empty; a move from 100 to 110 gives ln 1.1, about 0.0953.
    for (std::size_t i = 1; i < close.size(); ++i) {
        if (close[i] > 0 && close[i - 1] > 0) {
            result[i] = std::log(close[i] / close[i - 1]);
        }
    }
    return result;
}

// Volume studies.

NativeStudyPlots remainingStudyVolume(const NativeStudyFrame& frame)
{
    return remainingStudyPlots({{"Volume", frame.volume()}}, false, true);
}

// Signs the whole volume of a bar by the bar's own direction, close against open, not by the
// previous close. A bar that closes where it opened counts 0.
NativeStudyPlots remainingStudyNetVolume(const NativeStudyFrame& frame)
{
    const Series& open = frame.open();
    const Series& close = frame.close();
    const Series& volume = frame.volume();
    Series values = remainingStudyPerBar(frame, [&](std::size_t i) {
        return close[i] > open[i] ? volume[i] : close[i] < open[i] ? -volume[i] : 0.0;
    });
    return remainingStudyPlots({{"Net volume", std::move(values)}}, false, true);
}

// Adds the volume of bars that close above the previous close and subtracts that of bars that
// close below it. Closes 10, 11, 11, 9 with volumes 5, 7, 3, 4 give steps 0, 7, 0, −4 and totals
// 0, 7, 7, 3.
NativeStudyPlots remainingStudyBalanceVolume(const NativeStudyFrame& frame)
{
    const Series& close = frame.close();
    const Series& volume = frame.volume();
    const Series steps = remainingStudyPerBar(frame, [&](std::size_t i) {
        // The first bar has no previous close; the test must come before the index i − 1 is used.
        if (i == 0) {
            return 0.0;
        }
        return close[i] > close[i - 1] ? volume[i] : close[i] < close[i - 1] ? -volume[i] : 0.0;
    });
    return remainingStudyPlots({{"OBV", series::cumulative(steps)}}, false, true);
}

// The total runs from the first bar of the frame, so its level depends on where the history
// begins; its changes from bar to bar do not.
NativeStudyPlots remainingStudyAccumulation(const NativeStudyFrame& frame)
{
    return remainingStudyPlots({{"AD", series::cumulative(remainingStudyMoneyFlow(frame))}}, false, true);
}

// Divides the money flow of n bars by their volume, which keeps the result between −1 and 1 as
// long as the source lies within each bar's range. A window without volume gives NaN.
NativeStudyPlots remainingStudyMoneyFlowSum(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    Series values = NativeStudyFrame::ratio(series::rollingSum(remainingStudyMoneyFlow(frame), n),
                                            series::rollingSum(frame.volume(), n));
    return remainingStudyPlots({{"CMF", std::move(values)}}, false, true);
}

NativeStudyPlots remainingStudyChaikinOscillator(const NativeStudyFrame& frame)
{
    // Both averages are taken of the same running total, so a constant shift of that total, such
    // as one from an earlier start of the history, drops out of their difference.
    const Series line = series::cumulative(remainingStudyMoneyFlow(frame));
    const Series fast = series::exponential(line, frame.period("fast", 3));
    const Series slow = series::exponential(line, frame.period("slow", 10));
    return remainingStudyPlots({{"Chaikin", NativeStudyFrame::sub(fast, slow)}}, false, true);
}

NativeStudyPlots remainingStudyPriceVolumeTrend(const NativeStudyFrame& frame)
{
    const Series& close = frame.close();
    const Series& volume = frame.volume();
    const Series steps = remainingStudyPerBar(frame, [&](std::size_t i) {
        // Without an earlier close, or with one of 0, there is no relative change, and the step is
        // marked missing. Otherwise a close going from 100 to 102 on a volume of 50 adds 0.02 · 50
        // = 1.
        if (i == 0 || close[i - 1] == 0) {
            return remainingStudyNaN;
        }
        return (close[i] - close[i - 1]) / close[i - 1] * volume[i];
    });
    return remainingStudyPlots({{"PVT", series::cumulative(steps)}}, false, true);
}

NativeStudyPlots remainingStudyForce(const NativeStudyFrame& frame)
{
    // Price change and volume are multiplied bar by bar before smoothing, so a rise of 2 on a
    // volume of 300 enters the average as 600.
    const Series force = remainingStudyMultiply(series::change(frame.source()), frame.volume());
    return remainingStudyPlots({{"Force", series::exponential(force, frame.length())}}, false, true);
}

// Averages the source over n bars with the volumes as weights. Prices 10 and 20 with volumes 1 and
// 3 give 70 / 4 = 17.5, where a plain average gives 15. A window without volume gives NaN.
NativeStudyPlots remainingStudyVolumeWeighted(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    Series values = NativeStudyFrame::ratio(series::rollingSum(remainingStudyMultiply(frame.source(), frame.volume()), n),
                                            series::rollingSum(frame.volume(), n));
    return remainingStudyPlots({{"VWMA", std::move(values)}}, true, true);
}

// Averages the typical price by volume from the start of each session day up to the current bar.
// Both running sums restart together when the day number changes, so bars have to be in time
// order.
NativeStudyPlots remainingStudyVwap(const NativeStudyFrame& frame)
{
    constexpr double secondsPerDay = 86'400;
    const double offset = frame.scalar("sessionOffsetSeconds", 0);
    const BarList& bars = frame.bars();
    const Series& typical = frame.typical();
    const Series& volume = frame.volume();
    Series values = series::emptySeries(volume.size());
    double runningVolume = 0;
    double runningPriceVolume = 0;
    // NaN differs from every number, so the first bar takes the reset branch whatever its day.
    double previousDay = remainingStudyNaN;
    for (std::size_t i = 0; i < volume.size(); ++i) {
        // The offset moves the day boundary: with 3,600, a bar at 86,000 s becomes 89,600 s and
        // already belongs to day 1. Rounding down instead of towards 0 keeps times before 0 in
        // days of their own.
        const double day = std::floor((bars[qsizetype(i)].time() + offset) / secondsPerDay);
        if (day != previousDay) {
            runningVolume = 0;
            runningPriceVolume = 0;
            previousDay = day;
        }
        runningVolume += volume[i];
        runningPriceVolume += typical[i] * volume[i];
        // Until the day has seen some volume there is nothing to divide by, and the bar stays
        // empty.
        if (runningVolume > 0) {
            values[i] = runningPriceVolume / runningVolume;
        }
    }
    return remainingStudyPlots({{"VWAP", std::move(values)}}, true, true);
}

// The gap between the averages is given in percent of the slow one, so it does not depend on the
// size of the volumes: fast 120 and slow 100 give 20.
NativeStudyPlots remainingStudyVolumeOscillator(const NativeStudyFrame& frame)
{
    const Series fast = series::exponential(frame.volume(), frame.period("fast", 5));
    const Series slow = series::exponential(frame.volume(), frame.period("slow", 10));
    return remainingStudyPlots({{"Volume oscillator", NativeStudyFrame::ratio(NativeStudyFrame::sub(fast, slow), slow, 100)}},
                               false, true);
}

NativeStudyPlots remainingStudyMoneyFlowIndex(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const Series& typical = frame.typical();
    const Series& volume = frame.volume();
    const std::size_t count = typical.size();
    // Bar 0 stays empty in both series, as it has no earlier typical price. An unchanged price
    // puts 0 on both sides, and a changed one puts its flow on one side only.
    Series positive = series::emptySeries(count);
    Series negative = series::emptySeries(count);
    for (std::size_t i = 1; i < count; ++i) {
        const double flow = typical[i] * volume[i];
        positive[i] = typical[i] > typical[i - 1] ? flow : 0.0;
        negative[i] = typical[i] < typical[i - 1] ? flow : 0.0;
    }
    Series values = series::zipSeries(series::rollingSum(positive, n), series::rollingSum(negative, n),
                                      [](double up, double down) {
                                          // With 300 up and 100 down the result is 100 − 100 / (3
                                          // + 1) = 75.
                                          if (down != 0) {
                                              return 100 - 100 / (up / down + 1);
                                          }
                                          // Without any falling flow the quotient has no divisor:
                                          // rising flow alone gives 100, and no flow on either
                                          // side gives the neutral 50.
                                          return up != 0 ? 100.0 : 50.0;
                                      });
    return remainingStudyPlots({{"MFI", std::move(values)}}, false, true);
}

// Multiplies the move of the bar's midpoint by its range per unit of volume, then smooths it. The
// parameter divisor is a multiplier here: a move of 1 with range 2 and volume 20,000 gives 1 ·
// 0.0001 · 10,000 = 1. A bar without volume has no value.
NativeStudyPlots remainingStudyEaseOfMovement(const NativeStudyFrame& frame)
{
    const Series distance = series::change(frame.median());
    const Series box = NativeStudyFrame::ratio(NativeStudyFrame::sub(frame.high(), frame.low()), frame.volume());
    const Series moves = series::mapSeries(remainingStudyMultiply(distance, box),
                                           [&frame](double x) { return x * frame.scalar("divisor", 10'000.0); });
    return remainingStudyPlots({{"EMV", series::sma(moves, frame.length())}}, false, true);
}

// Bands and channels.

NativeStudyPlots remainingStudyBollinger(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const Series& source = frame.source();
    const Series basis = frame.movingAverage(source, n, frame.option("averageType", QStringLiteral("SMA")));
    // The deviation does not depend on averageType, so another average moves the centre of the
    // bands but not their width.
    const Series width = series::mapSeries(series::deviation(source, n),
                                           [&frame](double x) { return x * frame.scalar("multiplier", 2.0); });
    Series upper = remainingStudyAdd(basis, width);
    Series lower = NativeStudyFrame::sub(basis, width);
    const QString& name = frame.name();
    // Gives the place of the source between the bands, 0 at the lower and 1 at the upper. With
    // basis 100 and width 4 the bands are 96 and 104, and a source of 102 gives 6 / 8 = 0.75.
    if (name.endsWith(u"%B")) {
        return remainingStudyPlots(
            {{"%B", NativeStudyFrame::ratio(NativeStudyFrame::sub(source, lower), NativeStudyFrame::sub(upper, lower))}},
            false);
    }
    // Gives the distance between the bands in percent of the basis; bands at 96 and 104 around 100
    // give 8.
    if (name.endsWith(u"Width")) {
        return remainingStudyPlots({{"Width", NativeStudyFrame::ratio(NativeStudyFrame::sub(upper, lower), basis, 100)}},
                                   false);
    }
    return remainingStudyPlots({{"Basis", basis}, {"Upper", std::move(upper)}, {"Lower", std::move(lower)}}, true);
}

// Also serves the entry Price Channel. The basis is the midpoint of the two extremes, not an
// average of prices, and is computed before they are moved into the plots.
NativeStudyPlots remainingStudyDonchian(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    Series upper = series::extreme(frame.high(), n);
    Series lower = series::extreme(frame.low(), n, {.maximum = false});
    Series basis = series::zipSeries(upper, lower, [](double u, double l) { return (u + l) / 2; });
    return remainingStudyPlots({{"Upper", std::move(upper)}, {"Basis", std::move(basis)}, {"Lower", std::move(lower)}},
                               true);
}

NativeStudyPlots remainingStudyKeltner(const NativeStudyFrame& frame)
{
    const Series basis = series::exponential(frame.source(), frame.length());
    // The source takes the place of the close in the true range.
    Series ranges = series::trueRange(frame.high(), frame.low(), frame.source());
    // The first bar has no earlier price to measure from, so its range is left out of the average;
    // the test keeps an empty frame from being indexed.
    if (!ranges.empty()) {
        ranges[0] = remainingStudyNaN;
    }
    // The width has its own period and Wilder smoothing, so the length of the basis can change
    // without altering it.
    const Series width = series::mapSeries(series::exponential(ranges, frame.period("atrLength", 10), {.wilder = true}),
                                           [&frame](double x) { return x * frame.scalar("multiplier", 2.0); });
    return remainingStudyPlots(
        {{"Basis", basis}, {"Upper", remainingStudyAdd(basis, width)}, {"Lower", NativeStudyFrame::sub(basis, width)}},
        true);
}

// Places the bands at a fixed percentage of the average, so their distance follows the price level
// and not its volatility. With 10 percent, a basis of 200 gives 220 and 180.
NativeStudyPlots remainingStudyEnvelopes(const NativeStudyFrame& frame)
{
    const Series basis = series::sma(frame.source(), frame.length());
    const double k = frame.scalar("percent", 10.0) / 100;
    return remainingStudyPlots({{"Basis", basis},
                                {"Upper", remainingStudyScale(basis, 1 + k)},
                                {"Lower", remainingStudyScale(basis, 1 - k)}},
                               true);
}

// Oscillators.

NativeStudyPlots remainingStudyMacd(const NativeStudyFrame& frame)
{
    const int fastLength = frame.period("fast", 12);
    const QString averageType = frame.option("oscillatorMAType", QStringLiteral("EMA"));
    // The fast and slow lines share one type of average; the signal line has its own option.
    const Series fast = frame.movingAverage(frame.source(), fastLength, averageType);
    const Series slow = frame.movingAverage(frame.source(), frame.period("slow", 26), averageType);
    Series macd = NativeStudyFrame::sub(fast, slow);
    const int signalLength = frame.period("signal", 9);
    Series signal = frame.movingAverage(macd, signalLength, frame.option("signalLineMAType", QStringLiteral("EMA")));
    // Needs both series, so it has to be computed before they are moved into the plots.
    Series histogram = NativeStudyFrame::sub(macd, signal);
    return remainingStudyPlots({{"MACD", std::move(macd)}, {"Signal", std::move(signal)}, {"Histogram", std::move(histogram)}},
                               false);
}

// Dividing by the slow average makes the result comparable between price levels: fast 105 and slow
// 100 give 5.
NativeStudyPlots remainingStudyPriceOscillator(const NativeStudyFrame& frame)
{
    const Series fast = series::sma(frame.source(), frame.period("fast", 10));
    const Series slow = series::sma(frame.source(), frame.period("slow", 21));
    return remainingStudyPlots({{"Oscillator", NativeStudyFrame::ratio(NativeStudyFrame::sub(fast, slow), slow, 100)}},
                               false);
}

// The periods 5 and 34 are fixed and the frame's length is not used. The accelerator builds on the
// same series.
Series remainingStudyAwesome(const NativeStudyFrame& frame)
{
    return NativeStudyFrame::sub(series::sma(frame.median(), 5), series::sma(frame.median(), 34));
}

NativeStudyPlots remainingStudyAwesomeOscillator(const NativeStudyFrame& frame)
{
    return remainingStudyPlots({{"Awesome Oscillator", remainingStudyAwesome(frame)}}, false);
}

NativeStudyPlots remainingStudyAccelerator(const NativeStudyFrame& frame)
{
    // Subtracts the oscillator's own average over 5 bars, so the result is positive while the
    // oscillator stands above its recent mean.
    const Series awesome = remainingStudyAwesome(frame);
    return remainingStudyPlots({{"Accelerator Oscillator", NativeStudyFrame::sub(awesome, series::sma(awesome, 5))}},
                               false);
}

NativeStudyPlots remainingStudyChande(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const Series difference = series::change(frame.source());
    // Splits the changes into gains and losses, both as positive amounts. Changes of 3, −1 and 2
    // sum to 5 up and 1 down, which gives 4 / 6 · 100, about 66.7; a window without changes gives
    // NaN. With d as the first argument std::max returns a NaN unchanged, where the reverse order
    // would turn it into 0.
    const Series up = series::rollingSum(series::mapSeries(difference, [](double d) { return std::max(d, 0.0); }), n);
    const Series down = series::rollingSum(series::mapSeries(difference, [](double d) { return std::max(-d, 0.0); }), n);
    return remainingStudyPlots(
        {{"CMO", NativeStudyFrame::ratio(NativeStudyFrame::sub(up, down), remainingStudyAdd(up, down), 100)}}, false);
}

NativeStudyPlots remainingStudyStochasticOscillator(const NativeStudyFrame& frame)
{
    const Series raw = remainingStudyStochastic(frame.source(), frame.high(), frame.low(), frame.length());
    // The default period of 1 leaves the raw values unsmoothed. The second line averages this one
    // and must be computed before it is moved.
    Series k = series::sma(raw, frame.period("smoothK", 1));
    Series d = series::sma(k, frame.period("smoothD", 3));
    return remainingStudyPlots({{"%K", std::move(k)}, {"%D", std::move(d)}}, false);
}

NativeStudyPlots remainingStudyStochasticRsi(const NativeStudyFrame& frame)
{
    const Series strength = series::rsi(frame.source(), frame.period("rsiLength", 14));
    // The RSI serves as value, high and low at once, so the result is its place within its own
    // recent range: an RSI of 60 between 40 and 80 gives 50. The frame's length sets this window,
    // while rsiLength sets the RSI itself.
    const Series raw = remainingStudyStochastic(strength, strength, strength, frame.length());
    Series k = series::sma(raw, frame.period("smoothK", 3));
    Series d = series::sma(k, frame.period("smoothD", 3));
    return remainingStudyPlots({{"%K", std::move(k)}, {"%D", std::move(d)}}, false);
}

// Shifts the unsmoothed stochastic from 0 to 100 down to −100 to 0, so a stochastic of 80 becomes
// −20.
NativeStudyPlots remainingStudyWilliams(const NativeStudyFrame& frame)
{
    const Series raw = remainingStudyStochastic(frame.source(), frame.high(), frame.low(), frame.length());
    return remainingStudyPlots({{"%R", series::mapSeries(raw, [](double x) { return x - 100; })}}, false);
}

// Smooths the source three times with the same period and returns the percentage change of the
// result from one bar to the next.
NativeStudyPlots remainingStudyTrix(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const Series triple = series::exponential(series::exponential(series::exponential(frame.source(), n), n), n);
    return remainingStudyPlots({{"TRIX", remainingStudyRelativeChange(triple, 1)}}, false);
}

// Smooths the signed changes and their sizes with the same two periods in the same order. A steady
// rise therefore gives 100, a steady fall −100, and a source that does not move NaN. Two table
// entries use it with the same defaults.
NativeStudyPlots remainingStudyTrueStrength(const NativeStudyFrame& frame)
{
    const Series difference = series::change(frame.source());
    const int fast = frame.period("fast", 13);
    const int slow = frame.period("slow", 25);
    const Series absolute = series::mapSeries(difference, [](double d) { return std::abs(d); });
    Series strength = NativeStudyFrame::ratio(series::exponential(series::exponential(difference, slow), fast),
                                              series::exponential(series::exponential(absolute, slow), fast), 100);
    // The signal and the oscillator are both derived from the strength, so it is moved only after
    // them.
    Series signal = series::exponential(strength, frame.period("signal", 13));
    Series oscillator = NativeStudyFrame::sub(strength, signal);
    return remainingStudyPlots({{"TSI", std::move(strength)}, {"Signal", std::move(signal)}, {"Oscillator", std::move(oscillator)}},
                               false);
}

NativeStudyPlots remainingStudyMajority(const NativeStudyFrame& frame)
{
    const Series& open = frame.open();
    const Series& close = frame.close();
    // Averaging ones and zeros gives the share of rising bars: 7 of 10 become 70 percent. A close
    // equal to the open does not count as rising.
    const Series rising = remainingStudyPerBar(frame, [&](std::size_t i) { return close[i] > open[i] ? 1.0 : 0.0; });
    return remainingStudyPlots({{"Majority", remainingStudyScale(series::sma(rising, frame.length()), 100)}}, false);
}

// Compares the distance travelled in n bars with the range they cover, on a logarithmic scale. A
// ratio of 1, a straight move, gives 0 and a ratio of n gives 100; with n = 10 and a ratio of 4 it
// is about 60.2.
NativeStudyPlots remainingStudyChoppiness(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const Series spread = NativeStudyFrame::sub(series::extreme(frame.high(), n), series::extreme(frame.low(), n, {.maximum = false}));
    const Series x =
        NativeStudyFrame::ratio(series::rollingSum(series::trueRange(frame.high(), frame.low(), frame.source()), n), spread);
    const double logLength = std::log(double(n));
    Series values = series::mapSeries(x, [n, logLength](double value) {
        // The logarithm needs a positive ratio, and for n = 1 the divisor ln 1 would be 0.
        return value > 0 && n > 1 ? 100 * std::log(value) / logLength : remainingStudyNaN;
    });
    return remainingStudyPlots({{"Choppiness", std::move(values)}}, false);
}

// Relates the body of a bar to its range: open 10, close 12, high 13 and low 9 give 2 / 4 = 0.5. A
// bar without range gives NaN.
NativeStudyPlots remainingStudyBalanceOfPower(const NativeStudyFrame& frame)
{
    return remainingStudyPlots({{"BOP", NativeStudyFrame::ratio(NativeStudyFrame::sub(frame.close(), frame.open()),
                                                                NativeStudyFrame::sub(frame.high(), frame.low()))}},
                               false);
}

NativeStudyPlots remainingStudyDetrended(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const Series& source = frame.source();
    const Series average = series::sma(source, n);
    // Integer division rounds down before the 1 is added, so n = 20 gives 11 and n = 5 gives 3.
    // The source of that many bars ago is compared with the current average, so no later bar is
    // needed.
    const std::size_t shift = std::size_t(n / 2 + 1);
    Series values = series::emptySeries(source.size());
    for (std::size_t i = shift; i < source.size(); ++i) {
        if (std::isfinite(average[i]) && std::isfinite(source[i - shift])) {
            values[i] = source[i - shift] - average[i];
        }
    }
    return remainingStudyPlots({{"DPO", std::move(values)}}, false);
}

// The sum is missing wherever either rate of change is, so the longer period decides where the
// weighted average can begin.
NativeStudyPlots remainingStudyCoppock(const NativeStudyFrame& frame)
{
    const Series longRoc = frame.roc(frame.period("longRoc", 14));
    const Series shortRoc = frame.roc(frame.period("shortRoc", 11));
    return remainingStudyPlots(
        {{"Coppock", series::wma(remainingStudyAdd(longRoc, shortRoc), frame.period("smoothing", 10))}}, false);
}

// Divides the smoothed bar range by a second smoothing of itself with the same period. Steady
// ranges give a quotient near 1, so the sum lies near sumLength, 25 by default, and widening
// ranges push it higher.
NativeStudyPlots remainingStudyMass(const NativeStudyFrame& frame)
{
    const Series first = series::exponential(NativeStudyFrame::sub(frame.high(), frame.low()), frame.period("smoothing", 9));
    const Series second = series::exponential(first, frame.period("smoothing", 9));
    return remainingStudyPlots(
        {{"Mass", series::rollingSum(NativeStudyFrame::ratio(first, second), frame.period("sumLength", 25))}}, false);
}

// Volatility studies.

NativeStudyPlots remainingStudyChaikinVolatility(const NativeStudyFrame& frame)
{
    // Measures how the smoothed bar range has changed over rateLength bars: from 2 to 3 gives 50,
    // and a narrowing range gives a negative value.
    const Series average = series::exponential(NativeStudyFrame::sub(frame.high(), frame.low()), frame.length());
    return remainingStudyPlots({{"Volatility", remainingStudyRelativeChange(average, frame.period("rateLength", 10))}},
                               false);
}

NativeStudyPlots remainingStudyHistoricalVolatility(const NativeStudyFrame& frame)
{
    // The sample deviation measures returns around their own mean, so a price that grows at a
    // constant rate has a volatility of 0.
    const Series deviation = series::deviation(remainingStudyLogReturns(frame), frame.length(), {.sample = true});
    Series values = series::mapSeries(deviation, [&frame](double x) {
        // Variance grows with the number of periods, hence the square root. A deviation of 0.01
        // with 252 periods gives about 15.87 percent.
        return x * 100 * std::sqrt(frame.scalar("periodsPerYear", 252.0));
    });
    return remainingStudyPlots({{"Volatility", std::move(values)}}, false);
}

// Takes the mean of the squared returns without subtracting their average, so a steady drift
// counts as volatility. Constant returns of 0.01 give √(0.0001 · 252) · 100, about 15.87, where
// the deviation around the mean would give 0.
NativeStudyPlots remainingStudyZeroTrendVolatility(const NativeStudyFrame& frame)
{
    const Series squares = series::mapSeries(remainingStudyLogReturns(frame), [](double q) { return q * q; });
    Series values = series::mapSeries(series::sma(squares, frame.length()), [&frame](double m) {
        return std::sqrt(m * frame.scalar("periodsPerYear", 252.0)) * 100;
    });
    return remainingStudyPlots({{"Volatility", std::move(values)}}, false);
}

// Pairs each study name with its function. Names that share a function get the same computation,
// except for the Bollinger entries, whose endings %B and Width select the plot and must match the
// tests in that function.
constexpr study_engine::Family remainingStudyFamilies[] = {
    {"Volume", remainingStudyVolume},
    {"Net Volume", remainingStudyNetVolume},
    {"On Balance Volume", remainingStudyBalanceVolume},
    {"Accumulation/Distribution", remainingStudyAccumulation},
    {"Chaikin Money Flow", remainingStudyMoneyFlowSum},
    {"Chaikin Oscillator", remainingStudyChaikinOscillator},
    {"Price Volume Trend", remainingStudyPriceVolumeTrend},
    {"Elder's Force Index", remainingStudyForce},
    {"VWMA", remainingStudyVolumeWeighted},
    {"VWAP", remainingStudyVwap},
    {"Volume Oscillator", remainingStudyVolumeOscillator},
    {"Money Flow Index", remainingStudyMoneyFlowIndex},
    {"Ease of Movement", remainingStudyEaseOfMovement},
    {"Bollinger Bands", remainingStudyBollinger},
    {"Bollinger Bands %B", remainingStudyBollinger},
    {"Bollinger Bands Width", remainingStudyBollinger},
    {"Donchian Channels", remainingStudyDonchian},
    {"Price Channel", remainingStudyDonchian},
    {"Keltner Channels", remainingStudyKeltner},
    {"Envelopes", remainingStudyEnvelopes},
    {"MACD", remainingStudyMacd},
    {"Price Oscillator", remainingStudyPriceOscillator},
    {"Awesome Oscillator", remainingStudyAwesomeOscillator},
    {"Accelerator Oscillator", remainingStudyAccelerator},
    {"Chande Momentum Oscillator", remainingStudyChande},
    {"Stochastic", remainingStudyStochasticOscillator},
    {"Stochastic RSI", remainingStudyStochasticRsi},
    {"Williams %R", remainingStudyWilliams},
    {"TRIX", remainingStudyTrix},
    {"True Strength Indicator", remainingStudyTrueStrength},
    {"SMI Ergodic Indicator/Oscillator", remainingStudyTrueStrength},
    {"Majority Rule", remainingStudyMajority},
    {"Choppiness Index", remainingStudyChoppiness},
    {"Balance of Power", remainingStudyBalanceOfPower},
    {"Detrended Price Oscillator", remainingStudyDetrended},
    {"Coppock Curve", remainingStudyCoppock},
    {"Mass Index", remainingStudyMass},
    {"Chaikin Volatility", remainingStudyChaikinVolatility},
    {"Historical Volatility", remainingStudyHistoricalVolatility},
    {"Volatility Close-to-Close", remainingStudyHistoricalVolatility},
    {"Volatility Zero Trend Close-to-Close", remainingStudyZeroTrendVolatility},
};

} // namespace remaining_studies_detail

// The span points into an array with static storage, so it stays valid for the whole run and
// nothing is copied.
std::span<const study_engine::Family> study_engine::remainingFamilies()
{
    return remaining_studies_detail::remainingStudyFamilies;
}

} // namespace velk::workspace
