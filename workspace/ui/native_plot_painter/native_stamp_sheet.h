#pragma once

// A small antialiased shape painted once at every quarter-pixel offset of its
// anchor, so that a painting with many copies of it blits each one instead of
// rasterising it again. An anchor is then at most an eighth of a pixel off,
// which cannot be seen. Circles of the chart painters and glyphs of the compact
// chart are stamped this way.

#include <QImage>
#include <QPointF>
#include <QRect>
#include <array>
#include <functional>
#include <utility>

class QPainter;

namespace velk::ui {

class NativeRasterTarget;

class NativeStampSheet {
public:
    // `half` is how far the shape reaches from its anchor, in whole pixels,
    // with one pixel to spare for the offset; `paint` draws the shape with its
    // anchor at the given point on an antialiased painter.
    NativeStampSheet(int half, const std::function<void(QPainter&, QPointF)>& paint);

    // Whether a stamp laid at `anchor` on `canvas` gives the pixels the canvas
    // would paint there: the raster engine, antialiased, moved only by a
    // translation, blending source over, and the anchor within reach.
    static bool fits(const QPainter& canvas, QPointF anchor);

    // Lays the stamp nearest `anchor` (logical) on `canvas`, which fits.
    void place(QPainter& canvas, QPointF anchor) const;
    // Blends the same stamp straight into the image under an antialiased
    // painter (see NativeRasterTarget), with the pixels place() gives; false,
    // laying nothing, when `anchor` is out of reach.
    bool lay(const NativeRasterTarget& target, QPointF anchor) const;

private:
    // The stamp for the device position `at` and where its top left corner
    // goes, in whole device pixels.
    std::pair<std::size_t, QPoint> nearest(QPointF at) const;

    static constexpr int steps = 4;
    int _half;
    std::array<QImage, steps * steps> _stamps;
    // The part of each stamp that holds any colour.
    std::array<QRect, steps * steps> _inked;
};

} // namespace velk::ui
