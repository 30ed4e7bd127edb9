#include "workspace/core/native_chart/series/series.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace velk::workspace::series {

namespace series_detail {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// A missing value counts as 0 in the running sums of wma and regression.
inline double presentOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// The larger of two values, NaN when either is NaN (std::max keeps its first
// argument when the comparison with a NaN is false).
inline double maxWithNaN(double a, double b)
{
    if (std::isnan(a) || std::isnan(b)) {
        return notANumber;
    }
    return a < b ? b : a;
}

// mapSeries with the result written over its input.
template <typename Function>
void mapInPlace(Series& values, Function&& function)
{
    for (double& value : values) {
        value = std::isfinite(value) ? double(function(value)) : notANumber;
    }
}

// The exponential average written over its input: the value at i is read
// before the average at i replaces it. Missing values become NaN and restart
// the seeding.
void smoothInPlace(Series& values, int period, bool wilder)
{
    const double factor = wilder ? 1.0 / period : 2.0 / (period + 1);
    double average = notANumber;
    int count = 0;
    double sum = 0;
    for (double& slot : values) {
        const double value = slot;
        if (!std::isfinite(value)) {
            average = notANumber;
            count = 0;
            sum = 0;
            slot = notANumber;
            continue;
        }
        if (!std::isfinite(average)) {
            ++count;
            sum += value;
            if (count == period) {
                average = sum / period;
            }
        } else {
            average += (value - average) * factor;
        }
        slot = average;
    }
}

// The sliding extreme over a monotonic queue of indices of present values
// in the window, whose values decrease (maximum) or increase (minimum) from
// front to back. `dominated(a, b)`: a queued value a is dropped for a new
// value b. Every index enters once, so one 32-bit slot per value is enough
// and the front only moves on.
template <typename Dominated>
Series slidingExtreme(const Series& values, int period, Dominated dominated)
{
    const std::size_t n = values.size();
    Q_ASSERT(n <= std::size_t(std::numeric_limits<std::int32_t>::max()));
    const double* value = values.data();
    const std::int32_t p = period;
    Series result(n);
    std::vector<std::int32_t> queue(n);
    std::int32_t* const slots = queue.data();
    std::size_t front = 0;
    std::size_t back = 0;
    std::int32_t missing = 0;
    for (std::int32_t i = 0; i < std::int32_t(n); ++i) {
        while (front < back && slots[front] <= i - p) {
            ++front;
        }
        const double entering = value[i];
        if (std::isfinite(entering)) {
            while (front < back && dominated(value[slots[back - 1]], entering)) {
                --back;
            }
            slots[back++] = i;
        } else {
            ++missing;
        }
        if (i >= p && !std::isfinite(value[i - p])) {
            --missing;
        }
        result[std::size_t(i)] = i + 1 >= p && missing == 0 && front < back ? value[slots[front]] : notANumber;
    }
    return result;
}

} // namespace series_detail

void checkPeriod(long long period)
{
    if (period < minimumPeriod || period > maximumPeriod) {
        throw ChartArgumentValueError(QStringLiteral("period"), double(period));
    }
}

Series rollingSum(const Series& values, int period)
{
    checkPeriod(period);
    const std::size_t n = values.size();
    const std::size_t p = std::size_t(period);
    Series result = emptySeries(n);
    double sum = 0;
    std::size_t missing = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double entering = values[i];
        if (std::isfinite(entering)) {
            sum += entering;
        } else {
            ++missing;
        }
        if (i >= p) {
            const double leaving = values[i - p];
            if (std::isfinite(leaving)) {
                sum -= leaving;
            } else {
                --missing;
            }
        }
        if (i + 1 >= p && missing == 0) {
            result[i] = sum;
        }
    }
    return result;
}

Series sma(const Series& values, int period)
{
    // mapSeries's division by the period, done in the sums' own array: a
    // second array of a full history costs more than the division itself.
    Series sums = rollingSum(values, period);
    series_detail::mapInPlace(sums, [divisor = double(period)](double sum) { return sum / divisor; });
    return sums;
}

Series wma(const Series& values, int period)
{
    checkPeriod(period);
    const std::size_t n = values.size();
    const std::size_t p = std::size_t(period);
    const double weight = double(period);
    const double divisor = weight * (weight + 1) / 2;
    Series result = emptySeries(n);
    double plain = 0;
    double weighted = 0;
    std::size_t missing = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double entering = values[i];
        if (!std::isfinite(entering)) {
            ++missing;
        }
        const double x = series_detail::presentOrZero(entering);
        if (i < p) {
            plain += x;
            weighted += double(i + 1) * x;
        } else {
            const double leaving = values[i - p];
            if (!std::isfinite(leaving)) {
                --missing;
            }
            weighted += weight * x - plain;
            plain += x - series_detail::presentOrZero(leaving);
        }
        if (i + 1 >= p && missing == 0) {
            result[i] = weighted / divisor;
        }
    }
    return result;
}

Series exponential(const Series& values, int period, ExponentialOptions options)
{
    checkPeriod(period);
    Series result = values;
    series_detail::smoothInPlace(result, period, options.wilder);
    return result;
}

Series rsi(const Series& values, int period)
{
    checkPeriod(period);
    // The steps of the rule (changes, gains and losses, their Wilder
    // averages, the zip into the index) worked in two arrays instead of six;
    // every step writes an element only after reading it, so the values are
    // those of the separate series.
    Series gains = change(values);
    Series losses(gains.size());
    for (std::size_t i = 0; i < gains.size(); ++i) {
        const double difference = gains[i];
        const bool present = std::isfinite(difference);
        gains[i] = present ? std::max(difference, 0.0) : series_detail::notANumber;
        losses[i] = present ? std::max(-difference, 0.0) : series_detail::notANumber;
    }
    series_detail::smoothInPlace(gains, period, true);
    series_detail::smoothInPlace(losses, period, true);
    for (std::size_t i = 0; i < gains.size(); ++i) {
        const double gain = gains[i];
        const double loss = losses[i];
        if (!std::isfinite(gain) || !std::isfinite(loss)) {
            gains[i] = series_detail::notANumber;
        } else if (loss != 0) {
            gains[i] = 100 - 100 / (gain / loss + 1);
        } else {
            gains[i] = gain != 0 ? 100.0 : 50.0;
        }
    }
    return gains;
}

Series trueRange(const Series& high, const Series& low, const Series& close)
{
    if (high.size() != low.size() || high.size() != close.size()) {
        throw ChartArgumentError(QStringLiteral("OHLC lengths differ"));
    }
    Series result(high.size());
    for (std::size_t i = 0; i < high.size(); ++i) {
        const double span = high[i] - low[i];
        if (i == 0) {
            result[i] = span;
            continue;
        }
        const double previous = close[i - 1];
        result[i] = series_detail::maxWithNaN(
            span, series_detail::maxWithNaN(std::abs(high[i] - previous), std::abs(low[i] - previous)));
    }
    return result;
}

Series change(const Series& values, int period)
{
    checkPeriod(period);
    const std::size_t p = std::size_t(period);
    Series result = emptySeries(values.size());
    for (std::size_t i = p; i < values.size(); ++i) {
        const double now = values[i];
        const double before = values[i - p];
        if (std::isfinite(now) && std::isfinite(before)) {
            result[i] = now - before;
        }
    }
    return result;
}

Series deviation(const Series& values, int period, DeviationOptions options)
{
    checkPeriod(period);
    const std::size_t n = values.size();
    const std::size_t p = std::size_t(period);
    const int divisor = options.sample ? period - 1 : period;
    Series result = emptySeries(n);
    double mean = 0;
    double squares = 0;
    int count = 0;
    // Removing a value rounds the running mean, so a window of equal values
    // (even a constant series of 0.1) can be left with a tiny positive sum of
    // squares. Such a window has no deviation at all: the length of the run of
    // equal present values ending at i tells it apart and gives exactly 0,
    // without touching the running state the other windows rely on.
    std::size_t equalRun = 0;
    double previous = series_detail::notANumber;
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= p) {
            const double leaving = values[i - p];
            if (std::isfinite(leaving)) {
                if (count == 1) {
                    count = 0;
                    mean = 0;
                    squares = 0;
                } else {
                    const double reduced = (count * mean - leaving) / (count - 1);
                    --count;
                    squares -= (leaving - mean) * (leaving - reduced);
                    mean = reduced;
                }
            }
        }
        const double entering = values[i];
        if (std::isfinite(entering)) {
            ++count;
            const double next = mean + (entering - mean) / count;
            squares += (entering - mean) * (entering - next);
            mean = next;
            equalRun = equalRun > 0 && entering == previous ? equalRun + 1 : 1;
            previous = entering;
        } else {
            equalRun = 0;
        }
        if (i + 1 >= p && count == period && divisor > 0) {
            result[i] = equalRun >= p ? 0.0 : std::sqrt(std::max(squares / divisor, 0.0));
        }
    }
    return result;
}

Series regression(const Series& values, int period, RegressionOptions options)
{
    checkPeriod(period);
    const std::size_t n = values.size();
    if (period == 1) {
        if (!options.slope) {
            return values;
        }
        return mapSeries(values, [](double) { return 0.0; });
    }
    const std::size_t p = std::size_t(period);
    // Both are whole numbers below 2^53, so exact whatever the order.
    const double sumX = double(p * (p - 1) / 2);
    const double denominator = double(p * ((p - 1) * p * (2 * p - 1) / 6)) - sumX * sumX;
    const double newest = double(p - 1);
    Series result = emptySeries(n);
    double sumY = 0;
    double sumXY = 0;
    std::size_t missing = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double entering = values[i];
        if (!std::isfinite(entering)) {
            ++missing;
        }
        const double y = series_detail::presentOrZero(entering);
        if (i < p) {
            sumY += y;
            sumXY += double(i) * y;
        } else {
            const double leaving = values[i - p];
            if (!std::isfinite(leaving)) {
                --missing;
            }
            const double z = series_detail::presentOrZero(leaving);
            sumXY += newest * y - (sumY - z);
            sumY += y - z;
        }
        if (i + 1 >= p && missing == 0) {
            const double slope = (double(period) * sumXY - sumX * sumY) / denominator;
            result[i] = options.slope ? slope : (sumY - slope * sumX) / double(period) + slope * newest;
        }
    }
    return result;
}

Series cumulative(const Series& values)
{
    Series result = emptySeries(values.size());
    double total = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double value = values[i];
        if (std::isfinite(value)) {
            total += value;
            result[i] = total;
        }
    }
    return result;
}

Series extreme(const Series& values, int period, ExtremeOptions options)
{
    checkPeriod(period);
    return options.maximum ? series_detail::slidingExtreme(values, period, std::less_equal<double>())
                           : series_detail::slidingExtreme(values, period, std::greater_equal<double>());
}

} // namespace velk::workspace::series
