#pragma once

// The pixels of the image a raster painter paints on, for shapes written
// straight into them rather than through the engine. Handed out only where
// such writes land as the engine's own would: a premultiplied (or opaque
// 32-bit) image of its own, shifted by whole pixels, clipped to nothing or to
// one whole-pixel rectangle, painted source over at full opacity. Render
// hints are the caller's to check: each writer follows other ones.

#include <QRect>
#include <QtGlobal>

#include <optional>

class QPainter;

namespace velk::ui {

struct DirectImagePixels {
    unsigned char* bits = nullptr;
    qsizetype stride = 0;
    // The whole-pixel shift from painter to device pixels.
    double dx = 0;
    double dy = 0;
    // The device pixels that may be written: the image cut by the clip.
    QRect clip;
};

std::optional<DirectImagePixels> directImagePixels(QPainter& canvas);

} // namespace velk::ui
