#pragma once

// The fixed, fictional market behind the planning review: gold-like
// one-minute candles and the five-minute candles made from them. They come
// from a closed formula rather than a bundled file, so the sample workspace
// shows the same chart, zones, plan figures and profile on every start
// without reading a clock, a file or a random source.

#include "workspace/core/native_chart/series/chart.h"

namespace velk::workspace {

class NativeChartReviewData {
public:
    // A new set of both lists. Two calls give equal values but distinct bar
    // records, so a holder that wants one identity keeps one result.
    static NativeChartReviewData fictional();

    // 450 one-minute candles, oldest first.
    const BarList& lowerBars() const { return _lowerBars; }
    // 90 five-minute candles, each made of five consecutive one-minute ones.
    const BarList& bars() const { return _bars; }

    static constexpr double startTime = 1'793'145'600; // 2026-10-28 00:00:00 UTC
    static constexpr int minuteCount = 450;
    static constexpr int minutesPerBar = 5;
    static constexpr double lowerBarIntervalSeconds = 60;

private:
    NativeChartReviewData(BarList lowerBars, BarList bars);
    BarList _lowerBars;
    BarList _bars;
};

} // namespace velk::workspace
