#pragma once

// A frame that a widget draws each tick, painted into an image of its own at
// the resolution of the painter that shows it, on one pool thread
// (paintInline), and then drawn there 1:1. The widget's painter then only
// copies pixels: every large fill of the frame stays inline instead of waking
// the raster engine's pool for each one.

#include <QImage>
#include <QSizeF>

#include <functional>

class QPainter;

namespace velk::ui {

class InlineFrame {
public:
    // Device pixels per logical pixel of the painter: its transform's scale,
    // 1 when that cannot be told.
    static qreal scaleOf(const QPainter& painter);

    // Paints a new frame of `size` logical pixels at `scale`: `paint` gets a
    // painter on the kept image in logical pixels, which starts as a copy of
    // `start` when that is a kept frame of the same size and scale (the parts
    // of a frame that stay), else clear. False (nothing kept) for an empty
    // size or a scale that would not give a sensible image; the caller then
    // paints straight onto its painter. What `paint` throws is thrown here,
    // on the calling thread, with nothing kept.
    bool render(const QSizeF& size, qreal scale, const std::function<void(QPainter&)>& paint,
                const InlineFrame* start = nullptr);
    // Draws the kept frame with its top-left at the painter's origin.
    void draw(QPainter& painter) const;

    const QImage& image() const { return _image; }
    void clear() { _image = QImage(); }

private:
    QImage _image;
};

} // namespace velk::ui
