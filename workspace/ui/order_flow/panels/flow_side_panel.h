#pragma once

// The right column of the wide order-flow layout: a tab bar ("Hunt" only
// while the hunt study is on, "Key levels", "Big trades", "Profile") over the
// chosen panel, with the tape underneath when the column is 420 px or more
// high and the tab is not "Hunt". The screen owns the stored tab index: the
// panel clamps it to the tabs there are without changing it, and reports a
// tapped tab through `onTab`.

#include "workspace/core/order_flow/series.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace velk::order_flow {

class OrderFlowController;
class FlowTabs;
class FlowTapePanel;

class FlowSidePanel final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // A tapped tab's index, after the panel stored it.
        std::function<void(int)> onTab;
        // A price row of the key-levels or hunt panel (default: showPrice on the controller).
        std::function<void(double)> onPrice;
        // A big-trade row (default: showTrade on the controller).
        std::function<void(const FlowBigTrade&)> onTrade;
    };

    FlowSidePanel(OrderFlowController* controller, int storedTab, Actions actions, QWidget* parent = nullptr);

    // The stored index, as the screen keeps it (may lie beyond the tabs).
    int storedTab() const { return _stored; }
    void setStoredTab(int index);
    // The tab shown and its panel.
    QString caption() const { return _caption; }
    QWidget* body() const { return _body; }
    FlowTabs* tabs() const { return _tabs; }
    // The tape under the body, or none.
    FlowTapePanel* tape() const { return _tape; }
    // Lays the column out again for the settings and height in force.
    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeBody(const QString& caption);

    QPointer<OrderFlowController> _controller;
    int _stored;
    Actions _actions;
    FlowTabs* _tabs;
    QWidget* _top;
    QWidget* _rule;
    QWidget* _body = nullptr;
    FlowTapePanel* _tape = nullptr;
    QString _caption;
};

} // namespace velk::order_flow
