/*
 * Takes one running application from sign-in through the splash and the accounts overview to the
 * hosted workspace. The test slots share that instance and each starts where the one before it
 * stopped, so their order matters and none can run alone. scriptService() swaps the fake service's
 * whole set of replies, and a later refresh then meets the new ones. The application's timers run
 * on the manual clock, while network delays and the waits in the tests take real time.
 */
#include "app/accounts_ui/account_workspace.h"
#include "app/auth/auth_controller.h"
#include "app/auth_ui/auth_page.h"
#include "app/auth_ui/session_gate.h"
#include "app/enrollment/member_enrollment_gate.h"
#include "app/frame/velk_workspace_scaffold.h"
#include "app/velk_app.h"
#include "tests/app/accounts/account_replies.h"
#include "tests/app/auth_ui/auth_ui_fakes.h"
#include "tests/support/fake_service.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/platform/secure_store.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using velk::Json;
using velk::app::AccountWorkspace;
using velk::app::AuthStage;
using velk::testing::FakeService;
using velk::testing::ScriptedReply;

// The signed-in program as a member meets it: the real library in a window of
// the desktop's size over the loopback fake, from the sign-in to the splash,
// the accounts overview and the hosted workspace. Leaves a picture of each in
// VELK_SCREENSHOT_DIR when that is set; with VELK_SCREEN_HOLD_MS each stays up
// that long, to be driven and captured from outside on a real display.
class TestAccountWorkspaceScreen : public QObject {
    Q_OBJECT

    FakeService _fake;
    // This and the members below are handed to the application, the clock and lifecycle as plain
    // pointers, so they must outlive _root. Being declared last, _root is also destroyed first.
    QTemporaryDir _folder;
    // An in-memory store keeps the test's session out of the machine's own credential store.
    std::shared_ptr<velk::platform::MemorySecureStore> _keys = std::make_shared<velk::platform::MemorySecureStore>();
    velk::platform::ManualClock _clock;
    velk::platform::AppLifecycle _lifecycle;
    velk::testing::FakeChallenges _challenges;
    std::unique_ptr<QWidget> _root;

    void hold(const QString& name)
    {
        // Laid out and painted as the window shows it.
        QTest::qWait(100);
        velk::testing::saveScreenshot(_root->grab().toImage(), name);
        // An unset or non-numeric variable reads as 0, so an ordinary run does not pause here.
        if (const int ms = qEnvironmentVariableIntValue("VELK_SCREEN_HOLD_MS"); ms > 0) {
            QTest::qWait(ms);
        }
    }

    // The whole service, replacing what was scripted: the sign-in, the
    // member's approval, the list of one approved account with `status`
    // after `delayMs`, its readiness, which holds, and its billing.
    void scriptService(int status, int delayMs)
    {
        _fake.clearReplies();
        _fake.on("GET", "/api/mobile/auth-settings",
                 ScriptedReply::json(200, R"({"verificationRequired":false,"emailVerificationRequired":false,)"
                                          R"("recoveryAvailable":true,"verificationMailAvailable":true})"));
        // The session token travels in the cookie; the body is empty. A cookie whose name starts
        // with __Secure- must carry the Secure attribute.
        _fake.on("POST", "/api/auth/sign-in/email",
                 ScriptedReply::json(200, "{}").addHeader(
                     "Set-Cookie", "__Secure-better-auth.session_token=fresh; Path=/; Secure; HttpOnly; SameSite=Lax"));
        // The id user-1 also appears in /api/account and as ownerId of the account list, so the
        // three have to be changed together.
        _fake.on("GET", "/api/auth/get-session",
                 ScriptedReply::json(200, R"({"user":{"id":"user-1","email":"ann@example.com","emailVerified":true,)"
                                          R"("name":"Ann"},"session":{"userId":"user-1",)"
                                          R"("expiresAt":"2026-01-08T00:00:00.000Z"}})"));
        _fake.on("GET", "/api/account", ScriptedReply::json(200, R"({"member":{"id":"user-1","status":"approved"}})"));
        _fake.on("GET", "/api/billing",
                 ScriptedReply::json(200, R"({"accounts":[{"id":"acc-1","login":"5001","server":"Broker-Live",)"
                                          R"("broker":"Lirunex","connected":true}]})"));
        _fake.on("GET", "/api/mobile/updates", ScriptedReply::json(404, R"({"error":"not found"})"));
        // The body is the same for any status, so with 403 it is the status alone that refuses the
        // list.
        ScriptedReply list = ScriptedReply::json(
            status,
            velk::models::encodeJson({{"ownerId", "user-1"},
                                      {"accounts", Json::array({{{"id", "acc-1"},
                                                                 {"login", "5001"},
                                                                 {"server", "Broker-Live"},
                                                                 {"broker", "Lirunex"},
                                                                 {"status", "approved"}}})},
                                      {"serverTime", _clock.nowMillis()}}));
        // Holds back the start of the response, which keeps the list loading for that long.
        list.headDelayMs = delayMs;
        _fake.on("GET", "/api/accounts/summary", list);
        // Built for the manual clock's present moment, the same time the list gives as serverTime.
        const auto replies = velk::testing::healthy(_clock.nowMillis());
        _fake.on("GET", "/api/accounts/setup", ScriptedReply::json(200, velk::models::encodeJson(replies.setup)));
        _fake.on("GET", "/api/mt5", ScriptedReply::json(200, velk::models::encodeJson(replies.mt5)));
        _fake.on("GET", "/api/bots", ScriptedReply::json(200, velk::models::encodeJson(replies.bots)));
        _fake.on("GET", "/api/tessary", ScriptedReply::json(200, velk::models::encodeJson(replies.tessary)));
    }

    // Null until the sign-in has built the workspace; it is looked up on each call instead of
    // being kept.
    AccountWorkspace* workspace() const { return _root->findChild<AccountWorkspace*>(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_fake.start());
        // Scripted before the application starts, so its first requests find their answers. The
        // 1500 ms delay keeps the list pending long enough for splashWhileTheListLoads() to see
        // the splash.
        scriptService(200, 1500);

        velk::app::AppHost host;
        host.timers = &_clock;
        host.clock = &_clock;
        host.lifecycle = &_lifecycle;
        host.origin = *velk::platform::ServiceOrigin::parse(_fake.origin());
        host.secureStore = _keys;
        host.applicationSupport = _folder.path();
        host.challengeOpener = _challenges.opener();
        _root = velk::app::startApplication(host);
        _root->setWindowTitle(QStringLiteral("Quenzar Velk"));
        _root->resize(1440, 900);
        _root->show();
        QVERIFY(QTest::qWaitForWindowExposed(_root.get()));
        // The start limit is measured on the manual clock and would never pass by itself. If the
        // gate is not up yet, the clock is moved to that limit and the gate looked up again.
        if (!_root->findChild<velk::app::SessionGate*>()) {
            _clock.advance(velk::app::windowStartLimitMs);
        }
        auto* gate = _root->findChild<velk::app::SessionGate*>();
        QVERIFY(gate);
        // The form is filled in once the stage is settled and the auth settings have arrived, not
        // merely when the page exists.
        QTRY_VERIFY(gate->controller()->stage() == AuthStage::signedOut && gate->controller()->settings());
        velk::app::AuthPage* page = gate->authPage();
        page->emailField()->setText(QStringLiteral("ann@example.com"));
        page->passwordField()->setText(QStringLiteral("correct horse"));
        QTest::mouseClick(page->mainButton(), Qt::LeftButton);
        QTRY_VERIFY(workspace());
    }

    void splashWhileTheListLoads()
    {
        // Compared at once, without retrying, so it has to run inside the delay scripted in
        // initTestCase().
        QCOMPARE(workspace()->showing(), AccountWorkspace::Showing::splash);
        hold(QStringLiteral("accounts-splash"));
    }

    void accountsOverview()
    {
        // Lets the delayed first load end before the replies are swapped, with ten seconds to
        // cover the 1500 ms.
        QTRY_VERIFY_WITH_TIMEOUT(!workspace()->accounts().loading(), 10000);
        // The overview shows while no list is loaded: a refused reload drops it.
        scriptService(403, 0);
        workspace()->accounts().refresh();
        QTRY_VERIFY(!workspace()->accounts().loading());
        QTRY_COMPARE(workspace()->showing(), AccountWorkspace::Showing::overview);
        hold(QStringLiteral("accounts-verify"));
        auto* scaffold = qobject_cast<velk::app::VelkWorkspaceScaffold*>(workspace()->view());
        QVERIFY(scaffold);
        // Asks for the accounts view before the list comes back, so the overview is still expected
        // below once a list is loaded. hostedWorkspace() leaves it through onHome().
        scaffold->options().onAccounts();
        // The replies must be good again before the click, or checking again would meet the same
        // 403.
        scriptService(200, 0);
        auto* again = workspace()->findChild<QPushButton*>(
            QString::fromLatin1(velk::app::account_workspace_keys::checkAgain));
        QVERIFY(again);
        QTest::mouseClick(again, Qt::LeftButton);
        // Readiness comes from requests of its own, so the end of the list's loading is not enough
        // for the picture.
        QTRY_VERIFY(!workspace()->accounts().loading() && workspace()->accounts().readiness());
        QCOMPARE(workspace()->showing(), AccountWorkspace::Showing::overview);
        hold(QStringLiteral("accounts-overview"));
    }

    void hostedWorkspace()
    {
        auto* scaffold = qobject_cast<velk::app::VelkWorkspaceScaffold*>(workspace()->view());
        QVERIFY(scaffold);
        // Needs the loaded list that accountsOverview() left behind. The switch happens within the
        // call, hence the comparison without a retry.
        scaffold->options().onHome();
        QCOMPARE(workspace()->showing(), AccountWorkspace::Showing::hosted);
        // Gives the hosted pages time to load before the picture is taken.
        QTest::qWait(500);
        hold(QStringLiteral("accounts-hosted"));
    }

    void cleanupTestCase()
    {
        // Closed here while the fake service, clock and lifecycle still exist; the short wait then
        // runs what it left in the event queue.
        _root.reset();
        QTest::qWait(10);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// at the end.
VELK_TEST_MAIN(TestAccountWorkspaceScreen)

#include "test_account_workspace_screen.moc"
