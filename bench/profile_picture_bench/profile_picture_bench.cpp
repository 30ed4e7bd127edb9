// Making a new profile photo ready: a 4000 × 3000 photo-like JPEG (our
// target: under 400 ms on the CI machine). It runs on a worker, but the
// member waits for it before the editor shows the new photo.

#include "bench/support/offscreen_benchmarks.h"
#include "workspace/core/profile_picture/profile_picture.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

// Smooth gradients with a little sensor noise, as a phone photo has.
QByteArray profileBenchPhoto()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 4000, 3000);
    sky.setColorAt(0, QColor(70, 120, 200));
    sky.setColorAt(0.6, QColor(220, 200, 160));
    sky.setColorAt(1, QColor(60, 80, 40));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(180, 40, 40));
    painter.drawEllipse(QPoint(1500, 1800), 600, 400);
    painter.end();
    QRandomGenerator random(3);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int shift = int(random.bounded(9)) - 4;
            row[x] = qRgb(qBound(0, qRed(row[x]) + shift, 255), qBound(0, qGreen(row[x]) + shift, 255),
                          qBound(0, qBlue(row[x]) + shift, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    writer.write(image);
    return bytes;
}

void profilePhotoReady(benchmark::State& state)
{
    const QByteArray photo = profileBenchPhoto();
    for (auto _ : state)
        benchmark::DoNotOptimize(velk::workspace::prepareProfilePictureNow(photo, QStringLiteral("photo")).bytes.size());
}
BENCHMARK(profilePhotoReady)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QGuiApplication>(argc, argv);
}
