/*
 * Runs the real sign-in controller and an enrollment gate against the loopback fake service and
 * checks which page the gate shows as the account reply and the session change. A test scripts the
 * account reply, signs in through a GateHarness and only then opens the window, so the gate starts
 * with a verified session. After that it changes the scripted reply and either moves the manual
 * poll clock, renews the session or signs out. The gate answers by moving between splash,
 * onboarding, child, failed and other-member pages. One FamiliarFixture serves the whole class and
 * is reset before every test, so request counts and lent clients start from nothing.
 */
#include "app/auth/auth_api.h"
#include "app/auth/auth_controller.h"
#include "app/auth/secure_session_vault.h"
#include "app/auth/velk_transport.h"
#include "app/enrollment/enrollment_record.h"
#include "app/enrollment/member_enrollment_gate.h"
#include "app/enrollment/registration_onboarding.h"
#include "tests/app/enrollment/enrollment_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chrome/startup_splash.h"
#include "workspace/ui/onboarding/onboarding_journey.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/scope.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using velk::Json;
using velk::app::AuthController;
using velk::app::AuthStage;
using velk::app::MemberEnrollmentGate;
using velk::testing::awaitTask;
using velk::testing::EnrollmentService;
using velk::testing::enrollmentAccount;
using velk::testing::FamiliarFixture;
using velk::ui::OnboardingExempt;
using Showing = velk::app::MemberEnrollmentGate::Showing;

namespace {

const QString ann = QStringLiteral("member-ann");

// The real sign-in stack over the loopback fake, and a gate in a window
// whose child is a plain label.
struct GateHarness {
    // Members are initialised in the order they are declared, and each layer takes a reference to
    // one above it: transport uses http, api uses transport, controller uses api and vault. Keep
    // this order when adding or moving one.
    FamiliarFixture& f;
    std::shared_ptr<EnrollmentService> service;
    velk::platform::NetworkHttpClient http;
    velk::app::VelkTransport transport;
    velk::app::VelkAuthApi api;
    velk::app::SecureSessionVault vault;
    AuthController controller;
    // Drives the enrollment checks only. The HTTP client and the controller run on the fixture's
    // clock, so advancing this one by 6 s fires a check without touching their timers.
    velk::platform::ManualClock polls;
    velk::platform::AppLifecycle lifecycle;
    std::unique_ptr<QWidget> window;
    QPointer<MemberEnrollmentGate> gate;
    // Counts runs of the child builder: 0 shows that nobody was let in, and a count that stays at
    // 1 shows that the child was kept and not built again.
    int built = 0;

    explicit GateHarness(FamiliarFixture& fixture)
        : f(fixture), service(EnrollmentService::install(f.fake, *f.clock)), http(*f.clock),
          transport(http, *f.velkClock, *velk::platform::ServiceOrigin::parse(f.fake.origin())), api(transport),
          vault(*f.secureStore, velk::app::sessionVaultKey, f.folder->path()),
          controller(api, vault, *f.velkClock, *f.clock)
    {
    }
    // The gate was given the controller, the poll clock, the lifecycle and a builder that captures
    // this harness, so the window and the gate in it go first, while all of those still exist.
    ~GateHarness() { window.reset(); }

    // Reads the settings only when the controller has none yet, so a second sign-in on the same
    // harness goes straight to submit. Returns false for any stage other than verified.
    bool signIn(const QString& email)
    {
        if (!controller.settings()) {
            awaitTask(controller.initialize());
        }
        awaitTask(controller.submit(QString(), email, std::nullopt, QStringLiteral("correct horse")));
        return controller.stage() == AuthStage::verified;
    }

    void open()
    {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        auto* navigator = new velk::ui::Navigator;
        navigator->setAnimationsEnabled(false);
        column->addWidget(navigator);
        velk::app::EnrollmentServices services{.store = f.services()};
        services.pollTimers = &polls;
        services.lifecycle = &lifecycle;
        // Made without a parent: setHome() puts it into the window's widget tree, and resetting
        // the window deletes it. The QPointer then turns null by itself.
        gate = new MemberEnrollmentGate(
            controller,
            [this](QWidget* parent) -> QWidget* {
                ++built;
                auto* workspace = new QLabel(QStringLiteral("workspace"), parent);
                workspace->setObjectName(QStringLiteral("workspace"));
                return workspace;
            },
            std::move(services));
        navigator->setHome(gate);
        window->resize(1100, 800);
        window->show();
    }

    int accountReads() const { return int(f.fake.requestsTo("/api/account").size()); }
    // Gives null when the gate holds no such button. The callers use the result directly, so they
    // first wait for the page that carries it.
    QPushButton* button(const char* name) const { return gate->findChild<QPushButton*>(QString::fromLatin1(name)); }
};

} // namespace

class MemberEnrollmentGateTest : public QObject {
    Q_OBJECT

    FamiliarFixture f;

private Q_SLOTS:
    // When this fails, Qt Test runs none of the test functions, so the tests can count on a
    // listening service.
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void aPendingMemberIsLetInOnceApproved()
    {
        GateHarness h(f);
        h.service->account = enrollmentAccount(ann, QStringLiteral("pending"));
        QVERIFY(h.signIn(QStringLiteral("ann@example.com")));
        h.open();
        // open() does not run the event loop, so no account reply can have arrived yet and the
        // splash is certain to be seen. The wait below then lets the reply in.
        QCOMPARE(h.gate->showing(), Showing::splash);
        QCOMPARE(h.gate->splash()->message(), QStringLiteral("Opening Quenzar Velk…"));

        QTRY_COMPARE(h.gate->showing(), Showing::onboarding);
        QVERIFY(!h.gate->splash());
        QVERIFY(h.gate->onboardingHost()->isEnabled());
        QCOMPARE(h.gate->onboarding()->journey()->data().title, QStringLiteral("We\u2019re checking your account"));
        QCOMPARE(h.gate->onboarding()->journey()->data().name, QStringLiteral("Ann"));
        QCOMPARE(h.built, 0);

        h.service->account = enrollmentAccount(ann, QStringLiteral("approved"));
        // The first check is due 6 s after the onboarding starts. The approved reply has to be in
        // place before the clock moves, or this check would still read "pending".
        h.polls.advance(6'000);
        QTRY_COMPARE(h.gate->showing(), Showing::child);
        QCOMPARE(h.built, 1);
        QPointer<QWidget> child = h.gate->child();
        QVERIFY(child && child->isVisible());
        // Two separate claims: a flag is in place above the child, and its value is false, because
        // this record names neither an administrator nor the chat team.
        QVERIFY(OnboardingExempt::maybeOf(child));
        QVERIFY(!OnboardingExempt::of(child));
        QTRY_VERIFY(!h.gate->onboarding());

        // A later reply of "pending" for the same member takes nothing away.
        h.service->account = enrollmentAccount(ann, QStringLiteral("pending"));
        velk::workspace::LoadOptions force;
        force.force = true;
        // The store joins a read that has only just ended; wait until it let go of it.
        QTRY_COMPARE(h.gate->store()->loadsInFlight(), 0);
        awaitTask(h.gate->store()->load(velk::app::enrollmentAccountKey, velk::app::enrollmentAccountPath, force));
        // Shows that the store really took in the "pending" reply. Without this, the unchanged
        // child below could just as well mean that the load never got through.
        QCOMPARE(velk::app::enrollmentStatus(velk::app::enrollmentMember(velk::app::enrollmentReply(*h.gate->store()))),
                 QStringLiteral("pending"));
        QCOMPARE(h.gate->showing(), Showing::child);
        QVERIFY(h.gate->approved());
        QCOMPARE(h.gate->child(), child.data());
        QCOMPARE(h.built, 1);
    }

    void aFailedOpenKeepsTheSession_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::newRow("try again") << true;
        QTest::newRow("sign out") << false;
    }

    void aFailedOpenKeepsTheSession()
    {
        QFETCH(bool, retry);
        GateHarness h(f);
        // A 500 is a failed read and leaves the sign-in alone. A 401 ends the session instead, as
        // aStoreThatEndsItsSessionSignsOut shows.
        h.service->accountStatus = 500;
        h.service->account = Json{{"error", "Account read failed."}};
        QVERIFY(h.signIn(QStringLiteral("ann@example.com")));
        const auto session = h.controller.session();
        h.open();
        QTRY_COMPARE(h.gate->showing(), Showing::failed);
        auto* sentence = h.gate->failedPage()->findChild<QLabel*>(QStringLiteral("enrollment-failed-sentence"));
        QCOMPARE(sentence->text(),
                 QStringLiteral("Your registration status could not be checked. Retry to load your referral request. "
                                "Your sign-in has been kept."));
        bool titled = false;
        // Looks for the title by its text among all labels of the page, so the test does not
        // depend on where it sits.
        for (const QLabel* label : h.gate->failedPage()->findChildren<QLabel*>()) {
            titled = titled || label->text() == QStringLiteral("Your Velk registration");
        }
        QVERIFY(titled);
        QCOMPARE(h.button("enrollment-try-again")->text(), QStringLiteral("Try again"));
        QCOMPARE(h.button("enrollment-sign-out")->text(), QStringLiteral("Sign out"));
        QCOMPARE(h.controller.session(), session);
        QCOMPARE(h.controller.stage(), AuthStage::verified);

        if (retry) {
            // The service recovers before the click, so one retry has to be enough to reach the
            // child, with the same session as before.
            h.service->accountStatus = 200;
            h.service->account = enrollmentAccount(ann, QStringLiteral("approved"));
            QTest::mouseClick(h.button("enrollment-try-again"), Qt::LeftButton);
            QTRY_COMPARE(h.gate->showing(), Showing::child);
            QVERIFY(!h.gate->error());
            QCOMPARE(h.controller.session(), session);
        } else {
            QTest::mouseClick(h.button("enrollment-sign-out"), Qt::LeftButton);
            QTRY_COMPARE(h.controller.stage(), AuthStage::signedOut);
            // The stage may change before the request has reached the fake, so the request is
            // waited for on its own.
            QTRY_COMPARE(h.f.fake.requestsTo("/api/auth/sign-out").size(), 1);
        }
    }

    void aCheckThatNamesAnotherMemberShowsOnlyTheReopenLine()
    {
        GateHarness h(f);
        h.service->account = enrollmentAccount(ann, QStringLiteral("pending"));
        QVERIFY(h.signIn(QStringLiteral("ann@example.com")));
        h.open();
        QTRY_COMPARE(h.gate->showing(), Showing::onboarding);
        // The session still belongs to Ann while the reply names Bob. His "approved" must not open
        // the gate for her, so the child builder stays at 0 runs.
        h.service->account = enrollmentAccount(QStringLiteral("member-bob"), QStringLiteral("approved"));
        h.polls.advance(6'000);
        QTRY_COMPARE(h.gate->showing(), Showing::otherMember);
        const QList<QLabel*> lines = h.gate->otherMemberPage()->findChildren<QLabel*>();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.front()->text(), QStringLiteral("Reopen your signed-in account."));
        QVERIFY(!h.gate->approved());
        QCOMPARE(h.built, 0);
        QTRY_VERIFY(!h.gate->onboarding());
    }

    void aRenewedSessionOfAnApprovedMemberReopensNothing()
    {
        GateHarness h(f);
        h.service->account = enrollmentAccount(ann, QStringLiteral("approved"));
        QVERIFY(h.signIn(QStringLiteral("ann@example.com")));
        h.open();
        QTRY_COMPARE(h.gate->showing(), Showing::child);
        QPointer<QWidget> child = h.gate->child();
        const auto store = h.gate->store();
        const auto before = h.controller.session();
        // Taken after the child shows, so the read that opened the gate is already counted and any
        // later one would raise the number.
        const int reads = h.accountReads();

        awaitTask(h.controller.revalidate());
        QVERIFY(h.controller.session() != before);
        QCOMPARE(h.gate->session(), h.controller.session());
        // Gives a stray account read time to reach the fake. A QTRY_COMPARE would pass on its
        // first look and prove nothing about a read that comes later.
        QTest::qWait(20);
        QCOMPARE(h.accountReads(), reads);
        QCOMPARE(h.gate->store(), store);
        QCOMPARE(h.gate->child(), child.data());
        QCOMPARE(h.built, 1);
        QCOMPARE(h.gate->showing(), Showing::child);
    }

    void aRenewedSessionOfAPendingMemberReopensBehindTheOldOnboarding()
    {
        GateHarness h(f);
        h.service->account = enrollmentAccount(ann, QStringLiteral("pending"));
        QVERIFY(h.signIn(QStringLiteral("ann@example.com")));
        h.open();
        QTRY_COMPARE(h.gate->showing(), Showing::onboarding);
        const std::shared_ptr<velk::app::FamiliarStore> old = h.gate->store();
        QPointer<velk::app::RegistrationOnboarding> onboarding = h.gate->onboarding();
        const quint64 generation = h.gate->generation();
        const int reads = h.accountReads();

        // While the session is checked the gate only stops taking input.
        h.service->verifyDelayMs = 300;
        h.service->accountDelayMs = 600;
        // Not awaited on purpose: the task runs up to its first suspension and returns, which
        // leaves the check under way for the lines below.
        h.controller.revalidate();
        QVERIFY(h.controller.revalidating());
        QCOMPARE(h.gate->generation(), generation);
        QVERIFY(!h.gate->onboardingHost()->isEnabled());

        // The renewed session opens a new store; the old onboarding stays, untouchable.
        QTRY_VERIFY(!h.controller.revalidating());
        // The generation goes up by one as the new open starts, although store() still gives the
        // old store until the new one has been loaded.
        QCOMPARE(h.gate->generation(), generation + 1);
        QCOMPARE(h.gate->store(), old);
        QVERIFY(h.gate->loading());
        QCOMPARE(h.gate->onboarding(), onboarding.data());
        QVERIFY(!h.gate->onboardingHost()->isEnabled());

        // Starts as true so that the test also fails when storeInstalled never fires. The old
        // store must still be alive when the new one is installed and is disposed only afterwards.
        bool oldDisposedWhenShown = true;
        connect(h.gate, &MemberEnrollmentGate::storeInstalled, this,
                [&] { oldDisposedWhenShown = old->disposed(); });
        QTRY_VERIFY(h.gate->store() != old);
        QVERIFY(!oldDisposedWhenShown);
        QTRY_VERIFY(old->disposed());
        QCOMPARE(h.accountReads(), reads + 1);
        QCOMPARE(h.gate->onboarding(), onboarding.data());
        // The onboarding hands out its store as the base type, so the gate's pointer is cast for
        // QCOMPARE, which needs both sides to have one type. The view is the same as before, now
        // on the new store.
        QCOMPARE(onboarding->store(), std::static_pointer_cast<velk::workspace::VelkStore>(h.gate->store()));
        QVERIFY(h.gate->onboardingHost()->isEnabled());

        // The old store's end of session comes too late to sign anyone out.
        const auto session = h.controller.session();
        awaitTask(old->clearSession());
        QCOMPARE(h.controller.stage(), AuthStage::verified);
        QCOMPARE(h.controller.session(), session);
    }

    void aStoreThatEndsItsSessionSignsOut()
    {
        GateHarness h(f);
        h.service->account = enrollmentAccount(ann, QStringLiteral("pending"));
        QVERIFY(h.signIn(QStringLiteral("ann@example.com")));
        h.open();
        QTRY_COMPARE(h.gate->showing(), Showing::onboarding);
        h.service->accountStatus = 401;
        h.service->account = Json{{"error", "Sign in again."}};
        // The check meets the 401, the store ends its session, and that signs the controller out.
        // The gate then lets go of session and store and falls back to the splash.
        h.polls.advance(6'000);
        QTRY_COMPARE(h.controller.stage(), AuthStage::signedOut);
        QVERIFY(!h.gate->session());
        QVERIFY(!h.gate->store());
        QCOMPARE(h.gate->showing(), Showing::splash);
    }

    void anotherMemberStartsOver()
    {
        GateHarness h(f);
        h.service->account = enrollmentAccount(ann, QStringLiteral("approved"), Json{{"role", "admin"}});
        QVERIFY(h.signIn(QStringLiteral("ann@example.com")));
        h.open();
        QTRY_COMPARE(h.gate->showing(), Showing::child);
        QVERIFY(h.gate->exempt());
        const auto first = h.gate->store();

        awaitTask(h.controller.signOut());
        // Checked without waiting: by the time signOut() has finished, the gate has disposed the
        // first member's store and dropped both the approval and the exemption.
        QVERIFY(first->disposed());
        QVERIFY(!h.gate->approved());
        QVERIFY(!h.gate->exempt());
        QCOMPARE(h.gate->showing(), Showing::splash);

        h.service->account = enrollmentAccount(QStringLiteral("member-bob"), QStringLiteral("pending"));
        // The window is not opened again. The same gate follows the controller to the new member,
        // who gets the onboarding although the one before was approved.
        QVERIFY(h.signIn(QStringLiteral("bob@example.com")));
        QTRY_COMPARE(h.gate->showing(), Showing::onboarding);
        QTRY_VERIFY(!h.gate->child());
    }

    void theExemptionFollowsTheMemberRecord_data()
    {
        // Kept as JSON text so that a row can tell the number 1, the value true and the text "1"
        // apart. The first two exempt the member, the text does not.
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<bool>("exempt");
        QTest::newRow("administrator") << QByteArray(R"({"role":"admin"})") << true;
        QTest::newRow("chat team, 1") << QByteArray(R"({"chat_team":1})") << true;
        QTest::newRow("chat team, true") << QByteArray(R"({"chat_team":true})") << true;
        QTest::newRow("chat team, the text 1") << QByteArray(R"({"chat_team":"1"})") << false;
        QTest::newRow("member") << QByteArray(R"({"role":"member","chat_team":0})") << false;
    }

    void theExemptionFollowsTheMemberRecord()
    {
        QFETCH(QByteArray, extra);
        QFETCH(bool, exempt);
        GateHarness h(f);
        h.service->account = enrollmentAccount(ann, QStringLiteral("approved"), velk::models::decodeJson(extra));
        QVERIFY(h.signIn(QStringLiteral("ann@example.com")));
        h.open();
        QTRY_COMPARE(h.gate->showing(), Showing::child);
        QCOMPARE(OnboardingExempt::of(h.gate->child()), exempt);
        QCOMPARE(h.gate->exempt(), exempt);
        // The gate's own place is not under the flag.
        QVERIFY(!OnboardingExempt::of(h.gate));
    }

    void aStoreThatArrivesForAGoneGateIsDisposed()
    {
        GateHarness h(f);
        h.service->account = enrollmentAccount(ann, QStringLiteral("pending"));
        h.service->accountDelayMs = 200;
        QVERIFY(h.signIn(QStringLiteral("ann@example.com")));
        h.open();
        // Waits until the request has reached the fake, so that the window goes while the delayed
        // reply is still outstanding.
        QTRY_COMPARE(h.accountReads(), 1);
        h.window.reset();
        QVERIFY(!h.gate);
        // No gate is left to ask, so the disposal is seen from the store's lent client being
        // closed. The empty() test comes first because back() on an empty vector is undefined.
        QTRY_VERIFY(!h.f.lent.empty() && h.f.lent.back()->closed);
        QCOMPARE(h.controller.stage(), AuthStage::verified);
    }
};

// The test class has Q_OBJECT inside a .cpp, so the moc output is included after the class it
// needs to see.
VELK_TEST_MAIN(MemberEnrollmentGateTest)
#include "test_member_enrollment_gate.moc"
