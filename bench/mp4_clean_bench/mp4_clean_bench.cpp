#include "tests/support/mp4_writer.h"
#include "workspace/core/mp4_boxes/mp4_boxes.h"

#include <benchmark/benchmark.h>

namespace {

namespace mp4 = velk::testing::mp4;

// A 1 MiB movie box of two tracks (a video and an audio track, each with a
// large media box and user data), then the media data up to `total` bytes.
QByteArray file(qsizetype total)
{
    const QByteArray media = mp4::box("mdia", QByteArray(512 * 1024 - 400, '\x11'));
    const QByteArray moov = mp4::box("moov", mp4::mvhd(0, 90'000, 450'000)
                                                 + mp4::trak(mp4::tkhd(0, 1920, 1080) + media + mp4::box("udta", "phone"))
                                                 + mp4::trak(mp4::tkhd(0, 0, 0) + media + mp4::box("meta", "tags"))
                                                 + mp4::box("udta", "where"));
    const QByteArray head = mp4::box("ftyp", "isom\0\0\0\0") + moov;
    return head + mp4::largeBox("mdat", QByteArray(total - head.size() - 16, '\x22'));
}

void cleanMp4Bench(benchmark::State& state)
{
    QByteArray bytes = file(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(velk::workspace::cleanMp4(bytes));
    }
    state.SetLabel(std::to_string(bytes.size() / 1024) + " KiB file, " + std::to_string(bytes.indexOf("mdat") / 1024)
                   + " KiB before the media");
}

} // namespace

// Only the boxes are walked: the 64 MiB file should cost what the 1 MiB one does.
BENCHMARK(cleanMp4Bench)->Arg(1024 * 1024 + 64 * 1024)->Arg(64 * 1024 * 1024)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
