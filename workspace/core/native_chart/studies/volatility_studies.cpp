// Volatility: deviation and true range, the historical and range estimators,
// the regression error and the indices of choppiness and range expansion.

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

// ln(close[i]/close[i−1]) where both closes are greater than 0.
Series studyLogReturns(const NativeStudyFrame& frame)
{
    const Series& close = frame.close();
    Series result = series::emptySeries(close.size());
    for (std::size_t i = 1; i < close.size(); ++i) {
        // One close at or below 0 leaves two returns missing, its own and that of the next bar,
        // because each return reads two closes.
        if (close[i] > 0 && close[i - 1] > 0) {
            result[i] = std::log(close[i] / close[i - 1]);
        }
    }
    return result;
}

NativeStudyPlots studyDeviation(const NativeStudyFrame& frame)
{
    return studyPlot("Deviation", series::deviation(frame.source(), frame.length()), false);
}

NativeStudyPlots studyAverageTrueRange(const NativeStudyFrame& frame)
{
    Series ranges = series::trueRange(frame.high(), frame.low(), frame.source());
    if (!ranges.empty()) {
        // The first bar has no previous value to measure a gap from, so its range is kept out of
        // the average. The guard covers a frame without bars.
        ranges[0] = studyNaN;
    }
    return studyPlot("ATR", series::exponential(ranges, frame.length(), {.wilder = true}), false);
}

NativeStudyPlots studyChoppiness(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const Series spread = NativeStudyFrame::sub(series::extreme(frame.high(), n), series::extreme(frame.low(), n, {.maximum = false}));
    // Compares the path travelled over n bars with the net range they cover. The previous value in
    // each true range comes from the chosen source, which need not be the close.
    const Series x =
        NativeStudyFrame::ratio(series::rollingSum(series::trueRange(frame.high(), frame.low(), frame.source()), n), spread);
    const double logLength = std::log(double(n));
    Series values = series::mapSeries(x, [n, logLength](double value) {
        // The logarithm to base n puts a ratio of 1 at 0 and a ratio of n at 100. A length of 1
        // would divide by ln 1 = 0, so it gives NaN throughout.
        return value > 0 && n > 1 ? 100 * std::log(value) / logLength : studyNaN;
    });
    return studyPlots({{"Choppiness", std::move(values)}}, false);
}

NativeStudyPlots studyMass(const NativeStudyFrame& frame)
{
    const Series first = series::exponential(NativeStudyFrame::sub(frame.high(), frame.low()), frame.period("smoothing", 9));
    // Smooths the already smoothed range again with the same length. The ratio of the two is near
    // 1 while ranges are steady, so the default sum of 25 bars rests near 25 and rises when ranges
    // widen.
    const Series second = series::exponential(first, frame.period("smoothing", 9));
    return studyPlots(
        {{"Mass", series::rollingSum(NativeStudyFrame::ratio(first, second), frame.period("sumLength", 25))}}, false);
}

NativeStudyPlots studyChaikinVolatility(const NativeStudyFrame& frame)
{
    const Series average = series::exponential(NativeStudyFrame::sub(frame.high(), frame.low()), frame.length());
    // A smoothed range that goes from 2 to 2.5 within rateLength bars gives 25. The two lengths
    // are independent of each other.
    return studyPlots({{"Volatility", studyRelativeChange(average, frame.period("rateLength", 10))}},
                               false);
}

NativeStudyPlots studyHistoricalVolatility(const NativeStudyFrame& frame)
{
    const Series deviation = series::deviation(studyLogReturns(frame), frame.length(), {.sample = true});
    Series values = series::mapSeries(deviation, [&frame](double x) {
        // Deviation grows with the square root of time, so the per-bar figure is scaled by the
        // root of the bars in a year: 0.01 at 252 gives about 15.9 percent.
        return x * 100 * std::sqrt(frame.scalar("periodsPerYear", 252.0));
    });
    return studyPlots({{"Volatility", std::move(values)}}, false);
}

NativeStudyPlots studyZeroTrendVolatility(const NativeStudyFrame& frame)
{
    // No mean is subtracted, so a steady drift counts as volatility: returns of 0.01 on every bar
    // give about 15.9 here at 252 periods, where studyHistoricalVolatility gives 0.
    const Series squares = series::mapSeries(studyLogReturns(frame), [](double q) { return q * q; });
    Series values = series::mapSeries(series::sma(squares, frame.length()), [&frame](double m) {
        return std::sqrt(m * frame.scalar("periodsPerYear", 252.0)) * 100;
    });
    return studyPlots({{"Volatility", std::move(values)}}, false);
}

NativeStudyPlots studyVolatilityIndex(const NativeStudyFrame& frame)
{
    const int deviationLength = frame.period("deviationLength", 10);
    const Series& close = frame.close();
    const Series deviation = series::deviation(close, deviationLength);
    const std::size_t count = frame.close().size();
    Series up = series::emptySeries(count);
    Series down = series::emptySeries(count);
    for (std::size_t i = 1; i < count; ++i) {
        // A bar without a deviation stays NaN on both sides, unlike an unchanged close, which is a
        // real 0 on both.
        if (std::isfinite(deviation[i])) {
            up[i] = close[i] > close[i - 1] ? deviation[i] : 0.0;
            down[i] = close[i] < close[i - 1] ? deviation[i] : 0.0;
        }
    }
    const int n = frame.length();
    const Series rising = series::exponential(up, n, {.wilder = true});
    const Series falling = series::exponential(down, n, {.wilder = true});
    // Closes that never move are neither rising nor falling: the midpoint.
    return studyPlot(QStringLiteral("RVI"), series::zipSeries(rising, falling, [](double u, double d) {
                               // Smoothed values of 3 rising and 1 falling give 75. The test for a
                               // zero sum also avoids dividing 0 by 0.
                               return u + d == 0 ? 50.0 : u * 100 / (u + d);
                           }),
                           false);
}

NativeStudyPlots studyStandardError(const NativeStudyFrame& frame)
{
    // The helper throws for a length under 3 or a window beyond the calculation budget, so neither
    // case returns an empty plot.
    return studyPlot(QStringLiteral("Error"), studyRegressionError(frame).error, false);
}

NativeStudyPlots studyRangeVolatility(const NativeStudyFrame& frame)
{
    // Roughly 0.386, the weight of the open-to-close term that is taken off the high-to-low term.
    const double logTwoTerm = 2 * std::numbers::ln2 - 1;
    const std::size_t count = frame.close().size();
    Series estimates = series::emptySeries(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The logarithms need positive prices; a bar that fails the test keeps a NaN estimate.
        if (frame.low()[i] > 0 && frame.open()[i] > 0 && frame.close()[i] > 0) {
            const double range = std::log(frame.high()[i] / frame.low()[i]);
            const double body = std::log(frame.close()[i] / frame.open()[i]);
            // A log range of 0.02 and a log body of 0.01 give 0.0002 − 0.0000386, about 0.000161.
            // If that is the average, 252 periods a year make it about 20.2 percent.
            estimates[i] = 0.5 * range * range - logTwoTerm * body * body;
        }
    }
    Series values = series::mapSeries(series::sma(estimates, frame.length()), [&frame](double v) {
        // Clamping the mean at 0 keeps the square root from turning a negative value into NaN.
        return std::sqrt(std::max(v, 0.0) * frame.scalar("periodsPerYear", 252.0)) * 100;
    });
    return studyNamedPlots({{QStringLiteral("Volatility"), std::move(values)}});
}

// Two names share studyHistoricalVolatility, so both always show the same values for the same
// inputs.
constexpr study_engine::Row volatilityRows[] = {
    {"Standard Deviation", studyDeviation},
    {"Average True Range", studyAverageTrueRange},
    {"Chaikin Volatility", studyChaikinVolatility},
    {"Historical Volatility", studyHistoricalVolatility},
    {"Volatility Close-to-Close", studyHistoricalVolatility},
    {"Volatility Zero Trend Close-to-Close", studyZeroTrendVolatility},
    {"Relative Volatility Index", studyVolatilityIndex},
    {"Volatility O-H-L-C", studyRangeVolatility},
    {"Standard Error", studyStandardError},
    {"Choppiness Index", studyChoppiness},
    {"Mass Index", studyMass},
};

} // namespace study_families

std::span<const study_engine::Row> study_engine::volatilityStudies()
{
    // The span refers to the constant table itself, which lasts for the whole program, so callers
    // need no copy.
    return study_families::volatilityRows;
}

} // namespace velk::workspace
