// Reading a chart reply's overlay labels for acceleration captions. The
// chart's painters read every label several times per paint, so a reply's
// worth (15,000 labels) must stay far below a frame: goals 2 ms for ordinary
// labels (the key test fails at once) and 60 ms for acceleration labels of
// three lines.

#include "workspace/ui/native_accelerator/native_accelerator.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using velk::Json;
using velk::ui::NativeAcceleratorCaption;

constexpr int labelCount = 15'000;

Json points(int i)
{
    return Json::array({Json{{"time", 1'767'225'600 + 60 * i}, {"price", 2301.5 + 0.25 * (i % 40)}}});
}

// Ordinary labels of other indicators: level names, session marks, notes.
std::vector<Json> ordinaryLabels()
{
    std::vector<Json> labels;
    labels.reserve(labelCount);
    for (int i = 0; i < labelCount; ++i) {
        labels.push_back(Json{{"key", "tolvernLevel:" + std::to_string(i)},
                              {"type", i % 2 ? "text" : "arrow_up"},
                              {"text", "POC 2301.5\nvolume 1.2K"},
                              {"points", points(i)}});
    }
    return labels;
}

std::vector<Json> accelerationLabels()
{
    std::vector<Json> labels;
    labels.reserve(labelCount);
    for (int i = 0; i < labelCount; ++i) {
        const bool bull = i % 2 == 0;
        const std::string text = std::string(bull ? "BuZel+" : "BeZel-") + "\nD:" + (bull ? "+" : "-") +
                                 std::to_string(100 + i % 900) + ".5K\nR:2." + std::to_string(i % 10) +
                                 "x D:1." + std::to_string(i % 7) + "x";
        labels.push_back(Json{{"key", std::string(bull ? "tolvernBullZel:" : "tolvernBearZel:") + std::to_string(i)},
                              {"type", bull ? "arrow_up" : "arrow_down"},
                              {"text", text},
                              {"points", points(i)}});
    }
    return labels;
}

void run(benchmark::State& state, const std::vector<Json>& labels, bool captions)
{
    for (auto _ : state) {
        int found = 0;
        for (const Json& label : labels)
            found += NativeAcceleratorCaption::read(label).has_value();
        benchmark::DoNotOptimize(found);
        if (found != (captions ? labelCount : 0))
            state.SkipWithError("unexpected number of captions");
    }
    state.SetItemsProcessed(state.iterations() * qsizetype(labels.size()));
}

void ordinaryReplyLabels(benchmark::State& state)
{
    static const std::vector<Json> labels = ordinaryLabels();
    run(state, labels, false);
}
BENCHMARK(ordinaryReplyLabels)->Unit(benchmark::kMillisecond);

void accelerationReplyLabels(benchmark::State& state)
{
    static const std::vector<Json> labels = accelerationLabels();
    run(state, labels, true);
}
BENCHMARK(accelerationReplyLabels)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
