// One paint of each topic glyph on a 36-point tile at device pixel ratio 2
// into an image, tile, shadow blur and glyph included: what a topic row does
// when it first shows. Goal: at most 2 ms a glyph (median), so a list of
// topics scrolls without stalls.

#include "bench/support/offscreen_benchmarks.h"
#include "workspace/ui/chat/chat_topic_icon.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using velk::ui::ChatGlyph;

void paintGlyph(benchmark::State& state)
{
    const auto glyph = static_cast<ChatGlyph>(state.range(0));
    const velk::ui::ChatTopicIconPainter painter(glyph, QColor::fromRgba(velk::ui::chatTopicDefaultTile), false);
    QImage image(72, 72, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter canvas(&image);
        painter.paint(canvas, QSizeF(36, 36));
        canvas.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(velk::ui::toString(glyph).toStdString());
}

BENCHMARK(paintGlyph)->DenseRange(0, 15)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
