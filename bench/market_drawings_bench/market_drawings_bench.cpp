// Every save of a market's drawings compares whole sets. Goals with 1,000
// drawings a set: a three-way merge, 10 % changed, ≤ 5 ms with warm canonical
// texts and ≤ 60 ms cold (3,000 maps read, written back and encoded); a
// same-set test of two warm sets ≤ 1 ms; encoding a kept record ≤ 20 ms.

#include "workspace/core/native_chart/drawings/market_drawings.h"

#include <benchmark/benchmark.h>

namespace {

using namespace velk::workspace;

NativeDrawingMapRef benchDrawing(int index, const QString& text)
{
    const double price = 2000 + index;
    return NativeDrawingMap::of(*NativeDrawing::create(
        QStringLiteral("drawing-") + QString::number(index), QStringLiteral("fib_retracement"),
        {NativeAnchor(1'700'000'000.0 + index * 60, price), NativeAnchor(1'700'000'600.0 + index * 60, price + 5)},
        {.text = text}));
}

// Fresh maps of the same JSON: their canonical texts are not made yet.
NativeDrawingMaps coldCopies(const NativeDrawingMaps& maps)
{
    NativeDrawingMaps copies;
    copies.reserve(maps.size());
    for (const NativeDrawingMapRef& map : maps) {
        copies.append(std::make_shared<const NativeDrawingMap>(map->json()));
    }
    return copies;
}

struct BenchSets {
    NativeDrawingMaps base;
    NativeDrawingMaps local;
    NativeDrawingMaps remote;
};

// Local changes 50 drawings, the server another 50.
BenchSets benchSets()
{
    BenchSets sets;
    for (int i = 0; i < 1000; ++i) {
        const NativeDrawingMapRef original = benchDrawing(i, QStringLiteral("note"));
        sets.base.append(original);
        sets.local.append(i % 20 == 0 ? benchDrawing(i, QStringLiteral("local")) : original);
        sets.remote.append(i % 20 == 10 ? benchDrawing(i, QStringLiteral("remote")) : original);
    }
    sets.local = coldCopies(sets.local);
    sets.remote = coldCopies(sets.remote);
    sets.base = coldCopies(sets.base);
    return sets;
}

void mergeWarm(benchmark::State& state)
{
    const BenchSets sets = benchSets();
    benchmark::DoNotOptimize(mergeNativeDrawingSets(sets.base, sets.local, sets.remote));
    for (auto _ : state) {
        NativeDrawingSetMerge merge = mergeNativeDrawingSets(sets.base, sets.local, sets.remote);
        benchmark::DoNotOptimize(merge);
    }
}
BENCHMARK(mergeWarm)->Unit(benchmark::kMillisecond);

void mergeCold(benchmark::State& state)
{
    const BenchSets sets = benchSets();
    for (auto _ : state) {
        state.PauseTiming();
        const BenchSets cold{coldCopies(sets.base), coldCopies(sets.local), coldCopies(sets.remote)};
        state.ResumeTiming();
        NativeDrawingSetMerge merge = mergeNativeDrawingSets(cold.base, cold.local, cold.remote);
        benchmark::DoNotOptimize(merge);
    }
}
BENCHMARK(mergeCold)->Unit(benchmark::kMillisecond);

void sameSetWarm(benchmark::State& state)
{
    const BenchSets sets = benchSets();
    const NativeDrawingMaps twin = coldCopies(sets.base);
    benchmark::DoNotOptimize(sameNativeDrawingSet(sets.base, twin));
    for (auto _ : state) {
        benchmark::DoNotOptimize(sameNativeDrawingSet(sets.base, twin));
    }
}
BENCHMARK(sameSetWarm)->Unit(benchmark::kMicrosecond);

void encodeKept(benchmark::State& state)
{
    const BenchSets sets = benchSets();
    NativeMarketDrawingsKept kept;
    kept.drawings = sets.local;
    kept.synced = sets.base;
    kept.revision = 12;
    for (auto _ : state) {
        QByteArray text = encodeMarketDrawingsKept(QStringLiteral("member-1"), QStringLiteral("XAU_USD"), kept);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(encodeKept)->Unit(benchmark::kMillisecond);

// The first write after a read: no map's text is made yet.
void encodeKeptCold(benchmark::State& state)
{
    const BenchSets sets = benchSets();
    for (auto _ : state) {
        state.PauseTiming();
        NativeMarketDrawingsKept kept;
        kept.drawings = coldCopies(sets.local);
        kept.revision = 12;
        state.ResumeTiming();
        QByteArray text = encodeMarketDrawingsKept(QStringLiteral("member-1"), QStringLiteral("XAU_USD"), kept);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(encodeKeptCold)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
