/*
 * Checks how pages are pushed and what they can reach from where they land. ShellTree builds two
 * nested navigators, with the shell's navigation object below the root one, so a page pushed on
 * the inner navigator finds it and one pushed on the root does not. The remaining tests cover how
 * callbacks are replaced and announced, the timing and growth of viewer routes, and how theme and
 * glass settings pass from the opener to pages outside its part of the tree.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/ui/shell/hosted_page_looks.h"
#include "workspace/ui/shell/original_flow_actions.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/liquid_glass.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/change_binding.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

using namespace velk::ui;
using velk::testing::awaitTask;

namespace {

// The object name lets a test tell the built page from a wrapper around it, or find it inside one.
Route::Builder labelPage(const QString& name)
{
    return [name](QWidget* parent) {
        auto* label = new QLabel(name, parent);
        label->setObjectName(name);
        return label;
    };
}

// window (light theme) → root navigator → shell → section (own scopes) → inner navigator
struct ShellTree {
    QWidget window;
    Navigator* root = nullptr;
    QWidget* shell = nullptr;
    QWidget* section = nullptr;
    Navigator* inner = nullptr;
    QStringList opened;

    ShellTree()
    {
        // velkTheme takes dark as its first argument and returns a reference, so the tests compare
        // themes by address.
        applyVelkTheme(&window, velkTheme(false, true));
        root = new Navigator(&window);
        // A fixed size gives the viewer test exact numbers: 96 % of 400 by 300 is 384 by 288.
        root->resize(400, 300);
        shell = new QWidget;
        // Parented to the shell and not to the window, which is what limits it to widgets below
        // the shell. Calls are recorded as "title|path".
        new WorkspaceNavigation(shell, [this](const QString& title, const QString& path) {
            opened << title + QLatin1Char('|') + path;
        });
        section = new QWidget(shell);
        inner = new Navigator(section);
        root->setHome(shell);
        inner->setHome(new QLabel(QStringLiteral("section page")));
    }
};

// Records that it ran and then completes without suspending, so awaiting it returns.
QCoro::Task<void> neverEnding(bool* started)
{
    *started = true;
    co_return;
}

} // namespace

class TestWorkspaceRoutes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void navigationIsFoundOnlyInsideTheShell()
    {
        ShellTree tree;
        auto* sectionPage = tree.inner->first()->page();
        QVERIFY(WorkspaceNavigation::maybeOf(sectionPage));
        WorkspaceNavigation::maybeOf(sectionPage)->openDesktop(QStringLiteral("Journal"), QStringLiteral("/app/journal"));
        QCOMPARE(tree.opened, QStringList{QStringLiteral("Journal|/app/journal")});

        // A page pushed on the shell's own navigator is still inside.
        Route* inside = tree.inner->push(workspacePageRoute(sectionPage, labelPage(QStringLiteral("inside"))));
        QVERIFY(WorkspaceNavigation::maybeOf(inside->page()));
        // A page pushed on the root navigator is outside and finds none.
        Route* outside = Navigator::rootOf(sectionPage)->push(workspacePageRoute(sectionPage, labelPage(QStringLiteral("outside"))));
        QCOMPARE(WorkspaceNavigation::maybeOf(outside->page()), nullptr);
        QCOMPARE(outside->page()->objectName(), QStringLiteral("outside")); // unwrapped on the desktop
        QVERIFY(outside->opaque());
        QVERIFY(nativeDesktop());
    }

    void navigationNeverNotifiesButFlowActionsAlwaysDo()
    {
        QWidget host;
        auto* navigation = new WorkspaceNavigation(&host, {});
        auto* flows = new OriginalFlowActions(&host, {});
        int navigationRebuilds = 0;
        int flowRebuilds = 0;
        // With false the callback is not run on binding: the navigation count is still 0 at the
        // end, and the flow count is exactly 2 for two setActions calls.
        bindRebuild(&host, navigation, [&] { ++navigationRebuilds; }, false);
        bindRebuild(&host, flows, [&] { ++flowRebuilds; }, false);

        QStringList opened;
        // Swapping the callback is silent, yet the next openDesktop already uses the new one.
        // Pages therefore have to call through the object and not keep a copy of the callback.
        navigation->setOpenDesktop([&](const QString&, const QString& path) { opened << path; });
        navigation->openDesktop(QStringLiteral("Feed"), QStringLiteral("/app/feed"));
        QCOMPARE(opened, QStringList{QStringLiteral("/app/feed")});
        QCOMPARE(navigationRebuilds, 0);

        int setups = 0;
        OriginalFlowActions::Actions actions;
        actions.openSetup = [&] { ++setups; };
        flows->setActions(actions);
        flows->setActions(actions); // the same actions again still notify
        QCOMPARE(flowRebuilds, 2);
        flows->openSetup();
        QCOMPARE(setups, 1);
    }

    void flowActionsRunOrCompleteAtOnce()
    {
        QWidget host;
        auto* child = new QWidget(&host);
        QCOMPARE(OriginalFlowActions::of(child), nullptr); // the sample workspace has none
        bool tessary = false;
        QString replaced;
        OriginalFlowActions::Actions actions;
        actions.reviewTessaryStart = [&]() { return neverEnding(&tessary); };
        // This lambda is not a coroutine itself; it passes on the task of another. The id is
        // therefore stored as soon as the action is called.
        actions.reviewBotReplacement = [&](const QString& id) -> QCoro::Task<void> {
            replaced = id;
            return neverEnding(&tessary);
        };
        auto* flows = new OriginalFlowActions(&host, actions);
        QCOMPARE(OriginalFlowActions::of(child), flows);
        awaitTask(flows->reviewTessaryStart());
        QVERIFY(tessary);
        awaitTask(flows->reviewBotReplacement(QStringLiteral("acc-7")));
        QCOMPARE(replaced, QStringLiteral("acc-7"));

        // Without actions the calls still return a task that can be awaited, so callers need no
        // check of their own.
        flows->setActions({});
        awaitTask(flows->reviewTessaryStart()); // no action: completes
        awaitTask(flows->reviewBotReplacement(QStringLiteral("x")));
    }

    void pageBackCarriesTheShellsBackStep()
    {
        QWidget host;
        auto* page = new QWidget(&host);
        // Without a back object above it a page gets null, and has to treat that as having no back
        // step.
        QCOMPARE(WorkspacePageBack::maybeOf(page), nullptr);
        int backs = 0;
        auto* back = new WorkspacePageBack(&host, [&] { ++backs; });
        QCOMPARE(WorkspacePageBack::maybeOf(page), back);
        WorkspacePageBack::maybeOf(page)->back();
        QCOMPARE(backs, 1);
    }

    void viewerDefaultsAndGrowth()
    {
        ShellTree tree;
        auto* context = tree.inner->first()->page();
        // The defaults: 160 ms in, 120 ms out, a plain fade over black and no growth, so the scale
        // is already 1.0 at the start.
        ViewerRoute* plain = workspaceViewerRoute(context, labelPage(QStringLiteral("media")));
        QCOMPARE(plain->enterDuration(), 160);
        QCOMPARE(plain->exitDuration(), 120);
        QVERIFY(!plain->opaque());
        QCOMPARE(plain->barrierColor(), QColor(Qt::black));
        QCOMPARE(plain->pageScale(0.0), 1.0);
        QCOMPARE(plain->pageOpacity(0.0), 0.0);
        QCOMPARE(plain->pageOpacity(0.5), 0.5);
        QCOMPARE(plain->pageOpacity(1.0), 1.0);
        // This route was never pushed, so no navigator has taken it and the test deletes it.
        delete plain;

        // The options are enter time, exit time and whether the page grows.
        ViewerRoute* story = workspaceViewerRoute(context, labelPage(QStringLiteral("story")), {180, 140, true});
        QCOMPARE(story->enterDuration(), 180);
        QCOMPARE(story->exitDuration(), 140);
        // Growth runs from 0.96 to 1.0; a linear curve would stand at 0.98 halfway, which is the
        // bound checked below.
        QCOMPARE(story->pageScale(0.0), 0.96);
        QCOMPARE(story->pageScale(1.0), 1.0);
        // Ease-out: more than half of the growth is done halfway through.
        QVERIFY(story->pageScale(0.5) > 0.98);
        tree.root->push(story);
        // Pushed: starts at 96 % of the navigator, fully clear, behind a clear barrier.
        QCOMPARE(story->page()->size(), QSize(384, 288));
        QVERIFY(tree.shell->isVisibleTo(tree.root)); // not opaque: the shell stays
        // Jumps to the end of the transition, so the test does not wait out the 180 ms.
        tree.root->finishTransitions();
        QCOMPARE(story->page()->size(), QSize(400, 300));
    }

    void fullRouteKeepsTheOpenersLooks()
    {
        ShellTree tree;
        const VelkTheme& dark = velkTheme(true, true);
        // The section overrides the window's light theme, and the glass scope after it adds level
        // 2 with high contrast. A page on the root navigator would inherit neither through its
        // parents.
        applyVelkTheme(tree.section, dark);
        new LiquidGlassScope(tree.section, 2, true);
        auto* context = tree.inner->first()->page();
        QCOMPARE(&themeOf(context), &dark);

        Route* full = tree.root->push(workspaceFullRoute(context, labelPage(QStringLiteral("full"))));
        QVERIFY(full->fullscreenDialog());
        // Looked up by name because the page is wrapped here: the wrapper is what carries the
        // captured looks.
        auto* page = full->page()->findChild<QLabel*>(QStringLiteral("full"));
        QVERIFY(page);
        QCOMPARE(&themeOf(page), &dark);
        QVERIFY(LiquidGlassScope::of(page));
        QCOMPARE(LiquidGlassScope::of(page)->level(), 2);
        QVERIFY(LiquidGlassScope::of(page)->highContrast());
        // Only the looks are carried over; the navigation stays out of reach, as for other pages
        // on the root.
        QCOMPARE(WorkspaceNavigation::maybeOf(page), nullptr);

        // An ordinary page pushed there does not keep them (desktop: unwrapped).
        Route* plain = tree.root->push(workspacePageRoute(context, labelPage(QStringLiteral("plain"))));
        QCOMPARE(&themeOf(plain->page()), &velkTheme(false, true));

        // Nothing overridden: nothing to capture, the page is used as built.
        ShellTree bare;
        Route* unchanged = bare.root->push(workspaceFullRoute(bare.inner->first()->page(), labelPage(QStringLiteral("bare"))));
        QCOMPARE(unchanged->page()->objectName(), QStringLiteral("bare"));
    }

    // A host drawn in a theme of its own below the root navigator lends it to
    // the pages pushed there above it, which stay unwrapped, and to the ones
    // already there when it changes.
    void pagesAboveAHostTakeItsTheme()
    {
        ShellTree tree;
        const VelkTheme& dark = velkTheme(true, true);
        const VelkTheme& light = velkTheme(false, true);
        applyVelkTheme(tree.section, dark);
        auto* looks = new HostedPageLooks(tree.section);
        // Renders the page and reads its middle pixel, which shows that the theme's colour is
        // really painted and not just set.
        const auto ground = [](QWidget* page) {
            const QImage picture = page->grab().toImage();
            return picture.pixelColor(picture.width() / 2, picture.height() / 2);
        };

        Route* pushed = tree.root->push(workspacePageRoute(tree.inner->first()->page(), [](QWidget* parent) {
            auto* page = new QWidget(parent);
            page->setObjectName(QStringLiteral("ground"));
            // A plain child QWidget paints no background by default, and then the pixel would not
            // show the page's own palette.
            page->setAutoFillBackground(true);
            return page;
        }));
        tree.root->finishTransitions();
        QCOMPARE(pushed->page()->objectName(), QStringLiteral("ground"));
        QCOMPARE(&themeOf(pushed->page()), &dark);
        QCOMPARE(ground(pushed->page()), dark.palette.color(QPalette::Window));
        QCOMPARE(&themeOf(tree.shell), &light); // the root's home keeps its own

        applyVelkTheme(tree.section, light);
        // The page is already on the navigator, so it takes the section's new theme through this
        // call and not by being built again.
        looks->follow();
        QCOMPARE(&themeOf(pushed->page()), &light);
        QCOMPARE(ground(pushed->page()), light.palette.color(QPalette::Window));
        // If both themes had the same window colour, the pixel checks above would prove nothing.
        QVERIFY(dark.palette.color(QPalette::Window) != light.palette.color(QPalette::Window));
    }

    void viewerWaitsForItsResult()
    {
        ShellTree tree;
        Route* viewer = tree.root->push(workspaceViewerRoute(tree.shell, labelPage(QStringLiteral("v"))));
        // The wait is set up before the pop, so the result reaches a waiter that already exists.
        auto waiting = routeResult(viewer);
        tree.root->pop(42);
        QCOMPARE(awaitTask(std::move(waiting)), QVariant(42));
    }
};

VELK_TEST_MAIN(TestWorkspaceRoutes)
#include "test_workspace_routes.moc"
