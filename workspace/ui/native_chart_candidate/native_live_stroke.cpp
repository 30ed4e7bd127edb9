#include "workspace/ui/native_chart_candidate/native_live_stroke.h"

#include "workspace/core/native_chart/drawing_projection.h"

#include <QPaintEvent>
#include <QPainter>
#include <QImage>
#include <QLineF>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace velk::ui {

bool NativeLiveStrokeFrame::shouldRepaint(const NativeLiveStrokeFrame& old) const
{
    // Numbers compare by value, so a NaN always repaints.
    return points != old.points || color != old.color || !(width == old.width) || !(opacity == old.opacity);
}

namespace {

// A round-capped, round-joined stroke is the union of its flat segments and a
// disc at every point. Qt draws wide flat segments on a fast line path, while a
// stroked path with round joins goes through its general outline filler, which
// is several times slower on a long freehand stroke. Overlaps are painted twice,
// so callers paint opaque colours only.
void strokeAsSegmentsAndDiscs(QPainter& painter, const QList<QPointF>& points, const QColor& color, double width)
{
    QList<QLineF> segments;
    segments.reserve(points.size() - 1);
    for (qsizetype i = 1; i < points.size(); ++i) {
        segments.append(QLineF(points[i - 1], points[i]));
    }
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLines(segments);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const double radius = width / 2;
    const double notchTangent = 0.1 / radius;
    painter.drawEllipse(points.first(), radius, radius);
    painter.drawEllipse(points.last(), radius, radius);
    for (qsizetype i = 1; i + 1 < points.size(); ++i) {
        // Where the stroke turns only slightly, the notch that the flat ends
        // leave is under a tenth of a pixel deep (its depth is about the radius
        // times the turn), so the disc is left out.
        const QPointF in = points[i] - points[i - 1];
        const QPointF out = points[i + 1] - points[i];
        const double cross = in.x() * out.y() - in.y() * out.x();
        const double dot = in.x() * out.x() + in.y() * out.y();
        if (dot <= 0 || std::abs(cross) > dot * notchTangent) {
            painter.drawEllipse(points[i], radius, radius);
        }
    }
}

} // namespace

void paintNativeLiveStroke(QPainter& painter, const NativeLiveStrokeFrame& frame)
{
    if (!frame.points || frame.points->size() < 2 || !std::isfinite(frame.width) || frame.width <= 0) {
        return;
    }
    const QList<QPointF> points = workspace::simplifyNativeStroke(*frame.points);
    if (points.size() < 2) {
        return;
    }
    const double opacity = std::clamp(std::isfinite(frame.opacity) ? frame.opacity : 1.0, 0.0, 1.0);
    QColor opaque = frame.color;
    opaque.setAlpha(255);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (opacity >= 1) {
        strokeAsSegmentsAndDiscs(painter, points, opaque, frame.width);
        painter.restore();
        return;
    }
    // A translucent stroke (the highlighter) must not darken where its pieces
    // overlap: the pieces go opaque into a layer over the stroke's own bounds,
    // and the layer is laid down once at the stroke's opacity.
    QRectF bounds(points.first(), points.first());
    for (const QPointF& point : points) {
        bounds.setLeft(std::min(bounds.left(), point.x()));
        bounds.setRight(std::max(bounds.right(), point.x()));
        bounds.setTop(std::min(bounds.top(), point.y()));
        bounds.setBottom(std::max(bounds.bottom(), point.y()));
    }
    const double margin = frame.width / 2 + 2;
    const QTransform world = painter.worldTransform();
    QRect area = world.mapRect(bounds.adjusted(-margin, -margin, margin, margin)).toAlignedRect();
    if (QPaintDevice* device = painter.device()) {
        area = area.intersected(QRect(0, 0, device->width(), device->height()));
    }
    if (area.isEmpty()) {
        painter.restore();
        return;
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage layer((QSizeF(area.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHint(QPainter::Antialiasing, true);
        layerPainter.setTransform(world * QTransform::fromTranslate(-area.left(), -area.top()));
        strokeAsSegmentsAndDiscs(layerPainter, points, opaque, frame.width);
    }
    painter.resetTransform();
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(area.topLeft(), layer);
    painter.restore();
}

NativeLiveStrokeLayer::NativeLiveStrokeLayer(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

void NativeLiveStrokeLayer::setFrame(std::shared_ptr<const NativeLiveStrokeFrame> frame)
{
    const bool repaint = !_frame || !frame || frame->shouldRepaint(*_frame);
    disconnect(_connection);
    _frame = std::move(frame);
    if (_frame && _frame->revision) {
        _connection = connect(_frame->revision.data(), &NativeRepaintSignal::changed, this, [this] { update(); });
    }
    if (repaint) {
        update();
    }
}

void NativeLiveStrokeLayer::paintEvent(QPaintEvent*)
{
    ++_paints;
    if (!_frame) {
        return;
    }
    QPainter painter(this);
    painter.setClipRect(rect());
    paintNativeLiveStroke(painter, *_frame);
}

} // namespace velk::ui

#include "moc_native_live_stroke.cpp"
