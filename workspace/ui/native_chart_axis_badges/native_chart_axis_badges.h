#pragma once

// The coloured value badges of a price axis (the symbol's value, the visible
// high and low, study and pane values): placed so that they stay readable
// when they crowd, each a rounded box of text lines with a short connector
// to its true value when the box had to move.

#include <QColor>
#include <QString>
#include <QStringList>

#include <span>

class QPainter;

namespace velk::ui {

struct NativeChartAxisBadge {
    // Placements are matched back to badges by it.
    QString id;
    // The value's y in the caller's plot coordinates.
    double y = 0;
    // Top to bottom.
    QStringList lines;
    QColor color;
    // Higher survives crowding first.
    int priority = 0;
};

// Paints the badges that have lines and whose y lies within 0 .. axisHeight
// (inclusive), placed by nativeChartPlaceAxisLabels with heights of lines ×
// 1.3 × textSize + 4, in boxes axisWidth − 4 wide from axisX + 2, filled with
// the badge colour over #202020, with dark or white text by the fill's
// luminance and one line per text line cut with "…". The painter is in plot
// coordinates. Boxes stay below `clearTop` (where buttons lie over the axis):
// a value above it gets its box there, joined to the value by the connector.
void paintNativeChartAxisBadges(QPainter& painter, std::span<const NativeChartAxisBadge> badges,
                                bool noOverlappingLabels, double textSize, double axisHeight, double axisWidth,
                                double axisX, double clearTop = 0);

// The badge colour composited over opaque #202020.
QColor nativeChartAxisBadgeFill(const QColor& color);
// #0F0F0F when (luminance of the fill + 0.05)² exceeds 0.15, else white.
QColor nativeChartAxisBadgeText(const QColor& fill);

} // namespace velk::ui
