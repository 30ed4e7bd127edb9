#pragma once

// Opening a trader's followers or following list.

#include <QCoroTask>
#include <QString>

class QWidget;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// Opens the followers (`followers` true) or the following list of `traderId`;
// nothing for an empty id. Completes when the list is closed.
QCoro::Task<void> openTraderList(QWidget* context, workspace::VelkStore* store, bool followers, QString traderId);

} // namespace velk::ui
