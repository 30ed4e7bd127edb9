// Making a new profile photo ready: a 4000 × 3000 photo-like JPEG (our
// target: under 400 ms on the CI machine). It runs on a worker, but the
// member waits for it before the editor shows the new photo.

#include "bench/support/offscreen_benchmarks.h"
#include "bench/support/photo_like.h"
#include "workspace/core/profile_picture/profile_picture.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

void profilePhotoReady(benchmark::State& state)
{
    const QByteArray photo = velk::bench::photoLikeJpeg(QSize(4000, 3000));
    for (auto _ : state)
        benchmark::DoNotOptimize(velk::workspace::prepareProfilePictureNow(photo, QStringLiteral("photo")).bytes.size());
}
BENCHMARK(profilePhotoReady)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QGuiApplication>(argc, argv);
}
