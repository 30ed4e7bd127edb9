#pragma once

// Laying a swept line's pixel columns straight into an image from the
// samples' cross-sections: the loop behind NativeCoverageLayer's dense lines,
// reachable on its own so that its two instruction sets can be held against
// each other.

#include "workspace/ui/native_plot_painter/coverage_strip_rows.h"

#include <QRect>
#include <QRgb>
#include <QtGlobal>

namespace velk::ui {

struct CoverageSweepColumns {
    // Four samples a column from `firstColumn` on, each [tops, bottoms]
    // (neither clamped to the rows yet; a sample crossing nothing has
    // tops ≥ bottoms).
    const float* tops = nullptr;
    const float* bottoms = nullptr;
    int firstColumn = 0;
    int lastColumn = -1;
    int height = 0;
    // The image pixel of column and row 0, and the pixels that may be
    // written.
    QRgb* pixels = nullptr;
    qsizetype stride = 0;
    QRect clip;
    QRgb source = 0;
    QRgb opaque = 0;
    // Grown to the rows and columns laid (or summed outside the clip).
    int runTop = 0;
    int runBottom = -1;
    int runLeft = 0;
    int runRight = -1;
};

// Lays columns from `column` on and returns the first one it leaves to the
// caller: one whose samples reach above the third row, where each row's share
// would not be the one its differences sum to (lastColumn + 1 when none).
// Returns `column` where the build has no SSE2.
int layCoverageSweepColumns(CoverageSweepColumns& columns, int column, CoverageStripLanes lanes);

} // namespace velk::ui
