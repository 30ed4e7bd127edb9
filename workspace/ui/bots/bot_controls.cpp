#include "workspace/ui/bots/bot_controls.h"

#include "workspace/core/store/selected_trading_account.h"

namespace velk::ui {

Json selectedTradingAccount(workspace::VelkStore& store) { return workspace::selectedTradingAccountRow(store); }

QString botTitle(const QString& botId)
{
    if (botId == QLatin1String("tessary"))
        return QStringLiteral("Tessary For Life");
    if (botId == QLatin1String("velk-trade-engine"))
        return QStringLiteral("Velk Trade Engine");
    if (botId == QLatin1String("orvane-semi-auto"))
        return QStringLiteral("ORVANE Semi Auto");
    if (botId == QLatin1String("orvane-quick-scalp"))
        return QStringLiteral("ORVANE Quick Scalp");
    return botId;
}

} // namespace velk::ui
