/*
 * Drives the whole program offscreen against a loopback service fake and checks what it shows,
 * stores and requests from start to sign-out. A test starts with an empty keychain, an empty
 * support folder and a freshly scripted fake, then either opens a full window through ProgramRun
 * or builds the start-up context or the signed-in configuration by itself. Replies arrive through
 * the event loop, so the QTRY_ macros wait for their effects, while a plain QCOMPARE right after
 * an action demands that the effect is already there. Time inside the program comes from a manual
 * clock. Runs within one test share the keychain and the folder, and that is how a saved session
 * reaches a second start.
 */
#include "app/accounts/account_api.h"
#include "app/accounts_ui/account_workspace.h"
#include "app/auth/auth_controller.h"
#include "app/auth/early_reads.h"
#include "app/auth/secure_session_vault.h"
#include "app/auth_ui/auth_page.h"
#include "app/auth_ui/session_gate.h"
#include "app/enrollment/member_enrollment_gate.h"
#include "app/sample/sample_workspace.h"
#include "app/tessary/action_journal.h"
#include "app/tessary/tessary_control_api.h"
#include "app/terminal/terminal_api.h"
#include "app/velk_app.h"
#include "app/velk_native_app.h"
#include "app/velk_startup.h"
#include "tests/app/auth_ui/auth_ui_fakes.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "app/auth/velk_transport.h"
#include "app/accounts/account_selection_store.h"
#include "app/bots/bot_suite_api.h"
#include "app/setup/setup_api.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/service/sample_network_blocked.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/desktop/desktop_header.h"
#include "workspace/ui/desktop/original_velk_shell.h"
#include "workspace/ui/shell/workspace_pages.h"
#include "workspace/ui/terminal_page/terminal_page.h"
#include "workspace/ui/updates/workspace_update_scope.h"
#include "workspace/ui/view/navigator.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using velk::app::AuthPage;
using velk::app::AuthStage;
using velk::app::MemberEnrollmentGate;
using velk::app::SessionGate;
using velk::app::AccountWorkspace;
using velk::testing::FakeService;
using velk::testing::ScriptedReply;

namespace {

// The paths read ahead of verification when a saved session is restored. The script answers all
// three, and the tests count requests and cached replies against this list, so a read added to the
// program's early reads has to be added here too.
const QStringList kPrefetched{QStringLiteral("/api/account"), QStringLiteral("/api/accounts/summary"),
                              QStringLiteral("/api/billing")};

// The `__Secure-` name prefix is valid only together with the Secure attribute, so the two must
// stay together. The attributes are for the client alone: later requests are expected to carry
// just `__Secure-better-auth.session_token=fresh`, without Path, HttpOnly or the rest.
QByteArray programSessionCookie()
{
    return "__Secure-better-auth.session_token=fresh; Path=/; Secure; HttpOnly; SameSite=Lax";
}

// The fake's answers for a whole run: settings without a security check, a
// sign-in with the session cookie, its verification, the prefetched reads,
// the sign-out and no update feed. `holdVerification` leaves get-session
// unanswered.
void scriptProgramService(FakeService& fake, bool holdVerification = false)
{
    // Starts from an empty script, because the restore test calls this a second time with other
    // arguments and the answers of its first run must not linger.
    fake.clearReplies();
    // Both verification flags are false, so the email and password form can be submitted without a
    // challenge answer. The sign-in tests wait for these settings before they touch the form.
    fake.on("GET", "/api/mobile/auth-settings",
            ScriptedReply::json(200, R"({"verificationRequired":false,"emailVerificationRequired":false,)"
                                     R"("recoveryAvailable":true,"verificationMailAvailable":true})"));
    fake.on("POST", "/api/auth/sign-in/email",
            ScriptedReply::json(200, "{}").addHeader("Set-Cookie", programSessionCookie()));
    // The user id, the session's userId and the member id in the `/api/account` reply below are
    // all `user-1`; change them together, so that the replies keep describing one person.
    ScriptedReply session = ScriptedReply::json(
        200, R"({"user":{"id":"user-1","email":"ann@example.com","emailVerified":true,"name":"Ann"},)"
             R"("session":{"userId":"user-1","expiresAt":"2026-01-08T00:00:00.000Z"}})");
    // With the flag set the request is received and counted but stays open, which holds the
    // controller in the restoring stage for as long as the test looks at it.
    session.neverAnswer = holdVerification;
    fake.on("GET", "/api/auth/get-session", session);
    for (const QString& path : kPrefetched) {
        // The account's member record lets the member through the enrolment gate.
        fake.on("GET", path,
                ScriptedReply::json(200, path == QLatin1String("/api/account")
                                             ? QByteArray(R"({"member":{"id":"user-1","status":"approved"}})")
                                             : QByteArray(R"({"ok":true})")));
    }
    fake.on("POST", "/api/auth/sign-out", ScriptedReply::json(200, R"({"success":true})"));
    // The program asks for its update feed by itself at start, so the request needs an answer even
    // in tests that are not about updates.
    fake.on("GET", "/api/mobile/updates", ScriptedReply::json(404, R"({"error":"not found"})"));
}

// Keeps the order in which the fake recorded the requests, and repeated paths too, because the
// sign-in test compares the positions of two paths to prove which was read first.
QStringList requestedPaths(const FakeService& fake)
{
    QStringList paths;
    for (const auto& request : fake.requests()) {
        paths << request.path;
    }
    return paths;
}

// One run of the real library in a top-level window, offscreen, over the
// loopback fake, an in-memory keychain, a temporary application-support
// folder and a manual clock.
struct ProgramRun {
    // Held by reference: the fake belongs to the test class and keeps its port, script and request
    // record from one run to the next.
    FakeService& fake;
    QString folder;
    // Shared with the test, so the keychain outlives the run. A session saved by one run is found
    // by the next run that is given the same store.
    std::shared_ptr<velk::platform::MemorySecureStore> store;
    // The program's timers and its idea of now both come from this clock, so a timeout passes when
    // a test advances it and not because the machine is slow.
    velk::platform::ManualClock clock;
    velk::platform::AppLifecycle lifecycle;
    velk::testing::FakeChallenges challenges;
    // Declared last so that it is destroyed first: the widgets were started with pointers to the
    // clock and the lifecycle above, and those must still exist while the window is torn down.
    std::unique_ptr<QWidget> root;

    // Builds the host description, starts the program and shows the window. The host points at
    // members of this object, so a run has to stay where it was constructed for as long as the
    // window lives.
    ProgramRun(FakeService& service, QString supportFolder, std::shared_ptr<velk::platform::MemorySecureStore> keys)
        : fake(service), folder(std::move(supportFolder)), store(std::move(keys))
    {
        velk::app::AppHost host;
        host.timers = &clock;
        host.clock = &clock;
        host.lifecycle = &lifecycle;
        // The parse result is dereferenced without a check, which relies on the fake already
        // listening; initTestCase sees to that before the first run.
        host.origin = *velk::platform::ServiceOrigin::parse(fake.origin());
        host.secureStore = store;
        host.applicationSupport = folder;
        host.challengeOpener = challenges.opener();
        root = velk::app::startApplication(host);
        // The pixel probe in the first test depends on this size: its point (40, 780) lies 40
        // pixels from the left edge and 40 above the bottom of a 1280 by 820 window.
        root->resize(1280, 820);
        root->show();
        // The session gate may not be up right after show(). The start limit runs on the manual
        // clock, so it is passed here by hand; without this step a test could reach controller()
        // while gate() is still null.
        if (!gate()) {
            clock.advance(velk::app::windowStartLimitMs);
        }
    }

    // Searches the widget tree on each call and gives null while no gate exists, so callers see
    // the gate that is in the window now and not a remembered one.
    SessionGate* gate() const { return root->findChild<SessionGate*>(); }
    // Needs a gate: the pointer is followed unchecked, so this may be called only after the
    // constructor has brought the gate up.
    velk::app::AuthController& controller() const { return *gate()->controller(); }
    velk::app::VelkNativeApp* app() const { return root->findChild<velk::app::VelkNativeApp*>(); }
};

} // namespace

// Qt Test calls the private slots by name: initTestCase once, init before each test function, then
// the tests. The fake is started once and shared, while the folder and the keychain are replaced
// for each test.
class VelkAppTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_fake.start()); }

    void init()
    {
        // Replacing the pointer destroys the previous test's QTemporaryDir, which by default
        // removes its folder with everything the program wrote there.
        _folder = std::make_unique<QTemporaryDir>();
        _keys = std::make_shared<velk::platform::MemorySecureStore>();
        // Several tests compare exact request counts, so the record has to begin at zero; a
        // leftover `/api/account` from the test before would turn an expected 1 into 2.
        _fake.clearRequests();
        scriptProgramService(_fake);
    }

    void rootCarriesTheThemeTheScopesAndTheLandedPages()
    {
        ProgramRun run(_fake, _folder->path(), _keys);
        QVERIFY(run.gate());
        velk::app::VelkNativeApp* app = run.app();
        QVERIFY(app);
        QCOMPARE(app->locale(), QLocale(QLocale::English, QLocale::UnitedStates));
        const velk::ui::VelkTheme& theme = velk::ui::themeOf(run.gate());
        // Compares addresses, not values: the gate has to resolve to the one theme object of the
        // account app, and an equal copy would fail.
        QCOMPARE(&theme, &velk::app::accountAppTheme());
        QCOMPARE(theme.textField.fillColor, QColor(0xF5, 0xF7, 0xFD));
        QCOMPARE(theme.appBar.title.size, 17.0);
        QCOMPARE(theme.scaffoldBackground.alpha(), 0);
        // The route stack sits in the window frame around the backdrop.
        QVERIFY(qobject_cast<velk::app::VelkBackdrop*>(app->navigator()->parentWidget()));
        // The pages are transparent: the backdrop shows around the sign-in card.
        QTRY_VERIFY(run.controller().stage() == AuthStage::signedOut && run.controller().settings());
        // Samples a point away from the sign-in card, near the lower left corner. If a page
        // between the window and the backdrop painted its own background, this pixel would show
        // that colour instead.
        const QColor corner = run.root->grab().toImage().pixelColor(40, 780);
        const QColor fill = velk::app::VelkBackdrop::fill;
        // Each channel may differ by up to 6, so a fill value of 100 would accept 94 to 106. That
        // leaves room for slight shading, and the colour found is printed when the check fails.
        QVERIFY2(qAbs(corner.red() - fill.red()) <= 6 && qAbs(corner.green() - fill.green()) <= 6
                     && qAbs(corner.blue() - fill.blue()) <= 6,
                 qPrintable(corner.name()));
        // Asked from the gate's position in the tree, so this proves that a widget deep inside the
        // window finds the same page table the app owns. The update scope below is checked in the
        // same way.
        QCOMPARE(velk::ui::WorkspacePages::of(run.gate()), app->pages());
        QVERIFY(app->pages()->hasBuilder(velk::ui::WorkspacePageId::more));
        QVERIFY(app->pages()->hasBuilder(velk::ui::WorkspacePageId::notifications));
        QVERIFY(app->pages()->hasBuilder(velk::ui::WorkspacePageId::accountDeletion));
        QVERIFY(app->pages()->hasBuilder(velk::ui::WorkspacePageId::fund));
        for (const auto member : {velk::ui::WorkspacePageId::dashboard, velk::ui::WorkspacePageId::journal,
                                  velk::ui::WorkspacePageId::calendar, velk::ui::WorkspacePageId::tools})
            QVERIFY(app->pages()->hasBuilder(member));
        QVERIFY(app->pages()->hasBuilder(velk::ui::WorkspacePageId::terminal));
        QCOMPARE(velk::ui::WorkspaceUpdateScope::of(run.gate()), app->updateScope());
        // An update page is installed from the start, while no release is held, since the scripted
        // feed answers 404.
        QVERIFY(app->updateScope()->hasPage());
        QVERIFY(!app->updateScope()->releaseHeld());
    }

    // Follows one member from the form to the workspace and back. The order of the checks mirrors
    // the order in which the layers appear: controller stage, gate, enrolment gate, workspace.
    void signInAndOutThroughTheFake()
    {
        ProgramRun run(_fake, _folder->path(), _keys);
        QTRY_VERIFY(run.controller().stage() == AuthStage::signedOut && run.controller().settings());
        QCOMPARE(run.gate()->showing(), SessionGate::Showing::signIn);
        AuthPage* page = run.gate()->authPage();
        QVERIFY(page);

        page->emailField()->setText(QStringLiteral("ann@example.com"));
        page->passwordField()->setText(QStringLiteral("correct horse"));
        QTest::mouseClick(page->mainButton(), Qt::LeftButton);
        QTRY_COMPARE(run.controller().stage(), AuthStage::verified);
        // Read without waiting: by the time the controller reports verified, the session must
        // already be in the keychain, or a program closed at that moment would lose it.
        QVERIFY(_keys->value(velk::app::sessionVaultKey));
        // The gate is waited for separately, because signedInView() is cast just below and must
        // exist by then.
        QTRY_COMPARE(run.gate()->showing(), SessionGate::Showing::signedIn);
        // The enrolment gate stands before the account workspace, whose
        // list the fake answers with a reply that is no account list.
        auto* enrollment = qobject_cast<MemberEnrollmentGate*>(run.gate()->signedInView());
        QVERIFY(enrollment);
        // The member record with status `approved` lets the gate move on to its child. Until that
        // reply has arrived, child() is not yet the workspace that the next lines need.
        QTRY_COMPARE(enrollment->showing(), MemberEnrollmentGate::Showing::child);
        auto* workspace = qobject_cast<AccountWorkspace*>(enrollment->child());
        QVERIFY(workspace);
        QTRY_COMPARE(workspace->showing(), AccountWorkspace::Showing::overview);
        QTRY_VERIFY(!workspace->accounts().loading());
        // The summary reply is `{"ok":true}`, valid JSON with status 200 but without accounts. The
        // workspace must report that as a failed list and not as an empty one, and still show its
        // overview.
        QCOMPARE(workspace->accounts().error(), std::optional(velk::app::accountListFailure));

        // Every request of the run went to the given origin, the update feed's
        // included; a fresh sign-in prefetches nothing: the member's account
        // is read once, by the enrolment gate's store, and the account list
        // only once the workspace is let in.
        QTRY_VERIFY(requestedPaths(_fake).contains(QStringLiteral("/api/mobile/updates")));
        for (const QString& path : {QStringLiteral("/api/mobile/auth-settings"),
                                    QStringLiteral("/api/auth/sign-in/email"), QStringLiteral("/api/auth/get-session")}) {
            QVERIFY2(requestedPaths(_fake).contains(path), qPrintable(path));
        }
        // An exact count, because a second read would mean that the early reads or the workspace
        // fetched the account again beside the enrolment gate.
        QCOMPARE(_fake.requestsTo("/api/account").size(), 1);
        QCOMPARE(_fake.requestsTo("/api/account").value(0).header("cookie"),
                 QByteArray("__Secure-better-auth.session_token=fresh"));
        QCOMPARE(_fake.requestsTo("/api/accounts/summary").size(), 1);
        // indexOf gives the first match, or -1 when there is none. The two counts above have
        // already shown that both paths are present, so a missing account read cannot slip through
        // as -1.
        QVERIFY(requestedPaths(_fake).indexOf(QStringLiteral("/api/accounts/summary"))
                > requestedPaths(_fake).indexOf(QStringLiteral("/api/account")));
        QVERIFY(_fake.requestsTo("/api/billing").isEmpty());

        // Sign-out shows the sign-in page at once and deletes the saved read views.
        const QString views = QDir(_folder->path()).filePath(QStringLiteral("velk-read-views-v1"));
        // The test creates the folder itself, with one empty file in it, so that the later check
        // sees a real deletion and not a folder that was never made.
        QVERIFY(QDir().mkpath(views));
        QFile kept(views + QStringLiteral("/member.json.gz"));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        // Closed before sign-out, as some platforms refuse to delete a file that is still open.
        kept.close();
        auto* menu = workspace->findChild<QToolButton*>(QString::fromLatin1(velk::app::account_workspace_keys::accountMenu));
        QVERIFY(menu && menu->menu());
        // The menu is addressed by position: entry 0 is a disabled label with the member's email
        // and entry 1 signs out. Inserting an entry before them breaks these lines.
        QCOMPARE(menu->menu()->actions().value(0)->text(), QStringLiteral("ann@example.com"));
        QVERIFY(!menu->menu()->actions().value(0)->isEnabled());
        menu->menu()->actions().value(1)->trigger();
        // No waiting here: the sign-in page must be back when trigger() returns. Deleting the
        // views, clearing the keychain and telling the service may finish later, so those three
        // are waited for.
        QCOMPARE(run.gate()->showing(), SessionGate::Showing::signIn);
        QTRY_VERIFY(!QDir(views).exists());
        QTRY_VERIFY(!_keys->value(velk::app::sessionVaultKey));
        QTRY_COMPARE(_fake.requestsTo("/api/auth/sign-out").size(), 1);
    }

    // Uses two runs over one keychain. The first signs in and thereby saves the session, the
    // second finds it and must start the early reads while get-session is still unanswered.
    void restoredSessionPrefetchesWhileItIsVerified()
    {
        {
            // No saved session: nothing is prefetched.
            ProgramRun first(_fake, _folder->path(), _keys);
            // Waits for the settings as well as the stage, so the form is ready before awaitSignIn
            // fills it in.
            QTRY_VERIFY(first.controller().stage() == AuthStage::signedOut && first.controller().settings());
            awaitSignIn(first);
            // Only the enrolment gate reads the account, and the account
            // workspace its list; wait for both, so that nothing of this run
            // reaches the fake later.
            auto* enrollment = qobject_cast<MemberEnrollmentGate*>(first.gate()->signedInView());
            QTRY_VERIFY(enrollment && enrollment->showing() == MemberEnrollmentGate::Showing::child);
            auto* workspace = qobject_cast<AccountWorkspace*>(enrollment->child());
            QVERIFY(workspace);
            QTRY_VERIFY(!workspace->accounts().loading());
            // The same counts as after any fresh sign-in: one account read, one list read and no
            // billing. They show that the second run's reads come from the restore and not from
            // signing in.
            QCOMPARE(_fake.requestsTo("/api/account").size(), 1);
            QCOMPARE(_fake.requestsTo("/api/accounts/summary").size(), 1);
            QVERIFY(_fake.requestsTo("/api/billing").isEmpty());
        }
        // The first run ended with the block above, window included, so the record can be cleared
        // here and everything counted from now on belongs to the second run.
        _fake.clearRequests();
        scriptProgramService(_fake, true);

        ProgramRun again(_fake, _folder->path(), _keys);
        QTRY_COMPARE(_fake.requestsTo("/api/auth/get-session").size(), 1);
        // All three reads must arrive, with the cookie from the saved session, although
        // verification hangs. Had they been queued behind get-session, these waits would run out.
        for (const QString& path : kPrefetched) {
            QTRY_COMPARE(_fake.requestsTo(path).size(), 1);
            QCOMPARE(_fake.requestsTo(path).value(0).header("cookie"),
                     QByteArray("__Secure-better-auth.session_token=fresh"));
        }
        // Confirms that the reads above went out before verification: the controller has not moved
        // past restoring.
        QCOMPARE(again.controller().stage(), AuthStage::restoring);
    }

    // Opens the sample from the sign-in page, walks through its pages, leaves it again and then
    // demands that the fake saw no request in the meantime.
    void sampleWorkspaceNeedsNoService()
    {
        ProgramRun run(_fake, _folder->path(), _keys);
        QTRY_VERIFY(run.controller().stage() == AuthStage::signedOut && run.controller().settings());
        AuthPage* page = run.gate()->authPage();
        // The update check starts on its own and may arrive late. Waiting for it before clearing
        // the record keeps it out of the zero count at the end.
        QTRY_VERIFY(_fake.requestsTo("/api/mobile/updates").size() == 1);
        _fake.clearRequests();

        QTest::mouseClick(page->sampleButton(), Qt::LeftButton);
        QTRY_VERIFY(page->sampleView());
        auto* sample = qobject_cast<velk::app::SampleWorkspace*>(page->sampleView());
        QVERIFY(sample);
        QVERIFY(sample->isVisible());
        QCOMPARE(sample->shell()->model().currentSection(), 5);
        QCOMPARE(run.root->windowTitle(), QStringLiteral("Quenzar · sample workspace"));
        // The program's page table reaches the sample's shell.
        QCOMPARE(sample->shell()->pages(), run.app()->pages());
        // Its start section is the chart terminal on the sample's fictional data.
        QTRY_VERIFY(sample->shell()->findChild<velk::ui::chart_terminal::TerminalPage*>());
        QTRY_VERIFY(sample->shell()->findChild<velk::ui::chart_terminal::TerminalPage*>()->isVisible());

        velk::ui::Navigator* navigator = sample->navigator();
        // Without animations a push or pop takes effect at once, so top() and depth() can be
        // compared right after the click.
        navigator->setAnimationsEnabled(false);
        QTest::mouseClick(sample->chartButton(), Qt::LeftButton);
        QCOMPARE(navigator->top()->page()->objectName(), QStringLiteral("sample-chart-page"));
        navigator->pop();
        // Depth 1 means that just the sample's own root page is left, so the coverage page is
        // pushed from the same starting point as the chart page was.
        QCOMPARE(navigator->depth(), 1);
        QTest::mouseClick(sample->coverageButton(), Qt::LeftButton);
        QCOMPARE(navigator->top()->page()->objectName(), QStringLiteral("sample-coverage-page"));

        // Fetched before the exit, since the sample view is gone afterwards and `sample` must not
        // be used again. The client is then watched until it reports itself closed.
        const auto client = sample->client();
        QTest::mouseClick(sample->exitButton(), Qt::LeftButton);
        QVERIFY(!page->sampleView());
        QTRY_VERIFY(client->isClosed());
        QVERIFY(page->isVisible());
        QCOMPARE(run.gate()->showing(), SessionGate::Showing::signIn);
        // Covers the whole visit, from the click that opened the sample to the closing of its
        // client.
        QCOMPARE(_fake.requestCount(), 0);
    }

    void signOutForgetsPrefetchedReplies()
    {
        // The start-up context alone, as the entry builds it.
        velk::platform::ManualClock clock;
        // Each call gives new services over the same clock, keychain and folder, so the second
        // context behaves like a later start of the program on the same machine.
        auto makeServices = [&] { return startupServices(clock); };
        {
            velk::app::StartupContext first(makeServices());
            first.begin();
            QTRY_VERIFY(first.controller().stage() == AuthStage::signedOut && first.controller().settings());
            // Calls the controller directly, as there is no form here; awaitTask returns once the
            // sign-in has finished, which is why the stage is checked without a wait.
            velk::testing::awaitTask(first.controller().submit(QString(), QStringLiteral("ann@example.com"),
                                                               std::nullopt, QStringLiteral("correct horse")));
            // Puts the controller's error text into the failure message, since the stage alone
            // would not tell why a sign-in was refused.
            QVERIFY2(first.controller().stage() == AuthStage::verified, qPrintable(first.controller().error()));
        }
        velk::app::StartupContext context(makeServices());
        context.begin();
        // get-session is answered in this test, so the saved session goes on to verified and does
        // not stay in restoring.
        QTRY_COMPARE(context.controller().stage(), AuthStage::verified);
        // Entries are counted after the last early read has finished. Three paths are read ahead,
        // so three entries are expected, including the two whose body is just `{"ok":true}`.
        QTRY_COMPARE(context.earlyReads().inFlightCount(), 0);
        QCOMPARE(context.earlyReads().entryCount(), kPrefetched.size());

        // The session-current check knows the installed session, also in
        // the copies the pages hand their APIs, and no other one.
        const auto session = context.controller().session();
        QVERIFY(context.sessionCurrent()(*session));
        const velk::app::AuthSession copy = *session;
        QVERIFY(context.sessionCurrent()(copy));
        // Differs from the installed session in its expiry alone, 60 seconds later, with the same
        // credential and identity. The check must still reject it, so comparing credentials would
        // not be enough.
        const velk::app::AuthSession other(session->credential(), session->identity(),
                                           session->expiresAt().addSecs(60));
        QVERIFY(!context.sessionCurrent()(other));

        const QString views = QDir(_folder->path()).filePath(QStringLiteral("velk-read-views-v1"));
        QVERIFY(QDir().mkpath(views));
        velk::testing::awaitTask(context.controller().signOut());
        // Must hold as soon as signOut() has finished: a reply kept beyond that point could be
        // shown to whoever signs in next. The folder's deletion may lag behind and is waited for.
        QCOMPARE(context.earlyReads().entryCount(), 0);
        QVERIFY(!context.sessionCurrent()(*session));
        QTRY_VERIFY(!QDir(views).exists());
    }

    // Builds the signed-in configuration twice from the same parts and compares object identities,
    // to tell what both builds hold in common from what each creates for itself.
    void twoBuildsShareOnlyTheTessaryJournals()
    {
        velk::platform::ManualClock clock;
        velk::platform::AppLifecycle lifecycle;
        velk::platform::NetworkHttpClient http(clock);
        velk::app::VelkClock serviceClock(clock);
        velk::app::VelkTransport transport(http, serviceClock, *velk::platform::ServiceOrigin::parse(_fake.origin()));
        velk::app::FileTessaryJournal activation(_folder->path());
        velk::app::FileTessaryJournal tests = velk::app::FileTessaryJournal::signalTests(_folder->path());
        velk::app::SecureAccountSelectionStore selections(*_keys);
        velk::app::StartupContext context(startupServices(clock));
        // Carries plain pointers to the locals above, so those must outlive the parts and both
        // configurations. Declaring them first ensures that, as locals are destroyed in reverse
        // order.
        velk::app::SignedInParts parts;
        parts.transport = &transport;
        parts.sessionCurrent = context.sessionCurrent();
        parts.activationJournal = &activation;
        parts.signalTestJournal = &tests;
        parts.selections = &selections;
        parts.lifecycle = &lifecycle;
        parts.clock = &clock;
        parts.timers = &clock;
        parts.applicationSupport = _folder->path();

        const velk::app::AccountWorkspaceConfig one = velk::app::signedInConfig(parts, context.controller());
        const velk::app::AccountWorkspaceConfig two = velk::app::signedInConfig(parts, context.controller());
        QCOMPARE(one.auth, &context.controller());
        // Taking the address of the returned reference shows that both builds write to the very
        // journal passed in; two journal objects over one folder could each hold a different
        // picture of the same file.
        QCOMPARE(&one.tessaryControlApi->activationJournal(), &activation);
        QCOMPARE(&two.tessaryControlApi->activationJournal(), &activation);
        QCOMPARE(&two.tessaryControlApi->signalTestJournal(), &tests);
        QCOMPARE(one.selectionStore, two.selectionStore);
        // From here on the builds must differ: a rebuilt workspace gets its own APIs and does not
        // inherit state from the one before it.
        QVERIFY(one.accountApi != two.accountApi);
        QVERIFY(one.terminalApi != two.terminalApi);
        QVERIFY(&one.terminalApi->journal() != &two.terminalApi->journal());
        QCOMPARE(one.terminalApi->journal().path(), QDir(_folder->path()).filePath(velk::app::FileTradeJournal::fileName));
        QVERIFY(one.botSuiteApi != two.botSuiteApi);
        QVERIFY(one.setupApi != two.setupApi);
        QVERIFY(one.tessaryControlApi != two.tessaryControlApi);
    }

private:
    // The start-up context's parts as the entry gives them, on `clock`.
    velk::app::StartupServices startupServices(velk::platform::ManualClock& clock) const
    {
        // Matches the host that ProgramRun fills in: one manual clock as both clock and timers,
        // the fake's origin, the test's keychain and its folder. The caller's clock must outlive
        // the context built from this.
        velk::app::StartupServices services;
        services.clock = &clock;
        services.timers = &clock;
        services.origin = *velk::platform::ServiceOrigin::parse(_fake.origin());
        services.secureStore = _keys;
        services.applicationSupport = _folder->path();
        return services;
    }

    // Signs in through the visible form and returns once the controller is verified. The run must
    // be signed out with its settings loaded, because the form's fields are used straight away.
    void awaitSignIn(ProgramRun& run)
    {
        AuthPage* page = run.gate()->authPage();
        page->emailField()->setText(QStringLiteral("ann@example.com"));
        page->passwordField()->setText(QStringLiteral("correct horse"));
        QTest::mouseClick(page->mainButton(), Qt::LeftButton);
        QTRY_COMPARE(run.controller().stage(), AuthStage::verified);
    }

    // Lives as long as the test object, so its origin stays valid for all runs; init clears its
    // record and its script between tests.
    FakeService _fake;
    std::unique_ptr<QTemporaryDir> _folder;
    std::shared_ptr<velk::platform::MemorySecureStore> _keys;
};

VELK_TEST_MAIN(VelkAppTest)
#include "test_velk_app.moc"
