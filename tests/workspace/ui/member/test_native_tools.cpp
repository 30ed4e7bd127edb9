/*
 * Exercises openWorkspace from a page that sits either inside a shell with a workspace navigation
 * or in a plain navigator. Inside the shell, the title and path go to the navigation callback and
 * the task ends at once. Elsewhere a page is pushed on the navigator and the task lasts until that
 * page is popped. The tests read both outcomes from a small window fixture, through its navigator
 * depth and its list of handed-over paths. One store fixture is started once and reset before each
 * test run.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/updates/workspace_update_scope.h"
#include "workspace/ui/view/navigator.h"

#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::ui;
using velk::testing::RunningTask;

namespace {

// A window whose navigator holds a page; the page may sit inside a shell
// (with a workspace navigation) or not.
struct Place {
    // Members are initialised in declaration order, so the window has to stay above the navigator
    // that takes it as parent.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Navigator* navigator = new Navigator(window.get());
    QWidget* page = new QWidget;
    QStringList handed;

    explicit Place(bool insideShell)
    {
        auto* column = new QVBoxLayout(window.get());
        column->addWidget(navigator);
        // The callback captures this Place by pointer, so the object must stay where it was
        // constructed for as long as the navigation exists.
        if (insideShell)
            new WorkspaceNavigation(page, [this](const QString& title, const QString& path) { handed << title + QLatin1Char(' ') + path; });
        navigator->setHome(page);
        window->resize(900, 600);
        window->show();
    }
};

class TestNativeTools : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void theFundOpensOnlyForASignedInMember_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("insideShell");
        QTest::addColumn<bool>("opens");
        // Signed out is the state f.reset() leaves behind, so this row needs no setup of its own.
        QTest::newRow("signed out") << "signed out" << false << false;
        QTest::newRow("sample workspace, in the shell") << "sample" << true << false;
        QTest::newRow("signed in, in the shell") << "signed in" << true << true;
        QTest::newRow("signed in, elsewhere") << "signed in" << false << true;
    }

    void theFundOpensOnlyForASignedInMember()
    {
        QFETCH(QString, state);
        QFETCH(bool, insideShell);
        QFETCH(bool, opens);
        if (state == QLatin1String("signed in"))
            f.signIn();
        if (state == QLatin1String("sample"))
            f.store->startPreview();
        Place place(insideShell);
        RunningTask opening(openWorkspace(place.page, *f.store, QStringLiteral("Private fund"), QStringLiteral("/app/fund")));
        // The home page counts as depth 1, so depth 2 means that one page was pushed on top of it.
        const bool pushed = place.navigator->depth() == 2;
        QCOMPARE(pushed || !place.handed.isEmpty(), opens);
        // A pushed page is the one case that keeps the task waiting. For "signed in, in the shell"
        // the path is handed over, so pushed is false and the task is already done, just as it is
        // after a refusal.
        QCOMPARE(opening.done(), !pushed);
    }

    // Nobody signs in here, yet the path is handed over: the sign-in condition checked for the
    // fund does not hold back this tool.
    void theShellGetsTheWholePath()
    {
        Place place(true);
        RunningTask opening(openWorkspace(place.page, *f.store, QStringLiteral("Bots"), QStringLiteral("/app/bots?bot=tessary")));
        QVERIFY(opening.done());
        // The callback joins title and path with a space, so this one string proves that the query
        // survives the handover.
        QCOMPARE(place.handed, QStringList{QStringLiteral("Bots /app/bots?bot=tessary")});
        QCOMPARE(place.navigator->depth(), 1);
    }

    void elsewhereThePageIsPushedUntilClosed()
    {
        Place place(false);
        RunningTask opening(
            openWorkspace(place.page, *f.store, QStringLiteral("Custom"), QStringLiteral("/app/custom-velk?tab=2")));
        QCOMPARE(place.navigator->depth(), 2);
        auto* tools = qobject_cast<NativeTools*>(place.navigator->top()->page());
        QVERIFY(tools);
        QCOMPARE(tools->title(), QStringLiteral("Custom"));
        // A pushed page reports its path without the query: "/app/custom-velk?tab=2" becomes
        // "/app/custom-velk".
        QCOMPARE(tools->path(), QStringLiteral("/app/custom-velk"));
        QVERIFY(!opening.done());
        // Popping the page is what lets the waiting task finish.
        place.navigator->pop();
        QVERIFY(opening.wait());
    }

    void appUpdatesComeFromTheUpdateScope_data()
    {
        QTest::addColumn<bool>("withScope");
        QTest::newRow("scope") << true;
        QTest::newRow("no scope") << false;
    }

    void appUpdatesComeFromTheUpdateScope()
    {
        QFETCH(bool, withScope);
        Place place(false);
        if (withScope) {
            // The scope hangs on the window rather than on the page given to openWorkspace. Its
            // factory names the page it builds so that the pushed page can be recognised below.
            auto* scope = new WorkspaceUpdateScope(place.window.get(), [](QWidget* parent) {
                auto* page = new QWidget(parent);
                page->setObjectName(QStringLiteral("app-updates-page"));
                return page;
            });
            QSignalSpy changed(scope, &WorkspaceUpdateScope::changed);
            scope->setReleaseHeld(true);
            // Setting the same value again must not emit changed, hence one signal for two calls.
            scope->setReleaseHeld(true);
            QCOMPARE(changed.count(), 1);
        }
        RunningTask opening(openWorkspace(place.page, *f.store, QStringLiteral("App updates"), QStringLiteral("/app/updates")));
        // Without a scope there is no page to build, so the depth stays at 1 and the task ends
        // straight away.
        QCOMPARE(place.navigator->depth(), withScope ? 2 : 1);
        QCOMPARE(opening.done(), !withScope);
        if (withScope)
            QCOMPARE(place.navigator->top()->page()->objectName(), QStringLiteral("app-updates-page"));
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeTools)

#include "test_native_tools.moc"
