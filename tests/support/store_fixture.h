#pragma once

// A workspace store over the real workspace client, talking to the loopback
// fake service, on a manual clock, with its session vault and device
// preferences in one in-memory secure store and its research cache in a
// temporary folder.
//
//   velk::testing::StoreFixture f;      // a member of the test class
//   initTestCase(): QVERIFY(f.start());
//   init():         f.reset();          // a fresh store (and secure store, clock, folder)
//   f.signIn();                         // acceptSession against a scripted /api/account
//   f.signIn("acc-1");                  // ... and select an account
//   f.fake.on("GET", "/api/bots", ScriptedReply::json(200, R"({"bots":[]})"));
//   velk::testing::awaitTask(f.store->load("bots", "/api/bots"));
//
// Tests that need a subclass of the store build it with makeApi() and the
// fixture's parts: f.store = std::make_unique<MyStore>(f.makeApi(), f.preferences, f.research, f.storeOptions());

#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/research/research_cache.h"
#include "workspace/core/service/secure_trading_vault.h"
#include "workspace/core/service/session_vault.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/device_preferences.h"
#include "workspace/core/store/velk_store.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>
#include <vector>

namespace velk::testing {

// A task started now whose end the test waits for later (several may run at once).
class RunningTask {
public:
    explicit RunningTask(QCoro::Task<void> task) : _outcome(std::make_shared<detail::TaskOutcome<void>>())
    {
        detail::capture(std::move(task), _outcome);
    }
    bool done() const { return _outcome->done; }
    // Spins the event loop until the task ended; false after `timeoutMs` of real time.
    bool wait(int timeoutMs = 5000) const
    {
        const auto outcome = _outcome;
        return outcome->done || QTest::qWaitFor([outcome] { return outcome->done; }, timeoutMs);
    }
    std::exception_ptr failure() const { return _outcome->failure; }

private:
    std::shared_ptr<detail::TaskOutcome<void>> _outcome;
};

// The encoded session under one entry of a secure store, so that a test can
// make its clear (remove) or write fail through the store's failNext.
class SecureStoreSessionVault final : public workspace::SessionVault {
public:
    static QString entryKey() { return QStringLiteral("test.workspace.session"); }

    explicit SecureStoreSessionVault(std::shared_ptr<platform::SecureStore> store) : _store(std::move(store)) {}

    QCoro::Task<std::optional<QString>> read() override { return _store->read(entryKey()); }
    QCoro::Task<void> write(QString text) override { return _store->write(entryKey(), std::move(text)); }
    QCoro::Task<void> clear() override { return _store->remove(entryKey()); }

private:
    std::shared_ptr<platform::SecureStore> _store;
};

class StoreFixture {
public:
    inline static const QString memberId = QStringLiteral("member-1");
    inline static const QString memberEmail = QStringLiteral("trader@example.com");

    FakeService fake;
    std::unique_ptr<platform::ManualClock> clock;
    // The lifecycle the client observes; starts resumed, a test may switch it.
    std::unique_ptr<platform::AppLifecycle> lifecycle;
    std::shared_ptr<platform::NetworkHttpClient> client;
    // Holds the session, the pending trades and the device preferences.
    std::shared_ptr<platform::MemorySecureStore> secureStore;
    std::shared_ptr<workspace::SecureDevicePreferences> preferences;
    std::unique_ptr<QTemporaryDir> folder;
    std::shared_ptr<workspace::ResearchCache> research;
    std::unique_ptr<workspace::VelkStore> store;

    bool start() { return fake.start(); }

    // Drops the old store and makes a fresh one, neither signed in nor in the
    // sample workspace. Scripted replies and recorded requests are cleared.
    void reset()
    {
        store.reset();
        client.reset();
        fake.clearReplies();
        fake.clearRequests();
        // A request the previous store left in flight still ends later, on
        // the clock its client was made with; that clock must outlive it.
        if (clock) {
            _retiredClocks.push_back(std::move(clock));
        }
        if (lifecycle) {
            _retiredLifecycles.push_back(std::move(lifecycle));
        }
        clock = std::make_unique<platform::ManualClock>();
        lifecycle = std::make_unique<platform::AppLifecycle>();
        client = std::make_shared<platform::NetworkHttpClient>(*clock);
        secureStore = std::make_shared<platform::MemorySecureStore>();
        preferences = std::make_shared<workspace::SecureDevicePreferences>(secureStore);
        folder = std::make_unique<QTemporaryDir>();
        research = std::make_shared<workspace::ResearchCache>([path = folder->path()] { return path; });
        store = std::make_unique<workspace::VelkStore>(makeApi(), preferences, research, storeOptions());
    }

    // A client over the fixture's HTTP client, origin and secure store.
    std::unique_ptr<workspace::VelkApi> makeApi()
    {
        workspace::VelkApiOptions options;
        options.origin = *platform::ServiceOrigin::parse(fake.origin());
        options.tradingVault = std::make_shared<workspace::SecureTradingVault>(secureStore);
        options.lifecycle = lifecycle.get();
        return std::make_unique<workspace::VelkApi>(client, std::make_shared<SecureStoreSessionVault>(secureStore),
                                                    *clock, *clock, std::move(options));
    }

    workspace::VelkStoreOptions storeOptions() { return workspace::VelkStoreOptions{.clock = clock.get()}; }

    workspace::VelkSession session(const QString& value = QStringLiteral("token-1")) const
    {
        return workspace::VelkSession(workspace::sessionCookieName, value,
                                      QDateTime::fromMSecsSinceEpoch(clock->nowMillis() + 86'400'000, QTimeZone::utc()));
    }

    // Scripts the account read that acceptSession checks.
    void scriptAccount(const QString& id = memberId, const QString& email = memberEmail)
    {
        Json reply = Json::object();
        reply["profile"] = Json{{"email", email.toStdString()}};
        reply["member"] = Json{{"id", id.toStdString()}, {"email", email.toStdString()}, {"name", "Trader"}};
        fake.on("GET", "/api/account", ScriptedReply::json(200, models::encodeJson(reply)));
    }

    // Signs the store in as the fixture's member (scripting /api/account when
    // `scripted` is false) and selects `accountId` when it is not empty.
    // Requests made so far are cleared afterwards.
    void signIn(const QString& accountId = {}, bool scripted = false)
    {
        if (!scripted) {
            scriptAccount();
        }
        awaitTask(store->acceptSession(session(), memberEmail));
        if (!accountId.isEmpty()) {
            store->setAccount(accountId);
        }
        fake.clearRequests();
    }

    // The device preferences as stored in the secure store (an empty object
    // when nothing was written).
    Json storedPreferences() const
    {
        const std::optional<QString> text = secureStore->value(workspace::SecureDevicePreferences::entryKey());
        return text ? models::decodeJson(text->toUtf8()) : Json::object();
    }

private:
    std::vector<std::unique_ptr<platform::ManualClock>> _retiredClocks;
    std::vector<std::unique_ptr<platform::AppLifecycle>> _retiredLifecycles;
};

} // namespace velk::testing
