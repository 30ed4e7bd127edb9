#pragma once

// Plain references of the series kernels: every windowed value recomputed
// from its own window, O(n·p), with the textbook formula. Tests compare the
// one-pass kernels with them; the series-kernel benchmark times them side by
// side. A value that is not finite is missing, as in the kernels.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace velk::testing::naive {

using Values = std::vector<double>;

inline constexpr double missing = std::numeric_limits<double>::quiet_NaN();

// The window of `period` values ending at `end` lies inside the series and
// holds no missing value.
inline bool fullWindow(const Values& values, std::size_t end, int period)
{
    if (end + 1 < std::size_t(period)) {
        return false;
    }
    for (std::size_t j = end + 1 - std::size_t(period); j <= end; ++j) {
        if (!std::isfinite(values[j])) {
            return false;
        }
    }
    return true;
}

// Applies `window(first, last)` to every full window [first, last]; NaN
// elsewhere.
template <typename Window>
Values windowed(const Values& values, int period, Window&& window)
{
    Values result(values.size(), missing);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (fullWindow(values, i, period)) {
            result[i] = window(i + 1 - std::size_t(period), i);
        }
    }
    return result;
}

inline double windowMean(const Values& values, std::size_t first, std::size_t last)
{
    double sum = 0;
    for (std::size_t j = first; j <= last; ++j) {
        sum += values[j];
    }
    return sum / double(last - first + 1);
}

inline Values rollingSum(const Values& values, int period)
{
    return windowed(values, period, [&](std::size_t first, std::size_t last) {
        double sum = 0;
        for (std::size_t j = first; j <= last; ++j) {
            sum += values[j];
        }
        return sum;
    });
}

inline Values sma(const Values& values, int period)
{
    Values sums = rollingSum(values, period);
    for (double& sum : sums) {
        sum /= period;
    }
    return sums;
}

inline Values wma(const Values& values, int period)
{
    const double weights = double(period) * (period + 1) / 2;
    return windowed(values, period, [&](std::size_t first, std::size_t last) {
        double sum = 0;
        for (std::size_t j = first; j <= last; ++j) {
            sum += double(j - first + 1) * values[j];
        }
        return sum / weights;
    });
}

inline Values deviation(const Values& values, int period, bool sample = false)
{
    const int divisor = sample ? period - 1 : period;
    if (divisor <= 0) {
        return Values(values.size(), missing);
    }
    return windowed(values, period, [&](std::size_t first, std::size_t last) {
        const double mean = windowMean(values, first, last);
        double squares = 0;
        for (std::size_t j = first; j <= last; ++j) {
            squares += (values[j] - mean) * (values[j] - mean);
        }
        return std::sqrt(squares / divisor);
    });
}

// The least-squares line of values[first … last] against x = 0 … last − first,
// from centred sums: the mean of the values and the slope.
struct WindowLine {
    double meanX;
    double meanY;
    double slope;
    double at(double x) const { return meanY + slope * (x - meanX); }
};

inline WindowLine windowLine(const Values& values, std::size_t first, std::size_t last)
{
    const double meanX = double(last - first) / 2;
    const double meanY = windowMean(values, first, last);
    double covariance = 0;
    double variance = 0;
    for (std::size_t j = first; j <= last; ++j) {
        const double x = double(j - first) - meanX;
        covariance += x * (values[j] - meanY);
        variance += x * x;
    }
    return {meanX, meanY, covariance / variance};
}

// Least squares against x = 0 … period − 1 with centred sums.
inline Values regression(const Values& values, int period, bool slope = false)
{
    if (period == 1) {
        Values result = values;
        if (slope) {
            for (double& value : result) {
                value = std::isfinite(value) ? 0.0 : missing;
            }
        }
        return result;
    }
    return windowed(values, period, [&](std::size_t first, std::size_t last) {
        const WindowLine line = windowLine(values, first, last);
        return slope ? line.slope : line.at(period - 1);
    });
}

inline Values extreme(const Values& values, int period, bool maximum = true)
{
    return windowed(values, period, [&](std::size_t first, std::size_t last) {
        double best = values[first];
        for (std::size_t j = first + 1; j <= last; ++j) {
            best = maximum ? std::max(best, values[j]) : std::min(best, values[j]);
        }
        return best;
    });
}

inline Values change(const Values& values, int period = 1)
{
    Values result(values.size(), missing);
    for (std::size_t i = std::size_t(period); i < values.size(); ++i) {
        if (std::isfinite(values[i]) && std::isfinite(values[i - std::size_t(period)])) {
            result[i] = values[i] - values[i - std::size_t(period)];
        }
    }
    return result;
}

// At every present value: the run of present values ending there, seeded
// with the mean of its first `period` values and smoothed from there on.
inline Values exponential(const Values& values, int period, bool wilder = false)
{
    const double factor = wilder ? 1.0 / period : 2.0 / (period + 1);
    Values result(values.size(), missing);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::size_t start = i + 1;
        while (start > 0 && std::isfinite(values[start - 1])) {
            --start;
        }
        if (start > i || i - start + 1 < std::size_t(period)) {
            continue;
        }
        double average = 0;
        for (std::size_t j = start; j < start + std::size_t(period); ++j) {
            average += values[j];
        }
        average /= period;
        for (std::size_t j = start + std::size_t(period); j <= i; ++j) {
            average += (values[j] - average) * factor;
        }
        result[i] = average;
    }
    return result;
}

inline Values rsi(const Values& values, int period)
{
    const Values changes = change(values);
    Values gains(values.size(), missing);
    Values losses(values.size(), missing);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::isfinite(changes[i])) {
            gains[i] = changes[i] > 0 ? changes[i] : 0.0;
            losses[i] = changes[i] < 0 ? -changes[i] : 0.0;
        }
    }
    const Values up = exponential(gains, period, true);
    const Values down = exponential(losses, period, true);
    Values result(values.size(), missing);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::isfinite(up[i]) && std::isfinite(down[i])) {
            result[i] = down[i] != 0 ? 100 * up[i] / (up[i] + down[i]) : up[i] != 0 ? 100.0 : 50.0;
        }
    }
    return result;
}

inline Values cumulative(const Values& values)
{
    Values result(values.size(), missing);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
            continue;
        }
        double total = 0;
        for (std::size_t j = 0; j <= i; ++j) {
            if (std::isfinite(values[j])) {
                total += values[j];
            }
        }
        result[i] = total;
    }
    return result;
}

inline Values trueRange(const Values& high, const Values& low, const Values& close)
{
    Values result(high.size(), missing);
    for (std::size_t i = 0; i < high.size(); ++i) {
        double candidates[3] = {high[i] - low[i], missing, missing};
        if (i == 0) {
            result[i] = candidates[0];
            continue;
        }
        candidates[1] = std::abs(high[i] - close[i - 1]);
        candidates[2] = std::abs(low[i] - close[i - 1]);
        if (std::none_of(std::begin(candidates), std::end(candidates), [](double c) { return std::isnan(c); })) {
            result[i] = *std::max_element(std::begin(candidates), std::end(candidates));
        }
    }
    return result;
}

// The average of every window of as many values as there are weights,
// weights[0] on the oldest value; all NaN when the weights sum to 0.
inline Values windowWeighted(const Values& values, const Values& weights)
{
    double total = 0;
    for (const double weight : weights) {
        total += weight;
    }
    if (total == 0) {
        return Values(values.size(), missing);
    }
    return windowed(values, int(weights.size()), [&](std::size_t first, std::size_t last) {
        double sum = 0;
        for (std::size_t j = first; j <= last; ++j) {
            sum += values[j] * weights[j - first];
        }
        return sum / total;
    });
}

// Aroon's line: over the period + 1 values ending at each index, how recent
// the highest (or lowest) value is, from 0 (the oldest) to 100 (the newest);
// of equal extremes the later counts.
inline Values aroon(const Values& values, int period, bool highest)
{
    return windowed(values, period + 1, [&](std::size_t first, std::size_t last) {
        std::size_t best = first;
        for (std::size_t j = first + 1; j <= last; ++j) {
            if (highest ? values[j] >= values[best] : values[j] <= values[best]) {
                best = j;
            }
        }
        return double(period - int(last - best)) * 100 / period;
    });
}

// The commodity channel index of typical prices: distance from the window's
// mean over 0.015 times the mean absolute deviation; 0 when that is 0.
inline Values commodityChannel(const Values& typical, int period)
{
    return windowed(typical, period, [&](std::size_t first, std::size_t last) {
        const double mean = windowMean(typical, first, last);
        double deviation = 0;
        for (std::size_t j = first; j <= last; ++j) {
            deviation += std::abs(typical[j] - mean);
        }
        deviation /= period;
        return deviation == 0 ? 0.0 : (typical[last] - mean) / (0.015 * deviation);
    });
}

// The standard error of each window's least-squares line: the root of the
// squared residuals over period − 2.
inline Values standardError(const Values& values, int period)
{
    return windowed(values, period, [&](std::size_t first, std::size_t last) {
        const WindowLine line = windowLine(values, first, last);
        double squares = 0;
        for (std::size_t j = first; j <= last; ++j) {
            const double residual = values[j] - line.at(double(j - first));
            squares += residual * residual;
        }
        return std::sqrt(squares / (period - 2));
    });
}

// The highest (or lowest) value among all whose time lies at most `span`
// before each value's own time, found by scanning back.
inline Values timeWindowExtreme(const Values& times, const Values& values, double span, bool maximum)
{
    Values result(values.size(), missing);
    for (std::size_t i = 0; i < values.size(); ++i) {
        double best = values[i];
        for (std::size_t j = i; j-- > 0 && times[j] >= times[i] - span;) {
            best = maximum ? std::max(best, values[j]) : std::min(best, values[j]);
        }
        result[i] = best;
    }
    return result;
}

// A seeded random walk around `level` with gaps: about `gapShare` of the
// positions start a gap of 1 to 4 missing values, each NaN, +∞ or −∞.
inline Values randomSeries(std::size_t length, unsigned seed, double gapShare = 0.02, double level = 100)
{
    std::mt19937_64 random(seed);
    std::normal_distribution<double> step(0, level / 100);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> gapLength(1, 4);
    std::uniform_int_distribution<int> gapKind(0, 2);
    const double gapValues[3] = {missing, std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()};
    Values values(length);
    double value = level;
    for (std::size_t i = 0; i < length; ++i) {
        if (unit(random) < gapShare) {
            for (int k = gapLength(random); k > 0 && i < length; --k, ++i) {
                values[i] = gapValues[gapKind(random)];
            }
            if (i >= length) {
                break;
            }
        }
        value += step(random);
        values[i] = value;
    }
    return values;
}

// Correlation coefficient of x and y over each full window of `period`, from
// the window's centred sums; NaN where either side has no spread.
inline Values correlation(const Values& x, const Values& y, int period)
{
    Values result(x.size(), missing);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!fullWindow(x, i, period) || !fullWindow(y, i, period)) {
            continue;
        }
        const std::size_t first = i + 1 - std::size_t(period);
        const double meanX = windowMean(x, first, i);
        const double meanY = windowMean(y, first, i);
        double sxx = 0;
        double syy = 0;
        double sxy = 0;
        for (std::size_t j = first; j <= i; ++j) {
            sxx += (x[j] - meanX) * (x[j] - meanX);
            syy += (y[j] - meanY) * (y[j] - meanY);
            sxy += (x[j] - meanX) * (y[j] - meanY);
        }
        if (sxx > 0 && syy > 0) {
            result[i] = std::clamp(sxy / std::sqrt(sxx * syy), -1.0, 1.0);
        }
    }
    return result;
}

// Rank correlation of each window's values against their time order: every
// value ranked by counting the values below and equal to it (ties share the
// mean of their places), scaled to −100 … 100.
inline Values rankCorrelation(const Values& values, int period)
{
    const double centre = (period - 1) / 2.0;
    Values result(values.size(), missing);
    for (std::size_t i = std::size_t(period) - 1; i < values.size(); ++i) {
        const std::size_t first = i + 1 - std::size_t(period);
        double products = 0;
        double rankSquares = 0;
        double timeSquares = 0;
        for (std::size_t j = first; j <= i; ++j) {
            int below = 0;
            int equal = 0;
            for (std::size_t k = first; k <= i; ++k) {
                below += values[k] < values[j];
                equal += values[k] == values[j];
            }
            const double rank = below + (equal - 1) / 2.0 - centre;
            const double time = double(j - first) - centre;
            products += rank * time;
            rankSquares += rank * rank;
            timeSquares += time * time;
        }
        if (rankSquares > 0 && timeSquares > 0) {
            result[i] = products * 100 / std::sqrt(rankSquares * timeSquares);
        }
    }
    return result;
}

// Share (0 to 100) of the `period` values before each bar that are strictly
// below the bar's own; from bar period + 1 on.
inline Values percentRank(const Values& values, int period)
{
    Values result(values.size(), missing);
    for (std::size_t i = std::size_t(period) + 1; i < values.size(); ++i) {
        int below = 0;
        for (std::size_t k = i - std::size_t(period); k < i; ++k) {
            below += values[k] < values[i];
        }
        result[i] = below * 100.0 / period;
    }
    return result;
}

} // namespace velk::testing::naive
