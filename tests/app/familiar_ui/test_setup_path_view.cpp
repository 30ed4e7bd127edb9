/*
 * Drives the onboarding view with scripted HTTP replies and a clock moved by hand, then checks
 * what it shows, how often it reads and which pages it opens. A test scripts the service with
 * serve(), puts the view on a page stack with show() and lets the event loop run until the reads
 * and state it expects have arrived. Requests counted per path are the main evidence, so the log
 * is emptied once the store exists. init() builds the shared store and lifecycle anew, and
 * cleanup() ends the page stack, and the view with it, before the store.
 */
#include "app/familiar/familiar_session.h"
#include "app/familiar_ui/workspace_onboarding.h"
#include "tests/app/familiar/familiar_fixture.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/account/change_server_page.h"
#include "workspace/ui/chrome/startup_splash.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/onboarding/onboarding_journey.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::app::WorkspaceOnboarding;
using velk::platform::AppLifecycle;
using velk::testing::awaitTask;
using velk::testing::ScriptedReply;
using velk::ui::ChangeServerPage;
using velk::ui::Navigator;
namespace viewKeys = velk::app::workspace_onboarding_keys;

namespace {

// pollAfter counts seconds: 12 here is expected back from pollDelayMs() as 12'000, and the clock
// is advanced by that amount.
const QByteArray workingJourney = R"({"journey":{"state":"working","pollAfter":12,"title":"Connecting MT5"}})";
const QByteArray refusedJourney = R"({"journey":{"state":"needs_attention","pollAfter":10,"title":"Check your MT5 login and server",)"
                                  R"("detail":"MT5 refused the sign-in."}})";
const QByteArray serverOffer = R"({"serverChange":{"allowed":true,"broker":"Velk Markets","login":"51234567",)"
                               R"("server":"Velk-Live","servers":["Velk-Live","Velk-Live2"]}})";

} // namespace

// The set-up path over a real hosted store and its gateway, against the
// loopback service: its reads and their pace, its error view, one page at a
// time over it and the trading-server change.
class TestSetupPathView : public QObject {
    Q_OBJECT

    velk::testing::FamiliarFixture f;
    std::shared_ptr<velk::app::FamiliarStore> _store;
    // Lent to the view as a raw pointer. init() replaces it only after cleanup() has ended the
    // previous view, so no view is left with the old one, and a hidden state does not carry over
    // to the next test.
    std::unique_ptr<AppLifecycle> _lifecycle;
    std::unique_ptr<Navigator> _navigator;
    // A QPointer because the widget tree owns the view: it turns null when the page stack goes, or
    // when a test deletes the view itself.
    QPointer<WorkspaceOnboarding> _view;
    int _entered = 0;
    int _signedOut = 0;

    // Counts GET and POST alike, with or without a query string, as /api/mt5 shows below: its GET
    // carries serverChange=1 and its POST is in the same list. The cast gives QCOMPARE two
    // operands of one type.
    int reads(const char* path) const { return int(f.fake.requestsTo(path).size()); }

    // The service's replies, with this answer to the set-up read from now on.
    void serve(ScriptedReply setup)
    {
        // Drops the scripted routes but not the request log, so counts run on across a second
        // serve(). Routes such as /api/mt5 have to be added after this call.
        f.fake.clearReplies();
        f.scriptBilling({QStringLiteral("acc-1")});
        f.fake.on("GET", "/api/account", ScriptedReply::json(200, R"({"member":{"id":"member_0001"}})"));
        f.fake.on("GET", "/api/accounts/summary", ScriptedReply::json(200, "{}"));
        f.fake.on("GET", "/api/accounts/setup", std::move(setup));
    }

    void makeStore()
    {
        serve(ScriptedReply::json(404, "{}"));
        _store = awaitTask(f.make(f.account(), f.session()));
        // Making the store may send requests of its own; counting starts after them, so the view's
        // first set-up read is number 1.
        f.fake.clearRequests();
    }

    // The view as the host shows it: on a page stack, below any page it opens.
    void show()
    {
        _navigator = std::make_unique<Navigator>();
        _navigator->setAnimationsEnabled(false);
        auto* home = new QWidget;
        auto* column = new QVBoxLayout(home);
        // The callbacks only count. Timers run on the fixture's clock, so a poll comes due when a
        // test calls advance() and not as real time passes.
        _view = new WorkspaceOnboarding(
            *_store, QStringLiteral("Dana Trader"), QStringLiteral("51234567"), QStringLiteral("Velk-Live"),
            [this] { ++_entered; }, velk::app::setupPathPages(), {}, [this] { ++_signedOut; },
            velk::app::WorkspaceOnboardingServices{.timers = *f.clock, .lifecycle = _lifecycle.get()});
        column->addWidget(_view);
        _navigator->setHome(home);
        _navigator->resize(1100, 900);
        _navigator->show();
    }

    // Waits out the read in flight. QTRY_VERIFY returns from this helper alone: on a timeout the
    // failure is recorded but the calling test goes on.
    void settle()
    {
        // Holds at once when nothing is loading, so a test that needs the reply itself waits for
        // setup() or error() first.
        QTRY_VERIFY_WITH_TIMEOUT(!_view->loading(), 10'000);
        QTest::qWait(5);
    }

    // The path, shown on a refused sign-in, with the server change opened from
    // it and its offer read.
    void openServerChange(bool refused, std::optional<QCoro::Task<void>>& changing, QPointer<ChangeServerPage>& page)
    {
        show();
        QTRY_VERIFY_WITH_TIMEOUT(_view->setup().has_value(), 10'000);
        settle();
        // The task lasts as long as the page is open, so awaiting it here would block. The caller
        // keeps it in its optional and can await it after the pop.
        changing.emplace(_view->changeServer(refused));
        QTRY_COMPARE(_navigator->depth(), 2);
        auto* shown = qobject_cast<ChangeServerPage*>(_navigator->top()->page());
        QVERIFY(shown);
        QTRY_VERIFY_WITH_TIMEOUT(shown->offer().has_value(), 10'000);
        QCOMPARE(shown->findChild<QLabel*>(QStringLiteral("change-server-refused")) != nullptr, refused);
        // Set last: a failed check above leaves page null, and the caller's QVERIFY(page) then
        // stops the test too.
        page = shown;
    }

    template <typename T = QPushButton>
    T* find(const char* key) const
    {
        return _view->content() ? _view->content()->findChild<T*>(QLatin1String(key)) : nullptr;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        _entered = 0;
        _signedOut = 0;
        _lifecycle = std::make_unique<AppLifecycle>();
        makeStore();
    }

    void cleanup()
    {
        // The view goes while its store is still alive.
        _navigator.reset();
        // Lets deferred deletions and tasks ended by the view finish before the store is disposed.
        QTest::qWait(5);
        if (_store)
            _store->dispose();
        _store.reset();
    }

    // 403 and 409 count as a refusal, which adds the button to the accounts page; 503 is a plain
    // failure without it.
    void aFirstFailureShowsTheErrorView_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("refused");
        QTest::newRow("refused") << 403 << true;
        QTest::newRow("conflict") << 409 << true;
        QTest::newRow("service failure") << 503 << false;
    }

    void aFirstFailureShowsTheErrorView()
    {
        QFETCH(int, status);
        QFETCH(bool, refused);
        serve(ScriptedReply::json(status, R"({"error":"Setup is not available."})"));
        show();
        QVERIFY(qobject_cast<velk::ui::VelkStartupSplash*>(_view->content()));
        QCOMPARE(qobject_cast<velk::ui::VelkStartupSplash*>(_view->content())->message(),
                 QStringLiteral("Checking your account setup…"));
        QTRY_VERIFY_WITH_TIMEOUT(_view->error().has_value(), 10'000);
        settle();
        auto* text = find<QLabel>(viewKeys::error);
        QVERIFY(text);
        QCOMPARE(text->text(), WorkspaceOnboarding::errorLead + *_view->error());
        QVERIFY(!_view->error()->isEmpty());
        QCOMPARE(_view->refused(), refused);
        QCOMPARE(find(viewKeys::openAccounts) != nullptr, refused);
        QVERIFY(find(viewKeys::retry) && find(viewKeys::signOut));
        velk::ui::applyVelkTheme(_navigator.get(), velk::ui::velkTheme(false, true));
        QTest::qWait(20);
        velk::testing::saveScreenshot(_navigator->grab().toImage(),
                                      QStringLiteral("setup_path_error_") + QLatin1String(QTest::currentDataTag()));
        // With no read yet, the next one comes after 30 s.
        QCOMPARE(_view->pollDelayMs(), std::optional<qint64>(30'000));

        find(viewKeys::signOut)->click();
        QCOMPARE(_signedOut, 1);

        // Try again reads at once, forced, though the failure is only now.
        serve(ScriptedReply::json(200, workingJourney));
        // Taken after the first failed read, so exactly one more is wanted. It is compared again
        // after settle() to catch a second read sent by the same key press.
        const int before = reads("/api/accounts/setup");
        // The buttons act on Enter as on a click.
        find(viewKeys::retry)->setFocus();
        QTest::keyClick(find(viewKeys::retry), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(reads("/api/accounts/setup"), before + 1, 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(_view->setup().has_value(), 10'000);
        settle();
        QCOMPARE(reads("/api/accounts/setup"), before + 1);
        QVERIFY(qobject_cast<velk::ui::OnboardingJourney*>(_view->content()));
        QVERIFY(!_view->error());
        QCOMPARE(_view->pollDelayMs(), std::optional<qint64>(12'000));
    }

    void aLaterFailureKeepsTheJourneyAndPolls()
    {
        serve(ScriptedReply::json(200, workingJourney));
        show();
        QTRY_VERIFY_WITH_TIMEOUT(_view->setup().has_value(), 10'000);
        settle();
        // Kept to compare by address: after the failed read the same widget must still be there,
        // not an equal one built anew.
        QWidget* journey = _view->content();
        QVERIFY(qobject_cast<velk::ui::OnboardingJourney*>(journey));
        velk::testing::saveScreenshot(_navigator->grab().toImage(), QStringLiteral("setup_path_journey"));

        serve(ScriptedReply::json(503, R"({"error":"Try later."})"));
        f.clock->advance(12'000);
        QTRY_COMPARE_WITH_TIMEOUT(reads("/api/accounts/setup"), 2, 10'000);
        settle();
        QCOMPARE(_view->content(), journey);
        QCOMPARE(_view->setup()->at("journey").at("title"), Json("Connecting MT5"));
        // The pace still comes from the kept journey: 12 s, not the 30 s of a view that has read
        // nothing.
        QCOMPARE(_view->pollDelayMs(), std::optional<qint64>(12'000));
        f.clock->advance(12'000);
        QTRY_COMPARE_WITH_TIMEOUT(reads("/api/accounts/setup"), 3, 10'000);
    }

    void readsOnlyWhileResumed()
    {
        serve(ScriptedReply::json(200, workingJourney));
        show();
        QTRY_VERIFY_WITH_TIMEOUT(_view->setup().has_value(), 10'000);
        settle();
        QCOMPARE(reads("/api/accounts/setup"), 1);
        _lifecycle->setState(AppLifecycle::State::hidden);
        QVERIFY(!_view->active());
        QVERIFY(!_view->pollDelayMs());
        // Ten poll periods of 12 s go by on the clock; the short real wait lets a stray request
        // reach the service and be counted.
        f.clock->advance(120'000);
        QTest::qWait(20);
        QCOMPARE(reads("/api/accounts/setup"), 1);
        _lifecycle->setState(AppLifecycle::State::resumed);
        // Resuming reads at once: the clock is not moved again before the second read.
        QTRY_COMPARE_WITH_TIMEOUT(reads("/api/accounts/setup"), 2, 10'000);
        settle();
        QCOMPARE(_view->pollDelayMs(), std::optional<qint64>(12'000));
    }

    void aReplyAfterTheOwnerChangedIsDropped()
    {
        ScriptedReply late = ScriptedReply::json(200, workingJourney);
        // Holds the reply back 300 ms, so the session is cleared while the read is still in
        // flight.
        late.headDelayMs = 300;
        serve(late);
        show();
        QTRY_VERIFY_WITH_TIMEOUT(_view->loading(), 10'000);
        awaitTask(_store->clearSession());
        settle();
        // Neither the read nor the store's refusal of it reaches the view.
        QVERIFY(!_view->setup());
        QVERIFY(!_view->error());
        QVERIFY(qobject_cast<velk::ui::VelkStartupSplash*>(_view->content()));
    }

    void aCachedReadShowsAtOnce()
    {
        // Fills the entry the view itself looks up. With the service answering 503, the journey
        // can come from nowhere but this cache.
        _store->updateResource(velk::app::accountSetupKey(QStringLiteral("acc-1")),
                               Json::parse(workingJourney.toStdString()));
        serve(ScriptedReply::json(503, R"({"error":"Try later."})"));
        show();
        QVERIFY(qobject_cast<velk::ui::OnboardingJourney*>(_view->content()));
        QCOMPARE(_view->objectName(), QStringLiteral("setup-path:acc-1"));
        settle();
        QVERIFY(qobject_cast<velk::ui::OnboardingJourney*>(_view->content()));
    }

    void otherPathsEnterTheWorkspace()
    {
        serve(ScriptedReply::json(200, workingJourney));
        show();
        settle();
        awaitTask(_view->open(QStringLiteral("/app/overview")));
        QCOMPARE(_entered, 1);
        QCOMPARE(_navigator->depth(), 1);
        QVERIFY(!_view->pageOpen());
    }

    void onePageAtATimeThenBillingAndSetupAreReadAgain()
    {
        serve(ScriptedReply::json(200, workingJourney));
        show();
        QTRY_VERIFY_WITH_TIMEOUT(_view->setup().has_value(), 10'000);
        settle();
        // Not awaited yet, as the task lasts as long as the page. The query is cut from the page's
        // path: /app/accounts?tab=add gives /app/accounts.
        auto opening = _view->open(QStringLiteral("/app/accounts?tab=add"));
        QTRY_COMPARE(_navigator->depth(), 2);
        QVERIFY(_view->pageOpen());
        auto* tools = qobject_cast<velk::ui::NativeTools*>(_navigator->top()->page());
        QVERIFY(tools);
        QCOMPARE(tools->title(), QStringLiteral("Trading accounts"));
        QCOMPARE(tools->path(), QStringLiteral("/app/accounts"));

        // A tile pressed meanwhile opens nothing.
        awaitTask(_view->openPage(velk::app::setupPathPages().front()));
        QCOMPARE(_navigator->depth(), 2);

        const int billing = reads("/api/billing");
        const int setup = reads("/api/accounts/setup");
        _navigator->pop();
        awaitTask(std::move(opening));
        QVERIFY(!_view->pageOpen());
        QTRY_COMPARE_WITH_TIMEOUT(reads("/api/billing"), billing + 1, 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(reads("/api/accounts/setup"), setup + 1, 10'000);
    }

    // slotReads is the total of /api/accounts/summary reads once the page is closed: one after the
    // change and one after closing, or none when the service refuses.
    void theServerChange_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("slotReads");
        QTest::newRow("changed") << 200 << 2;
        QTest::newRow("refused by the service") << 422 << 0;
    }

    void theServerChange()
    {
        QFETCH(int, status);
        QFETCH(int, slotReads);
        serve(ScriptedReply::json(200, refusedJourney));
        f.fake.on("GET", "/api/mt5", ScriptedReply::json(200, serverOffer));
        f.fake.on("POST", "/api/mt5", ScriptedReply::json(status, status == 200 ? R"({"message":"Server changed."})"
                                                                                : R"({"error":"Not now."})"));
        std::optional<QCoro::Task<void>> changing;
        QPointer<ChangeServerPage> page;
        openServerChange(true, changing, page);
        QVERIFY(page);
        QCOMPARE(f.fake.requestsTo("/api/mt5").first().queryValue(QStringLiteral("serverChange")),
                 QStringLiteral("1"));
        page->select(QStringLiteral("Velk-Live2"));
        awaitTask(page->use());
        QList<velk::testing::RecordedRequest> posts;
        for (const auto& request : f.fake.requestsTo("/api/mt5"))
            if (request.method == "POST")
                posts << request;
        QCOMPARE(posts.size(), 1);
        // Compared byte for byte, so the order of the keys counts too.
        QCOMPARE(posts.first().body, QByteArray(R"({"action":"change_server","login":"51234567",)"
                                                R"("previousServer":"Velk-Live","server":"Velk-Live2","confirm":true})"));
        QCOMPARE(page->doneMessage().has_value(), status == 200);
        QCOMPARE(page->error().has_value(), status != 200);
        // Half the total while the page is still open: 2 / 2 = 1 read after a change, 0 / 2 = 0
        // after a refusal.
        QTRY_COMPARE_WITH_TIMEOUT(reads("/api/accounts/summary"), slotReads / 2, 10'000);

        const int billing = reads("/api/billing");
        const int setup = reads("/api/accounts/setup");
        _navigator->pop();
        awaitTask(std::move(*changing));
        QTRY_COMPARE_WITH_TIMEOUT(reads("/api/accounts/summary"), slotReads, 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(reads("/api/billing"), billing + 1, 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(reads("/api/accounts/setup"), setup + 1, 10'000);
        // Time for a surplus summary read to show up; the wait above stops as soon as the count is
        // right.
        QTest::qWait(50);
        QCOMPARE(reads("/api/accounts/summary"), slotReads);
        // Never sent again.
        QCOMPARE(int(f.fake.requestsTo("/api/mt5").size()), 2);
    }

    void openTradingAccountsFromTheServerChange()
    {
        serve(ScriptedReply::json(200, refusedJourney));
        f.fake.on("GET", "/api/mt5", ScriptedReply::json(200, R"({"serverChange":{"allowed":false,"reason":"Ask."}})"));
        std::optional<QCoro::Task<void>> changing;
        QPointer<ChangeServerPage> page;
        openServerChange(false, changing, page);
        QVERIFY(page);
        auto* accounts = page->findChild<QPushButton*>(QStringLiteral("change-server-accounts"));
        QVERIFY(accounts);
        accounts->click();
        // Waits for the old page to go first: the depth is 2 both before and after the swap, so it
        // cannot tell the two pages apart.
        QTRY_VERIFY(!page);
        QTRY_COMPARE_WITH_TIMEOUT(_navigator->depth(), 2, 10'000);
        auto* tools = qobject_cast<velk::ui::NativeTools*>(_navigator->top()->page());
        QVERIFY(tools);
        QCOMPARE(tools->title(), QStringLiteral("Trading accounts"));
        QVERIFY(_view->pageOpen());
    }

    void goingAwayClosesThePageOpenedFromThePath_data()
    {
        QTest::addColumn<bool>("withTheStack");
        QTest::newRow("the path goes") << false;
        // Ending inside the page stack's own end, the path leaves the stack
        // alone.
        QTest::newRow("the page stack goes with it") << true;
    }
    void goingAwayClosesThePageOpenedFromThePath()
    {
        QFETCH(bool, withTheStack);
        serve(ScriptedReply::json(200, workingJourney));
        show();
        settle();
        auto opening = _view->open(QStringLiteral("/app/automation"));
        QTRY_COMPARE(_navigator->depth(), 2);
        if (withTheStack) {
            const QPointer<WorkspaceOnboarding> view = _view;
            // Takes the home widget and with it the view, while the opened page's task is still
            // pending.
            _navigator.reset();
            QVERIFY(!view);
            QTest::qWait(5);
            return;
        }
        delete _view;
        // The page is not closed within the destructor: the depth is still 2 right after the
        // delete and falls to 1 in a later turn of the event loop.
        QCOMPARE(_navigator->depth(), 2);
        QTRY_COMPARE(_navigator->depth(), 1);
    }
};

VELK_TEST_MAIN(TestSetupPathView)

#include "test_setup_path_view.moc"
