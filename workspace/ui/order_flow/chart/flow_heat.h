#pragma once

// The depth heat image behind an order-flow chart: one pixel per heat column
// and heat row around the visible window, coloured through a palette spread
// over the window's own depth. The pane collects the columns on the UI thread
// (cheap: the bytes are implicitly shared), and a worker makes the pixels and
// the image.

#include "workspace/core/order_flow/series.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <QCoroTask>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace velk::order_flow {

// Entry 0 is transparent; 1 … 255 are red << 24 | green << 16 | blue << 8 |
// alpha, the colour channels multiplied by alpha.
using FlowPalette = std::array<quint32, 256>;
using FlowPalettePtr = std::shared_ptr<const FlowPalette>;

// The palette of a theme, contrast and intensity, from a process-wide cache
// of at most 9 (emptied when a tenth is added). UI thread only.
FlowPalettePtr flowHeatColours(bool dark, double contrast, double intensity);
void flowResetHeatColours();
std::size_t flowHeatColoursCached();

// The key of a pane's heat image: the heat revision, span and group, the
// window's edges quantised to four heat spans and its prices to 20 heat rows,
// and the palette inputs. An image is built again only when it moves.
QString flowHeatKey(const FlowSeries& series, qint64 leftAt, qint64 rightAt, double low, double high,
                    double contrast, double intensity, double minimumDepth, bool dark);

struct FlowHeatPixels {
    QByteArray pixels; // width × height × 4: red, green, blue, premultiplied alpha; top row first
    int width = 0;
    int height = 0;
    qint64 from = 0;
    qint64 bottomRow = 0;
    int floor = 1;
    int ceiling = 2;
};

// What one build reads, copied off the series: the columns of the window
// (the forming column slotted in) and the palette.
struct FlowHeatWindow {
    qint64 span = 0;
    qint64 group = 0;
    qint64 from = 0; // the first slot, a multiple of the span
    double low = 0;
    double high = 0;
    int minimumByte = 0;
    std::vector<FlowHeatColumn> columns;
    FlowPalettePtr palette;
};

// None when the series has no heat group, no columns, or none in the window.
std::optional<FlowHeatWindow> flowHeatWindow(const FlowSeries& series, qint64 from, qint64 to, bool dark,
                                             double low, double high, double contrast, double intensity,
                                             double minimumDepth);
// The pixel step; pure, safe on any thread. None without a non-zero cell.
std::optional<FlowHeatPixels> flowHeatPixels(const FlowHeatWindow& window);
std::optional<FlowHeatPixels> flowHeatPixels(const FlowSeries& series, qint64 from, qint64 to, bool dark,
                                             double low, double high, double contrast, double intensity,
                                             double minimumDepth);

struct FlowHeatImage {
    QImage image; // Format_RGBA8888_Premultiplied, owning its bytes
    qint64 from = 0;
    qint64 span = 0;
    int width = 0;
    qint64 bottom = 0;
    qint64 heatGroup = 0;
    int height = 0;
    double floorQuantity = 0;
    double ceilingQuantity = 0;
};

using FlowHeatImagePtr = std::shared_ptr<const FlowHeatImage>;

FlowHeatImagePtr flowHeatImage(const FlowHeatPixels& pixels, qint64 span, qint64 group);
// The window is read now; the pixels and the image are made on a worker.
// Null when there is nothing to draw or anything failed.
QCoro::Task<FlowHeatImagePtr> flowBuildHeat(const FlowSeries& series, qint64 from, qint64 to, bool dark,
                                            double low, double high, double contrast, double intensity,
                                            double minimumDepth);

} // namespace velk::order_flow
