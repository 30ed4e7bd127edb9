#pragma once

// The renderers of an order-flow chart pane. Each is a value made from the
// pane's frame model: painting is a pure function of it, and the repaint test
// says whether a new frame looks different from the one drawn before.

#include "workspace/ui/order_flow/chart/flow_frame.h"
#include "workspace/ui/order_flow/hover_time.h"

#include <QColor>
#include <QPointer>
#include <QSize>

class QPainter;

namespace velk::order_flow {

class FlowPainter {
public:
    explicit FlowPainter(FlowFramePtr frame) : _frame(std::move(frame)) {}

    const FlowFramePtr& frame() const { return _frame; }
    // Never throws: a frame that fails shows the background alone.
    void paint(QPainter& painter, QSize size) const;
    bool shouldRepaint(const FlowPainter& previous) const;

    static QColor background(bool dark);

private:
    void _paint(QPainter& painter, QSize size) const;
    void _heatImage(QPainter& painter) const;

    FlowFramePtr _frame;
};

// The crosshair over the main painting; it repaints when the hover time moves.
class FlowCrosshairPainter {
public:
    FlowCrosshairPainter(FlowFramePtr frame, const FlowHoverTime* crosshair)
        : _frame(std::move(frame)), _crosshair(crosshair)
    {
    }

    void paint(QPainter& painter, QSize size) const;

private:
    FlowFramePtr _frame;
    QPointer<const FlowHoverTime> _crosshair;
};

} // namespace velk::order_flow
