/*
 * Builds the store behind a hosted workspace and hands account changes and session endings to the
 * host. createFamiliarStore() assembles a chain in which the store owns an API client, the client
 * sends through the session gateway, and both consult the same actionAllowed callback. It then
 * attaches the session and runs one of two first reads, the account reply for enrolment or billing
 * otherwise, and either can refuse the reply by throwing. Disposal takes effect immediately and
 * may be repeated, while deletion of the object waits for the event loop.
 */
#include "app/familiar/familiar_store.h"

#include "app/auth/auth_errors.h"
#include "app/familiar/familiar_session.h"
#include "app/familiar/preview_trading_vault.h"
#include "workspace/core/models/models.h"
#include "workspace/core/read_views/saved_read_views.h"
#include "workspace/core/store/device_preferences.h"

#include <QFile>

namespace velk::app {

using workspace::VelkApiError;

FamiliarStore::FamiliarStore(std::unique_ptr<workspace::VelkApi> api,
                             std::shared_ptr<workspace::DevicePreferences> preferences,
                             std::function<void(const QString&)> onSelectAccount, FamiliarEndSession onEndSession,
                             std::shared_ptr<workspace::ResearchCache> researchCache,
                             workspace::VelkStoreOptions options)
    : VelkStore(std::move(api), std::move(preferences), std::move(researchCache), std::move(options)),
      _onSelectAccount(std::move(onSelectAccount)), _onEndSession(std::move(onEndSession))
{
}

void FamiliarStore::setAccount(const QString& id)
{
    if (id == accountId() || !_onSelectAccount) {
        return;
    }
    // The host may replace this store before the call returns.
    const std::function<void(const QString&)> select = _onSelectAccount;
    // Calls the local copy, because releasing the store could destroy _onSelectAccount during its
    // own call. Nothing after this line may use members.
    select(id);
}

QCoro::Task<void> FamiliarStore::clearSession()
{
    return _onEndSession ? hostEndsSession(_onEndSession, true) : VelkStore::clearSession();
}

QCoro::Task<void> FamiliarStore::signOut()
{
    return _onEndSession ? hostEndsSession(_onEndSession, false) : VelkStore::signOut();
}

// Being static, the coroutine keeps no pointer to the store, and its by-value parameter stays in
// the coroutine frame until the host's task completes.
QCoro::Task<void> FamiliarStore::hostEndsSession(FamiliarEndSession end, bool expired)
{
    // The host disposes this store while it ends the session, so the
    // callback runs from a copy held here.
    QCoro::Task<void> ending = end(expired);
    co_await std::move(ending);
}

void FamiliarStore::dispose()
{
    // Repeated calls are normal: createFamiliarStore() disposes after a failure and releaseStore()
    // then disposes again, so only the first call may reach the clean-up.
    if (disposed()) {
        return;
    }
    journalPhotos().clear();
    VelkStore::dispose();
}

QCoro::Task<std::optional<QString>> SessionLease::read()
{
    // Always empty, so the client finds no session here; createFamiliarStore() passes it in
    // through setSession() instead.
    co_return std::nullopt;
}

QCoro::Task<void> SessionLease::write(QString)
{
    co_return;
}

QCoro::Task<void> SessionLease::clear()
{
    co_return;
}

namespace {

// The ids of the billing reply's accounts as the saved read views name them:
// a text unchanged, a finite number as its decimal text, anything else empty.
QStringList billingAccountIds(const Json& billing)
{
    QStringList ids;
    const Json& accounts = models::field(billing, "accounts");
    // A reply without an accounts array yields an empty list, which makes fullReads() refuse any
    // selected account.
    if (!accounts.is_array()) {
        return ids;
    }
    for (const Json& entry : accounts) {
        // Ids of "a1", 42 and null become "a1", "42" and an empty text; no entry is skipped.
        ids.append(models::textValue(models::field(entry, "id"), QString()));
    }
    return ids;
}

// Started by fullReads() without being awaited, so the arguments are held by value and the shared
// pointer keeps the views alive until the work ends. An exception would have no caller to reach,
// hence the catch of everything.
QCoro::Task<void> retainQuietly(std::shared_ptr<workspace::SavedReadViews> savedViews, QString owner,
                                QStringList accounts)
{
    try {
        QCoro::Task<void> retaining = savedViews->retain(std::move(owner), std::move(accounts));
        co_await std::move(retaining);
    } catch (...) {
        // Old files stay until the next retain; nothing the member sees.
    }
}

// Disposes the store when a shared_ptr lets go of it: deletion waits for the
// event loop, so that code of the store still on the stack finishes first.
void releaseStore(FamiliarStore* store)
{
    store->dispose();
    store->deleteLater();
}

// Loads the account reply under a tools key, checks it, and only then copies it to the "account"
// resource, so a refused reply is not published there.
QCoro::Task<void> enrollmentReads(FamiliarStore& store, QString memberId)
{
    const QString key = QStringLiteral("tools:/api/account");
    QCoro::Task<void> loading = store.load(key, QStringLiteral("/api/account"));
    co_await std::move(loading);
    const std::shared_ptr<workspace::Resource> reply = store.resource(key);
    if (reply->error) {
        throw VelkApiError(*reply->error);
    }
    if (!reply->data) {
        throw VelkApiError(familiarReopenAccount, 409);
    }
    // The id is compared as sent: a number is not the member's text id.
    const Json member = models::object(*reply->data, "member");
    // An empty member object passes this check. With member id "42", the text "42" is accepted and
    // the number 42 refused, unlike in billingAccountIds(), which turns numbers into text.
    if (!member.empty() && !models::isText(models::field(member, "id"), memberId.toStdString())) {
        throw VelkApiError(familiarReopenAccount, 409);
    }
    store.updateResource(QStringLiteral("account"), *reply->data);
}

QCoro::Task<void> fullReads(FamiliarStore& store, std::optional<VelkAccount> account, QString memberId,
                            std::shared_ptr<workspace::SavedReadViews> savedViews,
                            std::optional<QCoro::Task<workspace::SavedReadViewSet>> savedRead)
{
    const QString key = QStringLiteral("billing");
    QCoro::Task<void> loading = store.load(key, QStringLiteral("/api/billing"));
    co_await std::move(loading);
    const std::shared_ptr<workspace::Resource> billing = store.resource(key);
    if (billing->error) {
        throw VelkApiError(*billing->error);
    }
    // No data counts as no accounts: a selected account is then refused, while a call without an
    // account goes on.
    const QStringList ids = billing->data ? billingAccountIds(*billing->data) : QStringList();
    // The account app relies on the workspace opening only for an account
    // that the service still lists for this member.
    if (account && !ids.contains(account->id())) {
        throw VelkApiError(familiarRefreshAccess, 409);
    }
    if (!savedViews) {
        co_return;
    }
    // Views are restored only after billing has listed the account, so those on disk do not appear
    // for an account that is refused.
    if (savedRead) {
        const workspace::SavedReadViewSet views = co_await std::move(*savedRead);
        store.restoreSavedReadViews(views);
    }
    // Begins after the awaited read above, so clearing old files cannot overlap with reading them.
    // The task is not awaited, and opening the workspace does not depend on its result.
    retainQuietly(savedViews, memberId, ids);
}

} // namespace

QCoro::Task<std::shared_ptr<FamiliarStore>> createFamiliarStore(std::optional<VelkAccount> account,
                                                                std::function<bool()> actionAllowed,
                                                                std::function<void(const QString&)> onSelectAccount,
                                                                std::shared_ptr<const AuthSession> session,
                                                                FamiliarStoreOptions options,
                                                                FamiliarStoreServices services)
{
    // Everything up to the store is made at once, before the first wait.
    const bool enrollmentOnly = options.enrollmentOnly;
    std::shared_ptr<workspace::SavedReadViews> savedViews;
    if (!enrollmentOnly) {
        savedViews = std::make_shared<workspace::SavedReadViews>(services.applicationSupport, services.clock);
    }
    std::unique_ptr<platform::HttpClient> lent = services.lend ? services.lend() : nullptr;

    FamiliarSessionOptions gatewayOptions;
    gatewayOptions.isSessionCurrent = options.isSessionCurrent;
    gatewayOptions.enrollmentOnly = enrollmentOnly;
    gatewayOptions.origin = services.origin;
    // These members of services are references, so the addresses are those of the caller's
    // long-lived objects, not of this coroutine's frame, and outlast the coroutine.
    gatewayOptions.clock = &services.velkClock;
    gatewayOptions.timers = &services.timers;
    gatewayOptions.gifHosts = services.gifHosts;
    auto gateway = std::make_shared<FamiliarSessionClient>(account, std::move(lent), actionAllowed, session,
                                                           std::move(gatewayOptions));

    const std::optional<QString> accountId = account ? std::optional<QString>(account->id()) : std::nullopt;
    auto tradingVault = std::make_shared<PreviewTradingVault>(accountId, services.secureStore,
                                                              services.applicationSupport());
    workspace::VelkApiOptions apiOptions;
    apiOptions.tradingVault = tradingVault;
    apiOptions.actionAllowed = [actionAllowed]() -> std::optional<bool> {
        return actionAllowed ? std::optional<bool>(actionAllowed()) : std::nullopt;
    };
    apiOptions.origin = services.origin;
    apiOptions.lifecycle = services.lifecycle;
    auto api = std::make_unique<workspace::VelkApi>(gateway, std::make_shared<SessionLease>(), services.clock,
                                                    services.timers, std::move(apiOptions));
    // Must come before the session is attached: the lease vault is empty, and the session()
    // dereferenced below is there because of this call.
    api->setSession(workspace::VelkSession(session->credential().name(), session->credential().value(),
                                           session->expiresAt()));

    auto preferences = std::make_shared<workspace::SecureDevicePreferences>(services.secureStore);
    workspace::VelkStoreOptions storeOptions;
    storeOptions.clock = &services.clock;
    storeOptions.timers = &services.timers;
    storeOptions.savedViews = savedViews;
    // Each copy of this pointer shares releaseStore as its deleter, so whichever owner lets go
    // last triggers disposal and the deferred deletion.
    const std::shared_ptr<FamiliarStore> store(
        new FamiliarStore(std::move(api), std::move(preferences), std::move(onSelectAccount),
                          std::move(options.onEndSession), services.researchCache, std::move(storeOptions)),
        releaseStore);

    // From here on a failure disposes the store before it is passed on.
    const AuthIdentity identity = session->identity();
    std::exception_ptr failure;
    try {
        std::optional<QCoro::Task<workspace::SavedReadViewSet>> savedRead;
        // Calling read() starts the task at once; it is awaited in fullReads(), after billing has
        // been checked.
        if (savedViews && account) {
            // Read from disk while the configuration, attachment and first read run.
            savedRead.emplace(savedViews->read(identity.id, account->id()));
        }
        // A missing or undecodable configuration throws inside the try block, so the store is
        // disposed as after any other failure here.
        const QByteArray configText = services.configText ? services.configText() : shippedMobileConfig();
        const Json config = models::object(models::decodeJson(configText));
        Json member = Json::object();
        member["id"] = models::jsonText(identity.id);
        member["email"] = models::jsonText(identity.email);
        member["name"] = models::jsonText(identity.name);
        const workspace::VelkSession cookie = *store->api().session();
        // Without an account the store is attached under an empty id, whereas the trading vault
        // received no id at all.
        QCoro::Task<void> attaching
            = store->attachPresentationSession(config, std::move(member), accountId.value_or(QString()), cookie);
        co_await std::move(attaching);
        if (enrollmentOnly) {
            QCoro::Task<void> reading = enrollmentReads(*store, identity.id);
            co_await std::move(reading);
        } else {
            QCoro::Task<void> reading = fullReads(*store, account, identity.id, savedViews, std::move(savedRead));
            co_await std::move(reading);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Disposal happens before the rethrow resumes the awaiting caller; the deleter's later
    // dispose() then returns at its guard.
    if (failure) {
        store->dispose();
        std::rethrow_exception(failure);
    }
    std::shared_ptr<FamiliarStore> made = store;
    co_return made;
}

// Phones forget their push registration here; the desktop program has none.
QCoro::Task<void> endPhoneNotifications(std::shared_ptr<const AuthSession> session)
{
    Q_UNUSED(session);
    co_return;
}

QCoro::Task<void> finishPhoneSignOut()
{
    co_return;
}

} // namespace velk::app
