#pragma once

// One row of a polygon edge as coverage areas, the accumulation scheme of
// glyph rasterisers: each pixel of the row takes the signed area the edge
// leaves to its right within that pixel, so that a row's running sum over all
// edges is each pixel's covered share.

#include <algorithm>
#include <utility>

namespace velk::ui {

// Adds the areas of an edge crossing one row from x `from` to x `to` (both at
// least 0) over `share` of the row's height, signed by the edge's direction.
// `row` has a cell past the last one the edge reaches. Returns the first and
// the last cell written.
template <typename Cell> std::pair<int, int> addCoverageRowArea(Cell* row, double from, double to, double share)
{
    const double x0 = std::min(from, to);
    const double x1 = std::max(from, to);
    // Whole numbers without the library's floor and ceil, which are calls
    // without SSE 4.1.
    const int x0i = int(x0) - int(double(int(x0)) > x0);
    const int x1i = int(x1) + int(double(int(x1)) < x1);
    if (x1i <= x0i + 1) {
        // Within one pixel: its part right of the edge's middle.
        const double middle = 0.5 * (from + to) - x0i;
        row[x0i] += Cell(share - share * middle);
        row[x0i + 1] += Cell(share * middle);
        return { x0i, x0i + 1 };
    }
    // Across several: a triangle in the first pixel, a trapezium in each
    // middle one, the rest in the last.
    const double s = 1 / (x1 - x0);
    const double x0f = x0 - x0i;
    const double a0 = 0.5 * s * (1 - x0f) * (1 - x0f);
    const double x1f = x1 - x1i + 1;
    const double am = 0.5 * s * x1f * x1f;
    row[x0i] += Cell(share * a0);
    if (x1i == x0i + 2) {
        row[x0i + 1] += Cell(share * (1 - a0 - am));
    } else {
        const double a1 = s * (1.5 - x0f);
        row[x0i + 1] += Cell(share * (a1 - a0));
        for (int xi = x0i + 2; xi < x1i - 1; ++xi)
            row[xi] += Cell(share * s);
        const double a2 = a1 + (x1i - x0i - 3) * s;
        row[x1i - 1] += Cell(share * (1 - a2 - am));
    }
    row[x1i] += Cell(share * am);
    return { x0i, x1i };
}

} // namespace velk::ui
