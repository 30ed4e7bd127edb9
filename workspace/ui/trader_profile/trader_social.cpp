#include "workspace/ui/trader_profile/trader_social.h"

namespace velk::ui {

QCoro::Task<void> openTraderList(QWidget* context, workspace::VelkStore* store, bool followers, QString traderId)
{
    // The list dialog comes with the trader lists; until then the numbers
    // are shown without a list behind them.
    Q_UNUSED(context);
    Q_UNUSED(store);
    Q_UNUSED(followers);
    Q_UNUSED(traderId);
    co_return;
}

} // namespace velk::ui
