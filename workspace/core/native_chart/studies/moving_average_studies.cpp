// Moving averages: simple, exponential, smoothed and weighted ones and those
// built from them (double, triple, Hull), the regression curve, the crosses of
// two averages, the window-weighted and adaptive averages and the ribbons.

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

// One plot per length, named by `prefix` and the length in decimal digits;
// a repeated length replaces its earlier plot.
template <typename Average>
NativeStudyPlots studyRibbon(const QString& prefix, std::span<const int> lengths, Average&& average)
{
    NativeStudyPlots result;
    for (const int length : lengths) {
        result.plots.insert(prefix + QString::number(length), average(length));
    }
    result.overlay = true;
    return result;
}

NativeStudyPlots studyMovingAverage(const NativeStudyFrame& frame)
{
    return studyPlot("MA", series::sma(frame.source(), frame.length()), true);
}

NativeStudyPlots studyExponential(const NativeStudyFrame& frame)
{
    return studyPlot("EMA", series::exponential(frame.source(), frame.length()), true);
}

// Calls the same helper as studyExponential and differs from it only in the wilder option.
NativeStudyPlots studySmoothed(const NativeStudyFrame& frame)
{
    return studyPlot("SMMA", series::exponential(frame.source(), frame.length(), {.wilder = true}), true);
}

NativeStudyPlots studyWeighted(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    Series values = series::wma(frame.source(), n);
    // Blanks bar n − 1, the first bar with a full window: at length 3 that is bar 2. The size
    // check keeps the index in range when the history is shorter than the length. The Hull average
    // uses the same helper without this step.
    if (values.size() >= std::size_t(n)) {
        values[std::size_t(n) - 1] = studyNaN;
    }
    return studyPlot("WMA", std::move(values), true);
}

// Smoothing e1 again shows roughly how far it lags, and adding e1 − e2 back offsets that lag: 100
// and 98 give 102.
NativeStudyPlots studyDouble(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const Series e1 = series::exponential(frame.source(), n);
    const Series e2 = series::exponential(e1, n);
    return studyPlot("DEMA", series::zipSeries(e1, e2, [](double a, double b) { return 2 * a - b; }), true);
}

NativeStudyPlots studyTriple(const NativeStudyFrame& frame)
{
    return studyPlot("TEMA", frame.tema(frame.length()), true);
}

// Doubling the faster average and subtracting the slower one cancels much of the lag but leaves a
// rougher line, which the last short average smooths.
NativeStudyPlots studyHull(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    // The integer division gives 4 for a length of 9 and 0 for a length of 1, which the lower
    // bound lifts to 1.
    const Series half = series::wma(frame.source(), std::max(n / 2, 1));
    const Series whole = series::wma(frame.source(), n);
    const Series difference = series::zipSeries(half, whole, [](double h, double w) { return 2 * h - w; });
    // Rounds to the nearest whole length: 20 gives 4.47 and so 4, while 21 gives 4.58 and so 5.
    const int final = std::max(int(std::lround(std::sqrt(double(n)))), 1);
    return studyPlot("HMA", series::wma(difference, final), true);
}

NativeStudyPlots studyRegressionCurve(const NativeStudyFrame& frame)
{
    return studyPlot("Regression", series::regression(frame.source(), frame.length()), true);
}

// Serves three studies and picks the averages by name: MA Cross takes two simple ones, EMA Cross
// two exponential ones, and MA with EMA Cross a simple fast and an exponential slow one.
NativeStudyPlots studyCross(const NativeStudyFrame& frame)
{
    const int fast = frame.period("fast", 9);
    const int slow = frame.period("slow", 21);
    // These literals must match the names in movingAverageRows. A row renamed only there would
    // still run, but with the other kind of average for one of its lines.
    const bool exponentialFast = frame.name() == u"EMA Cross";
    const bool simpleSlow = frame.name() == u"MA Cross";
    Series fastValues = exponentialFast ? series::exponential(frame.source(), fast) : series::sma(frame.source(), fast);
    Series slowValues = simpleSlow ? series::sma(frame.source(), slow) : series::exponential(frame.source(), slow);
    return studyPlots({{"Fast", std::move(fastValues)}, {"Slow", std::move(slowValues)}}, true);
}

// Weights the window by a Gaussian bell whose top sits at a chosen fraction of the window and
// whose width shrinks as sigma grows.
NativeStudyPlots studyArnaudLegoux(const NativeStudyFrame& frame)
{
    const double sigma = frame.scalar("sigma", 6.0);
    const double offset = frame.scalar("offset", 0.85);
    // Written as negated comparisons so that NaN is rejected as well. Sigma is a divisor below,
    // and an offset outside 0 to 1 would put the peak outside the window.
    if (!(sigma > 0) || !(offset >= 0 && offset <= 1)) {
        throw ChartArgumentError(QStringLiteral("Positive sigma and unit offset required"));
    }
    const int n = frame.length();
    // Length 9, offset 0.85 and sigma 6 give a peak at floor(6.8) = 6 and a spread of 1.5. Weight
    // 6 is then 1 and weight 8 is exp(−4 / 4.5), about 0.41.
    const double peak = std::floor(offset * double(n - 1));
    const double spread = double(n) / sigma;
    std::vector<double> weights(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        const double distance = double(j) - peak;
        weights[std::size_t(j)] = std::exp(-(distance * distance) / (2 * spread * spread));
    }
    return studyPlot(QStringLiteral("ALMA"), studyWindowWeighted(frame, weights), true);
}

NativeStudyPlots studyHamming(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    std::vector<double> weights(std::size_t(n), 1.0);
    // A single-bar window keeps its weight of 1, because the formula would divide by n − 1 = 0.
    if (n > 1) {
        for (int j = 0; j < n; ++j) {
            // The weights run from 0.08 at both ends up to 1 in the middle: length 3 gives 0.08,
            // 1, 0.08.
            weights[std::size_t(j)] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(j) / double(n - 1));
        }
    }
    return studyPlot(QStringLiteral("Hamming"), studyWindowWeighted(frame, weights), true);
}

// Moves towards each close by a fraction that depends on how directly the price travelled: near
// the fast constant in a straight run, near the slow one when it went back and forth.
NativeStudyPlots studyAdaptive(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const int fast = frame.period("fast", 2);
    const int slow = frame.period("slow", 30);
    // The defaults of 2 and 30 give a slow constant of about 0.065 and a range of about 0.602, so
    // full efficiency yields 0.667 and none yields 0.065, both before squaring.
    const double slowConstant = 2.0 / (slow + 1);
    const double constantRange = 2.0 / (fast + 1) - slowConstant;
    const Series& close = frame.close();
    // The path length over n one-bar steps, the same span as the net change it is compared with.
    // Closes of 10, 12, 11, 13 at length 3 travel 5 for a net 3, an efficiency of 0.6.
    const Series volatility =
        series::rollingSum(series::mapSeries(series::change(close), [](double step) { return std::abs(step); }), n);

    Series result = series::emptySeries(frame.close().size());
    double average = studyNaN;
    for (std::size_t i = std::size_t(n); i < close.size(); ++i) {
        // A bar without a usable sum stays empty, and the average carries over it unchanged.
        if (!std::isfinite(volatility[i])) {
            continue;
        }
        // Seeds from the close before the first usable bar, so that bar already takes a normal
        // step.
        if (!std::isfinite(average)) {
            average = close[i - 1];
        }
        // A market that did not move over the window has no direction either.
        const double efficiency =
            volatility[i] == 0 ? 0.0 : std::abs(close[i] - close[i - std::size_t(n)]) / volatility[i];
        const double constant = efficiency * constantRange + slowConstant;
        // Squaring the constant widens the contrast: a step of about 44% of the distance at full
        // efficiency, but only about 0.4% at none.
        average = average + constant * constant * (close[i] - average);
        result[i] = average;
    }
    return studyPlot(QStringLiteral("Adaptive MA"), std::move(result), true);
}

// A recursive line that starts at the simple average and then follows the close, with a divisor
// that changes with the ratio of close to line.
NativeStudyPlots studyMcGinley(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const Series& close = frame.close();
    const Series base = series::sma(close, n);
    Series result = series::emptySeries(frame.close().size());
    double value = studyNaN;
    for (std::size_t i = 0; i < close.size(); ++i) {
        // Tries the simple average on each bar until it has a value. The same branch restarts the
        // line if a missing close has turned it into NaN.
        if (!std::isfinite(value)) {
            value = base[i];
        } else {
            // At a value of 0 the ratio has no meaning: the line jumps to the
            // close instead of dividing by zero.
            const double factor = value == 0 ? 0.0 : 0.6 * n * std::pow(close[i] / value, 4);
            // A close of 0 also gives a factor of 0 and lands here, so the division below never
            // sees a zero divisor.
            if (factor <= 0) {
                value = close[i];
            } else {
                // With length 10 and the line at 100, a close of 110 gives a factor of 8.78 and
                // moves it to about 101.1, while a close of 90 gives 3.94 and about 97.5. The line
                // thus follows falls faster than rises.
                value = value + (close[i] - value) / factor;
            }
        }
        result[i] = value;
    }
    return studyPlot(QStringLiteral("McGinley"), std::move(result), true);
}

NativeStudyPlots studyGuppy(const NativeStudyFrame& frame)
{
    // The lengths are fixed and the closes are read directly, so neither the frame's length nor
    // its chosen source affects this study.
    static constexpr int lengths[] = {3, 5, 8, 10, 12, 15, 30, 35, 40, 45, 50, 60};
    return studyRibbon(QStringLiteral("EMA "), lengths,
                          [&](int length) { return series::exponential(frame.close(), length); });
}

NativeStudyPlots studyMultiple(const NativeStudyFrame& frame)
{
    // Lengths that coincide share a plot name, so 50, 50 and 200 yield two lines instead of three.
    const int lengths[] = {frame.period("fast", 20), frame.period("medium", 50), frame.period("slow", 200)};
    return studyRibbon(QStringLiteral("MA "), lengths, [&](int length) { return series::sma(frame.close(), length); });
}

// Some functions appear under more than one name. All but studyCross compute the same thing for
// each of theirs; studyCross reads the name back from the frame.
constexpr study_engine::Row movingAverageRows[] = {
    {"Moving Average", studyMovingAverage},
    {"Moving Average Exponential", studyExponential},
    {"Smoothed Moving Average", studySmoothed},
    {"Moving Average Weighted", studyWeighted},
    {"Double EMA", studyDouble},
    {"Moving Average Double", studyDouble},
    {"Triple EMA", studyTriple},
    {"Moving Average Triple", studyTriple},
    {"Hull Moving Average", studyHull},
    {"Least Squares Moving Average", studyRegressionCurve},
    {"Linear Regression Curve", studyRegressionCurve},
    {"MA Cross", studyCross},
    {"EMA Cross", studyCross},
    {"MA with EMA Cross", studyCross},
    {"Arnaud Legoux Moving Average", studyArnaudLegoux},
    {"Moving Average Hamming", studyHamming},
    {"Moving Average Adaptive", studyAdaptive},
    {"McGinley Dynamic", studyMcGinley},
    {"Guppy Multiple Moving Average", studyGuppy},
    {"Moving Average Multiple", studyMultiple},
};

} // namespace study_families

std::span<const study_engine::Row> study_engine::movingAverageStudies()
{
    return study_families::movingAverageRows;
}

} // namespace velk::workspace
