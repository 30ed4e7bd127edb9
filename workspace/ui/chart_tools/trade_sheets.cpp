/*
 * Fills the inputs of a trade ticket and shows that ticket in the chart tool sheet. Two builders
 * prepare the inputs, one for a quick trade and one started from a broker position, and both
 * public entry points pass the result to one shared helper that creates the widget. Data runs one
 * way, from the caller's arguments into the inputs and then by capture into the sheet's builder;
 * no state is kept here and no result is read back.
 */
#include "workspace/ui/chart_tools/trade_sheets.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/chart_tools/chart_tool_sheet.h"
#include "workspace/ui/trade_ticket/native_trade_ticket.h"

namespace velk::ui::chart_tools {

NativeTradeTicketInputs tradeSheetInputs(QPointer<workspace::VelkStore> store, const QString& instrument,
                                         std::optional<TicketSizing> sizing)
{
    NativeTradeTicketInputs inputs;
    inputs.store = std::move(store);
    inputs.instrument = instrument;
    inputs.quick = true;
    inputs.active = true;
    inputs.sizing = std::move(sizing);
    return inputs;
}

NativeTradeTicketInputs positionTradeSheetInputs(QPointer<workspace::VelkStore> store, const QString& instrument,
                                                 const Json& position, const QString& action,
                                                 std::optional<Json> protection)
{
    NativeTradeTicketInputs inputs;
    inputs.store = std::move(store);
    inputs.instrument = instrument;
    inputs.active = true;
    inputs.positionBook = true;
    inputs.position = models::object(position);
    inputs.action = action;
    inputs.protection = std::move(protection);
    inputs.symbol = models::textValue(position, "symbol");
    inputs.login = models::textValue(position, "login");
    inputs.server = models::textValue(position, "server");
    return inputs;
}

namespace {

QCoro::Task<void> tradeSheetShow(QWidget* context, NativeTradeTicketInputs inputs, trading::WorkspaceTrading trading)
{
    // The lambda owns the inputs and is not mutable, so the ticket is built from them without
    // moving them out. The panel is passed as the ticket's parent.
    QCoro::Task<void> shown = sheet(context, [inputs = std::move(inputs), trading](VelkPanel& panel) -> QWidget* {
        auto* ticket = new NativeTradeTicket(inputs, trading, &panel);
        ticket->setObjectName(QStringLiteral("trade-sheet-ticket"));
        return ticket;
    });
    co_await std::move(shown);
}

} // namespace

QCoro::Task<void> tradeSheet(QWidget* context, QPointer<workspace::VelkStore> store,
                             trading::WorkspaceTrading trading, QString instrument, std::optional<TicketSizing> sizing)
{
    // This is no coroutine itself: it returns the helper's task. The helper takes its inputs and
    // trading client by value, so they live in its frame after this call has returned.
    return tradeSheetShow(context, tradeSheetInputs(std::move(store), instrument, std::move(sizing)),
                          std::move(trading));
}

QCoro::Task<void> positionTradeSheet(QWidget* context, QPointer<workspace::VelkStore> store,
                                     trading::WorkspaceTrading trading, QString instrument, Json position,
                                     QString action, std::optional<Json> protection)
{
    return tradeSheetShow(context,
                          positionTradeSheetInputs(std::move(store), instrument, position, action, std::move(protection)),
                          std::move(trading));
}

} // namespace velk::ui::chart_tools
