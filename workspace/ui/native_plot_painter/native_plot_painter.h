#pragma once

// One study plot (a line, a histogram or dots) over the visible bars, into a
// painter already translated to plot coordinates.

#include <QColor>
#include <QStringView>

#include <functional>
#include <span>

class QPainter;

namespace velk::workspace {
class NativePlotAppearance;
}

namespace velk::ui {

// The plot colour text's red, green and blue at `opacity` (0 to 1). Throws
// ChartFormatError "Use #RRGGBB or #RRGGBBAA." for a text that is not a
// colour.
QColor nativePlotColor(QStringView color, double opacity);

// Paints the values of bars start .. end − 1; value i belongs to bar
// `offset` + i. A value that is not finite is skipped and breaks a line.
// Lines are stroked per contour (dashed: 5 px pieces every 9 px along each);
// histogram bars span ±0.32 of the slot from `baselineY`, in the negative
// colour below 0 (below the previous value under `colorByChange`); dots have
// a radius of the width + 1. Nothing for a hidden or fully transparent plot.
void paintNativePlot(QPainter& painter, std::span<const double> values, qsizetype end, qsizetype offset,
                     qsizetype start, const workspace::NativePlotAppearance& plot, double barWidth, double baselineY,
                     const std::function<double(double)>& xIndex, const std::function<double(double)>& y);

} // namespace velk::ui
