#pragma once

// The trade ticket in the chart tool sheet: the quick-trade form for the
// chart's instrument, and the position book started on one broker position
// (close, modify, partial, breakeven). The sheets send nothing themselves:
// every order goes through the ticket's own guarded send, once.

#include "workspace/core/models/json.h"
#include "workspace/core/trading_quotes/workspace_trading.h"
#include "workspace/ui/trade_ticket/trade_ticket_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui::chart_tools {

// The ticket's inputs for the quick-trade sheet: quick form, live quotes, the
// ticket's own defaults for everything else.
// `sizing` is the opener's (the chart trade dock's); without it the ticket's own.
NativeTradeTicketInputs tradeSheetInputs(QPointer<workspace::VelkStore> store, const QString& instrument,
                                         std::optional<TicketSizing> sizing = std::nullopt);
// The ticket's inputs for a position: the position book with live quotes, the
// position's `symbol`, `login` and `server` as text ("—" when missing).
NativeTradeTicketInputs positionTradeSheetInputs(QPointer<workspace::VelkStore> store, const QString& instrument,
                                                 const Json& position, const QString& action,
                                                 std::optional<Json> protection = std::nullopt);

// `trading` is the workspace client of the store, as the host holds it.
QCoro::Task<void> tradeSheet(QWidget* context, QPointer<workspace::VelkStore> store,
                             trading::WorkspaceTrading trading, QString instrument,
                             std::optional<TicketSizing> sizing = std::nullopt);
QCoro::Task<void> positionTradeSheet(QWidget* context, QPointer<workspace::VelkStore> store,
                                     trading::WorkspaceTrading trading, QString instrument, Json position,
                                     QString action, std::optional<Json> protection = std::nullopt);

} // namespace velk::ui::chart_tools
