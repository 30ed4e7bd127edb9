// The terminal's trade dock and its placements: the dock's inputs and
// reports, the trade control that shows or hides it, and the movable panel
// that carries the floating dock.

#include "workspace/ui/terminal_page/terminal_page_state.h"

#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trading_quotes/workspace_trading.h"
#include "workspace/ui/chart_trading/native_chart_trade_dock.h"
#include "workspace/ui/movable_trade_panel/movable_trade_panel.h"
#include "workspace/ui/shell/desktop_workspace_scope.h"

namespace velk::ui::chart_terminal {

namespace {

// Counted from the latest layout change, since each change restarts the timer: changes at 0, 200
// and 400 ms give one save, at 900 ms.
constexpr qint64 dockSaveDelayMs = 500;

// The store's client as the dock's streams and follower reach it.
trading::WorkspaceTrading terminalDockTrading(workspace::VelkStore& store)
{
    workspace::VelkApi& api = store.api();
    // The clock interface only reads; the store hands it out read-only.
    auto& clock = const_cast<platform::Clock&>(store.clock());
    return trading::workspaceTrading(api, api.lifecycle(), clock, store.timers());
}

} // namespace

// Gathers a complete set of inputs on each call and gives it to the dock that _dockKey tracks, or
// to a new one if that is gone. Docked and floating placements therefore share one widget, and
// whoever asks last decides its height, drag handlers and collapse. Without a store, or once the
// page is removed, the existing dock (or null) comes back with its inputs untouched.
QWidget* TerminalPageState::_tradeDock(double maximumHeight, bool docked, std::function<void(QPointF)> start,
                                       std::function<void(QPointF)> move, std::function<void(QPointF)> finish)
{
    workspace::VelkStore* owner = store();
    if (!owner || _removed) {
        return qobject_cast<QWidget*>(_dockKey.data());
    }
    // The callbacks below are kept by the dock and may run after this object is destroyed, so each
    // tests this pointer before touching the state. _removed is tested as well, because a removed
    // page can still exist as an object.
    const QPointer<TerminalPageState> self(this);
    chart_trading::NativeChartTradeDockInputs inputs;
    inputs.store = owner;
    inputs.trading = terminalDockTrading(*owner);
    inputs.instrument = _instrument;
    inputs.active = _inputs.active && !_suspended;
    inputs.onPositions = [self](const models::JsonList& positions) {
        if (self && !self->_removed) {
            self->_positions = positions;
            self->rebuild();
        }
    };
    inputs.onClosedTrades = [self](const models::JsonList& trades) {
        if (self && !self->_removed) {
            self->_tradeHistory = trades;
            self->rebuild();
        }
    };
    inputs.layout = models::object(_prefs, "manual");
    inputs.onLayout = [self](const Json& manual) {
        if (!self || self->_removed || !self->store()) {
            return;
        }
        // Anything but an object is stored as an empty one, so later reads of "manual" find an
        // object. The rebuild follows at once and does not wait for the delayed save.
        self->_prefs["manual"] = manual.is_object() ? manual : Json::object();
        self->rebuild();
        // A burst of changes is saved once, after the last.
        cancelTimer(self->_dockSaveTimer);
        // The page can go away during the delay, so the timer's own callback repeats the checks
        // made above.
        self->_dockSaveTimer = self->armTimer(dockSaveDelayMs, [self] {
            if (self && !self->_removed) {
                self->_savePrefs();
            }
        });
    };
    // A docked dock is never collapsed here; only the floating one follows _tradeControls.
    inputs.collapsed = !docked && !_tradeControls;
    inputs.onToggle = [self] {
        if (self && !self->_removed) {
            self->_toggleTradeControl();
        }
    };
    inputs.start = std::move(start);
    inputs.move = std::move(move);
    inputs.finish = std::move(finish);
    inputs.maxHeight = maximumHeight;
    inputs.docked = docked;

    // Updating the live dock keeps the same widget across rebuilds. A new one gets no parent here,
    // so the caller has to place it.
    if (auto* dock = qobject_cast<chart_trading::NativeChartTradeDock*>(_dockKey.data())) {
        dock->setInputs(std::move(inputs));
        return dock;
    }
    auto* dock = new chart_trading::NativeChartTradeDock(std::move(inputs));
    _dockKey = dock;
    return dock;
}

// Flips _tradeControls and passes the same value to the store, so the two agree, then rebuilds. In
// focus mode it only ever shows the controls.
void TerminalPageState::_toggleTradeControl()
{
    workspace::VelkStore* owner = store();
    if (!owner || _removed) {
        return;
    }
    // Every platform this program runs on takes the desktop presentation, so
    // the choice is always the order column's.
    const QWidget* view = _viewContext.data();
    // The scope is looked up from a widget: the page's view, or else the dock. With neither, the
    // scope is null and the plain toggle below applies.
    if (!view) {
        view = qobject_cast<const QWidget*>(_dockKey.data());
    }
    DesktopWorkspaceScope* scope = view ? DesktopWorkspaceScope::maybeOf(view) : nullptr;
    // Here the press shows the controls and leaves focus mode, even if _tradeControls was already
    // true. Without the early return, the flip below would hide them again.
    if (scope && scope->focusMode()) {
        _tradeControls = true;
        owner->setDesktopOrderDockVisible(true);
        rebuild();
        scope->toggleFocus();
        return;
    }
    _tradeControls = !_tradeControls;
    owner->setDesktopOrderDockVisible(_tradeControls);
    rebuild();
}

// Reuses the panel held by _tradePanelKey, as _tradeDock does with its dock. The panel's content
// callback leads back to _tradeDock, passing on the panel's drag handlers and height limit.
QWidget* TerminalPageState::_tradePanel()
{
    workspace::VelkStore* owner = store();
    auto* panel = qobject_cast<MovableTradePanel*>(_tradePanelKey.data());
    if (!owner || _removed) {
        return panel;
    }
    const QPointer<TerminalPageState> self(this);
    MovableTradePanelInputs inputs;
    inputs.layout = owner->chartTradePanelLayout();
    inputs.onLayout = [self](const Json& layout) {
        if (self && !self->_removed && self->store()) {
            self->store()->setChartTradePanelLayout(layout);
            self->rebuild();
        }
    };
    inputs.onRect = [self](const QRectF& rect) {
        // Only a changed rectangle causes a rebuild; otherwise a rebuild that made the panel
        // report the same rectangle again could repeat without end.
        if (self && !self->_removed && self->_tradePanelRect != rect) {
            self->_tradePanelRect = rect;
            self->rebuild();
        }
    };
    inputs.content = [self](MovableTradePanelDrag start, MovableTradePanelDrag move, MovableTradePanelDrag finish,
                            double maximumHeight) -> QWidget* {
        if (!self) {
            return nullptr;
        }
        return self->_tradeDock(maximumHeight, false, std::move(start), std::move(move), std::move(finish));
    };
    if (panel) {
        panel->setInputs(std::move(inputs));
        return panel;
    }
    panel = new MovableTradePanel(std::move(inputs));
    _tradePanelKey = panel;
    return panel;
}

// Does nothing until a panel has been built.
void TerminalPageState::_resetTradePanelPosition()
{
    if (auto* panel = qobject_cast<MovableTradePanel*>(_tradePanelKey.data())) {
        panel->resetPosition();
    }
}

} // namespace velk::ui::chart_terminal
