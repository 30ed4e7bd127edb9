#include "workspace/ui/order_flow/chart/flow_painter.h"

#include "workspace/ui/order_flow/hover_time.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace velk::order_flow {

namespace {

bool sameColumn(const std::optional<FlowHeatColumn>& a, const std::optional<FlowHeatColumn>& b)
{
    if (!a || !b) {
        return !a && !b;
    }
    // The bytes are shared: the same column is the same data.
    return a->at == b->at && a->basePrice == b->basePrice && a->bytes.constData() == b->bytes.constData()
           && a->bytes.size() == b->bytes.size();
}

bool sameTrade(const std::optional<FlowBigTrade>& a, const std::optional<FlowBigTrade>& b)
{
    if (!a || !b) {
        return !a && !b;
    }
    return a->time == b->time && a->price == b->price && a->quantity == b->quantity && a->buy == b->buy;
}

// Reals as numbers, none equal to none.
bool sameReal(const std::optional<double>& a, const std::optional<double>& b)
{
    if (!a || !b) {
        return !a && !b;
    }
    return *a == *b;
}

} // namespace

QColor FlowPainter::background(bool dark)
{
    return dark ? QColor::fromRgba(0xFF0F1622) : QColor::fromRgba(0xFFFFFFFF);
}

bool FlowPainter::shouldRepaint(const FlowPainter& previous) const
{
    const FlowFrame& a = *_frame;
    const FlowFrame& b = *previous._frame;
    return a.hunt != b.hunt || a.lasting != b.lasting || a.message != b.message
           || a.messageRevision != b.messageRevision || a.walls != b.walls || a.largeTrades != b.largeTrades
           || !sameColumn(a.heatColumn, b.heatColumn) || a.heat != b.heat || !sameTrade(a.shownTrade, b.shownTrade)
           || a.dark != b.dark || a.mode != b.mode || a.repaintKey != b.repaintKey || a.look != b.look
           || !(a.layout.viewport == b.layout.viewport) || a.layout.low != b.layout.low
           || a.layout.high != b.layout.high || a.layout.size != b.layout.size
           || a.layout.depthWidth != b.layout.depthWidth || !sameReal(a.referencePrice, b.referencePrice)
           || a.largeBubble != b.largeBubble;
}

void FlowPainter::paint(QPainter& painter, QSize size) const
{
    painter.save();
    try {
        _paint(painter, size);
    } catch (...) {
        painter.restore();
        painter.save();
        painter.fillRect(QRect(QPoint(0, 0), size), background(_frame && _frame->dark));
    }
    painter.restore();
}

void FlowPainter::_paint(QPainter& painter, QSize size) const
{
    const FlowFrame& f = *_frame;
    painter.fillRect(QRect(QPoint(0, 0), size), background(f.dark));
    painter.setClipRect(f.layout.plot);
    if (f.mode != QLatin1String("footprint") && f.heat) {
        _heatImage(painter);
    }
}

void FlowPainter::_heatImage(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const FlowHeatImage& heat = *f.heat;
    const FlowViewport& v = f.layout.viewport;
    const double left = v.x(double(heat.from));
    const double right = v.x(double(heat.from) + double(heat.width) * double(heat.span));
    const double top = f.layout.y(double(heat.bottom) + double(heat.height) * double(heat.heatGroup));
    const double bottom = f.layout.y(double(heat.bottom));
    const QRectF target(QPointF(left, top), QPointF(right, bottom));
    if (!target.isValid() || !std::isfinite(target.width()) || !std::isfinite(target.height())) {
        return;
    }
    painter.save();
    // One pixel per column and row, stretched as blocks.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setOpacity(f.mode == QLatin1String("combined") ? 0.45 : 1.0);
    painter.drawImage(target, heat.image);
    painter.restore();
}

void FlowCrosshairPainter::paint(QPainter& painter, QSize) const
{
    if (!_frame || !_crosshair) {
        return;
    }
    try {
        const std::optional<double>& hovered = _crosshair->value();
        const FlowLayout& layout = _frame->layout;
        const FlowViewport& v = layout.viewport;
        if (!hovered || *hovered < double(v.leftAt()) || *hovered > double(v.rightAt)) {
            return;
        }
        const QColor line = _frame->dark ? QColor::fromRgba(0x997D8AA0) : QColor::fromRgba(0x996B7A8C);
        painter.save();
        painter.setPen(QPen(line, 1));
        const double x = v.x(*hovered);
        painter.drawLine(QPointF(x, layout.plot.top()), QPointF(x, layout.plot.bottom()));
        if (const auto& pointer = _frame->pointer; pointer && layout.plot.contains(*pointer)) {
            painter.drawLine(QPointF(layout.plot.left(), pointer->y()), QPointF(layout.plot.right(), pointer->y()));
        }
        painter.restore();
    } catch (...) {
    }
}

} // namespace velk::order_flow
