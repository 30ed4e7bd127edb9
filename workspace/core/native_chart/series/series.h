#pragma once

// The numeric building blocks of every chart study: moving averages, running
// sums, sliding extremes, deviation, regression, momentum, true range and the
// element-wise map and zip over series.
//
// A series holds one 64-bit real per bar, oldest first; every kernel returns a
// new series of its input's length and never changes its inputs. A value that
// is not finite (NaN, +∞, −∞) is missing: it never enters a calculation, and a
// windowed result is written only where its whole window is present. Where a
// kernel has no value it writes NaN. Presence is always tested with
// std::isfinite, so the project must never be built with -ffast-math.
//
// Every kernel is one pass, linear in the series length and independent of
// its period. The order of the floating-point operations below is part of the
// rule: studies are compared value for value against it, so a kernel must not
// be replaced by an algebraically equal formula that rounds differently.
//
// The kernels are pure and keep no state: they run on worker tasks.

#include "workspace/core/native_chart/series/chart_errors.h"

#include <QString>

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#ifdef __FAST_MATH__
#error "The series kernels find missing values with std::isfinite, which -ffast-math answers without looking"
#endif

namespace velk::workspace {

using Series = std::vector<double>;

namespace series {

inline constexpr int minimumPeriod = 1;
inline constexpr int maximumPeriod = 10'000;

// `length` NaN values.
inline Series emptySeries(std::size_t length)
{
    return Series(length, std::numeric_limits<double>::quiet_NaN());
}

// Returns when 1 ≤ period ≤ 10000; otherwise throws ChartArgumentValueError
// naming "period" and carrying the period. Every windowed kernel calls it
// before any other work.
void checkPeriod(long long period);

// Sum of the last `period` values, kept as a running sum: the entering value
// is added, then the leaving one subtracted.
Series rollingSum(const Series& values, int period);
// rollingSum divided by the period.
Series sma(const Series& values, int period);
// Linearly weighted average, weight 1 for the oldest value of the window up to
// `period` for the newest, from a running plain and weighted sum.
Series wma(const Series& values, int period);

struct ExponentialOptions {
    // Smoothing factor 1/p instead of 2/(p+1).
    bool wilder = false;
};
// Exponential average seeded with the simple average of the first `period`
// present values, written at the period-th of them. A missing value resets
// it: after a gap it seeds again from the next `period` present values.
Series exponential(const Series& values, int period, ExponentialOptions options = {});

// Relative strength index (0 to 100) from Wilder averages of the gains and
// losses of one-bar changes; first value at index `period`. 50 where both
// averages are 0, 100 where only the losses are.
Series rsi(const Series& values, int period);

// Per bar max(high − low, |high − previous close|, |low − previous close|);
// high − low at the first bar. Values are not tested for presence: a NaN in
// the comparison gives NaN. Throws ChartArgumentError "OHLC lengths differ".
Series trueRange(const Series& high, const Series& low, const Series& close);

// values[i] − values[i − period] where both are present.
Series change(const Series& values, int period = 1);

struct DeviationOptions {
    // Divide by period − 1 instead of period (NaN everywhere for period 1).
    bool sample = false;
};
// Standard deviation over the window, by Welford's running mean and sum of
// squared deviations with removal of the leaving value. A variance that
// rounding makes negative gives 0, and a window of equal values exactly 0.
Series deviation(const Series& values, int period, DeviationOptions options = {});

struct RegressionOptions {
    // The slope of the fitted line instead of its value at the newest bar.
    bool slope = false;
};
// Least squares of the window against x = 0 (oldest) to period − 1 (newest):
// the fitted value at the newest bar, or the slope. Period 1 copies the input
// as it is (missing values included), or gives slope 0 at present values.
Series regression(const Series& values, int period, RegressionOptions options = {});

// Running total of the present values; NaN at a missing one, after which the
// total goes on.
Series cumulative(const Series& values);

struct ExtremeOptions {
    // The sliding maximum, or else the minimum.
    bool maximum = true;
};
// Sliding maximum or minimum from a monotonic queue of 32-bit indices (one
// slot per value), so the series may hold at most 2^31 − 1 values.
Series extreme(const Series& values, int period, ExtremeOptions options = {});

// f(value) for every present value, NaN for a missing one (f is not called).
template <typename Function>
Series mapSeries(const Series& values, Function&& function)
{
    Series result(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double value = values[i];
        result[i] = std::isfinite(value) ? double(function(value)) : std::numeric_limits<double>::quiet_NaN();
    }
    return result;
}

// f(a, b) for every pair of present values, NaN where either is missing (f is
// not called). Throws ChartArgumentError "Series lengths differ".
template <typename Function>
Series zipSeries(const Series& a, const Series& b, Function&& function)
{
    if (a.size() != b.size()) {
        throw ChartArgumentError(QStringLiteral("Series lengths differ"));
    }
    Series result(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double first = a[i];
        const double second = b[i];
        result[i] = std::isfinite(first) && std::isfinite(second) ? double(function(first, second))
                                                                  : std::numeric_limits<double>::quiet_NaN();
    }
    return result;
}

} // namespace series
} // namespace velk::workspace
