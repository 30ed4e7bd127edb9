// A full-screen order-flow frame over a full book history, bare and with every
// layer of a busy session on it; a "combined" frame of readable footprints;
// the crosshair over a cached main painting, the cumulative-delta strip and a
// label-cache hit; the hunt view. VELK_FRAME_PNG=<file> writes the layered
// frame once, to look at, and VELK_HUNT_PNG=<file> the hunt frame.

#include "bench/order_flow_heat_bench/book_history.h"
#include "workspace/core/order_flow/settings.h"
#include "workspace/ui/order_flow/chart/flow_frame.h"
#include "workspace/ui/order_flow/chart/flow_heat.h"
#include "workspace/ui/order_flow/chart/flow_labels.h"
#include "workspace/ui/order_flow/chart/flow_painter.h"
#include "workspace/ui/order_flow/chart/flow_strips.h"
#include "workspace/ui/order_flow/hover_time.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using velk::bench::mid;
using velk::order_flow::FlowBar;
using velk::order_flow::FlowBubble;
using velk::order_flow::FlowFrame;
using velk::order_flow::FlowLayout;
using velk::order_flow::FlowPainter;
using velk::order_flow::FlowSeries;
using velk::order_flow::FlowSettings;

const QSize pane(1440, 900);

// The base scene that the other scenes borrow from. Its frame holds plain pointers to message,
// settings and series, so the scene must stay where it was built and outlive each use of the
// frame.
struct Scene {
    std::unique_ptr<FlowSeries> series = velk::bench::bookHistory(5000, 400);
    FlowSettings settings;
    velk::Json message{{"instrument", velk::Json{{"tickSize", "0.01"}, {"quantityStep", "0.001"}}}};
    velk::order_flow::FlowHoverTime hover;
    std::shared_ptr<FlowFrame> frame;

    Scene()
    {
        // 6,000 bars: 5,000 more before the book's history.
        for (int b = 1; b <= 5000; ++b) {
            // Copies the oldest bar at that moment. From the second round on that is the copy just
            // added, so all the added bars have the same content and differ only in time.
            FlowBar bar = *series->bars.begin()->second;
            bar.at = velk::bench::start - qint64(b) * 5000;
            series->bars.emplace(bar.at, std::make_shared<const FlowBar>(std::move(bar)));
        }
        settings.mode = QStringLiteral("heatmap");
        settings.hunt = false;
        settings.vwap = true;
        settings.walls = true;
        settings.heatWidth = 10;
        settings.timezone = QStringLiteral("UTC");
        // Leaves 17 bar lengths beyond the series' own time, which is 170 pixels of empty space at
        // 10 pixels a bar.
        const qint64 rightAt = series->at + 17 * 5000;
        frame = std::make_shared<FlowFrame>();
        frame->layout = FlowLayout::compute(false, false, {}, rightAt, *series, settings, 10, 54, 0, 1,
                                            QSizeF(pane), {});
        // Set after compute so that the visible prices are fixed at 500 either side of mid,
        // whatever compute chose.
        frame->layout.low = mid - 500;
        frame->layout.high = mid + 500;
        frame->message = &message;
        frame->settings = &settings;
        frame->series = series.get();
        frame->mode = settings.mode;
        frame->walls = std::make_shared<const std::vector<velk::order_flow::FlowWall>>(
            std::vector<velk::order_flow::FlowWall>{{mid + 100, mid + 110, mid + 104, 12.5, false, 0},
                                                    {mid - 220, mid - 200, mid - 210, 30, true, 0}});
        // The left edge comes from the computed viewport, so the layout has to be ready first. The
        // heat window reaches a little past both time edges and covers twice the visible price
        // range.
        const qint64 leftAt = frame->layout.viewport.leftAt();
        const auto window = velk::order_flow::flowHeatWindow(*series, leftAt - 8000, rightAt + 1000, false, mid - 1000,
                                                             mid + 1000, 1, 1, 0);
        frame->heat = velk::order_flow::flowHeatImage(*velk::order_flow::flowHeatPixels(*window), 1000, 2);
        frame->pointer = QPointF(700, 400);
        // The hover time is taken at the pointer's x of 700, so both describe the same spot on the
        // chart.
        hover.setValue(frame->layout.timeAt(700));
    }
};

// Built on the first call, which comes after main has created the application. The library may
// call a benchmark function several times to settle the iteration count; the static keeps that
// from rebuilding the scene and keeps the frame's pointers valid.
Scene& scene()
{
    static Scene s;
    return s;
}

// The same book under 140 candles with 2,000 bubbles (20 of them large and
// labelled), the depth column, six labelled walls, the VWAP with its bands,
// session levels and the volume profile.
struct LayeredScene {
    Scene& base = scene();
    // Copying the series copies the map but shares the bars behind its pointers. The constructor
    // therefore replaces a bar it wants to change and never edits it in place, which leaves the
    // base scene as it was.
    FlowSeries series = *base.series;
    FlowSettings settings = base.settings;
    velk::Json message = base.message;
    std::shared_ptr<FlowFrame> frame;

    LayeredScene()
    {
        const double plotWidth = FlowLayout::plotWidthOf(pane.width());
        const qint64 newest = series.bars.rbegin()->first;
        const qint64 rightAt = newest + 5000;
        int bubbles = 0;
        int large = 0;
        // The newest bar starts 5000 before rightAt, so this bound takes in the last 140 bars, the
        // same number the layout below fits into the plot width.
        for (auto it = series.bars.lower_bound(rightAt - 140 * 5000); it != series.bars.end(); ++it) {
            FlowBar bar = *it->second;
            bar.vwapSd = 60;
            // With 15 bubbles a bar, the first 133 bars take 1,995, the next takes the last 5 and
            // the remaining bars get none.
            for (int k = 0; k < 15 && bubbles < 2000; ++k, ++bubbles) {
                // Picks bubbles 7, 107 and so on up to 1907, exactly 20 of them.
                const bool big = bubbles % 100 == 7 && large < 20;
                large += big ? 1 : 0;
                // large has already been raised, so the large bubbles run from 41,000 to 60,000
                // while the others stay below 6,200. The largeBubble limit of 20,000 set below
                // falls between the two groups.
                const double quantity = big ? 40'000 + 1000 * large : 200 + (bubbles * 131) % 6000;
                bar.bubbles.push_back(
                    FlowBubble{bar.at + (k * 331) % 5000, mid - 380 + (bubbles * 97) % 760, quantity, k % 2 == 0});
            }
            // Only the mapped pointer changes, so the iterator stays valid.
            it->second = std::make_shared<const FlowBar>(std::move(bar));
        }
        // The second session opens where the first closed and has no close of its own.
        series.sessions = velk::Json::array({velk::Json{{"open", mid - 90}, {"high", mid + 420}, {"low", mid - 450},
                                                        {"close", mid - 30}},
                                             velk::Json{{"open", mid - 30}, {"high", mid + 260}, {"low", mid - 310}}});
        velk::Json rows = velk::Json::array();
        // One row for each price from mid - 500 to mid + 499, which fills the visible range.
        for (int r = -500; r < 500; ++r) {
            rows.push_back(velk::Json::array({mid + r, 100 + (r * r) % 900, 80 + (r * 7 + 900) % 700}));
        }
        message["group"] = 1;
        message["profile"] = velk::Json{{"poc", mid + 12}, {"vah", mid + 150}, {"val", mid - 140}, {"rows", rows}};
        settings.bubbles = true;
        settings.bubbleFilter = QStringLiteral("all");
        settings.bubbleMinimum = 0;
        settings.sessionLevels = true;
        settings.volumeProfile = true;
        settings.profileLines = true;
        // The copy takes over the mode and pointer position, but its message, settings and series
        // still point into the base scene. They are redirected below to this scene's own members.
        frame = std::make_shared<FlowFrame>(*base.frame);
        frame->layout = FlowLayout::compute(false, false, {}, rightAt, series, settings, plotWidth / 140, 54, 0, 1,
                                            QSizeF(pane), {});
        frame->layout.low = mid - 500;
        frame->layout.high = mid + 500;
        frame->message = &message;
        frame->settings = &settings;
        frame->series = &series;
        frame->largeBubble = 20'000;
        frame->heatColumn = series.heat.rbegin()->second;
        frame->referencePrice = mid;
        std::vector<velk::order_flow::FlowWall> walls;
        // Lower edges run from mid - 330 to mid + 270 in steps of 120. The three walls below mid
        // carry the true flag and the three above it do not, as with the two walls of the base
        // scene.
        for (int w = 0; w < 6; ++w) {
            const qint64 low = mid - 330 + 120 * w;
            walls.push_back({low, low + 8, low + 4, 8.5 + 4 * w, w < 3, newest - 40'000});
        }
        frame->walls = std::make_shared<const std::vector<velk::order_flow::FlowWall>>(std::move(walls));
        // The base heat image belongs to another time range, so the window is cut again for this
        // layout.
        const qint64 leftAt = frame->layout.viewport.leftAt();
        const auto window = velk::order_flow::flowHeatWindow(series, leftAt - 8000, rightAt + 1000, false, mid - 1000,
                                                             mid + 1000, 1, 1, 0);
        frame->heat = velk::order_flow::flowHeatImage(*velk::order_flow::flowHeatPixels(*window), 1000, 2);
    }
};

LayeredScene& layered()
{
    static LayeredScene s;
    return s;
}

// The hunt view over the same book: a 600-bar study with 6 resting zones,
// 10 finished hunts, 8 setups (the newest open), lasting walls and strong
// levels, with every hunt label on a wide plot.
struct HuntScene {
    // Only the settings are copied. The frame keeps the base scene's layout, message and series,
    // so the hunt flags set here do not reach the other benchmarks.
    Scene& base = scene();
    FlowSettings settings = base.settings;
    std::shared_ptr<FlowFrame> frame;

    HuntScene()
    {
        using velk::order_flow::FlowStopZone;
        settings.hunt = true;
        settings.setups = true;
        settings.strongLevels = true;
        auto study = std::make_shared<velk::order_flow::FlowHuntStudy>();
        // Stepping back 600 needs at least that many bars; the base scene has 6,000. The bar
        // numbers used below are indexes into these 600, so they must stay under 600.
        for (auto it = std::prev(base.series->bars.end(), 600); it != base.series->bars.end(); ++it) {
            study->bars.push_back(it->second);
        }
        study->halfDepth = 40;
        study->fullDepth = 120;
        // Makes a zone from two swings 30 bars apart, formed at the second one. Callers choose
        // side, price, first bar and state.
        const auto zone = [](bool high, double price, int at, FlowStopZone::State state) {
            FlowStopZone z;
            z.high = high;
            z.price = price;
            z.swings = {at, at + 30};
            z.formedAt = at + 30;
            z.state = state;
            z.swingVolume = 2000 + at * 10;
            z.beyond = 60;
            z.burst = 2.4;
            return z;
        };
        for (int k = 0; k < 3; ++k) {
            study->above.push_back(zone(true, mid + 150 + 90 * k, 100 + 60 * k, FlowStopZone::State::resting));
            study->below.push_back(zone(false, mid - 150 - 90 * k, 120 + 60 * k, FlowStopZone::State::resting));
        }
        for (int k = 0; k < 10; ++k) {
            FlowStopZone done = zone(k % 2 == 0, mid + (k % 2 == 0 ? 60 : -60) + 10 * k, 40 * k,
                                     FlowStopZone::State::complete);
            // Keeps the events in order: formed 30 bars after the first swing, taken after 45,
            // back after 50. The last hunt starts at bar 360 and is back at 410, still within the
            // study.
            done.takenAt = 40 * k + 45;
            done.backAt = 40 * k + 50;
            study->complete.push_back(done);
        }
        study->lastComplete = study->complete.back();
        for (int k = 0; k < 8; ++k) {
            velk::order_flow::FlowSetup setup;
            setup.sell = k % 2 == 0;
            setup.bar = 60 * k + 100;
            setup.entry = mid + (setup.sell ? 40 : -40);
            setup.stop = setup.entry + (setup.sell ? 50 : -50);
            // The targets lie on the opposite side of the entry from the stop. A sell enters at
            // mid + 40 with its stop at mid + 90 and targets at mid - 60 and mid - 140; a buy
            // mirrors this around mid.
            setup.targets = {setup.entry - (setup.sell ? 100 : -100), setup.entry - (setup.sell ? 180 : -180)};
            // The eighth setup keeps its default state and is the open one, which lastSetup then
            // copies.
            if (k < 7) {
                setup.state = QStringLiteral("target 1");
                setup.targetBars[0] = setup.bar + 20;
            }
            study->setups.push_back(setup);
        }
        study->lastSetup = study->setups.back();
        frame = std::make_shared<FlowFrame>(*base.frame);
        frame->settings = &settings;
        frame->hunt = study;
        std::vector<velk::order_flow::FlowLastingWall> lasting;
        // Sizes run from 40 to 45, all above the lastingThreshold of 30 set below.
        for (int w = 0; w < 6; ++w) {
            lasting.push_back({double(mid - 300 + 110 * w), study->bars[100]->at, study->bars[500]->at, 40.0 + w,
                               w % 2 == 0, w == 5});
        }
        frame->lasting = std::make_shared<const std::vector<velk::order_flow::FlowLastingWall>>(std::move(lasting));
        frame->lastingThreshold = 30;
        for (int k = 0; k < 4; ++k) {
            velk::order_flow::FlowStrongLevel level;
            level.from = double(study->bars[50 * k]->at);
            // The tops fall from mid + 420 to mid - 360 in steps of 260. The upper two levels are
            // bearish and the lower two bullish.
            level.top = mid + 420 - 260 * k;
            level.bottom = level.top - 40;
            level.bull = k >= 2;
            level.confluenceTimeframes = {900, 3600};
            frame->strongLevels.push_back(level);
        }
    }
};

HuntScene& hunt()
{
    static HuntScene s;
    return s;
}

// 60 footprints of 30 readable rows each across a pane wide enough for them
// at 56 px, in "combined" over the heat image.
struct CombinedScene {
    static constexpr QSize size{3440, 900};
    FlowSeries series;
    FlowSettings settings = scene().settings;
    velk::Json message = scene().message;
    std::shared_ptr<FlowFrame> frame;

    CombinedScene()
    {
        series.timeframe = 5000;
        series.group = 1;
        series.heatGroup = 2;
        for (int b = 0; b < 60; ++b) {
            FlowBar bar;
            bar.at = velk::bench::start + qint64(b) * 5000;
            bar.kind = QStringLiteral("footprint");
            // Opens lie 0 to 6 above mid and closes 25 to 29 above it, so every bar rises and
            // stays between its low and high.
            bar.open = mid + b % 7;
            bar.close = mid + 29 - b % 5;
            bar.low = mid;
            bar.high = mid + 29;
            bar.poc = mid + b % 30;
            for (int r = 0; r < 30; ++r) {
                // The last value depends on r + b: multiples of 9 get 1, other multiples of 11 get
                // 10 and the rest get 0. The sum 18 gives 1, 22 gives 10 and 23 gives 0.
                bar.rows.push_back({mid + r, double(100 + (r * 37 + b * 11) % 4000), double(100 + (r * 53 + b * 7) % 4000),
                                    (r + b) % 9 == 0 ? 1 : (r + b) % 11 == 0 ? 2 + 8 : 0});
            }
            series.bars.emplace(bar.at, std::make_shared<const FlowBar>(std::move(bar)));
        }
        settings.mode = QStringLiteral("combined");
        settings.bubbles = true;
        frame = std::make_shared<FlowFrame>();
        // 60 bars at 56 pixels take 3,360 of the 3,440 pixels. The right edge lies just after the
        // last bar.
        frame->layout = FlowLayout::compute(false, false, {}, velk::bench::start + 60 * 5000, series, settings, 56, 0,
                                            0, 1, QSizeF(size), {});
        // Shows 42 prices, which leaves a margin around the 30 rows and gives each row at most
        // about 21 of the 900 pixels.
        frame->layout.low = mid - 6;
        frame->layout.high = mid + 36;
        frame->message = &message;
        frame->settings = &settings;
        frame->series = &series;
        frame->mode = settings.mode;
        frame->heat = scene().frame->heat;
    }
};

// The main painting of one frame, again and again into one image. The
// painter paints an image of its own on a pool thread: the frames are timed
// by the wall clock, their CPU time is the whole process's.
void paintFrames(benchmark::State& state, const std::shared_ptr<FlowFrame>& frame, QSize size)
{
    const FlowPainter painter(frame);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A new painter for each frame, so beginning and ending it is part of the time; the
        // FlowPainter above is reused.
        QPainter p(&image);
        painter.paint(p, size);
    }
}

void heatmapFrame(benchmark::State& state)
{
    paintFrames(state, scene().frame, pane);
}
BENCHMARK(heatmapFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void layeredHeatmapFrame(benchmark::State& state)
{
    paintFrames(state, layered().frame, pane);
}
BENCHMARK(layeredHeatmapFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void combinedFootprintFrame(benchmark::State& state)
{
    // Static, so that repeated calls by the library do not build the footprints again.
    static CombinedScene combined;
    paintFrames(state, combined.frame, CombinedScene::size);
}
BENCHMARK(combinedFootprintFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void huntFrame(benchmark::State& state)
{
    paintFrames(state, hunt().frame, pane);
}
BENCHMARK(huntFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void crosshairFrame(benchmark::State& state)
{
    // As the pane keeps it: opaque, copied in 1:1.
    QImage cached(pane, QImage::Format_ARGB32_Premultiplied);
    cached.fill(FlowPainter::background(false));
    {
        // The inner scope ends the painter before the image is used as a source in the loop.
        QPainter p(&cached);
        FlowPainter(scene().frame).paint(p, pane);
    }
    const velk::order_flow::FlowCrosshairPainter crosshair(scene().frame, &scene().hover);
    QImage image(pane, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        // Source mode overwrites the pixels instead of blending them, a plain copy that also wipes
        // the previous crosshair. The mode must go back to SourceOver before the crosshair, which
        // has to blend with the frame.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, cached);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        crosshair.paint(p, pane);
    }
}
BENCHMARK(crosshairFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The crosshair layer's own painting, without the main painting under it.
void crosshairLayer(benchmark::State& state)
{
    const velk::order_flow::FlowCrosshairPainter crosshair(scene().frame, &scene().hover);
    QImage image(pane, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (auto _ : state) {
        QPainter p(&image);
        crosshair.paint(p, pane);
    }
}
BENCHMARK(crosshairLayer)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void cvdStrip(benchmark::State& state)
{
    const QSize strip(1440, 80);
    const FlowSeries& series = *scene().series;
    const qint64 rightAt = series.bars.rbegin()->first + 5000;
    // Fits 300 bars into 1,376 pixels, about 4.6 each, and leaves 64 pixels of the strip to the
    // right of them.
    const velk::order_flow::FlowViewport viewport{0, 1376, 1376.0 / 300, rightAt, 5000};
    const velk::order_flow::CvdPainter painter(&series, viewport, Qt::black, Qt::darkGreen, Qt::red, &scene().hover,
                                               &scene().message, series.barRevision, true);
    QImage image(strip, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        painter.paint(p, strip);
    }
}
BENCHMARK(cvdStrip)->Unit(benchmark::kMicrosecond);

void labelHit(benchmark::State& state)
{
    const QColor ink(Qt::black);
    // Fills the cache before timing. The calls in the loop must repeat exactly these arguments, or
    // they would measure making a label.
    velk::order_flow::FlowLabels::get(QStringLiteral("2650.05"), ink, 9, 600);
    for (auto _ : state) {
        benchmark::DoNotOptimize(velk::order_flow::FlowLabels::get(QStringLiteral("2650.05"), ink, 9, 600));
    }
}
BENCHMARK(labelHit)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to happen before the application object is created, since that is when Qt picks its
    // platform. A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    // The pictures are written before any benchmark runs, whatever filter is given. The scene
    // built here is the one the benchmarks then reuse.
    if (const QString png = qEnvironmentVariable("VELK_FRAME_PNG"); !png.isEmpty()) {
        QImage image(pane, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        FlowPainter(layered().frame).paint(p, pane);
        velk::order_flow::FlowCrosshairPainter(layered().frame, &scene().hover).paint(p, pane);
        // The painter is ended before saving, so the image is complete and no longer being painted
        // on.
        p.end();
        image.save(png);
    }
    if (const QString png = qEnvironmentVariable("VELK_HUNT_PNG"); !png.isEmpty()) {
        QImage image(pane, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        FlowPainter(hunt().frame).paint(p, pane);
        p.end();
        image.save(png);
    }
    // Runs after the application has taken its own options out of argc and argv, so the library
    // parses what is left.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
