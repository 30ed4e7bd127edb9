#pragma once

// What the chart benchmarks share: candles like a real chart's, and a main()
// body that gives them the GUI application text layout needs.

#include "workspace/core/native_chart/chart.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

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

// Runs the registered benchmarks on the offscreen platform unless another is set.
inline int runChartBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace velk::bench
