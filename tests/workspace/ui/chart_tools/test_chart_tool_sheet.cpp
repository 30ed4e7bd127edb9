/*
 * Drives the one-line prompt and the tool sheet as a user would, with real key presses and button
 * clicks on visible windows. Both calls are coroutines, so a RunningTask holds each one while the
 * test polls for its window, works on it and then waits for the task to end. The prompt's result
 * travels back through a shared slot, because the task itself yields no value. The frame test
 * instead hands the sheet a plain probe widget and measures that widget against the frame around
 * it.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/chart_tools/chart_tool_sheet.h"
#include "workspace/ui/components/overlays/action_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <memory>

using velk::testing::RunningTask;
using velk::ui::ActionDialog;
using velk::ui::VelkPanel;
using velk::ui::chart_tools::PromptKeyboard;

// The prompt is looked up by object name among the top-level windows, since the call that opens it
// gives back only the text. Hidden dialogs are passed over, so null also means that the prompt has
// closed.
static ActionDialog* toolSheetPrompt()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<ActionDialog*>(widget);
        if (dialog && dialog->objectName() == QStringLiteral("prompt-text-dialog") && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// The outer optional stays empty until the prompt has ended; the inner one is empty when it ended
// without a value. Both pointer and slot live on in the coroutine's frame, because the shared
// pointer is taken by value.
static QCoro::Task<void> toolSheetAsk(QWidget* context, PromptKeyboard keyboard,
                                      std::shared_ptr<std::optional<std::optional<QString>>> answer)
{
    const std::optional<QString> text = co_await velk::ui::chart_tools::promptText(
        context, QStringLiteral("Custom timeframe"), QStringLiteral("Minutes · 1 to 1440"), keyboard,
        QStringLiteral(" 15 "));
    *answer = text;
}

// The tool sheet frame and the one-line prompt.
class TestChartToolSheet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void promptAnswers_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected"); // "<none>" for no value
        QTest::newRow("save trims") << "save" << "  30  " << "30";
        // An empty "typed" leaves the field alone, so the prefill " 15 " is saved and comes back
        // as "15".
        QTest::newRow("save keeps the prefill") << "save" << QString() << "15";
        QTest::newRow("cancel") << "cancel" << "30" << "<none>";
        QTest::newRow("escape") << "escape" << "30" << "<none>";
        QTest::newRow("enter, then cancel") << "enter" << "30" << "<none>";
    }
    void promptAnswers()
    {
        QFETCH(QString, press);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QWidget window;
        window.resize(800, 600);
        window.show();
        auto answer = std::make_shared<std::optional<std::optional<QString>>>();
        RunningTask task(toolSheetAsk(&window, PromptKeyboard::number, answer));
        ActionDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = toolSheetPrompt()));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Custom timeframe"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("prompt-text-label"))->text(),
                 QStringLiteral("Minutes · 1 to 1440"));
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("prompt-text-field"));
        QCOMPARE(field->text(), QStringLiteral(" 15 "));
        QCOMPARE(field->inputMethodHints(), Qt::InputMethodHints(Qt::ImhDigitsOnly));
        QCOMPARE(dialog->focusWidget(), field);
        auto* save = dialog->findChild<QPushButton*>(QStringLiteral("prompt-text-save"));
        auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("prompt-text-cancel"));
        // In a dialog, Return presses a default or auto-default button even while the line edit
        // has the focus, so both flags must be off for the "enter" row to hold.
        for (QPushButton* button : {save, cancel}) {
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
        }
        if (!typed.isEmpty()) {
            field->setText(typed);
        }
        if (press == QStringLiteral("save")) {
            save->click();
        } else if (press == QStringLiteral("cancel")) {
            cancel->click();
        } else if (press == QStringLiteral("escape")) {
            QTest::keyClick(field, Qt::Key_Escape);
        } else {
            QTest::keyClick(field, Qt::Key_Return);
            // Nothing signals that Return was ignored, so the test gives a wrong answer 50 ms to
            // arrive before it checks that the slot is empty.
            QTest::qWait(50);
            QVERIFY(!answer->has_value());
            QVERIFY(dialog->isVisible());
            cancel->click();
        }
        // The slot is filled in the coroutine's last step, so it may be read only after the task
        // has ended.
        QVERIFY(task.wait());
        QVERIFY(answer->has_value());
        QCOMPARE(answer->value().value_or(QStringLiteral("<none>")), expected);
        QTRY_VERIFY(!toolSheetPrompt());
    }

    // The content takes 92 % of the panel's height; the sheet completes when
    // the panel closes.
    void sheetFrame()
    {
        QWidget window;
        window.resize(1000, 800);
        window.show();
        QPointer<QWidget> content;
        // The builder writes to "content" by reference, so that variable is declared before the
        // task and outlives it. Being a QPointer, it turns null if the sheet deletes the widget.
        RunningTask task(velk::ui::chart_tools::sheet(&window, [&content](VelkPanel&) -> QWidget* {
            content = new QWidget();
            content->setObjectName(QStringLiteral("probe"));
            return content;
        }));
        QTRY_VERIFY(content && content->isVisible());
        velk::ui::chart_tools::SheetFrame* frame = nullptr;
        // Climbs from the probe to the nearest SheetFrame, so the number of widgets between the
        // two doesn't matter.
        for (QWidget* above = content->parentWidget(); above && !frame; above = above->parentWidget()) {
            frame = qobject_cast<velk::ui::chart_tools::SheetFrame*>(above);
        }
        QVERIFY(frame);
        QTRY_VERIFY(frame->height() > 0);
        // Rounded to the nearest pixel, not cut off: a frame 655 high gives 602.6, so the content
        // must be 603.
        QCOMPARE(content->height(), int(std::lround(frame->height() * 0.92)));
        QCOMPARE(content->width(), frame->width());
        VelkPanel* panel = velk::ui::chart_tools::sheetOf(content);
        QVERIFY(panel);
        QVERIFY(!task.done());
        panel->closeButton()->click();
        QVERIFY(task.wait());
    }
};

VELK_TEST_MAIN(TestChartToolSheet)

#include "test_chart_tool_sheet.moc"
