#pragma once

// Dotted and dashed chart lines kept as pictures of their own. A grid line
// across the plot is hundreds of short strokes, and the grid stays where it
// is while the camera pans: each line is painted once onto a clear picture
// and then laid where it was. A line's strokes never overlap one another, so
// its picture laid over the target gives exactly the pixels the line painted
// straight on it would (for strokes at least a pixel wide, which leave a gap
// of three).

#include "workspace/ui/native_chart_appearance_painter/native_chart_appearance_painter.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QPointF>
#include <QRgba64>

#include <algorithm>
#include <vector>

class QPainter;

namespace velk::ui {

class NativeLinePictures {
public:
    // paintNativeChartLine(), laid from the line's picture where the painter
    // writes the device pixels of an image of its own from its origin;
    // painted straight elsewhere, and for solid lines, which are one stroke.
    void paint(QPainter& painter, QPointF from, QPointF to, const QColor& color, NativeChartLineStyle style,
               double width);
    // Forgets the lines that were not painted since the last call: a
    // resized chart leaves the lines it no longer shows.
    void sweep();
    // The lines kept as pictures.
    qsizetype count() const
    {
        return std::count_if(_pictures.begin(), _pictures.end(), [](const Picture& p) { return !p.image.isNull(); });
    }

private:
    struct Picture {
        // The line in device pixels, what it is painted with, and the
        // target's clip, which cuts the picture.
        QPointF from;
        QPointF to;
        QRgba64 color;
        NativeChartLineStyle style = NativeChartLineStyle::solid;
        double width = 0;
        int hints = 0;
        QRect clip;
        // The picture's top-left device pixel; no picture for a line painted
        // only once so far, or one the target cuts.
        QPoint at;
        QImage image;
        bool laid = false;
    };
    std::vector<Picture> _pictures;
};

} // namespace velk::ui
