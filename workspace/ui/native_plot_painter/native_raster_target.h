#pragma once

// The image under a raster painter, for painters that lay thousands of tiny
// pieces (histogram columns, dot stamps) in one painting. Handing each piece
// to the painter costs the raster engine the set-up of a blend per call, more
// than the few pixels it writes; blended here, a piece costs its pixels. The
// pixels are the ones the painter gives: source over, rounded as the engine
// rounds it.

#include <QPointF>
#include <QRect>
#include <QRgb>
#include <optional>

class QImage;
class QPainter;

namespace velk::ui {

class NativeRasterTarget {
public:
    // The image `painter` paints on, when it can be written so: the raster
    // engine on a premultiplied ARGB32 or RGB32 image, moved by no more than a
    // translation, painting source over at full opacity, and clipped (by its
    // own clip and the engine's) to at most one rectangle of whole pixels.
    // None otherwise. Nothing else may be drawn with the painter while the
    // caller writes.
    static std::optional<NativeRasterTarget> of(const QPainter& painter);

    // Added to a logical point, gives its device position.
    QPointF shift() const { return _shift; }
    // The device pixels that may be written.
    QRect allowed() const { return _allowed; }

    // Rows [from, to) of device column `x` under `pixel` (premultiplied),
    // within the allowed pixels.
    void blendColumn(int x, int from, int to, QRgb pixel) const;
    // The part `part` of `source` (premultiplied ARGB32) with its top left
    // corner at device `at`, within the allowed pixels.
    void blendImage(const QImage& source, const QRect& part, QPoint at) const;

private:
    NativeRasterTarget() = default;
    QRgb* line(int y) const { return reinterpret_cast<QRgb*>(_bits + qsizetype(y) * _stride); }

    uchar* _bits = nullptr;
    qsizetype _stride = 0;
    QRect _allowed;
    QPointF _shift;
};

} // namespace velk::ui
