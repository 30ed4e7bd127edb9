/*
 * Checks the onboarding view that a member sees until a decision is made: how it polls the
 * account, how it reacts to new replies and to the app leaving the foreground, and how its form
 * page opens and closes. open() scripts a reply, makes an enrollment-only store from it and shows
 * the view as the home page of a navigator. Tests then change what the view sees in two ways:
 * through the scripted service reply, which needs a check to be read, or through updateResource(),
 * which writes into the store at once. Time passes only when a test advances the polls clock,
 * whose active timers also show how long the view means to wait.
 */
#include "app/enrollment/enrollment_record.h"
#include "app/enrollment/registration_onboarding.h"
#include "tests/app/enrollment/enrollment_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/onboarding/onboarding_journey.h"
#include "workspace/ui/view/navigator.h"

#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using velk::Json;
using velk::app::enrollmentAccountKey;
using velk::app::FamiliarStore;
using velk::app::RegistrationFormPage;
using velk::app::RegistrationOnboarding;
using velk::platform::AppLifecycle;
using velk::platform::ManualClock;
using velk::testing::EnrollmentService;
using velk::testing::FamiliarFixture;
using velk::testing::awaitTask;
using velk::testing::enrollmentAccount;
using velk::ui::Navigator;
using velk::ui::NativeTools;

class RegistrationOnboardingTest : public QObject {
    Q_OBJECT

    FamiliarFixture f;
    std::shared_ptr<EnrollmentService> service;
    // Used by the view's checks alone, so its list of active timers holds nothing from the store
    // or the HTTP client.
    std::unique_ptr<ManualClock> polls;
    std::unique_ptr<AppLifecycle> lifecycle;
    // Held here as well as by the view, so the store outlives the window, and a test can still
    // read it after the view is gone.
    std::shared_ptr<FamiliarStore> store;
    std::unique_ptr<QWidget> window;
    // Owned by the window, and valid only as long as the window is.
    Navigator* navigator = nullptr;
    // Turns null when the window deletes the view, which is how a test can tell that it is gone.
    QPointer<RegistrationOnboarding> view;
    int signOuts = 0;

    static Json account(const QString& status, const Json& extra = Json::object())
    {
        // "none": a reply without a member record.
        if (status == QLatin1String("none")) {
            return Json{{"member", Json::object()}};
        }
        // Uses the same member id as the fixture's session(), so the reply belongs to the member
        // who is signed in.
        return enrollmentAccount(FamiliarFixture::memberId, status, extra);
    }

    int accountReads() const { return int(f.fake.requestsTo("/api/account").size()); }

    // Makes a store with no trading account, signed in as the fixture's member. Each call gives a
    // new store, and whoever calls it has to dispose it.
    std::shared_ptr<FamiliarStore> makeStore()
    {
        velk::app::FamiliarStoreOptions options;
        options.enrollmentOnly = true;
        return awaitTask(f.make(std::nullopt, f.session(), options));
    }

    void open(const Json& reply)
    {
        // Has to come before makeStore(): the store arrives with its account already read, which
        // is why tests can compare status() right after open() without waiting.
        service->account = reply;
        store = makeStore();
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        navigator = new Navigator;
        navigator->setAnimationsEnabled(false);
        column->addWidget(navigator);
        view = new RegistrationOnboarding(store, QStringLiteral("Trader"), false, [this] { ++signOuts; }, *polls,
                                          lifecycle.get());
        navigator->setHome(view);
        window->resize(1100, 800);
        window->show();
    }

    QPushButton* journeyButton(const char* name) const
    {
        return view->journey()->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // Compared as a whole list: one entry means exactly one timer is running, so a second timer
    // left behind would show up, and an empty list means polling has stopped.
    std::vector<qint64> waits() const { return polls->activeIntervals(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        service = EnrollmentService::install(f.fake, *f.clock);
        polls = std::make_unique<ManualClock>();
        lifecycle = std::make_unique<AppLifecycle>();
        signOuts = 0;
    }

    // Also runs after a failed test, so the store may be missing. The window goes first, so that
    // no view is left on the store when it is disposed.
    void cleanup()
    {
        window.reset();
        if (store) {
            store->dispose();
        }
        store.reset();
    }

    void pollingBacksOffAndFollowsTheForeground()
    {
        open(account(QStringLiteral("pending")));
        QCOMPARE(view->status(), QStringLiteral("pending"));
        QCOMPARE(view->journey()->data().title, QStringLiteral("We\u2019re checking your account"));
        const int first = accountReads();

        // Ten checks 6 s apart, ten 30 s apart, then a minute.
        for (int i = 0; i < 21; ++i) {
            // i is the number of checks already done, and the next wait follows from it: after 9
            // checks it is still 6 s, after 10 it is 30 s, after 20 a minute.
            const qint64 wait = i < 10 ? 6'000 : i < 20 ? 30'000 : 60'000;
            QCOMPARE(waits(), std::vector<qint64>{wait});
            polls->advance(wait);
            QTRY_COMPARE(view->checks(), i + 1);
            QCOMPARE(accountReads(), first + i + 1);
            // The store joins a read that has only just ended; the next check must not.
            QTRY_COMPARE(store->loadsInFlight(), 0);
        }
        QCOMPARE(waits(), std::vector<qint64>{60'000});

        // The check action during the minute's wait checks now and counts again from 0.
        QPushButton* check = journeyButton("journeySecondary");
        QVERIFY(check && check->isEnabled());
        QTest::mouseClick(check, Qt::LeftButton);
        // Looked at before the event loop runs: the click alone starts the check and disables the
        // button, so a second click cannot start another one.
        QVERIFY(view->checking());
        QVERIFY(!journeyButton("journeySecondary")->isEnabled());
        QTRY_COMPARE(view->checks(), 1);
        // 21 reads from the loop and one from the click. The count then stands at 1, which brings
        // the wait back from a minute to 6 s.
        QCOMPARE(accountReads(), first + 22);
        QCOMPARE(waits(), std::vector<qint64>{6'000});
        QVERIFY(journeyButton("journeySecondary")->isEnabled());

        // A status change starts the count again.
        for (int i = 0; i < 9; ++i) {
            polls->advance(6'000);
            QTRY_COMPARE(view->checks(), i + 2);
            QTRY_COMPARE(store->loadsInFlight(), 0);
        }
        QCOMPARE(waits(), std::vector<qint64>{30'000});
        store->updateResource(enrollmentAccountKey, account(QStringLiteral("rejected")));
        QCOMPARE(view->status(), QStringLiteral("rejected"));
        QCOMPARE(view->checks(), 0);
        // A rejected member is not polled, so the timer is gone and not merely longer. The return
        // to "pending" below starts it again at 6 s.
        QVERIFY(waits().empty());
        store->updateResource(enrollmentAccountKey, account(QStringLiteral("pending")));
        QCOMPARE(waits(), std::vector<qint64>{6'000});

        // Away from the front nothing is checked; back in front, at once.
        QTRY_COMPARE(store->loadsInFlight(), 0);
        const int beforeAway = accountReads();
        lifecycle->setState(AppLifecycle::State::inactive);
        QVERIFY(!view->foreground());
        QVERIFY(waits().empty());
        lifecycle->setState(AppLifecycle::State::hidden);
        // Five times the longest wait, so any timer still running would have fired. The short wait
        // after it lets a request reach the fake before the reads are compared.
        polls->advance(300'000);
        QTest::qWait(20);
        QCOMPARE(accountReads(), beforeAway);
        lifecycle->setState(AppLifecycle::State::resumed);
        QTRY_COMPARE(accountReads(), beforeAway + 1);
        QTRY_COMPARE(waits(), std::vector<qint64>{6'000});
    }

    void aFailedCheckChangesNothingAndIsRetried()
    {
        open(account(QStringLiteral("pending")));
        const QString title = view->journey()->data().title;
        service->accountStatus = 500;
        service->account = Json{{"error", "Account read failed."}};
        polls->advance(6'000);
        // A failed check counts towards the back-off like any other, while status, title and the
        // store's member record keep their last good values.
        QTRY_COMPARE(view->checks(), 1);
        QCOMPARE(view->status(), QStringLiteral("pending"));
        QCOMPARE(view->journey()->data().title, title);
        QCOMPARE(velk::app::enrollmentStatus(*store->member()), QStringLiteral("pending"));
        QCOMPARE(waits(), std::vector<qint64>{6'000});

        // The next check goes through.
        QTRY_COMPARE(store->loadsInFlight(), 0);
        service->accountStatus = 200;
        service->account = account(QStringLiteral("rejected"), Json{{"name", "Ann"}});
        polls->advance(6'000);
        // Waits for both, because the new status can show before the check itself has ended.
        QTRY_VERIFY(view->status() == QLatin1String("rejected") && !view->checking());
        // The status changed: the count starts again.
        QCOMPARE(view->checks(), 1);
        QCOMPARE(view->journey()->data().title, QStringLiteral("This account was not approved"));
        QCOMPARE(view->journey()->data().name, QStringLiteral("Ann"));
        // The store's member record and its "account" follow the reply.
        QCOMPARE(velk::app::enrollmentStatus(*store->member()), QStringLiteral("rejected"));
        QCOMPARE(*store->resource(QStringLiteral("account"))->data, service->account);
        QVERIFY(waits().empty());
    }

    void theFormPageClosesWhenItsJobIsDone_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("closes");
        QTest::newRow("no account yet, then pending") << "none" << "pending" << true;
        QTest::newRow("rejected, then pending") << "rejected" << "pending" << true;
        QTest::newRow("pending, then approved") << "pending" << "approved" << true;
        // The one row that stays open: a rejection does not finish the form's job, while an
        // account under review or approved does.
        QTest::newRow("pending, then rejected") << "pending" << "rejected" << false;
    }

    void theFormPageClosesWhenItsJobIsDone()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, closes);
        open(account(from));
        if (from == QLatin1String("rejected")) {
            // A rejected member who may send another account.
            Json reply = account(from);
            reply["review"] = Json{{"canResubmit", true}};
            // Changes only the store. The service still holds the plain reply until the test sets
            // the next one.
            store->updateResource(enrollmentAccountKey, reply);
        }

        // The journey's form action where it offers one.
        if (QPushButton* action = journeyButton("journeyAction")) {
            QTest::mouseClick(action, Qt::LeftButton);
        } else {
            view->openForm();
        }
        QCOMPARE(navigator->depth(), 2);
        QVERIFY(view->formOpen());
        auto* page = qobject_cast<RegistrationFormPage*>(navigator->top()->page());
        QVERIFY(page);
        auto* tools = qobject_cast<NativeTools*>(page->tools());
        QVERIFY(tools);
        QCOMPARE(tools->title(), QStringLiteral("Registration & referral"));
        QCOMPARE(tools->path(), QStringLiteral("/app/account"));
        QCOMPARE(tools->store(), store.get());
        QVERIFY(tools->registration());
        QVERIFY(!tools->embedded());
        QTRY_VERIFY(tools->findChild<QPushButton*>(QStringLiteral("my-account-sign-out")));

        // One form page at a time.
        view->openForm();
        QCOMPARE(navigator->depth(), 2);

        // Awaits a check directly instead of advancing the clock, so the new status is in place on
        // the next line.
        service->account = account(to);
        awaitTask(view->check());
        QCOMPARE(view->status(), to);
        if (closes) {
            QTRY_COMPARE(navigator->depth(), 1);
            QTRY_VERIFY(!view->formOpen());
        } else {
            // Gives a close that should not happen the time to happen. Waiting for depth 2 would
            // pass at once and prove nothing.
            QTest::qWait(20);
            QCOMPARE(navigator->depth(), 2);
            QVERIFY(view->formOpen());
        }
    }

    void theFormPageFollowsTheOnboarding()
    {
        open(account(QStringLiteral("none")));
        QTest::mouseClick(journeyButton("journeyAction"), Qt::LeftButton);
        auto* page = qobject_cast<RegistrationFormPage*>(navigator->top()->page());
        QVERIFY(page);
        QVERIFY(page->isEnabled());

        // Busy after the next frame: seen, but not touched.
        view->setBusy(true);
        QVERIFY(page->isEnabled());
        QTRY_VERIFY(!page->isEnabled());

        // Another store: the tools page is built for it.
        const std::shared_ptr<FamiliarStore> other = makeStore();
        view->setStore(other);
        view->setBusy(false);
        // Asks the page for its tools on every try, because that widget is replaced for the new
        // store and a pointer kept from before would point to the old one.
        QTRY_COMPARE(qobject_cast<NativeTools*>(page->tools())->store(), other.get());
        QTRY_VERIFY(page->isEnabled());

        // Closing the page by its own way back leaves the form closed.
        QTest::mouseClick(page->tools()->findChild<QToolButton*>(QStringLiteral("native-tools-back")), Qt::LeftButton);
        QCOMPARE(navigator->depth(), 1);
        QTRY_VERIFY(!view->formOpen());
        // cleanup() disposes only the store member, so the second store is disposed here.
        other->dispose();
    }

    void aCheckOutlivedByItsViewChangesNothing()
    {
        open(account(QStringLiteral("pending")));
        service->accountDelayMs = 200;
        service->account = account(QStringLiteral("approved"));
        // Counts the coming check in advance, so the wait below ends once its request has arrived
        // and before its delayed reply.
        const int reads = accountReads() + 1;
        polls->advance(6'000);
        QVERIFY(view->checking());
        QTRY_COMPARE(accountReads(), reads);
        window.reset();
        QVERIFY(!view);
        // The reply still lands in the store; nothing resumes into the view.
        QTRY_COMPARE(velk::app::enrollmentStatus(velk::app::enrollmentMember(velk::app::enrollmentReply(*store))),
                     QStringLiteral("approved"));
        QCOMPARE(accountReads(), reads);
        // The view took its timer with it, so a check cut off half way leaves no polling behind.
        QVERIFY(waits().empty());
    }
};

VELK_TEST_MAIN(RegistrationOnboardingTest)
#include "test_registration_onboarding.moc"
