#pragma once

// Laying a run of circles' covers into an image: the rows each stretch of
// sixteen pixels took, one bit a row, and the covers of those rows, reachable
// on their own so that the two instruction sets can be held against each
// other.

#include "workspace/ui/native_plot_painter/coverage_strip_rows.h"

#include <QRect>
#include <QRgb>
#include <QtGlobal>

namespace velk::ui {

struct CoverageCircleRows {
    // One cover (0–255) a pixel, `width` to a row, `height` rows.
    quint8* covers = nullptr;
    int width = 0;
    int height = 0;
    // For each stretch of sixteen pixels of a row, `words` words of row bits
    // (row y at bit y % 64 of word y / 64): the rows whose covers are laid.
    // Covers and bits of the stretches from `firstStretch` to `lastStretch`
    // are cleared as they are read; covers of rows without a bit are left
    // alone and must be zero.
    quint64* rows = nullptr;
    int words = 0;
    int firstStretch = 0;
    int lastStretch = -1;
    // The image pixel of cover (0, 0), its stride, and the covers' pixels
    // that may be written.
    QRgb* first = nullptr;
    qsizetype stride = 0;
    QRect clip;
    QRgb source = 0;
    QRgb opaque = 0;
};

// Narrow lanes are one pixel at a time where the build has no SSE2.
void layCoverageCircleRows(const CoverageCircleRows& rows, CoverageStripLanes lanes);

} // namespace velk::ui
