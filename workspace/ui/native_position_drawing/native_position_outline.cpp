#include "workspace/ui/native_position_drawing/native_position_outline.h"

#include "workspace/ui/chart_painter/chart_pixel_fill.h"

#include <QRgba64>
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace velk::ui::position_outline {

namespace {

// The engine's outline coordinates: device pixels in 1/64ths, rounded to the
// nearest (halves up).
int outlineFixed(double value)
{
    return int(std::floor(value * 64 + 0.5));
}

// A box of the stroke in 1/64 device pixels: [x0, x1) × [y0, y1).
struct OutlineBox {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

// The share of device row `row` a box covers, in 1/64ths.
int outlineRowShare(const OutlineBox& box, int row)
{
    return std::max(0, std::min(box.y1, (row + 1) * 64) - std::max(box.y0, row * 64));
}

// The device columns [from, to] a box reaches.
struct OutlineColumns {
    int from = 0;
    int to = 0;
};

// Wider or taller outlines (far beyond any plot) go to the painter.
constexpr int outlineLargest = 1 << 15;

} // namespace

bool strokeOutline(chart_terminal::ChartPixelFill& pixels, const QRectF& rect, double width, const QColor& colour)
{
    const double left = rect.left();
    const double top = rect.top();
    const double right = rect.right();
    const double bottom = rect.bottom();
    if (!pixels.direct() || !(width > 1 && width < 64) || !(right > left) || !(bottom > top)
        || !(std::abs(left) < 1e6 && std::abs(right) < 1e6 && std::abs(top) < 1e6 && std::abs(bottom) < 1e6)) {
        return false;
    }
    // The stroker's polygon winds once round each segment's box (flat at
    // both ends) and each outer corner's mitre square; where they overlap, as
    // inside a corner and where the outline comes back to its start, it
    // winds twice. The rasteriser counts each winding's area and caps a
    // pixel at full cover. Points are offset in painter pixels and then moved
    // to the device, in that order, as the engine does.
    const double half = width / 2;
    const QPointF shift = pixels.deviceShift();
    const auto x = [&](double value) { return outlineFixed(value + shift.x()); };
    const auto y = [&](double value) { return outlineFixed(value + shift.y()); };
    const std::array<OutlineBox, 7> boxes = { {
        { x(left), y(top - half), x(right), y(top + half) },
        { x(right - half), y(top), x(right + half), y(bottom) },
        { x(left), y(bottom - half), x(right), y(bottom + half) },
        { x(left - half), y(top), x(left + half), y(bottom) },
        { x(right), y(top - half), x(right + half), y(top) },
        { x(right), y(bottom), x(right + half), y(bottom + half) },
        { x(left - half), y(bottom), x(left), y(bottom + half) },
    } };
    const int firstRow = boxes[0].y0 >> 6;
    const int lastRow = (boxes[2].y1 - 1) >> 6;
    if (lastRow - firstRow > outlineLargest || (boxes[1].x1 - boxes[3].x0) / 64 > outlineLargest) {
        return false;
    }
    // Each box's first and last column.
    std::array<OutlineColumns, 7> columns;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        columns[i] = { boxes[i].x0 >> 6, (boxes[i].x1 - 1) >> 6 };
    }
    const quint32 premultiplied = colour.rgba64().premultiplied().toArgb32();
    for (int row = firstRow; row <= lastRow;) {
        // The row's coverage holds for the rows after it up to the next one
        // that a box's edge crosses or bounds.
        int sameUntil = lastRow;
        std::array<int, 7> shares {};
        // Where the coverage along the row may change: each box's first and
        // last column and the columns after them.
        std::array<int, 28> cuts {};
        int cutCount = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const OutlineBox& box = boxes[i];
            for (const int edge : { box.y0 >> 6, (box.y1 - 1) >> 6 }) {
                if (edge > row) {
                    sameUntil = std::min(sameUntil, edge - 1);
                } else if (edge == row) {
                    sameUntil = row;
                }
            }
            shares[i] = box.x1 > box.x0 ? outlineRowShare(box, row) : 0;
            if (shares[i] > 0) {
                for (const int cut : { columns[i].from, columns[i].from + 1, columns[i].to, columns[i].to + 1 }) {
                    int at = cutCount++;
                    for (; at > 0 && cuts[std::size_t(at - 1)] > cut; --at) {
                        cuts[std::size_t(at)] = cuts[std::size_t(at - 1)];
                    }
                    cuts[std::size_t(at)] = cut;
                }
            }
        }
        std::array<chart_terminal::ChartPixelFill::CoverageRun, 28> runs;
        int runCount = 0;
        for (int k = 0; k + 1 < cutCount; ++k) {
            const int column = cuts[std::size_t(k)];
            const int next = cuts[std::size_t(k + 1)];
            if (next == column) {
                continue;
            }
            // Areas in 1/4096 px; the rasteriser's coverage of this outline
            // rounds a part of 1/256 up and caps full cover at 255.
            int area = 0;
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                const OutlineColumns& span = columns[i];
                if (shares[i] == 0 || column < span.from || column > span.to) {
                    continue;
                }
                const int from = column == span.from ? boxes[i].x0 : column * 64;
                const int to = column == span.to ? boxes[i].x1 : (column + 1) * 64;
                area += (to - from) * shares[i];
            }
            const int coverage = std::min(255, (area + 15) >> 4);
            if (coverage == 0) {
                continue;
            }
            if (runCount > 0 && runs[std::size_t(runCount - 1)].coverage == coverage
                && runs[std::size_t(runCount - 1)].x + runs[std::size_t(runCount - 1)].count == column) {
                runs[std::size_t(runCount - 1)].count += next - column;
            } else {
                runs[std::size_t(runCount++)] = { column, next - column, coverage };
            }
        }
        pixels.blendRows(row, sameUntil - row + 1, std::span(runs.data(), std::size_t(runCount)), premultiplied);
        row = sameUntil + 1;
    }
    return true;
}

} // namespace velk::ui::position_outline
