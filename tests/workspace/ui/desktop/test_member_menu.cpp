/*
 * Opens the member menu in its panel over a real window and checks its rows, what a tap on them
 * leads to and how the sound and glass controls behave. A test sets up the fixture's store, shell
 * or settings first, calls open(), and then uses tap() to scroll a row into view and click it.
 * Results are read from the store, the shell's section and extra path, or the navigator. Closing
 * can finish after the click returns, so tests watch the panel through a QPointer and often wait
 * for it to become null.
 */
#include "tests/workspace/ui/desktop/desktop_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/desktop/member_menu.h"
#include "workspace/ui/desktop/menu_controls.h"
#include "workspace/ui/feature_icon/feature_icon.h"
#include "workspace/ui/theme/liquid_glass.h"
#include "workspace/ui/updates/workspace_update_scope.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace velk;
using namespace velk::ui;

using velk::testing::names;

namespace {

class TestMemberMenu : public QObject {
    Q_OBJECT

    testing::DesktopFixture d;

    // Looks for the panel as soon as the call returns, without running the event loop, so the
    // panel has to be created synchronously. The task handle is dropped on return while the panel
    // stays open. The result is null if no panel or no menu was found.
    MemberMenu* open()
    {
        auto task = MemberMenu::_openMenu(MemberMenuShell{d.shell.get(), d.shellPlace});
        Q_UNUSED(task);
        auto* panel = d.window->findChild<VelkPanel*>(QStringLiteral("desktop-tool-dialog"));
        return panel ? panel->findChild<MemberMenu*>() : nullptr;
    }

    // The panel is the menu's nearest enclosing window. The cast gives null if that window is of
    // another type.
    static VelkPanel* panelOf(MemberMenu* menu) { return qobject_cast<VelkPanel*>(menu->window()); }

    // Returns the first row with this title, or null; tap() reports the null as a test failure.
    static MenuRow* row(MemberMenu* menu, const QString& title)
    {
        for (MenuRow* candidate : menu->findChildren<MenuRow*>()) {
            if (candidate->title() == title)
                return candidate;
        }
        return nullptr;
    }

    // The order is that of the child objects as findChildren() walks them, not of positions on the
    // screen.
    static QStringList titles(MemberMenu* menu)
    {
        QStringList shown;
        for (MenuRow* candidate : menu->findChildren<MenuRow*>())
            shown << candidate->title();
        return shown;
    }

    // A real click, once the row is scrolled into the menu's view.
    static void tap(MemberMenu* menu, QWidget* widget)
    {
        // A failed QVERIFY returns only from this helper. The calling test runs on and meets its
        // own checks next.
        QVERIFY(widget);
        menu->scrollArea()->ensureWidgetVisible(widget, 0, 0);
        // Lets the scrolling take effect before the click is sent.
        QCoreApplication::processEvents();
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, widget->height() / 2));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(d.start()); }
    void init()
    {
        d.reset();
        QVERIFY(d.show());
    }
    void cleanup() { d.cleanup(); }

    // Signing in adds Quenzar Feed, Private fund and Academy. The Notifications row depends on the
    // activity instead, so the last case, which has none, begins straight at History.
    void listsTheRowsInOrder_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("withActivity");
        QTest::addColumn<QStringList>("expected");
        const QStringList tail = names("History|Stats|Trade Manager");
        const QStringList rest = names("Research|Journal|Trading accounts|All Velk features|App updates|"
                                       "Dark appearance|Sounds|Voice|Glass appearance");
        QTest::newRow("signed in") << "signed in" << true
                                   << names("Notifications|Quenzar Feed") + tail
                                          + names("Private fund|Academy") + rest;
        QTest::newRow("sample workspace") << "sample" << true << names("Notifications") + tail + rest;
        QTest::newRow("signed out, no activity") << "signed out" << false << tail + rest;
    }

    void listsTheRowsInOrder()
    {
        QFETCH(QString, state);
        QFETCH(bool, withActivity);
        QFETCH(QStringList, expected);
        // init() has already built the fixture with an activity, so it is reset without one and
        // shown again before the menu opens.
        if (!withActivity) {
            d.reset(false);
            QVERIFY(d.show());
        }
        if (state == QLatin1String("signed in"))
            d.f.signIn();
        if (state == QLatin1String("sample"))
            d.f.store->startPreview();
        MemberMenu* menu = open();
        QVERIFY(menu);
        QCOMPARE(titles(menu), expected);
        // There is no chat entry in any of the three states, whereas the fund and academy entries
        // appear only when signed in.
        QCOMPARE(menu->findChild<QWidget*>(QStringLiteral("chat-menu-entry")), nullptr);
        QCOMPARE(menu->findChild<QWidget*>(QStringLiteral("fund-menu-entry")) != nullptr, state == QLatin1String("signed in"));
        QCOMPARE(menu->findChild<QWidget*>(QStringLiteral("academy-menu-entry")) != nullptr, state == QLatin1String("signed in"));
    }

    // The badge stops at "99+" while the subtitle keeps the exact number, so 250 gives "99+" and
    // "250 unread updates". Zero gives an empty badge and a general subtitle.
    void notificationsRowShowsTheUnreadCount_data()
    {
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("none") << 0 << "" << "Account updates and progress";
        QTest::newRow("seven") << 7 << "7" << "7 unread updates";
        QTest::newRow("many") << 250 << "99+" << "250 unread updates";
    }

    void notificationsRowShowsTheUnreadCount()
    {
        QFETCH(int, unread);
        QFETCH(QString, badge);
        QFETCH(QString, subtitle);
        d.signInWithUnread(unread);
        int opened = 0;
        d.activity->setOnOpenNotifications([&opened] { ++opened; });
        MemberMenu* menu = open();
        auto* item = menu->findChild<NotificationMenuItem*>(QStringLiteral("menu-notifications"));
        QVERIFY(item);
        QCOMPARE(item->badge(), badge);
        QCOMPARE(item->subtitle(), subtitle);
        QPointer<VelkPanel> panel = panelOf(menu);
        tap(menu, item->row());
        QCOMPARE(opened, 1);
        // The panel may be gone already or merely hidden at this point; both count as closed.
        QVERIFY(!panel || !panel->isVisible());
    }

    // No action for opening notifications is set here, so the tap must close the panel and leave
    // the shell without an extra path.
    void anActivityWithoutItsActionOnlyCloses()
    {
        MemberMenu* menu = open();
        QPointer<VelkPanel> panel = panelOf(menu);
        tap(menu, menu->findChild<NotificationMenuItem*>()->row());
        // Waits, because the panel's destruction may need further turns of the event loop.
        QTRY_VERIFY(!panel);
        QCOMPARE(d.shell->extraPath(), std::nullopt);
    }

    void theFundRowFollowsTheNotedState()
    {
        d.f.signIn();
        d.f.store->noteFundState(QStringLiteral("applied"));
        MemberMenu* menu = open();
        // The same row pointer is used for the whole test: a new fund state has to change the open
        // menu's row in place, without reopening the menu.
        MenuRow* fund = menu->_fundMenuRow();
        QCOMPARE(fund->objectName(), QStringLiteral("fund-menu-entry"));
        QCOMPARE(fund->subtitle(), QStringLiteral("By application"));
        QVERIFY(fund->findChild<QWidget*>(QStringLiteral("fund-menu-lock")));
        QVERIFY(fund->tint().alpha() > 0);
        QVERIFY(fund->findChild<LockedFeatureIcon*>()->locked());

        // The active state turns around what was checked above: no subtitle, the open mark in
        // place of the lock, a fully transparent tint and an unlocked icon.
        d.f.store->noteFundState(QStringLiteral("active"));
        QCOMPARE(fund->subtitle(), QString());
        QVERIFY(fund->findChild<QWidget*>(QStringLiteral("fund-menu-open")));
        QVERIFY(!fund->findChild<QWidget*>(QStringLiteral("fund-menu-lock")));
        QCOMPARE(fund->tint().alpha(), 0);
        QVERIFY(!fund->findChild<LockedFeatureIcon*>()->locked());

        // A locked row opens the fund page all the same.
        d.f.store->noteFundState(QStringLiteral("pending"));
        tap(menu, fund);
        QCOMPARE(d.shell->extraPath(), std::optional<QString>(QStringLiteral("/app/fund")));
        QCOMPARE(d.shell->extraTitle(), QStringLiteral("Private fund"));
    }

    // A row leads either to a section or to an extra path. Those with a path expect section 0, as
    // the shell's section stays where it was.
    void rowsCloseThePanelBeforeTheyLeadAway_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("extraPath");
        QTest::newRow("history") << "History" << 2 << "";
        QTest::newRow("stats") << "Stats" << 3 << "";
        QTest::newRow("trade manager") << "Trade Manager" << 4 << "";
        QTest::newRow("research") << "Research" << 6 << "";
        QTest::newRow("all features") << "All Velk features" << 7 << "";
        QTest::newRow("journal") << "Journal" << 0 << "/app/journal";
        QTest::newRow("accounts") << "Trading accounts" << 0 << "/app/accounts";
        QTest::newRow("feed") << "Quenzar Feed" << 0 << "/app/feed";
        QTest::newRow("academy") << "Academy" << 0 << "/app/academy";
    }

    void rowsCloseThePanelBeforeTheyLeadAway()
    {
        QFETCH(QString, title);
        QFETCH(int, section);
        QFETCH(QString, extraPath);
        d.f.signIn();
        MemberMenu* menu = open();
        QPointer<VelkPanel> panel = panelOf(menu);
        // Stays false if the shell never reports a change, so the check after the tap also proves
        // that the row led somewhere.
        bool closedFirst = false;
        // Serves as the connection's context. It is declared after the locals the lambda refers
        // to, so it is destroyed first and takes the connection with it before they go.
        QObject listening;
        // The panel's state is sampled at the moment the shell changes. Looking only after the tap
        // could not tell which of the two came first.
        connect(d.shell.get(), &workspace::OriginalVelkShellModel::changed, &listening,
                [&] { closedFirst = !panel || !panel->isVisible(); });
        tap(menu, row(menu, title));
        QVERIFY(closedFirst);
        QCOMPARE(d.shell->currentSection(), section);
        // A missing path reads as an empty string here, which matches the rows of the table that
        // lead to a section.
        QCOMPARE(d.shell->extraPath().value_or(QString()), extraPath);
        QTRY_VERIFY(!panel);
    }

    void appearanceTogglesThenCloses()
    {
        MemberMenu* menu = open();
        QPointer<VelkPanel> panel = panelOf(menu);
        // Read beforehand, so the test holds whichever appearance the store starts with.
        const bool dark = d.f.store->dark();
        tap(menu, menu->findChild<MenuRow*>(QStringLiteral("menu-appearance")));
        QCOMPARE(d.f.store->dark(), !dark);
        QTRY_VERIFY(!panel);
    }

    void appUpdatesOpenOverTheWholeWindow_data()
    {
        QTest::addColumn<bool>("withUpdates");
        QTest::newRow("update scope") << true;
        QTest::newRow("no update scope") << false;
    }

    void appUpdatesOpenOverTheWholeWindow()
    {
        QFETCH(bool, withUpdates);
        if (withUpdates) {
            // The scope is given a function that builds the page, and the page's object name is
            // what later shows that this function was used.
            new WorkspaceUpdateScope(d.window.get(), [](QWidget* parent) {
                auto* page = new QWidget(parent);
                page->setObjectName(QStringLiteral("app-updates-page"));
                return page;
            });
        }
        MemberMenu* menu = open();
        QPointer<VelkPanel> panel = panelOf(menu);
        tap(menu, row(menu, QStringLiteral("App updates")));
        QTRY_VERIFY(!panel);
        // With a scope the updates page is put on top of the first page, giving depth 2. Without
        // one the tap just closes the panel and the depth stays 1. In both cases the shell gets no
        // extra path.
        QCOMPARE(d.navigator->depth(), withUpdates ? 2 : 1);
        if (withUpdates)
            QCOMPARE(d.navigator->top()->page()->objectName(), QStringLiteral("app-updates-page"));
        QCOMPARE(d.shell->extraPath(), std::nullopt);
    }

    void turningSoundsOnBringsTheVoiceRowIntoView_data()
    {
        QTest::addColumn<bool>("reducedMotion");
        QTest::newRow("animated") << false;
        QTest::newRow("reduced motion") << true;
    }

    void turningSoundsOnBringsTheVoiceRowIntoView()
    {
        QFETCH(bool, reducedMotion);
        d.window->resize(900, 380); // a short panel
        d.settings->setReducedMotion(reducedMotion);
        // With sounds off there is no voice row, so the click further down is what creates it.
        d.f.store->setSounds(false);
        d.f.store->setSoundVoice(QStringLiteral("en"));
        MemberMenu* menu = open();
        QVERIFY(!menu->voiceRow());
        QScrollBar* bar = menu->scrollArea()->verticalScrollBar();
        // The scroll range appears only once the panel has been laid out. It must be above zero,
        // or there would be nothing to scroll and the test would prove nothing.
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);

        auto* soundsSwitch = menu->findChild<MenuRow*>(QStringLiteral("menu-sounds"))->findChild<ToggleSwitch*>();
        soundsSwitch->click();
        QVERIFY(d.f.store->sounds());
        QWidget* voice = menu->voiceRow();
        QVERIFY(voice);
        QCOMPARE(voice->objectName(), QStringLiteral("menu-voice-row"));
        // With reduced motion the jump has to be done after a single pass of events. The animated
        // case may take longer and is polled.
        if (reducedMotion) {
            QCoreApplication::processEvents();
            QVERIFY(bar->value() > 0);
        } else {
            QTRY_VERIFY(bar->value() > 0);
        }
        // The row's lower edge must end up exactly at the viewport's lower edge, so the list
        // scrolls just far enough. In a viewport 300 high, a row 48 high would have its top at
        // 252.
        QTRY_COMPARE(voice->mapTo(menu->scrollArea()->viewport(), QPoint(0, voice->height())).y(),
                     menu->scrollArea()->viewport()->height());

        auto* choice = menu->findChild<SegmentedChoice*>(QStringLiteral("sound-voice"));
        QCOMPARE(choice->buttons().size(), 2);
        QCOMPARE(choice->buttons().at(0)->text(), QStringLiteral("English"));
        // The second label is the Khmer language's name in its own script, and choosing it stores
        // the code "km".
        QCOMPARE(choice->buttons().at(1)->text(), QStringLiteral("\u1781\u17d2\u1798\u17c2\u179a"));
        QCOMPARE(choice->selected(), QVariant(QStringLiteral("en")));
        choice->buttons().at(1)->click();
        QCOMPARE(d.f.store->soundVoice(), QStringLiteral("km"));

        // Off again: the row goes and nothing scrolls.
        const int scrolled = bar->value();
        soundsSwitch->click();
        QVERIFY(!d.f.store->sounds());
        QVERIFY(!menu->voiceRow());
        QCoreApplication::processEvents();
        // Removing the row shortens the content, which can lower the bar's maximum and pull its
        // value down. A smaller value is therefore accepted, but not a larger one.
        QVERIFY(bar->value() <= scrolled);
        // Unlike the appearance row, the sounds switch leaves the panel open.
        QVERIFY(panelOf(menu)->isVisible());
    }

    // With high contrast the note is the same for the three levels, because it states the
    // accessibility requirement instead of describing the chosen level.
    void glassNoteNamesTheAccessibilityRequirement_data()
    {
        QTest::addColumn<bool>("highContrast");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("note");
        const QString required = QStringLiteral("Your device accessibility settings currently require Solid glass.");
        QTest::newRow("clear") << false << 0 << "Clear: transparent lens, stronger edge refraction.";
        QTest::newRow("balanced") << false << 1 << "Balanced: frosted glass for comfortable contrast.";
        QTest::newRow("solid") << false << 2 << "Solid: opaque navigation with refraction and blur off.";
        QTest::newRow("clear, high contrast") << true << 0 << required;
        QTest::newRow("balanced, high contrast") << true << 1 << required;
        QTest::newRow("solid, high contrast") << true << 2 << required;
    }

    void glassNoteNamesTheAccessibilityRequirement()
    {
        QFETCH(bool, highContrast);
        QFETCH(int, level);
        QFETCH(QString, note);
        d.settings->setIncreasedContrast(highContrast);
        // Starts from a level other than the one to be chosen, so the click is a real change:
        // level 0 starts from 2, while 1 and 2 start from 0.
        d.f.store->setGlassLevel(level == 0 ? 2 : 0);
        MemberMenu* menu = open();
        auto* button = menu->findChild<GlassAppearanceButton*>(QStringLiteral("glass-appearance"));
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QStringLiteral("Glass appearance"));
        button->click();
        QTRY_VERIFY(button->panel());
        auto* glass = button->panel()->findChild<GlassAppearancePanel*>();
        QVERIFY(glass);
        // The button's id in the group is the glass level itself.
        QPushButton* segment = glass->levels()->button(level);
        // The segments stay usable under high contrast. The choice is still stored and passed to
        // the preview, and only the note differs.
        QVERIFY(segment->isEnabled());
        segment->click();
        QCOMPARE(d.f.store->glassLevel(), level);
        QCOMPARE(glass->note(), note);
        QCOMPARE(glass->previewScope()->level(), level);
    }
};

} // namespace

// The .moc include that follows is needed because the Q_OBJECT class is declared in this .cpp file
// and not in a header.
VELK_TEST_MAIN(TestMemberMenu)

#include "test_member_menu.moc"
