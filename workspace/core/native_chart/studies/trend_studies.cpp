// Trend systems: directional movement, the volatility stops, Parabolic SAR,
// Ichimoku, the Alligator, the vortex, the Chop Zone, the majority rule and the
// swing index.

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

// (highest high + lowest low)/2 over `period` bars.
Series studyMidRange(const NativeStudyFrame& frame, int period)
{
    // Both extremes must span the same period; the two series are then paired bar by bar, so a
    // highest of 110 and a lowest of 100 give 105.
    return series::zipSeries(series::extreme(frame.high(), period), series::extreme(frame.low(), period, {.maximum = false}),
                             [](double highest, double lowest) { return (highest + lowest) / 2; });
}

// The zone of one bar from the angle of the average's change; 8 is flat or
// no data.
int studyChopZone(double angle)
{
    constexpr double rising[] = {5, 3.57, 2.14, 0.71};
    // The thresholds fall from steep to shallow, so the first match is the steepest zone reached:
    // an angle of 4 misses 5 but meets 3.57 and gives zone 1. Reordering the array would change
    // the zones.
    for (int zone = 0; zone < 4; ++zone) {
        if (angle >= rising[zone]) {
            return zone;
        }
    }
    // Falling angles mirror the rising ones four zones higher, so −4 gives zone 5. A NaN angle
    // fails every comparison in both loops and ends at 8.
    for (int zone = 0; zone < 4; ++zone) {
        if (angle <= -rising[zone]) {
            return zone + 4;
        }
    }
    return 8;
}

NativeStudyPlots studyMajority(const NativeStudyFrame& frame)
{
    const Series& open = frame.open();
    const Series& close = frame.close();
    // A bar that closes exactly at its open counts as 0, not as half. The average of these flags
    // is the share of rising bars: three out of a length of four give 75.
    const Series rising = studyPerBar(frame, [&](std::size_t i) { return close[i] > open[i] ? 1.0 : 0.0; });
    return studyPlots({{"Majority", studyScale(series::sma(rising, frame.length()), 100)}}, false);
}

NativeStudyPlots studyIchimoku(const NativeStudyFrame& frame)
{
    const int conversionLength = frame.period("conversion", 9);
    const int baseLength = frame.period("base", 26);
    const int displacement = frame.period("displacement", 26);
    const int spanBLength = frame.period("spanB", 52);
    Series conversion = studyMidRange(frame, conversionLength);
    Series base = studyMidRange(frame, baseLength);
    // Leading A has to be calculated before the two series are moved into the result below; after
    // the moves they no longer hold their values.
    Series leadingA = series::zipSeries(conversion, base, [](double c, double b) { return (c + b) / 2; });

    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("Conversion"), std::move(conversion));
    result.plots.insert(QStringLiteral("Base"), std::move(base));
    result.plots.insert(QStringLiteral("Leading A"), std::move(leadingA));
    result.plots.insert(QStringLiteral("Leading B"), studyMidRange(frame, spanBLength));
    result.plots.insert(QStringLiteral("Lagging"), frame.close());
    result.overlay = true;
    // The values stay on the bars they were calculated from, and only these offsets shift them
    // when drawn. Leading A and Leading B move one way and Lagging the other, by the same number
    // of bars. The keys must match the plot names above, or a plot stays unshifted.
    result.offsets.insert(QStringLiteral("Leading A"), displacement);
    result.offsets.insert(QStringLiteral("Leading B"), displacement);
    result.offsets.insert(QStringLiteral("Lagging"), -displacement);
    return result;
}

NativeStudyPlots studyAlligator(const NativeStudyFrame& frame)
{
    const Series median = frame.median();
    NativeStudyPlots result;
    // The three lines differ only in smoothing length and in the offset set below; both are fixed
    // here rather than read from the study's inputs.
    result.plots.insert(QStringLiteral("Jaw"), series::exponential(median, 13, {.wilder = true}));
    result.plots.insert(QStringLiteral("Teeth"), series::exponential(median, 8, {.wilder = true}));
    result.plots.insert(QStringLiteral("Lips"), series::exponential(median, 5, {.wilder = true}));
    result.overlay = true;
    result.offsets.insert(QStringLiteral("Jaw"), 8);
    result.offsets.insert(QStringLiteral("Teeth"), 5);
    result.offsets.insert(QStringLiteral("Lips"), 3);
    return result;
}

NativeStudyPlots studyDirectional(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const Series& high = frame.high();
    const Series& low = frame.low();
    const std::size_t count = frame.close().size();
    Series plusMove = series::emptySeries(count);
    Series minusMove = series::emptySeries(count);
    // Bar 0 has no predecessor, so its two moves stay NaN instead of counting as a measured zero.
    for (std::size_t i = 1; i < count; ++i) {
        const double up = high[i] - high[i - 1];
        const double down = low[i - 1] - low[i];
        // Only the larger of the two moves counts, and only when it is positive: up 3 with down 1
        // gives 3 and 0. Equal moves, or a bar inside the previous one, give 0 on both sides.
        plusMove[i] = up > down && up > 0 ? up : 0.0;
        minusMove[i] = down > up && down > 0 ? down : 0.0;
    }
    // Both directional lines are divided by this one smoothed range, which uses the same length
    // and smoothing as the moves, so they stay comparable with each other.
    const Series range = series::exponential(series::trueRange(frame.high(), frame.low(), frame.close()), n, {.wilder = true});
    Series plus = NativeStudyFrame::ratio(series::exponential(plusMove, n, {.wilder = true}), range, 100);
    Series minus = NativeStudyFrame::ratio(series::exponential(minusMove, n, {.wilder = true}), range, 100);
    const Series spread = series::zipSeries(plus, minus, [](double p, double m) {
        const double sum = p + m;
        // The difference as a share of the sum: 30 and 10 give 20·100/40 = 50. When both lines are
        // 0 the result is 0, because the division would otherwise give NaN and pass it on to the
        // ADX smoothing.
        return sum == 0 ? 0.0 : std::abs(p - m) * 100 / sum;
    });
    const int smoothing = frame.period("smoothing", 14);

    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("+DI"), std::move(plus));
    result.plots.insert(QStringLiteral("\u2212DI"), std::move(minus));
    // ADX smooths a series built from lines that are already smoothed, so it has a warm-up of its
    // own on top of theirs. Its length comes from the smoothing input, not from the study length.
    result.plots.insert(QStringLiteral("ADX"), series::exponential(spread, smoothing, {.wilder = true}));
    return result;
}

NativeStudyPlots studyChandeKroll(const NativeStudyFrame& frame)
{
    const int atrLength = frame.period("atrLength", 10);
    const Series range = series::exponential(series::trueRange(frame.high(), frame.low(), frame.close()), atrLength, {.wilder = true});
    const Series distance =
        series::mapSeries(range, [&](double atr) { return atr * frame.scalar("multiplier", 1.0); });
    const int n = frame.length();
    // The first of two stages sets a provisional stop one distance inside the extreme: a highest
    // high of 110, a range of 2 and a multiplier of 1 give 108. The low side adds the distance
    // instead.
    const Series highStop = NativeStudyFrame::sub(series::extreme(frame.high(), n), distance);
    const Series lowStop = studyAdd(series::extreme(frame.low(), n, {.maximum = false}), distance);
    const int stopLength = frame.period("stopLength", 9);

    NativeStudyPlots result;
    // The second stage takes the extreme of the provisional stops over stopLength bars, the
    // highest for the long stop and the lowest for the short one, which holds each stop at its
    // most advanced recent level.
    result.plots.insert(QStringLiteral("Long stop"), series::extreme(highStop, stopLength));
    result.plots.insert(QStringLiteral("Short stop"), series::extreme(lowStop, stopLength, {.maximum = false}));
    result.overlay = true;
    return result;
}

NativeStudyPlots studySuperTrend(const NativeStudyFrame& frame)
{
    const int atrLength = frame.period("atrLength", 10);
    const Series range = series::exponential(series::trueRange(frame.high(), frame.low(), frame.close()), atrLength, {.wilder = true});
    const double multiplier = frame.scalar("multiplier", 3.0);
    const Series& close = frame.close();
    const std::size_t count = frame.close().size();
    Series bull = series::emptySeries(count);
    Series bear = series::emptySeries(count);
    Series direction = series::emptySeries(count);

    // The side and both bands carry over from bar to bar. The two bands are tracked even though
    // only one is plotted, so that a change of side has a band ready.
    bool upSide = true;
    double previousUpper = studyNaN;
    double previousLower = studyNaN;
    for (std::size_t i = 0; i < count; ++i) {
        const double atr = range[i];
        // While the average range is missing the bar stays NaN in every plot and the carried state
        // is left untouched.
        if (!std::isfinite(atr)) {
            continue;
        }
        const double middle = (frame.high()[i] + frame.low()[i]) / 2;
        // With a middle of 100, a range of 2 and a multiplier of 3 the bands start at 106 and 94.
        // If the next middle is 101, the basic bands are 107 and 95: the upper one is held at 106
        // and the lower one rises to 95.
        const double basicUpper = middle + atr * multiplier;
        const double basicLower = middle - atr * multiplier;
        // A band only tightens, unless the last close broke through it.
        const bool keepUpper = std::isfinite(previousUpper) && basicUpper >= previousUpper
                               && (i == 0 || close[i - 1] <= previousUpper);
        const bool keepLower = std::isfinite(previousLower) && basicLower <= previousLower
                               && (i == 0 || close[i - 1] >= previousLower);
        const double upper = keepUpper ? previousUpper : basicUpper;
        const double lower = keepLower ? previousLower : basicLower;
        // The first bar with bands has nothing earlier to break, so it keeps the starting side.
        // Later the close is tested against this bar's final bands, and a close equal to a band
        // does not change the side.
        if (std::isfinite(previousUpper) && std::isfinite(previousLower)) {
            if (upSide && close[i] < lower) {
                upSide = false;
            } else if (!upSide && close[i] > upper) {
                upSide = true;
            }
        }
        direction[i] = upSide ? 1.0 : -1.0;
        // Exactly one of the two lines has a value on a bar with bands, so the line that is not in
        // force shows a gap.
        if (upSide) {
            bull[i] = lower;
        } else {
            bear[i] = upper;
        }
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

NativeStudyPlots studyVortex(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const std::size_t count = frame.close().size();
    const Series ranges = series::rollingSum(series::trueRange(frame.high(), frame.low(), frame.close()), n);
    Series plus = series::emptySeries(count);
    Series minus = series::emptySeries(count);
    for (std::size_t i = 1; i < count; ++i) {
        // Each bar's high is measured from the previous low, and its low from the previous high. A
        // bar of 12 to 10 after one of 11 to 9 gives 3 and 1. The absolute value keeps both
        // distances positive across a gap.
        plus[i] = std::abs(frame.high()[i] - frame.low()[i - 1]);
        minus[i] = std::abs(frame.low()[i] - frame.high()[i - 1]);
    }
    // Sums are divided by sums over the same n bars, rather than averaging the ratio of each bar,
    // so bars with a wide range weigh more.
    return studyNamedPlots({{QStringLiteral("VI+"), NativeStudyFrame::ratio(series::rollingSum(plus, n), ranges)},
                                 {QString::fromUtf16(u"VI\u2212"), NativeStudyFrame::ratio(series::rollingSum(minus, n), ranges)}});
}

NativeStudyPlots studySwingIndex(const NativeStudyFrame& frame)
{
    const double limit = frame.scalar("limitMove", 10'000.0);
    // Written as a negated comparison so that a NaN limit is refused along with zero and negative
    // ones; the limit is a divisor below.
    if (!(limit > 0)) {
        throw ChartArgumentError(QStringLiteral("Positive limit move required"));
    }
    const std::size_t count = frame.close().size();
    Series swing = series::emptySeries(count);
    for (std::size_t i = 1; i < count; ++i) {
        const double high = frame.high()[i];
        const double low = frame.low()[i];
        const double close = frame.close()[i];
        const double open = frame.open()[i];
        const double previousClose = frame.close()[i - 1];
        const double previousOpen = frame.open()[i - 1];
        const double a = std::abs(high - previousClose);
        const double b = std::abs(low - previousClose);
        const double c = std::abs(previousClose - previousOpen);
        const double span = high - low;
        double r = 0;
        // The divisor follows the largest of the three distances. With a previous open of 100 and
        // close of 102, then a high of 106 and a low of 101, a is 4, b is 1, c is 2 and the span
        // is 5, so the last branch gives 5 + 2/4 = 5.5.
        if (a >= b && a >= span) {
            r = a - b / 2 + c / 4;
        } else if (a <= b && b >= span) {
            r = b - a / 2 + c / 4;
        } else {
            r = span + c / 4;
        }
        // The divisor is 0 only when the bar sits entirely on the previous close and that bar
        // closed at its open; such a bar adds no swing. In the example above, an open of 103 and a
        // close of 105 give (3 + 1 + 0.5)·50/5.5·4/limit, about 0.0164 at the default limit.
        swing[i] = r == 0 ? 0.0
                          : (close - previousClose + (close - open) / 2 + (previousClose - previousOpen) / 4) * 50 / r
                                * std::max(a, b) / limit;
    }
    return studyNamedPlots({{QStringLiteral("ASI"), series::cumulative(swing)}});
}

NativeStudyPlots studyChop(const NativeStudyFrame& frame)
{
    const std::size_t count = frame.close().size();
    const Series average = series::exponential(frame.close(), 34);
    const Series highest = series::extreme(frame.high(), 30);
    const Series lowest = series::extreme(frame.low(), 30, {.maximum = false});
    // Every bar starts in zone 8, so each bar the loop skips keeps the neutral zone and the plot
    // has no gaps.
    Series zones(count, 8.0);
    for (std::size_t i = 1; i < count; ++i) {
        // The negated comparison skips a window whose high and low coincide as well as one with a
        // missing extreme, and so protects the division by their difference.
        if (!std::isfinite(average[i - 1]) || !std::isfinite(average[i]) || !(highest[i] > lowest[i])) {
            continue;
        }
        const double typical = (frame.high()[i] + frame.low()[i] + frame.close()[i]) / 3;
        if (typical == 0) {
            continue;
        }
        // The earlier average comes first, so y is positive when the average falls. Dividing by
        // the typical price and by the window's range makes the slope relative to the chart's
        // recent scale.
        const double y = (average[i - 1] - average[i]) / typical * 25 / (highest[i] - lowest[i]) * lowest[i];
        // The arccosine yields only the size of the angle, from 0 to 90 degrees, so the sign is
        // put back below: a y of −0.1 gives about 5.7, rounded to 6 and zone 0, while a y of 0.05
        // gives 3, turned to −3 and zone 6.
        double angle = std::round(std::acos(1 / std::sqrt(y * y + 1)) * 180 / std::numbers::pi);
        if (y > 0) {
            angle = -angle;
        }
        zones[i] = studyChopZone(angle);
    }
    return studyNamedPlots({{QStringLiteral("Height"), Series(count, 1.0)}, {QStringLiteral("Zone"), std::move(zones)}});
}

NativeStudyPlots studyVolatilityStop(const NativeStudyFrame& frame)
{
    const int periods = frame.period("periods", 10);
    const double multiplier = frame.scalar("multiplier", 3.0);
    const bool exponentialMode = frame.scalar("exponential", 0.0) == 1;
    const std::size_t count = frame.close().size();
    Series values = series::emptySeries(count);
    // Counts only bars whose close moved. The count selects the phase below: nothing, first range,
    // summing, first stop, then running.
    int counted = 0;
    int seeded = 0;
    double atr = 0;
    double anchor = 0;
    double stop = studyNaN;
    double last = studyNaN;
    double seedSum = 0;
    double ema = studyNaN;
    bool longSide = true;
    double previousClose = studyNaN;
    for (std::size_t i = 0; i < count; ++i) {
        const double high = frame.high()[i];
        const double low = frame.low()[i];
        const double close = frame.close()[i];
        // A bar that does not move the close is no step of the stop.
        if (!std::isnan(previousClose) && close == previousClose) {
            // Repeats the last plotted stop, NaN before there is one, and leaves the count, range
            // and anchor as they were.
            values[i] = last;
            continue;
        }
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
            // The bars counted 1 to `periods` have now added that many ranges, so the division
            // gives their plain average. The first stop is set here but is not plotted until the
            // next bar that moves the close.
            atr = (atr + range) / periods;
            anchor = std::max(anchor, close);
            longSide = true;
            stop = anchor - atr * multiplier;
        } else {
            // The close is tested against the stop set on the previous counted bar. A break
            // changes side and restarts the anchor at this close; otherwise the anchor follows the
            // best close of the current side.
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
                // Moves one part in `periods` towards the new range: with 10 periods, an average
                // of 2 and a range of 3 give 0.3 + 1.8 = 2.1.
                atr = range / periods + (1 - 1.0 / periods) * atr;
            }
            // The stop is recorded before it is replaced, so a bar shows the level its own close
            // was tested against, even when that close broke it.
            values[i] = stop;
            last = stop;
            stop = longSide ? anchor - atr * multiplier : anchor + atr * multiplier;
        }
        ++counted;
        previousClose = close;
    }
    return studyNamedPlots({{QStringLiteral("Volatility"), std::move(values)}}, true);
}

NativeStudyPlots studyParabolic(const NativeStudyFrame& frame)
{
    const std::size_t count = frame.close().size();
    Series values = series::emptySeries(count);
    // The first two bars seed the state. A shorter frame returns before the parameters are read,
    // so it never raises the argument error.
    if (count < 2) {
        return studyNamedPlots({{QStringLiteral("SAR"), std::move(values)}}, true);
    }
    const double start = frame.scalar("start", 0.02);
    const double increment = frame.scalar("increment", 0.02);
    const double maximum = frame.scalar("maximum", 0.2);
    if (!(start > 0 && increment > 0 && maximum >= start)) {
        throw ChartArgumentError(QStringLiteral("Valid SAR acceleration parameters required"));
    }
    const Series& high = frame.high();
    const Series& low = frame.low();
    // Equal first closes count as long.
    bool longSide = frame.close()[1] >= frame.close()[0];
    double sar = longSide ? low[0] : high[0];
    double extremePoint = longSide ? high[1] : low[1];
    double acceleration = start;
    values[1] = sar;
    for (std::size_t i = 2; i < count; ++i) {
        // With a start of 10, an extreme of 12 and an acceleration of 0.02 the value moves to
        // 10.04.
        sar += acceleration * (extremePoint - sar);
        // The value may not pass the lows of the two previous bars when long, or their highs when
        // short. If those lows are 10 and 11, the 10.04 above is pulled back to 10.
        sar = longSide ? std::min({sar, low[i - 1], low[i - 2]}) : std::max({sar, high[i - 1], high[i - 2]});
        if ((longSide && low[i] < sar) || (!longSide && high[i] > sar)) {
            longSide = !longSide;
            // On a reversal the old extreme becomes the new value, so it must be read before the
            // next line replaces it.
            sar = extremePoint;
            extremePoint = longSide ? high[i] : low[i];
            acceleration = start;
        } else if ((longSide && high[i] > extremePoint) || (!longSide && low[i] < extremePoint)) {
            extremePoint = longSide ? high[i] : low[i];
            // The acceleration grows only on a bar that sets a new extreme, and the cap keeps it
            // from passing the maximum.
            acceleration = std::min(maximum, acceleration + increment);
        }
        values[i] = sar;
    }
    return studyNamedPlots({{QStringLiteral("SAR"), std::move(values)}}, true);
}

// Pairs each study name with the function that calculates it. Two names share studyDirectional, so
// a change there alters both.
constexpr study_engine::Row trendRows[] = {
    {"Average Directional Index", studyDirectional},
    {"Directional Movement", studyDirectional},
    {"SuperTrend", studySuperTrend},
    {"Chande Kroll Stop", studyChandeKroll},
    {"Parabolic SAR", studyParabolic},
    {"Volatility Index", studyVolatilityStop},
    {"Ichimoku Cloud", studyIchimoku},
    {"Williams Alligator", studyAlligator},
    {"Vortex Indicator", studyVortex},
    {"Chop Zone", studyChop},
    {"Majority Rule", studyMajority},
    {"Accumulative Swing Index", studySwingIndex},
};

} // namespace study_families

std::span<const study_engine::Row> study_engine::trendStudies()
{
    // The table has static storage, so the returned span stays valid after the call.
    return study_families::trendRows;
}

} // namespace velk::workspace
