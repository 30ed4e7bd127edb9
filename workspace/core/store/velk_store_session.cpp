/*
 * Moves the store between signed-in, preview and signed-out states, and switches the active
 * account within a session. Starting a sign-in, starting the preview, clearing the session and
 * disposing each raise _sessionGeneration. acceptSession compares that counter with its own number
 * after every wait, so a sign-in that was overtaken stops instead of overwriting newer state.
 * Sign-out and a failed sign-in both end in clearSession, which empties memory first and then the
 * vault, the preferences and the research cache. _accountGeneration counts account switches
 * separately, and chart code can read both counters as one string.
 */
#include "workspace/core/store/velk_store.h"

#include "workspace/core/models/models.h"
#include "workspace/core/models/preview_data.h"
#include "workspace/core/native_chart/series/chart_live_price.h"
#include "workspace/core/trading_quotes/trading_streams.h"

namespace velk::workspace {

namespace {

const QString unverifiedSession = QStringLiteral("The sign-in session could not be verified.");
const QString emailMismatch = QStringLiteral("The signed-in account does not match your email. Please sign in again.");
const QString sessionChanged = QStringLiteral("Your session changed. Reopen the workspace.");
const QString revocationUnconfirmed = QStringLiteral(
    "Signed out on this device. Server revocation could not be confirmed; revoke other sessions in your account if "
    "needed.");

QString normalisedEmail(const QString& email)
{
    return email.trimmed().toLower();
}

} // namespace

// An empty result means that nobody owns the data: neither signed in nor in preview, or signed in
// with a member that has no id. TerminalViewCache neither stores nor returns views for an empty
// owner.
QString VelkStore::owner() const
{
    if (_signedIn) {
        return _member ? models::textValue(*_member, "id", QString()) : QString();
    }
    return _preview ? QStringLiteral("preview") : QString();
}

// The text differs as soon as either counter moves. The colon keeps pairs apart that would
// otherwise read alike: 1 and 12 give "1:12", 11 and 2 give "11:2".
QString VelkStore::chartSessionGeneration() const
{
    return QString::number(_sessionGeneration) + QLatin1Char(':') + QString::number(_accountGeneration);
}

void VelkStore::resetTradingConnections()
{
    // The client and its callback hold the raw API pointer, not the store, so they may be used
    // only while _api exists.
    trading::TradingStreamClient client;
    client.owner = _api.get();
    client.resetCommandChannel = [api = _api.get()] { api->resetCommandChannel(); };
    trading::resetTradingQuotes(client);
}

void VelkStore::forgetSessionCaches()
{
    // The journal photos are not part of this, so each session change clears them itself.
    clearResources();
    _terminalViews->clear();
    _loadsInFlight.clear();
}

// --- acceptSession ---------------------------------------------------------------

QCoro::Task<void> VelkStore::acceptSession(VelkSession session, QString email)
{
    // Checked before anything is touched: an invalid session throws and leaves the present one in
    // place.
    if (!session.valid(*_clock)) {
        throw VelkApiError(unverifiedSession, 0);
    }
    QPointer<VelkStore> self(this);
    // This sign-in's own number. A later session change or dispose() raises the counter, after
    // which current() is false.
    const quint64 generation = ++_sessionGeneration;
    forgetSessionCaches();
    _journalPhotos->clear();
    _preview = false;
    _signedIn = false;
    _member.reset();
    _accountId.clear();
    _api->setAccountId(QString());
    _api->setSession(session);

    // True while this sign-in is still the store's latest session change.
    const auto current = [&] { return self && !_disposed && _sessionGeneration == generation; };
    // A catch block cannot contain co_await, so the exception is kept here and the clean-up is
    // awaited after the handler.
    std::exception_ptr failure;
    try {
        QCoro::Task<Json> reading = _api->get(QStringLiteral("/api/account"));
        const Json reply = co_await std::move(reading);
        if (!current()) {
            // Another session change overtook this sign-in; it owns the store now.
            throw VelkApiError(sessionChanged, 0);
        }
        const QString profileEmail =
            normalisedEmail(models::textValue(models::field(reply, "profile"), "email", QString()));
        const QString memberEmail =
            normalisedEmail(models::textValue(models::field(reply, "member"), "email", QString()));
        // The profile email is required and must equal the one given, ignoring case and outer
        // spaces. The member email may be missing, but when present it must agree too.
        if (profileEmail.isEmpty() || profileEmail != normalisedEmail(email)
            || (!memberEmail.isEmpty() && memberEmail != profileEmail)) {
            throw VelkApiError(emailMismatch, 401);
        }
        // Only a session whose account matched is written. If the write throws, _signedIn is still
        // false and the catch below takes over.
        QCoro::Task<void> saving = _api->vault()->write(session.encode());
        co_await std::move(saving);
        if (!current()) {
            throw VelkApiError(sessionChanged, 0);
        }
        // No wait follows the last check, so nothing can overtake the sign-in between here and the
        // notification, and listeners see flag and member together.
        _signedIn = true;
        _member = models::object(reply, "member");
        _accountId.clear();
        _api->setAccountId(QString());
        _restoreAppearance();
        notifyListeners();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A sign-in overtaken by another session change must not clear that one.
    if (current()) {
        // Undoes the half-made sign-in, including the session already given to the API.
        // clearSession raises the generation itself, so current() is false from here on.
        QCoro::Task<void> clearing = clearSession();
        co_await std::move(clearing);
    }
    // The exception lives in the coroutine's own frame, so this works even if the store was
    // destroyed during the clearing.
    std::rethrow_exception(failure);
}

// --- startPreview ------------------------------------------------------------------

void VelkStore::startPreview()
{
    // Makes a sign-in that is still waiting fail its current() check, so its reply cannot replace
    // the preview.
    ++_sessionGeneration;
    _journalPhotos->clear();
    _preview = true;
    _signedIn = false;
    _member = models::object(models::previewData(u"/api/account", _month.date(), *_clock), "member");
    forgetSessionCaches();
    _accountId.clear();
    _api->setAccountId(QString());
    notifyListeners();
}

// --- setAccount ----------------------------------------------------------------------

void VelkStore::setMember(const Json& member)
{
    // An empty or non-object member is ignored, not taken as a sign-out; the session changes reset
    // _member themselves.
    if (_disposed || !member.is_object() || member.empty()) {
        return;
    }
    if (_member && models::sameJson(*_member, member)) {
        return;
    }
    _member = member;
    notifyListeners();
}

void VelkStore::setAccount(const QString& id)
{
    // Returning before the counter moves keeps chartSessionGeneration() unchanged when the same
    // account is chosen again.
    if (_accountId == id) {
        return;
    }
    ++_accountGeneration;
    resetTradingConnections();
    // Drops the resources under these prefixes and the one tools key; all others survive the
    // switch.
    for (const QString& key : resourceKeys()) {
        if (key.startsWith(QLatin1String("live:")) || key.startsWith(QLatin1String("tessary:"))
            || key == QLatin1String("tools:/api/mt5")) {
            removeResource(key);
        }
    }
    _accountId = id;
    // accountBots maps an account id to its chosen bot. An account without an entry gets
    // defaultBot().
    const Json bots = models::object(memberPreferences(), "accountBots");
    _selectedBot = models::textValue(bots, id.toStdString(), defaultBot());
    _api->setAccountId(id);
    _persistAppearance();
    notifyListeners();
}

// --- clearSession ----------------------------------------------------------------------

QCoro::Task<void> VelkStore::clearSession()
{
    // Everything in memory is reset before the first co_await, so code that runs while the vault
    // is being cleared already sees a signed-out store.
    QPointer<VelkStore> self(this);
    ++_sessionGeneration;
    _journalPhotos->clear();
    _api->setSession(std::nullopt);
    _signedIn = false;
    _preview = false;
    _analyticsAllHistory = false;
    _member.reset();
    forgetSessionCaches();
    _accountId.clear();
    _api->setAccountId(QString());
    // Only this key goes; the other preferences outlast the session and are part of the write
    // queued below.
    _preferences.erase("members");

    // The vault's failure is the caller's: the session may still be stored.
    QCoro::Task<void> clearingVault = _api->vault()->clear();
    co_await std::move(clearingVault);
    // The store may be destroyed during any of the waits, so self is tested after each one before
    // a member is used again.
    if (!self) {
        co_return;
    }

    // Queued behind every earlier write, so none of them can land afterwards.
    std::shared_ptr<AsyncStep> written = queuePreferencesWrite(_preferences);
    QCoro::Task<void> writing = AsyncStep::settle(std::move(written));
    co_await std::move(writing);
    if (!self) {
        co_return;
    }

    // The step holds its own share of the cache and needs no store. It runs after the research
    // steps already chained, and as the new end of the chain it also comes before later ones.
    std::shared_ptr<AsyncStep> cleared =
        AsyncStep::after(_researchChain, [cache = _researchCache] { return clearResearch(cache); });
    _researchChain = cleared;
    QCoro::Task<void> clearing = AsyncStep::settle(std::move(cleared));
    co_await std::move(clearing);
    if (!self) {
        co_return;
    }
    notifyListeners();
}

QCoro::Task<void> VelkStore::clearResearch(std::shared_ptr<ResearchCache> cache)
{
    // The pointer is taken by value, so the coroutine frame keeps the cache alive while clear() is
    // suspended.
    QCoro::Task<void> clearing = cache->clear();
    co_await std::move(clearing);
}

// --- signOut ------------------------------------------------------------------------------

QCoro::Task<void> VelkStore::signOut()
{
    QPointer<VelkStore> self(this);
    std::optional<VelkApiError> refused;
    // The server calls come first because clearSession takes the session away from the API. In
    // preview there is nothing to revoke.
    if (_signedIn) {
        // The push registration is removed before the sign-out request, while the session has not
        // yet been revoked.
        if (const std::optional<QString> device = _api->pushDeviceId()) {
            Json body = Json::object();
            body["id"] = models::jsonText(*device);
            try {
                QCoro::Task<Json> forgetting =
                    _api->request(QStringLiteral("DELETE"), QStringLiteral("/api/activity/push"), std::move(body));
                co_await std::move(forgetting);
            } catch (...) {
                // The device stays registered at worst; the sign-out goes on.
            }
            if (!self) {
                co_return;
            }
        }
        try {
            QCoro::Task<Json> revoking = _api->post(QStringLiteral("/api/auth/sign-out"), Json::object());
            co_await std::move(revoking);
        } catch (const VelkApiError& error) {
            // Held back so that a refusal by the server does not stop the clearing on this device.
            refused = error;
        }
        if (!self) {
            co_return;
        }
    }
    QCoro::Task<void> clearing = clearSession();
    co_await std::move(clearing);
    // A 401 means the server no longer accepts the session, so it counts as signed out. A 500, for
    // example, is reported, but only after the local data is gone.
    if (refused && refused->status() != 401) {
        throw VelkApiError(revocationUnconfirmed, 0);
    }
}

// --- dispose --------------------------------------------------------------------------------

void VelkStore::dispose()
{
    _terminalViews->clear();
    _stopBackgroundWork();
    // The flag and both counters change before the API is closed, so a sign-in resumed by the
    // closing finds current() false.
    _disposed = true;
    ++_sessionGeneration;
    ++_accountGeneration;
    // Both resets still use the API, so they must come before close().
    resetTradingConnections();
    resetChartPrices(*_api);
    _api->close();
    // Null receiver and method disconnect every listener of changed, so none is called on a
    // disposed store.
    disconnect(this, &VelkStore::changed, nullptr, nullptr);
}

} // namespace velk::workspace
