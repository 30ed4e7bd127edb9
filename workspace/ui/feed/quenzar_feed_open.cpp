#include "workspace/ui/feed/quenzar_feed_open.h"

namespace velk::ui {

QCoro::Task<void> openFeedPost(QWidget*, workspace::VelkStore&, QString)
{
    co_return;
}

QCoro::Task<void> openFeedSymbol(QWidget*, workspace::VelkStore&, QString, TraderLinks)
{
    co_return;
}

bool openFeedNotice(QWidget*, workspace::VelkStore&, const Json&)
{
    return false;
}

} // namespace velk::ui
