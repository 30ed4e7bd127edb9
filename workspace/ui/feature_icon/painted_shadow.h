#pragma once

// A soft shadow under a painted shape: the shape filled in one colour and
// blurred, painted at the resolution of the painter's device.

#include <QColor>
#include <QImage>
#include <QPointF>

class QPainter;
class QPainterPath;

namespace velk::ui {

// Fills `path` with `colour` through a normal Gaussian blur of `sigma`
// logical pixels, painted under the painter's current transform. A sigma of
// zero (or anything not positive) fills the path sharply; an empty path
// paints nothing.
void paintBlurredShape(QPainter& painter, const QPainterPath& path, const QColor& colour, qreal sigma);

// The blurred shape as an image of `scale` device pixels per logical pixel
// (its device pixel ratio), to be drawn at `origin` in the path's
// coordinates. A caller whose shape does not change keeps it and draws it
// again instead of blurring anew. Empty for an empty path, a clear colour,
// a sigma that is not positive or a shape too large to blur.
struct BlurredShape {
    QImage image;
    QPointF origin;
};
BlurredShape blurredShape(const QPainterPath& path, const QColor& colour, qreal sigma, qreal scale);
// The device pixels per logical pixel of the painter's current transform.
qreal painterScale(const QPainter& painter);

} // namespace velk::ui
