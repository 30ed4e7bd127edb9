#pragma once

// One extra chart pane of the multi-chart layout: the same market on another
// timeframe, with a stream and settings of its own. From the top: the dense
// timeframe drop-down, the 300-bar note while the linked range holds more
// bars than the service sends, and the chart (or "Building view…" until the
// first data). It follows its own controller's notifications; the screen
// hands it the main pane's chart mode, the linked range and the crosshair.

#include "workspace/core/order_flow/controller.h"
#include "workspace/ui/order_flow/hover_time.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;

namespace velk::order_flow {

class FlowChart;

class FlowExtraPane final : public QWidget {
    Q_OBJECT
public:
    static constexpr double linkedBarLimit = 300;
    static inline const QString limitNote = QStringLiteral("Older linked bars unavailable · 300-bar limit");
    static inline const QString buildingText = QStringLiteral("Building view…");

    // `letter` is "a" or "b", for the keys of the pane's controls.
    // `onTimeframe` is called with a timeframe chosen in the drop-down.
    FlowExtraPane(OrderFlowController* controller, const QString& letter, std::function<void(qint64)> onTimeframe,
                  QWidget* parent = nullptr);

    // What the pane takes from the main pane: the chart mode, the linked
    // range (none when unlinked or unknown) and the crosshair holder.
    void setLink(const QString& mode, std::optional<std::pair<double, double>> range, FlowHoverTime* crosshair);

    OrderFlowController* controller() const { return _controller; }
    QComboBox* timeframes() const { return _timeframes; }
    QLabel* note() const { return _note; }
    FlowChart* chart() const { return _chart; }

private:
    void _update();

    QPointer<OrderFlowController> _controller;
    std::function<void(qint64)> _onTimeframe;
    QComboBox* _timeframes;
    QLabel* _note;
    QLabel* _building;
    FlowChart* _chart = nullptr;
    QString _mode;
    std::optional<std::pair<double, double>> _range;
    QPointer<FlowHoverTime> _crosshair;
};

} // namespace velk::order_flow
