#pragma once

// The flat-account confirmation before settings are applied to a paired bot.

#include "workspace/ui/components/overlays/action_dialog.h"

#include <QCoroTask>
#include <QString>

class QWidget;

namespace velk::ui {

// Asks the member to confirm that the account with this MT5 login and server
// holds no open positions or pending orders; true only when confirmed.
QCoro::Task<bool> confirmFlatBotSettings(QWidget* context, QString login, QString server);

} // namespace velk::ui
