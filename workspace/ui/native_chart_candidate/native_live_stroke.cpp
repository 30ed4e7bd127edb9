/*
 * Paints the stroke being drawn on a see-through widget of its own. setFrame() swaps the frame and
 * follows its revision signal, so the stroke repaints either when a new frame differs or when the
 * current one's signal fires.
 */
#include "workspace/ui/native_chart_candidate/native_live_stroke.h"

#include "workspace/core/native_chart/drawing_projection.h"
#include "workspace/ui/native_drawing_style/native_wide_stroke.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velk::ui {

// The point list is compared by pointer: points added to the same list go unnoticed here and need
// the revision signal.
bool NativeLiveStrokeFrame::shouldRepaint(const NativeLiveStrokeFrame& old) const
{
    // Numbers compare by value, so a NaN always repaints.
    return points != old.points || color != old.color || !(width == old.width) || !(opacity == old.opacity);
}

void paintNativeLiveStroke(QPainter& painter, const NativeLiveStrokeFrame& frame)
{
    if (!frame.points || frame.points->size() < 2) {
        return;
    }
    QColor color = frame.color;
    // The finite check comes first because clamping a NaN gives a NaN. An opacity of 1.4 paints as
    // 1, a NaN also as 1.
    color.setAlphaF(float(std::clamp(std::isfinite(frame.opacity) ? frame.opacity : 1.0, 0.0, 1.0)));
    strokeNativeWidePolyline(painter, workspace::simplifyNativeStroke(*frame.points), color, frame.width,
                             NativeWideStrokeEnds::Round);
}

NativeLiveStrokeLayer::NativeLiveStrokeLayer(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

void NativeLiveStrokeLayer::setFrame(std::shared_ptr<const NativeLiveStrokeFrame> frame)
{
    // Decided before _frame is replaced, since it compares against the old one. The signal is
    // reconnected even when nothing needs repainting, as the new frame may carry another.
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
