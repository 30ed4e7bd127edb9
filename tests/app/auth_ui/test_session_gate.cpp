/*
 * Runs a SessionGate inside a real Navigator, with a scripted API, a hand-moved clock and a
 * hand-set lifecycle. A test opens the gate, changes the controller's stage by signing in, signing
 * out or restoring, and checks whether the splash, the sign-in page or the signed-in view is
 * showing. Absences are made by hiding the app, advancing the clock and resuming; the rule for
 * their length is also tested alone, on SessionAbsence. API calls with no automatic reply stay
 * pending until a test answers them, which lets it inspect the states in between.
 */
#include "app/auth_ui/session_gate.h"
#include "tests/app/auth_ui/auth_ui_fakes.h"
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/ui/chrome/startup_splash.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/view/navigator.h"

#include <QLabel>
#include <QtTest>

using velk::app::AuthPage;
using velk::app::AuthStage;
using velk::app::SessionAbsence;
using velk::app::SessionGate;
using velk::platform::AppLifecycle;
using velk::testing::ApiReply;
using velk::testing::AuthFixture;
using velk::testing::FakeChallenges;
using State = velk::platform::AppLifecycle::State;

namespace {

// The navigator is declared after the fixture, the lifecycle and the built list, so it is
// destroyed before them. The gate's services and the builder's captured this refer to those
// members.
struct Harness {
    AuthFixture fixture;
    FakeChallenges challenges;
    AppLifecycle lifecycle;
    QStringList built; // member ids the signed-in builder was called for
    std::unique_ptr<velk::ui::Navigator> navigator;
    QPointer<SessionGate> gate;

    // The same fake device serves as timers and clock, and the same lifecycle goes to the gate and
    // its page, so one advance() or setState() is seen consistently by both.
    void open()
    {
        velk::app::SessionGateServices services;
        services.page.challengeOpener = challenges.opener();
        services.page.timers = &fixture.device;
        services.page.lifecycle = &lifecycle;
        services.lifecycle = &lifecycle;
        services.clock = &fixture.device;
        navigator = std::make_unique<velk::ui::Navigator>();
        navigator->setAnimationsEnabled(false);
        gate = new SessionGate(
            fixture.controller,
            [this](QWidget* parent, velk::app::AuthController& controller) -> QWidget* {
                // Reads the session without a check, so the builder may run only while someone is
                // signed in.
                const QString id = controller.session()->identity().id;
                built << id;
                auto* view = new QLabel(QStringLiteral("workspace of ") + id, parent);
                view->setObjectName(QStringLiteral("workspace"));
                return view;
            },
            services);
        navigator->setHome(gate);
        navigator->resize(1200, 800);
        // The overlay test asks isVisible(), which is true only when the top-level window is shown
        // as well.
        navigator->show();
    }
    void signIn(const QString& id)
    {
        // The reply has to be in place before submit() is awaited, or the task would wait for an
        // answer nobody gives. The session runs for 7 days, 604'800'000 ms, far beyond the minutes
        // the tests advance the clock.
        fixture.api.automatic[QStringLiteral("authenticate")] =
            ApiReply::withSession(velk::testing::makeSession(id, fixture.now() + 7 * 86'400'000));
        velk::testing::awaitTask(fixture.controller.submit(QString(), id + QStringLiteral("@example.com"), std::nullopt,
                                                           QStringLiteral("pw")));
        QCOMPARE(fixture.controller.stage(), AuthStage::verified);
    }
    void signOut()
    {
        fixture.api.automatic[QStringLiteral("revoke")] = ApiReply::ok();
        velk::testing::awaitTask(fixture.controller.signOut());
    }
    // Makes one complete absence of the given length: hidden now, resumed ms later on the fake
    // clock.
    void away(qint64 ms)
    {
        lifecycle.setState(State::hidden);
        fixture.device.advance(ms);
        lifecycle.setState(State::resumed);
    }
};

} // namespace

class SessionGateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // States and times are paired by index, and times are in milliseconds. The limit is exclusive:
    // 300'000 does not count as returning, 301'000 does.
    void absence_data()
    {
        QTest::addColumn<QList<int>>("states"); // AppLifecycle::State values
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<bool>("returning");
        const int hidden = int(State::hidden), resumed = int(State::resumed), inactive = int(State::inactive),
                  paused = int(State::paused), detached = int(State::detached);
        QTest::newRow("300 s") << QList<int>{hidden, resumed} << QList<qint64>{0, 300'000} << false;
        QTest::newRow("301 s") << QList<int>{hidden, resumed} << QList<qint64>{0, 301'000} << true;
        // Measured from the first hidden at 0 the absence is 300'001 and counts; from the second
        // one at 250'000 it would be only 50'001.
        QTest::newRow("from the first hidden") << QList<int>{hidden, inactive, hidden, resumed}
                                               << QList<qint64>{0, 200'000, 250'000, 300'001} << true;
        QTest::newRow("paused") << QList<int>{paused, resumed} << QList<qint64>{0, 400'000} << true;
        QTest::newRow("detached") << QList<int>{detached, resumed} << QList<qint64>{0, 400'000} << true;
        // Inactive does not start an absence, however long it lasts.
        QTest::newRow("inactive only") << QList<int>{inactive, resumed} << QList<qint64>{0, 900'000} << false;
        // The first resume ends the absence after 10 s, so the second has nothing to measure from,
        // even at 900 s.
        QTest::newRow("resumed twice") << QList<int>{hidden, resumed, resumed} << QList<qint64>{0, 10'000, 900'000}
                                       << false;
    }
    void absence()
    {
        QFETCH(QList<int>, states);
        QFETCH(QList<qint64>, times);
        QFETCH(bool, returning);
        SessionAbsence absence;
        bool answer = false;
        for (int i = 0; i < states.size(); ++i) {
            // Only the answer to the last state is kept, which in each row is a resume.
            answer = absence.observe(State(states[i]), times[i]);
        }
        QCOMPARE(answer, returning);
        // A resume clears the start time whether or not the absence was long enough.
        QVERIFY(!absence.since());
    }

    void theSplashShowsUntilTheRestoreEnds()
    {
        Harness h;
        const auto saved = velk::testing::makeSession(QStringLiteral("member-1"), h.fixture.now() + 7 * 86'400'000);
        // Stored in encoded form under the controller's own key, so that initialize() finds a
        // session to restore.
        h.fixture.store.setValue(velk::app::sessionVaultKey, saved.encode());
        // Settings are answered automatically but verify is not, which holds the controller in the
        // restoring stage.
        h.fixture.api.automatic[QStringLiteral("settings")] = ApiReply::withSettings(velk::testing::openSettings);
        h.open();
        QCOMPARE(h.gate->showing(), SessionGate::Showing::signIn);
        h.fixture.controller.initialize(); // the saved session's check waits for an answer
        QCOMPARE(h.fixture.controller.stage(), AuthStage::restoring);
        QCOMPARE(h.gate->showing(), SessionGate::Showing::splash);
        QVERIFY(h.gate->splash() != nullptr);
        QCOMPARE(h.gate->splash()->message(), QStringLiteral("Opening Quenzar Velk…"));
        QVERIFY(h.gate->authPage() == nullptr);
        QTRY_COMPARE(h.fixture.api.count(QStringLiteral("verify")), 1);
        QCOMPARE(h.gate->showing(), SessionGate::Showing::splash);
        // Answering with the saved session ends the restore; only then is the workspace built, for
        // the id that session carries.
        h.fixture.api.answer(QStringLiteral("verify"), ApiReply::withSession(saved));
        QTRY_COMPARE(h.gate->showing(), SessionGate::Showing::signedIn);
        QCOMPARE(h.built, QStringList{QStringLiteral("member-1")});
        QVERIFY(h.gate->splash() == nullptr);
    }

    void theSignedInViewIsBuiltPerMember()
    {
        Harness h;
        h.open();
        h.fixture.start(velk::testing::openSettings);
        QPointer<AuthPage> page = h.gate->authPage();
        h.signIn(QStringLiteral("member-1"));
        QCOMPARE(h.gate->showing(), SessionGate::Showing::signedIn);
        QCOMPARE(h.built, QStringList{QStringLiteral("member-1")});
        QVERIFY(h.gate->authPage() == nullptr);
        // The gate lets go of the page at once, but the widget itself may be deleted later by the
        // event loop, so this check has to wait.
        QTRY_VERIFY(page.isNull());
        QPointer<QWidget> first = h.gate->signedInView();

        h.signOut();
        QCOMPARE(h.gate->showing(), SessionGate::Showing::signIn);
        // A new page starts in sign-in mode with empty fields.
        QCOMPARE(h.gate->authPage()->mode(), AuthPage::Mode::signIn);
        QCOMPARE(h.gate->authPage()->emailField()->text(), QString());
        // The old member's view must really be gone, so that nothing of member-1 remains once
        // member-2 signs in.
        QTRY_VERIFY(first.isNull());
        h.signIn(QStringLiteral("member-2"));
        QCOMPARE(h.built, (QStringList{QStringLiteral("member-1"), QStringLiteral("member-2")}));
    }

    void aLongAbsenceReverifiesBehindTheCheckingOverlay()
    {
        Harness h;
        h.open();
        h.fixture.start(velk::testing::openSettings);
        h.signIn(QStringLiteral("member-1"));
        QPointer<QWidget> workspace = h.gate->signedInView();

        h.away(300'000);
        // Lets queued events run, so that a verify call started by mistake would be counted below.
        QTest::qWait(0);
        QCOMPARE(h.fixture.api.count(QStringLiteral("verify")), 0);
        QVERIFY(!h.gate->checkingOverlay()->isVisible());

        // The earlier return ended the first absence, so 301 s are measured here and not 601 s. No
        // reply to verify is scripted, so the check stays open while the overlay is inspected.
        h.away(301'000);
        QTRY_COMPARE(h.fixture.api.count(QStringLiteral("verify")), 1);
        QVERIFY(h.fixture.controller.revalidating());
        QVERIFY(h.gate->checkingOverlay()->isVisible());
        // The overlay has to cover the whole gate, or parts of the workspace area would be left
        // open.
        QCOMPARE(h.gate->checkingOverlay()->geometry(), h.gate->rect());
        auto* message = h.gate->checkingOverlay()->findChild<QLabel*>(QStringLiteral("session-checking-message"));
        QCOMPARE(message->text(), QStringLiteral("Checking your secure session…"));
        QVERIFY(h.gate->checkingOverlay()->findChild<velk::ui::ReadViewSkeleton*>() != nullptr);
        // Still there, but neither painted nor reachable.
        QVERIFY(workspace);
        QVERIFY(!workspace->isVisible());
        QCOMPARE(h.gate->signedInView(), workspace.data());

        // A plain ok without a session is enough to confirm the current one.
        h.fixture.api.answer(QStringLiteral("verify"), ApiReply::ok());
        QTRY_VERIFY(!h.fixture.controller.revalidating());
        QVERIFY(!h.gate->checkingOverlay()->isVisible());
        QCOMPARE(h.gate->signedInView(), workspace.data());
        QVERIFY(workspace->isVisible());
        // The same widget is shown again instead of a rebuilt one, so whatever the member had open
        // in it survives the check.
        QCOMPARE(h.built.size(), 1);
    }

    // 200'000 + 101'000 = 301'000 ms since hidden, just over the limit. Counting anew from
    // inactive would give 101'000 and no verify call.
    void theAbsenceCountsFromTheFirstHiddenState()
    {
        Harness h;
        h.open();
        h.fixture.start(velk::testing::openSettings);
        h.signIn(QStringLiteral("member-1"));
        h.lifecycle.setState(State::hidden);
        h.fixture.device.advance(200'000);
        h.lifecycle.setState(State::inactive);
        h.fixture.device.advance(101'000);
        h.lifecycle.setState(State::resumed);
        QTRY_COMPARE(h.fixture.api.count(QStringLiteral("verify")), 1);
    }

    // The gate is the navigator's home and counts as depth 1. A page pushed over it would
    // otherwise stay on top and cover the sign-in page after signing out.
    void signingOutClosesPagesOpenOverTheGate()
    {
        Harness h;
        h.open();
        h.fixture.start(velk::testing::openSettings);
        h.signIn(QStringLiteral("member-1"));
        h.navigator->push([](QWidget* parent) { return new QLabel(QStringLiteral("privacy"), parent); });
        QCOMPARE(h.navigator->depth(), 2);
        h.signOut();
        QTRY_COMPARE(h.navigator->depth(), 1);
        QCOMPARE(h.gate->showing(), SessionGate::Showing::signIn);
        // Checked first, because two empty texts would also pass the comparison with the notice.
        QVERIFY(!h.gate->authPage()->messageLabel()->text().isEmpty());
        QCOMPARE(h.gate->authPage()->messageLabel()->text(), h.fixture.controller.notice());
    }

    // Nobody is signed in on the second controller, so the gate must read its stage when it is
    // set, without waiting for a change, and close the pages opened for the earlier member.
    void anotherControllerIsCheckedAtOnce()
    {
        Harness h;
        h.open();
        h.fixture.start(velk::testing::openSettings);
        h.signIn(QStringLiteral("member-1"));
        h.navigator->push([](QWidget* parent) { return new QLabel(QStringLiteral("page"), parent); });
        AuthFixture other;
        other.start(velk::testing::openSettings);
        h.gate->setController(other.controller);
        QCOMPARE(h.gate->showing(), SessionGate::Showing::signIn);
        QTRY_COMPARE(h.navigator->depth(), 1);
        // The first controller no longer drives the gate.
        h.signOut();
        // Brings the first controller back to a signed-in state; a gate still listening to it
        // would leave the sign-in page.
        h.fixture.api.automatic[QStringLiteral("authenticate")] = ApiReply::withSession(
            velk::testing::makeSession(QStringLiteral("member-1"), h.fixture.now() + 86'400'000));
        velk::testing::awaitTask(h.fixture.controller.submit(QString(), QStringLiteral("member-1@example.com"),
                                                             std::nullopt, QStringLiteral("pw")));
        QCOMPARE(h.gate->showing(), SessionGate::Showing::signIn);
        // The other fixture is declared after the harness and so is destroyed before it. The gate
        // now uses that fixture's controller, so the navigator holding the gate is torn down here,
        // while the controller still exists.
        h.gate.clear();
        h.navigator.reset();
    }
};

// The test class is declared in this source file, so its moc output has to be included here for
// Q_OBJECT to link.
VELK_TEST_MAIN(SessionGateTest)
#include "test_session_gate.moc"
