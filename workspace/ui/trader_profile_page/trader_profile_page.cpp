#include "workspace/ui/trader_profile_page/trader_profile_page.h"

namespace velk::ui {

QCoro::Task<void> openTraderProfile(QWidget*, workspace::VelkStore&, QString)
{
    co_return;
}

} // namespace velk::ui
