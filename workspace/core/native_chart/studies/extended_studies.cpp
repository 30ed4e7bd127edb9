// The extended studies of the engine: weighted and adaptive moving averages,
// moving-average ribbons and channels, Ichimoku, the Alligator, fractals,
// 52-week extremes and daily pivot levels, and the oscillators, volatility
// stops and regression-error studies. The engine tries them after its own
// families and before the additional studies.
//
// Every study is a pure calculation over the engine's checked bars: finite
// values, times strictly rising, so no study here has to step around a gap in
// the bar series themselves.

#include "workspace/core/native_chart/studies/study_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

namespace velk::workspace {

namespace extended_studies_detail {

// Stands for "no value yet" in the running averages and bands below. They test it with
// std::isfinite, because NaN compares unequal even to itself.
constexpr double extendedNaN = std::numeric_limits<double>::quiet_NaN();

// The most that window length × bars may cost a windowed loop of this set:
// a 200-bar window on the longest history, a 10,000-bar window below 2,401
// bars.
constexpr long long extendedWindowBudget = 24'000'000;

// 364 days: the "52 Week High/Low" window reaches back this far by bar time.
constexpr double extendedYearSeconds = 31'449'600;
// Bar times are divided by this to number days, so they are taken as seconds.
constexpr double extendedDaySeconds = 86'400;

// What every extended study reads: the checked bars, their fields as series
// (the close is the study's only source), the numeric inputs and the resolved
// `length`.
struct ExtendedStudyInput {
    // The series and bars are held by reference, so an input is good only for the duration of the
    // one extendedStudy call that builds it. Plots must copy or move out whatever they keep.
    const BarList& bars;
    const Json& inputs;
    // Ahead of open on purpose: extendedStudy fills this struct by position and passes its source
    // series here. The four series share a type, so reordering the fields would still compile and
    // would feed studies the wrong prices.
    const Series& close;
    const Series& open;
    const Series& high;
    const Series& low;
    int length;

    // The length of the close stands for the number of bars. The studies index open, high, low and
    // the bars with it unchecked, so all of them must be equally long.
    std::size_t count() const { return close.size(); }

    int period(std::string_view key, int fallback) const { return study_engine::readPeriod(inputs, key, fallback); }
    double scalar(std::string_view key, double fallback) const
    {
        return study_engine::readScalar(inputs, key, fallback);
    }

    // Refuses a loop that would cost more than the budget: each of its values
    // recomputes a window.
    void boundedWindow(std::size_t window) const
    {
        // Both factors are widened before they are multiplied, so the product cannot overflow an
        // int. The limit itself is allowed: 200 × 120,000 is exactly 24,000,000 and passes, one
        // bar more throws.
        if (static_cast<long long>(window) * static_cast<long long>(count()) > extendedWindowBudget) {
            throw NativeStudyUnavailable(QStringLiteral("This window exceeds the bounded native calculation budget"));
        }
    }

    // The weighted average of the close over as many bars as there are
    // weights, weights[0] on the oldest bar of the window. All NaN when the
    // weights sum to 0.
    Series windowWeighted(const std::vector<double>& weights) const
    {
        // Callers need not normalise their weights, since each window sum is divided by the total.
        // Weights {1, 3} over closes 10 and 14 give (10 + 42) / 4 = 13.
        const std::size_t n = weights.size();
        boundedWindow(n);
        double total = 0;
        for (const double weight : weights) {
            total += weight;
        }
        Series result = series::emptySeries(count());
        // Besides the division by zero, this keeps n − 1 below from wrapping round to a huge
        // unsigned start when there are no weights.
        if (total == 0 || n == 0) {
            return result;
        }
        // The first full window ends at bar n − 1. Earlier bars keep their NaN, and a history
        // shorter than the window yields no value at all.
        for (std::size_t i = n - 1; i < count(); ++i) {
            // Adding 1 before subtracting n keeps the unsigned offset from passing below zero; at
            // i = n − 1 it is 0.
            const double* window = close.data() + (i + 1 - n);
            double sum = 0;
            for (std::size_t j = 0; j < n; ++j) {
                sum += window[j] * weights[j];
            }
            result[i] = sum / total;
        }
        return result;
    }

    Series trueRange() const { return series::trueRange(high, low, close); }
};

// Positions of a sliding window in a monotone queue: each new position first
// evicts from the back every position it equals or beats, so the front is
// always the extreme, and of equal extremes the latest. Every position enters
// and leaves once: the queue never rescans its window.
class ExtendedMonotoneQueue {
public:
    // The capacity must cover every push over the queue's life, not just one window: slots freed
    // at the front are not used again. The callers push once per bar and pass the bar count.
    explicit ExtendedMonotoneQueue(std::size_t capacity)
        : _positions(capacity)
    {
    }

    // `beats(position)`: the new value equals or beats the value at position.
    template <typename Beats>
    void push(std::size_t position, Beats&& beats)
    {
        // For highs 5, 3, 4 the queue holds positions 0 and 1, then 0 and 2, because 4 evicts 3.
        // The front is still the 5, and once that leaves the window the 4 takes over. The
        // emptiness check comes first so that entries already dropped at the front are never
        // compared or overwritten.
        while (_tail > _head && beats(_positions[_tail - 1])) {
            --_tail;
        }
        _positions[_tail++] = std::uint32_t(position);
    }

    // Drops front positions while `outside(position)` holds.
    template <typename Outside>
    void dropWhile(Outside&& outside)
    {
        // Positions sit in the queue in the order they were pushed, oldest first, so the scan can
        // stop at the first one still inside the window.
        while (_tail > _head && outside(_positions[_head])) {
            ++_head;
        }
    }

    // Needs a queue that is not empty. The studies push the current bar just before reading, and
    // that guarantees an entry.
    std::size_t front() const { return _positions[_head]; }

private:
    // Only the entries from _head up to, but not including, _tail are live. Both indexes start at
    // 0, which is the empty queue.
    std::vector<std::uint32_t> _positions;
    std::size_t _head = 0;
    std::size_t _tail = 0;
};

NativeStudyPlots extendedOnePlot(const QString& plot, Series values, bool overlay)
{
    // The plot name becomes the key under which the series is found, so it has to match the plot
    // name used elsewhere for the study.
    NativeStudyPlots result;
    result.plots.insert(plot, std::move(values));
    result.overlay = overlay;
    return result;
}

// a + b per bar, NaN where either is missing.
Series extendedSum(const Series& a, const Series& b)
{
    return series::zipSeries(a, b, [](double x, double y) { return x + y; });
}

// (highest high + lowest low)/2 over `period` bars.
Series extendedMidRange(const ExtendedStudyInput& input, int period)
{
    return series::zipSeries(series::extreme(input.high, period), series::extreme(input.low, period, {.maximum = false}),
                             [](double highest, double lowest) { return (highest + lowest) / 2; });
}

// (high + low)/2 per bar.
Series extendedMedian(const ExtendedStudyInput& input)
{
    return series::zipSeries(input.high, input.low, [](double high, double low) { return (high + low) / 2; });
}

// The studies of the weighted, adaptive and ribbon averages, channels and
// levels.

NativeStudyPlots extendedArnaudLegoux(const ExtendedStudyInput& input)
{
    const double sigma = input.scalar("sigma", 6.0);
    const double offset = input.scalar("offset", 0.85);
    // Written as negated comparisons so that NaN is refused as well: NaN fails every comparison,
    // and the negation turns that into the error.
    if (!(sigma > 0) || !(offset >= 0 && offset <= 1)) {
        throw ChartArgumentError(QStringLiteral("Positive sigma and unit offset required"));
    }
    const int n = input.length;
    // Index of the heaviest weight, counted from the oldest bar. With length 14 and offset 0.85 it
    // is floor(11.05) = 11, two bars before the current one; offset 1 puts it on the current bar
    // and 0 on the oldest.
    const double peak = std::floor(offset * double(n - 1));
    // The width of the bell in bars; a larger sigma makes it narrower. Length 14 and sigma 6 give
    // 2.33, so a bar next to the peak weighs about 0.91 against the peak's 1.
    const double spread = double(n) / sigma;
    std::vector<double> weights(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        const double distance = double(j) - peak;
        weights[std::size_t(j)] = std::exp(-(distance * distance) / (2 * spread * spread));
    }
    return extendedOnePlot(QStringLiteral("ALMA"), input.windowWeighted(weights), true);
}

// Weights follow a raised cosine, light at both ends and heaviest in the middle. Length 5 gives
// 0.08, 0.54, 1, 0.54, 0.08, so the newest bar counts as little as the oldest and the line trails
// the price by about half a window.
NativeStudyPlots extendedHamming(const ExtendedStudyInput& input)
{
    const int n = input.length;
    std::vector<double> weights(std::size_t(n), 1.0);
    // A single-bar window keeps its weight of 1 and plots the close itself. The cosine formula
    // would divide 0 by 0 there.
    if (n > 1) {
        for (int j = 0; j < n; ++j) {
            weights[std::size_t(j)] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(j) / double(n - 1));
        }
    }
    return extendedOnePlot(QStringLiteral("Hamming"), input.windowWeighted(weights), true);
}

// An exponential average whose speed follows how directly the price moved. Each bar compares the
// net move over n bars with the sum of the single steps and places the smoothing constant between
// the slow and the fast one accordingly.
NativeStudyPlots extendedAdaptive(const ExtendedStudyInput& input)
{
    const int n = input.length;
    const int fast = input.period("fast", 2);
    const int slow = input.period("slow", 30);
    // With the defaults the slow constant is 2/31 ≈ 0.065 and the fast one 2/3 ≈ 0.667, so the
    // range between them is about 0.602.
    const double slowConstant = 2.0 / (slow + 1);
    const double constantRange = 2.0 / (fast + 1) - slowConstant;
    const Series& close = input.close;
    const Series volatility =
        series::rollingSum(series::mapSeries(series::change(close), [](double step) { return std::abs(step); }), n);

    Series result = series::emptySeries(input.count());
    double average = extendedNaN;
    // Starts at bar n because the net move reads the close n bars back.
    for (std::size_t i = std::size_t(n); i < close.size(); ++i) {
        if (!std::isfinite(volatility[i])) {
            continue;
        }
        // The first value is smoothed from the previous close, so the line begins near the price
        // instead of needing a warm-up of its own.
        if (!std::isfinite(average)) {
            average = close[i - 1];
        }
        // A market that did not move over the window has no direction either.
        const double efficiency =
            volatility[i] == 0 ? 0.0 : std::abs(close[i] - close[i - std::size_t(n)]) / volatility[i];
        // The net move cannot exceed the path, so efficiency stays within 0 to 1 apart from
        // rounding. A net move of 3 over a path of 6 gives 0.5 and a constant of about 0.366.
        const double constant = efficiency * constantRange + slowConstant;
        // Squaring the constant slows quiet markets far more than trending ones: with the defaults
        // a straight move closes about 44% of the gap per bar, a market going nowhere about 0.4%.
        average = average + constant * constant * (close[i] - average);
        result[i] = average;
    }
    return extendedOnePlot(QStringLiteral("Adaptive MA"), std::move(result), true);
}

// Seeds from the simple average, then moves towards the close by a share that depends on the ratio
// of close to line. At length 14, a line of 100 and a close of 110 divide the gap by 12.3 and rise
// 0.81; a close of 90 divides it by 5.5 and falls 1.81. The line thus drops faster than it climbs.
NativeStudyPlots extendedMcGinley(const ExtendedStudyInput& input)
{
    const int n = input.length;
    const Series& close = input.close;
    const Series base = series::sma(close, n);
    Series result = series::emptySeries(input.count());
    double value = extendedNaN;
    for (std::size_t i = 0; i < close.size(); ++i) {
        // Until the simple average has its first finite value, the line repeats what the average
        // holds, so the warm-up bars stay empty. After that the recursion feeds on its own last
        // value.
        if (!std::isfinite(value)) {
            value = base[i];
        } else {
            // At a value of 0 the ratio has no meaning: the line jumps to the
            // close instead of dividing by zero.
            const double factor = value == 0 ? 0.0 : 0.6 * n * std::pow(close[i] / value, 4);
            // The fourth power cannot be negative, so this catches a factor of 0, from a line at 0
            // or a close at 0, before the division below.
            if (factor <= 0) {
                value = close[i];
            } else {
                value = value + (close[i] - value) / factor;
            }
        }
        result[i] = value;
    }
    return extendedOnePlot(QStringLiteral("McGinley"), std::move(result), true);
}

// One plot per length, named by `prefix` and the length in decimal digits;
// a repeated length replaces its earlier plot.
template <typename Average>
NativeStudyPlots extendedRibbon(const QString& prefix, std::span<const int> lengths, Average&& average)
{
    NativeStudyPlots result;
    for (const int length : lengths) {
        result.plots.insert(prefix + QString::number(length), average(length));
    }
    result.overlay = true;
    return result;
}

// The twelve lengths are fixed, six short and six long ones, and the study's `length` input plays
// no part.
NativeStudyPlots extendedGuppy(const ExtendedStudyInput& input)
{
    static constexpr int lengths[] = {3, 5, 8, 10, 12, 15, 30, 35, 40, 45, 50, 60};
    return extendedRibbon(QStringLiteral("EMA "), lengths,
                          [&](int length) { return series::exponential(input.close, length); });
}

// Plot names follow the chosen periods: the defaults give "MA 20", "MA 50" and "MA 200". Two equal
// periods share a name, so fewer than three plots come back.
NativeStudyPlots extendedMultiple(const ExtendedStudyInput& input)
{
    const int lengths[] = {input.period("fast", 20), input.period("medium", 50), input.period("slow", 200)};
    return extendedRibbon(QStringLiteral("MA "), lengths, [&](int length) { return series::sma(input.close, length); });
}

// Highs and lows are averaged separately over the same length, so the distance between the lines
// is the average bar range.
NativeStudyPlots extendedChannel(const ExtendedStudyInput& input)
{
    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("High"), series::sma(input.high, input.length));
    result.plots.insert(QStringLiteral("Low"), series::sma(input.low, input.length));
    result.overlay = true;
    return result;
}

// Every series is stored at the bar it was calculated from. The shift forward or back exists only
// as an offset beside the plot, and the values themselves never move.
NativeStudyPlots extendedIchimoku(const ExtendedStudyInput& input)
{
    const int conversionLength = input.period("conversion", 9);
    const int baseLength = input.period("base", 26);
    const int displacement = input.period("displacement", 26);
    const int spanBLength = input.period("spanB", 52);
    Series conversion = extendedMidRange(input, conversionLength);
    Series base = extendedMidRange(input, baseLength);
    // Must come before the two inserts below, which move conversion and base away.
    Series leadingA = series::zipSeries(conversion, base, [](double c, double b) { return (c + b) / 2; });

    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("Conversion"), std::move(conversion));
    result.plots.insert(QStringLiteral("Base"), std::move(base));
    result.plots.insert(QStringLiteral("Leading A"), std::move(leadingA));
    result.plots.insert(QStringLiteral("Leading B"), extendedMidRange(input, spanBLength));
    result.plots.insert(QStringLiteral("Lagging"), input.close);
    result.overlay = true;
    // A positive offset draws later and a negative one earlier: by default the Leading lines sit
    // 26 bars ahead and the Lagging close 26 bars behind.
    result.offsets.insert(QStringLiteral("Leading A"), displacement);
    result.offsets.insert(QStringLiteral("Leading B"), displacement);
    result.offsets.insert(QStringLiteral("Lagging"), -displacement);
    return result;
}

// All three lines smooth the bar midpoints rather than the closes, with fixed lengths and fixed
// forward shifts. The slowest line is also shifted furthest; the `length` input is not read.
NativeStudyPlots extendedAlligator(const ExtendedStudyInput& input)
{
    const Series median = extendedMedian(input);
    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("Jaw"), series::exponential(median, 13, {.wilder = true}));
    result.plots.insert(QStringLiteral("Teeth"), series::exponential(median, 8, {.wilder = true}));
    result.plots.insert(QStringLiteral("Lips"), series::exponential(median, 5, {.wilder = true}));
    result.overlay = true;
    result.offsets.insert(QStringLiteral("Jaw"), 8);
    result.offsets.insert(QStringLiteral("Teeth"), 5);
    result.offsets.insert(QStringLiteral("Lips"), 3);
    return result;
}

// Each bar from the fifth on checks whether the bar two before it stands strictly beyond two
// neighbours on either side. For highs 1, 2, 5, 3, 2 the value 5 is stored at bar 4, when it
// becomes known.
NativeStudyPlots extendedFractal(const ExtendedStudyInput& input)
{
    const Series& high = input.high;
    const Series& low = input.low;
    Series upper = series::emptySeries(input.count());
    Series lower = series::emptySeries(input.count());
    // A fractal is known two bars after its centre; equal neighbours mark
    // none, so a flat top is no turning point.
    for (std::size_t i = 4; i < input.count(); ++i) {
        const double top = high[i - 2];
        if (top > high[i - 4] && top > high[i - 3] && top > high[i - 1] && top > high[i]) {
            upper[i] = top;
        }
        const double bottom = low[i - 2];
        if (bottom < low[i - 4] && bottom < low[i - 3] && bottom < low[i - 1] && bottom < low[i]) {
            lower[i] = bottom;
        }
    }
    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("Upper fractal"), std::move(upper));
    result.plots.insert(QStringLiteral("Lower fractal"), std::move(lower));
    result.overlay = true;
    // Draws each mark back on the centre bar it belongs to, two bars before the bar that stores
    // it. This must stay equal to the i − 2 in the loop.
    result.offsets.insert(QStringLiteral("Upper fractal"), -2);
    result.offsets.insert(QStringLiteral("Lower fractal"), -2);
    return result;
}

// Two queues carry the highest high and the lowest low, so cost grows with the bars and not with
// how many fall into a year. There is no warm-up: until 364 days of history exist, each value
// covers the bars there are.
NativeStudyPlots extendedYearRange(const ExtendedStudyInput& input)
{
    const BarList& bars = input.bars;
    const Series& high = input.high;
    const Series& low = input.low;
    const std::size_t count = input.count();
    ExtendedMonotoneQueue highest(count);
    ExtendedMonotoneQueue lowest(count);
    Series highs(count);
    Series lows(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The window is measured in time, not bars: a chart of any timeframe
        // looks back 364 days, the bar exactly that far back included.
        const double cutoff = bars[qsizetype(i)].time() - extendedYearSeconds;
        const auto outside = [&](std::size_t position) { return bars[qsizetype(position)].time() < cutoff; };
        highest.dropWhile(outside);
        lowest.dropWhile(outside);
        highest.push(i, [&](std::size_t position) { return high[position] <= high[i]; });
        lowest.push(i, [&](std::size_t position) { return low[position] >= low[i]; });
        // The current bar has just been pushed, so the front exists even after a gap that emptied
        // the rest of the window.
        highs[i] = high[highest.front()];
        lows[i] = low[lowest.front()];
    }
    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("High"), std::move(highs));
    result.plots.insert(QStringLiteral("Low"), std::move(lows));
    result.overlay = true;
    return result;
}

// One pass gathers the high, low and close of each day and turns them into levels when the first
// bar of a later day arrives. The levels then hold for that whole day, so no bar is given levels
// drawn from its own unfinished day.
NativeStudyPlots extendedPivots(const ExtendedStudyInput& input)
{
    const double sessionOffset = input.scalar("sessionOffsetSeconds", 0.0);
    const BarList& bars = input.bars;
    const std::size_t count = input.count();
    constexpr int levelCount = 7;
    Series plots[levelCount];
    for (Series& plot : plots) {
        plot = series::emptySeries(count);
    }

    bool dayStarted = false;
    bool levelsKnown = false;
    double day = 0;
    double dayHigh = 0;
    double dayLow = 0;
    double dayClose = 0;
    double levels[levelCount] = {};
    for (std::size_t i = 0; i < count; ++i) {
        // A positive offset starts the day earlier: with 7,200 seconds a bar at 22:00 already
        // counts to the next day. Floor, unlike truncation, also numbers times before zero
        // correctly.
        const double barDay = std::floor((bars[qsizetype(i)].time() + sessionOffset) / extendedDaySeconds);
        // Bar times rise, so a finished day never comes back and one set of running values is
        // enough.
        if (dayStarted && barDay == day) {
            dayHigh = std::max(dayHigh, input.high[i]);
            dayLow = std::min(dayLow, input.low[i]);
        } else {
            // A day without bars leaves nothing to compute from: the levels
            // stay those of the last day that traded.
            if (dayStarted) {
                const double h = dayHigh;
                const double l = dayLow;
                const double p = (h + l + dayClose) / 3;
                // The slots follow the order of `names` below, which labels them by index. A day
                // with high 12, low 8 and close 10 gives a pivot of 10, then 12 and 8, 14 and 6,
                // 16 and 4.
                levels[0] = p;
                levels[1] = 2 * p - l;
                levels[2] = 2 * p - h;
                levels[3] = p + h - l;
                levels[4] = p - h + l;
                levels[5] = 2 * (p - l) + h;
                levels[6] = l - 2 * (h - p);
                levelsKnown = true;
            }
            dayStarted = true;
            day = barDay;
            dayHigh = input.high[i];
            dayLow = input.low[i];
        }
        // Has to follow the block above: on the first bar of a new day that block still needs the
        // last close of the day before.
        dayClose = input.close[i];
        // The first day on the chart has no earlier day to draw on and stays empty.
        if (levelsKnown) {
            for (int level = 0; level < levelCount; ++level) {
                plots[level][i] = levels[level];
            }
        }
    }

    static const char* const names[levelCount] = {"Pivot", "R1", "S1", "R2", "S2", "R3", "S3"};
    NativeStudyPlots result;
    for (int level = 0; level < levelCount; ++level) {
        result.plots.insert(QString::fromLatin1(names[level]), std::move(plots[level]));
    }
    result.overlay = true;
    return result;
}

// The oscillators, volatility stops and regression-error studies.

NativeStudyPlots extendedAroon(const ExtendedStudyInput& input)
{
    const int n = input.length;
    input.boundedWindow(std::size_t(n));
    const Series& high = input.high;
    const Series& low = input.low;
    const std::size_t count = input.count();
    Series up = series::emptySeries(count);
    Series down = series::emptySeries(count);
    // The window holds n + 1 bars; of equal extremes the later counts, which
    // the queues' eviction of equal values gives.
    ExtendedMonotoneQueue highest(count);
    ExtendedMonotoneQueue lowest(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The sum stands on the position's side because i − n would wrap round on the first n
        // bars, being unsigned.
        const auto outside = [&](std::size_t position) { return position + std::size_t(n) < i; };
        highest.dropWhile(outside);
        lowest.dropWhile(outside);
        highest.push(i, [&](std::size_t position) { return high[position] <= high[i]; });
        lowest.push(i, [&](std::size_t position) { return low[position] >= low[i]; });
        if (i >= std::size_t(n)) {
            // Measures how recent the high is: 100 when it is the current bar, 0 when it lies n
            // bars back. With length 14 and a high three bars ago it is 11 × 100 / 14 ≈ 78.6.
            up[i] = double(n - int(i - highest.front())) * 100 / n;
            down[i] = double(n - int(i - lowest.front())) * 100 / n;
        }
    }
    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("Up"), std::move(up));
    result.plots.insert(QStringLiteral("Down"), std::move(down));
    return result;
}

// Serves two names in the table below, so a change here alters both studies.
NativeStudyPlots extendedDirectional(const ExtendedStudyInput& input)
{
    const int n = input.length;
    const Series& high = input.high;
    const Series& low = input.low;
    const std::size_t count = input.count();
    Series plusMove = series::emptySeries(count);
    Series minusMove = series::emptySeries(count);
    for (std::size_t i = 1; i < count; ++i) {
        const double up = high[i] - high[i - 1];
        const double down = low[i - 1] - low[i];
        // Only the larger move counts, and only when positive. A high up by 3 with a low down by 1
        // gives 3 and 0; equal moves, or a bar inside the previous one, give 0 on both sides.
        plusMove[i] = up > down && up > 0 ? up : 0.0;
        minusMove[i] = down > up && down > 0 ? down : 0.0;
    }
    // The range is smoothed with the same length and method as the moves, so that the ratios
    // compare like with like.
    const Series range = series::exponential(input.trueRange(), n, {.wilder = true});
    Series plus = NativeStudyFrame::ratio(series::exponential(plusMove, n, {.wilder = true}), range, 100);
    Series minus = NativeStudyFrame::ratio(series::exponential(minusMove, n, {.wilder = true}), range, 100);
    // The share of the two lines' sum that their difference makes up: 30 and 10 give 50. When both
    // are 0 there is no direction, and 0 stands in for 0/0.
    const Series spread = series::zipSeries(plus, minus, [](double p, double m) {
        const double sum = p + m;
        return sum == 0 ? 0.0 : std::abs(p - m) * 100 / sum;
    });
    const int smoothing = input.period("smoothing", 14);

    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("+DI"), std::move(plus));
    // The name starts with the minus sign U+2212, not the ASCII hyphen. A lookup typed with a
    // hyphen will not find this plot.
    result.plots.insert(QStringLiteral("\u2212DI"), std::move(minus));
    result.plots.insert(QStringLiteral("ADX"), series::exponential(spread, smoothing, {.wilder = true}));
    return result;
}

NativeStudyPlots extendedCommodityChannel(const ExtendedStudyInput& input)
{
    const int n = input.length;
    input.boundedWindow(std::size_t(n));
    const std::size_t count = input.count();
    Series typical(count);
    for (std::size_t i = 0; i < count; ++i) {
        typical[i] = (input.high[i] + input.low[i] + input.close[i]) / 3;
    }
    const Series average = series::sma(typical, n);
    Series result = series::emptySeries(count);
    for (std::size_t i = std::size_t(n) - 1; i < count; ++i) {
        const double mean = average[i];
        // Sums the distances from the mean; the final formula divides by n. Typical prices 10, 11,
        // 15 have mean 12 and distances summing to 6, so the last bar gives 3 / (6 × 0.015 / 3) =
        // 100.
        double deviation = 0;
        bool flat = true;
        for (std::size_t k = i + 1 - std::size_t(n); k <= i; ++k) {
            deviation += std::abs(typical[k] - mean);
            // Compares exactly, against the newest bar, so a single different price makes the
            // window count as moving.
            flat = flat && typical[k] == typical[i];
        }
        // A window of equal prices sits on its average. The running average
        // carries the rounding of earlier bars, which would otherwise leave a
        // deviation of a few ulps and turn that nothing into ±66.7.
        result[i] = flat || deviation == 0 ? 0.0 : (typical[i] - mean) / (deviation * 0.015 / n);
    }
    return extendedOnePlot(QStringLiteral("CCI"), std::move(result), false);
}

NativeStudyPlots extendedFisher(const ExtendedStudyInput& input)
{
    const int n = input.length;
    const Series median = extendedMedian(input);
    const Series highest = series::extreme(median, n);
    const Series lowest = series::extreme(median, n, {.maximum = false});
    Series result = series::emptySeries(input.count());
    // Both values carry over from bar to bar, so each result depends on all bars since the first
    // full window and the loop must run in time order.
    double value = 0;
    double fisher = 0;
    for (std::size_t i = std::size_t(n) - 1; i < median.size(); ++i) {
        // Where the midpoint lies within its recent range, from −0.5 at the bottom to 0.5 at the
        // top. A flat range would divide by zero and counts as the middle.
        const double position =
            highest[i] == lowest[i] ? 0.0 : (median[i] - lowest[i]) / (highest[i] - lowest[i]) - 0.5;
        // Kept off ±1, where the logarithm would run to infinity.
        value = std::clamp(0.66 * position + 0.67 * value, -0.999, 0.999);
        // Half of the previous result is carried on. A first bar at the top of its range has value
        // 0.33 and plots about 0.34; a second one has value 0.55 and plots about 0.79.
        fisher = 0.5 * std::log((1 + value) / (1 - value)) + 0.5 * fisher;
        result[i] = fisher;
    }
    return extendedOnePlot(QStringLiteral("Fisher"), std::move(result), false);
}

// Works in two stages: first a stop one scaled average range away from the recent extreme, then
// the extreme of those stops over stopLength bars.
NativeStudyPlots extendedChandeKroll(const ExtendedStudyInput& input)
{
    const int atrLength = input.period("atrLength", 10);
    const Series range = series::exponential(input.trueRange(), atrLength, {.wilder = true});
    const Series distance =
        series::mapSeries(range, [&](double atr) { return atr * input.scalar("multiplier", 1.0); });
    const int n = input.length;
    // A recent high of 100 with an average range of 2 and multiplier 1 gives 98. The short side
    // mirrors this by adding the distance to the lowest low.
    const Series highStop = NativeStudyFrame::sub(series::extreme(input.high, n), distance);
    const Series lowStop = extendedSum(series::extreme(input.low, n, {.maximum = false}), distance);
    const int stopLength = input.period("stopLength", 9);

    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("Long stop"), series::extreme(highStop, stopLength));
    result.plots.insert(QStringLiteral("Short stop"), series::extreme(lowStop, stopLength, {.maximum = false}));
    result.overlay = true;
    return result;
}

// Walks the bars once, carrying a side and the last two bands. Each bar sets bands around its
// midpoint, holds or resets them, may switch side, and plots just the band of the side it ends on.
NativeStudyPlots extendedSuperTrend(const ExtendedStudyInput& input)
{
    const int atrLength = input.period("atrLength", 10);
    const Series range = series::exponential(input.trueRange(), atrLength, {.wilder = true});
    const double multiplier = input.scalar("multiplier", 3.0);
    const Series& close = input.close;
    const std::size_t count = input.count();
    Series bull = series::emptySeries(count);
    Series bear = series::emptySeries(count);
    Series direction = series::emptySeries(count);

    // The line starts on the up side, and the first bar with a range keeps it there, because a
    // switch needs bands from an earlier bar.
    bool upSide = true;
    double previousUpper = extendedNaN;
    double previousLower = extendedNaN;
    for (std::size_t i = 0; i < count; ++i) {
        const double atr = range[i];
        if (!std::isfinite(atr)) {
            continue;
        }
        const double middle = (input.high[i] + input.low[i]) / 2;
        const double basicUpper = middle + atr * multiplier;
        const double basicLower = middle - atr * multiplier;
        // A band only tightens, unless the last close broke through it.
        const bool keepUpper = std::isfinite(previousUpper) && basicUpper >= previousUpper
                               && (i == 0 || close[i - 1] <= previousUpper);
        const bool keepLower = std::isfinite(previousLower) && basicLower <= previousLower
                               && (i == 0 || close[i - 1] >= previousLower);
        // With a previous upper band of 105 and a last close of 103, a new band of 107 is held at
        // 105 and one of 104 is taken. Had the last close been 106, the 107 would be taken.
        const double upper = keepUpper ? previousUpper : basicUpper;
        const double lower = keepLower ? previousLower : basicLower;
        if (std::isfinite(previousUpper) && std::isfinite(previousLower)) {
            // The close is tested against this bar's band, after holding or resetting. On a switch
            // the old side's plot stops and the other starts on the same bar, leaving no bar with
            // both.
            if (upSide && close[i] < lower) {
                upSide = false;
            } else if (!upSide && close[i] > upper) {
                upSide = true;
            }
        }
        direction[i] = upSide ? 1.0 : -1.0;
        if (upSide) {
            bull[i] = lower;
        } else {
            bear[i] = upper;
        }
        // The held bands are stored, not the basic ones. Otherwise a band could drift back out on
        // the next bar.
        previousUpper = upper;
        previousLower = lower;
    }

    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("Bull"), std::move(bull));
    result.plots.insert(QStringLiteral("Bear"), std::move(bear));
    result.plots.insert(QStringLiteral("Direction"), std::move(direction));
    result.overlay = true;
    return result;
}

// (x[i] + 2·x[i−1] + 2·x[i−2] + x[i−3])/6 from bar 3 on.
template <typename Value>
Series extendedSymmetricWeighted(std::size_t count, Value&& value)
{
    // The first three bars lack a full set of four values and stay NaN. The weights 1, 2, 2, 1 add
    // up to the divisor 6.
    Series result = series::emptySeries(count);
    for (std::size_t i = 3; i < count; ++i) {
        result[i] = (value(i) + 2 * value(i - 1) + 2 * value(i - 2) + value(i - 3)) / 6;
    }
    return result;
}

// Compares where bars close relative to their open with how far they range. Both parts are
// smoothed and averaged before the division, so one bar without any range does not by itself make
// the divisor zero.
NativeStudyPlots extendedVigor(const ExtendedStudyInput& input)
{
    const int n = input.length;
    const std::size_t count = input.count();
    const Series numerator =
        extendedSymmetricWeighted(count, [&](std::size_t i) { return input.close[i] - input.open[i]; });
    const Series denominator =
        extendedSymmetricWeighted(count, [&](std::size_t i) { return input.high[i] - input.low[i]; });
    Series vigor = NativeStudyFrame::ratio(series::sma(numerator, n), series::sma(denominator, n));
    // Reads vigor before it is moved into the plots below. A NaN in any of its four terms makes
    // the sum NaN, so the signal starts three bars after the line.
    Series signal = extendedSymmetricWeighted(count, [&](std::size_t i) { return vigor[i]; });

    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("Vigor"), std::move(vigor));
    result.plots.insert(QStringLiteral("Signal"), std::move(signal));
    return result;
}

// Splits the deviation of the closes into rising and falling bars, smooths both and plots the
// rising share in percent: averages of 3 and 1 give 75.
NativeStudyPlots extendedVolatilityIndex(const ExtendedStudyInput& input)
{
    const int deviationLength = input.period("deviationLength", 10);
    const Series& close = input.close;
    const Series deviation = series::deviation(close, deviationLength);
    const std::size_t count = input.count();
    Series up = series::emptySeries(count);
    Series down = series::emptySeries(count);
    for (std::size_t i = 1; i < count; ++i) {
        if (std::isfinite(deviation[i])) {
            // An unchanged close puts 0 on both sides, so it dilutes both averages equally. Bars
            // without a deviation stay NaN instead of counting as 0.
            up[i] = close[i] > close[i - 1] ? deviation[i] : 0.0;
            down[i] = close[i] < close[i - 1] ? deviation[i] : 0.0;
        }
    }
    const int n = input.length;
    const Series rising = series::exponential(up, n, {.wilder = true});
    const Series falling = series::exponential(down, n, {.wilder = true});
    // Closes that never move are neither rising nor falling: the midpoint.
    return extendedOnePlot(QStringLiteral("RVI"), series::zipSeries(rising, falling, [](double u, double d) {
                               return u + d == 0 ? 50.0 : u * 100 / (u + d);
                           }),
                           false);
}

// The fitted line of the close over `length` bars and the standard error of
// its residuals.
struct ExtendedRegressionError {
    // The line's value at the newest bar of each window, not the whole line.
    Series fitted;
    Series error;
};

ExtendedRegressionError extendedRegressionError(const ExtendedStudyInput& input)
{
    const int n = input.length;
    input.boundedWindow(std::size_t(n));
    // The error divides by n − 2, which needs at least three bars to be positive.
    if (n < 3) {
        throw ChartArgumentError(QStringLiteral("At least three samples are needed for standard error"));
    }
    const Series& close = input.close;
    ExtendedRegressionError result{series::regression(close, n), series::emptySeries(input.count())};
    // The end value and the slope together rebuild every point of the fitted line, so the points
    // need not be stored.
    const Series slope = series::regression(close, n, {.slope = true});
    for (std::size_t i = std::size_t(n) - 1; i < close.size(); ++i) {
        const double* window = close.data() + (i + 1 - std::size_t(n));
        double squares = 0;
        for (int k = 0; k < n; ++k) {
            // Steps back from the line's end by one slope per bar. Closes 1, 2, 6 have slope 2.5
            // and end value 5.5, hence a line of 0.5, 3, 5.5 and residuals 0.5, −1, 0.5.
            const double residual = window[k] - (result.fitted[i] - slope[i] * double(n - 1 - k));
            squares += residual * residual;
        }
        // Two samples are used up by the fitted slope and level, hence n − 2. The example above
        // has squares of 1.5 over 1, an error of about 1.22.
        result.error[i] = std::sqrt(std::max(squares / (n - 2), 0.0));
    }
    return result;
}

NativeStudyPlots extendedStandardError(const ExtendedStudyInput& input)
{
    return extendedOnePlot(QStringLiteral("Error"), extendedRegressionError(input).error, false);
}

NativeStudyPlots extendedErrorBands(const ExtendedStudyInput& input)
{
    ExtendedRegressionError regression = extendedRegressionError(input);
    const Series width =
        series::mapSeries(regression.error, [&](double error) { return error * input.scalar("multiplier", 2.0); });
    // Both bands are formed before the fitted line is moved into the result.
    Series upper = extendedSum(regression.fitted, width);
    Series lower = NativeStudyFrame::sub(regression.fitted, width);
    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("Regression"), std::move(regression.fitted));
    result.plots.insert(QStringLiteral("Upper"), std::move(upper));
    result.plots.insert(QStringLiteral("Lower"), std::move(lower));
    result.overlay = true;
    return result;
}

using ExtendedStudy = NativeStudyPlots (*)(const ExtendedStudyInput& input);

// Pairs a study's name with its function. The name is compared as Latin-1 text and with exact
// case, so it must stay within that character set.
struct ExtendedStudyEntry {
    const char* name;
    ExtendedStudy calculate;
};

// Tried in this order; the first exact name wins.
constexpr ExtendedStudyEntry extendedStudyTable[] = {
    {"Arnaud Legoux Moving Average", extendedArnaudLegoux},
    {"Moving Average Hamming", extendedHamming},
    {"Moving Average Adaptive", extendedAdaptive},
    {"McGinley Dynamic", extendedMcGinley},
    {"Guppy Multiple Moving Average", extendedGuppy},
    {"Moving Average Multiple", extendedMultiple},
    {"Moving Average Channel", extendedChannel},
    {"Aroon", extendedAroon},
    {"Average Directional Index", extendedDirectional},
    {"Directional Movement", extendedDirectional},
    {"Commodity Channel Index", extendedCommodityChannel},
    {"Fisher Transform", extendedFisher},
    {"Chande Kroll Stop", extendedChandeKroll},
    {"SuperTrend", extendedSuperTrend},
    {"Ichimoku Cloud", extendedIchimoku},
    {"Williams Alligator", extendedAlligator},
    {"Williams Fractal", extendedFractal},
    {"52 Week High/Low", extendedYearRange},
    {"Pivot Points Standard", extendedPivots},
    {"Relative Vigor Index", extendedVigor},
    {"Relative Volatility Index", extendedVolatilityIndex},
    {"Standard Error", extendedStandardError},
    {"Standard Error Bands", extendedErrorBands},
};

} // namespace extended_studies_detail

// Finds the study by name and runs it on one shared input. An unknown name returns no value, which
// lets the caller try elsewhere, while errors thrown by a study pass straight through.
std::optional<NativeStudyPlots> NativeStudyEngine::extendedStudy(const QString& name, const BarList& bars,
                                                                 const Json& numericInputs, const Series& source,
                                                                 const Series& open, const Series& high,
                                                                 const Series& low)
{
    using namespace extended_studies_detail;
    // Resolved once for all studies with a default of 14, even for those that use lengths of their
    // own.
    const int length = study_engine::readPeriod(numericInputs, "length", 14);
    for (const ExtendedStudyEntry& entry : extendedStudyTable) {
        if (name == QLatin1String(entry.name)) {
            // Filled by position: the source takes the place of the close.
            const ExtendedStudyInput input{bars, numericInputs, source, open, high, low, length};
            NativeStudyPlots plots = entry.calculate(input);
            // Holds for the whole table: the studies read prices and bar times, never volume.
            plots.volumeDerived = false;
            return plots;
        }
    }
    return std::nullopt;
}

} // namespace velk::workspace
