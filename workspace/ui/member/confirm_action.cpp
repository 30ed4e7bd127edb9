#include "workspace/ui/member/confirm_action.h"

#include "workspace/ui/components/overlays/action_dialog.h"

#include <QPushButton>

namespace velk::ui {

QCoro::Task<bool> confirmAction(QWidget* context, QString title, QString message, QString button, QString cancel,
                                QString key)
{
    auto* dialog = new ActionDialog(context, title);
    dialog->setObjectName(QStringLiteral("confirm-action-dialog"));
    dialog->addText(message, QStringLiteral("confirm-action-message"));
    dialog->addAction(cancel, QStringLiteral("confirm-action-cancel"), 0);
    // Enter in the dialog must not send anything on the member's behalf:
    // the filled button is pressed on purpose or not at all.
    QPushButton* confirm = dialog->addAction(button, key, 1, true);
    confirm->setDefault(false);
    QCoro::Task<int> shown = awaitActionDialog(dialog);
    const int answer = co_await std::move(shown);
    co_return answer == 1;
}

} // namespace velk::ui
