/*
 * Tests the table of MT5 brokers and servers, the search over it, and a read-only field that opens
 * a dialog for choosing a server name. The dialog is a top-level window, so the helpers find it by
 * object name among the application's windows. A dialog test clicks the field or presses Enter on
 * it, waits for the dialog, then searches, picks or cancels. The picked name lands in the line
 * edit that was given to the picker, and cancelling leaves that text as it was.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/ui/account/mt5_server_picker.h"
#include "workspace/ui/components/overlays/action_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <initializer_list>

#include <memory>

using namespace velk;
using namespace velk::ui;

namespace {

QStringList pickerTexts(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// A closed dialog can remain as a hidden window until it is deleted, so only a visible one counts.
// The result is null when there is none, so callers wait for it before using it.
ActionDialog* shownServerDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<ActionDialog*>(widget);
        if (dialog && dialog->objectName() == QStringLiteral("server-dialog") && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Whether a server dialog is still there, shown or on its way out.
bool anyServerDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("server-dialog"))
            return true;
    }
    return false;
}

// A hidden list counts as empty, because the dialog shows its "empty" label instead when nothing
// matches. The null test sits in the loop condition, so a dialog without a list also gives no
// names.
QStringList listedServers(ActionDialog* dialog)
{
    QStringList names;
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("server-dialog-list"));
    for (int i = 0; list && list->isVisible() && i < list->count(); ++i)
        names.append(list->item(i)->text());
    return names;
}

// Reads the selection whether or not the list is visible, and needs the list to exist.
QStringList markedServers(ActionDialog* dialog)
{
    QStringList names;
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("server-dialog-list"));
    for (QListWidgetItem* item : list->selectedItems())
        names.append(item->text());
    return names;
}

} // namespace

class TestMt5ServerPicker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theTableKeepsItsOrderAndGaps()
    {
        QCOMPARE(mt5Brokers(), (QStringList{QStringLiteral("Exness"), QStringLiteral("Lirunex Limited")}));
        const QStringList exness = mt5ServersOf(QStringLiteral("Exness"));
        QCOMPARE(exness.size(), 46);
        QCOMPARE(exness.first(), QStringLiteral("Exness-MT5Real"));
        QCOMPARE(exness.last(), QStringLiteral("Exness-MT5Real51"));
        // The plain name plus the numbers 2 to 51 without these five makes 1 + 50 - 5 = 46, the
        // size checked above.
        for (int missing : {13, 14, 45, 47, 49})
            QVERIFY(!exness.contains(QStringLiteral("Exness-MT5Real") + QString::number(missing)));
        QVERIFY(mt5ServersOf(QStringLiteral("Unknown")).isEmpty());
    }

    void searchKeepsTableOrder_data()
    {
        QTest::addColumn<QString>("broker");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("lirunex live") << "Lirunex Limited" << "live"
                                      << pickerTexts({"LirunexLimited-Live-MT5", "LirunexLimited-Live-MT5-2"});
        // The search is trimmed and compared without case, then matched as a part of the name, so
        // it finds Real4 and the names in the forties. Numbers 45, 47 and 49 are missing because
        // the table has no such servers.
        QTest::newRow("exness real4, case and blanks ignored")
            << "Exness" << "  REAL4 "
            << pickerTexts({"Exness-MT5Real4", "Exness-MT5Real40", "Exness-MT5Real41", "Exness-MT5Real42",
                           "Exness-MT5Real43", "Exness-MT5Real44", "Exness-MT5Real46", "Exness-MT5Real48"});
        // An empty broker name matches no broker, so even an empty search returns nothing.
        QTest::newRow("no such broker") << "" << "" << QStringList{};
    }

    void searchKeepsTableOrder()
    {
        QFETCH(QString, broker);
        QFETCH(QString, search);
        QFETCH(QStringList, names);
        QCOMPARE(mt5ServerMatches(broker, search), names);
    }

    // The dialog lists, marks and answers; cancelling leaves the field alone.
    void theDialogAnswersThePickedName()
    {
        // Declared before the picker so that it is destroyed after it; the picker is given only a
        // pointer to it.
        QLineEdit controller;
        controller.setText(QStringLiteral("LirunexLimited-Demo"));
        Mt5ServerPicker picker(QStringLiteral("Lirunex Limited"), &controller, true);
        picker.show();
        QCOMPARE(picker.field()->text(), QStringLiteral("LirunexLimited-Demo"));
        QVERIFY(picker.field()->isReadOnly());

        QTest::mouseClick(picker.field(), Qt::LeftButton);
        QTRY_VERIFY(shownServerDialog());
        ActionDialog* dialog = shownServerDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Lirunex Limited MT5 servers"));
        // The name already in the field is selected when the dialog opens.
        QCOMPARE(markedServers(dialog), QStringList{QStringLiteral("LirunexLimited-Demo")});
        auto* search = dialog->findChild<QLineEdit*>(QStringLiteral("server-dialog-search"));
        QTest::keyClicks(search, QStringLiteral("live"));
        QCOMPARE(listedServers(dialog),
                 (QStringList{QStringLiteral("LirunexLimited-Live-MT5"), QStringLiteral("LirunexLimited-Live-MT5-2")}));
        // These keys are added to the earlier ones, so the search is now "livezzz" and matches
        // nothing.
        QTest::keyClicks(search, QStringLiteral("zzz"));
        QVERIFY(listedServers(dialog).isEmpty());
        QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("server-dialog-empty"))->isVisible());

        // Escape cancels: nothing changes.
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Waits until the window is deleted and not just hidden, so the dialog found next is
        // surely a new one.
        QTRY_VERIFY(!anyServerDialog());
        QCOMPARE(controller.text(), QStringLiteral("LirunexLimited-Demo"));

        // Enter opens it again; a row click answers that name.
        picker.field()->setFocus();
        QTest::keyClick(picker.field(), Qt::Key_Return);
        QTRY_VERIFY(shownServerDialog());
        dialog = shownServerDialog();
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("server-dialog-list"));
        QListWidgetItem* second = list->item(1);
        // Item views take mouse events on their viewport, and visualItemRect() gives its result in
        // viewport coordinates, so the click must go there and not to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(second).center());
        QTRY_COMPARE(controller.text(), QStringLiteral("LirunexLimited-Live-MT5-2"));
        QCOMPARE(picker.field()->text(), QStringLiteral("LirunexLimited-Live-MT5-2"));
    }

    // Real13 is one of the gaps in the table. The field may hold such a name, but the dialog
    // neither adds it to the list nor marks another row in its place, and cancelling keeps it.
    void aNameOutsideTheTableStaysUnmarked()
    {
        QLineEdit controller;
        controller.setText(QStringLiteral("Exness-MT5Real13"));
        Mt5ServerPicker picker(QStringLiteral("Exness"), &controller, true);
        picker.show();
        QTest::mouseClick(picker.field(), Qt::LeftButton);
        QTRY_VERIFY(shownServerDialog());
        ActionDialog* dialog = shownServerDialog();
        QCOMPARE(listedServers(dialog).size(), 46);
        QVERIFY(!listedServers(dialog).contains(QStringLiteral("Exness-MT5Real13")));
        QVERIFY(markedServers(dialog).isEmpty());
        dialog->findChild<QPushButton*>(QStringLiteral("server-dialog-cancel"))->click();
        QTRY_VERIFY(!anyServerDialog());
        QCOMPARE(controller.text(), QStringLiteral("Exness-MT5Real13"));
    }

    void anUnknownBrokerListsNothingAndADisabledFieldOpensNothing()
    {
        QLineEdit controller;
        Mt5ServerPicker disabled(QStringLiteral("Exness"), &controller, false);
        disabled.show();
        QTest::mouseClick(disabled.field(), Qt::LeftButton);
        // That nothing opens cannot be waited for as a condition, so the event loop gets a fixed
        // time in which a dialog could appear.
        QTest::qWait(50);
        QVERIFY(!shownServerDialog());

        Mt5ServerPicker unknown(QString(), &controller, true);
        unknown.show();
        QTest::mouseClick(unknown.field(), Qt::LeftButton);
        QTRY_VERIFY(shownServerDialog());
        ActionDialog* dialog = shownServerDialog();
        // The title is the broker name followed by " MT5 servers", so an empty broker leaves the
        // leading blank.
        QCOMPARE(dialog->windowTitle(), QStringLiteral(" MT5 servers"));
        QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("server-dialog-empty"))->isVisible());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!anyServerDialog());
    }

    // A name that comes back after the field went away changes nothing.
    void aNameForAGoneFieldIsDropped()
    {
        QLineEdit controller;
        // Made with new and without a parent, so the test can delete it while its dialog is open.
        auto* picker = new Mt5ServerPicker(QStringLiteral("Exness"), &controller, true);
        picker->show();
        QTest::mouseClick(picker->field(), Qt::LeftButton);
        QTRY_VERIFY(shownServerDialog());
        // The dialog is the picker's child and may go with it.
        const QPointer<ActionDialog> dialog = shownServerDialog();
        // The QPointer turns null if the dialog is destroyed along with the picker, so the code
        // below copes with both outcomes: a dialog that is gone, and one that is still open and
        // can be answered.
        delete picker;
        auto* list = dialog ? dialog->findChild<QListWidget*>(QStringLiteral("server-dialog-list")) : nullptr;
        // Only a dialog still on screen gets the click on its first row, which would answer with a
        // name for a field that no longer exists.
        if (list && shownServerDialog()) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        }
        QTRY_VERIFY(!anyServerDialog());
        // The line edit outlives the picker, so a late answer written to it would show up here.
        QVERIFY(controller.text().isEmpty());
    }
};

VELK_TEST_MAIN(TestMt5ServerPicker)

#include "test_mt5_server_picker.moc"
