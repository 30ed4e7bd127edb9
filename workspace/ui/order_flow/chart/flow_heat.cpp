/*
 * Turns a series' stored and forming depth columns into a colour image for one view of time and
 * price. The work has two halves: flowHeatWindow reads the series and gathers columns, limits and
 * palette into a self-contained window, then flowHeatPixels and flowHeatImage work from that
 * window without touching the series. flowBuildHeat runs the second half on a pool thread, while
 * the overload of flowHeatPixels that takes a series does both at once in the caller. Palettes sit
 * in a cache without a lock, which is why they are looked up in the first half.
 */
#include "workspace/ui/order_flow/chart/flow_heat.h"

#include "workspace/core/order_flow/coercions.h"

#include <QStringList>
#include <QtConcurrent>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace velk::order_flow {

namespace {

// Position and opacity run from 0 to 1, the colours from 0 to 255 before opacity is applied. Stops
// must be listed by rising position, since makePalette searches them in order and divides by the
// gap between neighbours.
struct HeatStop {
    double position;
    double red;
    double green;
    double blue;
    double opacity;
};

const std::vector<HeatStop>& darkStops()
{
    static const std::vector<HeatStop> stops{
        {0.00, 20, 44, 88, 0.00},    {0.10, 24, 54, 108, 0.34},   {0.42, 30, 88, 164, 0.70},
        {0.68, 58, 140, 222, 0.92},  {0.82, 236, 184, 60, 1.00},  {0.93, 255, 224, 120, 1.00},
        {1.00, 255, 250, 232, 1.00},
    };
    return stops;
}

const std::vector<HeatStop>& lightStops()
{
    static const std::vector<HeatStop> stops{
        {0.00, 214, 228, 247, 0.00}, {0.10, 204, 222, 246, 0.50}, {0.42, 148, 186, 234, 0.80},
        {0.68, 72, 126, 208, 0.94},  {0.85, 24, 64, 150, 1.00},   {1.00, 8, 26, 82, 1.00},
    };
    return stops;
}

using PaletteKey = std::tuple<bool, double, double>;

std::map<PaletteKey, FlowPalettePtr>& paletteCache()
{
    static std::map<PaletteKey, FlowPalettePtr> cache;
    return cache;
}

FlowPalette makePalette(bool dark, double contrast, double intensity)
{
    const std::vector<HeatStop>& stops = dark ? darkStops() : lightStops();
    FlowPalette palette{};
    // Entry 0 is left at zero, which is fully transparent.
    for (int i = 1; i < 256; ++i) {
        // A contrast above 1 lifts the middle levels: with contrast 2, entry 64 is 0.251 of the
        // way up and lands at about 0.50 on the stops.
        const double p = std::pow(i / 255.0, 1 / contrast);
        std::size_t j = 0;
        // Stops one short of the last stop, so that j + 1 is valid even for p = 1.
        while (j + 2 < stops.size() && p > stops[j + 1].position) {
            ++j;
        }
        const HeatStop& a = stops[j];
        const HeatStop& b = stops[j + 1];
        const double frac = std::clamp((p - a.position) / (b.position - a.position), 0.0, 1.0);
        const double opacity = std::clamp((a.opacity + (b.opacity - a.opacity) * frac) * intensity, 0.0, 1.0);
        // The image format wants premultiplied colour, so each channel is scaled by the opacity. A
        // red of 24 at opacity 0.34 is stored as 8, with an alpha of 87.
        const auto channel = [&](double from, double to) {
            return quint32(std::lround(double(std::lround(from + (to - from) * frac)) * opacity));
        };
        palette[std::size_t(i)] = channel(a.red, b.red) << 24 | channel(a.green, b.green) << 16
                                  | channel(a.blue, b.blue) << 8 | quint32(std::lround(opacity * 255));
    }
    return palette;
}

// The worker's part: pixels and image, nothing on failure.
FlowHeatImagePtr heatImageOf(FlowHeatWindow window);

// Rounds towards minus infinity where plain division rounds towards zero: -7 by 3 gives -3, not
// -2. Times before zero thus still snap to the start of their own span.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

} // namespace

QString flowHeatKey(const FlowSeries& series, qint64 leftAt, qint64 rightAt, double low, double high,
                    double contrast, double intensity, double minimumDepth, bool dark)
{
    const qint64 s = series.heatSpan;
    const qint64 g = series.heatGroup;
    // Times count in blocks of four spans and prices in blocks of twenty groups, so small pans
    // keep the key. With a span of 60 a block is 240 long, and left edges 1000 and 1190 both give
    // 4. The lower limit of 1 keeps the divisions valid when span or group is zero.
    const qint64 q = std::max<qint64>(flowMul(4, s), 1);
    const double g1 = double(std::max<qint64>(g, 1));
    // Seventeen significant digits tell any two different doubles apart.
    const auto real = [](double value) { return QString::number(value, 'g', 17); };
    return QStringList{QString::number(series.heatRevision),
                       QString::number(s),
                       QString::number(g),
                       QString::number(leftAt / q),
                       QString::number(rightAt / q),
                       real(std::floor(low / g1 / 20)),
                       real(std::ceil(high / g1 / 20)),
                       real(contrast),
                       real(intensity),
                       real(minimumDepth),
                       dark ? QStringLiteral("true") : QStringLiteral("false")}
        .join(QLatin1Char(':'));
}

FlowPalettePtr flowHeatColours(bool dark, double contrast, double intensity)
{
    auto& cache = paletteCache();
    const PaletteKey key{dark, contrast, intensity};
    if (auto found = cache.find(key); found != cache.end()) {
        return found->second;
    }
    auto palette = std::make_shared<const FlowPalette>(makePalette(dark, contrast, intensity));
    // The size is tested before the insert, so the cache holds at most nine palettes and the next
    // new one empties it first. Windows that still hold a dropped palette keep it alive through
    // their shared pointer.
    if (cache.size() > 8) {
        cache.clear();
    }
    cache.emplace(key, palette);
    return palette;
}

void flowResetHeatColours()
{
    paletteCache().clear();
}

std::size_t flowHeatColoursCached()
{
    return paletteCache().size();
}

std::optional<FlowHeatWindow> flowHeatWindow(const FlowSeries& series, qint64 from, qint64 to, bool dark,
                                             double low, double high, double contrast, double intensity,
                                             double minimumDepth)
{
    const qint64 s = series.heatSpan;
    const qint64 g = series.heatGroup;
    if (g <= 0 || s <= 0 || (series.heat.empty() && !series.liveColumn)) {
        return std::nullopt;
    }
    FlowHeatWindow window;
    window.span = s;
    window.group = g;
    window.from = flowMul(floorDiv(from, s), s);
    window.low = low;
    window.high = high;
    // Columns are taken in rising time order, which flowHeatPixels relies on when it sizes the
    // image from the last one. The end is exclusive here, while the forming column below may start
    // up to one span later.
    for (auto it = series.heat.lower_bound(window.from); it != series.heat.end() && it->first < to; ++it) {
        window.columns.push_back(it->second);
    }
    if (const auto& live = series.liveColumn; live && live->at >= window.from && live->at < flowAdd(to, s)) {
        // The forming column takes its slot, and nothing stored after it is newer.
        const qint64 slot = flowMul(floorDiv(live->at, s), s);
        while (!window.columns.empty() && window.columns.back().at >= slot) {
            window.columns.pop_back();
        }
        window.columns.push_back(FlowHeatColumn{slot, live->basePrice, live->bytes});
    }
    if (window.columns.empty()) {
        return std::nullopt;
    }
    // Zero means no minimum, leaving the floor to the percentile alone.
    window.minimumByte = minimumDepth > 0 ? flowHeatByte(minimumDepth) : 0;
    window.palette = flowHeatColours(dark, contrast, intensity);
    return window;
}

std::optional<FlowHeatPixels> flowHeatPixels(const FlowHeatWindow& window)
{
    if (window.columns.empty() || window.group <= 0 || window.span <= 0 || !window.palette
        || !std::isfinite(window.low) || !std::isfinite(window.high)) {
        return std::nullopt;
    }
    const qint64 s = window.span;
    const qint64 g = window.group;
    FlowHeatPixels out;
    out.from = window.from;
    // One pixel per span, gaps included: with span 60, a start of 600 and a last column at 900 the
    // width is 6. Beyond 2000 the later columns are cut off.
    out.width = int(std::clamp<qint64>(flowSub(window.columns.back().at, window.from) / s + 1, 1, 2000));
    // Rows are prices divided by the group, with a margin at both ends. For group 10, low 2405 and
    // high 2498 the bottom row is 238, the height 14 and the top row 251. If the height reaches
    // its limit of 1200, the upper prices are lost.
    out.bottomRow = flowTruncate(std::floor(window.low / double(g))) - 2;
    const qint64 top = flowTruncate(std::ceil(window.high / double(g)));
    out.height = int(std::clamp<qint64>(flowAdd(flowSub(top, out.bottomRow), 2), 1, 1200));
    const qint64 rowEnd = out.bottomRow + out.height;

    // The rows of each column that fall inside the image: [first, last) byte indexes.
    struct Rows {
        qsizetype first;
        qsizetype last;
        qint64 base;
    };
    std::vector<Rows> rows;
    rows.reserve(window.columns.size());
    FlowHeatCounts counts;
    for (const FlowHeatColumn& column : window.columns) {
        const qint64 base = column.basePrice / g;
        // Byte i of a column belongs to row base + i. With base 235 and bottom row 238 the first
        // byte used is 3; a column wholly outside the image gets an empty range.
        const qsizetype first = qsizetype(std::clamp<qint64>(flowSub(out.bottomRow, base), 0, column.bytes.size()));
        const qsizetype last = qsizetype(std::clamp<qint64>(flowSub(rowEnd, base), 0, column.bytes.size()));
        rows.push_back({first, std::max(first, last), base});
        const auto* bytes = reinterpret_cast<const unsigned char*>(column.bytes.constData());
        for (qsizetype i = first; i < last; ++i) {
            if (bytes[i] != 0) {
                // Only bytes inside the price range are counted, so the colours stretch to fit the
                // depth in view.
                ++counts.counts[bytes[i]];
                ++counts.nonZero;
            }
        }
    }
    if (counts.nonZero == 0) {
        return std::nullopt;
    }
    out.floor = std::max(counts.percentile(0.6), window.minimumByte);
    // At least one above the floor, so the spread that divides below is never zero.
    out.ceiling = std::max(out.floor + 1, counts.percentile(0.995));

    const FlowPalette& palette = *window.palette;
    const double spread = double(out.ceiling - out.floor);
    // Zero-filled, so every pixel the loop skips stays transparent.
    out.pixels = QByteArray(qsizetype(out.width) * out.height * 4, '\0');
    auto* pixels = reinterpret_cast<unsigned char*>(out.pixels.data());
    for (std::size_t c = 0; c < window.columns.size(); ++c) {
        const qint64 x = (window.columns[c].at - window.from) / s;
        if (x < 0 || x >= out.width) {
            continue;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(window.columns[c].bytes.constData());
        for (qsizetype i = rows[c].first; i < rows[c].last; ++i) {
            const int v = bytes[i];
            if (v == 0 || v < out.floor) {
                continue;
            }
            const double level = std::clamp((v - out.floor) / spread, 0.0, 1.0);
            // Maps floor to entry 1 and ceiling to entry 255. With floor 40 and ceiling 200, byte
            // 120 is level 0.5 and takes entry 128.
            const quint32 colour = palette[std::size_t(std::lround(level * 254 + 1))];
            const qint64 r = rows[c].base + i;
            const qint64 y = out.bottomRow + out.height - 1 - r;
            unsigned char* pixel = pixels + (y * out.width + x) * 4;
            pixel[0] = uchar(colour >> 24);
            pixel[1] = uchar(colour >> 16);
            pixel[2] = uchar(colour >> 8);
            pixel[3] = uchar(colour);
        }
    }
    return out;
}

std::optional<FlowHeatPixels> flowHeatPixels(const FlowSeries& series, qint64 from, qint64 to, bool dark,
                                             double low, double high, double contrast, double intensity,
                                             double minimumDepth)
{
    const auto window = flowHeatWindow(series, from, to, dark, low, high, contrast, intensity, minimumDepth);
    return window ? flowHeatPixels(*window) : std::nullopt;
}

FlowHeatImagePtr flowHeatImage(const FlowHeatPixels& pixels, qint64 span, qint64 group)
{
    // The size test guards the copy below, which would otherwise read past the end of a short
    // buffer.
    if (pixels.width <= 0 || pixels.height <= 0
        || pixels.pixels.size() != qsizetype(pixels.width) * pixels.height * 4) {
        return nullptr;
    }
    auto heat = std::make_shared<FlowHeatImage>();
    heat->image = QImage(pixels.width, pixels.height, QImage::Format_RGBA8888_Premultiplied);
    if (heat->image.isNull()) {
        return nullptr;
    }
    const int rowBytes = pixels.width * 4;
    for (int y = 0; y < pixels.height; ++y) {
        std::memcpy(heat->image.scanLine(y), pixels.pixels.constData() + qsizetype(y) * rowBytes, std::size_t(rowBytes));
    }
    heat->from = pixels.from;
    heat->span = span;
    heat->width = pixels.width;
    heat->bottom = flowMul(pixels.bottomRow, group);
    heat->heatGroup = group;
    heat->height = pixels.height;
    heat->floorQuantity = flowHeatXau(pixels.floor);
    heat->ceilingQuantity = flowHeatXau(pixels.ceiling);
    return heat;
}

namespace {

// Catching everything here keeps an exception out of the future, where it would be thrown again at
// the co_await in flowBuildHeat.
FlowHeatImagePtr heatImageOf(FlowHeatWindow window)
{
    try {
        const auto pixels = flowHeatPixels(window);
        return pixels ? flowHeatImage(*pixels, window.span, window.group) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

} // namespace

// The task starts running at the call, so the series is read on the caller's thread before the
// first wait and need not outlive it. A null image stands for nothing to draw as well as for a
// failure.
QCoro::Task<FlowHeatImagePtr> flowBuildHeat(const FlowSeries& series, qint64 from, qint64 to, bool dark,
                                            double low, double high, double contrast, double intensity,
                                            double minimumDepth)
{
    std::optional<FlowHeatWindow> window;
    try {
        window = flowHeatWindow(series, from, to, dark, low, high, contrast, intensity, minimumDepth);
    } catch (...) {
        window.reset();
    }
    if (!window) {
        co_return FlowHeatImagePtr();
    }
    // The series is not read past this point: the worker has its own copy.
    // The future is made in a statement of its own: a lambda or temporary
    // inside the awaited expression would be destroyed twice by this compiler.
    QFuture<FlowHeatImagePtr> future = QtConcurrent::run(&heatImageOf, std::move(*window));
    FlowHeatImagePtr image = co_await future;
    co_return image;
}

} // namespace velk::order_flow
