#pragma once

// A soft shadow under a painted shape: the shape filled in one colour and
// blurred, painted at the resolution of the painter's device.

#include <QColor>

class QPainter;
class QPainterPath;

namespace velk::ui {

// Fills `path` with `colour` through a normal Gaussian blur of `sigma`
// logical pixels, painted under the painter's current transform. A sigma of
// zero (or anything not positive) fills the path sharply; an empty path
// paints nothing.
void paintBlurredShape(QPainter& painter, const QPainterPath& path, const QColor& colour, qreal sigma);

} // namespace velk::ui
