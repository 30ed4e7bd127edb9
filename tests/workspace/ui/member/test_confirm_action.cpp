/*
 * Checks that an awaited confirmation yields true when its filled button is clicked and false on
 * every other way out tried here. A coroutine awaits the dialog and stores the outcome in a shared
 * optional, while the test body finds the open dialog among the top-level widgets and acts on it.
 * The optional stays empty until the dialog is answered, so the test can tell "no answer yet" from
 * "answered no". Each data row names one way of ending the dialog.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/member/confirm_action.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::ui;
using velk::testing::RunningTask;

namespace {

// Requiring isVisible() passes over a dialog that has been closed but not yet destroyed, so null
// means that no confirmation is open.
ActionDialog* shownConfirmation()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<ActionDialog*>(widget);
        if (dialog && dialog->objectName() == QStringLiteral("confirm-action-dialog") && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The parameters are taken by value because the coroutine outlives the call that starts it.
// Sharing the optional keeps the write valid even if a failed check makes the test return early.
QCoro::Task<void> ask(QWidget* context, QString button, std::shared_ptr<std::optional<bool>> answer)
{
    // An empty button selects the call without a label, which lets the first row check the default
    // text "Confirm".
    const bool confirmed = button.isEmpty()
        ? co_await confirmAction(context, QStringLiteral("Release this slot?"), QStringLiteral("Account #1 stays approved."))
        : co_await confirmAction(context, QStringLiteral("Release this slot?"), QStringLiteral("Account #1 stays approved."), button);
    *answer = confirmed;
}

} // namespace

class TestConfirmAction : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersTrueOnlyForTheFilledButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("default button pressed") << QString() << "confirm" << true;
        QTest::newRow("named button pressed") << "Release slot" << "confirm" << true;
        QTest::newRow("cancelled") << "Release slot" << "cancel" << false;
        QTest::newRow("escape") << "Release slot" << "escape" << false;
        QTest::newRow("enter, then cancelled") << "Release slot" << "enter" << false;
        // Here no button or key is involved: destroying the dialog must still resume the waiting
        // coroutine, with false.
        QTest::newRow("dialog deleted") << "Release slot" << "delete" << false;
    }

    void answersTrueOnlyForTheFilledButton()
    {
        QFETCH(QString, button);
        QFETCH(QString, press);
        QFETCH(bool, confirmed);
        QWidget window;
        window.resize(600, 400);
        window.show();
        auto answer = std::make_shared<std::optional<bool>>();
        RunningTask task(ask(&window, button, answer));

        ActionDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shownConfirmation()) != nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Release this slot?"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("confirm-action-message"))->text(),
                 QStringLiteral("Account #1 stays approved."));
        auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("confirm-action-confirm"));
        QCOMPARE(confirm->text(), button.isEmpty() ? QStringLiteral("Confirm") : button);
        // Opening the dialog must not settle the answer by itself.
        QVERIFY(!answer->has_value());

        if (press == QStringLiteral("confirm"))
            confirm->click();
        else if (press == QStringLiteral("cancel"))
            dialog->findChild<QPushButton*>(QStringLiteral("confirm-action-cancel"))->click();
        else if (press == QStringLiteral("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else if (press == QStringLiteral("enter")) {
            // Return and the keypad's Enter are separate key codes, so both are sent. The wait
            // lets a delayed close show up before the checks, and the cancel afterwards gives the
            // task an end to wait for.
            QTest::keyClick(dialog, Qt::Key_Return);
            QTest::keyClick(dialog, Qt::Key_Enter);
            QTest::qWait(50);
            QVERIFY(!answer->has_value());
            QVERIFY(dialog->isVisible());
            dialog->findChild<QPushButton*>(QStringLiteral("confirm-action-cancel"))->click();
        }
        else
            delete dialog;

        QVERIFY(task.wait());
        // An answer that was not written falls back to the opposite of the expectation. With
        // confirmed false, an empty optional reads as true and the comparison fails.
        QCOMPARE(answer->value_or(!confirmed), confirmed);
        // Polled because the dialog may leave the screen a little after the task has finished.
        QTRY_VERIFY(shownConfirmation() == nullptr);
    }
};

VELK_TEST_MAIN(TestConfirmAction)
#include "test_confirm_action.moc"
