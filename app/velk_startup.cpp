/*
 * Builds the chain of process-long objects behind sign-in and connects the controller to its two
 * session hooks. Requests pass from the API through the transport and the early reads to the HTTP
 * client, each layer holding a reference to the one below. When a session is checked, one hook
 * starts reads through the same early-reads object that the transport uses; when it ends, the
 * other empties that object and clears what was saved on the device. The hooks are set in the
 * constructor, so they are in place before begin() starts the restore.
 */
#include "app/velk_startup.h"

#include "app/auth/auth_api.h"
#include "app/auth/auth_controller.h"
#include "app/auth/early_reads.h"
#include "app/auth/secure_session_vault.h"
#include "app/auth/velk_clock.h"
#include "app/auth/velk_transport.h"
#include "app/familiar/familiar_store.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/read_views/saved_read_views.h"

namespace velk::app {

// --- The hooks ---------------------------------------------------------------------------

QStringList prefetchedPaths(bool returning)
{
    if (returning) {
        return {QStringLiteral("/api/billing")};
    }
    return {QStringLiteral("/api/account"), QStringLiteral("/api/accounts/summary"), QStringLiteral("/api/billing")};
}

bool isSessionCurrent(const AuthController& controller, const AuthSession& session)
{
    // The pages hand their APIs copies of the session, so the installed one
    // is known by its value: every acceptance installs a new session, and an
    // older one that differs in anything no longer counts.
    const std::shared_ptr<const AuthSession> installed = controller.session();
    // While re-verifying, even an equal session gives false; with no session installed the null
    // test stops before the dereference.
    return !controller.revalidating() && installed && *installed == session;
}

namespace {

QCoro::Task<void> prefetchWhileChecking(EarlyReads* early, AuthSession session, bool returning)
{
    early->ask(session.credential(), prefetchedPaths(returning));
    // Nothing here suspends, so the reads have been asked for by the time the caller gets the
    // task; this statement only makes the function a coroutine.
    co_return;
}

QCoro::Task<void> clearReadViewsQuietly(std::shared_ptr<workspace::SavedReadViews> views)
{
    // The caller drops this task, so a failure from either the call or the await has to end here.
    try {
        auto clearing = views->clear();
        co_await std::move(clearing);
    } catch (...) {
        // A folder left behind is cleared again at the next sign-out.
    }
}

QCoro::Task<void> endSessionOnDevice(EarlyReads* early, std::function<QString()> applicationSupport,
                                     platform::Clock* clock, std::optional<AuthSession> session)
{
    // Runs before the first suspension, so the old replies are dropped as soon as the hook is
    // called.
    early->forget();
    auto views = std::make_shared<workspace::SavedReadViews>(std::move(applicationSupport), *clock);
    // Not awaited: the coroutine's own copy of the shared pointer keeps the views alive until
    // clearing finishes.
    clearReadViewsQuietly(views);
    std::shared_ptr<const AuthSession> ended;
    // Without a session, `ended` stays null and is passed on as such.
    if (session) {
        ended = std::make_shared<const AuthSession>(*session);
    }
    auto ending = endPhoneNotifications(ended);
    co_await std::move(ending);
}

} // namespace

// --- StartupContext -------------------------------------------------------------------------

StartupContext::StartupContext(StartupServices services)
    : _services(std::move(services)),
      _http(std::make_unique<platform::NetworkHttpClient>(*_services.timers)),
      _early(std::make_unique<EarlyReads>(*_http, *_services.clock, *_services.timers, _services.origin)),
      _velkClock(std::make_unique<VelkClock>(*_services.clock)),
      _transport(std::make_unique<VelkTransport>(*_early, *_velkClock, _services.origin, transportTimeoutMs)),
      _api(std::make_unique<VelkAuthApi>(*_transport)),
      _vault(std::make_unique<SecureSessionVault>(*_services.secureStore, sessionVaultKey,
                                                  _services.applicationSupport)),
      _controller(std::make_unique<AuthController>(*_api, *_vault, *_velkClock, *_services.timers))
{
    // The hooks capture plain pointers, not `this`; `_early` is declared before `_controller` and
    // so is destroyed after it.
    EarlyReads* early = _early.get();
    _controller->setOnChecking([early](AuthSession session, bool returning) {
        return prefetchWhileChecking(early, std::move(session), returning);
    });
    const QString folder = _services.applicationSupport;
    platform::Clock* clock = _services.clock;
    _controller->setOnEnded([early, folder, clock](std::optional<AuthSession> session, bool) {
        return endSessionOnDevice(early, [folder] { return folder; }, clock, std::move(session));
    });
}

// Defined here because the header only forward-declares the types that the unique pointers delete.
// Members go in reverse order, the controller first and the HTTP client after all its users.
StartupContext::~StartupContext() = default;

std::function<bool(const AuthSession&)> StartupContext::sessionCurrent() const
{
    const AuthController* controller = _controller.get();
    // The returned check holds a bare controller pointer, so it must not be called once the
    // context is gone.
    return [controller](const AuthSession& session) { return isSessionCurrent(*controller, session); };
}

void StartupContext::begin()
{
    // Neither is awaited: the controller shows its own failures in its state.
    finishPhoneSignOut();
    _controller->initialize();
}

} // namespace velk::app
