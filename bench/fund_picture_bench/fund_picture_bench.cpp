// Making transfer proofs ready: a 4032 × 3024 photo-like JPEG (our target:
// under 500 ms on the CI machine) and 2000 × 2000 noise that needs several
// shrink rounds (under 3 s).

#include "bench/support/offscreen_benchmarks.h"
#include "bench/support/photo_like.h"
#include "workspace/ui/fund_picture/fund_picture.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

// Encodes in memory. The quality must be set before write(); for PNG it affects only the
// compression, as that format keeps each pixel exact.
QByteArray fundBenchEncoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(92);
    writer.write(image);
    return bytes;
}

// The fixed seed gives the same pixels at each run, so timings can be compared. Random colour
// hardly compresses: 2000 × 2000 pixels at 3 bytes are 12,000,000 bytes, and the PNG stays near
// that size.
QByteArray fundBenchNoise()
{
    QImage image(2000, 2000, QImage::Format_RGB32);
    QRandomGenerator random(5);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
    }
    return fundBenchEncoded(image, "png");
}

void fundPhotoReady(benchmark::State& state)
{
    // Built before the loop, so making the photo is not timed. Using the size of the result keeps
    // the work from being optimized away.
    const QByteArray photo = velk::bench::photoLikeJpeg(QSize(4032, 3024));
    for (auto _ : state)
        benchmark::DoNotOptimize(velk::ui::prepareFundPictureNow(photo).bytes.size());
}
BENCHMARK(fundPhotoReady)->Unit(benchmark::kMillisecond);

void fundNoiseReady(benchmark::State& state)
{
    // Drawing and encoding the noise also stay outside the timed loop.
    const QByteArray noise = fundBenchNoise();
    for (auto _ : state)
        benchmark::DoNotOptimize(velk::ui::prepareFundPictureNow(noise).bytes.size());
}
BENCHMARK(fundNoiseReady)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QGuiApplication>(argc, argv);
}
