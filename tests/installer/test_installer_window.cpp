/*
 * Drives an InstallerWindowUi through its questions, messages and closing, by clicking or
 * dismissing the message box it opens and reading back what the callbacks received. Each test
 * builds its own ui, so no state passes between them. The window first appears with a question,
 * and the box is then fetched again for every step because each question or message opens its own.
 */
#include "installer/window/installer_window.h"
#include "tests/support/test_main.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QtTest>

using namespace velk::installer;

class TestInstallerWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theQuestionIsAWindowModalBoxOnTheOneWindow()
    {
        int answer = -1;
        InstallerWindowUi ui([] {});
        // There is no window before the first question; the pointer taken after it is compared
        // again for the second one.
        QVERIFY(!ui.window());
        ui.alert(QStringLiteral("Install Quenzar Velk"), QStringLiteral("Install version 1.4.0 (140)"),
                 {QStringLiteral("Install and Open"), QStringLiteral("Cancel")}, [&](int given) { answer = given; });
        InstallerWindow* window = ui.window();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), QStringLiteral("Quenzar Velk Installer"));
        QCOMPARE(window->size(), QSize(520, 160));
        QMessageBox* box = ui.openAlert();
        QVERIFY(box);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->text(), QStringLiteral("Install Quenzar Velk"));
        // Left to right as given.
        QList<QAbstractButton*> buttons = box->buttons();
        // The order of buttons() need not match the layout, so they are sorted by x. Mapping to
        // the box gives the positions a common origin, whatever widget holds the buttons.
        std::sort(buttons.begin(), buttons.end(), [box](QAbstractButton* a, QAbstractButton* b) {
            return a->mapTo(box, QPoint()).x() < b->mapTo(box, QPoint()).x();
        });
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons[0]->text(), QStringLiteral("Install and Open"));
        QCOMPARE(buttons[1]->text(), QStringLiteral("Cancel"));
        buttons[1]->click();
        // An answer is firstButton plus the button's place in the given list, so Cancel, second of
        // two, gives firstButton + 1.
        QCOMPARE(answer, InstallerUi::firstButton + 1);

        // The next question goes on the same window.
        ui.alert(QStringLiteral("Update Quenzar Velk"), QString(), {QStringLiteral("Update and Open")},
                 [&](int given) { answer = given; });
        QCOMPARE(ui.window(), window);
        // Retried through the event loop, since the box may not be open yet when alert() returns.
        QTRY_VERIFY(ui.openAlert());
        ui.openAlert()->buttons().constFirst()->click();
        QCOMPARE(answer, InstallerUi::firstButton);
    }

    void closingEndsTheInstallerOnlyBeforeTheConfirmation()
    {
        InstallerWindowUi ui([] {});
        ui.alert(QStringLiteral("Install Quenzar Velk"), QString(), {QStringLiteral("Install and Open")}, [](int) {});
        InstallerWindow* window = ui.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        ui.openAlert()->buttons().constFirst()->click();
        ui.beginInstalling();
        QCOMPARE(window->windowTitle(), QStringLiteral("Updating Quenzar Velk"));
        QVERIFY(window->findChild<QLabel*>()->text().startsWith(QStringLiteral("Installing and opening Quenzar Velk")));
        // close() returns false when the window refuses the close event, which it must once
        // installing has begun.
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());

        // A second ui that never reaches beginInstalling(), so its window must accept the close.
        InstallerWindowUi before([] {});
        before.alert(QStringLiteral("Install Quenzar Velk"), QString(), {QStringLiteral("Cancel")}, [](int) {});
        QVERIFY(QTest::qWaitForWindowExposed(before.window()));
        QVERIFY(before.window()->close());
        QVERIFY(!before.window()->isVisible());
    }

    void aMessageEndsTheProgramWhateverTheAnswer()
    {
        bool ended = false;
        InstallerWindowUi ui([&] { ended = true; });
        ui.message(QStringLiteral("Quenzar Velk could not be installed"), QStringLiteral("A newer one."));
        QTRY_VERIFY(ui.openAlert());
        QCOMPARE(ui.openAlert()->buttons().size(), 1);
        QCOMPARE(ui.openAlert()->buttons().constFirst()->text(), QStringLiteral("OK"));
        // Dismisses the box without pressing OK. The check after it does not wait, so the end
        // callback must have run by the time reject() returns.
        ui.openAlert()->reject();
        QVERIFY(ended);
    }
};

VELK_TEST_MAIN(TestInstallerWindow)
#include "test_installer_window.moc"
