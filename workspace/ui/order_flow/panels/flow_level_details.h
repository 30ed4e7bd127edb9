#pragma once

// The level-details sheet: the state of the service's strong higher-timeframe
// zones, the controls that choose which of them the chart shows, and one card
// per shown zone. It rises from the bottom of the window, min(78 % of the
// window, 640 px) high, and follows the controller while it is open. The
// "Strong levels" button of the chart bar opens it.

#include "workspace/core/order_flow/strong_levels.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velk::ui {
class VelkBottomSheet;
}

namespace velk::order_flow {

class OrderFlowController;
class FlowSettings;

// The summary line of the sheet: the first rule that applies.
QString flowLevelSummary(const FlowStrongContext& context, const FlowSettings& settings, int shown, bool matches);
// "M15" below an hour, else "H1", from a coverage row's seconds.
QString flowCoverageLabel(qint64 seconds);

// The sheet's content: a fixed header over a scrolling body that is filled
// again, keeping its scroll position, at every notification.
class FlowLevelDetails final : public QWidget {
    Q_OBJECT
public:
    explicit FlowLevelDetails(OrderFlowController* controller, QWidget* parent = nullptr);
    void rebuild();
    QScrollArea* body() const { return _scroll; }

Q_SIGNALS:
    void closeRequested();

private:
    void toggleTimeframe(qint64 seconds);

    QPointer<OrderFlowController> _controller;
    QScrollArea* _scroll;
    // A refill put off while a control is being pressed.
    bool _waiting = false;
};

// The "Strong levels" text button (key "flow-strong-levels").
QPushButton* flowLevelsButton(OrderFlowController* controller, QWidget* parent);
// Opens the sheet over the window of `context`; none while the controller has
// no message.
ui::VelkBottomSheet* openFlowLevelDetails(QWidget* context, OrderFlowController* controller);
// Opens the sheet and completes once it has closed.
QCoro::Task<> showFlowLevelDetails(QWidget* context, OrderFlowController* controller);

} // namespace velk::order_flow
