#pragma once

// Laying a strip of four pixel columns' coverage into an image, row by row:
// the loop behind NativeCoverageLayer::columns() and between(), reachable on
// its own so that its two instruction sets can be held against each other.

#include <QRgb>
#include <QtGlobal>

namespace velk::ui {

struct CoverageStripRows {
    // Each row's four shares of single rows, and the runs of rows with one
    // share as differences down the strip; both are cleared as they are read,
    // from `top` to `bottom`.
    float* shares = nullptr;
    float* spans = nullptr;
    // The image pixel of the strip's first column on row `top`.
    QRgb* line = nullptr;
    qsizetype stride = 0;
    int top = 0;
    int bottom = -1;
    // Rows and strip columns (0 to 3) that may be written.
    int layFrom = 0;
    int layTo = -1;
    int from = 0;
    int to = 3;
    QRgb source = 0;
    QRgb opaque = 0;
};

// How the rows are laid: AVX2 takes a quad's sixteen channels in one
// register where SSE2 takes two; both give the same pixels.
enum class CoverageStripLanes { Narrow, Wide };

// Wide when this processor has AVX2.
CoverageStripLanes coverageStripBestLanes();

// Does nothing where the build has no SSE2.
void layCoverageStripRows(const CoverageStripRows& rows, CoverageStripLanes lanes);

// The same pixels as layCoverageStripRows() for a strip whose shares and
// spans are zero on every row without a mark in `marks` (row y at bit y % 64
// of word y / 64): the rows between marks are laid without reading the
// strip. The words of marks from `top` to `bottom` are cleared.
void layCoverageStripMarkedRows(const CoverageStripRows& rows, quint64* marks, CoverageStripLanes lanes);

} // namespace velk::ui
