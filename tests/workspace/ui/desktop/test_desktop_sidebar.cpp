/*
 * Drives the desktop sidebar through real widgets and checks what it offers, how it scrolls, where
 * keyboard focus goes and what its footer and account menu do. A test first puts the store in some
 * state, then calls show(), which hands a complete set of fields to one long-lived sidebar. A
 * further show() stands in for the rebuild that would follow a navigation or a store change.
 * Clicks and keys come back through recording callbacks, so assertions read the opened, selected
 * and toggles members, which init() empties before a test runs.
 */
#include "tests/workspace/ui/desktop/desktop_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/desktop/desktop_sidebar.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/updates/workspace_update_scope.h"

#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QtTest>

using namespace velk;
using namespace velk::ui;

namespace {

class TestDesktopSidebar : public QObject {
    Q_OBJECT

    testing::DesktopFixture d;
    // Becomes null when cleanup() deletes the widget, and that null is what makes the next test's
    // first show() build a new sidebar.
    QPointer<DesktopSidebar> sidebar;
    // Holds "title@path" strings, in the order the opens happened.
    QStringList opened;
    QList<int> selected;
    int toggles = 0;

    // Only the first call in a test creates the widget. Later calls give the same sidebar new
    // fields, so a test can compare its state before and after. Anything left at its default goes
    // back to expanded, section 0 and no extra path.
    DesktopSidebar* show(bool collapsed = false, int section = 0, std::optional<QString> extraPath = std::nullopt)
    {
        if (!sidebar) {
            sidebar = new DesktopSidebar(d.shellPlace);
            sidebar->setFixedHeight(760);
            d.shellPlace->layout()->addWidget(sidebar);
        }
        DesktopSidebarFields fields;
        fields.collapsed = collapsed;
        fields.toggle = [this] { ++toggles; };
        fields.store = d.f.store.get();
        fields.selectedSection = section;
        fields.select = [this](int index) { selected << index; };
        // The position in this list is the section index, so "Home" belongs to section 0 and
        // "Trade Manager" to section 4. The tooltip checks rely on this order.
        fields.shortLabels = testing::names("Home|Trade|History|Stats|Trade Manager|Terminal|Research|More");
        fields.extraPath = std::move(extraPath);
        fields.open = [this](const QString& title, const QString& path) { opened << title + QLatin1Char('@') + path; };
        sidebar->setFields(std::move(fields));
        // Lets posted layout events run, so that sizes and positions read straight after show()
        // are current.
        QCoreApplication::processEvents();
        return sidebar;
    }

    // Keeps the order of entries(), so comparing the result checks the order of the rows as well
    // as their presence.
    QStringList labelsOf(const QString& group) const
    {
        QStringList labels;
        for (SidebarEntryRow* row : sidebar->entries()) {
            if (row->property("group").toString() == group)
                labels << row->entry().label;
        }
        return labels;
    }

    // Finds a row by its object name, which ends in the label, and gives null when there is no
    // such row. Look rows up again after a show() that rebuilds the list instead of keeping the
    // old pointer.
    SidebarEntryRow* row(const QString& label) const
    {
        return sidebar->content()->findChild<SidebarEntryRow*>(QStringLiteral("sidebar-entry-") + label);
    }

    // The argument is a raw JSON array spliced into the reply. The reply has to be scripted before
    // the load starts, and the load is awaited so that the accounts are in the store before the
    // caller's show().
    void scriptBilling(const QByteArray& accounts)
    {
        d.f.fake.on("GET", "/api/billing", testing::ScriptedReply::json(200, "{\"accounts\":" + accounts + "}"));
        testing::awaitTask(d.f.store->load(QStringLiteral("billing"), QStringLiteral("/api/billing")));
    }

    DesktopAccountSelector* selector() const { return sidebar->footer()->selector(); }

    // Picks out the actions that carry data. The divider carries none, so indexes into the result
    // count only the real choices.
    static QList<QAction*> choices(QMenu* menu)
    {
        QList<QAction*> found;
        for (QAction* action : menu->actions()) {
            if (action->data().isValid())
                found << action;
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(d.start()); }
    void init()
    {
        d.reset();
        d.settings->setReducedMotion(true);
        opened.clear();
        selected.clear();
        toggles = 0;
        // Owned by shellPlace, so no pointer is kept. It records in the same format as the open
        // callback in show(), which means the assertions on opened do not tell the two routes
        // apart.
        new WorkspaceNavigation(d.shellPlace, [this](const QString& title, const QString& path) {
            opened << title + QLatin1Char('@') + path;
        });
        QVERIFY(d.show());
    }
    void cleanup()
    {
        // The sidebar goes before the fixture is cleaned up, since its fields hold a raw pointer
        // to the fixture's store. Deleting null is harmless if a test never called show().
        delete sidebar.data();
        d.cleanup();
    }

    // Signing in adds three entries: Quenzar Feed and Academy under RESEARCH, and Private fund
    // under MEMBERSHIP. The sample workspace offers the same entries as being signed out.
    void offeredEntries_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("research");
        QTest::addColumn<QStringList>("membership");
        const QStringList fullResearch = testing::names(
            "Terminal|Order flow|Quenzar Feed|Strategy research|Smart Calendar|P&L Calendar|Academy");
        const QStringList sampleResearch =
            testing::names("Terminal|Order flow|Strategy research|Smart Calendar|P&L Calendar");
        QTest::newRow("signed in") << "signed in" << fullResearch << testing::names("Private fund|My Account|All features");
        QTest::newRow("sample workspace") << "sample" << sampleResearch << testing::names("My Account|All features");
        QTest::newRow("signed out") << "out" << sampleResearch << testing::names("My Account|All features");
    }

    void offeredEntries()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, research);
        QFETCH(QStringList, membership);
        // The "out" state matches neither branch and runs on the store just as init() left it.
        if (state == QLatin1String("signed in"))
            d.f.signIn(QStringLiteral("acc-1"));
        else if (state == QLatin1String("sample"))
            d.f.store->startPreview();
        show();
        // The WORKSPACE and TRADING groups are compared with fixed lists because they do not
        // depend on the sign-in state.
        QCOMPARE(labelsOf(QStringLiteral("WORKSPACE")), testing::names("Dashboard|Positions|History|Analytics|Journal"));
        QCOMPARE(labelsOf(QStringLiteral("RESEARCH")), research);
        QCOMPARE(labelsOf(QStringLiteral("TRADING")),
                 testing::names("Trading Accounts|Trading Bots|Scale Up|MT5 Connection"));
        QCOMPARE(labelsOf(QStringLiteral("MEMBERSHIP")), membership);
        QVERIFY(row(QStringLiteral("Getting started")));
    }

    void selectionAndTaps()
    {
        show(false, 2);
        QVERIFY(row(QStringLiteral("History"))->selected());
        // An entry that leads to a section shows that section's short label and its number counted
        // from one: Dashboard is index 0, so "Home · 1", and Trading Bots is index 4, so "Trade
        // Manager · 5". Journal has no section and shows its own label.
        QCOMPARE(row(QStringLiteral("Dashboard"))->toolTip(), QStringLiteral("Home \u00b7 1"));
        QCOMPARE(row(QStringLiteral("Trading Bots"))->toolTip(), QStringLiteral("Trade Manager \u00b7 5"));
        QCOMPARE(row(QStringLiteral("Journal"))->toolTip(), QStringLiteral("Journal"));

        // Section 2 is still passed, but the extra path wins: Journal is selected and History is
        // not. The query part "?x=1" must not stop the path from matching.
        show(false, 2, QStringLiteral("/app/journal?x=1"));
        QVERIFY(row(QStringLiteral("Journal"))->selected());
        int selectedRows = 0;
        for (SidebarEntryRow* entry : sidebar->entries())
            selectedRows += entry->selected() ? 1 : 0;
        QCOMPARE(selectedRows, 1);

        // Analytics leads to a section and reports index 3 through select. The other two lead to
        // paths and report through open, so the two lists together show that no click was reported
        // twice.
        QTest::mouseClick(row(QStringLiteral("Analytics")), Qt::LeftButton);
        QTest::mouseClick(row(QStringLiteral("MT5 Connection")), Qt::LeftButton);
        QTest::mouseClick(row(QStringLiteral("Getting started")), Qt::LeftButton);
        QCOMPARE(selected, QList<int>{3});
        QCOMPARE(opened, testing::names("MT5 Connection@/app/automation|Getting started@/app/setup"));
    }

    // A tap low in a list that scrolls selects the entry and leaves the list
    // where it was, the tapped entry still in view.
    void tapKeepsTheListScrolled()
    {
        show(false, 0);
        // Makes the sidebar shorter than its entries need. The scroll range is only right after
        // the layout has run, hence the processEvents() before the bar is read.
        sidebar->setFixedHeight(420);
        QCoreApplication::processEvents();
        QScrollBar* bar = sidebar->content()->findChild<QScrollArea*>()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        const int scrolled = bar->value();
        SidebarEntryRow* before = row(QStringLiteral("My Account"));
        // Puts the actual pointer on the row, because the hover check at the end depends on where
        // the pointer rests after the rebuild.
        QCursor::setPos(before->mapToGlobal(before->rect().center()));
        QTest::mouseClick(before, Qt::LeftButton);
        QCOMPARE(opened, testing::names("My Account@/app/account"));

        // The click above was only recorded and navigated nowhere. This call plays the answer to
        // it, with the account page now the current path.
        show(false, 0, QStringLiteral("/app/account"));
        // The list and the row are fetched afresh, as the pointers from before the second show()
        // may belong to widgets that the rebuild replaced.
        auto* list = sidebar->content()->findChild<QScrollArea*>();
        QCOMPARE(list->verticalScrollBar()->value(), scrolled);
        SidebarEntryRow* tapped = row(QStringLiteral("My Account"));
        QVERIFY(tapped->selected());
        // The row's rectangle in viewport coordinates. The contains() check fails if even one edge
        // of the row is cut off.
        const QRect place(tapped->mapTo(list->viewport(), QPoint()), tapped->size());
        QVERIFY(list->viewport()->rect().contains(place));
        // The hover stays on the row under the pointer, not on the one that
        // sat there before the list was scrolled back.
        for (SidebarEntryRow* entry : sidebar->entries())
            QCOMPARE(entry->hovered(), entry == tapped);
    }

    // However a navigation started (a tap, a key, the jump box, a page's
    // link), the rebuilt list shows its selected entry.
    void navigationBringsTheSelectedEntryIntoView()
    {
        show(false, 0);
        sidebar->setFixedHeight(420);
        QCoreApplication::processEvents();
        QCOMPARE(sidebar->list()->verticalScrollBar()->value(), 0);
        // True only if the row exists, is selected and lies wholly inside the viewport. It looks
        // up the list and the row on each call, so it stays valid across rebuilds.
        const auto shows = [this](const QString& label) {
            QScrollArea* list = sidebar->list();
            SidebarEntryRow* entry = row(label);
            return entry && entry->selected()
                && list->viewport()->rect().contains(QRect(entry->mapTo(list->viewport(), QPoint()), entry->size()));
        };
        show(false, 0, QStringLiteral("/app/account"));
        QVERIFY(shows(QStringLiteral("My Account")));
        QVERIFY(sidebar->list()->verticalScrollBar()->value() > 0);
        // The list shows that it scrolls both ways now.
        QVERIFY(sidebar->list()->findChild<QWidget*>(QStringLiteral("scroll-cue-start"))->isVisible());
        // Going back to section 0 selects Dashboard, the first entry, so the list has to scroll up
        // again and leaves more entries below its end.
        show(false, 0);
        QVERIFY(shows(QStringLiteral("Dashboard")));
        QVERIFY(sidebar->list()->findChild<QWidget*>(QStringLiteral("scroll-cue-end"))->isVisible());
    }

    // Tab stops at the list once, on its selected entry; the arrows, Home and
    // End move through the entries, Enter opens one; the foot follows.
    void keysMoveThroughTheEntries()
    {
        show(false, 2);
        SidebarEntryRow* history = row(QStringLiteral("History"));
        // Only the selected row can be reached with Tab. Other rows lack the TabFocus bit, which
        // keeps the list a single tab stop.
        QCOMPARE(history->focusPolicy(), Qt::StrongFocus);
        QVERIFY(!(row(QStringLiteral("Dashboard"))->focusPolicy() & Qt::TabFocus));
        // The window's own focusWidget() remembers which child was given focus even while the
        // window is not active, so these checks do not depend on window activation.
        QWidget* top = sidebar->window();
        history->setFocus(Qt::TabFocusReason);
        QTest::keyClick(history, Qt::Key_Down);
        QCOMPARE(top->focusWidget(), static_cast<QWidget*>(row(QStringLiteral("Analytics"))));
        QTest::keyClick(top->focusWidget(), Qt::Key_Up);
        // Two steps up from Analytics pass History and land on Positions.
        QTest::keyClick(top->focusWidget(), Qt::Key_Up);
        QCOMPARE(top->focusWidget(), static_cast<QWidget*>(row(QStringLiteral("Positions"))));
        QTest::keyClick(top->focusWidget(), Qt::Key_End);
        QCOMPARE(top->focusWidget(), static_cast<QWidget*>(row(QStringLiteral("Getting started"))));
        QTest::keyClick(top->focusWidget(), Qt::Key_Home);
        QCOMPARE(top->focusWidget(), static_cast<QWidget*>(row(QStringLiteral("Dashboard"))));
        QTest::keyClick(top->focusWidget(), Qt::Key_Return);
        QCOMPARE(selected, QList<int>{0});

        // nextInFocusChain() returns the literal neighbour whatever its focus policy. These checks
        // therefore fix the order itself: selected entry, Getting started, account selector, first
        // footer button.
        QCOMPARE(history->nextInFocusChain(), static_cast<QWidget*>(row(QStringLiteral("Getting started"))));
        QCOMPARE(row(QStringLiteral("Getting started"))->nextInFocusChain(), static_cast<QWidget*>(selector()));
        QCOMPARE(selector()->nextInFocusChain(), static_cast<QWidget*>(sidebar->footer()->buttons().first()));
        for (QToolButton* button : sidebar->footer()->buttons())
            QVERIFY(button->focusPolicy() & Qt::TabFocus);
    }

    // The menu opens over the selector's face while the window has room
    // below it, else upwards from the face's foot, inside the window.
    void accountMenuStaysInsideTheWindow()
    {
        show();
        QWidget* top = sidebar->window();
        const QRect frame(top->mapToGlobal(QPoint(0, 0)), top->size());
        const QPoint face = selector()->mapToGlobal(QPoint(0, 0));
        // A menu 8 pixels high fits below the face's top edge, so it opens exactly there.
        QCOMPARE(selector()->menuPosition(QSize(320, 8)), face);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. The height is the
        // room below the face's top plus 30, so it cannot fit. With the window ending at 800, the
        // face at 700 and a selector 40 high, the menu is 130 high and must start at 700 + 40 -
        // 130 = 610.
        const QSize tall(320, frame.bottom() + 1 - face.y() + 30);
        const QPoint upwards = selector()->menuPosition(tall);
        QCOMPARE(upwards.y(), face.y() + selector()->height() - tall.height());
        QVERIFY(frame.contains(QRect(upwards, tall)));
        // Too wide by at most 5 pixels, and never by more than the gap to the left of the face, so
        // moving the menu left can still fit it. Its right edge must then meet the window's right
        // edge.
        const QSize wide(frame.right() + 1 - face.x() + std::min(5, face.x() - frame.x()), 8);
        QCOMPARE(selector()->menuPosition(wide).x() + wide.width(), frame.right() + 1);
    }

    void collapsedShowsARail()
    {
        show(true);
        QCOMPARE(sidebar->width(), DesktopSidebar::collapsedWidth);
        QVERIFY(!sidebar->content()->findChild<QLabel*>(QStringLiteral("sidebar-group-WORKSPACE")));
        QVERIFY(sidebar->content()->findChild<QWidget*>(QStringLiteral("sidebar-group-WORKSPACE")));
        QVERIFY(!row(QStringLiteral("Dashboard"))->findChild<ElidedText*>());
        QCOMPARE(row(QStringLiteral("Dashboard"))->toolTip(), QStringLiteral("Home \u00b7 1"));
        QList<QToolButton*> buttons = sidebar->footer()->buttons();
        QCOMPARE(buttons.size(), 5);
        // On the rail the footer buttons form a column: y grows while x stays the same. The
        // expanded footer below is checked the other way round, as a row.
        for (int i = 1; i < buttons.size(); ++i) {
            QVERIFY(buttons[i]->y() > buttons[i - 1]->y());
            QCOMPARE(buttons[i]->x(), buttons[0]->x());
        }
        QCOMPARE(selector()->label(), QString());
        QCOMPARE(buttons[4]->toolTip(), QStringLiteral("Expand sidebar"));

        show(false);
        QCOMPARE(sidebar->width(), DesktopSidebar::expandedWidth);
        QVERIFY(sidebar->content()->findChild<QLabel*>(QStringLiteral("sidebar-group-WORKSPACE")));
        // Fetched again, because the buttons in hand were read before the switch to the expanded
        // layout.
        buttons = sidebar->footer()->buttons();
        for (int i = 1; i < buttons.size(); ++i) {
            QCOMPARE(buttons[i]->y(), buttons[0]->y());
            QVERIFY(buttons[i]->x() > buttons[i - 1]->x());
            QCOMPARE(buttons[i]->size(), QSize(36, 36));
        }
        QCOMPARE(buttons[4]->toolTip(), QStringLiteral("Collapse sidebar"));
        // The click is only counted by the toggle callback. The width depends on the collapsed
        // field given to the next show().
        buttons[4]->click();
        QCOMPARE(toggles, 1);
    }

    void fundLockFollowsTheNotedState()
    {
        // The Private fund entry is offered only when signed in, so without this there would be no
        // row to carry a lock.
        d.f.signIn(QStringLiteral("acc-1"));
        show();
        QVERIFY(sidebar->content()->findChild<QWidget*>(QStringLiteral("sidebar-lock-Private fund")));
        d.f.store->noteFundState(QStringLiteral("active"));
        show();
        // Checks that the row is still there, so that the missing lock below cannot simply mean a
        // missing row.
        QVERIFY(row(QStringLiteral("Private fund")));
        QVERIFY(!sidebar->content()->findChild<QWidget*>(QStringLiteral("sidebar-lock-Private fund")));
    }

    void footerButtons()
    {
        show();
        QList<QToolButton*> buttons = sidebar->footer()->buttons();
        QCOMPARE(buttons[0]->toolTip(), QStringLiteral("App updates"));
        // The tooltip names the appearance a click leads to, not the current one: "Dark
        // appearance" while light, and "Light appearance" after the click.
        QCOMPARE(buttons[2]->toolTip(), QStringLiteral("Dark appearance"));
        buttons[0]->click();
        buttons[3]->click();
        QCOMPARE(opened, testing::names("App updates@/app/updates|My Account@/app/account"));
        buttons[2]->click();
        QVERIFY(d.f.store->dark());

        // The scope has to exist before the next show() for the first button to report the update.
        auto* updates = new WorkspaceUpdateScope(d.shellPlace, {}, true);
        show();
        buttons = sidebar->footer()->buttons();
        QCOMPARE(buttons[0]->toolTip(), QStringLiteral("Update available"));
        QCOMPARE(buttons[2]->toolTip(), QStringLiteral("Light appearance"));
        delete updates;
    }

    // The first column is a raw JSON token, and an empty one means the key is left out. Only the
    // boolean true and the number 1 light the dot; the text "true" does not.
    void selectorFace_data()
    {
        QTest::addColumn<QByteArray>("connected");
        QTest::addColumn<bool>("dot");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("one") << QByteArray("1") << true;
        QTest::newRow("text true") << QByteArray("\"true\"") << false;
        QTest::newRow("zero") << QByteArray("0") << false;
        QTest::newRow("missing") << QByteArray() << false;
    }

    void selectorFace()
    {
        QFETCH(QByteArray, connected);
        QFETCH(bool, dot);
        d.f.signIn(QStringLiteral("acc-1"));
        // The object is left open so that the connected key can be added; scriptBilling() gets the
        // closing brace. For the row "one" the account ends in ,"connected":1}.
        QByteArray account = R"({"id":"acc-1","login":51234567,"broker":"Exness","server":"Exness-MT5")";
        if (!connected.isEmpty())
            account += ",\"connected\":" + connected;
        scriptBilling("[" + account + "}]");
        show();
        QCOMPARE(selector()->objectName(), QStringLiteral("desktop-account-selector"));
        // The login is a JSON number here and a string in the menu test below, and both must come
        // out as plain digits.
        QCOMPARE(selector()->label(), QStringLiteral("Exness \u00b7 51234567"));
        QCOMPARE(selector()->connected(), dot);
        QCOMPARE(selector()->findChild<QWidget*>(QStringLiteral("desktop-account-connected")) != nullptr, dot);
    }

    void selectorWithoutAnAccount()
    {
        show();
        QCOMPARE(selector()->label(), QStringLiteral("Connect an account"));
        QVERIFY(!selector()->connected());
        // No billing read yet: only the way to manage accounts.
        QMenu* menu = selector()->openMenu();
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QStringLiteral("desktop-account-menu"));
        const QList<QAction*> items = choices(menu);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0]->text(), QStringLiteral("Manage accounts & slots"));
        // With a single item there is no divider either, so the menu has exactly one action.
        QCOMPARE(menu->actions().size(), 1);
        items[0]->trigger();
        QCOMPARE(opened, QStringList{QStringLiteral("Trading Accounts@/app/accounts")});
        menu->close();
    }

    void accountMenuSwitchesOnlyToRealIds()
    {
        d.f.signIn(QStringLiteral("acc-1"));
        // The middle account has no id. It must still be listed, but disabled and with a dash as
        // its value, so that it cannot be switched to.
        scriptBilling(R"([{"id":"acc-1","login":"111","broker":"Exness","server":"S-1"},)"
                      R"({"login":"222","broker":"Other"},)"
                      R"({"id":"acc-2","login":"333","broker":"Exness","server":"S-2"}])");
        show();
        QMenu* menu = selector()->openMenu();
        QVERIFY(menu->minimumWidth() >= DesktopAccountSelector::menuMinWidth);
        QVERIFY(menu->maximumWidth() <= DesktopAccountSelector::menuMaxWidth);
        const QList<QAction*> items = choices(menu);
        QStringList values, titles;
        QList<bool> enabled;
        for (QAction* item : items) {
            values << item->data().toString();
            titles << item->text();
            enabled << item->isEnabled();
        }
        QCOMPARE(values, testing::names("acc-1|\u2014|acc-2|manage"));
        QCOMPARE(titles, testing::names("111 \u00b7 Exness|222 \u00b7 Other|333 \u00b7 Exness|Manage accounts & slots"));
        // Four choices and one divider make the five actions counted below.
        QCOMPARE(enabled, (QList<bool>{true, false, true, true}));
        // The divider before "Manage accounts & slots".
        QCOMPARE(menu->actions().size(), 5);
        // The static_cast relies on the choices being QWidgetActions whose default widget holds an
        // IconGlyph. The check mark belongs to the current account, acc-1, and the wallet to one
        // that can be switched to.
        auto glyphOf = [](QAction* item) {
            return static_cast<QWidgetAction*>(item)->defaultWidget()->findChild<IconGlyph*>()->codePoint();
        };
        QCOMPARE(glyphOf(items[0]), icons::checkCircle2);
        QCOMPARE(glyphOf(items[2]), icons::wallet);

        // A build with the same inputs (a background read elsewhere) leaves the menu open.
        QPointer<QMenu> open = menu;
        d.f.store->setDesktopTerminalStudio(0.3);
        show();
        QVERIFY(open && open->isVisible());

        // Even if it were chosen, the account without an id never reaches the store.
        selector()->choose(QStringLiteral("\u2014"));
        QCOMPARE(d.f.store->accountId(), QStringLiteral("acc-1"));
        items[2]->trigger();
        QCOMPARE(d.f.store->accountId(), QStringLiteral("acc-2"));
        menu->close();
    }
};

} // namespace

// The class with Q_OBJECT lives in this .cpp file, so the generated .moc has to be included here
// for its meta-object code to be built.
VELK_TEST_MAIN(TestDesktopSidebar)
#include "test_desktop_sidebar.moc"
