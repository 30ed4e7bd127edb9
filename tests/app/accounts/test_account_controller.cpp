/*
 * Drives the account controller through the network client and transport against FakeService, a
 * scripted service, with a hand-moved clock and an in-memory secure store. A test scripts replies,
 * starts controller calls, awaits them with awaitTask, then checks controller state, stored
 * entries and request counts. A full load of an approved account costs five requests: the list and
 * four readiness reads. init() rebuilds the stack for each test or data row, while the fake
 * service keeps running and has its replies and requests cleared.
 */
#include "app/accounts/account_controller.h"
#include "tests/app/accounts/account_replies.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"

#include <QSignalSpy>
#include <QtTest>

using velk::Json;
using velk::app::AccountController;
using velk::app::AuthIdentity;
using velk::app::AuthSession;
using velk::app::SecureAccountSelectionStore;
using velk::app::SessionCredential;
using velk::app::StateError;
using velk::app::VelkAccountApi;
using velk::app::VelkClock;
using velk::app::VelkTransport;
using velk::platform::ManualClock;
using velk::platform::MemorySecureStore;
using velk::platform::NetworkHttpClient;
using velk::platform::ServiceOrigin;
using velk::testing::awaitTask;
using velk::testing::FakeService;
using velk::testing::ScriptedReply;

namespace {

const QString noAccount = QStringLiteral("Add or select a trading account from your signed-in workspace.");

Json account(const char* id, const char* login, const char* server, const char* status)
{
    return {{"id", id}, {"login", login}, {"server", server}, {"broker", "B"}, {"status", status}};
}

} // namespace

class AccountControllerTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    // Ordered so that an object comes after those it is constructed from; cleanup() releases them
    // in reverse.
    std::unique_ptr<ManualClock> _device;
    std::unique_ptr<VelkClock> _clock;
    std::unique_ptr<NetworkHttpClient> _http;
    std::unique_ptr<VelkTransport> _transport;
    std::unique_ptr<VelkAccountApi> _api;
    std::unique_ptr<MemorySecureStore> _keychain;
    std::unique_ptr<SecureAccountSelectionStore> _selections;
    std::unique_ptr<AccountController> _controller;

    // Returns a new object on each call, which renewedSessionAbandonsTheRunningRefresh relies on
    // to tell a renewed session from the same one passed again.
    std::shared_ptr<const AuthSession> session(const char* member = "m1") const
    {
        return std::make_shared<const AuthSession>(
            SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-9")),
            AuthIdentity{QString::fromLatin1(member), QStringLiteral("a@b.co"), QString()},
            QDateTime::fromMSecsSinceEpoch(_device->nowMillis() + 3'600'000));
    }

    // The list: approved acc-1, then pending acc-2 and acc-3 unless given.
    // Replaces every scripted reply (a scripted reply repeats until replaced).
    void scriptList(Json accounts = Json(), int delayMs = 0)
    {
        _fake.clearReplies();
        // Null stands for the default list. Json::array() is empty but not null, so a test can
        // still script a list with no accounts.
        if (accounts.is_null()) {
            accounts = {account("acc-1", "5001", "Broker-Live", "approved"), account("acc-2", "7", "X", "pending"),
                        account("acc-3", "8", "Y", "pending")};
        }
        // The owner is fixed to m1 and the time is read from the device clock at this moment, so a
        // test for another member has to script its own reply.
        ScriptedReply reply = ScriptedReply::json(
            200, velk::models::encodeJson(
                     {{"ownerId", "m1"}, {"accounts", accounts}, {"serverTime", _device->nowMillis()}}));
        // Delays the list reply alone, which keeps a refresh running while a test makes further
        // calls.
        reply.headDelayMs = delayMs;
        _fake.on("GET", "/api/accounts/summary", reply);
        const auto replies = velk::testing::healthy(_device->nowMillis());
        _fake.on("GET", "/api/accounts/setup", ScriptedReply::json(200, velk::models::encodeJson(replies.setup)));
        _fake.on("GET", "/api/mt5", ScriptedReply::json(200, velk::models::encodeJson(replies.mt5)));
        _fake.on("GET", "/api/bots", ScriptedReply::json(200, velk::models::encodeJson(replies.bots)));
        _fake.on("GET", "/api/tessary", ScriptedReply::json(200, velk::models::encodeJson(replies.tessary)));
    }

    int listReads() const { return static_cast<int>(_fake.requestsTo("/api/accounts/summary").size()); }

private Q_SLOTS:
    // init() reads the fake's origin, so the service has to be running before the first test.
    void initTestCase() { QVERIFY(_fake.start()); }

    void init()
    {
        // The fake outlives a single test; without this, request counts and replies would carry
        // over from the one before.
        _fake.clearReplies();
        _fake.clearRequests();
        _device = std::make_unique<ManualClock>();
        _clock = std::make_unique<VelkClock>(*_device);
        _http = std::make_unique<NetworkHttpClient>(*_device);
        _transport = std::make_unique<VelkTransport>(*_http, *_clock, *ServiceOrigin::parse(_fake.origin()));
        _api = std::make_unique<VelkAccountApi>(*_transport);
        _keychain = std::make_unique<MemorySecureStore>();
        _selections = std::make_unique<SecureAccountSelectionStore>(*_keychain);
        _controller = std::make_unique<AccountController>(*_api, session(), *_selections, *_device);
    }

    void cleanup()
    {
        _controller.reset();
        _selections.reset();
        _keychain.reset();
        _api.reset();
        _transport.reset();
        _http.reset();
        _clock.reset();
        _device.reset();
    }

    void firstLoadReadsListAndReadiness()
    {
        scriptList();
        awaitTask(_controller->refresh());
        QCOMPARE(_controller->selected(), 0);
        QVERIFY(!_controller->error());
        QVERIFY(!_controller->loading());
        QVERIFY(_controller->readiness());
        QVERIFY(_controller->fresh());
        QCOMPARE(_fake.requestCount(), 5);
        // A pending account gets no readiness read, no error and no timer.
        awaitTask(_controller->refresh(1));
        QCOMPARE(_fake.requestCount(), 6);
        QVERIFY(!_controller->readiness());
        QVERIFY(!_controller->error());
        QCOMPARE(_device->activeTimers(), 0);
        // Switching back shows the cached readiness at once.
        QSignalSpy spy(_controller.get(), &AccountController::changed);
        // Not awaited yet: the checks below run before the reply is handled, so the cached
        // readiness must already be in place when refresh hands back its task.
        auto back = _controller->refresh(0);
        QVERIFY(_controller->readiness());
        QVERIFY(_controller->loading());
        awaitTask(std::move(back));
    }

    void overlappingRefreshIsDroppedAndOpenAccountSharesTheList()
    {
        scriptList();
        awaitTask(_controller->refresh());
        // The 200 ms delay keeps the first refresh running while the next two calls are made.
        // refresh(2) is dropped, but openAccount waits for the running list read instead of
        // starting another, so the total is two list reads and not three or four.
        scriptList(Json(), 200);
        auto first = _controller->refresh();
        QVERIFY(_controller->loading());
        auto second = _controller->refresh(2);
        QCOMPARE(_controller->selected(), 0); // dropped
        auto open = _controller->openAccount(QStringLiteral("acc-3"));
        awaitTask(std::move(first));
        awaitTask(std::move(second));
        awaitTask(std::move(open));
        QCOMPARE(listReads(), 2);
        QCOMPARE(_controller->selected(), 2);
        QVERIFY(!_controller->loading());
        QVERIFY(!_controller->selectionError());
        QCOMPARE(*_keychain->value(QStringLiteral("quenzar.account-selection.v1.m1")),
                 QStringLiteral(R"({"version":1,"owner":"m1","id":"acc-3","login":"8","server":"Y"})"));
    }

    void savedChoiceAppliesToTheFirstLoadOnly()
    {
        _keychain->setValue(QStringLiteral("quenzar.account-selection.v1.m1"),
                            QStringLiteral(R"({"version":1,"owner":"m1","id":"acc-3","login":"8","server":"Y"})"));
        scriptList();
        awaitTask(_controller->refresh());
        QCOMPARE(_controller->selected(), 2);
        awaitTask(_controller->refresh(0));
        // Without an index, refresh keeps the current choice. Had the saved acc-3 been applied
        // again, the selection would be 2. The three refreshes make one read of the secure store
        // between them.
        awaitTask(_controller->refresh());
        QCOMPARE(_controller->selected(), 0);
        QCOMPARE(_keychain->calls(MemorySecureStore::Operation::read), 1);
    }

    void selectionFollowsItsAccountId()
    {
        scriptList();
        awaitTask(_controller->refresh(1));
        scriptList({account("acc-3", "8", "Y", "pending"), account("acc-2", "7", "X", "pending")});
        awaitTask(_controller->refresh());
        QCOMPARE(_controller->selected(), 1);
        // The selected acc-2 is gone. The selection drops to -1 instead of moving to the acc-3
        // that remains.
        scriptList({account("acc-3", "8", "Y", "pending")});
        awaitTask(_controller->refresh());
        QCOMPARE(_controller->selected(), -1);
        QCOMPARE(_controller->error(), std::optional(noAccount));
        QVERIFY(!_controller->selectedAccount());
    }

    void outOfRangeIndexChangesNothing()
    {
        scriptList();
        // A catalog holds at most 100 accounts, so 100 is the first index that no list can have.
        // An index in range is accepted even before a list is loaded, as refresh(1) in
        // selectionFollowsItsAccountId shows.
        awaitTask(_controller->refresh(100));
        awaitTask(_controller->refresh(-1));
        QCOMPARE(_fake.requestCount(), 0);
        QVERIFY(!_controller->catalog());
    }

    void emptyListEndsWithTheNoAccountSentence()
    {
        scriptList(Json::array());
        awaitTask(_controller->refresh());
        QCOMPARE(_controller->error(), std::optional(noAccount));
        QCOMPARE(_fake.requestCount(), 1);
    }

    void staleReadinessNotifiesOnce()
    {
        scriptList();
        awaitTask(_controller->refresh());
        QSignalSpy spy(_controller.get(), &AccountController::changed);
        // Readiness goes stale at 29,000 ms: still fresh at 28,999, stale one millisecond later.
        // The signal comes once, and the controller sends no request by itself, so the count stays
        // at 5.
        _device->advance(28'999);
        QCOMPARE(spy.count(), 0);
        QVERIFY(_controller->fresh());
        _device->advance(1);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!_controller->fresh());
        _device->advance(60'000);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(_fake.requestCount(), 5);
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("catalogKept");
        QTest::newRow("403 drops the list") << 403 << false;
        QTest::newRow("409 drops the list") << 409 << false;
        QTest::newRow("500 keeps the list") << 500 << true;
    }

    void failures()
    {
        QFETCH(int, status);
        QFETCH(bool, catalogKept);
        // A good load comes first, so there is a list and a readiness to lose. On 403 and 409 both
        // go; on 500 both stay. The error is set and loading is cleared either way.
        scriptList();
        awaitTask(_controller->refresh());
        _fake.clearReplies();
        _fake.on("GET", "/api/accounts/summary", ScriptedReply::json(status, R"({"error":"no"})"));
        awaitTask(_controller->refresh());
        QCOMPARE(_controller->catalog().has_value(), catalogKept);
        QCOMPARE(_controller->readiness().has_value(), catalogKept);
        QVERIFY(_controller->error());
        QVERIFY(!_controller->loading());
    }

    void failedSaveSetsSelectionError()
    {
        scriptList();
        awaitTask(_controller->refresh());
        // The failed write does not undo the switch: acc-2 at index 1 stays selected, and the
        // problem is reported through selectionError.
        _keychain->failNext(MemorySecureStore::Operation::write, QStringLiteral("locked"));
        awaitTask(_controller->openAccount(QStringLiteral("acc-2")));
        QCOMPARE(_controller->selectionError(),
                 std::optional(QStringLiteral("This device could not remember the selected account.")));
        QCOMPARE(_controller->selected(), 1);
    }

    void badMemberIdCannotBeRemembered()
    {
        // Replaces the controller from init() with one for a member id that the selection store
        // refuses because of its dot. Loading the list still works; remembering a choice fails and
        // nothing reaches the secure store.
        _controller = std::make_unique<AccountController>(*_api, session("m.1"), *_selections, *_device);
        _fake.on("GET", "/api/accounts/summary",
                 ScriptedReply::json(200, velk::models::encodeJson({{"ownerId", "m.1"},
                                                                    {"accounts", {account("acc-2", "7", "X", "pending")}},
                                                                    {"serverTime", _device->nowMillis()}})));
        awaitTask(_controller->refresh());
        QVERIFY(_controller->catalog());
        awaitTask(_controller->openAccount(QStringLiteral("acc-2")));
        QVERIFY(_controller->selectionError());
        QVERIFY(_keychain->entries().isEmpty());
    }

    void renewedSessionAbandonsTheRunningRefresh()
    {
        scriptList();
        awaitTask(_controller->refresh());
        const auto same = _controller->session();
        // Passing the same session object again changes nothing, so the readiness survives.
        _controller->updateSession(same);
        QVERIFY(_controller->readiness());
        scriptList(Json(), 200);
        auto running = _controller->refresh();
        // A new session object for the same member ends the refresh at once: loading is cleared
        // and the readiness dropped before the task finishes, while the list is kept.
        _controller->updateSession(session());
        QVERIFY(!_controller->loading());
        QVERIFY(!_controller->readiness());
        QVERIFY(_controller->catalog());
        // The task is still run to its end, so that a late reply gets its chance to change state
        // before the check below.
        awaitTask(std::move(running));
        QVERIFY(!_controller->readiness()); // the abandoned refresh changed nothing
        // A controller belongs to one member: a session for m2 is refused with StateError.
        QVERIFY_THROWS_EXCEPTION(StateError, _controller->updateSession(session("m2")));
    }
};

VELK_TEST_GUILESS_MAIN(AccountControllerTest)
#include "test_account_controller.moc"
