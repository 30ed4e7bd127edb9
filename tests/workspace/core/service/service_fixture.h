#pragma once

// The workspace client over a real HTTP client, talking to the loopback fake
// service, on a manual clock.

#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/service/velk_api.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>

#include <functional>

#include <memory>
#include <vector>

namespace velk::testing {

// A session vault that records what it is asked and can be told to fail.
class RecordingVault final : public workspace::SessionVault {
public:
    QCoro::Task<std::optional<QString>> read() override
    {
        std::optional<QString> copy = text;
        co_return copy;
    }
    QCoro::Task<void> write(QString value) override
    {
        writes.append(value);
        if (failWrites) {
            throw std::runtime_error("keychain locked");
        }
        text = value;
        co_return;
    }
    QCoro::Task<void> clear() override
    {
        ++clears;
        text.reset();
        co_return;
    }

    std::optional<QString> text;
    QStringList writes;
    int clears = 0;
    bool failWrites = false;
};

// Runs the event loop until `done` holds or `timeoutMs` of real time passed.
// Unlike QTest::qWaitFor it never sleeps between events, so a reply read in
// many pieces does not pay a pause per piece.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || elapsed.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    poll.start(2);
    loop.exec();
    return done();
}

// A task started now whose outcome the test reads later, after moving the clock.
template <typename T>
class Started {
public:
    explicit Started(QCoro::Task<T> task) : _outcome(std::make_shared<detail::TaskOutcome<T>>())
    {
        detail::capture(std::move(task), _outcome);
    }
    bool done() const { return _outcome->done; }
    bool waitDone(int timeoutMs = 5000) const
    {
        return spinUntil([this] { return done(); }, timeoutMs);
    }
    // The failure of type F, or nothing when the task succeeded or failed otherwise.
    template <typename F>
    std::optional<F> failure() const
    {
        if (!waitDone() || !_outcome->failure) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(_outcome->failure);
        } catch (const F& failure) {
            return failure;
        } catch (...) {
        }
        return std::nullopt;
    }
    const std::optional<T>& value() const
    {
        waitDone();
        return _outcome->value;
    }
    // The value, or the failure thrown.
    T take()
    {
        waitDone();
        if (_outcome->failure) {
            std::rethrow_exception(_outcome->failure);
        }
        return std::move(*_outcome->value);
    }

private:
    std::shared_ptr<detail::TaskOutcome<T>> _outcome;
};

class ServiceFixture {
public:
    FakeService fake;
    std::unique_ptr<platform::ManualClock> clock;
    std::shared_ptr<platform::NetworkHttpClient> client;
    std::shared_ptr<RecordingVault> vault;
    std::unique_ptr<workspace::VelkApi> api;
    std::optional<bool> allowed;
    std::vector<std::unique_ptr<platform::ManualClock>> retiredClocks;

    bool start() { return fake.start(); }

    void reset()
    {
        api.reset();
        client.reset();
        fake.clearReplies();
        fake.clearRequests();
        // A request the previous client left in flight still ends later, on
        // the clock that client was made with; that clock must outlive it.
        if (clock) {
            retiredClocks.push_back(std::move(clock));
        }
        clock = std::make_unique<platform::ManualClock>();
        client = std::make_shared<platform::NetworkHttpClient>(*clock);
        vault = std::make_shared<RecordingVault>();
        allowed.reset();
        workspace::VelkApiOptions options;
        options.actionAllowed = [this] { return allowed; };
        options.origin = *platform::ServiceOrigin::parse(fake.origin());
        api = std::make_unique<workspace::VelkApi>(client, vault, *clock, *clock, std::move(options));
    }

    workspace::VelkSession session(const QString& value = QStringLiteral("token-1"), qint64 lifetimeMs = 86'400'000) const
    {
        return workspace::VelkSession(workspace::sessionCookieName, value,
                                      QDateTime::fromMSecsSinceEpoch(clock->nowMillis() + lifetimeMs, QTimeZone::utc()));
    }

    void signIn(const QString& accountId = QStringLiteral("acc-1"))
    {
        api->setSession(session());
        api->setAccountId(accountId);
    }
};

inline Json json(const char* text)
{
    return models::decodeJson(QByteArray(text));
}

// The task's value; its failure is thrown.
template <typename T>
T run(QCoro::Task<T> task, int timeoutMs = 5000)
{
    Started<T> started(std::move(task));
    if (!started.waitDone(timeoutMs)) {
        throw std::runtime_error("the task did not finish in time");
    }
    return started.take();
}

template <typename T>
std::optional<workspace::VelkApiError> apiFailure(QCoro::Task<T> task)
{
    return Started<T>(std::move(task)).template failure<workspace::VelkApiError>();
}

} // namespace velk::testing
