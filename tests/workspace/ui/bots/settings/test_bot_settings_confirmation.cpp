/*
 * Drives the confirmation that confirmFlatBotSettings opens over a window and checks the bool its
 * coroutine gives back. A helper coroutine awaits the answer and writes it to a shared Outcome,
 * while the test body polls the top-level widgets for the visible dialog and works its tick box
 * and buttons. The dialog is opened four times in turn, and each opening has to be finished before
 * the next, because the lookup takes the first visible match.
 */
#include "tests/support/test_main.h"
#include "workspace/ui/bots/settings/bot_settings_confirmation.h"

#include "tests/support/await_task.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using velk::ui::ActionDialog;

namespace {

// Polls with the event loop running, for up to 3 seconds, since the dialog may appear only after
// the caller has suspended. Returns null on timeout, so callers check the result before using it.
ActionDialog* flatDialogShown()
{
    ActionDialog* found = nullptr;
    QTest::qWaitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<ActionDialog*>(widget);
                if (dialog && dialog->isVisible() && dialog->objectName() == QLatin1String("flat-settings-dialog")) {
                    found = dialog;
                    return true;
                }
            }
            return false;
        },
        3000);
    return found;
}

} // namespace

class TestBotSettingsConfirmation : public QObject {
    Q_OBJECT

    struct Outcome {
        // Needed beside confirmed, which starts as false: only done tells a real "no" from an
        // answer that has not come yet.
        bool done = false;
        bool confirmed = false;
    };

    // The coroutine holds its own reference to the outcome, so a late answer still has somewhere
    // to go if a failed check has already ended the test body.
    static QCoro::Task<void> ask(QWidget* window, std::shared_ptr<Outcome> outcome)
    {
        QCoro::Task<bool> asked = velk::ui::confirmFlatBotSettings(window, QStringLiteral("5012345"),
                                                                   QStringLiteral("Velk-Live"));
        outcome->confirmed = co_await std::move(asked);
        outcome->done = true;
    }

private Q_SLOTS:
    void confirmsOnlyWhileTicked()
    {
        QWidget window;
        window.resize(800, 600);
        window.show();
        auto outcome = std::make_shared<Outcome>();
        // The returned task is dropped. A QCoro task starts at once and runs on without its
        // handle, so the answer comes back only through outcome.
        ask(&window, outcome);
        ActionDialog* dialog = flatDialogShown();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Apply these settings?"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("flat-settings-account"))->text(),
                 QStringLiteral("Account #5012345 \u00b7 Velk-Live"));
        auto* tick = dialog->findChild<QCheckBox*>(QStringLiteral("flat-settings-tick"));
        auto* apply = dialog->findChild<QPushButton*>(QStringLiteral("flat-settings-apply"));
        QVERIFY(!tick->isChecked());
        QVERIFY(!apply->isEnabled());
        tick->setChecked(true);
        QVERIFY(apply->isEnabled());
        tick->setChecked(false);
        QVERIFY(!apply->isEnabled());
        tick->setChecked(true);
        apply->click();
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->confirmed);

        // Every opening starts unticked; Escape answers false.
        auto second = std::make_shared<Outcome>();
        ask(&window, second);
        dialog = flatDialogShown();
        QVERIFY(dialog);
        QVERIFY(!dialog->findChild<QCheckBox*>(QStringLiteral("flat-settings-tick"))->isChecked());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(second->done);
        QVERIFY(!second->confirmed);

        // "Keep editing" answers false, and so does a dialog deleted under the caller.
        auto third = std::make_shared<Outcome>();
        ask(&window, third);
        dialog = flatDialogShown();
        QVERIFY(dialog);
        dialog->findChild<QCheckBox*>(QStringLiteral("flat-settings-tick"))->setChecked(true);
        dialog->findChild<QPushButton*>(QStringLiteral("flat-settings-keep"))->click();
        QTRY_VERIFY(third->done);
        QVERIFY(!third->confirmed);

        auto fourth = std::make_shared<Outcome>();
        ask(&window, fourth);
        dialog = flatDialogShown();
        QVERIFY(dialog);
        // Deleted while the coroutine is still waiting: the caller must resume with false instead
        // of waiting for good.
        delete dialog;
        QTRY_VERIFY(fourth->done);
        QVERIFY(!fourth->confirmed);
    }
};

VELK_TEST_MAIN(TestBotSettingsConfirmation)
#include "test_bot_settings_confirmation.moc"
