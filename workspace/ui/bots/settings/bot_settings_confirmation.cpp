/*
 * Shows a dialog whose apply button follows a check box, and suspends the calling coroutine until
 * the dialog is answered, so no nested event loop is needed here.
 */
#include "workspace/ui/bots/settings/bot_settings_confirmation.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::ui {

QCoro::Task<bool> confirmFlatBotSettings(QWidget* context, QString login, QString server)
{
    auto* dialog = new ActionDialog(context, QStringLiteral("Apply these settings?"));
    dialog->setObjectName(QStringLiteral("flat-settings-dialog"));
    dialog->addText(QStringLiteral("Account #") + login + QStringLiteral(" \u00b7 ") + server,
                    QStringLiteral("flat-settings-account"));
    dialog->addText(QStringLiteral("MT5 will verify that this account has no open positions or pending orders. "
                                   "The Bot keeps its current Start / Stop state."));
    // A check box draws its box before its text; it starts unticked at every opening.
    auto* tick = new QCheckBox(
        QStringLiteral("I confirm this account is flat, with no open positions or pending orders."));
    tick->setObjectName(QStringLiteral("flat-settings-tick"));
    tick->setChecked(false);
    dialog->body()->addWidget(tick);
    dialog->body()->addStretch(1);
    dialog->addAction(QStringLiteral("Keep editing"), QStringLiteral("flat-settings-keep"), 0);
    QPushButton* confirm = dialog->addAction(QStringLiteral("Confirm and apply"), QStringLiteral("flat-settings-apply"),
                                             1, true);
    // Disabled by hand because toggled fires on a change of state, and the box starts unticked.
    // From here the signal keeps both in step, so unticking disables the button again.
    confirm->setEnabled(false);
    QObject::connect(tick, &QCheckBox::toggled, confirm, &QPushButton::setEnabled);
    QCoro::Task<int> shown = awaitActionDialog(dialog);
    const int answer = co_await std::move(shown);
    // Answer 1 belongs to the apply button alone; "Keep editing" gives 0, and any other result
    // also counts as a refusal.
    co_return answer == 1;
}

} // namespace velk::ui

