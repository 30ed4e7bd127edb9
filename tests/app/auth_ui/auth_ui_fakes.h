/*
 * Runs the real sign-in controller without a network, a browser page or real time. Each controller
 * request goes through ScriptedAuthApi, which logs it and then replies from a preset table or
 * suspends until the test answers; scripted failures arrive as exceptions. FakeChallenges supplies
 * the opener and keeps weak pointers to the views it made, so a test can push tokens or failures
 * into the page. AuthFixture owns the clock, store, vault and API under the controller, and a
 * store failure meant for the restore must be armed before start().
 */
#pragma once

// Shared fakes of the sign-in screen tests: an authentication API scripted per
// call, a challenge opener whose views the test drives, and a fixture that
// builds the real controller over them.

#include "app/auth/auth_controller.h"
#include "app/auth_ui/challenge_web_view.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/secure_store.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoroSignal>

#include <map>
#include <memory>
#include <vector>

namespace velk::testing {

using app::AuthApi;
using app::AuthFailure;
using app::AuthIdentity;
using app::AuthSession;
using app::AuthSettings;
using app::SessionCredential;

// Built through the factories, a reply holds at most one of the three fields. With all of them
// empty, as from ok(), it means success with nothing to hand back.
struct ApiReply {
    std::optional<AuthSession> session;
    std::optional<AuthSettings> settings;
    std::exception_ptr failure;

    static ApiReply ok() { return {}; }
    static ApiReply withSession(AuthSession session) { return {std::move(session), std::nullopt, nullptr}; }
    static ApiReply withSettings(AuthSettings settings) { return {std::nullopt, settings, nullptr}; }
    static ApiReply fail(const QString& message, int status = 400)
    {
        return {std::nullopt, std::nullopt, std::make_exception_ptr(AuthFailure(message, QString(), status))};
    }
};

// Shared by the log and the suspended coroutine, so the record lives as long as either needs it.
// An empty reply marks a call that is still waiting.
struct ApiCall {
    QString method;
    QStringList arguments;
    std::optional<ApiReply> reply;
    std::shared_ptr<app::detail::Latch> answered = std::make_shared<app::detail::Latch>();
};

// Every method is answered by the automatic reply for its name, or else waits
// until the test answers it.
class ScriptedAuthApi final : public AuthApi {
public:
    // An entry is copied into a call when the call is made, so changing it affects later calls and
    // not those already waiting.
    std::map<QString, ApiReply> automatic;
    std::vector<std::shared_ptr<ApiCall>> calls;

    int count(const QString& method) const
    {
        return int(std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c->method == method; }));
    }
    std::shared_ptr<ApiCall> last(const QString& method) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if ((*it)->method == method) {
                return *it;
            }
        }
        return nullptr;
    }
    // Answers the oldest unanswered call of `method`.
    bool answer(const QString& method, ApiReply reply)
    {
        for (const auto& call : calls) {
            if (call->method == method && !call->reply) {
                // The reply is stored before the latch opens because call() reads it once it
                // resumes.
                call->reply = std::move(reply);
                call->answered->open();
                return true;
            }
        }
        return false;
    }

    // A success reply must carry settings here, because the optional is dereferenced; ok() suits
    // the other methods only.
    QCoro::Task<AuthSettings> settings() override
    {
        auto pending = call(QStringLiteral("settings"), QStringList());
        const ApiReply reply = co_await std::move(pending);
        co_return *reply.settings;
    }
    // Logs captcha, email, name and password in that order, and tests index them by position. The
    // placeholder keeps a missing name apart from an empty one. A reply without a session is
    // returned as nullopt.
    QCoro::Task<std::optional<AuthSession>> authenticate(QString captcha, QString email, std::optional<QString> name,
                                                         QString password) override
    {
        QStringList arguments;
        arguments << captcha << email << name.value_or(QStringLiteral("<none>")) << password;
        auto pending = call(QStringLiteral("authenticate"), arguments);
        const ApiReply reply = co_await std::move(pending);
        co_return reply.session;
    }
    // Echoes the given session unless the reply carries another, so ok() confirms it unchanged.
    QCoro::Task<AuthSession> verify(AuthSession session) override
    {
        auto pending = call(QStringLiteral("verify"), QStringList(session.credential().value()));
        const ApiReply reply = co_await std::move(pending);
        co_return reply.session.value_or(session);
    }
    QCoro::Task<void> revoke(AuthSession session) override
    {
        auto pending = call(QStringLiteral("revoke"), QStringList(session.credential().value()));
        co_await std::move(pending);
    }
    QCoro::Task<void> sendVerification(QString email, QString captcha) override
    {
        QStringList arguments;
        arguments << email << captcha;
        auto pending = call(QStringLiteral("sendVerification"), arguments);
        co_await std::move(pending);
    }
    QCoro::Task<void> recover(QString email, QString captcha) override
    {
        QStringList arguments;
        arguments << email << captcha;
        auto pending = call(QStringLiteral("recover"), arguments);
        co_await std::move(pending);
    }

private:
    // A QCoro task starts running when it is called, so the request is logged before the caller
    // awaits the result.
    QCoro::Task<ApiReply> call(QString method, QStringList arguments)
    {
        auto record = std::make_shared<ApiCall>();
        record->method = method;
        record->arguments = arguments;
        calls.push_back(record);
        if (auto it = automatic.find(method); it != automatic.end()) {
            record->reply = it->second;
        }
        if (!record->reply) {
            auto answered = qCoro(record->answered.get(), &app::detail::Latch::opened);
            co_await std::move(answered);
        }
        // Thrown here, the failure surfaces at the co_await of the public method and passes
        // through it to the controller.
        if (record->reply->failure) {
            std::rethrow_exception(record->reply->failure);
        }
        co_return *record->reply;
    }
};

// A verification view that shows nothing; the test delivers what the page
// would report through its events.
class FakeChallengeView final : public app::ChallengeWebView {
public:
    explicit FakeChallengeView(app::ChallengeEvents events) : _events(std::move(events))
    {
        setObjectName(QStringLiteral("fake-challenge-view"));
    }
    QUrl currentUrl() const override { return QUrl(QStringLiteral("https://velk.example.com/mobile-verification")); }

    // Calls the handler directly, so a test can check the page on its next line.
    void deliverToken(const QString& token) const { _events.onToken(token); }
    void fail(int code, std::optional<QString> type = std::nullopt) const
    {
        _events.onFailure(app::ChallengeFailure{code, std::move(type), false});
    }
    void crash() const
    {
        _events.onFailure(app::ChallengeFailure{11, QStringLiteral("CrashedTerminationStatus"), true});
    }

private:
    app::ChallengeEvents _events;
};

// The opener the tests hand in: records every view it opens; can refuse to
// start, or hold the opening until released.
class FakeChallenges {
public:
    // Counts attempts: open() raises it first, so held and refused openings are included.
    int opened = 0;
    bool failStart = false;
    bool hold = false;
    // A pointer turns null once its view is destroyed, so last() may return null even when views
    // is not empty.
    std::vector<QPointer<FakeChallengeView>> views;
    std::vector<app::ChallengeEvents> heldEvents;
    std::shared_ptr<app::detail::Latch> release = std::make_shared<app::detail::Latch>();

    // The lambda captures this, so the object must outlive every opener it gives out.
    app::ChallengeOpener opener()
    {
        return [this](app::ChallengeEvents events) { return open(this, std::move(events)); };
    }
    FakeChallengeView* last() const { return views.empty() ? nullptr : views.back().data(); }

private:
    static QCoro::Task<std::unique_ptr<app::ChallengeWebView>> open(FakeChallenges* fakes, app::ChallengeEvents events)
    {
        ++fakes->opened;
        if (fakes->hold) {
            auto latch = fakes->release;
            auto released = qCoro(latch.get(), &app::detail::Latch::opened);
            co_await std::move(released);
        }
        // Read after the hold, so a test can still decide on failure while an opening is held.
        if (fakes->failStart) {
            throw std::runtime_error("the page could not be requested");
        }
        auto view = std::make_unique<FakeChallengeView>(std::move(events));
        fakes->views.emplace_back(view.get());
        co_return std::unique_ptr<app::ChallengeWebView>(std::move(view));
    }
};

inline AuthSession makeSession(const QString& id, qint64 expiresAtMs, const QString& token = QStringLiteral("tok"))
{
    return AuthSession(SessionCredential(QStringLiteral("__Secure-better-auth.session_token"), token),
                       AuthIdentity{id, id + QStringLiteral("@example.com"), QStringLiteral("Ann")},
                       QDateTime::fromMSecsSinceEpoch(expiresAtMs, Qt::UTC));
}

// The first flag makes the page demand a challenge token and the second offers password recovery.
inline const AuthSettings guardedSettings{true, true, true};
inline const AuthSettings openSettings{false, true, true};
inline const AuthSettings noRecoverySettings{false, false, true};

// The real controller over the scripted API, an in-memory keychain and a
// manual clock.
struct AuthFixture {
    // Declaration order matters: the controller refers to the API, vault and clocks, and the vault
    // to the store and directory, so they are built before it and destroyed after it.
    QTemporaryDir dir;
    platform::ManualClock device;
    app::VelkClock clock{device};
    platform::MemorySecureStore store;
    app::SecureSessionVault vault{store, app::sessionVaultKey, dir.path()};
    ScriptedAuthApi api;
    app::AuthController controller{api, vault, clock, device};

    qint64 now() const { return device.nowMillis(); }
    // Starts the controller with the given settings and no saved session.
    void start(std::optional<AuthSettings> settings)
    {
        if (settings) {
            api.automatic[QStringLiteral("settings")] = ApiReply::withSettings(*settings);
        } else {
            api.automatic[QStringLiteral("settings")] = ApiReply::fail(QStringLiteral("offline"), 0);
        }
        controller.initialize();
        // On a timeout this macro returns from start() only; the calling test goes on running,
        // already marked as failed.
        QTRY_VERIFY(controller.stage() != app::AuthStage::restoring);
    }
};

} // namespace velk::testing
