#pragma once

// What the chart benchmarks share: candles like a real chart's, and a main()
// body that gives them the GUI application text layout needs.

#include "bench/support/offscreen_benchmarks.h"
#include "workspace/core/native_chart/series/chart.h"

#include <QGuiApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <random>

namespace velk::bench {

// One-minute candles swinging ±30 around 2,300 with a little noise: a few
// pixels tall each, as on a real chart.
inline workspace::BarList chartBenchBars(int count)
{
    workspace::BarList bars;
    bars.reserve(count);
    double price = 2'300;
    for (int i = 0; i < count; ++i) {
        const double next = 2'300 + 30 * std::sin(i / 150.0) + ((i * 7919) % 11 - 5) * 0.15;
        bars.append(workspace::Bar(1'600'000'000 + 60.0 * i, price, std::max(price, next) + 0.8,
                                   std::min(price, next) - 0.8, next, 100));
        price = next;
    }
    return bars;
}

// One-minute candles of a seeded random walk from 2,300 in steps of up to
// ±1.5, starting at `start`: the same history on every run.
inline workspace::BarList chartBenchWalk(int count, double start)
{
    workspace::BarList bars;
    bars.reserve(count);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> move(-1.5, 1.5);
    double price = 2'300;
    for (int i = 0; i < count; ++i) {
        const double open = price;
        price += move(random);
        bars.append(workspace::Bar(start + 60.0 * i, open, std::max(open, price) + 0.8, std::min(open, price) - 0.8,
                                   price, 100));
    }
    return bars;
}

// Runs the registered benchmarks on the offscreen platform unless another is set.
inline int runChartBenchmarks(int argc, char** argv)
{
    return runOffscreenBenchmarks<QGuiApplication>(argc, argv);
}

} // namespace velk::bench
