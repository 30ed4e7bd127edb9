#pragma once

// Pixels the position painter keeps between frames. A chart repaints the same
// drawings over the same picture frame after frame; blending glyphs (with
// gamma correction) and stroking handles costs far more than copying what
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

// Paints a handle, a disc of `radius` filled with `fill` and then stroked with
// `ring`, from kept pixels; false when the caller must paint it itself.
bool paintHandle(QPainter& painter, QPointF centre, double radius, const QColor& fill, const QPen& ring);

} // namespace velk::ui::position_kept
