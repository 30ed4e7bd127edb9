/*
 * Drives a stack of pages through pushes and pops and checks three things together: which page is
 * on screen, what result a removed route reports, and when its objects go away. Pages are plain
 * labels found again by object name. Results are read from the completed signal and through a
 * coroutine that is started before the route is removed. The transition tests jump to the end of
 * an animation instead of waiting for it. The last test nests one navigator in another to see
 * which one, and which scope, a page finds.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/scope.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace velk::ui;
using velk::testing::awaitTask;

namespace {

// The text doubles as the object name, which is how the tests find a page with findChild after
// handing it over. A null parent is used for home pages, which are passed to setHome.
QWidget* label(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(text);
    return l;
}

// The lambda keeps its own copy of the text, because the navigator calls it later with the parent
// it chooses, when the argument may be gone.
Route::Builder page(const QString& text)
{
    return [text](QWidget* parent) { return label(text, parent); };
}

// A route that fades and grows, as a viewer would.
class FadingRoute final : public Route {
public:
    using Route::Route;
    qreal pageOpacity(qreal t) const override { return t; }
    qreal pageScale(qreal t) const override { return 0.5 + 0.5 * t; }
};

class Marker final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

// QCoro tasks start running at the call, so routeResult is already reached while the route is
// alive. Callers therefore create this task before they pop; the route pointer is not touched
// after the co_await.
QCoro::Task<QVariant> waitForRoute(Route* route)
{
    auto waiting = routeResult(route);
    const QVariant result = co_await std::move(waiting);
    co_return result;
}

} // namespace

class TestNavigator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pushPopAndResults()
    {
        Navigator navigator;
        navigator.resize(300, 200);
        navigator.setHome(label(QStringLiteral("home"), nullptr));
        navigator.show();
        QCOMPARE(navigator.depth(), 1);
        QVERIFY(!navigator.canPop());
        // Popping with only the home page left is refused and returns false, so the stack keeps at
        // least its first page.
        QVERIFY(!navigator.pop());
        auto* home = navigator.findChild<QLabel*>(QStringLiteral("home"));
        QVERIFY(home && home->isVisible());

        QSignalSpy changed(&navigator, &Navigator::changed);
        Route* second = navigator.push(page(QStringLiteral("second")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(navigator.depth(), 2);
        QVERIFY(second->isCurrent());
        QCOMPARE(second->page()->size(), QSize(300, 200));
        // An opaque page hides the one below, which keeps its state.
        QVERIFY(!home->isVisible());
        QCOMPARE(Navigator::of(second->page()), &navigator);

        // Both observers must be in place before the pop: the signal fires during the call, and
        // the route may be deleted once events are processed.
        auto waiting = waitForRoute(second);
        QSignalSpy completed(second, &Route::completed);
        QVERIFY(navigator.pop(QStringLiteral("picked")));
        QCOMPARE(completed.count(), 1);
        QCOMPARE(completed.first().first(), QVariant(QStringLiteral("picked")));
        QCOMPARE(awaitTask(std::move(waiting)), QVariant(QStringLiteral("picked")));
        QVERIFY(home->isVisible());
        QCOMPARE(navigator.depth(), 1);
        // The page is not required to be gone when pop returns, so the check polls while the event
        // loop runs.
        QTRY_VERIFY(!navigator.findChild<QLabel*>(QStringLiteral("second")));
    }

    void popToFirstCompletesEveryRouteWithoutValue()
    {
        Navigator navigator;
        navigator.setHome(label(QStringLiteral("home"), nullptr));
        QList<QPointer<Route>> pushed;
        for (int i = 0; i < 3; ++i)
            pushed.append(navigator.push(page(QString::number(i))));
        // The waiter sits on the middle of the three routes, so it is released by a removal that
        // was not aimed at its route in particular.
        auto waiting = waitForRoute(pushed.at(1));
        navigator.popToFirst();
        QCOMPARE(navigator.depth(), 1);
        // Completion is read straight after the call, while the routes still exist. They are
        // deleted later, which the QPointers show further down by turning null.
        for (const auto& route : pushed) {
            QVERIFY(route->isCompleted());
            QVERIFY(!route->result().isValid());
        }
        QVERIFY(!awaitTask(std::move(waiting)).isValid());
        // A finished route still answers a late waiter.
        QTRY_VERIFY(!pushed.at(0));
        navigator.popToFirst(); // nothing above the first: no change
        QCOMPARE(navigator.depth(), 1);
    }

    void popRouteRemovesItAndWhatIsAbove()
    {
        Navigator navigator;
        navigator.setHome(label(QStringLiteral("home"), nullptr));
        Route* a = navigator.push(page(QStringLiteral("a")));
        Route* b = navigator.push(page(QStringLiteral("b")));
        QSignalSpy aDone(a, &Route::completed);
        QSignalSpy bDone(b, &Route::completed);
        QVERIFY(!navigator.popRoute(navigator.first()));
        // The value 3 goes to the named route only. The route above it completes too, but with an
        // invalid QVariant, and the depth drops from 3 to 1.
        QVERIFY(navigator.popRoute(a, 3));
        QCOMPARE(aDone.first().first(), QVariant(3));
        QVERIFY(!bDone.first().first().isValid());
        QCOMPARE(navigator.depth(), 1);
    }

    void destroyedNavigatorReleasesWaiters()
    {
        auto navigator = std::make_unique<Navigator>();
        navigator->setHome(label(QStringLiteral("home"), nullptr));
        auto waiting = waitForRoute(navigator->push(page(QStringLiteral("x"))));
        // Destroying the navigator has to finish the pending task with an invalid value; otherwise
        // the coroutine would stay suspended and the wait below would not end.
        navigator.reset();
        QVERIFY(!awaitTask(std::move(waiting)).isValid());
    }

    void transparentRouteShowsThePageBelowBehindItsBarrier()
    {
        Navigator navigator;
        navigator.resize(200, 100);
        navigator.setHome(label(QStringLiteral("home"), nullptr));
        navigator.show();
        // The route is configured before the push, since the push already starts the entrance with
        // these durations and this opacity.
        auto* route = new FadingRoute(page(QStringLiteral("viewer")));
        route->setOpaque(false);
        route->setBarrierColor(Qt::black);
        route->setDurations(200, 100);
        navigator.push(route);
        // Entering: the value starts at 0, the page is small and clear.
        QCOMPARE(route->animationValue(), 0.0);
        // At value 0 the scale is 0.5 + 0.5 * 0 = 0.5, so a 200 x 100 navigator gives a 100 x 50
        // page. At value 1 the scale is 1 and the page fills it.
        QCOMPARE(route->page()->size(), QSize(100, 50));
        navigator.finishTransitions();
        QCOMPARE(route->animationValue(), 1.0);
        QCOMPARE(route->page()->size(), QSize(200, 100));
        // At full opacity the page must carry no graphics effect any more, so the settled page is
        // painted directly.
        QVERIFY(!route->page()->graphicsEffect());
        QVERIFY(navigator.findChild<QLabel*>(QStringLiteral("home"))->isVisible());

        // The exit ends with the route deleted, so from here on it is reached through a QPointer
        // rather than the raw pointer.
        QPointer<Route> guard = route;
        navigator.pop();
        // Leaving: still on screen until its exit ends.
        QVERIFY(guard && guard->frame()->isVisible());
        navigator.finishTransitions();
        QCOMPARE(guard->animationValue(), 0.0);
        QTRY_VERIFY(!guard);
    }

    void animationsOffEndTransitionsAtOnce()
    {
        Navigator navigator;
        navigator.setAnimationsEnabled(false);
        navigator.setHome(label(QStringLiteral("home"), nullptr));
        auto* route = new Route(page(QStringLiteral("p")));
        route->setDurations(300, 300);
        navigator.push(route);
        QCOMPARE(route->animationValue(), 1.0);
        // This navigator is not shown, so isVisible would be false for any child. isVisibleTo asks
        // whether home would show if the navigator did, which tells an explicitly hidden page
        // apart.
        QVERIFY(!navigator.findChild<QLabel*>(QStringLiteral("home"))->isVisibleTo(&navigator));
    }

    void rootNavigatorAndScopesOfPushedPages()
    {
        // window → root navigator → shell page (with a scope) → inner navigator
        Navigator root;
        auto* shell = new QWidget;
        auto* scope = new Marker(shell);
        auto* inner = new Navigator(shell);
        root.setHome(shell);
        inner->setHome(label(QStringLiteral("section"), nullptr));
        auto* section = inner->findChild<QLabel*>(QStringLiteral("section"));
        QVERIFY(root.isRoot());
        QVERIFY(!inner->isRoot());
        QCOMPARE(Navigator::of(section), inner);
        QCOMPARE(Navigator::rootOf(section), &root);
        QCOMPARE(scopeOf<Marker>(section), scope);

        // Pushed on the inner navigator: still inside the shell.
        Route* innerPage = inner->push(page(QStringLiteral("inner")));
        // The scope is a child of the shell, and the inner navigator lives in the shell, so
        // walking up from the new page passes it. A page on the root navigator has no shell among
        // its ancestors and finds null.
        QCOMPARE(scopeOf<Marker>(innerPage->page()), scope);
        // Pushed on the root navigator: outside the shell's branch.
        Route* rootPage = Navigator::rootOf(section)->push(page(QStringLiteral("outer")));
        QCOMPARE(scopeOf<Marker>(rootPage->page()), nullptr);
        QCOMPARE(Navigator::of(rootPage->page()), &root);
    }
};

VELK_TEST_MAIN(TestNavigator)
#include "test_navigator.moc"
