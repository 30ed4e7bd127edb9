// Volume studies: cumulative and net volume, money flow, the volume-weighted
// prices and the oscillators of volume.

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

// Pairs the two series by index, so both must hold the same bars in the same order. The
// money-weighted sums and the products of price change and volume below are built on it.
Series studyMultiply(const Series& a, const Series& b)
{
    return series::zipSeries(a, b, [](double x, double y) { return x * y; });
}

// The money flow volume of each bar; 0 on a bar without range.
Series studyMoneyFlow(const NativeStudyFrame& frame)
{
    const Series& source = frame.source();
    const Series& high = frame.high();
    const Series& low = frame.low();
    const Series& volume = frame.volume();
    return studyPerBar(frame, [&](std::size_t i) {
        // Equal high and low would make the division below 0 / 0, so such a bar adds nothing to
        // the sums built on this series.
        if (high[i] == low[i]) {
            return 0.0;
        }
        // The bracket places the source within the bar's range, from -1 at the low to 1 at the
        // high, and volume scales it. With low 8, high 12, source 11 and volume 100 it is (3 - 1)
        // / 4 * 100 = 50.
        return ((source[i] - low[i]) - (high[i] - source[i])) / (high[i] - low[i]) * volume[i];
    });
}

NativeStudyPlots studyVolume(const NativeStudyFrame& frame)
{
    return studyPlots({{"Volume", frame.volume()}}, false, true);
}

NativeStudyPlots studyNetVolume(const NativeStudyFrame& frame)
{
    const Series& open = frame.open();
    const Series& close = frame.close();
    const Series& volume = frame.volume();
    Series values = studyPerBar(frame, [&](std::size_t i) {
        // Compares the bar with its own open, unlike studyBalanceVolume, which looks at the
        // previous close. An unchanged bar gives 0, and so does a NaN price, because both
        // comparisons are then false.
        return close[i] > open[i] ? volume[i] : close[i] < open[i] ? -volume[i] : 0.0;
    });
    return studyPlots({{"Net volume", std::move(values)}}, false, true);
}

NativeStudyPlots studyBalanceVolume(const NativeStudyFrame& frame)
{
    const Series& close = frame.close();
    const Series& volume = frame.volume();
    const Series steps = studyPerBar(frame, [&](std::size_t i) {
        // The first bar has no previous close to compare with and adds 0, which also keeps close[i
        // - 1] from reading before the start.
        if (i == 0) {
            return 0.0;
        }
        // Each bar adds its whole volume, takes it away, or adds 0 on an unchanged close. Closes
        // 10, 11, 11, 9 with volumes 5, 7, 4, 6 give steps 0, 7, 0, -6, which sum up to 0, 7, 7,
        // 1.
        return close[i] > close[i - 1] ? volume[i] : close[i] < close[i - 1] ? -volume[i] : 0.0;
    });
    return studyPlots({{"OBV", series::cumulative(steps)}}, false, true);
}

// Sums the money flow from the first bar of the frame on, so the level depends on where the data
// starts and only the movement of the line carries meaning.
NativeStudyPlots studyAccumulation(const NativeStudyFrame& frame)
{
    return studyPlots({{"AD", series::cumulative(studyMoneyFlow(frame))}}, false, true);
}

NativeStudyPlots studyMoneyFlowSum(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    // Both sums must cover the same n bars. The result is then a volume-weighted mean of the bar
    // positions and stays within -1 and 1 as long as the source lies inside each bar's range and
    // volumes are not negative.
    Series values = NativeStudyFrame::ratio(series::rollingSum(studyMoneyFlow(frame), n),
                                            series::rollingSum(frame.volume(), n));
    return studyPlots({{"CMF", std::move(values)}}, false, true);
}

NativeStudyPlots studyChaikinOscillator(const NativeStudyFrame& frame)
{
    // The same accumulated line as in studyAccumulation feeds both averages, so their difference
    // shows whether money flow has lately sped up or slowed against its longer course.
    const Series line = series::cumulative(studyMoneyFlow(frame));
    const Series fast = series::exponential(line, frame.period("fast", 3));
    const Series slow = series::exponential(line, frame.period("slow", 10));
    return studyPlots({{"Chaikin", NativeStudyFrame::sub(fast, slow)}}, false, true);
}

NativeStudyPlots studyPriceVolumeTrend(const NativeStudyFrame& frame)
{
    const Series& close = frame.close();
    const Series& volume = frame.volume();
    const Series steps = studyPerBar(frame, [&](std::size_t i) {
        // A bar without a usable previous close has no relative change, so its step is NaN rather
        // than the 0 that studyBalanceVolume gives its first bar. The zero test also prevents a
        // division by zero.
        if (i == 0 || close[i - 1] == 0) {
            return studyNaN;
        }
        // Weights volume by the relative change of the close: a move from 50 to 51 on a volume of
        // 200 adds 0.02 * 200 = 4.
        return (close[i] - close[i - 1]) / close[i - 1] * volume[i];
    });
    return studyPlots({{"PVT", series::cumulative(steps)}}, false, true);
}

NativeStudyPlots studyForce(const NativeStudyFrame& frame)
{
    // Multiplies before smoothing, so a large move on heavy volume dominates the average.
    // Smoothing the change and the volume apart would give another result.
    const Series force = studyMultiply(series::change(frame.source()), frame.volume());
    return studyPlots({{"Force", series::exponential(force, frame.length())}}, false, true);
}

NativeStudyPlots studyVolumeWeighted(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    // Dividing by the volume of the same window turns the sum back into a price. Prices 10 and 20
    // with volumes 1 and 3 and a length of 2 give 70 / 4 = 17.5.
    Series values = NativeStudyFrame::ratio(series::rollingSum(studyMultiply(frame.source(), frame.volume()), n),
                                            series::rollingSum(frame.volume(), n));
    return studyPlots({{"VWMA", std::move(values)}}, true, true);
}

NativeStudyPlots studyVwap(const NativeStudyFrame& frame)
{
    constexpr double secondsPerDay = 86'400;
    const double offset = frame.scalar("sessionOffsetSeconds", 0);
    const BarList& bars = frame.bars();
    const Series& typical = frame.typical();
    const Series& volume = frame.volume();
    Series values = series::emptySeries(volume.size());
    double runningVolume = 0;
    double runningPriceVolume = 0;
    // NaN compares unequal to any number, so the first bar takes the reset branch whatever its day
    // is.
    double previousDay = studyNaN;
    for (std::size_t i = 0; i < volume.size(); ++i) {
        // Numbers the day a bar belongs to after shifting its time by the session offset. Time
        // 100,000 falls in day 1 without an offset and in day 0 with an offset of -21,600.
        // Rounding down instead of towards zero keeps times just below zero out of day 0.
        const double day = std::floor((bars[qsizetype(i)].time() + offset) / secondsPerDay);
        if (day != previousDay) {
            runningVolume = 0;
            runningPriceVolume = 0;
            previousDay = day;
        }
        runningVolume += volume[i];
        runningPriceVolume += typical[i] * volume[i];
        // Until the day has seen some volume there is no average, and the slot keeps what
        // emptySeries put there. A NaN volume also fails this test, so the rest of that day stays
        // unset until the next reset.
        if (runningVolume > 0) {
            values[i] = runningPriceVolume / runningVolume;
        }
    }
    return studyPlots({{"VWAP", std::move(values)}}, true, true);
}

NativeStudyPlots studyVolumeOscillator(const NativeStudyFrame& frame)
{
    const Series fast = series::exponential(frame.volume(), frame.period("fast", 5));
    const Series slow = series::exponential(frame.volume(), frame.period("slow", 10));
    // Taking the difference relative to the slow average makes the plot independent of the usual
    // size of the volume, so quiet and busy markets can be compared.
    return studyPlots({{"Volume oscillator", NativeStudyFrame::ratio(NativeStudyFrame::sub(fast, slow), slow, 100)}},
                               false, true);
}

NativeStudyPlots studyMoneyFlowIndex(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const Series& typical = frame.typical();
    const Series& volume = frame.volume();
    const std::size_t count = typical.size();
    Series positive = series::emptySeries(count);
    Series negative = series::emptySeries(count);
    // Bar 0 has no predecessor and keeps the value from emptySeries in both series.
    for (std::size_t i = 1; i < count; ++i) {
        const double flow = typical[i] * volume[i];
        // The whole flow goes to one side by the direction of the typical price. An unchanged
        // price puts 0 on both sides, so the bar still counts in the window.
        positive[i] = typical[i] > typical[i - 1] ? flow : 0.0;
        negative[i] = typical[i] < typical[i - 1] ? flow : 0.0;
    }
    Series values = series::zipSeries(series::rollingSum(positive, n), series::rollingSum(negative, n),
                                      [](double up, double down) {
                                          // With up 300 and down 100 the result is 100 - 100 / (3
                                          // + 1) = 75. A window without falling flow would divide
                                          // by zero, so it gives 100, or the neutral 50 when there
                                          // was no rising flow either.
                                          if (down != 0) {
                                              return 100 - 100 / (up / down + 1);
                                          }
                                          return up != 0 ? 100.0 : 50.0;
                                      });
    return studyPlots({{"MFI", std::move(values)}}, false, true);
}

NativeStudyPlots studyEaseOfMovement(const NativeStudyFrame& frame)
{
    const Series distance = series::change(frame.median());
    const Series box = NativeStudyFrame::ratio(NativeStudyFrame::sub(frame.high(), frame.low()), frame.volume());
    // Multiplying by the divisor here equals dividing the volume by it beforehand, which brings
    // the tiny quotients to a readable size. A midpoint change of 2, a range of 4 and a volume of
    // 40,000 give 2 * 4 / 40,000 * 10,000 = 2.
    const Series moves = series::mapSeries(studyMultiply(distance, box),
                                           [&frame](double x) { return x * frame.scalar("divisor", 10'000.0); });
    return studyPlots({{"EMV", series::sma(moves, frame.length())}}, false, true);
}

NativeStudyPlots studyKlinger(const NativeStudyFrame& frame)
{
    const int fast = frame.period("fast", 34);
    const int slow = frame.period("slow", 55);
    const int signalLength = frame.period("signal", 13);
    const std::size_t count = frame.close().size();
    Series force = series::emptySeries(count);
    // On the first computed bar the running sum and the previous movement are both 0, so either
    // branch below yields that bar's own range and its force comes out as 0, whatever the starting
    // trend.
    int trend = 1;
    double cumulative = 0;
    double previousMovement = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const double sum = frame.high()[i] + frame.low()[i] + frame.close()[i];
        const double previousSum = frame.high()[i - 1] + frame.low()[i - 1] + frame.close()[i - 1];
        const int previousTrend = trend;
        // An unchanged sum of high, low and close keeps the earlier trend, so a flat bar does not
        // end a run.
        trend = sum > previousSum ? 1 : sum < previousSum ? -1 : trend;
        const double movement = frame.high()[i] - frame.low()[i];
        // While the trend holds, the ranges add up. When it turns, the sum restarts from the
        // previous bar's range plus this one, which is why previousMovement may only be updated at
        // the end of the loop.
        cumulative = trend == previousTrend ? cumulative + movement : previousMovement + movement;
        // A range of 2 in a running sum of 8 gives |2 * (0.25 - 1)| = 1.5, so a volume of 1,000 in
        // a rising trend yields 150,000. The zero test covers runs of bars without range, which
        // would divide 0 by 0.
        force[i] = cumulative == 0 ? 0.0 : frame.volume()[i] * trend * std::abs(2 * (movement / cumulative - 1)) * 100;
        previousMovement = movement;
    }
    Series klinger = NativeStudyFrame::sub(series::exponential(force, fast), series::exponential(force, slow));
    // Has to be computed before the return statement moves klinger into the plots.
    Series signal = series::exponential(klinger, signalLength);
    return studyNamedPlots({{QStringLiteral("Klinger"), std::move(klinger)}, {QStringLiteral("Signal"), std::move(signal)}},
                                false, true);
}

// Ties each study's name to the function that computes it. The functions keep no state between
// calls and take all input from the frame.
constexpr study_engine::Row volumeRows[] = {
    {"Volume", studyVolume},
    {"Net Volume", studyNetVolume},
    {"On Balance Volume", studyBalanceVolume},
    {"Accumulation/Distribution", studyAccumulation},
    {"Chaikin Money Flow", studyMoneyFlowSum},
    {"Chaikin Oscillator", studyChaikinOscillator},
    {"Price Volume Trend", studyPriceVolumeTrend},
    {"Elder's Force Index", studyForce},
    {"VWMA", studyVolumeWeighted},
    {"VWAP", studyVwap},
    {"Volume Oscillator", studyVolumeOscillator},
    {"Money Flow Index", studyMoneyFlowIndex},
    {"Ease of Movement", studyEaseOfMovement},
    {"Klinger Oscillator", studyKlinger},
};

} // namespace study_families

// The span only points at the table. That stays valid because the table has static storage and
// lives as long as the program.
std::span<const study_engine::Row> study_engine::volumeStudies()
{
    return study_families::volumeRows;
}

} // namespace velk::workspace
