#pragma once

// The two strips under the main chart pane: the cumulative delta of the bars
// in view and the balance of the resting book near the price. Both follow
// the viewport the main pane publishes, so their bars line up with the
// chart's, and both draw the shared hover time as a line.

#include "workspace/core/models/json.h"
#include "workspace/core/order_flow/series.h"
#include "workspace/ui/order_flow/hover_time.h"

#include <QColor>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

namespace velk::ui {
class ChangeBinding;
}

namespace velk::order_flow {

class OrderFlowController;

class CvdPainter {
public:
    CvdPainter(const FlowSeries* series, std::optional<FlowViewport> viewport, QColor onSurface, QColor buy,
               QColor sell, const FlowHoverTime* crosshair, const Json* message, qint64 barRevision, bool utc);

    // Never throws.
    void paint(QPainter& painter, QSize size) const;
    // Besides this, every change of the hover time repaints.
    bool shouldRepaint(const CvdPainter& previous) const;

private:
    void _paint(QPainter& painter, QSize size) const;

    const FlowSeries* _series;
    std::optional<FlowViewport> _viewport;
    QColor _onSurface;
    QColor _buy;
    QColor _sell;
    QPointer<const FlowHoverTime> _crosshair;
    const Json* _message;
    qint64 _barRevision;
    bool _utc;
};

class ImbalancePainter {
public:
    ImbalancePainter(std::vector<FlowImbalancePoint> points, const Json* bars, QColor onSurface, QColor buyTone,
                     QColor sellTone, const FlowHoverTime* crosshair, const Json* message,
                     std::optional<FlowViewport> viewport);

    void paint(QPainter& painter, QSize size) const;
    bool shouldRepaint(const ImbalancePainter& previous) const;
    // The colour of the label for the last value: a tone from 0.005 either way.
    QColor labelColour(double value) const;

private:
    void _paint(QPainter& painter, QSize size) const;

    std::vector<FlowImbalancePoint> _points;
    const Json* _bars;
    QColor _onSurface;
    QColor _buyTone;
    QColor _sellTone;
    QPointer<const FlowHoverTime> _crosshair;
    const Json* _message;
    std::optional<FlowViewport> _viewport;
};

// A strip of a fixed height bound to the main pane's controller: a fresh
// painter on every change of the controller or its viewport, a repaint on
// every change of the hover time.
class FlowStrip : public QWidget {
    Q_OBJECT
public:
    FlowStrip(OrderFlowController* controller, FlowHoverTime* crosshair, int height, QWidget* parent = nullptr);

    virtual void rebuild() = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void paintStrip(QPainter& painter) = 0;

    QPointer<OrderFlowController> _controller;
    QPointer<FlowHoverTime> _crosshair;
};

// The strip of one painter type: it keeps the newest painter and repaints
// only when that one looks different. Nothing throws out of a rebuild.
template <typename Painter>
class FlowPaintedStrip : public FlowStrip {
public:
    using FlowStrip::FlowStrip;

    void rebuild() final
    {
        try {
            if (!_controller) {
                _painter.reset();
                update();
                return;
            }
            Painter painter = make(*_controller);
            const bool changed = !_painter || painter.shouldRepaint(*_painter);
            _painter.emplace(std::move(painter));
            if (changed) {
                update();
            }
        } catch (...) {
            _painter.reset();
            update();
        }
    }

protected:
    virtual Painter make(const OrderFlowController& controller) const = 0;
    void paintStrip(QPainter& painter) final
    {
        if (_painter) {
            _painter->paint(painter, size());
        }
    }

private:
    std::optional<Painter> _painter;
};

class FlowCvd final : public FlowPaintedStrip<CvdPainter> {
    Q_OBJECT
public:
    FlowCvd(OrderFlowController* controller, FlowHoverTime* crosshair, int height, QWidget* parent = nullptr);

protected:
    CvdPainter make(const OrderFlowController& controller) const override;
};

class FlowImbalance final : public FlowPaintedStrip<ImbalancePainter> {
public:
    FlowImbalance(OrderFlowController* controller, FlowHoverTime* crosshair, int height, QWidget* parent = nullptr);

protected:
    ImbalancePainter make(const OrderFlowController& controller) const override;
};

} // namespace velk::order_flow
