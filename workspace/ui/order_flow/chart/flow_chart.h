#pragma once

// One order-flow chart pane: the main pane of the order-flow screen or one of
// its extra timeframe panes, bound to one controller. On every rebuild it
// works out its frame (bar width, right edge, layout), sizes the controller's
// view request, publishes the main pane's viewport, keeps its depth heat image
// or the hunt view's lasting walls up to date and hands the frame to its
// painters. It turns wheel, drag, pinch, long press and pointer input into
// zoom, pan in time, vertical scaling and the crosshair.
//
// The main painting is cached in an image and drawn again only when the
// painter's repaint test says so; the crosshair is a layer of its own above it
// that repaints when the hover time moves, and the price-axis strip at the
// right edge takes the vertical drag that scales the price range.

#include "workspace/core/order_flow/controller.h"
#include "workspace/ui/order_flow/chart/flow_frame.h"
#include "workspace/ui/order_flow/chart/flow_layout.h"
#include "workspace/ui/order_flow/chart/flow_painter.h"
#include "workspace/ui/order_flow/hover_time.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class QNativeGestureEvent;

namespace velk::ui {
class ChangeBinding;
class ChartGestureRecognizer;
struct ChartScaleDetails;
struct ChartPressDetails;
} // namespace velk::ui

namespace velk::order_flow {

class FlowChart : public QWidget {
    Q_OBJECT
public:
    static constexpr double minScale = 0.05;
    static constexpr double maxScale = 20;

    FlowChart(OrderFlowController* controller, FlowHoverTime* crosshair, bool secondary = false,
              std::optional<QString> mode = std::nullopt, std::optional<double> linkedFrom = std::nullopt,
              std::optional<double> linkedTo = std::nullopt, QWidget* parent = nullptr);
    ~FlowChart() override;

    // The screen hands the pane another controller: the view state starts afresh.
    void setController(OrderFlowController* controller);
    OrderFlowController* controller() const { return _controller; }
    // A linked extra pane follows the main pane's visible range.
    void setLinkedRange(std::optional<double> from, std::optional<double> to);

    // The pane's mode: its own, else the settings' chart mode.
    QString mode() const;
    double barWidthFor(double plotWidth) const;
    double depthWidthFor(double plotWidth) const;
    double liveGapFor(double plotWidth) const;
    qint64 liveRightAt(double barWidth, double plotWidth) const;
    qint64 rightAt(double barWidth, double plotWidth) const;

    // The current frame; none until the controller holds a message.
    const FlowFramePtr& frame() const { return _frame; }
    double offset() const { return _offset; }
    double scale() const { return _scale; }
    const FlowHeatImagePtr& heat() const { return _heat; }
    const QString& heatKey() const { return _heatKey; }
    bool heatBusy() const { return _heatBusy; }
    // How many heat builds this pane has started.
    int heatBuilds() const { return _heatBuilds; }
    QWidget* priceAxisStrip() const { return _strip; }
    QWidget* crosshairLayer() const { return _layer; }

    // Lays out the frame again from the controller and the pane's state.
    void rebuild();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    friend class FlowPriceAxisStrip;

    void _controllerChanged();
    void _resetViewport();
    void _rebuild();
    void _request(const FlowLayout& layout);
    void _maybeHeat(const FlowLayout& layout, bool dark);
    void _maybeLasting(const FlowLayout& layout);
    void _zoom(double factor, double baseWidth);
    void _panTime(double pixels, double barWidth, double plotWidth);
    void point(QPointF position);
    void _clearPointer();
    void _scaleStart(const ui::ChartScaleDetails& details);
    void _scaleUpdate(const ui::ChartScaleDetails& details);
    void _scaleEnd();
    void _nativeGesture(QNativeGestureEvent* event);
    void _stripDrag(double dy);
    void _stripReset();
    void _placeChildren();
    double _barWidthNow() const;
    std::optional<double> _timeAt(double x) const;
    static QCoro::Task<void> _buildHeat(QPointer<FlowChart> self, int generation, QString key,
                                        QCoro::Task<FlowHeatImagePtr> build);
    void _heatDone(int generation, const QString& key, FlowHeatImagePtr image);

    QPointer<OrderFlowController> _controller;
    QPointer<FlowHoverTime> _crosshair;
    FlowPaneKind _kind;
    ui::ChangeBinding* _binding = nullptr;
    ui::ChartGestureRecognizer* _gestures = nullptr;
    QWidget* _layer = nullptr;
    QWidget* _strip = nullptr;

    double _startWidth = 96;
    double _offset = 0;
    double _scale = 1;
    std::optional<QPointF> _pointer;
    qint64 _viewportRevision = 0;
    qint64 _priceRevision = 0;
    FlowHeatImagePtr _heat;
    QString _heatKey;
    bool _heatBusy = false;
    int _heatBuilds = 0;
    // Raised when the controller is swapped: a build for the old one is dropped.
    int _heatGeneration = 0;
    // The viewed time when the sizing was last sent: outer none is never,
    // inner none is live.
    std::optional<std::optional<qint64>> _requestedAt;
    std::shared_ptr<const std::vector<FlowLastingWall>> _lasting;
    double _lastingThreshold;
    QString _lastingKey;
    std::shared_ptr<const std::vector<FlowLargeTrade>> _largeTrades;

    // The focal point of the last gesture update, and the pinch's running scale.
    QPointF _lastFocal;
    double _pinchScale = 1;

    FlowFramePtr _frame;
    std::optional<FlowPainter> _painter;
    // An image rather than a pixmap: the painter paints an image of its own on
    // a pool thread, which may touch no pixmap.
    QImage _cache;
    bool _cacheStale = true;
    // The last rebuild failed: the pane shows its background.
    bool _failed = false;
};

} // namespace velk::order_flow
