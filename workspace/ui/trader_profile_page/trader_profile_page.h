#pragma once

// Opening a trader's profile. The profile page has not landed in this build:
// opening one opens nothing yet.

#include <QString>

#include <QCoroTask>

class QWidget;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// Opens the profile of `traderId` over the view of `context`; completes when
// it is closed, or at once when nothing opened.
QCoro::Task<void> openTraderProfile(QWidget* context, workspace::VelkStore& store, QString traderId);

} // namespace velk::ui
