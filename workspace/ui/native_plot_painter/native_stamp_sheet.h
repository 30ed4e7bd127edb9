#pragma once

// A small antialiased shape painted once at every quarter-pixel offset of its
// anchor, so that a painting with many copies of it blits each one instead of
// rasterising it again. An anchor is then at most an eighth of a pixel off,
// which cannot be seen. Circles of the chart painters and glyphs of the compact
// chart are stamped this way.

#include <QImage>
#include <QPointF>
#include <array>
#include <functional>

class QPainter;

namespace velk::ui {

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
    // The same for the canvas alone, and for an anchor at `device` (device
    // pixels): a painting of many stamps asks about its canvas once.
    static bool fits(const QPainter& canvas);
    static bool reaches(QPointF device);

    // Lays the stamp nearest `anchor` (logical) on `canvas`, which fits.
    void place(QPainter& canvas, QPointF anchor) const;
    // The same on a canvas whose device transform is the translation
    // `shift`.
    void place(QPainter& canvas, QPointF anchor, QPointF shift) const;

private:
    static constexpr int steps = 4;
    int _half;
    std::array<QImage, steps * steps> _stamps;
};

} // namespace velk::ui
