#include "workspace/ui/native_position_drawing/native_position_outline.h"

#include "workspace/ui/chart_painter/chart_pixel_fill.h"

#include <QRgba64>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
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

// Wider or taller lines (far beyond any plot), and lines of more points than
// a position drawing's pieces have, go to the painter.
constexpr int outlineLargest = 1 << 15;
constexpr qsizetype outlineLargestPoints = 8;

} // namespace

bool strokeUpright(
    chart_terminal::ChartPixelFill& pixels, const QPointF* points, qsizetype count, double width, const QColor& colour)
{
    if (!pixels.direct() || count < 2 || count > outlineLargestPoints || !(width > 1 && width < 64)) {
        return false;
    }
    // The stroker's polygon winds once round each segment's box (flat at
    // both ends) and each corner's mitre square on its outer side; where they
    // overlap, as inside a corner and where a line comes back to its start,
    // it winds twice. The rasteriser counts each winding's area and caps a
    // pixel at full cover. Points are offset in painter pixels and then moved
    // to the device, in that order, as the engine does.
    const double half = width / 2;
    const QPointF shift = pixels.deviceShift();
    const auto x = [&](double value) { return outlineFixed(value + shift.x()); };
    const auto y = [&](double value) { return outlineFixed(value + shift.y()); };
    QVarLengthArray<OutlineBox, 2 * outlineLargestPoints> boxes;
    QPointF before;
    for (qsizetype i = 1; i < count; ++i) {
        const QPointF a = points[i - 1];
        const QPointF b = points[i];
        if (!(std::abs(a.x()) < 1e6 && std::abs(a.y()) < 1e6 && std::abs(b.x()) < 1e6 && std::abs(b.y()) < 1e6)) {
            return false;
        }
        // A unit step along the segment; slanted or empty segments, and
        // lines turning back on themselves, are the stroker's own.
        QPointF step;
        if (a.y() == b.y() && a.x() != b.x()) {
            step = QPointF(a.x() < b.x() ? 1 : -1, 0);
            boxes.append({ x(std::min(a.x(), b.x())), y(a.y() - half), x(std::max(a.x(), b.x())), y(a.y() + half) });
        } else if (a.x() == b.x() && a.y() != b.y()) {
            step = QPointF(0, a.y() < b.y() ? 1 : -1);
            boxes.append({ x(a.x() - half), y(std::min(a.y(), b.y())), x(a.x() + half), y(std::max(a.y(), b.y())) });
        } else {
            return false;
        }
        if (i > 1 && step != before) {
            if (step == -before) {
                return false;
            }
            const QPointF outer = a + (before - step) * half;
            boxes.append({ x(std::min(a.x(), outer.x())), y(std::min(a.y(), outer.y())), x(std::max(a.x(), outer.x())),
                y(std::max(a.y(), outer.y())) });
        }
        before = step;
    }
    int firstRow = std::numeric_limits<int>::max();
    int lastRow = std::numeric_limits<int>::min();
    int firstColumn = std::numeric_limits<int>::max();
    int lastColumn = std::numeric_limits<int>::min();
    for (const OutlineBox& box : boxes) {
        firstRow = std::min(firstRow, box.y0 >> 6);
        lastRow = std::max(lastRow, (box.y1 - 1) >> 6);
        firstColumn = std::min(firstColumn, box.x0 >> 6);
        lastColumn = std::max(lastColumn, (box.x1 - 1) >> 6);
    }
    if (lastRow - firstRow > outlineLargest || lastColumn - firstColumn > outlineLargest) {
        return false;
    }
    // Each box's first and last column.
    QVarLengthArray<OutlineColumns, 2 * outlineLargestPoints> columns;
    for (const OutlineBox& box : boxes) {
        columns.append({ box.x0 >> 6, (box.x1 - 1) >> 6 });
    }
    const quint32 premultiplied = colour.rgba64().premultiplied().toArgb32();
    for (int row = firstRow; row <= lastRow;) {
        // The row's coverage holds for the rows after it up to the next one
        // that a box's edge crosses or bounds.
        int sameUntil = lastRow;
        QVarLengthArray<int, 2 * outlineLargestPoints> shares(boxes.size(), 0);
        // Where the coverage along the row may change: each box's first and
        // last column and the columns after them.
        QVarLengthArray<int, 8 * outlineLargestPoints> cuts(4 * boxes.size(), 0);
        int cutCount = 0;
        for (qsizetype i = 0; i < boxes.size(); ++i) {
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
                    for (; at > 0 && cuts[at - 1] > cut; --at) {
                        cuts[at] = cuts[at - 1];
                    }
                    cuts[at] = cut;
                }
            }
        }
        QVarLengthArray<chart_terminal::ChartPixelFill::CoverageRun, 8 * outlineLargestPoints> runs(4 * boxes.size());
        int runCount = 0;
        for (int k = 0; k + 1 < cutCount; ++k) {
            const int column = cuts[k];
            const int next = cuts[k + 1];
            if (next == column) {
                continue;
            }
            // Areas in 1/4096 px; the rasteriser's coverage of this outline
            // rounds a part of 1/256 up and caps full cover at 255.
            int area = 0;
            for (qsizetype i = 0; i < boxes.size(); ++i) {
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
            if (runCount > 0 && runs[runCount - 1].coverage == coverage
                && runs[runCount - 1].x + runs[runCount - 1].count == column) {
                runs[runCount - 1].count += next - column;
            } else {
                runs[runCount++] = { column, next - column, coverage };
            }
        }
        pixels.blendRows(row, sameUntil - row + 1, std::span(runs.data(), std::size_t(runCount)), premultiplied);
        row = sameUntil + 1;
    }
    return true;
}

bool strokeOutline(chart_terminal::ChartPixelFill& pixels, const QRectF& rect, double width, const QColor& colour)
{
    if (!(rect.width() > 0 && rect.height() > 0)) {
        return false;
    }
    const QPointF outline[5]
        = { rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft(), rect.topLeft() };
    return strokeUpright(pixels, outline, 5, width, colour);
}

} // namespace velk::ui::position_outline
