// The volume profile at its bounds. Goals:
// - calculating 120,000 bars into 500 rows ≤ 250 ms on one core (every bar
//   passes over all rows once);
// - building a lower-bar window of 120,000 bars, with its bar checks, ≤ 10 ms;
// - applying settings that change only the appearance, after a profile was
//   calculated, ≤ 50 µs: it reads and calculates nothing.

#include "tests/support/study_bars.h"
#include "workspace/core/native_chart/profiles/profile_controller.h"
#include "workspace/core/native_chart/profiles/profile_data.h"
#include "workspace/core/native_chart/profiles/volume_profile.h"
#include "workspace/core/service/service_io.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <QCoroTask>

#include <memory>

namespace {

using namespace velk::workspace;

// Times three steps of the volume profile on one shared history: calculating it, building the
// window of bars it reads, and changing its appearance after a load. The last one needs a
// controller with a finished profile, so it first runs the event loop until the load is done and
// only then starts timing. Its reader takes the bars from memory, so no service is involved.
constexpr qsizetype volumeProfileBenchBars = 120'000;

// Built at the first call and kept until the program ends, so references to it stay valid. The
// benchmarks call it before their loops, which leaves the building out of the timing.
const BarList& volumeProfileBenchHistory()
{
    static const BarList bars = velk::testing::studyBars(std::size_t(volumeProfileBenchBars));
    return bars;
}

// The range ends 59 seconds after the last bar's time, to take in that bar's whole minute: a last
// bar at 600 gives an end of 659.
NativeProfileDataRequest volumeProfileBenchRequest()
{
    const BarList& bars = volumeProfileBenchHistory();
    return NativeProfileDataRequest(QStringLiteral("member"), QStringLiteral("acc-1"), QStringLiteral("51234"),
                                    QStringLiteral("Broker-Live"), QStringLiteral("XAUUSD"),
                                    QStringLiteral("fixture-1"), qint64(bars.first().time()),
                                    qint64(bars.last().time()) + 59);
}

void BM_CalculateFullProfile(benchmark::State& state)
{
    const BarList& bars = volumeProfileBenchHistory();
    // Start and end are the times of the first and last bar themselves, so the whole history is in
    // range.
    const qint64 start = qint64(bars.first().time());
    const qint64 end = qint64(bars.last().time());
    for (auto _ : state) {
        NativeVolumeProfile profile =
            NativeVolumeProfile::calculate(bars, start, end, NativeVolumeProfile::maximumRows, 0.7,
                                           NativeVolumeKind::tick);
        benchmark::DoNotOptimize(profile);
    }
}
BENCHMARK(BM_CalculateFullProfile)->Unit(benchmark::kMillisecond);

void BM_BuildFullWindow(benchmark::State& state)
{
    const BarList& bars = volumeProfileBenchHistory();
    const NativeProfileDataRequest request = volumeProfileBenchRequest();
    for (auto _ : state) {
        NativeProfileBarWindow window(bars, request.start(), request.end(), true, false, request);
        benchmark::DoNotOptimize(window);
    }
}
BENCHMARK(BM_BuildFullWindow)->Unit(benchmark::kMillisecond);

// The reader given to the controller's cache. It gives the full history whatever range the request
// names, and passes that request on to the window. The parameters are taken by value because a
// coroutine keeps its own copies of those, while a reference could outlive its target.
QCoro::Task<NativeProfileBarWindow> volumeProfileBenchRead(NativeProfileDataRequest request,
                                                           NativeProfileReadCancellation token)
{
    token.check();
    const NativeProfileDataRequest full = volumeProfileBenchRequest();
    co_return NativeProfileBarWindow(volumeProfileBenchHistory(), full.start(), full.end(), true, false, request);
}

// Only the opacity varies and the row count stays at 500, so two results of this function differ
// in appearance alone.
NativeProfileSettings volumeProfileBenchSettings(double opacity)
{
    NativeProfileAppearanceFields appearance;
    appearance.opacity = opacity;
    NativeProfileSettingsFields fields;
    fields.rowCount = 500;
    fields.appearance = NativeProfileAppearance(appearance);
    return NativeProfileSettings(fields);
}

void BM_ApplyAppearanceOnly(benchmark::State& state)
{
    int changes = 0;
    // Starts with opacity 0.3, which the first settings applied in the loop must differ from.
    NativeProfileController controller(std::make_unique<NativeProfileDataCache>(&volumeProfileBenchRead),
                                       [&changes] { ++changes; }, volumeProfileBenchSettings(0.3),
                                       volumeProfileBenchRequest());
    const NativeProfileDataRequest full = volumeProfileBenchRequest();
    const NativeProfileLoad load = controller.setVisibleRange(NativeChartTimeRange(full.start(), full.end()));
    // Sleeps until an event arrives instead of spinning; the load moves on through those events.
    while (!load->isDone()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Without a profile there is nothing to reuse, so it leaves before the timed loop.
    if (controller.phase() != NativeProfilePhase::ready) {
        state.SkipWithError("the first load did not give a profile");
        return;
    }
    // The turns go 0.5, 0.3, 0.5 and so on, starting from 0.3, so each call brings a real change.
    // Applying equal settings could measure a call that does nothing.
    const NativeProfileSettings settings[2] = {volumeProfileBenchSettings(0.5), volumeProfileBenchSettings(0.3)};
    int turn = 0;
    for (auto _ : state) {
        NativeProfileLoad reused = controller.apply(settings[turn]);
        turn = 1 - turn;
        benchmark::DoNotOptimize(reused);
    }
    // No events are processed during the loop, so work that waits for them could not have finished
    // unseen before this check.
    if (controller.phase() != NativeProfilePhase::ready) {
        state.SkipWithError("an appearance change did not reuse the profile");
    }
}
BENCHMARK(BM_ApplyAppearanceOnly)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
