/*
 * Shows one tabbed panel above an optional tape panel, with a rule between them. The tab callback,
 * setStoredTab, resizeEvent and the controller's changed signal all lead to rebuild, which brings
 * the widgets in line with the stored tab, the settings and the height. It replaces a panel only
 * when the tab's caption changes, so other changes leave the one on show alone.
 */
#include "workspace/ui/order_flow/panels/flow_side_panel.h"

#include "workspace/core/order_flow/controller.h"
#include "workspace/ui/order_flow/hunt_panel/hunt_panel.h"
#include "workspace/ui/order_flow/panels/flow_book_panels.h"
#include "workspace/ui/order_flow/panels/flow_level_panels.h"
#include "workspace/ui/order_flow/panels/flow_panel_parts.h"
#include "workspace/ui/theme/theme.h"

#include <QVBoxLayout>

namespace velk::order_flow {

FlowSidePanel::FlowSidePanel(OrderFlowController* controller, int storedTab, Actions actions, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
    , _stored(storedTab)
    , _actions(std::move(actions))
{
    setObjectName(QStringLiteral("flow-side-panel"));
    // Callers may leave this action out; the fallback tests the controller at each call and not
    // once here.
    if (!_actions.onPrice) {
        _actions.onPrice = [this](double price) {
            if (_controller) {
                _controller->showPrice(price);
            }
        };
    }
    if (!_actions.onTrade) {
        _actions.onTrade = [this](const FlowBigTrade& trade) {
            if (_controller) {
                _controller->showTrade(trade);
            }
        };
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _top = new QWidget(this);
    auto* topColumn = new QVBoxLayout(_top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(0);
    // Starts without tabs, which the rebuild at the end of the constructor fills in. The callback
    // stores the index first because rebuild reads it.
    _tabs = new FlowTabs({}, 0, [this](int index) {
        _stored = index;
        if (_actions.onTab) {
            _actions.onTab(index);
        }
        rebuild();
    }, _top);
    topColumn->addWidget(_tabs);
    column->addWidget(_top, 5);
    _rule = ui::makeDivider(this);
    column->addWidget(_rule);
    if (controller) {
        connect(controller, &OrderFlowController::changed, this, &FlowSidePanel::rebuild);
    }
    rebuild();
}

void FlowSidePanel::setStoredTab(int index)
{
    _stored = index;
    rebuild();
}

void FlowSidePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Rebuilds only when the answer differs from what is on show, so most steps of a resize cost
    // one comparison.
    if (flowSideShowsTape(height(), _caption) != (_tape != nullptr)) {
        rebuild();
    }
}

QWidget* FlowSidePanel::makeBody(const QString& caption)
{
    if (caption == QLatin1String("Hunt")) {
        return new FlowHuntPanel(_controller, _actions.onPrice, _top);
    }
    if (caption == QLatin1String("Big trades")) {
        return new FlowBigTradesPanel(_controller, _actions.onTrade, _top);
    }
    if (caption == QLatin1String("Profile")) {
        return new FlowProfilePanel(_controller, _top);
    }
    return new FlowKeyLevelsPanel(_controller, _actions.onPrice, _top);
}

void FlowSidePanel::rebuild()
{
    const QStringList tabs = flowSideTabs(_controller && _controller->settings.hunt);
    // The clamped index is not written back, so a stored tab that is out of range for now returns
    // once the list is long enough.
    const int selected = flowClampedTab(_stored, int(tabs.size()));
    _tabs->setTabs(tabs, selected);
    const QString caption = tabs.value(selected);
    if (caption != _caption || !_body) {
        // Another tab: the panel it showed goes, with its own state.
        delete _body;
        _caption = caption;
        _body = makeBody(caption);
        static_cast<QVBoxLayout*>(_top->layout())->addWidget(_body, 1);
    }
    // Must follow the update of _caption, since the answer depends on the tab now shown.
    const bool tape = flowSideShowsTape(height(), _caption);
    if (tape && !_tape) {
        _tape = new FlowTapePanel(_controller, this);
        // Stretches of 5 and 4 share the height: of 900 px the top gets about 500 and the tape
        // 400.
        static_cast<QVBoxLayout*>(layout())->addWidget(_tape, 4);
    } else if (!tape && _tape) {
        delete _tape;
        _tape = nullptr;
    }
    _rule->setVisible(tape);
}

} // namespace velk::order_flow

#include "moc_flow_side_panel.cpp"
