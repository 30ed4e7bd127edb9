#pragma once

// Wide solid polylines for the chart's painters.
//
// Qt draws a wide line segment with flat caps on a fast line path, but
// strokes any wide polyline with joins through its general outline filler,
// which costs milliseconds on a long freehand stroke or a study-like curve of
// a few thousand points. A polyline is the union of its flat segments and,
// where they turn, a disc (round joins and caps) or a mitred kite, so it can be
// painted from these small pieces with the same shape. Where the pieces overlap
// they are painted twice: a translucent colour therefore goes opaque into a
// layer first, and the layer is laid down once at the colour's alpha.

#include <QColor>
#include <QList>
#include <QPointF>

class QPainter;

namespace velk::ui {

enum class NativeWideStrokeEnds {
    // Round caps and round joins: freehand strokes.
    Round,
    // Flat caps and mitred joins with Qt's default mitre limit, as a plain
    // chart line is stroked.
    FlatMitred,
};

// Whether every join of the open polyline `points` turns so gently that its
// mitre, for a line `radius` wide on each side, reaches at most `within`
// beyond a round join; false at a repeated point.
bool nativeWideStrokeMitresNearRound(const QList<QPointF>& points, double radius, double within);

// Strokes the open polyline `points` `width` pixels wide in `color` (with its
// alpha) with antialiasing. Answers false, having painted nothing, when a
// mitred polyline doubles back on itself; the caller then strokes it as a
// path.
bool strokeNativeWidePolyline(QPainter& painter, const QList<QPointF>& points, const QColor& color, double width,
                              NativeWideStrokeEnds ends);

} // namespace velk::ui
