#include "tests/workspace/ui/chrome/chrome_test_host.h"
#include "tests/workspace/ui/desktop/desktop_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/chrome/window_frame.h"
#include "workspace/ui/desktop/desktop_header.h"
#include "workspace/ui/desktop/desktop_sidebar.h"
#include "workspace/ui/desktop/original_velk_shell.h"
#include "workspace/ui/shell/workspace_exit.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/shell/workspace_pages.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::ui;

namespace {

class TestOriginalVelkShell : public QObject {
    Q_OBJECT

    testing::DesktopFixture d;
    // The parent widget owns the shell. The guarded pointer turns null when a test deletes the
    // shell itself, so the delete in cleanup() then does nothing.
    QPointer<OriginalVelkShell> shell;
    // What the host's page builder was asked, and the paths it answers.
    QStringList hostAsked;
    // Filled before open() by tests that want the host to supply a page. A path missing here is
    // still recorded in hostAsked but gets no page.
    QStringList hostAnswers;
    int exits = 0;

    // Builds the shell inside the given place, or in the fixture's place when none is given;
    // either one needs a layout already. Events are processed before returning so that sizes and
    // the first page can be checked at once.
    OriginalVelkShell* open(const QString& path = QStringLiteral("/app/overview"), std::function<void()> exit = {},
                            QPointer<VelkWindow> window = {}, QWidget* place = nullptr)
    {
        workspace::ShellInputs inputs;
        inputs.initialPath = path;
        inputs.extraPageBuilder = [this](QObject* context, const QString& asked) -> QObject* {
            hostAsked << asked;
            // A null answer makes the shell fall back to its own page table, which is how most
            // tests get a WorkspacePageStandIn.
            if (!hostAnswers.contains(asked))
                return nullptr;
            // The page is parented to the context the shell passes in, so nothing here has to
            // delete it.
            auto* page = new QWidget(qobject_cast<QWidget*>(context));
            page->setObjectName(QStringLiteral("host-page"));
            return page;
        };
        OriginalVelkShellServices services{d.f.clock.get(), d.lifecycle.get(), d.f.clock.get(), window};
        QWidget* parent = place ? place : d.shellPlace;
        shell = new OriginalVelkShell(*d.f.store, inputs, std::move(exit), services, parent);
        parent->layout()->addWidget(shell);
        QCoreApplication::processEvents();
        return shell;
    }

    QWidget* frame() const { return shell->findChild<QWidget*>(QStringLiteral("desktop-shell-frame")); }

    // Sends the press straight to the shell's frame, so these tests need neither an active window
    // nor keyboard focus. The path of a typed key through the window is covered by
    // escLeavesFocusModeWhereverFocusSits().
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}, bool repeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, k, mods, QString(), repeat);
        QApplication::sendEvent(frame(), &press);
        QCoreApplication::processEvents();
    }

    void resizeWindow(int width, int height = 800)
    {
        // The new size reaches the shell through the layout, so the helper waits for the shell's
        // width before a test measures its parts.
        d.window->resize(width, height);
        QTRY_COMPARE(shell->width(), width);
        QCoreApplication::processEvents();
    }

    // The shell on the terminal inside a window frame, as the program shows
    // it; the frame is the caller's.
    WindowFrame* openInFrame(VelkWindow& window, bool custom)
    {
        // The window has to finish starting before custom() is read, since that answer decides
        // whether the frame matches the data row.
        testing::awaitTask(window.start());
        // Null tells the caller that the window did not take the requested kind of frame; the
        // tests check for it before touching the shell.
        if (window.custom() != custom)
            return nullptr;
        // The navigator's home moves into a window frame.
        auto* root = new WindowFrame(&window, nullptr);
        applyVelkTheme(root, velkTheme(false, true));
        new FakePlatformSettings(root);
        // The shell needs a parent with a layout, so a plain widget without margins is put into
        // the frame. The shell then spans the full 1280 pixels.
        auto* place = new QWidget;
        new QVBoxLayout(place);
        place->layout()->setContentsMargins(0, 0, 0, 0);
        root->setChild(place);
        root->resize(1280, 800);
        root->show();
        if (!QTest::qWaitForWindowExposed(root))
            return root;
        open(QStringLiteral("/app/terminal"), {}, &window, place);
        QCoreApplication::processEvents();
        return root;
    }

    WorkspacePageStandIn* standIn(int section) const
    {
        HeldPage* held = shell->heldPage(section);
        return held ? qobject_cast<WorkspacePageStandIn*>(held->page()) : nullptr;
    }

    // Reads the saved preferences and not the widgets, so a test can tell a stored choice from one
    // that is only on screen.
    Json layout() const { return models::object(d.f.storedPreferences(), "desktopLayout"); }

    // Passing no share keeps the one a test stored beforehand. The terminal's sidebar is 64 wide,
    // so callers pass 64 plus the content width they want: 64 + 900 gives a content area of 900.
    void showStudio(int windowWidth)
    {
        d.f.store->setDesktopTerminalStudio(std::nullopt, true);
        open(QStringLiteral("/app/terminal"));
        resizeWindow(windowWidth);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(d.start()); }
    void init()
    {
        d.reset();
        // With reduced motion the sidebar takes its final width at once, so tests can compare
        // widths right after a key. The animation test switches it back on before opening.
        d.settings->setReducedMotion(true);
        hostAsked.clear();
        hostAnswers.clear();
        exits = 0;
        QVERIFY(d.show());
    }
    void cleanup()
    {
        // The shell was built on the fixture's store and clock, so it has to go before they are
        // cleaned up.
        delete shell.data();
        d.cleanup();
    }

    void sidebarKeepsSeparateChoicesForTheTerminal()
    {
        open();
        QCOMPARE(shell->sidebar()->width(), DesktopSidebar::expandedWidth);
        // Digits count from one and sections from zero, so Ctrl+6 opens section 5, the terminal.
        // Its sidebar starts collapsed although the dashboard's is expanded.
        key(Qt::Key_6, Qt::ControlModifier);
        QCOMPARE(shell->model().currentSection(), 5);
        QCOMPARE(shell->sidebar()->width(), DesktopSidebar::collapsedWidth);

        key(Qt::Key_1, Qt::ControlModifier);
        key(Qt::Key_B, Qt::MetaModifier);
        QCOMPARE(shell->sidebar()->width(), DesktopSidebar::collapsedWidth);
        QVERIFY(models::isTrue(layout(), "rail"));
        // Toggling on the dashboard writes only its own key. The terminal's key stays absent until
        // a choice is made there, and an absent key means collapsed.
        QVERIFY(!layout().contains("terminalRail"));
        key(Qt::Key_6, Qt::ControlModifier);
        QCOMPARE(shell->sidebar()->width(), DesktopSidebar::collapsedWidth);
        // A held key repeats the action.
        key(Qt::Key_B, Qt::ControlModifier, true);
        QCOMPARE(shell->sidebar()->width(), DesktopSidebar::expandedWidth);
        // False stands for expanded. It is stored explicitly, because leaving the key out would
        // bring back the terminal's collapsed default.
        QCOMPARE(layout()["terminalRail"], Json(false));
    }

    void sidebarWidthAnimatesUnlessMotionIsReduced()
    {
        d.settings->setReducedMotion(false);
        open();
        shell->toggleSidebar();
        QVERIFY(shell->sidebar()->animating());
        // The content is laid out at the target width from the first frame.
        QCOMPARE(shell->sidebar()->content()->width(), DesktopSidebar::collapsedWidth - 1);
        // Only the outer width runs through the animation, so this check has to wait while the one
        // above does not.
        QTRY_COMPARE(shell->sidebar()->width(), DesktopSidebar::collapsedWidth);
    }

    void focusMode_data()
    {
        QTest::addColumn<bool>("custom");
        QTest::newRow("own header") << false;
        QTest::newRow("custom frame") << true;
    }

    void focusMode()
    {
        QFETCH(bool, custom);
        ChromeTestHost host;
        host.frame = custom;
        VelkWindow window(host.appEnd());
        WindowFrame* root = openInFrame(window, custom);
        QVERIFY(root);
        // In a custom frame the header moves out of the shell and sits directly in the window
        // frame; otherwise it stays inside the shell. The visibility check in focus mode below
        // follows from this.
        QCOMPARE(shell->header()->parentWidget() == root, custom);
        QVERIFY(shell->header()->isVisible());

        // Esc outside focus mode must leave the flag alone and not act as a toggle.
        key(Qt::Key_Escape);
        QVERIFY(!shell->focusFlag());
        key(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(shell->flags().focusMode);
        QVERIFY(shell->desktopScope()->focusMode());
        QVERIFY(!shell->sidebar()->isVisible());
        // The window is 1280 wide, below the 1480 limit on centred content, so with the sidebar
        // gone the content takes the shell's full width.
        QCOMPARE(shell->contentArea()->width(), shell->width());
        QCOMPARE(shell->header()->isVisible(), custom);
        // The studio stays offered in focus mode.
        QVERIFY(shell->desktopScope()->studioOffered());

        key(Qt::Key_Escape);
        QVERIFY(!shell->flags().focusMode);
        QVERIFY(shell->sidebar()->isVisible());
        QVERIFY(shell->header()->isVisible());
        // The shell goes before the frame that holds it, and both go before the local window
        // object they were given leaves scope.
        delete shell.data();
        delete root;
    }

    // Esc goes through the window as a typed key does, whatever holds focus
    // once focus mode is on.
    void escLeavesFocusModeWhereverFocusSits_data()
    {
        QTest::addColumn<bool>("custom");
        QTest::addColumn<bool>("byShortcut");
        QTest::addColumn<bool>("onOverlay");
        QTest::newRow("header button, focus on the window") << false << false << false;
        QTest::newRow("shortcut, focus on the window") << false << true << false;
        QTest::newRow("header button, field in the frame's overlay") << true << false << true;
        QTest::newRow("shortcut, field in the frame's overlay") << true << true << true;
    }

    void escLeavesFocusModeWhereverFocusSits()
    {
        QFETCH(bool, custom);
        QFETCH(bool, byShortcut);
        QFETCH(bool, onOverlay);
        ChromeTestHost host;
        host.frame = custom;
        VelkWindow window(host.appEnd());
        // Declared after the window so that it is destroyed first, even when a failing check
        // returns early.
        std::unique_ptr<WindowFrame> root(openInFrame(window, custom));
        QVERIFY(root);
        // QTest::keyClick on the window handle delivers to the focused widget, which needs an
        // active window; key() would bypass exactly the routing tested here.
        root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(root.get()));
        if (byShortcut) {
            // The shortcut is handled by the shell's frame, so the frame needs focus for the typed
            // key to arrive there.
            frame()->setFocus();
            QTest::keyClick(root->windowHandle(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            shell->desktopScope()->toggleFocus();
        }
        QVERIFY(shell->flags().focusMode);
        // The frame's focus node holds focus after the rebuild.
        QVERIFY(frame()->hasFocus());
        // The field is a child of the window frame and not of the shell, so an Esc typed into it
        // does not pass the shell's frame on its way up the parents.
        auto* field = new QLineEdit(root.get());
        if (onOverlay) {
            field->show();
            field->setFocus();
        } else {
            root->setFocus();
        }
        QTest::keyClick(root->windowHandle(), Qt::Key_Escape);
        QVERIFY(!shell->flags().focusMode);
        delete shell.data();
    }

    // "Getting started" scrolls the set-up card and the guide on the shell's
    // page colour, not the toolkit's grey.
    void setupPageLiesOnThePageColour()
    {
        open(QStringLiteral("/app/setup"));
        auto* page = shell->findChild<QScrollArea*>(QStringLiteral("desktop-setup-page"));
        QVERIFY(page);
        QTRY_VERIFY(page->isVisible());
        auto* card = page->findChild<QWidget*>(QStringLiteral("desktop-setup-card"));
        // A point 8 pixels below the middle of the card's lower edge, where only the page
        // background shows. It is mapped to the shell because the whole shell is grabbed.
        const QPoint gap = card->mapTo(shell, QPoint(card->width() / 2, card->height() + 8));
        QCOMPARE(shell->grab().toImage().pixelColor(gap).name(), themeOf(shell).scheme.surface.name());
    }

    void focusNeedsAFocusCapablePage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("enters");
        QTest::newRow("dashboard") << "/app/overview" << false;
        // The same page opened with a query does not count as focus capable, so the shortcut has
        // no effect there.
        QTest::newRow("order flow with a query") << "/app/order-flow?view=1" << false;
        QTest::newRow("order flow") << "/app/order-flow" << true;
        QTest::newRow("terminal") << "/app/terminal" << true;
    }

    void focusNeedsAFocusCapablePage()
    {
        QFETCH(QString, path);
        QFETCH(bool, enters);
        open(path);
        key(Qt::Key_F, Qt::MetaModifier | Qt::ShiftModifier);
        QCOMPARE(shell->flags().focusMode, enters);
        QCOMPARE(shell->sidebar()->isVisible(), !enters);
        if (!enters)
            return;
        // Leaving the page ends focus mode on screen, coming back restores it.
        key(Qt::Key_1, Qt::ControlModifier);
        QVERIFY(!shell->flags().focusMode);
        QVERIFY(shell->sidebar()->isVisible());
        // Going back must bring focus mode on again without another shortcut: the choice is
        // remembered while flags() reports it only for a page that supports it.
        shell->model()._backPage();
        QVERIFY(shell->flags().focusMode);
    }

    void studioPaneWidth_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<int>("contentWidth");
        QTest::addColumn<int>("paneWidth");
        // The pane gets its share of the content width, but leaves 420 for the terminal and never
        // drops under 340. For 0.65 of 1100 the share is 715, the limit is 1100 - 420 = 680, so
        // 680 wins. For 0.25 of 1200 the share is 300 and is raised to 340. At 760 wide both
        // bounds meet: 760 - 420 = 340.
        QTest::newRow("half of 900") << 0.5 << 900 << 450;
        QTest::newRow("W - 420") << 0.65 << 1100 << 680;
        QTest::newRow("at least 340") << 0.25 << 1200 << 340;
        QTest::newRow("760 wide") << 0.65 << 760 << 340;
        QTest::newRow("0.42 of 1000") << 0.42 << 1000 << 420;
    }

    void studioPaneWidth()
    {
        QFETCH(double, share);
        QFETCH(int, contentWidth);
        QFETCH(int, paneWidth);
        // The qualifier is needed because this test slot has the same name as the free function
        // and would hide it.
        QCOMPARE(ui::studioPaneWidth(share, contentWidth), paneWidth);
    }

    void studioPaneSharesTheContentArea()
    {
        d.f.store->setDesktopTerminalStudio(0.5);
        showStudio(64 + 900);
        QCOMPARE(shell->contentArea()->width(), 900);
        QVERIFY(shell->studioPane());
        QCOMPARE(shell->studioPane()->objectName(), QStringLiteral("terminal-studio-"));
        QCOMPARE(shell->studioPane()->width(), 450);
        QCOMPARE(shell->studioDivider()->width(), 10);
        QCOMPARE(shell->studioDivider()->cursor().shape(), Qt::SplitHCursor);
        // The slots get what the divider and the pane leave over: 900 - 10 - 450 = 440.
        QCOMPARE(shell->slotStack()->width(), 900 - 10 - 450);
        // The studio's page closes with the studio toggle.
        auto* page = shell->studioPane()->findChild<WorkspacePageStandIn*>();
        QVERIFY(page);
        QCOMPARE(page->id(), WorkspacePageId::orderFlow);

        // Too narrow for the studio: no pane and no studio action, whatever is stored.
        resizeWindow(64 + 759);
        QVERIFY(!shell->studioPane());
        QVERIFY(!shell->desktopScope()->studioOffered());
        QVERIFY(shell->desktopScope()->studioVisible());
    }

    void draggingTheDividerStoresTheShareAtTheEnd()
    {
        d.f.store->setDesktopTerminalStudio(0.42);
        showStudio(64 + 1000);
        QWidget* divider = shell->studioDivider();
        QVERIFY(divider);
        const Json before = layout();

        // A press and a release without a move writes nothing.
        QTest::mousePress(divider, Qt::LeftButton, {}, QPoint(5, 100));
        QTest::mouseRelease(divider, Qt::LeftButton, {}, QPoint(5, 100));
        QCOMPARE(layout(), before);

        QTest::mousePress(divider, Qt::LeftButton, {}, QPoint(5, 100));
        // The move is built by hand to place the pointer 2000 pixels left of the divider. That is
        // far beyond the allowed range and drives the share to its upper limit of 0.65.
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 100), divider->mapToGlobal(QPointF(-2000, 100)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(divider, &move);
        QCOMPARE(shell->liveStudioShare().value_or(0), 0.65);
        // At 0.65 the pane would be 650 wide, but the terminal keeps its 420, so 580 is shown
        // while the live share stays 0.65.
        QCOMPARE(shell->studioPane()->width(), 1000 - 420);
        QCOMPARE(layout(), before);
        // The divider is asked for again so that the release reaches the one in place after the
        // move.
        QTest::mouseRelease(shell->studioDivider(), Qt::LeftButton, {}, QPoint(5, 100));
        QVERIFY(!shell->liveStudioShare());
        // The share is stored, not the width on screen: 580 of 1000 would read back as 0.58. A
        // wider window can then give the pane its full 0.65.
        QCOMPARE(layout()["terminalStudioShare"], Json(0.65));
        QCOMPARE(d.f.store->desktopTerminalStudioShare(), 0.65);
    }

    void studioShortcutOnANarrowWindow()
    {
        open(QStringLiteral("/app/terminal"));
        // A content area of 700 is too narrow for the pane. The shortcut must still store the
        // choice, which takes effect once the window is widened to 900.
        resizeWindow(64 + 700);
        QCOMPARE(shell->contentArea()->width(), 700);
        key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(d.f.store->desktopTerminalStudioVisible());
        QVERIFY(!shell->studioPane());
        resizeWindow(64 + 900);
        QVERIFY(shell->studioPane());
        // Only while the terminal is shown.
        key(Qt::Key_1, Qt::ControlModifier);
        key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        // Still true means the shortcut was ignored on the dashboard; had it acted, it would have
        // switched the studio off.
        QVERIFY(d.f.store->desktopTerminalStudioVisible());
    }

    void contentIsCentredUpTo1480Pixels()
    {
        open();
        resizeWindow(2000);
        QCOMPARE(shell->contentArea()->width(), 1480);
        // Beside the expanded sidebar of 232 there are 1768 pixels left. The content takes 1480 of
        // them and the other 288 are split evenly, so it starts at 144.
        QCOMPARE(shell->contentArea()->x(), (2000 - 232 - 1480) / 2);
        key(Qt::Key_6, Qt::ControlModifier);
        // The terminal has no such limit and uses all 1936 pixels beside its collapsed sidebar.
        QCOMPARE(shell->contentArea()->width(), 2000 - 64);
        QCOMPARE(shell->contentArea()->x(), 0);
    }

    void digitShortcuts_data()
    {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("section");
        QTest::newRow("Ctrl+1") << int(Qt::Key_1) << int(Qt::ControlModifier) << 0;
        QTest::newRow("Ctrl+4") << int(Qt::Key_4) << int(Qt::ControlModifier) << 3;
        QTest::newRow("Ctrl+8") << int(Qt::Key_8) << int(Qt::ControlModifier) << 7;
        QTest::newRow("Meta+5") << int(Qt::Key_5) << int(Qt::MetaModifier) << 4;
        // The test opens on history, section 2, so a 2 from here on means that the key was
        // ignored. That covers digits without a section, the keypad, extra modifiers and a bare
        // digit.
        QTest::newRow("Ctrl+9") << int(Qt::Key_9) << int(Qt::ControlModifier) << 2;
        QTest::newRow("keypad Ctrl+4") << int(Qt::Key_4) << int(Qt::ControlModifier | Qt::KeypadModifier) << 2;
        QTest::newRow("Ctrl+Alt+1") << int(Qt::Key_1) << int(Qt::ControlModifier | Qt::AltModifier) << 2;
        QTest::newRow("Ctrl+Meta+1") << int(Qt::Key_1) << int(Qt::ControlModifier | Qt::MetaModifier) << 2;
        QTest::newRow("plain 1") << int(Qt::Key_1) << 0 << 2;
    }

    void digitShortcuts()
    {
        QFETCH(int, keyCode);
        QFETCH(int, modifiers);
        QFETCH(int, section);
        open(QStringLiteral("/app/history"));
        key(Qt::Key(keyCode), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(shell->model().currentSection(), section);
    }

    void heldPagesAreFrozenWhileHidden()
    {
        open();
        QVERIFY(standIn(0));
        QVERIFY(standIn(0)->active());
        // Sections are built on their first visit, so nothing is held yet for history and
        // analytics.
        QVERIFY(!shell->heldPage(2));
        QVERIFY(!shell->heldPage(3));

        key(Qt::Key_3, Qt::ControlModifier);
        WorkspacePageStandIn* history = standIn(2);
        QVERIFY(history);
        QVERIFY(history->active());
        QVERIFY(!standIn(0)->active());
        const int historyBuilds = history->builds();
        key(Qt::Key_4, Qt::ControlModifier);
        // Leaving a page costs it one last build, in which it learns that it is inactive. After
        // that its count must stand still.
        QCOMPARE(history->builds(), historyBuilds + 1);
        QVERIFY(!history->active());
        const int analyticsBuilds = standIn(3)->builds();
        const int dashboardBuilds = standIn(0)->builds();
        // Store changes rebuild the frame; only the shown page is built.
        d.f.store->toggleTheme();
        d.f.store->setDesktopTerminalStudio(0.3);
        QCOMPARE(history->builds(), historyBuilds + 1);
        QCOMPARE(standIn(0)->builds(), dashboardBuilds);
        // Two store changes, two builds, and both go to the page on screen. The hidden pages keep
        // the counts taken before.
        QCOMPARE(standIn(3)->builds(), analyticsBuilds + 2);
        QVERIFY(!history->isVisible());
        QVERIFY(standIn(3)->isVisible());

        // Another account discards every held page.
        QPointer<WorkspacePageStandIn> oldHistory = history;
        d.f.store->setAccount(QStringLiteral("acc-2"));
        QCOMPARE(shell->slotStack()->objectName(), QStringLiteral("desktop-account-acc-2"));
        // The old pages are not deleted within the call, so the guarded pointer is polled until it
        // turns null.
        QTRY_VERIFY(!oldHistory);
        QVERIFY(standIn(2) && standIn(2) != history);
        // History is hidden but had been visited, so it is made again for the new account and
        // starts with a single build.
        QCOMPARE(standIn(2)->builds(), 1);
    }

    void pagesComeFromTheHostFirst()
    {
        hostAnswers << QStringLiteral("/app/overview") << QStringLiteral("/app/feed");
        open();
        QCOMPARE(shell->heldPage(0)->page()->objectName(), QStringLiteral("host-page"));
        // The host gives none for the terminal: the table's page.
        key(Qt::Key_6, Qt::ControlModifier);
        // The host is asked for the terminal too; only its null answer lets the table's page
        // through.
        QVERIFY(hostAsked.contains(QStringLiteral("/app/terminal")));
        QCOMPARE(standIn(5)->id(), WorkspacePageId::terminal);
        shell->model()._openDesktop(QStringLiteral("Quenzar Feed"), QStringLiteral("/app/feed"));
        QCOMPARE(shell->extraPage()->objectName(), QStringLiteral("host-page"));
        QVERIFY(shell->extraPage()->isVisible());
    }

    void extraPages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("title");
        QTest::newRow("feed") << "/app/feed" << int(WorkspacePageId::feed) << "Quenzar Feed";
        QTest::newRow("journal with a query") << "/app/journal?x=1" << int(WorkspacePageId::journal) << "Journal";
        QTest::newRow("order flow") << "/app/order-flow" << int(WorkspacePageId::orderFlow) << "Quenzar Velk";
        QTest::newRow("fund") << "/app/fund" << int(WorkspacePageId::fund) << "Private fund";
        QTest::newRow("notifications") << "/app/notifications" << int(WorkspacePageId::notifications) << "Notifications";
        // A path without a page of its own ends up on the tools page with the general title. As in
        // the journal row, the query does not affect which page is chosen, yet path() must return
        // it unchanged.
        QTest::newRow("unknown") << "/app/nowhere?a=b" << int(WorkspacePageId::tools) << "Quenzar Velk";
    }

    void extraPages()
    {
        QFETCH(QString, path);
        QFETCH(int, page);
        QFETCH(QString, title);
        open(path);
        auto* shown = qobject_cast<WorkspacePageStandIn*>(shell->extraPage());
        QVERIFY(shown);
        QCOMPARE(int(shown->id()), page);
        QCOMPARE(shown->title(), title);
        QCOMPARE(shown->path(), path);
        QVERIFY(shown->isVisible());
        QVERIFY(!standIn(0)->isVisible());
        // An extra page covers the section below it. The dashboard stays held, but hidden and
        // frozen like a section the user has left.
        QVERIFY(!standIn(0)->active());
    }

    void setupListsTheCardAndTheGuide()
    {
        open(QStringLiteral("/app/setup"));
        QWidget* setup = shell->extraPage();
        QCOMPARE(setup->objectName(), QStringLiteral("desktop-setup-page"));
        QStringList titles;
        for (auto* page : setup->findChildren<WorkspacePageStandIn*>())
            titles << page->title();
        // Sorted so that the check does not depend on the order in which findChildren() returns
        // the pages.
        titles.sort();
        QCOMPARE(titles, QStringList({QStringLiteral("Account setup"), QStringLiteral("Velk guide")}));
    }

    void aTableAboveTheShellServesItsPages()
    {
        // A child of the shell's own parent, made before open(), so that the shell can find it
        // above itself when it builds the first page.
        auto* table = new WorkspacePages(d.shellPlace);
        int built = 0;
        table->setBuilder(WorkspacePageId::dashboard, [&built](const WorkspacePageRequest& request, QWidget* old) {
            ++built;
            // Handing back the old widget keeps one page across rebuilds; a new label is made only
            // when there is none yet.
            return old ? old : new QLabel(QStringLiteral("Landed dashboard"), request.parent);
        });
        open();
        QVERIFY(qobject_cast<QLabel*>(shell->heldPage(0)->page()));
        QVERIFY(built >= 1);
        // The builder holds a reference to the local counter, so the table must be gone before
        // this function returns.
        delete table;
    }

    void openedOnTheTerminalWithAnExitAction()
    {
        // The preview has to be running before the shell opens; the label checked below depends on
        // it.
        d.f.store->startPreview();
        open(QStringLiteral("/app/terminal"), [this] { ++exits; });
        QCOMPARE(shell->model().currentSection(), 5);
        QCOMPARE(shell->sidebar()->width(), DesktopSidebar::collapsedWidth);
        QVERIFY(standIn(5)->isVisible());
        // The exit action is looked up from the page itself, as a page inside the shell would do
        // it. Leaving must run the callback given to open() exactly once.
        WorkspaceExit* exit = WorkspaceExit::of(standIn(5));
        QVERIFY(exit);
        QCOMPARE(exit->label(), QStringLiteral("Leave preview"));
        exit->leave();
        QCOMPARE(exits, 1);
        QVERIFY(WorkspaceNavigation::maybeOf(standIn(5)));
    }
};

} // namespace

// The test class is declared in this source file, so the generated moc source has to be included
// after it for the slots to be found.
VELK_TEST_MAIN(TestOriginalVelkShell)
#include "test_original_velk_shell.moc"
