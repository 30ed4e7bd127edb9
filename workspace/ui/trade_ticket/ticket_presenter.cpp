/*
 * Puts the ticket's questions to the member as dialogs and hands the answers back through
 * coroutines. A plain confirmation is passed on to confirmAction. A position change builds its
 * dialog from the question's action, adding just the inputs that action needs, then suspends until
 * the dialog answers. The input texts are copied into a shared answer when the dialog finishes,
 * and the coroutine returns that answer only if the confirming button was pressed. Texts go back
 * as typed, with no parsing here.
 */
#include "workspace/ui/trade_ticket/ticket_presenter.h"

#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/member/confirm_action.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace velk::ui {

namespace {

// Appends a caption and a prefilled line edit to the dialog body and returns the edit. The key
// becomes the edit's object name, and the caption gets the same key with "-label" added. The input
// hint guides on-screen keyboards but does not restrict what can be typed.
QLineEdit* presenterField(ActionDialog* dialog, const QString& label, const QString& key, const QString& text)
{
    auto* caption = new QLabel(label);
    caption->setTextFormat(Qt::PlainText);
    caption->setObjectName(key + QStringLiteral("-label"));
    auto* field = new QLineEdit(text);
    field->setObjectName(key);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    caption->setBuddy(field);
    dialog->body()->addWidget(caption);
    dialog->body()->addWidget(field);
    return field;
}

} // namespace

QCoro::Task<bool> DialogTicketPresenter::confirm(QString title, QString message, QString button)
{
    QCoro::Task<bool> asking = confirmAction(_context, std::move(title), std::move(message), std::move(button));
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<PositionChangeAnswer>> DialogTicketPresenter::positionChange(PositionChangeQuestion question)
{
    auto* dialog = new ActionDialog(_context, question.title);
    dialog->setObjectName(QStringLiteral("position-change-dialog"));
    dialog->addText(question.heading, QStringLiteral("position-change-heading"));
    const bool protection = question.action == QLatin1String("modify") || question.action == QLatin1String("breakeven");
    const bool closing = question.action == QLatin1String("close") || question.action == QLatin1String("partial");
    // Each pointer stays null when its input is not part of this action, so the finish handler can
    // test it before reading. "partial", for example, sets only percent and allowance.
    QPointer<QLineEdit> stop;
    QPointer<QLineEdit> target;
    QPointer<QLineEdit> percent;
    QPointer<QComboBox> allowance;
    if (protection) {
        stop = presenterField(dialog, QStringLiteral("Stop loss"), QStringLiteral("position-change-stop"),
                              question.stopText);
        target = presenterField(dialog, QStringLiteral("Take profit"), QStringLiteral("position-change-target"),
                                question.targetText);
    }
    if (question.action == QLatin1String("partial")) {
        percent = presenterField(dialog, QStringLiteral("Close current volume · %"),
                                 QStringLiteral("position-change-percent"), question.percentText);
    }
    if (closing) {
        auto* caption = new QLabel(QStringLiteral("Close execution allowance"));
        caption->setObjectName(QStringLiteral("position-change-allowance-label"));
        allowance = new QComboBox;
        allowance->setObjectName(QStringLiteral("position-change-allowance"));
        for (const int points : positionChangeAllowances) {
            allowance->addItem(QString::number(points) + QStringLiteral(" broker points"), points);
        }
        // findData gives -1 for an allowance that is not in the list, and max turns that into the
        // first entry: 100 selects index 1, while 50 falls back to index 0, 20 points.
        allowance->setCurrentIndex(std::max(0, allowance->findData(question.allowance)));
        caption->setBuddy(allowance);
        dialog->body()->addWidget(caption);
        dialog->body()->addWidget(allowance);
    }
    if (question.action == QLatin1String("close")) {
        dialog->addText(QStringLiteral("A fresh broker review is required before closing the whole position."),
                        QStringLiteral("position-change-close-line"));
    }
    dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("position-change-cancel"), 0);
    QPushButton* confirm = dialog->addAction(QStringLiteral("Review with broker"),
                                             QStringLiteral("position-change-confirm"), 1, true);
    // Enter in a field must not send the change.
    confirm->setDefault(false);

    QPointer<ActionDialog> guard(dialog);
    // Read the fields when the dialog answers, before it is deleted.
    auto answer = std::make_shared<PositionChangeAnswer>(
        PositionChangeAnswer{question.stopText, question.targetText, question.percentText, question.allowance});
    // The answer starts as a copy of the question's values, so whatever has no input here comes
    // back unchanged. Handler and coroutine share ownership of it, which keeps it valid after the
    // dialog is gone.
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, stop, target, percent, allowance](int) {
        if (stop) {
            answer->stopText = stop->text();
        }
        if (target) {
            answer->targetText = target->text();
        }
        if (percent) {
            answer->percentText = percent->text();
        }
        if (allowance && allowance->currentIndex() >= 0) {
            answer->allowance = allowance->currentData().toInt();
        }
    });
    QCoro::Task<int> shown = awaitActionDialog(dialog);
    const int confirmed = co_await std::move(shown);
    // 1 is the code given to the confirming button above; Cancel's 0 or any other result discards
    // the collected texts.
    if (confirmed != 1) {
        co_return std::nullopt;
    }
    co_return *answer;
}

} // namespace velk::ui
