/*
 * Checks which page the program's table builds for the strategy, order-flow and feed sections, and
 * when an existing page is kept. PageTable installs the builders over a host widget and prepares a
 * request, which the tests alter to ask for the embedded or the pushed form. The third argument of
 * build() is the page now in place: a fitting page comes back unchanged, otherwise a new one is
 * made. The store fixture supplies the signed-in member and is reset before each test.
 */
#include "app/workspace_page_table.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/research/page/research_page_state.h"
#include "workspace/ui/feed_page/quenzar_feed_page.h"
#include "workspace/ui/order_flow/page/order_flow_studio_page.h"
#include "workspace/ui/research/company_strategy_library.h"
#include "workspace/ui/research/research_page.h"
#include "workspace/ui/shell/workspace_pages.h"

#include <QStandardPaths>
#include <QtTest>

using velk::testing::StoreFixture;
using velk::ui::WorkspacePageId;
using velk::ui::WorkspacePageRequest;

namespace {

// The program's page table over a host widget, and a request for `path` there.
struct PageTable {
    // Comes before `pages` and `request` because both take its address. Members are destroyed in
    // reverse order, so the table goes before the widget it was built over.
    QWidget host;
    velk::platform::AppLifecycle lifecycle;
    velk::ui::WorkspacePages pages{&host};
    WorkspacePageRequest request;

    // Leaves `embedded` at its default, which stands for a page inside the shell; a test sets it
    // to false to ask for the pushed route.
    PageTable(velk::workspace::VelkStore* store, const QString& path)
    {
        velk::app::installWorkspacePageBuilders(pages, &lifecycle);
        request.store = store;
        request.parent = &host;
        request.path = path;
    }
};

} // namespace

// The program's table of pages, as the shell and the member tools' routes ask it.
class TestWorkspacePageTable : public QObject {
    Q_OBJECT

    StoreFixture f;

private Q_SLOTS:
    void initTestCase()
    {
        // The order-flow pages store their layouts in the test's own folders.
        QStandardPaths::setTestModeEnabled(true);
        // Runs after the switch to test mode, so no page can be built while the standard paths
        // still point at the user's real folders.
        QVERIFY(f.start());
    }
    void init() { f.reset(); }

    // One page id gives two different widgets here, the library when embedded and the research
    // page when pushed, and each is kept only for a request of its own kind.
    void strategyIsTheLibraryInTheShellAndTessaryResearchWhenPushed()
    {
        PageTable table(f.store.get(), QStringLiteral("/app/strategy"));
        auto& pages = table.pages;
        auto& request = table.request;

        QWidget* section = pages.build(WorkspacePageId::strategy, request, nullptr);
        QVERIFY(qobject_cast<velk::ui::CompanyStrategyLibrary*>(section));
        // The shell's rebuild keeps its page.
        QCOMPARE(pages.build(WorkspacePageId::strategy, request, section), section);

        request.embedded = false;
        // The library is offered as the current page but has the wrong type for a pushed route, so
        // the builder has to make a research page and not hand the library back.
        QWidget* pushed = pages.build(WorkspacePageId::strategy, request, section);
        auto* research = qobject_cast<velk::ui::ResearchPage*>(pushed);
        QVERIFY(research);
        QCOMPARE(research->companyStrategy(), QStringLiteral("tessary"));
        QCOMPARE(pages.build(WorkspacePageId::strategy, request, pushed), pushed);
    }

    // One builder for the shell's page, the studio pane and the pushed route.
    void orderFlowIsTheStudioPageInEveryPlace()
    {
        f.signIn();
        PageTable table(f.store.get(), QStringLiteral("/app/order-flow"));
        auto& pages = table.pages;
        auto& request = table.request;

        using velk::order_flow::OrderFlowStudioPage;
        auto* shellPage = qobject_cast<OrderFlowStudioPage*>(pages.build(WorkspacePageId::orderFlow, request, nullptr));
        QVERIFY(shellPage);
        QVERIFY(shellPage->embedded() && !shellPage->hasClose());
        QCOMPARE(pages.build(WorkspacePageId::orderFlow, request, shellPage), shellPage);

        int closed = 0;
        // A copy, so that the close callback set on it does not reach `request`, which is used
        // again below for a page without a close button.
        WorkspacePageRequest studio = request;
        // The callback alone makes the difference to the shell's page: the pane is still embedded,
        // but hasClose() becomes true.
        studio.close = [&closed] { ++closed; };
        auto* pane = qobject_cast<OrderFlowStudioPage*>(pages.build(WorkspacePageId::orderFlow, studio, nullptr));
        QVERIFY(pane && pane->embedded() && pane->hasClose());
        QCOMPARE(pages.build(WorkspacePageId::orderFlow, studio, pane), pane);

        request.embedded = false;
        // The type matches this time, yet the page offered is embedded and the request is not, so
        // reuse would put a shell page on the pushed route.
        QWidget* pushed = pages.build(WorkspacePageId::orderFlow, request, shellPage);
        QVERIFY(pushed != shellPage);
        QVERIFY(qobject_cast<OrderFlowStudioPage*>(pushed) && !qobject_cast<OrderFlowStudioPage*>(pushed)->embedded());
        // build() leaves the page it replaces alive, so the test still owns all three and deletes
        // them before the host widget goes.
        delete shellPage;
        delete pane;
        delete pushed;
    }

    // The feed's page in the shell and on the pushed route; the shell's
    // rebuild keeps it while the member stays, never across members.
    void feedIsTheTimelineKeptForItsMember()
    {
        f.signIn();
        PageTable table(f.store.get(), QStringLiteral("/app/feed"));
        auto& pages = table.pages;
        auto& request = table.request;
        auto* page = qobject_cast<velk::ui::QuenzarFeedPage*>(pages.build(WorkspacePageId::feed, request, nullptr));
        QVERIFY(page);
        // The page remembers the member it was built for, and this owner is what decides below
        // whether it may be kept.
        QCOMPARE(page->state().owner(), StoreFixture::memberId);
        QCOMPARE(pages.build(WorkspacePageId::feed, request, page), page);

        f.fake.on("POST", "/api/auth/sign-out", velk::testing::ScriptedReply::json(200, "{}"));
        velk::testing::awaitTask(f.store->signOut());
        // The old page notices the sign-out by itself, before any rebuild; its state no longer
        // counts as current, although the widget still exists.
        QVERIFY(!page->state().current());
        QWidget* signedOut = pages.build(WorkspacePageId::feed, request, page);
        QVERIFY(signedOut != page);
        // Drops the first member's scripted answers, so the account read for `member-2` cannot be
        // given the wrong member's data.
        f.fake.clearReplies();
        f.scriptAccount(QStringLiteral("member-2"), QStringLiteral("other@example.com"));
        velk::testing::awaitTask(
            f.store->acceptSession(f.session(QStringLiteral("token-2")), QStringLiteral("other@example.com")));
        // Offers the page built while signed out. It belongs to no member, so it must be replaced
        // as well and not adopted by the one who has just signed in.
        QWidget* next = pages.build(WorkspacePageId::feed, request, signedOut);
        QVERIFY(next != signedOut);
        QCOMPARE(qobject_cast<velk::ui::QuenzarFeedPage*>(next)->state().owner(), QStringLiteral("member-2"));
        // The replaced pages were still alive up to here: one feed page for the first member, one
        // from the signed-out moment and one for the second.
        delete page;
        delete signedOut;
        delete next;
    }
};

VELK_TEST_MAIN(TestWorkspacePageTable)
#include "test_workspace_page_table.moc"
