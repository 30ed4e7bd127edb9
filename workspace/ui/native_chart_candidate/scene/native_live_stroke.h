#pragma once

// The freehand stroke under the pointer while the member draws with the brush
// or the highlighter: a thin layer above the scene, so that a new point
// repaints only this layer. The stroke becomes a drawing when the gesture
// ends.

#include "workspace/ui/native_chart_candidate/scene/native_chart_clock.h"

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QPainter;

namespace velk::ui {

struct NativeLiveStrokeFrame {
    // The chart view's list itself, which grows in place during the gesture:
    // compared by identity.
    std::shared_ptr<const QList<QPointF>> points;
    QColor color;
    double width = 3;
    // Replaces the colour's alpha.
    double opacity = 1;
    QPointer<NativeRepaintSignal> revision;

    bool shouldRepaint(const NativeLiveStrokeFrame& old) const;
};

// The simplified stroke of a painter's last paint. A stroke grows a point at
// a time, and the pointer's other layers expose it between points: the part
// of the stroke before its last few kept points stays as it was (every
// simplified segment stands only for the points between its own ends), so
// only the last few segments and the new points are simplified again.
struct NativeLiveStrokeMemo {
    std::vector<QPointF> source;
    QList<QPointF> simplified;
    // Where in `source` the tail starts: a kept point, never the last one.
    qsizetype tailStart = 0;
    // The position of that point in `simplified`.
    qsizetype tailKept = 0;
    // Where each point of `simplified` lies in `source`.
    std::vector<qsizetype> keptAt;
};

// Simplifies the points and strokes them with round caps and joins, at the
// frame's opacity without darker overlaps; nothing for fewer than two points.
// `memo` carries the simplified stroke from one paint to the next.
void paintNativeLiveStroke(QPainter& painter, const NativeLiveStrokeFrame& frame, NativeLiveStrokeMemo& memo);
// The same with nothing kept between paints.
void paintNativeLiveStroke(QPainter& painter, const NativeLiveStrokeFrame& frame);

// The stroke's own layer: over the plot, clipped to it, transparent for
// pointer input, repainted by its revision signal.
class NativeLiveStrokeLayer : public QWidget {
    Q_OBJECT
public:
    explicit NativeLiveStrokeLayer(QWidget* parent = nullptr);

    void setFrame(std::shared_ptr<const NativeLiveStrokeFrame> frame);
    const NativeLiveStrokeFrame* frame() const { return _frame.get(); }
    int paintCount() const { return _paints; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<const NativeLiveStrokeFrame> _frame;
    NativeLiveStrokeMemo _memo;
    QMetaObject::Connection _connection;
    int _paints = 0;
};

} // namespace velk::ui
