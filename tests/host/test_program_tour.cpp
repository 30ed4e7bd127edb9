/*
 * Drives the desktop program from outside, the way a member would, and checks what its window
 * shows. One program instance, started once against a loopback service, serves the whole run: the
 * setup enters the sample workspace, and after each test the open panels are closed and the
 * navigator goes back to its first page. A test finds its controls by object name, sends pointer,
 * wheel or key events, waits for the expected state, and then often measures pixels in a grabbed
 * picture against the theme's colours. Messages the program logs gather in one shared list that
 * tests clear first and expect to find empty at the end. Theme, window size and drawings outlive a
 * test, so one that changes them and matters to the next has to put them back.
 */
#include "app/sample/sample_workspace.h"
#include "host/desktop_program.h"
#include "tests/host/offscreen_desk.h"
#include "tests/host/tour_checks.h"
#include "tests/support/fake_service.h"
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/models/models.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/account/account_overview.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_tool_row.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_toolbar.h"
#include "workspace/ui/chart_panels/parts/native_drawing_icon_button.h"
#include "workspace/ui/chart_review/native_chart_planning_review.h"
#include "workspace/ui/chrome/window_title_bar.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/components/market/market_label.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/desktop/desktop_header.h"
#include "workspace/ui/desktop/desktop_sidebar.h"
#include "workspace/ui/desktop/member_menu.h"
#include "workspace/ui/desktop/menu_controls.h"
#include "workspace/ui/desktop/original_velk_shell.h"
#include "workspace/ui/desktop_terminal/desktop_position_blotter.h"
#include "workspace/ui/native_chart_appearance_painter/native_chart_appearance_painter.h"
#include "workspace/ui/native_chart_candidate/dialogs/native_study_picker.h"
#include "workspace/ui/native_chart_candidate/native_chart_area.h"
#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"
#include "workspace/ui/native_chart_candidate/scene/native_scene.h"
#include "workspace/ui/native_chart_candidate/scene/native_study_pane.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/notifications/member_notifications_page.h"
#include "workspace/ui/onboarding/account_setup.h"
#include "workspace/ui/order_flow/page/order_flow_studio_page.h"
#include "workspace/ui/scale_up_page/scale_up_page.h"
#include "workspace/ui/research/company_strategy_library.h"
#include "workspace/ui/research/research_page.h"
#include "workspace/ui/terminal_page/terminal_page.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest>

#include <algorithm>

using velk::app::SampleChartPage;
using velk::app::SampleWorkspace;
using velk::testing::FakeService;
using velk::testing::ScriptedReply;
using velk::testing::clickThroughWindow;
using velk::testing::darkShare;
using velk::testing::oneColour;
using velk::testing::pixelsNear;
using velk::testing::pointerReaches;
using velk::testing::scrollIntoView;
using velk::testing::shownChild;
using velk::testing::showsStandIn;
using velk::testing::shownPanel;
using velk::testing::wheelThroughWindow;

namespace {

// The share of the image's pixels within `tolerance` of `colour`.
double shareNear(const QImage& image, QColor colour, int tolerance)
{
    // The picture is brought to one pixel format before counting. The full width is handed over as
    // the limit, so the count covers whole rows; other callers pass half the width to leave the
    // right side out.
    const QImage flat = image.convertToFormat(QImage::Format_ARGB32);
    const int all = flat.width() * flat.height();
    // An image without pixels gives 0 instead of a division by zero. With 200 by 100 pixels and
    // 12000 of them near the colour, the share is 12000 / 20000 = 0.6.
    return all ? double(pixelsNear(flat, colour, flat.width(), tolerance)) / all : 0;
}

// The mean saturation (0 to 255) of the pixels of an image.
int meanSaturation(const QImage& image)
{
    // Sums in 64 bits, so that a large picture at up to 255 a pixel cannot overflow. Greys count
    // as 0, so a washed-out fill pulls the mean down and a vivid red or green pulls it up.
    qint64 sum = 0;
    qint64 count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            sum += image.pixelColor(x, y).hsvSaturation();
            ++count;
        }
    }
    // The mean is cut to a whole number, and an empty image gives 0.
    return count ? int(sum / count) : 0;
}

// Turns a label into a file-friendly name: lower case first, then each run of characters other
// than a-z and 0-9 becomes one underscore. "My Account" gives "tour_my_account", and "pane
// Relative Strength Index" gives "tour_pane_relative_strength_index". Labels that differ in case
// or punctuation alone end up with the same name.
QString screenshotName(const QString& label)
{
    // The lowering has to come before the pattern, which knows no capitals and would turn them
    // into underscores.
    QString name = QStringLiteral("tour_") + label.toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
    return name;
}

} // namespace

// The desktop program as a trader meets it: the real window and library on
// the offscreen platform, over the loopback fake and an in-memory keychain,
// driven through the window with pointer, wheel and key events.
class ProgramTourTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the first test. The order matters: the log has to listen
    // before the program exists, and the service has to run before its origin can be read. If a
    // check fails here, the tests are not run.
    void initTestCase()
    {
        // Installed first, so that messages logged while the program is built and the sample is
        // entered are caught too; the last line of this method checks them.
        _log.install();
        QVERIFY(_fake.start());
        // Both replies are registered before the program is built, so that a request made during
        // its start already finds its answer.
        _fake.on("GET", "/api/mobile/auth-settings",
                 ScriptedReply::json(200, R"({"verificationRequired":false,"emailVerificationRequired":false,)"
                                          R"("recoveryAvailable":true,"verificationMailAvailable":true})"));
        // The update question gets a plain 404, so no update is on offer during the tour.
        _fake.on("GET", "/api/mobile/updates", ScriptedReply::json(404, R"({"error":"not found"})"));

        // The host carries what the program takes from its surroundings: the service's address,
        // the place for secrets and the folder for its files. Here these are the loopback service,
        // a store in memory and a temporary folder, so a run leaves the user's own data alone.
        velk::app::AppHost host;
        host.origin = *velk::platform::ServiceOrigin::parse(_fake.origin());
        host.secureStore = std::make_shared<velk::platform::MemorySecureStore>();
        host.applicationSupport = _support.path();
        _program = std::make_unique<velk::host::DesktopProgram>(std::move(host));
        _program->show();
        // The events sent later need a window that is really on screen, so nothing is clicked
        // before it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(window()));

        // The sign-in page's way into the sample.
        QPushButton* explore = nullptr;
        // The lookup stands inside the retried expression, since the button may not exist yet on
        // the first tries. The null test comes first, so the later calls are not made on a missing
        // button.
        QTRY_VERIFY((explore = window()->findChild<QPushButton*>(QStringLiteral("explore-sample")))
                    && explore->isVisible() && explore->isEnabled());
        clickThroughWindow(explore);
        QTRY_VERIFY(sample() && sample()->isVisible());
        // Without page transitions a change of page is complete at once, so pictures and lookups
        // do not catch two pages halfway.
        sample()->navigator()->setAnimationsEnabled(false);
        QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
    }

    // Each part of the tour starts from the shell, whatever the last one left open.
    void cleanup()
    {
        // Panels can lie on top of one another, so they are closed one by one until none is shown.
        // The loop relies on close() really hiding the panel; one that refused would be found
        // again.
        while (velk::ui::VelkPanel* panel = shownPanel()) {
            panel->close();
        }
        // Depth 1 is the shell alone, with a page such as the sample chart popped off. Qt Test
        // calls this after a failed test too, so a test that stopped halfway does not leave its
        // page to the next one. The theme is not touched here, which is why tests that depend on
        // it set it themselves.
        sample()->navigator()->popToFirst();
        QTRY_COMPARE(sample()->navigator()->depth(), 1);
    }

    void cleanupTestCase()
    {
        // The program goes first, while the log still listens, so that messages from its teardown
        // are received as well. It also has to be gone before the members it was built on are
        // destroyed.
        _program.reset();
        _log.uninstall();
    }

    // The keyboard alone reaches the sidebar, moves through its entries and
    // opens one, and the control it is on is ringed in the theme's colour,
    // in the light theme and in the dark.
    void keyboardReachesTheSidebarWithAVisibleMark()
    {
        // The list is shared by the whole run; emptied here, the check at the end speaks for this
        // test alone.
        _warnings.clear();
        velk::workspace::VelkStore& store = sample()->store();
        // The starting theme is remembered, since the test has to work from either one and puts it
        // back at the end.
        const bool wasDark = store.dark();
        // Qt reports a focus widget for the active window, so without this the lookups after each
        // Tab could come back null.
        window()->activateWindow();
        QTRY_VERIFY(window()->isActiveWindow());
        QWindow* handle = window()->windowHandle();
        velk::ui::SidebarEntryRow* reached = nullptr;
        // The number of presses is bounded, so a focus chain that passes the sidebar by ends in a
        // failed check instead of an endless loop. The cast gives null for other kinds of control,
        // which keeps the loop going.
        for (int press = 0; press < 150 && !reached; ++press) {
            QTest::keyClick(handle, Qt::Key_Tab);
            reached = qobject_cast<velk::ui::SidebarEntryRow*>(QApplication::focusWidget());
        }
        QVERIFY2(reached, "Tab never reached the sidebar");
        QVERIFY(ringsFocus());

        // The arrow keys move through the entries, and the ring goes along.
        const QList<velk::ui::SidebarEntryRow*> rows = sample()->shell()->sidebar()->entries();
        // On the last row there is no entry below to move to, so the test goes up from there. Of
        // 12 rows, index 11 presses Up and index 3 presses Down.
        const bool last = rows.indexOf(reached) == rows.size() - 1;
        QTest::keyClick(handle, last ? Qt::Key_Up : Qt::Key_Down);
        auto* moved = qobject_cast<velk::ui::SidebarEntryRow*>(QApplication::focusWidget());
        QVERIFY(moved && moved != reached);
        QVERIFY(ringsFocus());
        // The text is copied before Return is pressed, because navigating rebuilds the rows and
        // the pointer to the old one must not be used afterwards. From here on the row is looked
        // up by its label.
        const QString label = moved->entry().label;
        QTest::keyClick(handle, Qt::Key_Return);
        QTRY_VERIFY2(entry(label) && entry(label)->selected(), qPrintable(label));
        settle();
        // Focus has to arrive on the newly built row of the same entry; otherwise a keyboard user
        // would lose their place with each page opened. The cast gives both sides of the
        // comparison the same type.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(entry(label)));
        QVERIFY(ringsFocus());

        // The other theme rings the focus in its own colour.
        store.toggleTheme();
        QTRY_VERIFY(store.dark() != wasDark);
        settle();
        // A further Tab moves the focus under the new theme, so the ring is checked on a control
        // reached after the switch. The control may be of any kind, as long as it belongs to this
        // window.
        QTest::keyClick(handle, Qt::Key_Tab);
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == window());
        QVERIFY(ringsFocus());
        velk::testing::saveScreenshot(window()->grab().toImage(), screenshotName(QStringLiteral("keyboard focus")));
        // Toggled back, since the tests that follow share this store.
        store.toggleTheme();
        QTRY_VERIFY(store.dark() == wasDark);
        QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
    }

    // Tab reads the terminal as it is laid out: the sidebar, the drawing
    // rail, the chart's header and its time frames, the chart's blotter, then
    // the order column, though the page built its parts in another order.
    void terminalTabOrderFollowsItsLayout()
    {
        _warnings.clear();
        QTRY_VERIFY(entry(QStringLiteral("Terminal")));
        clickThroughWindow(entry(QStringLiteral("Terminal")));
        QTRY_VERIFY(entry(QStringLiteral("Terminal")) && entry(QStringLiteral("Terminal"))->selected());
        settle();
        window()->activateWindow();
        // Focus is placed on the entry directly, so that the walk starts from a known control
        // whatever had the focus before.
        entry(QStringLiteral("Terminal"))->setFocus(Qt::OtherFocusReason);
        // Kept as the mark for a full round: when Tab comes back to this widget, the chain has
        // been walked through.
        QWidget* start = QApplication::focusWidget();
        QVERIFY(start);
        // Object names of the regions in the order a reader meets them. The position in this list
        // is the region's number in the checks below, so reordering it changes what is demanded.
        const QStringList regions{QStringLiteral("desktop-sidebar"), QStringLiteral("desktop-drawing-rail"),
                                  QStringLiteral("terminal-header"), QStringLiteral("terminal-timeframe-scroll"),
                                  QStringLiteral("desktop-position-blotter"), QStringLiteral("desktop-order-dock")};
        // Climbs from a control through its parents and returns the number of the first named
        // region it meets, or -1 outside them. With nested regions the innermost one counts.
        const auto regionOf = [&regions](const QWidget* widget) {
            for (const QWidget* w = widget; w; w = w->parentWidget()) {
                if (const qsizetype at = regions.indexOf(w->objectName()); at >= 0) {
                    return int(at);
                }
            }
            return -1;
        };
        // Holds, for each region, the press at which Tab first entered it; -1 means not reached so
        // far.
        QList<int> firsts(regions.size(), -1);
        QStringList visited;
        QStringList unmarked;
        // The cap ends the walk even if the chain never returns to its start, for example when it
        // circles among other controls.
        for (int press = 0; press < 250; ++press) {
            QTest::keyClick(window()->windowHandle(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            // Stops after a full round or when the focus is lost altogether. The start itself is
            // not entered again, so it is not among the visited names.
            if (!now || now == start) {
                break;
            }
            visited.append(now->objectName());
            // Every control Tab reaches shows the ring.
            auto* ring = window()->findChild<QWidget*>(QStringLiteral("velk-focus-ring"));
            if (!ring || !ring->isVisible()) {
                // Writes class and object name with a # between them, so that a control without a
                // name can still be recognised by its class. The misses are gathered and reported
                // together after the walk.
                unmarked.append(QString::fromLatin1(now->metaObject()->className()) + u'#' + now->objectName());
            }
            const int region = regionOf(now);
            // Later visits to the same region leave the number alone; the order is judged by first
            // entries.
            if (region >= 0 && firsts[region] < 0) {
                firsts[region] = press;
            }
        }
        const QString seen = visited.join(QLatin1Char(' '));
        QVERIFY2(unmarked.isEmpty(), qPrintable(QStringLiteral("no ring on ") + unmarked.join(QLatin1Char(' '))));
        // Starts at 1 because the walk begins inside the sidebar: if no second sidebar control is
        // met, firsts[0] stays -1 and the next region still compares as later. With firsts of 0,
        // 9, 21, 30, 42 and 55 the order holds; with 0, 21, 9 the third region fails as coming
        // before the second.
        for (qsizetype i = 1; i < regions.size(); ++i) {
            QVERIFY2(firsts[i] >= 0, qPrintable(regions[i] + QStringLiteral(" never reached: ") + seen));
            QVERIFY2(firsts[i] > firsts[i - 1],
                     qPrintable(regions[i] + QStringLiteral(" before ") + regions[i - 1] + QStringLiteral(": ") + seen));
        }
        QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
    }

    // The terminal's blotter lists the sample's own book: the open positions
    // of the chart's market that the Positions page lists and the closed
    // trades that the History page lists, in both themes, and nothing of it
    // is asked of the service.
    void terminalBlotterListsTheSampleBook()
    {
        _warnings.clear();
        // The count is taken before the first page opens and compared at the very end, so a
        // request made by any of the three pages in between would show.
        const qsizetype requestsBefore = _fake.requests().size();
        openEntry(QStringLiteral("Positions"));
        QWidget* area = sample()->shell()->contentArea();
        QStringList openMarkets;
        // The assignment is part of the retried expression, so the list that ends the wait is the
        // one that is kept.
        QTRY_VERIFY(!(openMarkets = shownPositionMarkets(area)).isEmpty());
        openEntry(QStringLiteral("History"));
        // The page opens on its calendar; its menu turns it to the list of trades.
        QTRY_VERIFY(visibleIn<QPushButton>(area, QStringLiteral("history-view-menu")));
        settle();
        // The page builds itself anew as its reads land: the button is looked up once it has settled.
        QPushButton* view = visibleIn<QPushButton>(area, QStringLiteral("history-view-menu"));
        QVERIFY(view);
        // The button shows the current view as its text. If the page is already on the list,
        // opening the menu would gain nothing.
        if (view->text() != u"Trades") {
            clickThroughWindow(view);
            QMenu* menu = nullptr;
            QTRY_VERIFY((menu = shownMenu()));
            const QList<QAction*> actions = menu->actions();
            const auto trades = std::find_if(actions.cbegin(), actions.cend(),
                                             [](const QAction* action) { return action->text() == u"Trades"; });
            QVERIFY(trades != actions.cend());
            // A menu is a window of its own, so the click goes to its window handle, at the
            // action's place in the menu's own coordinates.
            QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(*trades).center());
            QTRY_VERIFY(!shownMenu());
        }
        QStringList closedMarkets;
        // Read now, while the History page is still shown; after the change of page its table can
        // no longer be asked.
        QTRY_VERIFY(!(closedMarkets = shownHistoryMarkets(area)).isEmpty());

        openEntry(QStringLiteral("Terminal"));
        velk::ui::chart_terminal::TerminalPage* page = nullptr;
        QTRY_VERIFY((page = shownTerminal()));
        // Markets are compared as the pair that marketIdentity gives, on this page as on the
        // others, so a different spelling of a symbol on one of them does not count as a
        // difference.
        const QString market = velk::ui::marketIdentity(page->state()._instrument).pair;
        QStringList marketOpen;
        // Repeats are kept, because the size stands for the number of positions and not of
        // markets. With open positions in A, B and A and the terminal on A, the list is A, A and
        // the tab has to read "Positions (2)".
        std::copy_if(openMarkets.cbegin(), openMarkets.cend(), std::back_inserter(marketOpen),
                     [&market](const QString& open) { return open == market; });
        // The sample's open position is in the market the terminal opens on.
        QVERIFY2(!marketOpen.isEmpty(), qPrintable(market + QStringLiteral(" not in ") + openMarkets.join(u' ')));
        auto* blotter = qobject_cast<velk::ui::chart_terminal::DesktopPositionBlotter*>(
            visibleChild(QStringLiteral("desktop-position-blotter")));
        QVERIFY(blotter);
        auto* positionsTab = blotter->findChild<QAbstractButton*>(QStringLiteral("blotter-positions-tab"));
        auto* historyTab = blotter->findChild<QAbstractButton*>(QStringLiteral("blotter-history-tab"));
        QVERIFY(positionsTab && historyTab);
        QTRY_COMPARE(positionsTab->text(), QStringLiteral("Positions (%1)").arg(marketOpen.size()));
        // Unlike the positions, the closed trades are not narrowed to the chart's market: the tab
        // counts the whole History list.
        QTRY_COMPARE(historyTab->text(), QStringLiteral("History (%1)").arg(closedMarkets.size()));
        QVERIFY(visibleIn<QLabel>(blotter, QStringLiteral("blotter-sample")));

        for (const bool dark : {false, true}) {
            setDark(dark);
            // After a change of theme the blotter and its tabs are looked up afresh, as the
            // pointers from before may belong to parts that have been rebuilt.
            QTRY_VERIFY((blotter = qobject_cast<velk::ui::chart_terminal::DesktopPositionBlotter*>(
                             visibleChild(QStringLiteral("desktop-position-blotter")))));
            positionsTab = blotter->findChild<QAbstractButton*>(QStringLiteral("blotter-positions-tab"));
            historyTab = blotter->findChild<QAbstractButton*>(QStringLiteral("blotter-history-tab"));
            clickThroughWindow(positionsTab);
            QTRY_VERIFY(!blotter->collapsed() && !blotter->historySelected());
            // The expected entries are the same pair repeated, so this checks the number of rows
            // and that each is in the chart's market; order plays no part.
            QTRY_COMPARE(shownBlotterMarkets(blotter), marketOpen);
            // The sample places no orders: its rows offer no shortcut.
            for (QPushButton* button : blotter->findChildren<QPushButton*>()) {
                // A button passes when it is hidden or disabled; one that is both visible and
                // enabled would be a shortcut the sample must not offer.
                QVERIFY2(!button->isVisible() || !button->isEnabled(), qPrintable(button->text()));
            }
            settle();
            velk::testing::saveScreenshot(window()->grab().toImage(),
                                          QStringLiteral("tour_terminal_blotter_positions_") + (dark ? u"dark" : u"light"));
            clickThroughWindow(historyTab);
            QTRY_VERIFY(blotter->historySelected());
            QStringList shownClosed;
            // The wait is for the number of rows, and the contents are compared after it, so a
            // wrong market fails with both lists in the message instead of a bare timeout.
            QTRY_VERIFY((shownClosed = shownBlotterMarkets(blotter)).size() == closedMarkets.size());
            // Sorted copies are compared, since the blotter and the History page may list the same
            // trades in a different order. Repeated markets stay in, so their number has to agree
            // too.
            QStringList expectedClosed = closedMarkets;
            shownClosed.sort();
            expectedClosed.sort();
            QCOMPARE(shownClosed, expectedClosed);
            settle();
            velk::testing::saveScreenshot(window()->grab().toImage(),
                                          QStringLiteral("tour_terminal_blotter_history_") + (dark ? u"dark" : u"light"));
        }
        setDark(false);
        QCOMPARE(_fake.requests().size(), requestsBefore);
        QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
    }

    // In a window smaller than the screen, the account switcher's menu opens
    // upwards from the selector at the window's foot and stays inside it; a
    // jump to an entry below the list's fold brings the entry into view.
    void sidebarFitsASmallWindow()
    {
        _warnings.clear();
        // The window is shared by the tests that follow, so its size is put back at the end.
        const QSize before = window()->size();
        window()->resize(1100, 700);
        // Resizing takes effect through events; measuring before the new size has arrived would
        // judge the old layout.
        QTRY_COMPARE(window()->size(), QSize(1100, 700));
        settle();
        velk::ui::DesktopSidebar* sidebar = sample()->shell()->sidebar();
        velk::ui::DesktopAccountSelector* selector = sidebar->footer()->selector();
        clickThroughWindow(selector);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = selector->menu()) && menu->isVisible());
        // The menu is a window of its own and gives its place in screen coordinates, so the
        // window's rectangle is moved into those as well before the two are compared.
        const QRect frame(window()->mapToGlobal(QPoint(0, 0)), window()->size());
        QVERIFY2(frame.contains(menu->geometry()),
                 qPrintable(QStringLiteral("menu %1,%2 %3x%4 in a window %5,%6 %7x%8")
                                .arg(menu->x()).arg(menu->y()).arg(menu->width()).arg(menu->height())
                                .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        velk::testing::saveScreenshot(window()->grab().toImage(), screenshotName(QStringLiteral("account menu")));
        // The menu has to be gone before the list is examined, as an open popup takes the pointer
        // and key events.
        menu->close();
        QTRY_VERIFY(!menu->isVisible());

        // The list shows that it scrolls: its foot fades while entries lie below.
        QScrollArea* list = sidebar->list();
        // Starting from the top makes the first state known; the events handled next give the
        // fades a chance to follow the new value.
        list->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        // A maximum of 0 would mean that the whole list fits, and then nothing below would prove
        // that it scrolls.
        QVERIFY(list->verticalScrollBar()->maximum() > 0);
        auto* endFade = list->findChild<QWidget*>(QStringLiteral("scroll-cue-end"));
        QVERIFY(endFade && endFade->isVisible());
        // Each navigation builds the list anew.
        const auto inView = [sidebar](QWidget* row) {
            QScrollArea* shown = sidebar->list();
            return row && shown->viewport()->rect().contains(QRect(row->mapTo(shown->viewport(), QPoint()), row->size()));
        };
        // The entry has to start out of view, or finding it in view after the jump would say
        // nothing.
        QVERIFY(!inView(entry(QStringLiteral("My Account"))));

        // Ctrl+K opens the jump field, which is recognised by being the line edit that takes the
        // focus.
        QTest::keyClick(window()->windowHandle(), Qt::Key_K, Qt::ControlModifier);
        QLineEdit* field = nullptr;
        QTRY_VERIFY((field = qobject_cast<QLineEdit*>(QApplication::focusWidget())));
        QTest::keyClicks(field, QStringLiteral("My Account"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(entry(QStringLiteral("My Account")) && entry(QStringLiteral("My Account"))->selected());
        settle();
        QVERIFY2(inView(entry(QStringLiteral("My Account"))), "the selected entry stays below the fold");
        // The list has now moved down from its top, so entries are hidden above and the fade at
        // its start must show.
        QVERIFY(sidebar->list()->findChild<QWidget*>(QStringLiteral("scroll-cue-start"))->isVisible());

        window()->resize(before);
        QTRY_COMPARE(window()->size(), before);
        QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
    }

    void everySidebarEntryShowsItsPage()
    {
        velk::ui::OriginalVelkShell* shell = sample()->shell();
        QStringList labels;
        // The labels are copied before the first click, since the rows themselves do not outlive a
        // navigation.
        for (velk::ui::SidebarEntryRow* row : shell->sidebar()->entries()) {
            labels.append(row->entry().label);
        }
        // Guards against a sidebar that is empty or cut short, with which the loop below would
        // pass after checking little or nothing.
        QVERIFY(labels.contains(QStringLiteral("Dashboard")) && labels.contains(QStringLiteral("All features")));
        for (const QString& label : labels) {
            // Cleared for each entry, so that a message is reported under the page that caused it.
            _warnings.clear();
            velk::ui::SidebarEntryRow* row = entry(label);
            QVERIFY2(row && row->isVisible(), qPrintable(label));
            // Entries below the fold cannot be hit by a click until the list has been scrolled to
            // them.
            scrollIntoView(row);
            clickThroughWindow(row);
            QTRY_VERIFY2(entry(label) && entry(label)->selected(), qPrintable(label));
            settle();
            // The content area alone is judged: in a picture of the whole window the sidebar would
            // supply other colours and hide a blank page.
            const QImage page = shell->contentArea()->grab().toImage();
            velk::testing::saveScreenshot(window()->grab().toImage(), screenshotName(label));
            QVERIFY2(!oneColour(page), qPrintable(label));
            QVERIFY2(_warnings.isEmpty(), qPrintable(label + QStringLiteral(": ") + _warnings.join(QLatin1Char('\n'))));
            QVERIFY2(!showsStandIn(shell->contentArea()), qPrintable(label));
            if (label == QLatin1String("Order flow")) {
                QVERIFY(shell->contentArea()->findChild<QWidget*>(QStringLiteral("order-flow-studio")));
            }
        }
    }

    // The order-flow screen's help opens over the page by a click through the
    // window and closes with Escape, in the theme of the page it opened from.
    void orderFlowHelpOpensFromItsPage()
    {
        _warnings.clear();
        QTRY_VERIFY(entry(QStringLiteral("Order flow")));
        scrollIntoView(entry(QStringLiteral("Order flow")));
        clickThroughWindow(entry(QStringLiteral("Order flow")));
        QWidget* help = nullptr;
        QTRY_VERIFY((help = visibleChild(QStringLiteral("flow-help"))));
        settle();
        clickThroughWindow(help);
        // The sheet lies over the whole window.
        const auto shownSheet = [this]() -> QWidget* {
            // The search starts at the window and not at the page, because the sheet covers the
            // sidebar too. It looks at visibility, since a closed sheet may still exist for a
            // moment.
            for (QWidget* widget : window()->findChildren<QWidget*>(QStringLiteral("flow-help-sheet")))
                if (widget->isVisible())
                    return widget;
            return nullptr;
        };
        QWidget* sheet = nullptr;
        QTRY_VERIFY((sheet = shownSheet()));
        settle();
        velk::testing::saveScreenshot(window()->grab().toImage(), QStringLiteral("tour-order-flow-help"));
        QVERIFY(!oneColour(sheet->grab().toImage()));
        // Escape goes to the focused control, as a real key press would, and to the sheet itself
        // when nothing has the focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
        QTRY_VERIFY(!shownSheet());
        QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
    }

    // The strategy library opens a strategy's research page and goes back to its cards.
    void strategyResearchOpensThroughTheLibrary()
    {
        _warnings.clear();
        velk::ui::SidebarEntryRow* row = entry(QStringLiteral("Strategy research"));
        QVERIFY(row);
        scrollIntoView(row);
        clickThroughWindow(row);
        velk::ui::CompanyStrategyLibrary* library = nullptr;
        QTRY_VERIFY((library = sample()->shell()->contentArea()->findChild<velk::ui::CompanyStrategyLibrary*>())
                    && library->isVisible());
        // The same pointer is used again after going back, so this test relies on the library
        // keeping its cards alive while the research page is shown.
        QPushButton* open = library->findChild<QPushButton*>(QStringLiteral("company-strategy-open-quenzar-premium"));
        QTRY_VERIFY(open && open->isVisible());
        clickThroughWindow(open);
        QTRY_VERIFY(library->researchPage() && library->researchPage()->isVisible());
        settle();
        velk::testing::saveScreenshot(window()->grab().toImage(), QStringLiteral("tour_strategy_premium"));
        // The page must have been opened for the card that was clicked, not merely opened.
        QCOMPARE(library->researchPage()->companyStrategy(), QStringLiteral("quenzar-premium"));
        QVERIFY(!oneColour(library->researchPage()->grab().toImage()));
        // The sample runs no research: the page says why.
        clickThroughWindow(library->researchPage()->runButton());
        QTRY_VERIFY(library->researchPage()->errorLine()->isVisible());
        QCOMPARE(library->researchPage()->errorLine()->text(),
                 QStringLiteral("Sign in to run research with provider history."));
        QPushButton* back = library->findChild<QPushButton*>(QStringLiteral("company-strategies-back"));
        QVERIFY(back);
        clickThroughWindow(back);
        // Going back has to drop the research page, so that the library returns null for it, and
        // bring the same card into view again.
        QTRY_VERIFY(!library->researchPage() && open->isVisible());
        QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
    }

    // A line drawn on the terminal's chart is still there after the member
    // went to another page and came back, and the saved preferences carry it.
    void terminalDrawingSurvivesLeavingThePage()
    {
        _warnings.clear();
        openEntry(QStringLiteral("Terminal"));
        velk::ui::chart_terminal::TerminalPage* page = nullptr;
        QWidget* canvas = nullptr;
        QTRY_VERIFY((page = shownTerminal()) && (canvas = visibleChild(QStringLiteral("terminal-canvas-chart"))));
        // The canvas can exist before the layout has given it its size; the tap below is worked
        // out from that size.
        QTRY_VERIFY(canvas->width() > 200);
        settle();
        // Counted first, so that the test holds whether or not the sample starts with drawings.
        const std::size_t before = page->state()._nativeDrawings.size();
        QToolButton* horizontal = nullptr;
        QTRY_VERIFY((horizontal = visibleButton(QStringLiteral("terminal-tool-horizontal"))));
        clickThroughWindow(horizontal);
        // The tap may come only after the tool has been taken up, otherwise it would be an
        // ordinary click on the chart.
        QTRY_COMPARE(page->state()._tool, QStringLiteral("horizontal"));
        // Multiplying before dividing keeps the whole-number result exact: on a canvas of 1000 by
        // 500 the tap falls at 400, 300. It is then moved into the window's coordinates, as the
        // event is sent to the window.
        const QPoint tap = canvas->mapTo(window(), QPoint(canvas->width() * 2 / 5, canvas->height() * 3 / 5));
        QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, {}, tap);
        QTRY_COMPARE(page->state()._nativeDrawings.size(), before + 1);

        openEntry(QStringLiteral("Dashboard"));
        settle();
        openEntry(QStringLiteral("Terminal"));
        // Looked up anew, since the page that was left may have been destroyed and replaced by
        // another.
        QTRY_VERIFY((page = shownTerminal()));
        settle();
        QTRY_COMPARE(page->state()._nativeDrawings.size(), before + 1);
        // The drawings are also read from the store's document, under "chart" and
        // "nativeDrawings". A drawing held in the page's state alone would pass the check above
        // but not this one.
        const velk::Json stored = sample()->store().document(QStringLiteral("preferences"));
        QCOMPARE(velk::models::objects(velk::models::field(stored, "chart"), "nativeDrawings").size(), before + 1);
        velk::testing::saveScreenshot(window()->grab().toImage(), QStringLiteral("tour_terminal_drawing_kept"));
        QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
    }

    // The header's bell shows the notifications page itself, whose sentence
    // and heading read in the theme's ink in both themes; no window says
    // that something is not available.
    void theBellShowsTheNotificationsPageInBothThemes()
    {
        // Light comes first, so the second round crosses over to dark with the page already
        // visited. The test ends in the dark theme; later tests choose their own.
        for (const bool dark : {false, true}) {
            _warnings.clear();
            setDark(dark);
            QWidget* bell = shownAnywhere<QWidget>(QStringLiteral("desktop-notifications"));
            QVERIFY(bell);
            clickThroughWindow(bell);
            velk::ui::MemberNotificationsPage* page = nullptr;
            QTRY_VERIFY((page = sample()->shell()->contentArea()->findChild<velk::ui::MemberNotificationsPage*>())
                        && page->isVisible());
            QLabel* headline = nullptr;
            QTRY_VERIFY((headline = shownLabel(page, QStringLiteral("Notifications are getting ready"))));
            settle();
            // Cut from the window's picture before the screenshot and the checks, so they judge
            // the sentence in its place on the page.
            const QImage picture = shownPicture(headline);
            velk::testing::saveScreenshot(window()->grab().toImage(),
                                          QStringLiteral("tour_notifications_") + (dark ? u"dark" : u"light"));
            // Letters are thin and their edges blend into the ground, so the tolerance is wide and
            // just over 20 pixels suffice. Text drawn in the other theme's ink would fall short of
            // that.
            QVERIFY2(pixelsNear(picture, velk::ui::themeOf(headline).ink(), picture.width(), 60) > 20,
                     dark ? "dark" : "light");
            QVERIFY(!showsStandIn(window()));
            QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
        }
    }

    // Each sample screen without data says in one sentence that it needs a
    // signed-in account, and offers no wait or retry that could not end.
    void sampleScreensSayTheyNeedASignedInAccount()
    {
        _warnings.clear();
        // The expected sentences are taken from the pages' own constants, so a change of wording
        // needs no change here.
        const QList<std::pair<QString, QString>> screens{
            {QStringLiteral("Order flow"), velk::order_flow::OrderFlowStudioPage::sampleSentence},
            {QStringLiteral("Scale Up"), velk::ui::scale_up::ScaleUpPage::signInSentence},
            {QStringLiteral("Getting started"), velk::ui::AccountSetupCard::signInSentence},
            {QStringLiteral("MT5 Connection"), velk::ui::AccountSetupCard::signInSentence}};
        for (const auto& [label, sentence] : screens) {
            openEntry(label);
            QWidget* area = sample()->shell()->contentArea();
            QTRY_VERIFY2(shownLabel(area, sentence), qPrintable(label));
            settle();
            for (QAbstractButton* button : area->findChildren<QAbstractButton*>()) {
                const QString text = button->text();
                // A hidden button does not count. "Retry" is matched at the start, so that a
                // longer caption such as "Retry now" is caught too, while "Refresh" has to be the
                // whole text.
                QVERIFY2(!button->isVisible() || !(text.startsWith(QStringLiteral("Retry")) || text == u"Refresh"),
                         qPrintable(label + QStringLiteral(": ") + text));
            }
            // A skeleton left standing would look like loading that is still going on, though the
            // sample has nothing to load.
            QVERIFY2(!visibleIn<QWidget>(area, QStringLiteral("setup-read-skeleton")), qPrintable(label));
        }
        QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
    }

    // My Account in the sample says once, in the pill at the top of the page,
    // that it shows sample data: the overview below it adds no second notice.
    void myAccountSaysOnceThatItShowsSampleData()
    {
        _warnings.clear();
        for (const bool dark : {false, true}) {
            setDark(dark);
            openEntry(QStringLiteral("My Account"));
            QWidget* area = sample()->shell()->contentArea();
            QTRY_VERIFY(visibleIn<velk::ui::AccountOverview>(area, QString()));
            settle();
            velk::testing::saveScreenshot(window()->grab().toImage(),
                                          dark ? QStringLiteral("tour_my_account_dark") : QStringLiteral("tour_my_account"));
            // Visible labels with the pill's exact text are gathered wherever they stand in the
            // page, so a second notice is counted even if it is not a pill.
            QList<QLabel*> said;
            for (QLabel* label : area->findChildren<QLabel*>())
                if (label->isVisible() && label->text() == velk::ui::NativeTools::previewPill)
                    said.append(label);
            QCOMPARE(said.size(), 1);
            // The one label found also has to sit directly inside the pill of the expected name;
            // the count alone would accept the sentence anywhere.
            auto* pill = qobject_cast<velk::ui::Pill*>(said.first()->parentWidget());
            QVERIFY(pill && pill->objectName() == QLatin1String("native-tools-preview"));
        }
        setDark(false);
        QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
    }

    // Strategy research's date picker draws its days in the theme's ink on
    // the dialog's colour, and its chosen day in the accent, in both themes.
    void researchDatePickerReadsInBothThemes()
    {
        for (const bool dark : {false, true}) {
            _warnings.clear();
            setDark(dark);
            openEntry(QStringLiteral("Strategy research"));
            velk::ui::CompanyStrategyLibrary* library = nullptr;
            QTRY_VERIFY((library = sample()->shell()->contentArea()->findChild<velk::ui::CompanyStrategyLibrary*>())
                        && library->isVisible());
            QPushButton* open = nullptr;
            QTRY_VERIFY((open = library->findChild<QPushButton*>(QStringLiteral("company-strategy-open-quenzar-premium")))
                        && open->isVisible());
            clickThroughWindow(open);
            QTRY_VERIFY(library->researchPage() && library->researchPage()->isVisible());
            QPushButton* from = nullptr;
            // Found by the start of its caption, since the rest of it differs with the chosen
            // date.
            QTRY_VERIFY((from = shownButtonStartingWith(library->researchPage(), QStringLiteral("From "))));
            clickThroughWindow(from);
            QCalendarWidget* calendar = nullptr;
            QTRY_VERIFY((calendar = shownCalendar()));
            settle();
            QWidget* dialog = calendar->window();
            // The dialog is grabbed and the calendar cut out of it, so the picture includes the
            // dialog's ground wherever the calendar leaves it showing. A calendar grabbed on its
            // own could not prove how the two look together.
            const QImage picture =
                dialog->grab().toImage().copy(QRect(calendar->mapTo(dialog, QPoint()), calendar->size()));
            velk::testing::saveScreenshot(picture, QStringLiteral("tour_research_dates_") + (dark ? u"dark" : u"light"));
            const velk::ui::VelkTheme& theme = velk::ui::themeOf(calendar);
            // Three measures work together: more than half of the area is the dialog's colour,
            // there is ink for the days, and there is accent for the chosen day. A calendar of 300
            // by 200 has 60000 pixels, so over 30000 must be ground.
            QVERIFY2(shareNear(picture, theme.dialog.color, 12) > 0.5, dark ? "dark ground" : "light ground");
            QVERIFY2(pixelsNear(picture, theme.ink(), picture.width(), 60) > 150, dark ? "dark days" : "light days");
            QVERIFY2(pixelsNear(picture, theme.scheme.primary, picture.width(), 30) > 100,
                     dark ? "dark chosen day" : "light chosen day");
            // The dialog is a separate window and gets the key itself. The wait that follows is
            // needed before the library behind it is clicked.
            QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
            QTRY_VERIFY(!shownCalendar());
            QPushButton* back = library->findChild<QPushButton*>(QStringLiteral("company-strategies-back"));
            QVERIFY(back);
            clickThroughWindow(back);
            QTRY_VERIFY(!library->researchPage());
            QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
        }
    }

    // The member menu's icons show in the theme's ink in both themes, and
    // the menu, like its glass panel, has one close button.
    void memberMenuIconsShowInBothThemes()
    {
        for (const bool dark : {false, true}) {
            _warnings.clear();
            setDark(dark);
            velk::ui::WindowBrand* brand = nullptr;
            // Hidden brands and those without an action leave the earlier pick in place, so the
            // last one that is shown and can be clicked is used.
            for (velk::ui::WindowBrand* shown : window()->findChildren<velk::ui::WindowBrand*>())
                brand = shown->isVisible() && shown->hasAction() ? shown : brand;
            QVERIFY(brand);
            clickThroughWindow(brand);
            velk::ui::VelkPanel* panel = nullptr;
            velk::ui::MemberMenu* menu = nullptr;
            QTRY_VERIFY((panel = shownPanel()) && (menu = panel->findChild<velk::ui::MemberMenu*>()));
            settle();
            const QImage picture = panel->grab().toImage();
            velk::testing::saveScreenshot(picture, QStringLiteral("tour_member_menu_") + (dark ? u"dark" : u"light"));
            const QColor ink = velk::ui::themeOf(menu).ink();
            // Counts the icons that were really measured. Rows that are hidden or do not lead with
            // a glyph are skipped, and without the count a menu of such rows would pass
            // unexamined.
            int checked = 0;
            for (velk::ui::MenuRow* row : menu->findChildren<velk::ui::MenuRow*>()) {
                auto* glyph = qobject_cast<velk::ui::IconGlyph*>(row->leading());
                if (!row->isVisible() || !glyph)
                    continue;
                // The icon is cut from the panel's picture at its place there, so an icon painted
                // elsewhere or covered up is not counted.
                const QImage icon = picture.copy(QRect(glyph->mapTo(panel, QPoint()), glyph->size()));
                QVERIFY2(pixelsNear(icon, ink, icon.width(), 60) > 8, qPrintable(row->title()));
                ++checked;
            }
            QVERIFY(checked >= 4);
            QCOMPARE(visibleCloseButtons(panel), 1);
            // The glass panel lies over the menu whole, with its own one close.
            auto* glass = menu->findChild<velk::ui::GlassAppearanceButton*>();
            QVERIFY(glass);
            const QImage glassIcon = picture.copy(QRect(glass->mapTo(panel, QPoint()), glass->size()));
            QVERIFY(pixelsNear(glassIcon, ink, glassIcon.width(), 60) > 8);
            // The panel is its own window, so the point is given in its coordinates and sent to
            // its handle.
            QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, glass->mapTo(panel, glass->rect().center()));
            velk::ui::VelkPanel* over = nullptr;
            // Waits until the panel on top is a different one; the member menu stays open
            // underneath.
            QTRY_VERIFY((over = topPanel()) && over != panel);
            settle();
            // The same rectangle means that nothing of the menu, its close button included, shows
            // around the glass panel.
            QCOMPARE(over->geometry(), panel->geometry());
            QCOMPARE(visibleCloseButtons(over), 1);
            // Escape closes one layer at a time: the first leaves the menu on top again, the
            // second leaves no panel. Each is awaited, so that the second key does not reach a
            // panel that is already closing.
            QTest::keyClick(over->windowHandle(), Qt::Key_Escape);
            QTRY_VERIFY(topPanel() == panel);
            QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
            QTRY_VERIFY(!shownPanel());
            QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
        }
    }

    // The trade dock's sides, disabled in the sample, look disabled in both
    // themes: no longer in their red and green.
    void disabledTradeSidesLookDisabledInBothThemes()
    {
        for (const bool dark : {false, true}) {
            _warnings.clear();
            setDark(dark);
            openEntry(QStringLiteral("Terminal"));
            for (const QString& key : {QStringLiteral("dock-sell"), QStringLiteral("dock-buy")}) {
                QPushButton* side = nullptr;
                QTRY_VERIFY2((side = shownAnywhere<QPushButton>(key)), qPrintable(key));
                QVERIFY(!side->isEnabled());
                settle();
                // Taken from the window's picture, so the button is judged with whatever ground
                // shows through its disabled state.
                const QImage picture = shownPicture(side);
                // The middle of the button's fill, away from its caption.
                const QImage fill = picture.copy(QRect(4, 4, 10, picture.height() - 8));
                // Saturation runs from 0 for grey to 255 for a pure colour, so a mean below 60 is
                // a muted fill whatever its hue. For a button 40 pixels high the sampled strip is
                // 10 wide and 32 high, starting at 4, 4.
                QVERIFY2(meanSaturation(fill) < 60, qPrintable(key + (dark ? u" dark" : u" light")));
            }
            velk::testing::saveScreenshot(window()->grab().toImage(),
                                          QStringLiteral("tour_terminal_sides_") + (dark ? u"dark" : u"light"));
            QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
        }
    }

    // A saved layout's name reads in the theme's ink on its card, in both themes.
    void savedLayoutNamesReadInBothThemes()
    {
        for (const bool dark : {false, true}) {
            _warnings.clear();
            setDark(dark);
            openEntry(QStringLiteral("Terminal"));
            QToolButton* layouts = nullptr;
            QTRY_VERIFY((layouts = visibleButton(QStringLiteral("terminal-rail-layouts"))));
            clickThroughWindow(layouts);
            velk::ui::VelkPanel* panel = nullptr;
            QTRY_VERIFY((panel = shownPanel()));
            // The card's name needs a saved layout to show. When none is listed, the current one
            // is saved first; the second round can then find the layout kept in the first.
            if (!visibleIn<QLabel>(panel, QStringLiteral("layout-name"))) {
                QPushButton* save = nullptr;
                QTRY_VERIFY((save = visibleIn<QPushButton>(panel, QStringLiteral("layout-save-current"))));
                QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, save->mapTo(panel, save->rect().center()));
                QPushButton* keep = nullptr;
                // The prompt may open in a window of its own, so its button is sought in the
                // visible windows of the program and not in the panel.
                QTRY_VERIFY((keep = shownAnywhere<QPushButton>(QStringLiteral("prompt-text-save"))));
                clickThroughWindow(keep);
            }
            QLabel* name = nullptr;
            QTRY_VERIFY((name = visibleIn<QLabel>(panel, QStringLiteral("layout-name"))));
            settle();
            // Just the name is cut out, so other text on the card cannot supply the ink that is
            // counted.
            const QImage picture = panel->grab().toImage().copy(QRect(name->mapTo(panel, QPoint()), name->size()));
            velk::testing::saveScreenshot(panel->grab().toImage(),
                                          QStringLiteral("tour_saved_layouts_") + (dark ? u"dark" : u"light"));
            QVERIFY2(pixelsNear(picture, velk::ui::themeOf(name).ink(), picture.width(), 60) > 20,
                     dark ? "dark" : "light");
            QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
            QTRY_VERIFY(!shownPanel());
            QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
        }
    }

    // Follows one chart through a drag, a wheel step, a drag while zoomed out, two studies, the
    // drawing rail and a drawn line. The stages build on each other: the camera, the studies and
    // the drawing left by one are what the next starts from, so they cannot be reordered freely.
    void chartFollowsInputThroughTheWindow()
    {
        _warnings.clear();
        clickThroughWindow(sample()->chartButton());
        SampleChartPage* page = nullptr;
        QTRY_VERIFY((page = qobject_cast<SampleChartPage*>(sample()->navigator()->top()->page())));
        velk::ui::NativeChartCandidateView* view = page->review()->chartView();
        QVERIFY(view);
        velk::ui::NativeChartArea* area = nullptr;
        QTRY_VERIFY((area = view->findChild<velk::ui::NativeChartArea*>()) && area->isVisible());
        velk::ui::NativeSceneLayer* scene = area->scene();
        // A render count above zero shows that the scene has painted at least once, and so has a
        // frame and a camera to ask for below.
        QTRY_VERIFY(scene->renderCount() > 0);
        settle();
        QVERIFY(!oneColour(page->grab().toImage()));

        // A drag repaints the pane on every move, before the button is let go;
        // the scene's own picture (without the crosshair that follows the
        // pointer) shows the moved candles.
        QWindow* handle = window()->windowHandle();
        QWidget* plot = area->plot();
        // Read through this pointer before and after each gesture, so the comparisons see the live
        // offset and number of bars. It relies on the renderer keeping the same camera for as long
        // as the test uses it.
        const velk::workspace::NativeChartCamera* camera = scene->renderer()->frame().view.data();
        QVERIFY(camera);
        const QImage before = scene->grab().toImage();
        const int rendersBefore = scene->renderCount();
        const double offsetBefore = camera->offset();
        const QPoint start = plot->mapTo(window(), QPoint(plot->width() / 2, plot->height() / 2));
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        // The pointer moves twice with the button held: the first move can be spent on recognising
        // the drag, and the second then surely has a drag to continue.
        QTest::mouseMove(handle, start + QPoint(30, 0));
        QTest::mouseMove(handle, start + QPoint(90, 0));
        // The outcomes are kept and checked only after the release below. A check that failed here
        // would leave the method at once, with the button still down for the tests that follow.
        const bool moved = QTest::qWaitFor([&] { return camera->offset() != offsetBefore; }, 2000);
        const bool repainted = QTest::qWaitFor([&] { return scene->renderCount() > rendersBefore; }, 1000);
        // Grabbed while the button is still held; a picture taken after the release could not tell
        // a repaint during the drag from one at its end.
        const QImage during = scene->grab().toImage();
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(90, 0));
        settle();
        QVERIFY(moved);
        QVERIFY2(repainted, "no repaint while the pointer is held");
        QVERIFY(during != before);

        // One wheel step zooms and repaints at once: the events already posted
        // are handled, and the visible range's report, due a little later, is not.
        const double barsBefore = camera->visibleBars();
        const int rendersBeforeWheel = scene->renderCount();
        // 120 is one notch of an ordinary wheel in Qt's units. The number of visible bars must
        // have changed by the time the call returns, so the zoom itself may not wait for a timer.
        wheelThroughWindow(plot, QPoint(plot->width() / 2, plot->height() / 2), 120);
        QVERIFY(camera->visibleBars() != barsBefore);
        // A few rounds, because handling one posted event can post another. They do not wait, so a
        // repaint left to a timer that is not yet due would be missed, which is the point of the
        // check.
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
        }
        QVERIFY2(scene->renderCount() > rendersBeforeWheel, "no repaint after a wheel step");
        settle();

        // Zoomed out and dragged again: candles laid straight into the
        // frame's pixels still show in the window, in the bull and bear
        // colours, at their new place.
        const QPoint centre(plot->width() / 2, plot->height() / 2);
        // Four notches out after one in leave the chart three notches wider than at the start,
        // which is why the number of bars must end above the one taken before the first wheel
        // step.
        for (int step = 0; step < 4; ++step) {
            wheelThroughWindow(plot, centre, -120);
        }
        settle();
        QVERIFY(camera->visibleBars() > barsBefore);
        const QImage zoomedOut = scene->grab().toImage();
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QTest::mouseMove(handle, start + QPoint(30, 0));
        QTest::mouseMove(handle, start + QPoint(60, 0));
        // The result of the wait is not used: whether the picture changed is decided by the
        // comparison after the release, so a timeout cannot leave the button held.
        QTest::qWaitFor([&] { return scene->grab().toImage() != zoomedOut; }, 2000);
        const QImage draggedOut = scene->grab().toImage();
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(60, 0));
        settle();
        QVERIFY(draggedOut != zoomedOut);
        // The grid's dotted lines stay where they are while the bars move
        // under them: the window's frames lay them from their pictures.
        QVERIFY(scene->renderer()->linePictures() > 0);
        velk::testing::saveScreenshot(draggedOut, screenshotName(QStringLiteral("chart zoomed out")));
        const velk::workspace::NativeChartAppearance& look = *scene->renderer()->frame().appearance;
        // The colours are read from the appearance the frame was painted with, so the test follows
        // the chart's settings. The tolerance of 8 is narrow, as a candle's fill is expected in
        // its own colour and not blended.
        for (const auto setting : {velk::workspace::NativeChartSetting::bullColor,
                                   velk::workspace::NativeChartSetting::bearColor}) {
            QVERIFY2(pixelsNear(draggedOut, velk::ui::nativeChartColor(look.text(setting)), draggedOut.width(), 8) > 20,
                     qPrintable(velk::workspace::nativeChartSettingKey(setting)));
        }

        // Two studies chosen in the picker, each in its own pane with its line.
        for (const QString& study : {QStringLiteral("Relative Strength Index"), QStringLiteral("Stochastic")}) {
            addStudy(view, study);
            // A check that fails inside the helper ends the helper and not this method, so the
            // test has to stop by itself before it looks for panes that were not made.
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        QList<velk::ui::NativePaneLayer*> panes;
        QTRY_VERIFY((panes = visiblePanes(view)).size() == 2);
        settle();
        for (velk::ui::NativePaneLayer* pane : panes) {
            // A pane can be shown before its study has been worked out; without a result there are
            // no plots to look for.
            QTRY_VERIFY(pane->frame() && pane->frame()->study.result());
            const velk::workspace::NativeStudyConfiguration& configuration = pane->frame()->study.configuration();
            const QImage picture = shownPicture(pane);
            velk::testing::saveScreenshot(picture, screenshotName(QStringLiteral("pane ") + configuration.name()));
            // The left half of the pane holds the plot only, not the axis badges.
            bool drawn = false;
            // A study can have several plots, and one that shows clearly is enough: drawn stays
            // true once a plot has more than 20 pixels near its colour. A plot without its own
            // appearance is sought in the default colour.
            for (const auto& [name, values] : pane->frame()->study.result()->plots()) {
                const velk::workspace::NativePlotAppearance* own = configuration.appearance().find(name);
                const QColor colour(own ? own->color() : velk::workspace::NativePlotAppearance().color());
                drawn = drawn || pixelsNear(picture, colour, picture.width() / 2, 40) > 20;
            }
            QVERIFY2(drawn, qPrintable(configuration.name()));
        }

        // The drawing rail's section button opens its flyout with its tools.
        velk::ui::NativeDrawingToolbar* toolbar = area->findChild<velk::ui::NativeDrawingToolbar*>();
        QVERIFY(toolbar);
        velk::ui::NativeDrawingIconButton* patterns = toolbar->railButton(QStringLiteral("Patterns & Cycles"));
        QVERIFY(patterns && patterns->isVisible());
        clickThroughWindow(patterns);
        QTRY_VERIFY(toolbar->flyout()->isVisible());
        QVERIFY(!toolbar->rows().isEmpty());
        velk::testing::saveScreenshot(window()->grab().toImage(), QStringLiteral("tour_chart"));

        // A trend line drawn with the pointer follows the chart while it is
        // dragged: the window's frames lay it from its kept picture.
        clickThroughWindow(toolbar->railButton(QStringLiteral("Lines & Channels")));
        // The flyout was already open with another section, so the title is awaited first; rows
        // read too early would still be those of the old section.
        QTRY_COMPARE(toolbar->sectionTitle()->text(), QStringLiteral("Lines & Channels"));
        const QList<velk::ui::NativeDrawingToolRow*> rows = toolbar->rows();
        const auto trend = std::find_if(rows.cbegin(), rows.cend(), [](const velk::ui::NativeDrawingToolRow* row) {
            return row->toolId() == u"trend_line";
        });
        QVERIFY(trend != rows.cend());
        clickThroughWindow(*trend);
        velk::ui::NativeChartCandidateState* state = view->state();
        // As with the tap on the terminal, the gesture may start only once the tool has been taken
        // up.
        QTRY_COMPARE(state->tool, QStringLiteral("trend_line"));
        const qsizetype drawings = state->drawings.size();
        // The line runs from 30% across and 40% down to 60% across and 60% down. On a plot of 1000
        // by 500 that is from 300, 200 to 600, 300, which leaves the upper right free for the drag
        // that follows.
        const QPoint lineFrom = plot->mapTo(window(), QPoint(plot->width() * 3 / 10, plot->height() * 2 / 5));
        const QPoint lineTo = plot->mapTo(window(), QPoint(plot->width() * 6 / 10, plot->height() * 3 / 5));
        QTest::mousePress(handle, Qt::LeftButton, {}, lineFrom);
        // A step halfway makes this a drag with a path and not a jump from press to release.
        QTest::mouseMove(handle, lineFrom + (lineTo - lineFrom) / 2);
        QTest::mouseMove(handle, lineTo);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, lineTo);
        QTRY_COMPARE(state->drawings.size(), drawings + 1);
        // After one line the tool falls back to the cursor. The drag below depends on it: with the
        // line tool still active it would draw a second line instead of moving the chart.
        QTRY_COMPARE(state->tool, QStringLiteral("cursor"));
        // Pressed away from the line, which a press on it would move instead;
        // a click there first lets the new line go, as a selected drawing
        // shows its handles and is painted afresh.
        const QPoint panFrom = plot->mapTo(window(), QPoint(plot->width() * 8 / 10, plot->height() / 5));
        QTest::mouseClick(handle, Qt::LeftButton, {}, panFrom);
        // The drag may begin only when nothing is selected, since the kept picture is what this
        // part wants to see in use.
        QTRY_VERIFY(!state->selectedDrawingId);
        settle();
        const QImage drawn = scene->grab().toImage();
        QTest::mousePress(handle, Qt::LeftButton, {}, panFrom);
        QTest::mouseMove(handle, panFrom + QPoint(30, 0));
        // The first move must have reached the picture before the second is sent, so that the two
        // are not merged into a single frame. The waits decide nothing themselves; the checks come
        // after the release.
        QTest::qWaitFor([&] { return scene->grab().toImage() != drawn; }, 2000);
        QTest::mouseMove(handle, panFrom + QPoint(60, 0));
        QTest::qWaitFor([&] { return scene->renderer()->keptDrawingsLaid() > 0; }, 2000);
        // Count and picture are both read while the button is held, as the scene may be painted in
        // full again once it is let go.
        const int laid = scene->renderer()->keptDrawingsLaid();
        const QImage draggedLine = scene->grab().toImage();
        QTest::mouseRelease(handle, Qt::LeftButton, {}, panFrom + QPoint(60, 0));
        settle();
        QVERIFY(draggedLine != drawn);
        QVERIFY(laid > 0);
        // The last drawing is the line just made. Its own colour is sought, since the candles
        // alone would already make the picture differ from the one before.
        QVERIFY2(pixelsNear(draggedLine, QColor(state->drawings.last()->color()), draggedLine.width(), 40) > 20,
                 "the trend line does not show while the chart is dragged");
        velk::testing::saveScreenshot(draggedLine, screenshotName(QStringLiteral("chart dragged with a line")));
        QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));

        // Leaves through the page's own back button, so that the way back is tested here and not
        // left to the cleanup.
        clickThroughWindow(page->backButton());
        QTRY_COMPARE(sample()->navigator()->depth(), 1);
    }

    // Switches to dark through the sidebar, then looks at a journal note and at three sheets
    // opened from the terminal. The theme stays dark when the test ends.
    void sheetsOfTheTerminalAreDarkInDarkMode()
    {
        _warnings.clear();
        velk::workspace::VelkStore& store = sample()->store();
        // The button toggles, so it is pressed only from the light theme; a press while already
        // dark would turn the light theme on.
        if (!store.dark()) {
            auto* appearance = sample()->shell()->findChild<QToolButton*>(QStringLiteral("sidebar-appearance"));
            QVERIFY(appearance);
            clickThroughWindow(appearance);
            QTRY_VERIFY(store.dark());
        }
        // A page shown while the appearance changed writes in the dark ink.
        QTRY_VERIFY(entry(QStringLiteral("Journal")));
        clickThroughWindow(entry(QStringLiteral("Journal")));
        QWidget* note = nullptr;
        QTRY_VERIFY((note = visibleChild(QStringLiteral("journal-entry-note"))));
        settle();
        // The note is cut from the window's picture, so its ink is judged against the page it
        // really stands on.
        const QImage written = shownPicture(note);
        QVERIFY2(pixelsNear(written, velk::ui::themeOf(note).ink(), written.width(), 40) > 20, "journal note");

        QTRY_VERIFY(entry(QStringLiteral("Terminal")));
        clickThroughWindow(entry(QStringLiteral("Terminal")));
        QTRY_VERIFY(entry(QStringLiteral("Terminal")) && entry(QStringLiteral("Terminal"))->selected());
        settle();
        for (const QString& key : {QStringLiteral("terminal-rail-indicators"), QStringLiteral("terminal-rail-layouts"),
                                   QStringLiteral("terminal-chart-alerts")}) {
            QToolButton* button = nullptr;
            QTRY_VERIFY2((button = visibleButton(key)), qPrintable(key));
            clickThroughWindow(button);
            velk::ui::VelkPanel* panel = nullptr;
            QTRY_VERIFY2((panel = shownPanel()), qPrintable(key));
            settle();
            const QImage picture = panel->grab().toImage();
            velk::testing::saveScreenshot(picture, screenshotName(QStringLiteral("dark ") + key));
            // Over 60% of the sheet has to be dark, which leaves room for text, icons and accents
            // but not for a light ground.
            QVERIFY2(darkShare(picture) > 0.6, qPrintable(key));
            // Escape closes a sheet, whichever close button it shows.
            QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
            QTRY_VERIFY2(!shownPanel(), qPrintable(key));
        }
        QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
    }

private:
    // Valid from the setup until the program is dropped in the final cleanup; no helper that uses
    // it may be called outside that time.
    QWidget* window() const { return _program->window(); }

    // Whether the focused control is ringed: the ring stands around it, and
    // its top edge shows in the theme's primary colour in the window's picture.
    bool ringsFocus() const
    {
        // The reason for a false answer is logged, because the checks that call this would
        // otherwise report no more than that it was false.
        QWidget* focused = QApplication::focusWidget();
        auto* ring = window()->findChild<QWidget*>(QStringLiteral("velk-focus-ring"));
        if (!focused || !ring || !ring->isVisible()) {
            qWarning("no focus ring is shown");
            return false;
        }
        // The control's corner is mapped into the window, while the ring gives its geometry in its
        // parent's coordinates. The comparison therefore relies on the ring being a direct child
        // of the window.
        const QRect box(focused->mapTo(window(), QPoint()), focused->size());
        const QRect around = ring->geometry();
        if (!around.contains(box)) {
            qWarning("the ring does not stand around the focused control");
            return false;
        }
        // Takes the ring's two top rows of pixels, so the strip holds twice the ring's width.
        const QImage edge = window()->grab().toImage().copy(around.left(), around.top(), around.width(), 2);
        const int inked = pixelsNear(edge, velk::ui::themeOf(focused).scheme.primary, edge.width(), 60);
        // At least half of the strip must be in the primary colour. For a ring 200 wide the strip
        // has 400 pixels and 200 are needed, which leaves room for rounded corners and softened
        // edges.
        if (inked < edge.width()) {
            qWarning("the ring's edge shows %d of %d pixels", inked, 2 * edge.width());
            return false;
        }
        return true;
    }
    // Found afresh on each call, and null until the sample has been entered, which the setup waits
    // for.
    SampleWorkspace* sample() const { return window()->findChild<SampleWorkspace*>(); }

    // Builds the object name from the label, as in "sidebar-entry-Terminal", and gives null when
    // no such row is shown. The row should not be kept past a navigation, which replaces it;
    // callers ask again by label.
    velk::ui::SidebarEntryRow* entry(const QString& label) const
    {
        return shownChild<velk::ui::SidebarEntryRow>(sample()->shell(), QStringLiteral("sidebar-entry-") + label);
    }

    // Goes to a sidebar entry as a member does and waits for it to be the selected one.
    void openEntry(const QString& label)
    {
        velk::ui::SidebarEntryRow* row = nullptr;
        // The lambda runs again until the row can be hit. Scrolling may let events run that
        // rebuild the list, so the row is looked up a second time before the pointer test. A
        // failure in here ends this helper alone; the test is marked as failed, but the caller
        // goes on.
        QTRY_VERIFY2([&] {
            if (!(row = entry(label)))
                return false;
            scrollIntoView(row);
            return (row = entry(label)) && pointerReaches(row);
        }(), qPrintable(label));
        clickThroughWindow(row);
        QTRY_VERIFY2(entry(label) && entry(label)->selected(), qPrintable(label));
    }

    // Switches the sample's appearance with the sidebar's button.
    void setDark(bool dark)
    {
        velk::workspace::VelkStore& store = sample()->store();
        // The button toggles, so pressing it when the theme is already right would switch to the
        // wrong one.
        if (store.dark() == dark)
            return;
        auto* appearance = sample()->shell()->findChild<QToolButton*>(QStringLiteral("sidebar-appearance"));
        QVERIFY(appearance);
        clickThroughWindow(appearance);
        QTRY_COMPARE(store.dark(), dark);
        // The pages repaint and may rebuild after the switch; callers can take pictures straight
        // after this returns.
        settle();
    }

    // The markets of the open positions that the Positions page lists.
    static QStringList shownPositionMarkets(const QWidget* area)
    {
        QStringList markets;
        // Takes the pair from the badge's identity instead of parsing a text. A row without a
        // market label adds nothing, and repeated markets are kept, one for each row.
        for (QWidget* row : area->findChildren<QWidget*>(QStringLiteral("positions-sample-row")))
            if (row->isVisible())
                if (auto* label = row->findChild<velk::ui::MarketLabel*>())
                    markets.append(label->badge()->identity().pair);
        return markets;
    }

    // The markets of the closed trades that the History page's table lists.
    static QStringList shownHistoryMarkets(const QWidget* area)
    {
        QStringList markets;
        // Anchored at both ends, so "history-symbol-12" matches while a longer name that merely
        // contains it does not.
        const QRegularExpression symbol(QStringLiteral("^history-symbol-\\d+$"));
        for (QWidget* table : area->findChildren<QWidget*>(QStringLiteral("history-trade-table")))
            if (table->isVisible())
                for (QLabel* label : table->findChildren<QLabel*>(symbol))
                    markets.append(velk::ui::marketIdentity(label->text()).pair);
        return markets;
    }

    // The markets of the rows the blotter shows, in its order.
    static QStringList shownBlotterMarkets(const QWidget* blotter)
    {
        QStringList markets;
        // Walks the numbered rows from 0 and stops at the first that is missing or hidden, so it
        // relies on the shown rows being numbered without gaps. If rows 0 and 1 are visible and
        // row 2 is hidden, two markets are returned.
        for (int index = 0;; ++index) {
            QWidget* row = blotter->findChild<QWidget*>(QStringLiteral("blotter-row-%1").arg(index));
            if (!row || !row->isVisible())
                return markets;
            auto* symbol = row->findChild<velk::ui::ElidedText*>(QStringLiteral("blotter-symbol"));
            // A row without its symbol adds an empty entry instead of being skipped, so the number
            // of entries still equals the number of rows and the comparison shows the odd one.
            markets.append(symbol ? velk::ui::marketIdentity(symbol->text()).pair : QString());
        }
    }

    // Looks through the terminal pages and takes the visible one, as a page that has been left may
    // still be around hidden. Null while none is shown, so callers retry it.
    velk::ui::chart_terminal::TerminalPage* shownTerminal() const
    {
        for (auto* page : sample()->findChildren<velk::ui::chart_terminal::TerminalPage*>())
            if (page->isVisible())
                return page;
        return nullptr;
    }

    // Compares the whole text, so a sentence that is merely part of a longer label is not found.
    // Null when there is none, which lets callers wait on it.
    static QLabel* shownLabel(const QWidget* in, const QString& text)
    {
        for (QLabel* label : in->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == text)
                return label;
        return nullptr;
    }

    // For buttons whose caption has a fixed beginning and a changing end.
    static QPushButton* shownButtonStartingWith(const QWidget* in, const QString& start)
    {
        for (QPushButton* button : in->findChildren<QPushButton*>())
            if (button->isVisible() && button->text().startsWith(start))
                return button;
        return nullptr;
    }

    // Popups are windows of their own and are not found below the sample, so the search runs over
    // the program's top-level windows.
    static QMenu* shownMenu()
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible())
                return menu;
        return nullptr;
    }

    // The calendar may sit at any depth in its dialog, so each top-level window is searched
    // through. Null means that no picker is open, which callers use to wait for it to close.
    static QCalendarWidget* shownCalendar()
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QCalendarWidget* calendar : top->findChildren<QCalendarWidget*>())
                if (calendar->isVisible())
                    return calendar;
        return nullptr;
    }

    // The panel shown on top, when one or more are.
    static velk::ui::VelkPanel* topPanel()
    {
        velk::ui::VelkPanel* top = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<velk::ui::VelkPanel*>(widget); panel && panel->isVisible())
                top = panel->isActiveWindow() || !top ? panel : top;
        return top;
    }

    // The close buttons a member sees in a panel.
    static int visibleCloseButtons(const QWidget* panel)
    {
        int count = 0;
        for (QToolButton* button : panel->findChildren<QToolButton*>())
            count += button->isVisible() && button->toolTip().startsWith(QStringLiteral("Close")) ? 1 : 0;
        return count;
    }

    // Names can be shared by several widgets, some of them hidden, so the first visible one of the
    // right type is returned, or null. Callers give the widget type, which has to be one that
    // findChildren accepts.
    template <class Widget>
    static Widget* visibleIn(const QWidget* in, const QString& key)
    {
        for (Widget* widget : in->findChildren<Widget*>(key))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }

    // A shown widget of the key in any of the program's windows.
    template <class Widget>
    static Widget* shownAnywhere(const QString& key)
    {
        // Hidden windows are passed over, and the first match ends the search, so a name shown in
        // two windows at once gives the one whose window is listed first.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                if (Widget* found = visibleIn<Widget>(top, key))
                    return found;
        return nullptr;
    }

    // Searches the sample alone; parts in panels, menus or dialogs with windows of their own need
    // shownAnywhere or visibleIn.
    QWidget* visibleChild(const QString& key) const
    {
        for (QWidget* widget : sample()->findChildren<QWidget*>(key)) {
            if (widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }

    QToolButton* visibleButton(const QString& key) const
    {
        for (QToolButton* button : sample()->findChildren<QToolButton*>(key)) {
            if (button->isVisible()) {
                return button;
            }
        }
        return nullptr;
    }

    // What the window shows of a widget: painted in its place in the window
    // (a widget grabbed on its own paints at offset 0, where a painter that
    // gets its place wrong still draws right).
    QImage shownPicture(const QWidget* widget) const
    {
        // The picture holds the window and what is laid inside it; separate windows such as panels
        // are not part of it. Place and size are used as image pixels directly, which fits a desk
        // where one unit is one pixel.
        return window()->grab().toImage().copy(QRect(widget->mapTo(window(), QPoint()), widget->size()));
    }

    static QList<velk::ui::NativePaneLayer*> visiblePanes(const QWidget* view)
    {
        QList<velk::ui::NativePaneLayer*> panes;
        for (velk::ui::NativePaneLayer* pane : view->findChildren<velk::ui::NativePaneLayer*>()) {
            if (pane->isVisible()) {
                panes.append(pane);
            }
        }
        return panes;
    }

    // Opens the chart's study picker, types the name into its search field
    // and clicks the first row.
    static void addStudy(velk::ui::NativeChartCandidateView* view, const QString& name)
    {
        // Several views can carry a button of this name; the last visible one is used.
        QAbstractButton* indicators = nullptr;
        for (QAbstractButton* button : view->findChildren<QAbstractButton*>(QStringLiteral("chart-indicators"))) {
            if (button->isVisible()) {
                indicators = button;
            }
        }
        QVERIFY(indicators);
        clickThroughWindow(indicators);
        velk::ui::VelkPanel* panel = nullptr;
        velk::ui::NativeStudyPicker* picker = nullptr;
        QTRY_VERIFY((panel = shownPanel()) && (picker = panel->findChild<velk::ui::NativeStudyPicker*>()));
        // The letters are sent to the panel's window and land in whatever has the focus there, so
        // typing has to wait for the search field.
        QTRY_VERIFY(picker->searchField()->hasFocus());
        for (const QChar letter : name) {
            // Sent one by one as key presses, so the list filters as it would for a typing member.
            // The conversion limits the names to Latin-1 characters.
            QTest::keyClick(panel->windowHandle(), letter.toLatin1());
        }
        // The wanted study has to be first before the first row is clicked; while the filter is
        // still catching up, that row could be another study.
        QTRY_VERIFY(!picker->shownNames().isEmpty() && picker->shownNames().first() == name);
        QListWidget* list = picker->list();
        const QPoint row = list->visualItemRect(list->item(0)).center();
        // The row's rectangle is in the coordinates of the list's viewport, not of the list
        // itself, so the point is mapped from the viewport to the panel.
        QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, list->viewport()->mapTo(panel, row));
        // Choosing a study closes the picker. Waiting for that lets the next call find the chart's
        // button free again.
        QTRY_VERIFY(!shownPanel());
    }

    // Lets the pages' short timers and rebuilds run, as a person's pause would.
    static void settle() { QTest::qWait(250); }

    // Members are destroyed in reverse order, so the service and the folder outlive the program
    // that uses them. The log is declared after the program and would go before it, which is why
    // the final cleanup drops the program itself.
    FakeService _fake;
    QTemporaryDir _support;
    std::unique_ptr<velk::host::DesktopProgram> _program;
    velk::testing::TourWarnings _log;
    // A reference to the log's own list and not a copy: clearing it empties the log, and new
    // messages show up here. It has to stay declared after the log it refers to.
    QStringList& _warnings = _log.list();
};

// The program opens at its design size on a desk as large as a laptop's.
int runProgramTourTest(int argc, char* argv[])
{
    // The desk's size sets the room the window opens in, and with it the layout and the pictures;
    // the small-window test goes below it on purpose.
    return velk::testing::runOnOffscreenDesk<ProgramTourTest>(argc, argv, QSize(1440, 900));
}

VELK_TEST_CUSTOM_MAIN(runProgramTourTest)

#include "test_program_tour.moc"
