#pragma once

// The bars of a histogram plot. Two thousand bars narrower than a pixel, each
// filled on its own, cost the raster engine a rasteriser pass per bar and a
// span per row and bar, written column by column. On a raster device the bars
// are first resolved into the pixels they cover, per device column, and then
// blended as one image.

#include <QtGlobal>

#include <functional>
#include <span>

class QColor;
class QPainter;

namespace velk::ui {

// Fills the bar of each finite value of first .. last − 1 from
// xIndex(offset + i) − half to + half, between y(value) and baselineY
// (+ 0.5 below), in `negative` when the value is below 0 (below the value
// before it under `byChange`) and in `colour` otherwise.
void paintNativePlotHistogram(QPainter& painter, std::span<const double> values, qsizetype first, qsizetype last,
                              qsizetype offset, const QColor& colour, const QColor& negative, bool byChange,
                              double half, double baselineY, const std::function<double(double)>& xIndex,
                              const std::function<double(double)>& y);

} // namespace velk::ui
