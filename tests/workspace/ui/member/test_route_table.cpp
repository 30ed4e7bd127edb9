/*
 * Checks which page a workspace route opens, under which path and title, and whether it gets a
 * titled frame. RoutePlace supplies a window with a navigator and page builders that log each
 * request. A test starts openWorkspace as a running task from the home widget, then inspects the
 * navigator's top page and the log. Outside the shell, the task stays unfinished until the opened
 * page is popped; inside it, the route is handed to a callback and the task ends at once.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/ui/chat/chat_scope.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/member/quenzar_originals.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/shell/workspace_pages.h"
#include "workspace/ui/view/navigator.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::ui;
using velk::testing::RunningTask;

namespace {

// One logged builder request. The log fills it by position, so the order of these fields must
// match the order in the builder below.
struct RouteRequestSeen {
    WorkspacePageId id;
    QString path;
    QString title;
    bool embedded = true;
    bool active = false;
    bool hasClose = false;
    std::function<void(workspace::VelkPage)> navigate;
    // Not owned, and only compared with the address of the test's own chat.
    chat::ChatController* chat = nullptr;
};

// A window with a navigator and a table of page builders whose stand-ins
// record what they were asked for.
struct RoutePlace {
    // Declared first because the navigator and the page table take it as their parent while the
    // members are initialised. It deletes both when the place goes away.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Navigator* navigator = new Navigator(window.get());
    WorkspacePages* pages = new WorkspacePages(window.get());
    QWidget* home = new QWidget;
    // Each builder holds its own reference to the list, so logging does not depend on the place's
    // address or lifetime.
    std::shared_ptr<QList<RouteRequestSeen>> seen = std::make_shared<QList<RouteRequestSeen>>();

    RoutePlace()
    {
        auto* column = new QVBoxLayout(window.get());
        column->addWidget(navigator);
        // Without animations a push or pop takes effect at once, which lets the tests read the
        // depth and the top page on the next line.
        navigator->setAnimationsEnabled(false);
        // Relies on the ids running without gaps from 0 to customVelk. An id added after that one
        // would get no logging builder.
        for (int id = 0; id <= int(WorkspacePageId::customVelk); ++id) {
            pages->setBuilder(WorkspacePageId(id), [seen = seen, id](const WorkspacePageRequest& request, QWidget* built) {
                seen->append({WorkspacePageId(id), request.path, request.title, request.embedded, request.active,
                              bool(request.close), request.navigate, request.chat});
                return WorkspacePageStandIn::build(WorkspacePageId(id), request, built);
            });
        }
        navigator->setHome(home);
        window->resize(900, 600);
        window->show();
    }

    QWidget* top() const { return navigator->top()->page(); }
};

class TestRouteTable : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void pagesOfOtherAreasComeFromTheTable_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("titled");
        QTest::newRow("known bot") << "/app/bots?bot=orvane-semi-auto" << int(WorkspacePageId::bots)
                                   << "/app/bots?bot=orvane-semi-auto" << false;
        // A bot that is not known is replaced by velk-trade-engine in the path, so the page never
        // receives the unknown id.
        QTest::newRow("unknown bot") << "/app/bots?bot=elsewhere" << int(WorkspacePageId::bots)
                                     << "/app/bots?bot=velk-trade-engine" << false;
        QTest::newRow("tessary") << "/app/bots?bot=tessary" << int(WorkspacePageId::bots) << "/app/bots?bot=tessary"
                                 << false;
        // The bots page needs its query to pick the bot, but for the journal the query is cut off:
        // "/app/journal?x=1" arrives as "/app/journal".
        QTest::newRow("journal with a query") << "/app/journal?x=1" << int(WorkspacePageId::journal) << "/app/journal"
                                              << true;
        QTest::newRow("history") << "/app/history" << int(WorkspacePageId::history) << "/app/history" << true;
        QTest::newRow("scale-up") << "/app/scale-up" << int(WorkspacePageId::scaleUp) << "/app/scale-up" << true;
        // Like the bots page, order flow is pushed without a titled frame.
        QTest::newRow("order flow") << "/app/order-flow" << int(WorkspacePageId::orderFlow) << "/app/order-flow"
                                    << false;
        QTest::newRow("terminal") << "/app/terminal" << int(WorkspacePageId::terminal) << "/app/terminal" << true;
    }

    void pagesOfOtherAreasComeFromTheTable()
    {
        QFETCH(QString, route);
        QFETCH(int, id);
        QFETCH(QString, path);
        QFETCH(bool, titled);
        RoutePlace place;
        // The push has already happened when this line returns, so the checks below need no
        // waiting.
        RunningTask opening(openWorkspace(place.home, *f.store, QStringLiteral("Opened"), route));
        // The home page counts as one, so a single pushed page gives a depth of 2.
        QCOMPARE(place.navigator->depth(), 2);
        QCOMPARE(place.seen->size(), 1);
        const RouteRequestSeen seen = place.seen->first();
        QCOMPARE(int(seen.id), id);
        QCOMPARE(seen.path, path);
        QVERIFY(!seen.embedded);
        QVERIFY(seen.active);
        QVERIFY(!seen.hasClose);
        auto* frame = qobject_cast<TitledPage*>(place.top());
        QCOMPARE(frame != nullptr, titled);
        if (frame)
            QCOMPARE(frame->title(), QStringLiteral("Opened"));
        // The task stands for the time the page is open: it is unfinished here and ends only after
        // the pop.
        QVERIFY(!opening.done());
        place.navigator->pop();
        QVERIFY(opening.wait());
    }

    // The fund page is pushed over the workspace, outside the chat's scope:
    // it gets the chat of the place that opened it, and only it does.
    void theFundPageTakesTheChatOfItsOpener()
    {
        f.signIn();
        // Lives outside the loops, so it outlasts each place and the scope that points to it.
        chat::ChatController chat(*f.store);
        for (const bool scoped : {true, false}) {
            RoutePlace place;
            // Owned by the window and deleted with it, so the second round starts without a scope.
            if (scoped)
                new ChatScope(&chat, place.window.get());
            for (const QString& route : {QStringLiteral("/app/fund"), QStringLiteral("/app/affiliates")}) {
                RunningTask opening(openWorkspace(place.home, *f.store, QStringLiteral("Opened"), route));
                QCOMPARE(place.seen->last().path, route);
                // Of the four combinations only the fund route opened inside a scope gets the
                // chat. Affiliates gets null even there.
                QCOMPARE(place.seen->last().chat, scoped && route == QLatin1String("/app/fund") ? &chat : nullptr);
                QVERIFY(qobject_cast<TitledPage*>(place.top()));
                place.navigator->pop();
                QVERIFY(opening.wait());
            }
        }
    }

    // Routes the table does not claim lose both query and fragment: "/app/nowhere?x=1#part" opens
    // as "/app/nowhere". The custom library is one of them, although it has a page id of its own.
    void otherPathsOpenTheToolsPageOnTheBarePath_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("path");
        QTest::newRow("custom library") << "/app/custom-velk?tab=2" << "/app/custom-velk";
        QTest::newRow("unknown") << "/app/nowhere?x=1#part" << "/app/nowhere";
        QTest::newRow("account") << "/app/account" << "/app/account";
    }

    void otherPathsOpenTheToolsPageOnTheBarePath()
    {
        QFETCH(QString, route);
        QFETCH(QString, path);
        RoutePlace place;
        RunningTask opening(openWorkspace(place.home, *f.store, QStringLiteral("Tools"), route));
        // The tools page is itself the top page and carries the title, with no titled frame around
        // it.
        auto* tools = qobject_cast<NativeTools*>(place.top());
        QVERIFY(tools);
        QCOMPARE(tools->path(), path);
        QCOMPARE(tools->title(), QStringLiteral("Tools"));
        QVERIFY(!tools->embedded());
    }

    // When a WorkspaceNavigation is attached to the opener, openWorkspace only passes on title and
    // route. The query stays in place, nothing is pushed and the task is done immediately.
    void insideTheShellTheRouteIsHandedOverWhole()
    {
        RoutePlace place;
        QStringList handed;
        new WorkspaceNavigation(place.home, [&handed](const QString& title, const QString& path) {
            handed << title + QLatin1Char(' ') + path;
        });
        f.signIn();
        for (const QString& route : {QStringLiteral("/app/bots?bot=tessary"), QStringLiteral("/app/fund")}) {
            RunningTask opening(openWorkspace(place.home, *f.store, QStringLiteral("T"), route));
            QVERIFY(opening.done());
        }
        QCOMPARE(handed, (QStringList{QStringLiteral("T /app/bots?bot=tessary"), QStringLiteral("T /app/fund")}));
        // Still only the home page, so neither route reached the navigator.
        QCOMPARE(place.navigator->depth(), 1);
    }

    void theFundOpensInATitledFrameUntilClosed()
    {
        f.signIn();
        RoutePlace place;
        RunningTask opening(openWorkspace(place.home, *f.store, QStringLiteral("Private fund"), QStringLiteral("/app/fund")));
        auto* frame = qobject_cast<TitledPage*>(place.top());
        QVERIFY(frame);
        QCOMPARE(place.seen->first().id, WorkspacePageId::fund);
        QVERIFY(!opening.done());
        place.navigator->pop();
        QVERIFY(opening.wait());
    }

    // The setup route ignores the caller's title and builds two pages into one frame, account
    // setup first and then the tour.
    void setupIsAlwaysGettingStarted()
    {
        RoutePlace place;
        RunningTask opening(openWorkspace(place.home, *f.store, QStringLiteral("Whatever"), QStringLiteral("/app/setup")));
        auto* frame = qobject_cast<TitledPage*>(place.top());
        QVERIFY(frame);
        QCOMPARE(frame->title(), QStringLiteral("Getting started"));
        QCOMPARE(place.seen->size(), 2);
        QCOMPARE(place.seen->at(0).id, WorkspacePageId::accountSetup);
        QCOMPARE(place.seen->at(1).id, WorkspacePageId::onboardingTour);
    }

    // A page opened this way gets a navigate callback that can push further pages on top of it.
    void aPushedMemberPageOpensFurtherMemberPages()
    {
        RoutePlace place;
        RunningTask opening(openWorkspace(place.home, *f.store, QStringLiteral("History"), QStringLiteral("/app/history")));
        QCOMPARE(place.navigator->depth(), 2);
        // Copied out of the log, because navigating appends to that list and may move its entries
        // while the callback is still running.
        const auto navigate = place.seen->first().navigate;
        QVERIFY(navigate);
        // Asking for the dashboard adds no page, so the depth stays at 2.
        navigate(workspace::VelkPage::dashboard);
        QCOMPARE(place.navigator->depth(), 2);
        navigate(workspace::VelkPage::analytics);
        QCOMPARE(place.navigator->depth(), 3);
        auto* frame = qobject_cast<TitledPage*>(place.top());
        QVERIFY(frame);
        // No title is passed with the callback, so the frame takes the page's name.
        QCOMPARE(frame->title(), QStringLiteral("analytics"));
        QCOMPARE(place.seen->last().id, WorkspacePageId::analytics);
    }

    // The assistant page stands on the navigator without a titled frame and holds the originals
    // page, which brings its own app bar title and therefore shows no heading.
    void theAssistantShowsTheOriginals()
    {
        RoutePlace place;
        RunningTask opening(openWorkspace(place.home, *f.store, QStringLiteral("Assistant"), QStringLiteral("/app/assistant")));
        auto* assistant = qobject_cast<VelkAssistantPage*>(place.top());
        QVERIFY(assistant);
        QuenzarOriginals* originalsPage = assistant->originalsPage();
        QVERIFY(originalsPage->appBarTitle());
        QCOMPARE(originalsPage->appBarTitle()->text(), QStringLiteral("Quenzar originals"));
        QVERIFY(!originalsPage->heading());
        QCOMPARE(originalsPage->indicatorCards().size(), 2);
        QVERIFY(originalsPage->strategyCard());

        // Its shortcuts open through the route table.
        originalsPage->indicatorCards().first()->click();
        // The click is handled synchronously, so the terminal request is already the last entry in
        // the log.
        QCOMPARE(place.seen->last().id, WorkspacePageId::terminal);
        QCOMPARE(qobject_cast<TitledPage*>(place.top())->title(), QStringLiteral("Terminal"));
    }

    // With a view passed in and the first flag set, the page is titled "Indicators" and builds no
    // cards of its own.
    void indicatorModeWithAnInjectedView()
    {
        auto* injected = new QLabel(QStringLiteral("library"));
        QuenzarOriginals page(f.store.get(), injected, true, false);
        QCOMPARE(page.appBarTitle()->text(), QStringLiteral("Indicators"));
        QVERIFY(page.indicatorCards().isEmpty());
        QVERIFY(!page.strategyCard());
        // Proves that the label was placed inside the page. As its descendant it is deleted
        // together with the page.
        QCOMPARE(injected->window(), &page);

        // With the flags the other way round the same title moves from the app bar to a heading in
        // the content.
        QuenzarOriginals embedded(f.store.get(), nullptr, false, true);
        QVERIFY(!embedded.appBarTitle());
        QCOMPARE(embedded.heading()->text(), QStringLiteral("Quenzar originals"));
    }
};

} // namespace

VELK_TEST_MAIN(TestRouteTable)

#include "test_route_table.moc"
