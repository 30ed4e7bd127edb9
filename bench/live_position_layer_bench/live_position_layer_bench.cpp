// One drag update and one paint of the live position layer with a full
// position list, on the offscreen platform.

#include "bench/support/offscreen_benchmarks.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/native_live_positions/live_position_layer.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using velk::Json;
using velk::ui::NativeBrokerPosition;
using velk::ui::NativeLivePositionInputs;
using velk::ui::NativeLivePositionLayer;

// Login, server and instrument here match the fields of each record in benchInputs; change them
// together.
velk::workspace::NativeChartIdentity benchIdentity()
{
    return velk::workspace::NativeChartIdentity(QStringLiteral("member-1"), QStringLiteral("acc-1"),
                                                QStringLiteral("EUR_USD"), QStringLiteral("H1"),
                                                QStringLiteral("session-1"), QStringLiteral("98765"),
                                                QStringLiteral("Demo-MT5"));
}

// Fills the inputs with 25 positions at identical prices, 13 buys and 12 sells, and a price scale
// from 1.21 at the bottom to 1.26 at the top. The records are stamped from the clock passed in,
// which the callers also hand to the layer.
NativeLivePositionInputs benchInputs(const velk::platform::Clock& clock, double width, double height)
{
    NativeLivePositionInputs inputs(benchIdentity());
    for (int i = 0; i < 25; ++i) {
        const Json record{{"login", "98765"},
                          {"server", "Demo-MT5"},
                          {"chartInstrument", "EUR_USD"},
                          {"identifier", "p-" + std::to_string(i)},
                          {"ticket", std::to_string(4400 + i)},
                          {"side", i % 2 ? "sell" : "buy"},
                          {"symbol", "EURUSD"},
                          {"openPrice", 1.23},
                          {"volume", 0.1},
                          {"stopLoss", 1.22},
                          {"takeProfit", 1.25},
                          {"tickSize", 0.0001},
                          {"currency", "USD"},
                          {"profit", 12.5},
                          {"chartBookObservedAt", clock.nowMillis()}};
        // The result is dereferenced directly, so an edited record must remain one that read
        // accepts for this identity.
        inputs.brokerPositions.push_back(*NativeBrokerPosition::read(record, benchIdentity()));
    }
    inputs.width = width;
    inputs.height = height;
    inputs.low = 1.21;
    inputs.high = 1.26;
    // The two mappings must stay inverses of each other, with 0.05 equal to high minus low. At a
    // height of 900 the open price 1.23 lands at y 540, and y 540 gives 1.23 back. Height is
    // captured by value, so both outlive this function.
    inputs.priceToY = [=](double price) { return (1.26 - price) / 0.05 * height; };
    inputs.yToPrice = [=](double y) { return 1.26 - y / height * 0.05; };
    inputs.interactive = true;
    inputs.precision = 4;
    inputs.onReviewProtection = [](const velk::ui::NativeProtectionReview&) {};
    inputs.onReviewEdit = [](const NativeBrokerPosition&) {};
    inputs.onReviewClose = [](const NativeBrokerPosition&) {};
    return inputs;
}

void dragUpdate(benchmark::State& state)
{
    velk::platform::ManualClock clock;
    QWidget window;
    window.resize(1600, 900);
    auto* layer = new NativeLivePositionLayer(benchInputs(clock, 1600, 900), clock, clock, &window);
    window.show();
    // The drag starts at the centre of the first handle, converted to global coordinates because
    // the drag methods take those.
    const QPointF start = layer->mapToGlobal(layer->handles().front().second.center());
    // Without a started drag the updates would measure nothing useful, so the run is reported as
    // an error before the loop begins.
    if (!layer->beginFromGlobal(start)) {
        state.SkipWithError("no drag");
        return;
    }
    double offset = 0;
    for (auto _ : state) {
        // Every iteration moves the pointer: up in steps of 3 to 201, then from -200 to 202 over
        // and over. On this scale 3 pixels are about 0.00017 in price, more than one tick of
        // 0.0001.
        offset = offset > 200 ? -200 : offset + 3;
        layer->updateFromGlobal(start + QPointF(0, offset));
        benchmark::DoNotOptimize(layer->dragPrice());
    }
}
BENCHMARK(dragUpdate)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void paintLayer(benchmark::State& state)
{
    velk::platform::ManualClock clock;
    QWidget window;
    window.resize(1600, 900);
    auto* layer = new NativeLivePositionLayer(benchInputs(clock, 1600, 900), clock, clock, &window);
    window.show();
    // The layer paints over the chart's frame; clearing that frame is not its work.
    QImage image(1600, 900, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    for (auto _ : state) {
        // DrawChildren alone leaves out the window background that render draws by default. An
        // empty region means the whole widget.
        layer->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(paintLayer)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Splits the cost of paintLayer by argument: 0 paints the layer without its children, 1 and 2
// paint one child widget each.
void paintSplit(benchmark::State& state)
{
    velk::platform::ManualClock clock;
    QWidget window;
    window.resize(1600, 900);
    auto* layer = new NativeLivePositionLayer(benchInputs(clock, 1600, 900), clock, clock, &window);
    window.show();
    QImage image(1600, 900, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // Children are found by object name, so these strings must match the names the layer gives
    // them.
    QWidget* target = state.range(0) == 0 ? static_cast<QWidget*>(layer) : layer->findChild<QWidget*>(state.range(0) == 1 ? QStringLiteral("native-broker-entry") : QStringLiteral("native-broker-picker"));
    for (auto _ : state) {
        // Empty flags draw neither background nor children, which leaves the layer's own painting.
        target->render(&image, QPoint(), QRegion(), state.range(0) == 0 ? QWidget::RenderFlags() : QWidget::DrawChildren);
    }
}
// Calls the line painting directly, without the widget render path. Opening the painter and
// fetching the lines happen inside the loop and are timed too.
void paintLinesOnly(benchmark::State& state)
{
    velk::platform::ManualClock clock;
    QWidget window;
    window.resize(1600, 900);
    auto* layer = new NativeLivePositionLayer(benchInputs(clock, 1600, 900), clock, clock, &window);
    window.show();
    QImage image(1600, 900, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    for (auto _ : state) {
        QPainter painter(&image);
        velk::ui::paintNativePositionLines(painter, layer->lines(), 1600, 900);
    }
}
BENCHMARK(paintLinesOnly)->Unit(benchmark::kMillisecond);

BENCHMARK(paintSplit)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

// The benchmarks create widgets, which need a QApplication; a QGuiApplication would not do.
int main(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
