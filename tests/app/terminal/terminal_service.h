#pragma once

// The terminal interface over the real account-app transport and the loopback
// fake service, on the payload fixtures' clocks, with a session test the test
// turns off and a journal in a temporary folder.

#include "app/accounts/account_api.h"
#include "app/auth/velk_transport.h"
#include "app/terminal/terminal_api.h"
#include "tests/app/terminal/terminal_fixtures.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/platform/service_origin.h"

#include <QCoreApplication>
#include <QEvent>

#include <QTemporaryDir>

#include <memory>

namespace velk::testing {

inline QByteArray jsonBytes(const Json& value)
{
    return models::encodeJson(value);
}

// The decoded query of a recorded request, whatever the order of its items.
inline QMap<QString, QString> queryOf(const RecordedRequest& request)
{
    QMap<QString, QString> items;
    for (const auto& [key, value] : request.query.queryItems(QUrl::FullyDecoded)) {
        items.insert(key, value);
    }
    return items;
}

inline QMap<QString, QString> viewQuery()
{
    return {{QStringLiteral("accountId"), QStringLiteral("acc-7f3a2c")},
            {QStringLiteral("instrument"), QStringLiteral("XAU_USD")},
            {QStringLiteral("symbol"), QStringLiteral("XAUUSDm")},
            {QStringLiteral("events"), QStringLiteral("1")}};
}

// How a task ended: "" on success, the sentence of an AuthFailure, or
// "format:" and the message of a FormatError.
template <typename T>
QString endOf(const detail::TaskOutcome<T>& outcome)
{
    if (!outcome.failure) {
        return QString();
    }
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const app::AuthFailure& failure) {
        return failure.error();
    } catch (const app::FormatError& failure) {
        return QStringLiteral("format:") + QString::fromStdString(failure.what());
    } catch (const std::exception& failure) {
        return QStringLiteral("other:") + QString::fromStdString(failure.what());
    }
}

template <typename T>
QString endOf(QCoro::Task<T> task, int timeoutMs = 5000)
{
    auto outcome = started(std::move(task));
    if (!outcome->done && !QTest::qWaitFor([&] { return outcome->done; }, timeoutMs)) {
        return QStringLiteral("still running");
    }
    return endOf(*outcome);
}

struct TerminalService {
    FakeService& fake;
    TerminalRig rig;
    platform::AppLifecycle lifecycle;
    platform::NetworkHttpClient http{rig.device};
    app::VelkTransport transport{http, rig.clock, *platform::ServiceOrigin::parse(fake.origin())};
    QTemporaryDir folder;
    bool current = true;
    app::VelkTerminalApi api{transport, app::FileTradeJournal(folder.path()),
                             [this](const app::AuthSession&) { return current; }, lifecycle, rig.device, rig.device};

    explicit TerminalService(FakeService& service) : fake(service)
    {
        fake.clearReplies();
        fake.clearRequests();
    }
    // The hubs of a closed view go with the next turn of the event loop; they
    // must go before the clock and timers they run on.
    ~TerminalService()
    {
        api.closeView();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    app::AuthSession session(const QString& cookieName = app::sessionCookieName) const
    {
        return app::AuthSession(app::SessionCredential(cookieName, QStringLiteral("tok-9")),
                                app::AuthIdentity{QStringLiteral("m1"), QStringLiteral("a@b.co"), QString()},
                                QDateTime::fromMSecsSinceEpoch(rig.clock.nowMillis() + 3600000));
    }

    app::AccountCatalog catalog() const { return app::AccountCatalog(QStringLiteral("m1"), {rig.account}); }

    // The three reads of a state, answered from the rig's payloads.
    void scriptState(int delayMs = 0)
    {
        const auto reply = [delayMs](const Json& body) {
            ScriptedReply scripted = ScriptedReply::json(200, jsonBytes(body));
            scripted.headDelayMs = delayMs;
            return scripted;
        };
        fake.on("GET", "/api/trading", reply(rig.trading));
        fake.on("GET", "/api/tessary", reply(rig.tessary));
        fake.on("GET", "/api/bots", reply(rig.bots));
    }

    app::TerminalState state()
    {
        scriptState();
        return awaitTask(api.state(session(), catalog(), rig.account, QStringLiteral("XAU_USD"),
                                   QStringLiteral("XAUUSDm")));
    }
};

} // namespace velk::testing
