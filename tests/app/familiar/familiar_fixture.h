#pragma once

// The parts a hosted store is made of, for tests: the loopback fake service,
// a manual clock, an in-memory keychain, a temporary application-support
// folder and lent clients whose closing the test can watch.

#include "app/auth/session_records.h"
#include "app/auth/velk_clock.h"
#include "app/familiar/familiar_store.h"
#include "app/familiar/preview_trading_vault.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/research/research_cache.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <vector>

namespace velk::testing {

// What a lent client saw.
struct LentClientLog {
    bool closed = false;
    // Runs when the client is closed, before it closes its network client.
    std::function<void()> onClose;
};

// The lent client of a hosted store's gateway: a real network client that
// reports its closing.
class WatchedClient final : public platform::HttpClient {
public:
    WatchedClient(platform::TimerFactory& timers, std::shared_ptr<LentClientLog> log)
        : _network(timers), _log(std::move(log))
    {
    }
    QCoro::Task<std::unique_ptr<platform::HttpReply>> send(platform::HttpRequest request, qint64 headTimeoutMs) override
    {
        return _network.send(std::move(request), headTimeoutMs);
    }
    void close() override
    {
        if (_log->onClose) {
            _log->onClose();
        }
        _log->closed = true;
        _network.close();
    }

private:
    platform::NetworkHttpClient _network;
    std::shared_ptr<LentClientLog> _log;
};

class FamiliarFixture {
public:
    inline static const QString memberId = QStringLiteral("member_0001");

    FakeService fake;
    std::unique_ptr<platform::ManualClock> clock;
    std::unique_ptr<app::VelkClock> velkClock;
    std::shared_ptr<platform::MemorySecureStore> secureStore;
    std::unique_ptr<QTemporaryDir> folder;
    std::shared_ptr<workspace::ResearchCache> research;
    // The application configuration the stores read.
    QByteArray configText = "{}";
    // Replaces the configuration loader when set (a missing asset).
    std::function<QByteArray()> configLoader;
    // Every client lent so far, in order.
    std::vector<std::shared_ptr<LentClientLog>> lent;

    bool start() { return fake.start(); }

    // Fresh parts; scripted replies and recorded requests are cleared.
    void reset()
    {
        fake.clearReplies();
        fake.clearRequests();
        // Stores of an earlier test may still hold timers of their clock.
        if (clock) {
            _retired.push_back(std::move(clock));
            _retiredVelk.push_back(std::move(velkClock));
        }
        clock = std::make_unique<platform::ManualClock>();
        velkClock = std::make_unique<app::VelkClock>(*clock);
        secureStore = std::make_shared<platform::MemorySecureStore>();
        folder = std::make_unique<QTemporaryDir>();
        research = std::make_shared<workspace::ResearchCache>([path = folder->path()] { return path; });
        configText = "{}";
        configLoader = nullptr;
        lent.clear();
        app::PreviewTradingVault::resetQueue();
    }

    app::FamiliarStoreServices services()
    {
        app::FamiliarStoreServices made{.clock = *clock, .timers = *clock, .velkClock = *velkClock};
        made.secureStore = secureStore;
        made.applicationSupport = [path = folder->path()] { return path; };
        made.lend = [this]() -> std::unique_ptr<platform::HttpClient> {
            lent.push_back(std::make_shared<LentClientLog>());
            return std::make_unique<WatchedClient>(*clock, lent.back());
        };
        made.origin = *platform::ServiceOrigin::parse(fake.origin());
        made.configText = configLoader ? configLoader : [text = configText] { return text; };
        made.researchCache = research;
        return made;
    }

    std::shared_ptr<const app::AuthSession> session(const QString& name = QStringLiteral("Trader"),
                                                    const QString& token = QStringLiteral("tok-1"),
                                                    const QString& member = memberId) const
    {
        return std::make_shared<const app::AuthSession>(
            app::SessionCredential(app::sessionCookieName, token),
            app::AuthIdentity{member, QStringLiteral("trader@example.com"), name},
            QDateTime::fromMSecsSinceEpoch(clock->nowMillis() + 86400000, QTimeZone::utc()));
    }

    static app::VelkAccount account(const QString& id = QStringLiteral("acc-1"))
    {
        return app::VelkAccount(id, QStringLiteral("51234567"), QStringLiteral("Velk-Live"),
                                QStringLiteral("Velk Markets"), true);
    }

    // A billing reply that lists these account ids (texts, or numbers when they parse as one).
    void scriptBilling(const QStringList& ids)
    {
        Json accounts = Json::array();
        for (const QString& id : ids) {
            bool number = false;
            const int value = id.toInt(&number);
            accounts.push_back(Json{{"id", number ? Json(value) : Json(id.toStdString())}});
        }
        fake.on("GET", "/api/billing", ScriptedReply::json(200, models::encodeJson(Json{{"accounts", accounts}})));
    }

    // A full-mode store of the account, made through the real factory.
    QCoro::Task<std::shared_ptr<app::FamiliarStore>> make(std::optional<app::VelkAccount> store,
                                                          std::shared_ptr<const app::AuthSession> with,
                                                          app::FamiliarStoreOptions options = {})
    {
        return app::createFamiliarStore(std::move(store), [] { return true; }, {}, std::move(with),
                                        std::move(options), services());
    }

private:
    std::vector<std::unique_ptr<platform::ManualClock>> _retired;
    std::vector<std::unique_ptr<app::VelkClock>> _retiredVelk;
};

} // namespace velk::testing
