#pragma once

// What the study families share: the missing value, the builders of a
// family's plots, per-bar and window loops with their cost bound, and the
// series steps that more than one family takes. Every family calculates over
// the engine's checked frame: finite values, times strictly rising, so no
// study has to step around a gap in the bar series themselves.

#include "workspace/core/native_chart/series/series.h"
#include "workspace/core/native_chart/studies/study_engine.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

namespace velk::workspace::study_families {

inline constexpr double studyNaN = std::numeric_limits<double>::quiet_NaN();

inline NativeStudyPlots studyPlots(std::initializer_list<std::pair<const char*, Series>> plots, bool overlay,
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

inline NativeStudyPlots studyPlot(const char* plot, Series values, bool overlay)
{
    NativeStudyPlots result;
    result.plots.insert(QString::fromLatin1(plot), std::move(values));
    result.overlay = overlay;
    return result;
}

// One value per bar from the bars' own fields.
template <typename Function>
inline Series studyPerBar(const NativeStudyFrame& frame, Function&& function)
{
    const std::size_t count = frame.close().size();
    Series result(count);
    for (std::size_t i = 0; i < count; ++i) {
        result[i] = function(i);
    }
    return result;
}

inline Series studyAdd(const Series& a, const Series& b)
{
    return series::zipSeries(a, b, [](double x, double y) { return x + y; });
}

inline Series studyScale(const Series& values, double factor)
{
    return series::mapSeries(values, [factor](double x) { return x * factor; });
}

// (values[i]/values[i−r] − 1)·100 where values[i−r] is present and not 0.
inline Series studyRelativeChange(const Series& values, int r)
{
    Series result = series::emptySeries(values.size());
    for (std::size_t i = std::size_t(r); i < values.size(); ++i) {
        const double earlier = values[i - std::size_t(r)];
        if (std::isfinite(earlier) && earlier != 0 && std::isfinite(values[i])) {
            result[i] = (values[i] / earlier - 1) * 100;
        }
    }
    return result;
}

// Positions of a sliding window in a monotone queue: each new position first
// evicts from the back every position it equals or beats, so the front is
// always the extreme, and of equal extremes the latest. Every position enters
// and leaves once: the queue never rescans its window.
class StudyMonotoneQueue {
public:
    explicit StudyMonotoneQueue(std::size_t capacity)
        : _positions(capacity)
    {
    }

    // `beats(position)`: the new value equals or beats the value at position.
    template <typename Beats>
    void push(std::size_t position, Beats&& beats)
    {
        while (_tail > _head && beats(_positions[_tail - 1])) {
            --_tail;
        }
        _positions[_tail++] = std::uint32_t(position);
    }

    // Drops front positions while `outside(position)` holds.
    template <typename Outside>
    void dropWhile(Outside&& outside)
    {
        while (_tail > _head && outside(_positions[_head])) {
            ++_head;
        }
    }

    std::size_t front() const { return _positions[_head]; }

private:
    std::vector<std::uint32_t> _positions;
    std::size_t _head = 0;
    std::size_t _tail = 0;
};

inline NativeStudyPlots studyPlot(const QString& plot, Series values, bool overlay)
{
    NativeStudyPlots result;
    result.plots.insert(plot, std::move(values));
    result.overlay = overlay;
    return result;
}

// The most that window length × bars may cost a loop that recomputes its
// window on every bar: a 200-bar window on the longest history, a 10,000-bar
// window below 2,401 bars.
inline constexpr long long studyWindowBudget = 24'000'000;

// Refuses a loop that would cost more than the budget: each of its values
// recomputes a window.
inline void studyBoundedWindow(const NativeStudyFrame& frame, std::size_t window)
{
    if (static_cast<long long>(window) * static_cast<long long>(frame.close().size()) > studyWindowBudget) {
        throw NativeStudyUnavailable(QStringLiteral("This window exceeds the bounded native calculation budget"));
    }
}

// The weighted average of the close over as many bars as there are weights,
// weights[0] on the oldest bar of the window. All NaN when the weights sum
// to 0.
inline Series studyWindowWeighted(const NativeStudyFrame& frame, const std::vector<double>& weights)
{
    const std::size_t n = weights.size();
    studyBoundedWindow(frame, n);
    double total = 0;
    for (const double weight : weights) {
        total += weight;
    }
    const Series& close = frame.close();
    Series result = series::emptySeries(close.size());
    if (total == 0 || n == 0) {
        return result;
    }
    for (std::size_t i = n - 1; i < close.size(); ++i) {
        const double* window = close.data() + (i + 1 - n);
        double sum = 0;
        for (std::size_t j = 0; j < n; ++j) {
            sum += window[j] * weights[j];
        }
        result[i] = sum / total;
    }
    return result;
}

// The fitted line of the close over `length` bars and the standard error of
// its residuals.
struct StudyRegressionError {
    Series fitted;
    Series error;
};

inline StudyRegressionError studyRegressionError(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    studyBoundedWindow(frame, std::size_t(n));
    if (n < 3) {
        throw ChartArgumentError(QStringLiteral("At least three samples are needed for standard error"));
    }
    const Series& close = frame.close();
    StudyRegressionError result{series::regression(close, n), series::emptySeries(frame.close().size())};
    const Series slope = series::regression(close, n, {.slope = true});
    for (std::size_t i = std::size_t(n) - 1; i < close.size(); ++i) {
        const double* window = close.data() + (i + 1 - std::size_t(n));
        double squares = 0;
        for (int k = 0; k < n; ++k) {
            const double residual = window[k] - (result.fitted[i] - slope[i] * double(n - 1 - k));
            squares += residual * residual;
        }
        result.error[i] = std::sqrt(std::max(squares / (n - 2), 0.0));
    }
    return result;
}

inline NativeStudyPlots studyNamedPlots(std::initializer_list<std::pair<QString, Series>> plots, bool overlay = false,
                                      bool volumeDerived = false)
{
    NativeStudyPlots result;
    for (const auto& [name, values] : plots) {
        result.plots.insert(name, values);
    }
    result.overlay = overlay;
    result.volumeDerived = volumeDerived;
    return result;
}

} // namespace velk::workspace::study_families
