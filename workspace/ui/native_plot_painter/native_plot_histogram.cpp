#include "workspace/ui/native_plot_painter/native_plot_histogram.h"

#include "workspace/ui/native_plot_painter/direct_image_pixels.h"
#include "workspace/ui/native_plot_painter/paint_device_area.h"
#include "workspace/ui/native_plot_painter/premultiplied_pixel.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <cmath>
#include <vector>

namespace velk::ui {

namespace plot_histogram_detail {

// Below this many bars resolving them costs more than it saves.
constexpr qsizetype plotHistogramLeastBars = 24;
// Device positions are whole pixels kept in int.
constexpr double plotHistogramFarthest = 1e6;

// One bar in device pixels, with its colour premultiplied (0 to 1).
struct PlotHistogramBar {
    double left;
    double right;
    double top;
    double bottom;
    const double* colour;
};

// The part of a bar that falls in one device column.
struct PlotHistogramPiece {
    int column;
    int bar;
    double cover;
};

// Rows [from, to) of one column painted in one premultiplied pixel.
struct PlotHistogramRun {
    int from;
    int to;
    QRgb pixel;
};

void plotHistogramEach(QPainter& painter, std::span<const double> values, qsizetype first, qsizetype last,
                       qsizetype offset, const QColor& colour, const QColor& negative, bool byChange, double half,
                       double baselineY, const std::function<double(double)>& xIndex,
                       const std::function<double(double)>& y)
{
    for (qsizetype i = first; i < last; ++i) {
        const double value = values[std::size_t(i)];
        if (!std::isfinite(value)) {
            continue;
        }
        const double px = xIndex(double(offset + i));
        const double py = y(value);
        if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(baselineY)) {
            continue;
        }
        bool below = false;
        if (byChange) {
            // Against the value just before, which must be a number.
            below = i >= 1 && std::isfinite(values[std::size_t(i - 1)]) && value < values[std::size_t(i - 1)];
        } else {
            below = value < 0;
        }
        painter.fillRect(QRectF(QPointF(px - half, std::min(py, baselineY)),
                                QPointF(px + half, std::max(py, baselineY) + 0.5)),
                         below ? negative : colour);
    }
}

bool plotHistogramWhole(double value)
{
    return std::abs(value - std::round(value)) < 1e-9;
}

QRgb plotHistogramPixel(const double (&premultiplied)[4])
{
    const auto level = [](double channel) { return std::clamp(int(channel * 255 + 0.5), 0, 255); };
    const int alpha = level(premultiplied[3]);
    return qRgba(std::min(level(premultiplied[0]), alpha), std::min(level(premultiplied[1]), alpha),
                 std::min(level(premultiplied[2]), alpha), alpha);
}

// The runs of one column: the pieces blended in bar order over nothing, row
// by row, as the raster engine would blend each bar's coverage.
void plotHistogramColumnRuns(std::span<const PlotHistogramPiece> pieces, const std::vector<PlotHistogramBar>& bars,
                             std::vector<int>& edges, std::vector<PlotHistogramRun>& runs)
{
    edges.clear();
    runs.clear();
    for (const PlotHistogramPiece& piece : pieces) {
        const PlotHistogramBar& bar = bars[std::size_t(piece.bar)];
        const int top = int(std::floor(bar.top));
        const int bottom = int(std::floor(bar.bottom));
        edges.insert(edges.end(), {top, top + 1, bottom, bottom + 1});
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
        const int row = edges[e];
        double out[4] = {0, 0, 0, 0};
        for (const PlotHistogramPiece& piece : pieces) {
            const PlotHistogramBar& bar = bars[std::size_t(piece.bar)];
            const double rows = std::min(bar.bottom, double(row + 1)) - std::max(bar.top, double(row));
            const double share = piece.cover * std::clamp(rows, 0.0, 1.0);
            if (share <= 0) {
                continue;
            }
            const double keep = 1 - bar.colour[3] * share;
            for (int c = 0; c < 4; ++c) {
                out[c] = bar.colour[c] * share + out[c] * keep;
            }
        }
        const QRgb pixel = plotHistogramPixel(out);
        if (qAlpha(pixel) == 0) {
            continue;
        }
        if (!runs.empty() && runs.back().to == row && runs.back().pixel == pixel) {
            runs.back().to = edges[e + 1];
        } else {
            runs.push_back({row, edges[e + 1], pixel});
        }
    }
}

// Hands the runs to `lay` a row at a time, as one premultiplied line of
// pixels from `firstColumn` to `lastColumn`, for rows firstRow .. endRow − 1.
// Rows are how an image lies in memory: written down a column, every pixel of
// a tall bar falls on a page of its own, which costs more than the write.
template <typename Lay>
void plotHistogramRows(const std::vector<std::pair<int, PlotHistogramRun>>& placed, int firstColumn, int lastColumn,
                       int firstRow, int endRow, Lay&& lay)
{
    struct Change {
        int column;
        QRgb pixel;
    };
    // Each run starts in its first row and ends in the row after its last,
    // sorted by row with a row's ends first: the next run of a column may
    // start where one ends.
    const std::size_t keys = std::size_t(endRow - firstRow) * 2 + 2;
    const auto keyOf = [firstRow](int row, bool start) { return std::size_t(row - firstRow) * 2 + (start ? 1 : 0); };
    std::vector<std::size_t> from(keys + 1, 0);
    for (const auto& [column, run] : placed) {
        ++from[keyOf(run.from, true) + 1];
        ++from[keyOf(run.to, false) + 1];
    }
    for (std::size_t k = 1; k <= keys; ++k) {
        from[k] += from[k - 1];
    }
    std::vector<Change> changes(from[keys]);
    for (const auto& [column, run] : placed) {
        changes[from[keyOf(run.from, true)]++] = {column - firstColumn, run.pixel};
        changes[from[keyOf(run.to, false)]++] = {column - firstColumn, 0};
    }
    // from[k] is now where key k + 1 begins.
    const int width = lastColumn - firstColumn + 1;
    std::vector<QRgb> line(std::size_t(width), 0);
    std::size_t next = 0;
    for (int row = firstRow; row < endRow; ++row) {
        for (const std::size_t until = from[keyOf(row, true)]; next < until; ++next) {
            line[std::size_t(changes[next].column)] = changes[next].pixel;
        }
        lay(row, line);
    }
}

// One line of runs over row `row` of the target from `firstColumn`, source
// over, rounded as the engine blends. Aliased bars are whole pixels of full
// or no cover, so most groups of four are taken from the line or left as
// they are without a blend.
void plotHistogramLay(const DirectImagePixels& target, const QRgb* line, int firstColumn, int width, int row)
{
    const QRect& clip = target.clip;
    const int from = std::max(firstColumn, clip.left());
    const int to = std::min(firstColumn + width - 1, clip.right());
    if (row < clip.top() || row > clip.bottom() || from > to) {
        return;
    }
    const auto* source = reinterpret_cast<const uint32_t*>(line) + (from - firstColumn);
    auto* pixels = reinterpret_cast<uint32_t*>(target.bits + qsizetype(row) * target.stride) + from;
    layPremultipliedPixels(source, pixels, to - from + 1);
}

bool plotHistogramResolvable(const QPainter& painter, qsizetype count)
{
    const QPaintEngine* engine = painter.paintEngine();
    // Blending the bars as one image equals blending them one by one only
    // for source-over.
    return count >= plotHistogramLeastBars && engine && engine->type() == QPaintEngine::Raster
        && painter.deviceTransform().type() <= QTransform::TxTranslate && painter.device()
        && painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

} // namespace plot_histogram_detail

void paintNativePlotHistogram(QPainter& painter, std::span<const double> values, qsizetype first, qsizetype last,
                              qsizetype offset, const QColor& colour, const QColor& negative, bool byChange,
                              double half, double baselineY, const std::function<double(double)>& xIndex,
                              const std::function<double(double)>& y)
{
    using namespace plot_histogram_detail;
    painter.setPen(Qt::NoPen);
    if (!plotHistogramResolvable(painter, last - first) || !std::isfinite(baselineY)) {
        plotHistogramEach(painter, values, first, last, offset, colour, negative, byChange, half, baselineY, xIndex,
                          y);
        return;
    }
    // Where the device lies, before the transform is reset below.
    const std::optional<QRectF> area = paintDeviceArea(painter);
    if (!area) {
        plotHistogramEach(painter, values, first, last, offset, colour, negative, byChange, half, baselineY, xIndex,
                          y);
        return;
    }
    const QTransform device = painter.deviceTransform();
    const double dx = device.dx();
    const double dy = device.dy();
    painter.save();
    painter.resetTransform();
    // What is left is the device's own offset, whole pixels in practice; a
    // fractional one paints bar by bar.
    const QTransform own = painter.deviceTransform();
    if (own.type() > QTransform::TxTranslate || !plotHistogramWhole(own.dx()) || !plotHistogramWhole(own.dy())) {
        painter.restore();
        plotHistogramEach(painter, values, first, last, offset, colour, negative, byChange, half, baselineY, xIndex,
                          y);
        return;
    }
    const QPoint base(int(std::lround(own.dx())), int(std::lround(own.dy())));
    const bool smooth = painter.testRenderHint(QPainter::Antialiasing);

    // Rows and columns that can show; the rest of a bar is cut off here so
    // that far-off baselines keep to whole pixels in int.
    QRectF visible = device.mapRect(*area);
    if (painter.hasClipping()) {
        visible &= own.mapRect(painter.clipBoundingRect());
    }
    const double lowest = std::floor(visible.top()) - 2;
    const double highest = std::ceil(visible.bottom()) + 2;
    const double leftmost = std::floor(visible.left()) - 2;
    const double rightmost = std::ceil(visible.right()) + 2;
    if (!(lowest < highest && leftmost < rightmost)) {
        painter.restore();
        return;
    }

    const auto premultiplied = [](const QColor& c, double (&out)[4]) {
        const double alpha = c.alphaF();
        out[0] = c.redF() * alpha;
        out[1] = c.greenF() * alpha;
        out[2] = c.blueF() * alpha;
        out[3] = alpha;
    };
    double up[4];
    double down[4];
    premultiplied(colour, up);
    premultiplied(negative, down);

    std::vector<PlotHistogramBar> bars;
    bars.reserve(std::size_t(last - first));
    std::vector<PlotHistogramPiece> pieces;
    pieces.reserve(std::size_t(last - first) * 2);
    for (qsizetype i = first; i < last; ++i) {
        const double value = values[std::size_t(i)];
        if (!std::isfinite(value)) {
            continue;
        }
        const double px = xIndex(double(offset + i));
        const double py = y(value);
        if (!std::isfinite(px) || !std::isfinite(py)) {
            continue;
        }
        bool below = false;
        if (byChange) {
            below = i >= 1 && std::isfinite(values[std::size_t(i - 1)]) && value < values[std::size_t(i - 1)];
        } else {
            below = value < 0;
        }
        // The rectangle as the painter would map it to the device.
        const QRectF rect = QRectF(QPointF(px - half, std::min(py, baselineY)),
                                   QPointF(px + half, std::max(py, baselineY) + 0.5))
                                .translated(dx, dy);
        double left = rect.left();
        double right = rect.right();
        double top = rect.top();
        double bottom = rect.bottom();
        if (!(std::abs(left) < plotHistogramFarthest && std::abs(right) < plotHistogramFarthest)) {
            continue;
        }
        if (!smooth) {
            // An aliased fill rounds each edge to the nearest pixel border.
            left = qRound(left);
            right = qRound(right);
            top = qRound(std::clamp(top, -plotHistogramFarthest, plotHistogramFarthest));
            bottom = qRound(std::clamp(bottom, -plotHistogramFarthest, plotHistogramFarthest));
        }
        left = std::max(left, leftmost);
        right = std::min(right, rightmost);
        top = std::max(top, lowest);
        bottom = std::min(bottom, highest);
        if (!(left < right && top < bottom)) {
            continue;
        }
        const int bar = int(bars.size());
        bars.push_back({left, right, top, bottom, below ? down : up});
        for (int column = int(std::floor(left)); column < right; ++column) {
            const double cover = std::min(right, double(column + 1)) - std::max(left, double(column));
            if (cover > 0) {
                pieces.push_back({column, bar, std::min(cover, 1.0)});
            }
        }
    }
    if (pieces.empty()) {
        painter.restore();
        return;
    }
    // Bars come left to right, so the pieces are in column order unless the
    // bars overlap; a stable sort keeps each column's bars in painting order.
    const auto byColumn = [](const PlotHistogramPiece& a, const PlotHistogramPiece& b) { return a.column < b.column; };
    if (!std::is_sorted(pieces.begin(), pieces.end(), byColumn)) {
        std::stable_sort(pieces.begin(), pieces.end(), byColumn);
    }

    // Runs of a column never overlap, so each pixel is written once.
    std::vector<int> edges;
    std::vector<PlotHistogramRun> runs;
    std::vector<std::pair<int, PlotHistogramRun>> placed;
    placed.reserve(pieces.size() * 3);
    int firstRow = std::numeric_limits<int>::max();
    int endRow = std::numeric_limits<int>::min();
    for (std::size_t p = 0; p < pieces.size();) {
        std::size_t end = p;
        while (end < pieces.size() && pieces[end].column == pieces[p].column) {
            ++end;
        }
        plotHistogramColumnRuns(std::span<const PlotHistogramPiece>(pieces.data() + p, end - p), bars, edges, runs);
        for (const PlotHistogramRun& run : runs) {
            placed.emplace_back(pieces[p].column, run);
            firstRow = std::min(firstRow, run.from);
            endRow = std::max(endRow, run.to);
        }
        p = end;
    }
    if (placed.empty()) {
        painter.restore();
        return;
    }
    const int firstColumn = placed.front().first;
    const int lastColumn = placed.back().first;
    // The bars go straight into the painter's own image where it takes its
    // pixels as they are (columns and rows are that image's pixels already),
    // otherwise into a picture of them blended in one go.
    if (const std::optional<DirectImagePixels> target = directImagePixels(painter)) {
        pixelBaselineLanes();
        plotHistogramRows(placed, firstColumn, lastColumn, firstRow, endRow,
                          [&target, firstColumn](int row, const std::vector<QRgb>& line) {
                              plotHistogramLay(*target, line.data(), firstColumn, int(line.size()), row);
                          });
        painter.restore();
        return;
    }
    QImage picture(lastColumn - firstColumn + 1, endRow - firstRow, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) {
        painter.restore();
        return;
    }
    plotHistogramRows(placed, firstColumn, lastColumn, firstRow, endRow,
                      [&picture, firstRow](int row, const std::vector<QRgb>& line) {
                          std::memcpy(picture.scanLine(row - firstRow), line.data(), line.size() * sizeof(QRgb));
                      });
    // In bands below the raster engine's threshold for splitting a blend over
    // its pooled threads (96 rows).
    for (int band = 0; band < picture.height(); band += 64) {
        painter.drawImage(QPoint(firstColumn - base.x(), firstRow + band - base.y()), picture,
                          QRect(0, band, picture.width(), std::min(64, picture.height() - band)));
    }
    painter.restore();
}

} // namespace velk::ui
