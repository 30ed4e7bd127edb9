#pragma once

// The cross-sections a swept line takes at each sample position across its
// pixel columns: the loop behind NativeCoverageLayer's dense lines, reachable
// on its own so that its two instruction sets can be held against each other.

#include "workspace/ui/native_plot_painter/coverage_strip_rows.h"

#include <QPointF>
#include <QtGlobal>

namespace velk::ui {

struct CoverageSweepSamples {
    // The line in layer pixels, left to right, `half` to each side of it:
    // each segment a rectangle cut square at its ends, a disc at each inner
    // point.
    const QPointF* line = nullptr;
    qsizetype count = 0;
    double half = 0;
    // Four samples a pixel column from `firstColumn` on: sample k sits at
    // firstColumn + (k + 0.5) / 4. Each interval the line crosses there
    // widens [tops[k], bottoms[k]]; `tops` and `bottoms` hold 4 · `columns`
    // floats.
    int firstColumn = 0;
    int columns = 0;
    float* tops = nullptr;
    float* bottoms = nullptr;
};

// Does nothing where the build has no SSE2.
void takeCoverageSweepSamples(const CoverageSweepSamples& samples, CoverageStripLanes lanes);

} // namespace velk::ui
