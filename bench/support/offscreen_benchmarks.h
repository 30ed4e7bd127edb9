#pragma once

// The main of a benchmark that needs an application object: the registered
// benchmarks run inside an `App` (QGuiApplication for painters,
// QApplication for widgets), on the offscreen platform unless another is set.

#include <QtGlobal>

#include <benchmark/benchmark.h>

namespace velk::bench {

template <typename App>
int runOffscreenBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace velk::bench
