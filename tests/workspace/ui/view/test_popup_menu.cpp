/*
 * Opens popup menus built from a list of value and text items and checks their look, their
 * position and the answer they give. Some tests build the menu alone and own it; the others call
 * showPopupMenu, which returns a task at once while the menu is on screen. Those tests then find
 * the menu among the window's children, act on it as a user would, and only afterwards await the
 * task. The answer is the chosen item's value, or no value when the menu closes without a choice.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/popup_menu.h"

#include <QAction>
#include <QMenu>
#include <QWidgetAction>
#include <QtTest>

#include <cstdlib>
#include <memory>

using namespace velk::ui;
using velk::testing::awaitTask;

// A hidden menu can still be a child of the window until it is deleted, so the name alone is not
// enough and the visible one is picked. The result is null when no such menu is showing.
static QMenu* popupMenuShown(QWidget* window)
{
    for (QMenu* menu : window->findChildren<QMenu*>(QString::fromLatin1(popupMenuObjectName))) {
        if (menu->isVisible()) {
            return menu;
        }
    }
    return nullptr;
}

// The order matters to the tests, which address these items by index: 0 is a plain one, 1 is
// checkable and checked, 2 is disabled. Fields left out take the defaults of PopupMenuItem.
static QList<PopupMenuItem> popupMenuItems()
{
    return {{.value = QStringLiteral("edit"), .text = QStringLiteral("Edit drawing")},
            {.value = QStringLiteral("log"), .text = QStringLiteral("Logarithmic"), .checkable = true, .checked = true},
            {.value = QStringLiteral("off"), .text = QStringLiteral("Unavailable"), .enabled = false}};
}

class TestPopupMenu : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void itemsAreTallCheckableAndKeepTheirState()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        QMenu* menu = buildPopupMenu(&window, popupMenuItems());
        menu->popup(window.mapToGlobal(QPoint(20, 20)));
        // Row geometry is read only after the menu is visible, when its layout has been done for
        // the real font and style.
        QTRY_VERIFY(menu->isVisible());
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 3);
        for (QAction* action : actions) {
            QVERIFY2(menu->actionGeometry(action).height() >= popupMenuItemHeight, qPrintable(action->text()));
        }
        QVERIFY(!actions[0]->isCheckable());
        QVERIFY(actions[1]->isCheckable() && actions[1]->isChecked());
        QVERIFY(!actions[2]->isEnabled());
        menu->hide();
        // A menu from buildPopupMenu is deleted by the test itself, while the window it was built
        // for still exists.
        delete menu;
    }

    // Opened from a dark part of a light window, the menu is dark too.
    void takesTheThemeOfWhereItOpens()
    {
        QWidget window;
        velk::ui::applyVelkTheme(&window, velk::ui::velkTheme(false));
        // The dark theme is applied to a child only, so a menu that took its look from the
        // top-level window would come out light and fail the palette check.
        auto* dark = new QWidget(&window);
        velk::ui::applyVelkTheme(dark, velk::ui::velkTheme(true));
        window.resize(400, 300);
        window.show();
        QMenu* menu = buildPopupMenu(dark, popupMenuItems());
        QCOMPARE(menu->palette().color(QPalette::Window), velk::ui::velkTheme(true).palette.color(QPalette::Window));
        QVERIFY(velk::ui::themeOf(menu).dark);
        // The row height must also be present in the style sheet, because a style sheet on a menu
        // takes over the sizing of its items.
        QVERIFY(menu->styleSheet().contains(QStringLiteral("min-height: %1px").arg(popupMenuItemHeight)));
        delete menu;
        // A described item under the theme's menu look gets the width it asks for.
        const QString longest = QStringLiteral("Adds levels, the depth ladder, big trades and the tape");
        QMenu* described = buildPopupMenu(
            dark, {{.value = QStringLiteral("scalper"), .text = QStringLiteral("Scalper"), .description = longest}});
        described->popup(window.mapToGlobal(QPoint(20, 20)));
        QTRY_VERIFY(described->isVisible());
        // An item with a description is a QWidgetAction whose default widget draws the row, and
        // the cast relies on that. Comparing its width with its size hint shows whether the long
        // text was given enough room.
        QWidget* item = static_cast<QWidgetAction*>(described->actions().first())->defaultWidget();
        QVERIFY(item->width() >= item->sizeHint().width());
        described->hide();
        delete described;
    }

    // Qt Test runs the function below once for each row, with the columns fetched by name.
    void answersWhenItCloses_data()
    {
        QTest::addColumn<QString>("how");
        // Empty: the menu answers none.
        QTest::addColumn<QString>("expected");
        QTest::newRow("an item is chosen") << QStringLiteral("choose") << QStringLiteral("log");
        QTest::newRow("dismissed") << QStringLiteral("dismiss") << QString();
        QTest::newRow("the window goes") << QStringLiteral("destroy") << QString();
    }

    void answersWhenItCloses()
    {
        QFETCH(QString, how);
        QFETCH(QString, expected);
        auto window = std::make_unique<QWidget>();
        window->resize(400, 300);
        window->show();
        QCoro::Task<std::optional<QString>> shown
            = showPopupMenu(window.get(), window->mapToGlobal(QPoint(30, 30)), popupMenuItems());
        // Opened without a nested loop: the test goes on while it shows.
        QMenu* menu = popupMenuShown(window.get());
        // The menu has to exist as soon as showPopupMenu returns, because the task runs up to its
        // first suspension inside the call.
        QVERIFY(menu);
        QPointer<QMenu> guard(menu);
        if (how == u"choose") {
            // Index 1 is the "log" item, and triggering its action stands for choosing it without
            // needing a mouse position.
            menu->actions().at(1)->trigger();
        } else if (how == u"dismiss") {
            menu->hide();
        } else {
            // The menu is a child of the window and is destroyed with it, so the task must be
            // completed by that destruction rather than by a choice or a hide.
            window.reset();
        }
        const std::optional<QString> answer = awaitTask(std::move(shown));
        QCOMPARE(answer.value_or(QString()), expected);
        // value_or turns a missing answer into an empty string, so the comparison above can't tell
        // "no answer" from "an empty answer". This line does.
        QCOMPARE(answer.has_value(), !expected.isEmpty());
        QTRY_VERIFY(!guard);
    }

    // An item with a description is still one tall row, chosen by a click
    // on it or by the arrow keys and Enter.
    void describedItemsAnswerClicksAndKeys_data()
    {
        QTest::addColumn<bool>("keys");
        QTest::newRow("click") << false;
        QTest::newRow("keys") << true;
    }
    void describedItemsAnswerClicksAndKeys()
    {
        QFETCH(bool, keys);
        QWidget window;
        window.resize(400, 300);
        window.show();
        const QList<PopupMenuItem> items{
            {.value = QStringLiteral("hunt"), .text = QStringLiteral("Hunt"), .description = QStringLiteral("Stop zones")},
            {.value = QStringLiteral("simple"), .text = QStringLiteral("Simple"), .description = QStringLiteral("Walls only")}};
        // "hunt" is passed as the current value, so the menu opens with its first row active. One
        // press of Down then lands on "simple", the second row.
        QCoro::Task<std::optional<QString>> shown
            = showPopupMenu(&window, window.mapToGlobal(QPoint(30, 30)), items, QStringLiteral("hunt"));
        QMenu* menu = popupMenuShown(&window);
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QAction* simple = popupMenuAction(menu, QStringLiteral("simple"));
        QVERIFY(simple);
        QCOMPARE(simple->text(), QStringLiteral("Simple"));
        QVERIFY(menu->actionGeometry(simple).height() >= popupMenuItemHeight);
        if (keys) {
            QTest::keyClick(menu, Qt::Key_Down);
            QCOMPARE(menu->activeAction(), simple);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            // A described row is a child widget of the menu, so childAt finds it at the centre of
            // the action's rectangle. The click is sent to that widget in its own coordinates, not
            // to the menu.
            QWidget* row = menu->childAt(menu->actionGeometry(simple).center());
            QVERIFY(row);
            QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        }
        QCOMPARE(awaitTask(std::move(shown)), std::optional<QString>(QStringLiteral("simple")));
    }

    // A divider sits between groups without becoming a choice of its own.
    void dividerSeparatesGroups()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        QList<PopupMenuItem> items = popupMenuItems();
        // Inserted at index 1, the divider moves the later items down by one: "edit", divider,
        // "log", "off". That makes four actions, with "log" at index 2.
        items.insert(1, PopupMenuItem::separator());
        // Declared after the window, the pointer is destroyed before it. In the reverse order a
        // menu parented to the window would be deleted twice.
        std::unique_ptr<QMenu> menu(buildPopupMenu(&window, items));
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 4);
        QVERIFY(actions[1]->isSeparator());
        QVERIFY(!actions[0]->isSeparator() && !actions[2]->isSeparator());
        QCOMPARE(actions[2]->data().toString(), QStringLiteral("log"));
        QCOMPARE(popupMenuAction(menu.get(), QStringLiteral("log")), actions[2]);
        // Looking up a null string must not return the divider, which has no value of its own to
        // choose.
        QVERIFY(!popupMenuAction(menu.get(), QString()));
    }

    // Naming the current entry opens the menu with that entry under the given
    // point and highlighted; without one the menu's top edge is at the point.
    void opensAtTheCurrentEntry_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("highlighted");
        QTest::newRow("the second entry") << QStringLiteral("log") << QStringLiteral("log");
        QTest::newRow("no current entry") << QString() << QString();
        // A value that matches no item behaves like having no current entry: nothing is
        // highlighted and the menu's top edge is placed at the point.
        QTest::newRow("an unknown value") << QStringLiteral("gone") << QString();
    }

    void opensAtTheCurrentEntry()
    {
        QFETCH(QString, current);
        QFETCH(QString, highlighted);
        QWidget window;
        window.resize(600, 600);
        window.move(100, 100);
        window.show();
        // The global point is computed only after the window is exposed, since the window system
        // may still move the window before that.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint at = window.mapToGlobal(QPoint(200, 300));
        QList<PopupMenuItem> items = popupMenuItems();
        items.insert(2, PopupMenuItem::separator());
        QCoro::Task<std::optional<QString>> shown = showPopupMenu(&window, at, items, current);
        QMenu* menu = popupMenuShown(&window);
        QVERIFY(menu);
        if (highlighted.isEmpty()) {
            QVERIFY(!menu->activeAction());
            QCOMPARE(menu->geometry().top(), at.y());
        } else {
            QAction* action = popupMenuAction(menu, highlighted);
            QCOMPARE(menu->activeAction(), action);
            // actionGeometry is relative to the menu, so the corner is mapped to screen
            // coordinates before it is compared with the requested point. The size needs no
            // mapping.
            const QRect global(menu->mapToGlobal(menu->actionGeometry(action).topLeft()),
                               menu->actionGeometry(action).size());
            // The menu's frame may add a few pixels above the entry.
            QVERIFY2(std::abs(global.top() - at.y()) <= 8,
                     qPrintable(QStringLiteral("%1..%2 vs %3").arg(global.top()).arg(global.bottom()).arg(at.y())));
        }
        menu->hide();
        // Hiding the menu completes the task without a value, also when an entry was highlighted:
        // highlighting alone is not a choice.
        QVERIFY(!awaitTask(std::move(shown)));
    }
};

VELK_TEST_MAIN(TestPopupMenu)

#include "test_popup_menu.moc"
