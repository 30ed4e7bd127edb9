#pragma once

// The dots of a plot. Thousands of small antialiased circles are the slowest
// thing a study pane paints when each is rasterised on its own, so on a raster
// device they are stamped from a few pre-rendered circles instead.

#include <QtGlobal>

#include <functional>
#include <span>

class QColor;
class QPainter;

namespace velk::ui {

// Paints a circle of `radius` in `colour` at each finite value of
// first .. last − 1 (value i at xIndex(offset + i), y(value)).
void paintNativePlotDots(QPainter& painter, std::span<const double> values, qsizetype first, qsizetype last,
                         qsizetype offset, const QColor& colour, double radius,
                         const std::function<double(double)>& xIndex, const std::function<double(double)>& y);

} // namespace velk::ui
