#include "workspace/ui/native_chart_candidate/scene/native_live_stroke.h"

#include "workspace/core/native_chart/drawings/drawing_projection.h"
#include "workspace/ui/native_drawing_style/native_wide_stroke.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace velk::ui {

bool NativeLiveStrokeFrame::shouldRepaint(const NativeLiveStrokeFrame& old) const
{
    // Numbers compare by value, so a NaN always repaints.
    return points != old.points || color != old.color || !(width == old.width) || !(opacity == old.opacity);
}

namespace live_stroke_detail {

// How many of the last simplified segments the next paint simplifies again.
constexpr qsizetype liveStrokeTailSegments = 4;

bool liveStrokeSamePoint(QPointF a, QPointF b)
{
    return a.x() == b.x() && a.y() == b.y();
}

const QList<QPointF>& liveStrokeSimplified(const QList<QPointF>& points, NativeLiveStrokeMemo& memo)
{
    const qsizetype known = qsizetype(memo.source.size());
    // The very same points as before, maybe with more at the end (compared
    // bit for bit: the chart view reuses one list for every stroke).
    const bool grown = known >= 3 && points.size() >= known && memo.tailStart < known
        && std::memcmp(points.constData(), memo.source.data(), std::size_t(known) * sizeof(QPointF)) == 0;
    if (grown && points.size() == known) {
        return memo.simplified;
    }
    QList<QPointF> result;
    std::vector<qsizetype> keptAt;
    qsizetype tailStart = 0;
    if (grown) {
        result = memo.simplified.first(memo.tailKept);
        keptAt.assign(memo.keptAt.begin(), memo.keptAt.begin() + memo.tailKept);
        tailStart = memo.tailStart;
    }
    const QList<QPointF> tail = workspace::simplifyNativeStroke(tailStart > 0 ? points.sliced(tailStart) : points);
    // The kept points are a subsequence of the tail's points: matched in
    // order, a repeated point takes its first place, which can only make the
    // next tail start earlier.
    qsizetype next = tailStart;
    for (const QPointF& point : tail) {
        while (next < points.size() && !liveStrokeSamePoint(points[next], point)) {
            ++next;
        }
        keptAt.push_back(std::min(next, points.size() - 1));
        ++next;
    }
    result.append(tail);
    memo.source.assign(points.cbegin(), points.cend());
    memo.tailStart = 0;
    memo.tailKept = 0;
    if (result.size() >= 3) {
        // A few segments back, so that the tail can still merge the last
        // segments as the stroke goes on.
        const qsizetype kept = std::max<qsizetype>(result.size() - 1 - liveStrokeTailSegments, 1);
        const qsizetype at = keptAt[std::size_t(kept)];
        if (at > 0 && at < points.size() - 1) {
            memo.tailStart = at;
            memo.tailKept = kept;
        }
    }
    memo.simplified = std::move(result);
    memo.keptAt = std::move(keptAt);
    return memo.simplified;
}

} // namespace live_stroke_detail

void paintNativeLiveStroke(QPainter& painter, const NativeLiveStrokeFrame& frame, NativeLiveStrokeMemo& memo)
{
    if (!frame.points || frame.points->size() < 2) {
        return;
    }
    QColor color = frame.color;
    color.setAlphaF(float(std::clamp(std::isfinite(frame.opacity) ? frame.opacity : 1.0, 0.0, 1.0)));
    strokeNativeWidePolyline(painter, live_stroke_detail::liveStrokeSimplified(*frame.points, memo), color, frame.width,
        NativeWideStrokeEnds::Round);
}

void paintNativeLiveStroke(QPainter& painter, const NativeLiveStrokeFrame& frame)
{
    NativeLiveStrokeMemo memo;
    paintNativeLiveStroke(painter, frame, memo);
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
    paintNativeLiveStroke(painter, *_frame, _memo);
}

} // namespace velk::ui

#include "moc_native_live_stroke.cpp"
