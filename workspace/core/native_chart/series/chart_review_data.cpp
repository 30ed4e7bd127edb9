/*
 * Computes a fixed run of one-minute candles from two sine waves on a slow upward slope, then
 * folds each group of five into one longer candle. Both lists are handed to the private
 * constructor, so a result holds minute and five-minute bars that agree with each other.
 */
#include "workspace/core/native_chart/series/chart_review_data.h"

#include <algorithm>
#include <cmath>

namespace velk::workspace {

NativeChartReviewData::NativeChartReviewData(BarList lowerBars, BarList bars)
    : _lowerBars(std::move(lowerBars))
    , _bars(std::move(bars))
{
}

NativeChartReviewData NativeChartReviewData::fictional()
{
    // The operations stay in this order so that every reading is the same
    // double on every build.
    BarList minutes;
    minutes.reserve(minuteCount);
    for (int i = 0; i < minuteCount; ++i) {
        const double time = startTime + 60.0 * i;
        const double open = (0.015 * i + 4182.0) + 3.4 * std::sin(0.048 * i);
        const double close = open + 0.24 * std::sin(1.73 * i);
        const double high = std::max(open, close) + 0.12;
        const double low = std::min(open, close) - 0.12;
        // Volume runs from 20 to 84 and repeats every 17 minutes.
        const double volume = 20.0 + 4.0 * (i % 17);
        minutes.append(Bar(time, open, high, low, close, volume));
    }

    BarList fives;
    fives.reserve(minuteCount / minutesPerBar);
    for (int k = 0; k < minuteCount / minutesPerBar; ++k) {
        const Bar& first = minutes[k * minutesPerBar];
        // High and low start from the first minute rather than from 0, which would win every
        // minimum. Volume does start from 0: the first group adds 20, 24, 28, 32 and 36 to 140.
        double high = first.high();
        double low = first.low();
        double volume = 0;
        for (int j = 0; j < minutesPerBar; ++j) {
            const Bar& minute = minutes[k * minutesPerBar + j];
            high = std::max(high, minute.high());
            low = std::min(low, minute.low());
            volume += minute.volume();
        }
        fives.append(Bar(first.time(), first.open(), high, low, minutes[k * minutesPerBar + minutesPerBar - 1].close(),
                         volume));
    }
    return NativeChartReviewData(std::move(minutes), std::move(fives));
}

} // namespace velk::workspace
