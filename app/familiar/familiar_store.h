#pragma once

#include "app/accounts/account_api.h"
#include "app/auth/secure_session_vault.h"
#include "app/auth/session_records.h"
#include "app/auth/shipped_config.h"
#include "app/auth/velk_clock.h"
#include "workspace/core/feed_media/feed_reply_media.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/platform/service_origin.h"
#include "workspace/core/service/session_vault.h"
#include "workspace/core/store/velk_store.h"

#include <QByteArray>
#include <QStandardPaths>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velk::app {

// The failures of the hosted store's own checks.
inline const QString familiarReopenAccount = QStringLiteral("Reopen your signed-in account.");
inline const QString familiarRefreshAccess = QStringLiteral("Refresh the selected account’s workspace access.");

// The host's end of a session: true when the service no longer accepts it,
// false when the member signs out.
using FamiliarEndSession = std::function<QCoro::Task<void>(bool expired)>;

// The workspace store of the account app's hosted workspace. It never changes
// its account or ends its session itself: it asks the host, which answers by
// showing another store or by ending the account app's session.
class FamiliarStore final : public workspace::VelkStore {
public:
    FamiliarStore(std::unique_ptr<workspace::VelkApi> api, std::shared_ptr<workspace::DevicePreferences> preferences,
                  std::function<void(const QString&)> onSelectAccount, FamiliarEndSession onEndSession,
                  std::shared_ptr<workspace::ResearchCache> researchCache = nullptr,
                  workspace::VelkStoreOptions options = {});

    // Asks the host to show another account; the store keeps its own.
    void setAccount(const QString& id) override;
    // With an end-session callback the host ends the session (and disposes
    // the store); without one, the plain store behaviour.
    QCoro::Task<void> clearSession() override;
    QCoro::Task<void> signOut() override;
    // Forgets the pending journal photos first, then closes everything.
    void dispose() override;

private:
    static QCoro::Task<void> hostEndsSession(FamiliarEndSession end, bool expired);

    std::function<void(const QString&)> _onSelectAccount;
    FamiliarEndSession _onEndSession;
};

// A session vault that holds nothing: the account app alone keeps, renews and
// erases the saved sign-in session, so the hosted client never touches it.
class SessionLease final : public workspace::SessionVault {
public:
    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<void> write(QString text) override;
    QCoro::Task<void> clear() override;
};

// What a hosted store is made with beyond its account, checks and session:
// the program's long-lived parts. Tests give their own through the same path.
struct FamiliarStoreServices {
    // Device time and timers of the store, its client and its gateway; must
    // outlive every store made with them.
    platform::Clock& clock;
    platform::TimerFactory& timers;
    // The service-corrected clock that session expiry is judged by (the transport's).
    const VelkClock& velkClock;
    // The keychain of the device preferences and the pending trades.
    std::shared_ptr<platform::SecureStore> secureStore
        = std::make_shared<platform::KeychainSecureStore>(authKeychainService);
    // The application-support folder: saved read views and the vault's marker.
    std::function<QString()> applicationSupport
        = [] { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); };
    // Borrows a client from the program's prefetching client (EarlyReads::lend);
    // none: the gateway makes its own.
    std::function<std::unique_ptr<platform::HttpClient>()> lend;
    platform::ServiceOrigin origin = platform::ServiceOrigin::build();
    // The text of the shipped application configuration; throws when it is
    // missing.
    std::function<QByteArray()> configText;
    QStringList gifHosts = workspace::feedGifMediaHosts();
    // Observed by the trading command channel; may be null.
    platform::AppLifecycle* lifecycle = nullptr;
    // The research cache of the store; none: the store's default.
    std::shared_ptr<workspace::ResearchCache> researchCache;
};

// How a hosted store is made, beyond its account, checks and session.
struct FamiliarStoreOptions {
    // For the enrolment gate: the member's account reply only, no saved views.
    bool enrollmentOnly = false;
    // True while the session is current and the account still listed; given
    // to the gateway only.
    std::function<bool()> isSessionCurrent;
    FamiliarEndSession onEndSession;
};

// Makes the hosted store of `account` (none for the enrolment gate) over a
// client that reaches the service only through the session gateway, attaches
// the already verified `session` and reads the first data: the account reply
// in enrolment-only mode, else "billing", which must list the account.
// `actionAllowed` tells whether the caller still shows this account for this
// session. Whoever gets the store owns it and must dispose it; a failure
// disposes the half-made store before it reaches the caller.
QCoro::Task<std::shared_ptr<FamiliarStore>> createFamiliarStore(std::optional<VelkAccount> account,
                                                                std::function<bool()> actionAllowed,
                                                                std::function<void(const QString&)> onSelectAccount,
                                                                std::shared_ptr<const AuthSession> session,
                                                                FamiliarStoreOptions options,
                                                                FamiliarStoreServices services);

// The push clean-ups of sign-out. Only phones register for background alerts,
// so on the desktop both complete at once and send nothing.
QCoro::Task<void> endPhoneNotifications(std::shared_ptr<const AuthSession> session);
QCoro::Task<void> finishPhoneSignOut();

} // namespace velk::app
