// Picture preparation as a worker runs it, on one core: a 12-megapixel camera
// JPEG decoded, scaled to 2560 px, encoded and given its thumbnail (goal: at
// most 600 ms), and the block-by-block rebuild of a 5 MB, 50-frame animated
// GIF (goal: at most 20 ms).

#include "bench/support/photo_like.h"
#include "workspace/core/chat/chat_media.h"
#include "workspace/core/chat/chat_pictures.h"

#include <QCoreApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// A camera-sized picture with detail everywhere, so the encoder has work.
QByteArray cameraJpeg()
{
    QImage picture(4000, 3000, QImage::Format_RGB32);
    std::mt19937 random(5);
    for (int y = 0; y < picture.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const int noise = int(random() % 24);
            line[x] = qRgb((x / 7 + noise) % 256, (y / 5 + noise) % 256, ((x + y) / 11) % 256);
        }
    }
    return velk::bench::jpegBytes(picture, 92);
}

// 50 frames of about 100 KB of image data each, with their control blocks.
QByteArray largeGif()
{
    QByteArray gif("GIF89a\x40\x01\xF0\0\xF7\0\0", 13);
    gif += QByteArray(3 * 256, '\x20');
    gif += QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\0", 19);
    std::mt19937 random(9);
    for (int frame = 0; frame < 50; ++frame) {
        gif += QByteArray("\x21\xF9\x04\x04\x05\0\0\0", 8);
        gif += QByteArray("\x2C\0\0\0\0\x40\x01\xF0\0\0\x08", 11);
        for (int block = 0; block < 410; ++block) {
            gif += char(255);
            for (int i = 0; i < 255; ++i) {
                gif += char(random() & 0xFF);
            }
        }
        gif += '\0';
    }
    return gif + '\x3B';
}

void BM_preparePhoto(benchmark::State& state)
{
    const QByteArray jpeg = cameraJpeg();
    const QString name = QStringLiteral("IMG_0001.JPG");
    for (auto _ : state) {
        benchmark::DoNotOptimize(velk::chat::_preparePhoto(jpeg, name));
    }
}
BENCHMARK(BM_preparePhoto)->Unit(benchmark::kMillisecond);

void BM_rebuildGif(benchmark::State& state)
{
    const QByteArray gif = largeGif();
    state.counters["bytes"] = double(gif.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(velk::chat::_animationOnly(gif));
    }
}
BENCHMARK(BM_rebuildGif)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The image readers are plug-ins, found through the application.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
