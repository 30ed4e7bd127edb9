// Pivots and levels: daily pivot points, 52-week extremes, fractals and the
// price composites (average, median and typical price).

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

// 364 days: the "52 Week High/Low" window reaches back this far by bar time.
constexpr double studyYearSeconds = 31'449'600;

// Dividing a bar time by this and flooring gives a day number, so two bars share a day exactly
// when those numbers match.
constexpr double studyDaySeconds = 86'400;

NativeStudyPlots studyAveragePrice(const NativeStudyFrame& frame)
{
    const Series& open = frame.open();
    const Series& high = frame.high();
    const Series& low = frame.low();
    const Series& close = frame.close();
    return studyPlot("Average",
                          studyPerBar(frame, [&](std::size_t i) { return (open[i] + high[i] + low[i] + close[i]) / 4; }),
                          true);
}

NativeStudyPlots studyMedianPrice(const NativeStudyFrame& frame)
{
    return studyPlot("Median", frame.median(), true);
}

NativeStudyPlots studyTypicalPrice(const NativeStudyFrame& frame)
{
    return studyPlot("Typical", frame.typical(), true);
}

// Each bar i judges the bar two before it against the two neighbours on either side and stores the
// result at i, where the last neighbour is first known.
NativeStudyPlots studyFractal(const NativeStudyFrame& frame)
{
    const Series& high = frame.high();
    const Series& low = frame.low();
    Series upper = series::emptySeries(frame.close().size());
    Series lower = series::emptySeries(frame.close().size());
    // A fractal is known two bars after its centre; equal neighbours mark
    // none, so a flat top is no turning point.
    for (std::size_t i = 4; i < frame.close().size(); ++i) {
        // Highs of 3, 4, 7, 5, 6 on bars 0 to 4 give upper[4] = 7; with 3, 7, 7, 5, 6 the centre
        // only equals its neighbour and nothing is written.
        const double top = high[i - 2];
        if (top > high[i - 4] && top > high[i - 3] && top > high[i - 1] && top > high[i]) {
            upper[i] = top;
        }
        // Tested independently of the top, so one centre bar can be both an upper and a lower
        // fractal.
        const double bottom = low[i - 2];
        if (bottom < low[i - 4] && bottom < low[i - 3] && bottom < low[i - 1] && bottom < low[i]) {
            lower[i] = bottom;
        }
    }
    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("Upper fractal"), std::move(upper));
    result.plots.insert(QStringLiteral("Lower fractal"), std::move(lower));
    result.overlay = true;
    // Values are stored two bars after their centre, and −2 is that distance. The keys must repeat
    // the plot names above.
    result.offsets.insert(QStringLiteral("Upper fractal"), -2);
    result.offsets.insert(QStringLiteral("Lower fractal"), -2);
    return result;
}

// Two queues of bar positions keep the window's extremes at their front. A position enters once
// and leaves once, so the long window needs no rescan on each bar.
NativeStudyPlots studyYearRange(const NativeStudyFrame& frame)
{
    const BarList& bars = frame.bars();
    const Series& high = frame.high();
    const Series& low = frame.low();
    const std::size_t count = frame.close().size();
    StudyMonotoneQueue highest(count);
    StudyMonotoneQueue lowest(count);
    Series highs(count);
    Series lows(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The window is measured in time, not bars: a chart of any timeframe
        // looks back 364 days, the bar exactly that far back included.
        const double cutoff = bars[qsizetype(i)].time() - studyYearSeconds;
        // Relies on bar times not falling along the chart: the oldest positions sit at the front,
        // so dropping from there removes exactly the expired ones.
        const auto outside = [&](std::size_t position) { return bars[qsizetype(position)].time() < cutoff; };
        highest.dropWhile(outside);
        lowest.dropWhile(outside);
        // An earlier high that is not above the new one can never be the maximum again, as the new
        // bar outlives it. Highs of 5, 9, 7 leave 9 and 7 queued, and 7 takes over once 9 expires.
        highest.push(i, [&](std::size_t position) { return high[position] <= high[i]; });
        lowest.push(i, [&](std::size_t position) { return low[position] >= low[i]; });
        // The front exists even when every older position has expired, because bar i has just been
        // pushed. The push must therefore come before this read.
        highs[i] = high[highest.front()];
        lows[i] = low[lowest.front()];
    }
    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("High"), std::move(highs));
    result.plots.insert(QStringLiteral("Low"), std::move(lows));
    result.overlay = true;
    return result;
}

// Gathers high, low and close of the running day and, at the first bar of the next one, turns them
// into seven levels. Those hold for the whole new day, since its own bars don't enter them.
NativeStudyPlots studyPivots(const NativeStudyFrame& frame)
{
    // Moves the day boundary: with 3600, a bar at 23:00 already counts towards the next day.
    const double sessionOffset = frame.scalar("sessionOffsetSeconds", 0.0);
    const BarList& bars = frame.bars();
    const std::size_t count = frame.close().size();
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
        const double barDay = std::floor((bars[qsizetype(i)].time() + sessionOffset) / studyDaySeconds);
        // The flag is needed beside the comparison because day starts at 0, which a real day
        // number could equal.
        if (dayStarted && barDay == day) {
            dayHigh = std::max(dayHigh, frame.high()[i]);
            dayLow = std::min(dayLow, frame.low()[i]);
        } else {
            // A day without bars leaves nothing to compute from: the levels
            // stay those of the last day that traded.
            if (dayStarted) {
                // With high 110, low 100 and close 108 the pivot is 106, R1 112, S1 102, R2 116,
                // S2 96, R3 122 and S3 92.
                const double h = dayHigh;
                const double l = dayLow;
                const double p = (h + l + dayClose) / 3;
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
            dayHigh = frame.high()[i];
            dayLow = frame.low()[i];
        }
        // Must follow the day change above, which still needs the previous day's last close. Set
        // earlier, the new day's first close would leak into its own levels.
        dayClose = frame.close()[i];
        // Bars of the first day keep their empty values, as no finished day precedes them.
        if (levelsKnown) {
            for (int level = 0; level < levelCount; ++level) {
                plots[level][i] = levels[level];
            }
        }
    }

    // The order is that of the indices in levels; changing one without the other would mislabel
    // the lines.
    static const char* const names[levelCount] = {"Pivot", "R1", "S1", "R2", "S2", "R3", "S3"};
    NativeStudyPlots result;
    for (int level = 0; level < levelCount; ++level) {
        result.plots.insert(QString::fromLatin1(names[level]), std::move(plots[level]));
    }
    result.overlay = true;
    return result;
}

constexpr study_engine::Row levelRows[] = {
    {"Pivot Points Standard", studyPivots},
    {"52 Week High/Low", studyYearRange},
    {"Williams Fractal", studyFractal},
    {"Average Price", studyAveragePrice},
    {"Median Price", studyMedianPrice},
    {"Typical Price", studyTypicalPrice},
};

} // namespace study_families

// The span views an array of static storage duration, so it stays valid for the whole run.
std::span<const study_engine::Row> study_engine::levelStudies()
{
    return study_families::levelRows;
}

} // namespace velk::workspace
