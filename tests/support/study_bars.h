#pragma once

// Seeded chart bars for study tests and benchmarks: a random walk of candles
// that always pass the study engine's bar rules (finite, times strictly
// rising, low at most and high at least the open and close, volume not
// negative). Also the bars' fields as series, for the plain references of
// tests/support/naive_series.h.

#include "workspace/core/native_chart/series/chart.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace velk::testing {

// `count` bars `spacing` seconds apart (one minute by default) from a fixed
// start, seeded by `seed`.
inline workspace::BarList studyBars(std::size_t count, unsigned seed = 20'261'216, double spacing = 60)
{
    std::mt19937_64 random(seed);
    std::normal_distribution<double> step(0, 0.8);
    std::uniform_real_distribution<double> wick(0, 0.6);
    std::uniform_real_distribution<double> volume(0, 2'000);
    workspace::BarList bars;
    bars.reserve(qsizetype(count));
    double close = 1'900;
    for (std::size_t i = 0; i < count; ++i) {
        const double open = close;
        close = std::max(1.0, open + step(random));
        const double high = std::max(open, close) + wick(random);
        const double low = std::max(0.5, std::min(open, close) - wick(random));
        // Now and then a bar without volume or without a body.
        const double traded = i % 17 == 5 ? 0 : std::round(volume(random));
        bars.append(workspace::Bar(1'700'000'000.0 + spacing * double(i), open, high, low, close, traded));
    }
    return bars;
}

// One field of every bar, in bar order.
template <typename Field>
std::vector<double> barField(const workspace::BarList& bars, Field field)
{
    std::vector<double> values;
    values.reserve(std::size_t(bars.size()));
    for (const workspace::Bar& bar : bars) {
        values.push_back((bar.*field)());
    }
    return values;
}

} // namespace velk::testing
