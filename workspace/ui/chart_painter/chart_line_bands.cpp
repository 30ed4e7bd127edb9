#include "workspace/ui/chart_painter/chart_line_bands.h"

#include "workspace/ui/chart_painter/chart_pixel_fill.h"
#include "workspace/ui/native_plot_painter/paint_device_area.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QTransform>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

namespace velk::ui::chart_terminal {

namespace {

// Filling a band costs a few spans whatever its length, while the stroker
// pays for every pixel: from about this length on a band is the cheaper.
// Vertical lines stay with the stroker, which the rasteriser's one span per
// row would not beat.
constexpr double chartBandLength = 160;

// How a pen covers a horizontal line. A pen up to 1 px wide is a
// hairline: the stroker shares one pixel of coverage, scaled by the pen's
// width, between the two rows nearest the line, and reaches
// half a pixel past each end unless its cap is flat. A wider pen covers its
// width, and a square cap half of it past each end.
struct ChartBandPen {
    bool usable = false;
    bool hairline = true;
    double thickness = 1;
    double capReach = 0;
    double opacity = 1; // a hairline's width, as a share of full coverage
    QColor colour;
    // The painter's visible area in its own coordinates, grown by 2 px: a band
    // is cut to it so far-away ends never reach the rasteriser.
    QRectF reach;
    // The device is shifted by whole pixels, so a pattern filled in painter
    // coordinates lines up with the device's pixels.
    bool wholePixels = false;
};

// A solid pen of `colour`, `width` and `cap` on `canvas`.
ChartBandPen chartBandPen(const QPainter& canvas, const QColor& colour, double width, Qt::PenCapStyle cap)
{
    ChartBandPen band;
    if (!canvas.testRenderHint(QPainter::Antialiasing))
        return band;
    const QTransform transform = canvas.deviceTransform();
    if (transform.type() > QTransform::TxTranslate)
        return band;
    if (!std::isfinite(width))
        return band;
    band.colour = colour;
    if (width <= 1) {
        band.opacity = width > 0 ? width : 1;
        band.capReach = cap == Qt::FlatCap ? 0 : 0.5;
    } else {
        if (cap == Qt::RoundCap)
            return band;
        band.hairline = false;
        band.thickness = width;
        band.capReach = cap == Qt::SquareCap ? width / 2 : 0;
    }
    const std::optional<QRectF> area = paintDeviceArea(canvas);
    if (!area)
        return {};
    band.reach = area->adjusted(-2, -2, 2, 2);
    band.wholePixels = transform.dx() == std::round(transform.dx()) && transform.dy() == std::round(transform.dy());
    band.usable = true;
    return band;
}

// The painter's own pen.
ChartBandPen chartBandPen(const QPainter& canvas)
{
    const QPen& pen = canvas.pen();
    if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern)
        return {};
    return chartBandPen(canvas, pen.color(), pen.widthF(), pen.capStyle());
}

// The two pixel rows a hairline at height `centre` covers, as the stroker
// shares them: the centre taken on its 1/64 px grid, the lower row getting
// the centre's overshoot past the pixel edge in 1/256ths and the upper one
// the rest of 255, each scaled down by the pen's width.
struct ChartHairlineShare {
    double first = 0;
    int nearCoverage = 0;
    int farCoverage = 0;
};

ChartHairlineShare chartHairlineShare(double centre, double opacity)
{
    const double grid = std::floor((centre - 0.5) * 64) / 64;
    ChartHairlineShare share;
    share.first = std::floor(grid);
    const int far = std::clamp(int((grid - share.first) * 256), 0, 255);
    share.nearCoverage = int((255 - far) * opacity);
    share.farCoverage = int(far * opacity);
    return share;
}

QColor chartCoveredColour(const QColor& colour, int coverage)
{
    QColor covered = colour;
    covered.setAlpha((colour.alpha() * coverage + 127) / 255);
    return covered;
}

// Fills the band of the horizontal line at `y` from `from` to `to` (caps
// added here), cut to the visible area.
void chartBandFill(QPainter& canvas, const ChartBandPen& band, double y, double from, double to)
{
    const double left = std::max(from - band.capReach, band.reach.left());
    const double right = std::min(to + band.capReach, band.reach.right());
    if (!(right > left) || y < band.reach.top() || y > band.reach.bottom())
        return;
    if (!band.hairline) {
        canvas.fillRect(QRectF(left, y - band.thickness / 2, right - left, band.thickness), band.colour);
        return;
    }
    const ChartHairlineShare share = chartHairlineShare(y, band.opacity);
    if (share.nearCoverage > 0)
        canvas.fillRect(QRectF(left, share.first, right - left, 1), chartCoveredColour(band.colour, share.nearCoverage));
    if (share.farCoverage > 0)
        canvas.fillRect(QRectF(left, share.first + 1, right - left, 1), chartCoveredColour(band.colour, share.farCoverage));
}

bool chartBandFinite(const QLineF& line)
{
    return std::isfinite(line.x1()) && std::isfinite(line.y1()) && std::isfinite(line.x2())
        && std::isfinite(line.y2());
}

// Fills a long horizontal line; false for any other line, which is left to
// the stroker.
bool chartBandLine(QPainter& canvas, const ChartBandPen& band, const QLineF& line)
{
    if (!chartBandFinite(line) || line.y1() != line.y2())
        return false;
    const double from = std::max(std::min(line.x1(), line.x2()), band.reach.left());
    const double to = std::min(std::max(line.x1(), line.x2()), band.reach.right());
    if (!(to - from >= chartBandLength))
        return false;
    chartBandFill(canvas, band, line.y1(), std::min(line.x1(), line.x2()), std::max(line.x1(), line.x2()));
    return true;
}

// A dash pattern as a row of pixels, as many whole periods as make about
// 128 px (the raster engine repeats a tile in runs of its width): each pixel
// holds the colour at the share of it the dash covers, the dash starting
// `phase` (0 ≤ phase < 1) into the first pixel. A valid `below` adds a
// second row in that colour, so both rows of a hairline fill at once.
// The share of pixel `column` of a period the dash covers, in 1/255ths.
int chartDashCoverage(int column, int period, double phase, double dash)
{
    double covered = 0;
    // The dash, and its part wrapped in from the period before.
    for (const double start : {phase, phase - period}) {
        covered += std::max(0.0, std::min(column + 1.0, start + dash) - std::max(double(column), start));
    }
    return int(std::clamp(covered, 0.0, 1.0) * 255 + 0.5);
}

QImage chartDashTile(const QColor& colour, const QColor& below, int period, double phase, double dash)
{
    const int repeats = std::max(1, 128 / period);
    QImage tile(period * repeats, below.isValid() ? 2 : 1, QImage::Format_ARGB32_Premultiplied);
    auto* pixels = reinterpret_cast<QRgb*>(tile.scanLine(0));
    auto* lower = below.isValid() ? reinterpret_cast<QRgb*>(tile.scanLine(1)) : nullptr;
    for (int column = 0; column < period; ++column) {
        const int coverage = chartDashCoverage(column, period, phase, dash);
        pixels[column] = qPremultiply(chartCoveredColour(colour, coverage).rgba());
        if (lower)
            lower[column] = qPremultiply(chartCoveredColour(below, coverage).rgba());
    }
    const int width = tile.width();
    for (int column = period; column < width; ++column) {
        pixels[column] = pixels[column - period];
        if (lower)
            lower[column] = lower[column - period];
    }
    return tile;
}

} // namespace

void drawChartLine(QPainter& canvas, const QLineF& line)
{
    drawChartLines(canvas, std::span<const QLineF>(&line, 1));
}

void drawChartLines(QPainter& canvas, std::span<const QLineF> lines)
{
    const bool anyLong = std::any_of(lines.begin(), lines.end(), [](const QLineF& line) {
        return line.y1() == line.y2() && std::abs(line.x2() - line.x1()) >= chartBandLength;
    });
    const ChartBandPen band = anyLong ? chartBandPen(canvas) : ChartBandPen();
    if (!band.usable) {
        canvas.drawLines(lines.data(), int(lines.size()));
        return;
    }
    std::vector<QLineF> stroked;
    for (const QLineF& line : lines) {
        if (!chartBandLine(canvas, band, line))
            stroked.push_back(line);
    }
    if (!stroked.empty())
        canvas.drawLines(stroked.data(), int(stroked.size()));
}

namespace {

// The dashes of drawChartDashes in `band`'s pen. With `pixels`, only a run
// of a hairline's whole dashes filled with the pattern is taken, its rows
// written straight into the image with the very pixels the pattern fill
// lays; anything else is left to the painter, false and undrawn.
bool chartDashes(QPainter& canvas, const ChartBandPen& band, ChartPixelFill* pixels, double y, double from, double to,
    double dash, double period)
{
    if (!(to > from) || !(dash > 0) || !(period > 0) || !std::isfinite(y) || !std::isfinite(from)
        || !std::isfinite(to))
        return true;
    if (pixels && (!band.usable || !band.hairline || !band.colour.isValid() || !pixels->direct()))
        return false;
    // Dashes left of the visible area are skipped whole, keeping the pattern.
    if (band.usable && from < band.reach.left())
        from += std::floor((band.reach.left() - from) / period) * period;
    if (band.usable && to > band.reach.right())
        to = band.reach.right();
    if (!(to > from))
        return true;
    const int wholePeriod = int(period);
    const bool patterned = band.usable && band.wholePixels && band.capReach == 0 && period == wholePeriod
        && wholePeriod <= 256 && period - dash >= 1 && to - from >= chartBandLength;
    if (!patterned) {
        if (pixels)
            return false;
        std::vector<QLineF> dashes;
        const double count = std::ceil((to - from) / period);
        dashes.reserve(size_t(std::clamp(count, 0.0, 4096.0)));
        for (double k = 0; k < count; ++k) {
            const double start = from + k * period;
            if (start >= to)
                break;
            dashes.emplace_back(start, y, std::min(start + dash, to), y);
        }
        drawChartLines(canvas, dashes);
        return true;
    }
    if (y < band.reach.top() || y > band.reach.bottom())
        return true;
    // The whole dashes as one band of the pattern, from the pixel the first
    // starts in to the pixel the last ends in; a gap of at least a pixel keeps
    // the cut dash after them out of that band.
    const double whole = to - from >= dash ? std::floor((to - from - dash) / period) + 1 : 0;
    const double next = from + whole * period;
    if (whole > 0) {
        const double left = std::floor(from);
        const double right = std::ceil(next - period + dash);
        const auto fill = [&](double top, double height, const QColor& colour, const QColor& below = QColor()) {
            QBrush pattern(chartDashTile(colour, below, wholePeriod, from - left, dash));
            // Tile rows start at the band's top row.
            pattern.setTransform(QTransform::fromTranslate(left, below.isValid() ? top : 0));
            canvas.fillRect(QRectF(left, top, right - left, height), pattern);
        };
        // A row of the tile blended straight into the image: the tile's
        // pixels, without the tile.
        // chartCoveredColour twice over, on the colour's 8-bit channels, the
        // dash's coverage of each column worked out once for both rows.
        const QRgb base = band.colour.rgba();
        std::array<int, 256> coverages;
        if (pixels) {
            for (int column = 0; column < wholePeriod; ++column)
                coverages[std::size_t(column)] = chartDashCoverage(column, wholePeriod, from - left, dash);
        }
        const auto write = [&](double top, int rowCoverage) {
            const int rowAlpha = (qAlpha(base) * rowCoverage + 127) / 255;
            std::array<quint32, 256> tile;
            for (int column = 0; column < wholePeriod; ++column) {
                const int alpha = (rowAlpha * coverages[std::size_t(column)] + 127) / 255;
                tile[std::size_t(column)] = qPremultiply(qRgba(qRed(base), qGreen(base), qBlue(base), alpha));
            }
            const QPointF shift = pixels->deviceShift();
            const int origin = int(left + shift.x());
            pixels->blendPattern(int(top + shift.y()), origin, int(right + shift.x()), origin,
                std::span<const quint32>(tile.data(), std::size_t(wholePeriod)), ChartPixelFill::wideLanes());
        };
        if (band.hairline) {
            const ChartHairlineShare share = chartHairlineShare(y, band.opacity);
            if (pixels) {
                if (share.nearCoverage > 0)
                    write(share.first, share.nearCoverage);
                if (share.farCoverage > 0)
                    write(share.first + 1, share.farCoverage);
            } else {
                const QColor near = chartCoveredColour(band.colour, share.nearCoverage);
                const QColor far = chartCoveredColour(band.colour, share.farCoverage);
                if (share.nearCoverage > 0 && share.farCoverage > 0)
                    fill(share.first, 2, near, far);
                else if (share.nearCoverage > 0)
                    fill(share.first, 1, near);
                else if (share.farCoverage > 0)
                    fill(share.first + 1, 1, far);
            }
        } else {
            fill(y - band.thickness / 2, band.thickness, band.colour);
        }
    }
    if (next < to)
        chartBandFill(canvas, band, y, next, std::min(next + dash, to));
    return true;
}

} // namespace

void drawChartDashes(QPainter& canvas, double y, double from, double to, double dash, double period)
{
    chartDashes(canvas, chartBandPen(canvas), nullptr, y, from, to, dash, period);
}

bool writeChartDashes(QPainter& canvas, ChartPixelFill& pixels, double y, double from, double to, double dash,
    double period, const QColor& colour, double width)
{
    return chartDashes(canvas, chartBandPen(canvas, colour, width, Qt::FlatCap), &pixels, y, from, to, dash, period);
}

void drawChartLevelInPieces(QPainter& canvas, double y, double from, double to, const QColor& colour, double width)
{
    const double start = std::min(from, to);
    const double end = std::max(from, to);
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(y))
        return;
    // Only a pen of at most one device pixel is laid a pixel at a time, its
    // square ends reaching half a device pixel; a wider one is filled as a
    // shape, in a few spans.
    const QTransform device = canvas.deviceTransform();
    const double scale = device.m11();
    // Far longer than any screen, pieces would only cost memory.
    const bool wide = (end - start) * scale > 1 << 16;
    if (device.type() > QTransform::TxScale || !(scale > 0) || device.m22() != scale || width * scale > 1 || wide) {
        canvas.setPen(QPen(colour, width));
        canvas.drawLine(QLineF(start, y, end, y));
        return;
    }
    // Each piece stays well below the engine's 96 spans, and the pieces meet
    // at device pixel edges, so no pixel is laid twice.
    constexpr double piece = 64;
    const double reach = 0.5 / scale;
    const double left = start - reach;
    const double right = end + reach;
    QVarLengthArray<QLineF, 64> pieces;
    for (double at = left; at < right;) {
        const double next = ((std::floor((at * scale + device.dx()) / piece) + 1) * piece - device.dx()) / scale;
        pieces.append(QLineF(at, y, std::min(next, right), y));
        at = next;
    }
    canvas.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
    canvas.drawLines(pieces.constData(), int(pieces.size()));
}

} // namespace velk::ui::chart_terminal
