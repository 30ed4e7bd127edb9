// The additional studies, tried after every other family: oscillators built on
// rates of change, correlations and ranks, a volatility estimator and a
// volatility stop, the swing index, Parabolic SAR, the Klinger oscillator and
// the Chop Zone; and five names that need data no chart has, which always
// fail with their sentence.
//
// Three studies rescan a window on every bar (rolling correlation, rank
// correlation, percent rank). Their cost is bounded by a budget of window ×
// bars, which with the engine's bar limit keeps one calculation within a few
// tens of millions of steps.

#include "workspace/core/native_chart/studies/study_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace velk::workspace {

namespace additional_studies_detail {

constexpr double additionalStudyNaN = std::numeric_limits<double>::quiet_NaN();
// The limit itself is still allowed: a window of 100 passes with 240,000 bars and fails with one
// more.
constexpr double additionalStudyBudget = 24'000'000;

// The elements of an initializer list are const, so each series is copied into the result here,
// even when the caller moved it into the list.
NativeStudyPlots additionalStudyPlots(std::initializer_list<std::pair<QString, Series>> plots, bool overlay = false,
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

// Fails when a window of `window` bars rescanned on every bar would exceed the
// calculation budget.
void additionalStudyBound(int window, std::size_t bars)
{
    // Both factors are widened to double before the product, so a long window over many bars
    // cannot overflow an integer.
    if (double(window) * double(bars) > additionalStudyBudget) {
        throw NativeStudyUnavailable(QStringLiteral("The selected study window exceeds the native calculation budget"));
    }
}

// (close[i]/close[i−n] − 1)·100; NaN before bar n and where close[i−n] is 0.
Series additionalStudyRoc(const Series& close, int n)
{
    Series result = series::emptySeries(close.size());
    // Starting at n keeps i − n from wrapping below zero. A series of n bars or fewer never enters
    // the loop and stays all NaN.
    for (std::size_t i = std::size_t(n); i < close.size(); ++i) {
        const double earlier = close[i - std::size_t(n)];
        // A NaN passes this test and carries through the division to a NaN result, so only zero
        // needs the guard. A move from 100 to 110 gives 10.
        if (earlier != 0) {
            result[i] = (close[i] / earlier - 1) * 100;
        }
    }
    return result;
}

// The correlation coefficient of x and y over each full window of n bars,
// from sums centred on the window's means, clamped to [−1, 1]; NaN where a
// window has a missing value or no spread.
Series additionalStudyCorrelation(const Series& x, const Series& y, int n)
{
    additionalStudyBound(n, x.size());
    Series result = series::emptySeries(x.size());
    const std::size_t window = std::size_t(n);
    std::size_t missing = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The boolean counts as 0 or 1. After the leaving bar is taken off below, the counter
        // covers exactly the window ending at i, and a bar counts once even if both of its values
        // are missing.
        missing += !std::isfinite(x[i]) || !std::isfinite(y[i]);
        if (i >= window) {
            missing -= !std::isfinite(x[i - window]) || !std::isfinite(y[i - window]);
        }
        if (i + 1 < window || missing > 0) {
            continue;
        }
        const std::size_t first = i + 1 - window;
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
        // A window of one bar, or one where either series is constant, has a zero sum of squares
        // and would divide by zero. For x = 1, 2, 3 and y = 2, 4, 6 the sums are 2, 8 and 4,
        // giving 4 / √16 = 1.
        if (sxx > 0 && syy > 0) {
            // Rounding can push the quotient of a perfect fit slightly beyond 1, hence the clamp.
            result[i] = std::clamp(sxy / std::sqrt(sxx * syy), -1.0, 1.0);
        }
    }
    return result;
}

// Reads the numeric inputs with the engine's own readers. A frame without
// bars checks nothing twice and reads `length` first, as every study here
// must.
NativeStudyFrame additionalStudyInputs(const QString& name, const Json& numericInputs)
{
    return NativeStudyFrame(name, BarList(), numericInputs, Json::object());
}

// Holds references only, so it must not outlive the series it was built from. It is filled by
// position, and the order here (close before open) has to match the initializer in
// additionalStudy.
struct AdditionalStudyBars {
    const Series& close;
    const Series& open;
    const Series& high;
    const Series& low;
    const Series& volume;
};

// Correlates the closes with their own bar numbers, so a perfectly straight rise gives 1 and a
// straight fall −1. Shifting all positions by a constant would not alter the result, so the window
// needs no numbering of its own.
NativeStudyPlots additionalStudyTrendStrength(const NativeStudyFrame& inputs, const AdditionalStudyBars& bars)
{
    Series positions(bars.close.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        positions[i] = double(i);
    }
    return additionalStudyPlots({{QStringLiteral("Strength"), additionalStudyCorrelation(bars.close, positions, inputs.length())}});
}

NativeStudyPlots additionalStudyVortex(const NativeStudyFrame& inputs, const AdditionalStudyBars& bars)
{
    const int n = inputs.length();
    const std::size_t count = bars.close.size();
    const Series ranges = series::rollingSum(series::trueRange(bars.high, bars.low, bars.close), n);
    Series plus = series::emptySeries(count);
    Series minus = series::emptySeries(count);
    // Bar 0 has no predecessor and stays NaN. A window that includes it is therefore not summed,
    // and both lines start at bar n, although the true range already exists at bar 0.
    for (std::size_t i = 1; i < count; ++i) {
        plus[i] = std::abs(bars.high[i] - bars.low[i - 1]);
        minus[i] = std::abs(bars.low[i] - bars.high[i - 1]);
    }
    return additionalStudyPlots({{QStringLiteral("VI+"), NativeStudyFrame::ratio(series::rollingSum(plus, n), ranges)},
                                 {QString::fromUtf16(u"VI\u2212"), NativeStudyFrame::ratio(series::rollingSum(minus, n), ranges)}});
}

// Compares buying pressure with the true range over three periods and blends the three ratios 4 :
// 2 : 1. A value appears only where all three averages have one, so the longest period decides the
// first bar.
NativeStudyPlots additionalStudyUltimate(const NativeStudyFrame& inputs, const AdditionalStudyBars& bars)
{
    const int fast = inputs.period("fast", 7);
    const int medium = inputs.period("medium", 14);
    const int slow = inputs.period("slow", 28);
    const std::size_t count = bars.close.size();
    Series pressure = series::emptySeries(count);
    Series range = series::emptySeries(count);
    for (std::size_t i = 1; i < count; ++i) {
        const double previous = bars.close[i - 1];
        // Taking the previous close into the floor and the top counts a gap as part of the bar.
        // With previous close 10, high 12, low 11 and close 11.5 the floor is 10, the pressure 1.5
        // and the range 2.
        const double floor = std::min(bars.low[i], previous);
        pressure[i] = bars.close[i] - floor;
        range[i] = std::max(bars.high[i], previous) - floor;
    }
    const auto average = [&](int n) {
        return NativeStudyFrame::ratio(series::rollingSum(pressure, n), series::rollingSum(range, n));
    };
    // The blend takes two zips because zipSeries joins two series at a time. Dividing by 7, the
    // sum of the weights, brings it back to a percentage: three averages of 0.5 give (2 + 1 + 0.5)
    // · 100 / 7 = 50.
    const Series weighted = series::zipSeries(average(fast), average(medium), [](double a, double b) { return 4 * a + 2 * b; });
    return additionalStudyPlots({{QStringLiteral("Ultimate"), series::zipSeries(weighted, average(slow), [](double a, double b) {
                                      return (a + b) * 100 / 7;
                                  })}});
}

// Adds four smoothed rates of change with weights 1 to 4. With the default periods the fourth
// decides the start: its rate begins at bar 30, its average at bar 44, and the 9-bar signal at bar
// 52.
NativeStudyPlots additionalStudyKnowSureThing(const NativeStudyFrame& inputs, const AdditionalStudyBars& bars)
{
    Series kst;
    constexpr const char* rocKeys[] = {"roc1", "roc2", "roc3", "roc4"};
    constexpr const char* smaKeys[] = {"sma1", "sma2", "sma3", "sma4"};
    constexpr int rocDefaults[] = {10, 15, 20, 30};
    constexpr int smaDefaults[] = {10, 10, 10, 15};
    for (int k = 0; k < 4; ++k) {
        const int rocLength = inputs.period(rocKeys[k], rocDefaults[k]);
        const int smaLength = inputs.period(smaKeys[k], smaDefaults[k]);
        const Series smoothed = series::sma(additionalStudyRoc(bars.close, rocLength), smaLength);
        const double weight = k + 1;
        // The first round assigns instead of zipping, because kst is still empty and zipSeries
        // throws on unequal lengths. The weight of the first term is 1, so nothing is lost.
        kst = k == 0 ? smoothed : series::zipSeries(kst, smoothed, [weight](double a, double b) { return a + weight * b; });
    }
    // The signal must be computed before kst is moved into the plots on the next line.
    Series signal = series::sma(kst, inputs.period("signal", 9));
    return additionalStudyPlots({{QStringLiteral("KST"), std::move(kst)}, {QStringLiteral("Signal"), std::move(signal)}});
}

// Builds a signed volume force per bar and takes the difference of its fast and slow exponential
// averages. The force starts at bar 1, so with the default periods the line begins at bar 55 and
// its signal at bar 67.
NativeStudyPlots additionalStudyKlinger(const NativeStudyFrame& inputs, const AdditionalStudyBars& bars)
{
    const int fast = inputs.period("fast", 34);
    const int slow = inputs.period("slow", 55);
    const int signalLength = inputs.period("signal", 13);
    const std::size_t count = bars.close.size();
    Series force = series::emptySeries(count);
    int trend = 1;
    double cumulative = 0;
    double previousMovement = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const double sum = bars.high[i] + bars.low[i] + bars.close[i];
        const double previousSum = bars.high[i - 1] + bars.low[i - 1] + bars.close[i - 1];
        const int previousTrend = trend;
        // An unchanged price sum keeps the trend of the bar before, so a flat bar does not end a
        // run.
        trend = sum > previousSum ? 1 : sum < previousSum ? -1 : trend;
        const double movement = bars.high[i] - bars.low[i];
        // While the trend holds, the bar ranges add up; when it turns, the total restarts from the
        // previous range plus this one. Ranges 2 and 3 in one trend give 5, and a turn on a range
        // of 4 then gives 3 + 4 = 7.
        cumulative = trend == previousTrend ? cumulative + movement : previousMovement + movement;
        // Bars without any range would give 0 / 0. Writing 0 instead of NaN matters because a
        // missing value makes the exponential averages start their seed again.
        force[i] = cumulative == 0 ? 0.0 : bars.volume[i] * trend * std::abs(2 * (movement / cumulative - 1)) * 100;
        previousMovement = movement;
    }
    Series klinger = NativeStudyFrame::sub(series::exponential(force, fast), series::exponential(force, slow));
    Series signal = series::exponential(klinger, signalLength);
    return additionalStudyPlots({{QStringLiteral("Klinger"), std::move(klinger)}, {QStringLiteral("Signal"), std::move(signal)}},
                                false, true);
}

// Averages three scores from 0 to 100: the strength of the close, the strength of its up and down
// streaks, and the rank of the latest one-bar change among the earlier ones. The two zips leave
// NaN until all three exist.
NativeStudyPlots additionalStudyConnors(const NativeStudyFrame& inputs, const AdditionalStudyBars& bars)
{
    const int rsiLength = inputs.period("rsiLength", 3);
    const int streakLength = inputs.period("streakLength", 2);
    const int rankLength = inputs.period("rankLength", 100);
    const Series& close = bars.close;
    const std::size_t count = close.size();
    // Positive values count rises in a row, negative ones falls, and an unchanged close returns to
    // 0. Closes 10, 11, 12, 12, 11 give 0, 1, 2, 0, −1.
    Series streak(count, 0.0);
    for (std::size_t i = 1; i < count; ++i) {
        if (close[i] > close[i - 1]) {
            // The max drops a falling streak before counting, so the first rise after −3 gives 1
            // and not −2. The min below does the same for falls.
            streak[i] = std::max(streak[i - 1], 0.0) + 1;
        } else if (close[i] < close[i - 1]) {
            streak[i] = std::min(streak[i - 1], 0.0) - 1;
        }
    }
    const Series closeStrength = series::rsi(close, rsiLength);
    const Series streakStrength = series::rsi(streak, streakLength);

    const Series changes = additionalStudyRoc(close, 1);
    additionalStudyBound(rankLength, count);
    Series rank = series::emptySeries(count);
    const std::size_t window = std::size_t(rankLength);
    // The change at bar 0 is NaN, so the first window may begin at bar 1 at the earliest, which
    // puts the first rank at window + 1.
    for (std::size_t i = window + 1; i < count; ++i) {
        const double current = changes[i];
        int below = 0;
        // The window ends before bar i, so the current change is not ranked against itself. Only
        // strictly smaller changes count: 40 of 100 give a rank of 40, and ties add nothing.
        for (std::size_t k = i - window; k < i; ++k) {
            below += changes[k] < current;
        }
        rank[i] = below * 100.0 / rankLength;
    }
    const Series sum = series::zipSeries(closeStrength, streakStrength, [](double a, double b) { return a + b; });
    return additionalStudyPlots(
        {{QStringLiteral("Connors RSI"), series::zipSeries(sum, rank, [](double a, double b) { return (a + b) / 3; })}});
}

// Correlates the rank of each close in the window with its position in time, scaled to −100 to
// 100. For closes 3, 1, 2 the centred ranks are 1, −1, 0 and the times −1, 0, 1, so the result is
// −1 · 100 / √(2 · 2) = −50.
NativeStudyPlots additionalStudyRankCorrelation(const NativeStudyFrame& inputs, const AdditionalStudyBars& bars)
{
    const int n = inputs.length();
    const Series& close = bars.close;
    additionalStudyBound(n, close.size());
    Series result = series::emptySeries(close.size());
    const std::size_t window = std::size_t(n);
    // The mean of the positions 0 to n − 1, for example 2 for five bars. Ranks and times share it,
    // so both are centred on 0.
    const double centre = (n - 1) / 2.0;
    // The window's bars sorted by close, kept sorted as the window slides, so
    // each bar costs one insertion, one removal and one walk of the window.
    struct Entry {
        double close;
        std::size_t bar;
    };
    const auto byClose = [](const Entry& a, const Entry& b) { return a.close < b.close; };
    std::vector<Entry> sorted;
    sorted.reserve(window);
    for (std::size_t i = 0; i < close.size(); ++i) {
        if (i >= window) {
            const std::size_t leaving = i - window;
            // Several bars may have the same close. The binary search finds the first of them, and
            // the scan goes on to the one whose bar number is leaving.
            const auto found = std::find_if(std::lower_bound(sorted.begin(), sorted.end(), Entry{close[leaving], 0}, byClose),
                                            sorted.end(), [leaving](const Entry& e) { return e.bar == leaving; });
            sorted.erase(found);
        }
        const Entry entering{close[i], i};
        // The leaving bar is already gone, so the list never outgrows the reserved window. The
        // upper bound places the new bar after its equals.
        sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), entering, byClose), entering);
        if (i + 1 < window) {
            continue;
        }
        const std::size_t first = i + 1 - window;
        double products = 0;
        double rankSquares = 0;
        double timeSquares = 0;
        for (std::size_t start = 0; start < window;) {
            // Equal closes form one group and share the mean of their positions: a tie at
            // positions 1 and 2 gives both 1.5 before centring. Which of them stands first
            // therefore has no effect on the result.
            std::size_t end = start + 1;
            while (end < window && sorted[end].close == sorted[start].close) {
                ++end;
            }
            const double m = (double(start) + double(end - 1)) / 2 - centre;
            for (std::size_t j = start; j < end; ++j) {
                const double h = double(sorted[j].bar - first) - centre;
                products += h * m;
                rankSquares += m * m;
                timeSquares += h * h;
            }
            start = end;
        }
        // If all closes are equal, every centred rank is 0 and the correlation is undefined, so
        // the bar stays NaN. A window of one bar ends the same way.
        if (rankSquares > 0 && timeSquares > 0) {
            result[i] = products * 100 / std::sqrt(rankSquares * timeSquares);
        }
    }
    return additionalStudyPlots({{QStringLiteral("RCI"), std::move(result)}});
}

NativeStudyPlots additionalStudySwingIndex(const NativeStudyFrame& inputs, const AdditionalStudyBars& bars)
{
    const double limit = inputs.scalar("limitMove", 10'000.0);
    // Written as a negation so that NaN is refused too; the limit is a divisor below.
    if (!(limit > 0)) {
        throw ChartArgumentError(QStringLiteral("Positive limit move required"));
    }
    const std::size_t count = bars.close.size();
    Series swing = series::emptySeries(count);
    for (std::size_t i = 1; i < count; ++i) {
        const double high = bars.high[i];
        const double low = bars.low[i];
        const double close = bars.close[i];
        const double open = bars.open[i];
        const double previousClose = bars.close[i - 1];
        const double previousOpen = bars.open[i - 1];
        const double a = std::abs(high - previousClose);
        const double b = std::abs(low - previousClose);
        const double c = std::abs(previousClose - previousOpen);
        const double span = high - low;
        double r = 0;
        // For a bar whose high is not below its low, the first case means the previous close is at
        // or below the low, the second that it is at or above the high, and the third that it lies
        // inside the bar.
        if (a >= b && a >= span) {
            r = a - b / 2 + c / 4;
        } else if (a <= b && b >= span) {
            r = b - a / 2 + c / 4;
        } else {
            r = span + c / 4;
        }
        // r is 0 only when nothing moved, and the division is then skipped. Previous open 100 and
        // close 102 with open 103, high 106, low 102, close 105 give r = 4.5 and a sum of 4.5, so
        // 50 · 4 / 10000 = 0.02.
        swing[i] = r == 0 ? 0.0
                          : (close - previousClose + (close - open) / 2 + (previousClose - previousOpen) / 4) * 50 / r
                                * std::max(a, b) / limit;
    }
    // Bar 0 is NaN and adds nothing, so the running total begins at bar 1.
    return additionalStudyPlots({{QStringLiteral("ASI"), series::cumulative(swing)}});
}

// The zone of one bar from the angle of the average's change; 8 is flat or
// no data.
int additionalStudyChopZone(double angle)
{
    // Zones 0 to 3 are rises and 4 to 7 falls, each from steepest to mildest, so the thresholds
    // must stay in descending order for the first match to be right. An angle of 3 gives zone 2,
    // and −3 gives zone 6.
    constexpr double rising[] = {5, 3.57, 2.14, 0.71};
    for (int zone = 0; zone < 4; ++zone) {
        if (angle >= rising[zone]) {
            return zone;
        }
    }
    for (int zone = 0; zone < 4; ++zone) {
        if (angle <= -rising[zone]) {
            return zone + 4;
        }
    }
    return 8;
}

// Works with fixed lengths and reads no inputs. Bars without an angle keep zone 8, so the zone
// line has no gaps.
NativeStudyPlots additionalStudyChop(const AdditionalStudyBars& bars)
{
    const std::size_t count = bars.close.size();
    const Series average = series::exponential(bars.close, 34);
    const Series highest = series::extreme(bars.high, 30);
    const Series lowest = series::extreme(bars.low, 30, {.maximum = false});
    Series zones(count, 8.0);
    for (std::size_t i = 1; i < count; ++i) {
        // The negated comparison rejects a missing extreme as well as a range of zero, which is a
        // divisor below. The average begins at bar 33 and two of its values are needed, so the
        // first zone other than 8 can come at bar 34.
        if (!std::isfinite(average[i - 1]) || !std::isfinite(average[i]) || !(highest[i] > lowest[i])) {
            continue;
        }
        const double typical = (bars.high[i] + bars.low[i] + bars.close[i]) / 3;
        if (typical == 0) {
            continue;
        }
        // The difference is previous minus current, so with positive prices a rising average makes
        // y negative.
        const double y = (average[i - 1] - average[i]) / typical * 25 / (highest[i] - lowest[i]) * lowest[i];
        // The arccosine gives the size of the angle without its sign, so the sign is put back from
        // y afterwards. For y = −0.05 this is 2.86 degrees, rounded to 3, which is zone 2.
        double angle = std::round(std::acos(1 / std::sqrt(y * y + 1)) * 180 / std::numbers::pi);
        if (y > 0) {
            angle = -angle;
        }
        zones[i] = additionalStudyChopZone(angle);
    }
    return additionalStudyPlots({{QStringLiteral("Height"), Series(count, 1.0)}, {QStringLiteral("Zone"), std::move(zones)}});
}

NativeStudyPlots additionalStudyRangeVolatility(const NativeStudyFrame& inputs, const AdditionalStudyBars& bars)
{
    const double logTwoTerm = 2 * std::numbers::ln2 - 1;
    const std::size_t count = bars.close.size();
    Series estimates = series::emptySeries(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The logarithms need positive prices. A bar that fails the test stays NaN, and the
        // average then has no value in any window that contains it.
        if (bars.low[i] > 0 && bars.open[i] > 0 && bars.close[i] > 0) {
            const double range = std::log(bars.high[i] / bars.low[i]);
            const double body = std::log(bars.close[i] / bars.open[i]);
            estimates[i] = 0.5 * range * range - logTwoTerm * body * body;
        }
    }
    // The average is a variance per bar, scaled to a year before the root: 0.0001 with 252 periods
    // gives about 15.87. The max keeps a negative average, possible where open and close lie
    // further apart than high and low, from turning into NaN.
    Series values = series::mapSeries(series::sma(estimates, inputs.length()), [&inputs](double v) {
        return std::sqrt(std::max(v, 0.0) * inputs.scalar("periodsPerYear", 252.0)) * 100;
    });
    return additionalStudyPlots({{QStringLiteral("Volatility"), std::move(values)}});
}

// A trailing stop that follows the best close at a distance of multiplier × average range. The
// state advances only on bars whose close moved, and `counted` tells which phase it is in:
// warm-up, first stop, or running.
NativeStudyPlots additionalStudyVolatilityStop(const NativeStudyFrame& inputs, const AdditionalStudyBars& bars)
{
    const int periods = inputs.period("periods", 10);
    const double multiplier = inputs.scalar("multiplier", 3.0);
    // Only the exact value 1 selects the exponential average; any other number keeps the default
    // smoothing.
    const bool exponentialMode = inputs.scalar("exponential", 0.0) == 1;
    const std::size_t count = bars.close.size();
    Series values = series::emptySeries(count);
    int counted = 0;
    int seeded = 0;
    double atr = 0;
    double anchor = 0;
    // NaN marks what is not known yet. `last` repeats the latest plotted stop on unchanged bars
    // and so leaves them empty before the first one.
    double stop = additionalStudyNaN;
    double last = additionalStudyNaN;
    double seedSum = 0;
    double ema = additionalStudyNaN;
    bool longSide = true;
    double previousClose = additionalStudyNaN;
    for (std::size_t i = 0; i < count; ++i) {
        const double high = bars.high[i];
        const double low = bars.low[i];
        const double close = bars.close[i];
        // A bar that does not move the close is no step of the stop.
        if (!std::isnan(previousClose) && close == previousClose) {
            values[i] = last;
            continue;
        }
        // No absolute values are needed: when the previous close is above the high, its distance
        // to the low is the larger one, and below the low its distance to the high is.
        const double range = std::isnan(previousClose)
                                 ? high - low
                                 : std::max({high - low, high - previousClose, previousClose - low});
        if (counted == 0) {
        } else if (counted == 1) {
            atr = high - low;
            anchor = close;
        } else if (counted < periods) {
            atr += range;
            anchor = std::max(anchor, close);
        } else if (counted == periods) {
            // With 10 periods, atr has gathered the ranges of counted bars 1 to 9 and this bar
            // brings the tenth, so the sum becomes an average here. The stop set now is first
            // plotted on the next counted bar.
            atr = (atr + range) / periods;
            anchor = std::max(anchor, close);
            longSide = true;
            stop = anchor - atr * multiplier;
        } else {
            // The close is tested against the stop set on the counted bar before. A cross changes
            // the side and restarts the anchor at this close, so the old side's extreme no longer
            // counts.
            if (longSide && close < stop) {
                longSide = false;
                anchor = close;
            } else if (!longSide && close > stop) {
                longSide = true;
                anchor = close;
            } else {
                anchor = longSide ? std::max(anchor, close) : std::min(anchor, close);
            }
            if (exponentialMode) {
                ++seeded;
                // Until the seed is complete ema is NaN, and so are atr and the stop. Comparisons
                // with a NaN stop are false, so the side cannot change during that time.
                if (!std::isfinite(ema)) {
                    seedSum += range;
                    if (seeded == periods) {
                        ema = seedSum / periods;
                    }
                } else {
                    ema += 2.0 / (periods + 1) * (range - ema);
                }
                atr = ema;
            } else {
                // Each new range weighs 1/periods: with 10 periods, an average of 2 and a range of
                // 4 give 0.4 + 1.8 = 2.2.
                atr = range / periods + (1 - 1.0 / periods) * atr;
            }
            // The stop in force during this bar is plotted before the next one is computed. If a
            // long stop of 95 is crossed by a close of 94, the bar still shows 95; with atr 2 and
            // multiplier 3 the next stop is 94 + 6 = 100.
            values[i] = stop;
            last = stop;
            stop = longSide ? anchor - atr * multiplier : anchor + atr * multiplier;
        }
        ++counted;
        previousClose = close;
    }
    return additionalStudyPlots({{QStringLiteral("Volatility"), std::move(values)}}, true);
}

NativeStudyPlots additionalStudyParabolic(const NativeStudyFrame& inputs, const AdditionalStudyBars& bars)
{
    const std::size_t count = bars.close.size();
    Series values = series::emptySeries(count);
    // The start needs two bars. Shorter input returns before the parameters are read, so they are
    // not checked then.
    if (count < 2) {
        return additionalStudyPlots({{QStringLiteral("SAR"), std::move(values)}}, true);
    }
    const double start = inputs.scalar("start", 0.02);
    const double increment = inputs.scalar("increment", 0.02);
    const double maximum = inputs.scalar("maximum", 0.2);
    // The negated form also refuses NaN in any of the three parameters.
    if (!(start > 0 && increment > 0 && maximum >= start)) {
        throw ChartArgumentError(QStringLiteral("Valid SAR acceleration parameters required"));
    }
    const Series& high = bars.high;
    const Series& low = bars.low;
    // The first two closes choose the starting side, with equal closes counted as long. The stop
    // starts at the opposite extreme of bar 0, and bar 0 itself stays NaN.
    bool longSide = bars.close[1] >= bars.close[0];
    double sar = longSide ? low[0] : high[0];
    double extremePoint = longSide ? high[1] : low[1];
    double acceleration = start;
    values[1] = sar;
    for (std::size_t i = 2; i < count; ++i) {
        // The stop covers a fraction of its distance to the extreme: from 100 towards 110 at 0.02
        // it moves to 100.2.
        sar += acceleration * (extremePoint - sar);
        // The stop may not enter the range of the two bars before, which is why the loop starts at
        // bar 2. The limit has to be applied before the test for a reversal.
        sar = longSide ? std::min({sar, low[i - 1], low[i - 2]}) : std::max({sar, high[i - 1], high[i - 2]});
        if ((longSide && low[i] < sar) || (!longSide && high[i] > sar)) {
            longSide = !longSide;
            // On a reversal the stop jumps to the extreme of the finished run, so it must be read
            // before the next line replaces it with this bar's own extreme.
            sar = extremePoint;
            extremePoint = longSide ? high[i] : low[i];
            acceleration = start;
        } else if ((longSide && high[i] > extremePoint) || (!longSide && low[i] < extremePoint)) {
            extremePoint = longSide ? high[i] : low[i];
            // The acceleration grows only on a new extreme. With the default values it rises from
            // 0.02 to the cap of 0.2 in nine steps.
            acceleration = std::min(maximum, acceleration + increment);
        }
        values[i] = sar;
    }
    return additionalStudyPlots({{QStringLiteral("SAR"), std::move(values)}}, true);
}

} // namespace additional_studies_detail

// Selects a study by its exact, case-sensitive name. The helpers' exceptions pass through to the
// caller, so a refused calculation stays distinct from an unknown name, which gives an empty
// result.
std::optional<NativeStudyPlots> NativeStudyEngine::additionalStudy(const QString& name, const BarList& bars,
                                                                   const Json& numericInputs, const Series& source,
                                                                   const Series& open, const Series& high,
                                                                   const Series& low, const Series& volume)
{
    using namespace additional_studies_detail;
    // Built before the name is compared, so an input it refuses is reported ahead of the sentences
    // for studies without data.
    const NativeStudyFrame inputs = additionalStudyInputs(name, numericInputs);
    // The source series takes the place of the close, so every study here computes its closes from
    // whatever the caller passed as source.
    const AdditionalStudyBars barSeries{source, open, high, low, volume};
    Q_UNUSED(bars);

    if (name == u"Advance/Decline") {
        throw NativeStudyUnavailable(QStringLiteral("Advance/Decline requires actual market breadth data"));
    }
    if (name == u"Ratio" || name == u"Spread" || name == u"Correlation Coefficient" || name == u"Correlation - Log") {
        throw NativeStudyUnavailable(name + QStringLiteral(" needs a selected comparison symbol with aligned data"));
    }
    if (name == u"Trend Strength Index") {
        return additionalStudyTrendStrength(inputs, barSeries);
    }
    if (name == u"Vortex Indicator") {
        return additionalStudyVortex(inputs, barSeries);
    }
    if (name == u"Ultimate Oscillator") {
        return additionalStudyUltimate(inputs, barSeries);
    }
    if (name == u"Know Sure Thing") {
        return additionalStudyKnowSureThing(inputs, barSeries);
    }
    if (name == u"Klinger Oscillator") {
        return additionalStudyKlinger(inputs, barSeries);
    }
    if (name == u"Connors RSI") {
        return additionalStudyConnors(inputs, barSeries);
    }
    if (name == u"Rank Correlation Index") {
        return additionalStudyRankCorrelation(inputs, barSeries);
    }
    if (name == u"Accumulative Swing Index") {
        return additionalStudySwingIndex(inputs, barSeries);
    }
    if (name == u"Chop Zone") {
        return additionalStudyChop(barSeries);
    }
    if (name == u"Volatility O-H-L-C") {
        return additionalStudyRangeVolatility(inputs, barSeries);
    }
    if (name == u"Volatility Index") {
        return additionalStudyVolatilityStop(inputs, barSeries);
    }
    if (name == u"Parabolic SAR") {
        return additionalStudyParabolic(inputs, barSeries);
    }
    return std::nullopt;
}

} // namespace velk::workspace
