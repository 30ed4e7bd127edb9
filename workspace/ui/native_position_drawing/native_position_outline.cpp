#include "workspace/ui/native_position_drawing/native_position_outline.h"

#include "workspace/ui/chart_painter/chart_pixel_fill.h"

#include <QRgba64>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <cmath>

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

// A run of device columns [from, to] of one row.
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
    const int firstColumn = boxes[3].x0 >> 6;
    const int lastColumn = (boxes[1].x1 - 1) >> 6;
    const int firstRow = boxes[0].y0 >> 6;
    const int lastRow = (boxes[2].y1 - 1) >> 6;
    const int columns = lastColumn - firstColumn + 1;
    if (columns > outlineLargest || lastRow - firstRow > outlineLargest) {
        return false;
    }
    const quint32 premultiplied = colour.rgba64().premultiplied().toArgb32();
    QVarLengthArray<int, 1'024> area(columns, 0);
    QVarLengthArray<unsigned char, 1'024> coverage(columns, 0);
    std::array<OutlineColumns, 7> runs;
    int runCount = 0;
    // A row's coverage holds for the rows after it up to the next row that
    // a box's edge crosses or bounds.
    for (int row = firstRow; row <= lastRow;) {
        int sameUntil = lastRow;
        {
            std::array<int, 7> shares {};
            runCount = 0;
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
                    runs[std::size_t(runCount++)] = { box.x0 >> 6, (box.x1 - 1) >> 6 };
                }
            }
            // Seven runs at most: sorted in place.
            for (int i = 1; i < runCount; ++i) {
                for (int j = i; j > 0 && runs[std::size_t(j)].from < runs[std::size_t(j - 1)].from; --j) {
                    std::swap(runs[std::size_t(j)], runs[std::size_t(j - 1)]);
                }
            }
            int merged = 0;
            for (int i = 0; i < runCount; ++i) {
                if (merged > 0 && runs[std::size_t(i)].from <= runs[std::size_t(merged - 1)].to + 1) {
                    runs[std::size_t(merged - 1)].to
                        = std::max(runs[std::size_t(merged - 1)].to, runs[std::size_t(i)].to);
                } else {
                    runs[std::size_t(merged++)] = runs[std::size_t(i)];
                }
            }
            runCount = merged;
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                if (shares[i] == 0) {
                    continue;
                }
                const OutlineBox& box = boxes[i];
                const int from = box.x0 >> 6;
                const int to = (box.x1 - 1) >> 6;
                int* at = area.data() - firstColumn;
                if (from == to) {
                    at[from] += (box.x1 - box.x0) * shares[i];
                    continue;
                }
                at[from] += ((from + 1) * 64 - box.x0) * shares[i];
                at[to] += (box.x1 - to * 64) * shares[i];
                const int whole = 64 * shares[i];
                for (int column = from + 1; column < to; ++column) {
                    at[column] += whole;
                }
            }
            // Areas in 1/4096 px; the rasteriser's coverage of this outline
            // rounds a part of 1/256 up and caps full cover at 255.
            for (int i = 0; i < runCount; ++i) {
                for (int column = runs[std::size_t(i)].from; column <= runs[std::size_t(i)].to; ++column) {
                    int& sum = area[column - firstColumn];
                    coverage[column - firstColumn] = (unsigned char)std::min(255, (sum + 15) >> 4);
                    sum = 0;
                }
            }
        }
        for (int i = 0; i < runCount; ++i) {
            const OutlineColumns& run = runs[std::size_t(i)];
            pixels.blendRows(run.from, row, sameUntil - row + 1, coverage.data() + (run.from - firstColumn),
                run.to - run.from + 1, premultiplied);
        }
        row = sameUntil + 1;
    }
    return true;
}

} // namespace velk::ui::position_outline
