/*
 * Drives a SecurityChallenge with fake web pages and a lifecycle whose state the tests set by
 * hand. A test builds a Harness, adjusts the fakes and then calls start(); from there the newest
 * fake page delivers tokens, crashes or fails. The checks read the view's error and detail, the
 * number of pages opened and the tokens passed on. Together the cases settle when a page is
 * reloaded silently, when an error with a retry button appears and when a report is ignored.
 */
#include "app/auth_ui/security_challenge.h"
#include "tests/app/auth_ui/auth_ui_fakes.h"
#include "tests/support/test_main.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using velk::app::SecurityChallenge;
using velk::platform::AppLifecycle;
using velk::testing::FakeChallenges;
using State = velk::platform::AppLifecycle::State;

namespace {

// The view is declared last and so destroyed first, while the lifecycle it points to and the token
// list its callback writes to still exist.
struct Harness {
    FakeChallenges fakes;
    AppLifecycle lifecycle;
    QStringList tokens; // every value handed to the card, "" for a withdrawal
    std::unique_ptr<SecurityChallenge> view;

    explicit Harness(State initial = State::resumed) : lifecycle(initial) {}

    // Kept apart from the constructor so that a test can set flags such as hold or failStart
    // before the view opens its first page.
    void start()
    {
        view = std::make_unique<SecurityChallenge>(fakes.opener(), &lifecycle,
                                                   [this](const QString& token) { tokens << token; });
    }
    // Looked up on each call because the error view comes and goes; null while no error view
    // exists.
    QPushButton* retry() const { return view->errorView() ? view->errorView()->retryButton() : nullptr; }
};

} // namespace

class SecurityChallengeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tokensReachTheCardAndAnEmptyOneWithdraws()
    {
        Harness h;
        h.start();
        QCOMPARE(h.fakes.opened, 1);
        QVERIFY(h.view->webView() != nullptr);
        // The harness does not show the view, so isHidden() is asked: it reads the widget's own
        // flag, while isVisible() also depends on its ancestors.
        QVERIFY(h.view->progressIndicator()->isHidden());
        h.fakes.last()->deliverToken(QStringLiteral("token-1"));
        h.fakes.last()->deliverToken(QString());
        QCOMPARE(h.tokens, (QStringList{QStringLiteral("token-1"), QString()}));
    }

    void whileOpeningAProgressIndicatorShows()
    {
        Harness h;
        // Keeps the opener waiting until release is opened, which makes the state between start
        // and page observable.
        h.fakes.hold = true;
        h.start();
        QVERIFY(h.view->webView() == nullptr);
        QVERIFY(!h.view->progressIndicator()->isHidden());
        h.fakes.hold = false;
        h.fakes.release->open();
        QTRY_VERIFY(h.view->webView() != nullptr);
        QVERIFY(h.view->progressIndicator()->isHidden());
    }

    // Pages opened go 1, 2, 3 over the first two crashes; the third crash leaves the count at 3
    // and shows the error instead.
    void twoCrashesReloadSilentlyAndTheThirdStops()
    {
        Harness h;
        h.start();
        h.fakes.last()->crash();
        QCOMPARE(h.fakes.opened, 2);
        h.fakes.last()->crash();
        QCOMPARE(h.fakes.opened, 3);
        QVERIFY(!h.view->error());
        h.fakes.last()->crash();
        QCOMPARE(h.fakes.opened, 3);
        QCOMPARE(h.view->error(), std::optional<QString>(SecurityChallenge::stoppedUnexpectedly));
        QCOMPARE(h.view->detail(), std::optional<QString>(QStringLiteral("Code: 11 (CrashedTerminationStatus)")));
        QVERIFY(h.view->webView() == nullptr);
        QCOMPARE(h.view->errorView()->messageLabel()->text(), SecurityChallenge::stoppedUnexpectedly);
        QCOMPARE(h.view->errorView()->detailLabel()->text(), QStringLiteral("Code: 11 (CrashedTerminationStatus)"));
        QCOMPARE(h.retry()->text(), QStringLiteral("Retry verification"));
        // Every failure withdrew the token first.
        QVERIFY(h.tokens.size() >= 3);
        // all_of is true for an empty list, so the size check before it is what gives this one
        // meaning.
        QVERIFY(std::all_of(h.tokens.begin(), h.tokens.end(), [](const QString& t) { return t.isEmpty(); }));
    }

    // Four crashes pass without an error because the token sits between the pairs: 1 first page +
    // 2 + 2 reloads = 5. Without the reset the third crash would already stop.
    void aTokenBetweenCrashesResetsTheCount()
    {
        Harness h;
        h.start();
        h.fakes.last()->crash();
        h.fakes.last()->crash();
        h.fakes.last()->deliverToken(QStringLiteral("fresh"));
        QCOMPARE(h.view->autoReloads(), 0);
        h.fakes.last()->crash();
        h.fakes.last()->crash();
        QVERIFY(!h.view->error());
        QCOMPARE(h.fakes.opened, 5);
        h.fakes.last()->crash();
        QCOMPARE(h.view->error(), std::optional<QString>(SecurityChallenge::stoppedUnexpectedly));
    }

    void retryResetsTheCountAndLoadsAFreshPage()
    {
        Harness h;
        h.start();
        for (int i = 0; i < 3; ++i) {
            h.fakes.last()->crash();
        }
        QVERIFY(h.view->error());
        // Drops the withdrawals of the three crashes, so the list later shows exactly the one that
        // the retry makes.
        h.tokens.clear();
        QTest::mouseClick(h.retry(), Qt::LeftButton);
        QCOMPARE(h.fakes.opened, 4);
        QVERIFY(!h.view->error());
        QVERIFY(h.view->webView() != nullptr);
        QCOMPARE(h.view->autoReloads(), 0);
        QCOMPARE(h.tokens, QStringList{QString()});
        // Two crashes are again reloaded silently.
        h.fakes.last()->crash();
        h.fakes.last()->crash();
        QVERIFY(!h.view->error());
    }

    void otherErrorsAskToCheckTheConnection_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<std::optional<QString>>("type");
        QTest::addColumn<QString>("detail");
        QTest::newRow("with kind") << -102 << std::optional<QString>(QStringLiteral("ConnectionErrorDomain"))
                                   << QStringLiteral("Code: -102 (ConnectionErrorDomain)");
        // With no kind given, the detail ends after the number and has no parentheses.
        QTest::newRow("kind unknown") << 7 << std::optional<QString>() << QStringLiteral("Code: 7");
    }
    void otherErrorsAskToCheckTheConnection()
    {
        QFETCH(int, code);
        QFETCH(std::optional<QString>, type);
        QFETCH(QString, detail);
        Harness h;
        h.start();
        // Hands out a token first, so that the empty last entry proves this failure withdrew it.
        h.fakes.last()->deliverToken(QStringLiteral("held"));
        h.fakes.last()->fail(code, type);
        // Unlike a crash, a load error is not reloaded by itself: the count stays at the first
        // page.
        QCOMPARE(h.fakes.opened, 1);
        QCOMPARE(h.view->error(), std::optional<QString>(SecurityChallenge::couldNotLoad));
        QCOMPARE(h.view->detail(), std::optional<QString>(detail));
        QCOMPARE(h.tokens.last(), QString());
    }

    void aStartFailureAsksForARetry()
    {
        Harness h;
        h.fakes.failStart = true;
        h.start();
        QTRY_VERIFY(h.view->error().has_value());
        QCOMPARE(*h.view->error(), SecurityChallenge::couldNotStart);
        // No page reported a code here, so there is no detail and no label for it either.
        QVERIFY(!h.view->detail());
        QVERIFY(h.view->errorView()->detailLabel() == nullptr);
        h.fakes.failStart = false;
        QTest::mouseClick(h.retry(), Qt::LeftButton);
        QVERIFY(!h.view->error());
        QVERIFY(h.view->webView() != nullptr);
    }

    void callbacksOfAnOlderAttemptAreIgnored()
    {
        Harness h;
        h.start();
        QPointer<velk::testing::FakeChallengeView> first = h.fakes.last();
        first->crash(); // reloads: a new attempt
        QCOMPARE(h.fakes.opened, 2);
        // The crash recorded a withdrawal of its own, which would hide whether the stale calls add
        // anything.
        h.tokens.clear();
        QVERIFY(first); // deleted later, still able to report
        first->deliverToken(QStringLiteral("stale"));
        first->fail(-2);
        QVERIFY(h.tokens.isEmpty());
        QVERIFY(!h.view->error());
    }

    void aCrashInTheBackgroundReloadsOnlyOnResume()
    {
        Harness h;
        h.start();
        h.lifecycle.setState(State::hidden);
        h.fakes.last()->crash();
        QCOMPARE(h.fakes.opened, 1);
        QVERIFY(h.view->reloadOnResume());
        QVERIFY(h.view->webView() == nullptr);
        QVERIFY(!h.view->error());
        // The wait for the resume looks like loading, not like a failure.
        QVERIFY(!h.view->progressIndicator()->isHidden());
        // Inactive is not enough to reload; only the step to resumed opens page 2.
        h.lifecycle.setState(State::inactive);
        QCOMPARE(h.fakes.opened, 1);
        h.lifecycle.setState(State::resumed);
        QCOMPARE(h.fakes.opened, 2);
        QVERIFY(!h.view->reloadOnResume());
        QVERIFY(h.view->webView() != nullptr);
    }

    // No state change reaches the view before the crash, so it has to take the background state
    // from the lifecycle it was given.
    void startingInTheBackgroundCountsAsBackground()
    {
        Harness h(State::paused);
        h.start();
        QVERIFY(h.view->inBackground());
        h.fakes.last()->crash();
        QCOMPARE(h.fakes.opened, 1);
        h.lifecycle.setState(State::resumed);
        QCOMPARE(h.fakes.opened, 2);
    }

    void resumingWhileAFailureShowsReloads()
    {
        Harness h;
        h.start();
        h.fakes.last()->fail(-105, QStringLiteral("DnsErrorDomain"));
        QVERIFY(h.view->error());
        h.lifecycle.setState(State::resumed); // not coming back from the background
        QVERIFY(h.view->error());
        // A real trip through hidden makes the next resume reload, which clears the error without
        // a click on retry.
        h.lifecycle.setState(State::hidden);
        h.lifecycle.setState(State::resumed);
        QVERIFY(!h.view->error());
        QCOMPARE(h.fakes.opened, 2);
    }

    void aViewThatEndsWhileOpeningDropsTheLatePage()
    {
        Harness h;
        h.fakes.hold = true;
        h.start();
        h.view.reset();
        h.fakes.hold = false;
        h.fakes.release->open();
        QTRY_COMPARE(int(h.fakes.views.size()), 1);
        // The page is still created after the view is gone, so it has to be deleted rather than
        // left without an owner.
        QTRY_VERIFY(h.fakes.views.front().isNull());
        QVERIFY(h.tokens.isEmpty());
    }
};

VELK_TEST_MAIN(SecurityChallengeTest)
#include "test_security_challenge.moc"
