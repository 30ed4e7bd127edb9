#pragma once

// Pixels the position painter keeps between frames. A chart repaints the same
// drawings over the same picture frame after frame; blending glyphs (with
// gamma correction) and stroking outlines costs far more than copying what
// the last frame made. Everything here is exact: a copy is used only where it
// equals, pixel for pixel, what painting would give. Kept by the UI thread
// only; other threads always paint.

#include <QColor>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;
class QPen;

namespace velk::ui::position_kept {

// What makes two labels paint the same glyphs.
struct LabelIdentity {
    QString text;
    int pixelSize = 0;
    int weight = 0;
    double room = 0;

    friend bool operator==(const LabelIdentity&, const LabelIdentity&) = default;
};

// Paints a label's glyphs at `origin` through `paint`, or copies what it gave
// the last time the same label met the same pixels at the same place.
// `ink` is where the glyphs lie relative to `origin`.
void paintLabel(QPainter& painter, const LabelIdentity& identity, QPointF origin, const QRectF& ink,
                const std::function<void()>& paint);

// Strokes the open outline left-top → right-top → right-bottom → left-bottom →
// left-top of `rect` with `pen` (flat caps, mitre joins) from kept bands of
// its pixels; false when the caller must stroke it itself.
bool paintOutline(QPainter& painter, const QRectF& rect, const QPen& pen);

// Paints a handle, a disc of `radius` filled with `fill` and then stroked with
// `ring`, from kept pixels; false when the caller must paint it itself.
bool paintHandle(QPainter& painter, QPointF centre, double radius, const QColor& fill, const QPen& ring);

// The part of a kept image (premultiplied, 32-bit) that holds anything, with
// `offset` moved to match; copying blank pixels would change nothing but
// costs as much as copying painted ones.
QImage trimmedToInk(const QImage& image, QPoint& offset);

} // namespace velk::ui::position_kept
