/*
 * Sends the workspace client's requests and keeps the state that must survive between them: the
 * session, the selected account, shared reads, the trading command channel and the record of
 * unresolved orders. Every call ends in request(), which checks the rules, sends, and then applies
 * what the reply changes, except for trading commands that the channel accepts. Trading replies
 * feed observeTradingExecution(), which sets the clock offset, opens or closes the channel and
 * settles pending orders. Coroutines may outlive the client, so after a suspension they test a
 * QPointer before touching members again. An order sent with the channel enabled is first written
 * to the trading vault, and its record stays until the outcome is known.
 */
#include "workspace/core/service/velk_api.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/request_rules.h"
#include "workspace/core/service/service_io.h"
#include "workspace/core/trading_commands/command_errors.h"

#include <QWebSocket>

#include <cmath>
#include <limits>

namespace velk::workspace {

namespace {

const QString getMethod = QStringLiteral("GET");
const QString signInPath = QStringLiteral("/api/auth/sign-in/email");
const QString signUpPath = QStringLiteral("/api/auth/sign-up/email");
const QString tradingPath = QStringLiteral("/api/trading");
const QString commandsPath = QStringLiteral("/api/trading/commands");
const QString storageSentence
    = QStringLiteral("Velk cannot read the saved broker request. Restore secure storage access before another order.");

// The command channel's grant renewal: exactly the account and renew "1".
bool grantRenewal(const QString& method, const QString& path, const Query& query)
{
    return method == getMethod && path == commandsPath && query.size() == 2
        && query.contains(QStringLiteral("accountId")) && query.value(QStringLiteral("renew")) == QLatin1String("1");
}

// These four actions may travel over the command channel. postTrading() sends any other action as
// a plain HTTPS post with no pending record.
bool commandAction(const Json& action)
{
    return action == "preview" || action == "submit" || action == "quick" || action == "position-confirm";
}

// Statuses that prove the broker request reached an outcome. Any other value, "preview" included,
// leaves the pending record in place until its deadline has passed.
bool settledStatus(const Json& status)
{
    return status == "filled" || status == "partial" || status == "placed" || status == "applied"
        || status == "rejected";
}

// (Built outside the coroutines: GCC 12 cannot keep braced lists of literals in a coroutine frame.)
Json pendingRecord(const Json& body, qint64 deadline, const QString& generation)
{
    // The deadline is in server time, so startedAt, derived by subtracting the allowance again, is
    // the server time at which the command was prepared. observeTradingExecution() compares both
    // with times from the service.
    return Json{{"id", models::field(body, "id")},
                {"deadline", deadline},
                {"startedAt", deadline - VelkApi::commandDeadlineMs},
                {"generation", models::jsonText(generation)}};
}

Json requestTiming(bool viaChannel, qint64 durationMs, const Json& server)
{
    return Json{{"transport", viaChannel ? "websocket" : "https"}, {"durationMs", durationMs}, {"server", server}};
}

Query executionQuery()
{
    return Query{{QStringLiteral("mode"), QStringLiteral("execution")}};
}

Query renewalQuery(const QString& accountId)
{
    // Must stay exactly these two items: grantRenewal() compares the query size and the renew
    // value, and an extra item would make request() refuse the renewal.
    return Query{{QStringLiteral("accountId"), accountId}, {QStringLiteral("renew"), QStringLiteral("1")}};
}

// A time field in whole milliseconds; `missing` when it is not a finite number.
double timeOf(const Json& object, std::string_view key, double missing)
{
    const std::optional<double> value = models::number(object, key);
    // Fractions are cut, so 1500.9 becomes 1500. Callers choose `missing` so that an absent time
    // fails their comparison, for example infinity where the test is "earlier than now".
    return value && std::isfinite(*value) ? std::trunc(*value) : missing;
}

// Thrown when the client was destroyed while a request of it waited: the
// result has nobody left to go to, and callers see an interrupted request.
[[noreturn]] void throwGone(const QString& path)
{
    throw platform::HttpError(platform::HttpError::Kind::closed, QStringLiteral("The client is gone."),
                              QUrl(path));
}

QueryItems items(const Query& query)
{
    QueryItems list;
    for (auto it = query.begin(); it != query.end(); ++it) {
        list.append({it.key(), it.value()});
    }
    return list;
}

} // namespace

// One read of the trading vault, shared by the callers that arrive while it runs. The failure is
// set before the completion finishes, so a resumed waiter can rely on it.
struct VelkApi::PendingLoad {
    std::shared_ptr<Completion> completion = std::make_shared<Completion>();
    std::exception_ptr failure;
};

// One GET shared by identical callers. Either value or failure is filled in before the completion
// finishes, and waiters test the failure first because value is empty in that case.
struct VelkApi::SharedRead {
    std::shared_ptr<Completion> completion = std::make_shared<Completion>();
    std::optional<Json> value;
    std::exception_ptr failure;
};

void AbortTrigger::abort()
{
    if (_aborted) {
        return;
    }
    // Set before the signal, so a slot that calls abort() again returns at once and the signal is
    // emitted a single time.
    _aborted = true;
    Q_EMIT aborted();
}

// Fills in what the options leave out. The clock and the timers are held by reference and must
// outlive this client.
VelkApi::VelkApi(std::shared_ptr<platform::HttpClient> client, std::shared_ptr<SessionVault> vault,
                 platform::Clock& clock, platform::TimerFactory& timers, VelkApiOptions options, QObject* parent)
    : QObject(parent), _client(std::move(client)), _vault(std::move(vault)),
      _tradingVault(std::move(options.tradingVault)), _clock(clock), _timers(timers),
      _actionAllowed(std::move(options.actionAllowed)), _origin(std::move(options.origin)),
      _orderFlowInstrument(std::move(options.orderFlowInstrument)), _lifecycle(options.lifecycle)
{
    // Without a trading vault the pending records last no longer than this client, but the code
    // that saves and loads them stays the same.
    if (!_tradingVault) {
        _tradingVault = std::make_shared<MemorySessionVault>();
    }
    if (!_lifecycle) {
        _ownLifecycle = std::make_unique<platform::AppLifecycle>();
        _lifecycle = _ownLifecycle.get();
    }
    // An already finished completion is the first link of the save chain, so the first
    // savePendingTrading() has nothing to wait for.
    _pendingSave = std::make_shared<Completion>();
    _pendingSave->finish();
}

VelkApi::~VelkApi()
{
    // The hub's callbacks capture this client, so it is disposed while the members they use still
    // exist.
    resetCommandChannel();
}

bool VelkApi::workspaceReadsAllowed(platform::AppLifecycle::State state)
{
    return state != platform::AppLifecycle::State::detached;
}

void VelkApi::setSession(std::optional<VelkSession> session)
{
    _session = std::move(session);
    // Counts replacements rather than comparing sessions. A reply that started under an earlier
    // serial can then no longer install its cookie, even if the session was cleared or set to an
    // equal one meanwhile.
    ++_sessionSerial;
}

void VelkApi::setAccountId(const QString& accountId)
{
    // Moving to another account gives later reads new keys, closes the channel of the old account
    // and drops its remembered refusal. Setting the same account again leaves all three alone.
    // Pending trades are kept, since they are stored per account.
    if (accountId != _accountId) {
        ++_writeGeneration;
        resetCommandChannel();
        forgetTradingRefusal();
    }
    _accountId = accountId;
}

bool VelkApi::actionsAllowed() const
{
    if (!_actionAllowed) {
        return true;
    }
    // A missing callback and a callback without an answer both count as permission; an explicit
    // false is what forbids actions.
    return _actionAllowed().value_or(true);
}

void VelkApi::close()
{
    _client->close();
}


// Throws status 401 when there is no session or it has expired by this client's clock. The
// reference points into _session, so it must not be held across a suspension or a call to
// setSession().
const VelkSession& VelkApi::requireSession() const
{
    if (!_session || !_session->valid(_clock)) {
        throw VelkApiError(QStringLiteral("Please sign in to Quenzar Velk."), 401);
    }
    return *_session;
}

QCoro::Task<Json> VelkApi::request(QString method, QString path, std::optional<Json> body, Query query,
                                   std::optional<QString> challenge)
{
    // Checks, in an order the callers rely on: the write generation moves even
    // for a request that is then refused.
    const Json checkedBody = models::object(body ? *body : Json::object());
    // The body is part of this decision, so it is normalised to an object first. The result is
    // used twice: here for the generation and after the reply for the activity refresh.
    const bool quiet = quietWrite(method, path, checkedBody);
    if (method != getMethod && !quiet) {
        ++_writeGeneration;
    }
    // The grant renewal is let through separately because it depends on the query, which
    // allowedRequest() does not receive.
    if (!allowedRequest(method, path) && !grantRenewal(method, path, query)) {
        throw VelkApiError(QStringLiteral("Unsupported mobile request."), 0);
    }
    const bool signIn = signInRequest(method, path);
    if (!signIn) {
        requireSession();
    }
    if (const std::optional<QString> refusal = riskyBodyRefusal(method, path, checkedBody, actionsAllowed())) {
        throw VelkApiError(*refusal, 0);
    }

    QString requestAccount;
    // An accountId in the query wins over the selected account. The value is fixed before sending,
    // and the reply is later compared with the selection of that moment.
    if (accountScopedPath(path)) {
        requestAccount = query.contains(QStringLiteral("accountId")) ? query.value(QStringLiteral("accountId"))
                                                                     : _accountId;
    }
    platform::HttpRequest http;
    http.method = method.toLatin1();
    http.url = _origin.url(path, encodedQuery(items(query)));
    http.headers.append("Accept", "application/json");
    if (!requestAccount.isEmpty()) {
        http.headers.append("x-velk-account-id", requestAccount.toUtf8());
    }
    http.headers.append("Origin", _origin.header().toUtf8());
    // A sign-in request goes out without the Cookie even if a session is still held.
    if (!signIn && _session) {
        http.headers.append("Cookie", _session->header().toLatin1());
    }
    if (challenge && !challenge->isEmpty()) {
        http.headers.append("x-captcha-response", challenge->toUtf8());
    }
    if (body) {
        http.headers.append("Content-Type", "application/json; charset=utf-8");
        http.body = models::encodeJson(*body);
    }

    // Snapshots taken before the first suspension, since the session may be replaced while the
    // reply is on its way. The client pointer is copied too, which keeps the HTTP client alive
    // until this request ends.
    const std::optional<VelkSession> startSession = _session;
    const quint64 startSerial = _sessionSerial;
    const qint64 headLimit = slowRead(method, path) ? slowHeadLimitMs : headLimitMs;
    std::shared_ptr<platform::HttpClient> client = _client;
    platform::Clock& clock = _clock;
    const QPointer<VelkApi> self(this);

    try {
        std::unique_ptr<platform::HttpReply> reply = co_await client->send(std::move(http), headLimit);
        // Taken as soon as the head arrives, because reading and decoding the body would add their
        // own delay to the comparison with the server's time.
        const qint64 headArrivedAt = clock.nowMillis();
        const int status = reply->status();
        // A redirect is refused before its body is read, and is reported as 401, the status also
        // used when there is no valid session.
        if (status >= 300 && status <= 399) {
            throw VelkApiError(QStringLiteral("Unexpected redirect. Please sign in again."), 401);
        }
        const QByteArray bytes = co_await reply->readAll(maxBodyBytes, bodyLimitMs);
        const platform::HttpHeaders headers = reply->headers();
        // The reply is released before decoding starts; the body and the headers have been copied
        // out by then.
        reply.reset();

        const std::shared_ptr<const Json> decoded = co_await decodeReplyBody(bytes, workerDecodeBytes);
        // Tested before the status, so a 502 with an HTML body gives this general sentence with
        // status 502. A valid JSON array is refused as well, since callers expect an object.
        if (!decoded || !decoded->is_object()) {
            throw VelkApiError(QStringLiteral("Velk could not load this view. Please try again."), status);
        }
        Json object = models::object(*decoded);
        if (status < 200 || status > 299) {
            // The service's own words are preferred: first "message", then "error", then a general
            // sentence when both are empty.
            QString message = models::textValue(object, "message", QString());
            if (message.isEmpty()) {
                message = models::textValue(object, "error", QString());
            }
            if (message.isEmpty()) {
                message = QStringLiteral("This view is temporarily unavailable.");
            }
            // Marks the one conflict in which the service states that the setup was not accepted,
            // so that callers can tell it from other 409 replies.
            const bool notAccepted = status == 409 && models::field(object, "setupSubmission") == "not_accepted";
            throw VelkApiError(message, status, notAccepted);
        }
        // Up to here only locals were used. What follows reads and changes members, so the client
        // must still exist.
        if (!self) {
            throwGone(path);
        }

        // If the serial moved while the request was in flight, a sign-in, sign-out or renewal
        // happened in between, and this older cookie must not replace its result.
        if (headers.contains("set-cookie") && _sessionSerial == startSerial) {
            const std::optional<QDateTime> fallback
                = startSession ? std::optional<QDateTime>(startSession->expires()) : std::nullopt;
            for (const VelkSession& renewed : renewedSessions(headers, clock.nowMillis(), fallback)) {
                if (!renewed.valid(clock)) {
                    continue;
                }
                setSession(renewed);
                if (signIn) {
                    // The store saves a signed-in session once it has checked the account.
                    continue;
                }
                std::shared_ptr<SessionVault> vault = _vault;
                try {
                    co_await vault->write(renewed.encode());
                } catch (...) {
                    // The renewed cookie still works for this run; the next renewal writes again.
                }
                // The vault write suspended, so the client may have been destroyed during it; the
                // next pass and the code below use members.
                if (!self) {
                    throwGone(path);
                }
            }
        }

        // Runs after the cookies were applied: a 2xx sign-in reply without a usable session cookie
        // is still a failure. Sign-up is not held to this.
        if (method == QLatin1String("POST") && path == signInPath && !(_session && _session->valid(clock))) {
            throw VelkApiError(QStringLiteral("Sign-in did not return a verified session. Please try again."), 401);
        }
        // The selection changed during the request, so the result would be shown under the wrong
        // account. For a read for account "A" that returns after a switch to "B", the caller gets
        // 409 instead of the data.
        if (accountScopedPath(path) && !requestAccount.isEmpty() && requestAccount != _accountId) {
            throw VelkApiError(QStringLiteral("Account changed. Reopen the selected account to view its result."),
                               409);
        }
        // Changes to the accounts may lift the reason for a remembered 402 or 403, so the next
        // trading read asks the service again.
        if (method != getMethod
            && (path == QLatin1String("/api/mt5") || path == QLatin1String("/api/accounts")
                || path.startsWith(QLatin1String("/api/accounts/")))) {
            forgetTradingRefusal();
        }
        // Applies to reads and posts alike. The refusal is dropped first, as a successful reply
        // disproves it.
        if (path == tradingPath) {
            forgetTradingRefusal();
            models::VelkTime::observe(models::field(object, "serverTime"), headArrivedAt);
            observeTradingExecution(object, requestAccount);
        }
        if (path == QLatin1String("/api/auth/sign-out")) {
            resetCommandChannel();
        }
        if (method != getMethod && !quiet && !writeSkipsActivityRefresh(path) && _onWrite) {
            // Called through a copy, so the function stays alive even if the callback replaces
            // _onWrite or destroys this client.
            const std::function<void()> onWrite = _onWrite;
            onWrite();
        }
        co_return object;
    } catch (...) {
        throw requestFailure(std::current_exception(), path);
    }
}

// Two reads share one request when every part of this key matches. The write generation keeps a
// read made after a write from joining one that started before it, and the session and account
// keep different members' data apart. Encoding the parts as a JSON array keeps their boundaries
// whatever characters they contain.
QString VelkApi::readKey(const QString& path, const Query& query) const
{
    Json sortedQuery = Json::object();
    for (auto it = query.begin(); it != query.end(); ++it) {
        sortedQuery[it.key().toStdString()] = models::jsonText(it.value());
    }
    Json key = Json::array();
    key.push_back(_writeGeneration);
    key.push_back(_session ? models::jsonText(_session->header()) : Json());
    key.push_back(models::jsonText(_accountId));
    key.push_back(models::jsonText(path));
    key.push_back(std::move(sortedQuery));
    return QString::fromUtf8(models::encodeJson(key));
}

// Trading reads go through the refusal memory, and paths below /api/trading/ are sent one by one.
// Other reads join an identical one already in flight; nothing is kept after it ends.
QCoro::Task<Json> VelkApi::get(QString path, Query query)
{
    if (path == tradingPath) {
        Json reply = co_await readTrading(std::move(query));
        co_return reply;
    }
    if (path.startsWith(tradingPath + QLatin1Char('/'))) {
        Json reply = co_await request(getMethod, std::move(path), std::nullopt, std::move(query));
        co_return reply;
    }
    const QString key = readKey(path, query);
    std::shared_ptr<SharedRead> shared = _inFlightReads.value(key);
    if (!shared) {
        shared = std::make_shared<SharedRead>();
        // Inserted before the read starts because a QCoro task runs at once and may fail before
        // its first suspension. Inserted afterwards, the entry would stay behind with a finished
        // result.
        _inFlightReads.insert(key, shared);
        runSharedRead(this, key, shared, std::move(path), std::move(query));
    }
    Json reply = co_await awaitSharedRead(std::move(shared));
    co_return reply;
}

// Runs on its own and its task is dropped by get(), so failures are stored for the waiters instead
// of thrown. The parameters are values, owned by the coroutine for as long as it runs.
QCoro::Task<void> VelkApi::runSharedRead(QPointer<VelkApi> self, QString key, std::shared_ptr<SharedRead> shared,
                                         QString path, Query query)
{
    try {
        Json reply = co_await self->request(getMethod, std::move(path), std::nullopt, std::move(query));
        shared->value = std::move(reply);
    } catch (...) {
        shared->failure = std::current_exception();
    }
    // Removed before the waiters resume, so one that reads again straight away starts a new
    // request. The comparison leaves an entry alone that belongs to another read.
    if (self && self->_inFlightReads.value(key) == shared) {
        self->_inFlightReads.remove(key);
    }
    shared->completion->finish();
}

QCoro::Task<Json> VelkApi::awaitSharedRead(std::shared_ptr<SharedRead> shared)
{
    co_await awaitCompletion(shared->completion);
    // Each waiter gets the same failure rethrown; value may be dereferenced only after this test.
    if (shared->failure) {
        std::rethrow_exception(shared->failure);
    }
    // Every caller gets its own copy (QCoro moves from an lvalue given to co_return).
    Json reply = *shared->value;
    co_return reply;
}

QCoro::Task<Json> VelkApi::post(QString path, Json body)
{
    if (path == tradingPath) {
        Json reply = co_await postTrading(std::move(body));
        co_return reply;
    }
    Json reply = co_await request(QStringLiteral("POST"), std::move(path), std::move(body));
    co_return reply;
}

QCoro::Task<Json> VelkApi::put(Json body, Query query)
{
    Json reply = co_await request(QStringLiteral("PUT"), QStringLiteral("/api/workspace"), std::move(body),
                                  std::move(query));
    co_return reply;
}

QCoro::Task<Json> VelkApi::patch(QString path, Json body)
{
    Json reply = co_await request(QStringLiteral("PATCH"), std::move(path), std::move(body));
    co_return reply;
}

QCoro::Task<Json> VelkApi::authenticate(QString path, Json body, std::optional<QString> challenge)
{
    // Clearing the session also moves the serial, so a late reply to an earlier request cannot
    // bring the old cookie back. If the vault cannot be cleared, the exception leaves here and no
    // credentials are sent. Other paths keep the current session.
    if (path == signInPath || path == signUpPath) {
        // The old session must be gone from storage before a new one can arrive.
        setSession(std::nullopt);
        const QPointer<VelkApi> self(this);
        std::shared_ptr<SessionVault> vault = _vault;
        co_await vault->clear();
        if (!self) {
            throw requestFailure(std::make_exception_ptr(platform::HttpError(
                                     platform::HttpError::Kind::closed, QStringLiteral("The client is gone."))),
                                 path);
        }
    }
    Json reply = co_await request(QStringLiteral("POST"), std::move(path), std::move(body), {}, std::move(challenge));
    co_return reply;
}

// --- Trading ------------------------------------------------------------------

void VelkApi::forgetTradingRefusal()
{
    _tradingRefusal.reset();
}

void VelkApi::resetCommandChannel()
{
    // May be called repeatedly. _commandHub is null afterwards, and the next trading reply that
    // offers the channel builds a new hub.
    if (!_commandHub) {
        return;
    }
    // The hub may be the one emitting right now: dispose it and let it go later,
    // but no later than this client, whose clock its timers use.
    trading::TradingCommandHub* hub = _commandHub.release();
    // Disconnected before disposal, so nothing the hub emits while closing reaches this client's
    // listeners.
    hub->disconnect(this);
    hub->dispose();
    hub->setParent(this);
    hub->deleteLater();
}

// Remembers a 402 or 403 for tradingRefusalMemoryMs and repeats it without asking the service, so
// regular polling does not resend a read that was just refused.
QCoro::Task<Json> VelkApi::readTrading(Query query)
{
    const QString account = query.contains(QStringLiteral("accountId")) ? query.value(QStringLiteral("accountId"))
                                                                        : _accountId;
    // Bound to the session cookie and the account: a refusal for one of them says nothing about
    // another. "null" stands in the key when there is no session.
    const QString key = (_session ? _session->header() : QStringLiteral("null")) + QLatin1Char('|') + account;
    if (_tradingRefusal && _tradingRefusal->key == key) {
        const qint64 age = _clock.nowMillis() - _tradingRefusal->at;
        // A negative age means the wall clock was set back. A refusal stored at 5000 and read at
        // 4000 gives -1000 and is dropped, otherwise it could last far longer than intended.
        if (age >= 0 && age < tradingRefusalMemoryMs) {
            throw _tradingRefusal->error;
        }
        _tradingRefusal.reset();
    }
    const QPointer<VelkApi> self(this);
    platform::Clock& clock = _clock;
    try {
        Json reply = co_await request(getMethod, tradingPath, std::nullopt, std::move(query));
        co_return reply;
    } catch (const VelkApiError& error) {
        // Other failures, such as a time-out or a 500, may pass on the next try and are not
        // remembered.
        if ((error.status() == 402 || error.status() == 403) && self) {
            self->_tradingRefusal = TradingRefusal{clock.nowMillis(), error, key};
        }
        throw;
    }
}

// Sends a trading action. With the channel enabled, a guarded command passes these steps in order:
// load the saved records, refuse if one is open for the account, save a new record, send, then
// clear the record when the outcome is certain. The order matters: a record saved after sending
// could be missing if the app stopped in between.
QCoro::Task<Json> VelkApi::postTrading(Json body)
{
    const QString postMethod = QStringLiteral("POST");
    if (!actionsAllowed()) {
        throw VelkApiError(QStringLiteral("Review the currently selected account before trading."), 409);
    }
    const Json action = models::field(body, "action");
    if (!commandAction(action)) {
        Json reply = co_await request(postMethod, tradingPath, std::move(body));
        co_return reply;
    }

    const QPointer<VelkApi> self(this);
    platform::Clock& clock = _clock;
    // Both are decided once, before any suspension. A preview places no order and therefore needs
    // no record.
    const bool usable = _commandHub && _commandHub->enabled();
    const bool guarded = action != "preview";
    const QString account = _accountId;

    if (guarded || usable) {
        co_await loadPendingTrading();
        if (!self) {
            throwGone(tradingPath);
        }
    }
    // One open record blocks further orders on this account. The read below passes through
    // observeTradingExecution(), which may remove the record before it is tested again.
    if (guarded && _pendingTrades.contains(account)) {
        // A fresh look, never answered from memory, may show the earlier outcome.
        Json fresh = co_await request(getMethod, tradingPath, std::nullopt, executionQuery());
        (void)fresh;
        if (!self) {
            throwGone(tradingPath);
        }
        if (_pendingTrades.contains(account)) {
            throw VelkApiError(
                QStringLiteral("Check the existing broker result before another order. No automatic retry."), 0);
        }
    }
    // The steps above may have suspended, so the selection and the permission are checked again.
    // Nothing has been sent or recorded yet.
    if (_accountId != account || !actionsAllowed()) {
        throw VelkApiError(QStringLiteral("Account changed. Review the selected account before submitting."), 409);
    }
    // Without an enabled channel the body goes over HTTPS as given, with no deadline and no
    // pending record.
    if (!usable) {
        Json reply = co_await request(postMethod, tradingPath, std::move(body));
        co_return reply;
    }

    // Expressed in server time. With the local clock at 10000 and the server at 10250 the offset
    // is 250, so the deadline is 10250 plus the allowance, whatever the device clock shows.
    const qint64 deadline = clock.nowMillis() + _serverOffsetMs + commandDeadlineMs;
    Json command = models::object(body);
    command["deadline"] = deadline;
    const qint64 startedAt = clock.elapsedMillis();

    if (guarded) {
        // The hub's generation is preferred, then the last one seen in a reply for this account.
        // It may stay empty, in which case the record cannot later be cleared merely because the
        // history lacks it.
        QString generation = _commandHub ? _commandHub->generation() : QString();
        if (generation.isEmpty()) {
            generation = _tradingGenerations.value(account);
        }
        _pendingTrades.insert(account, pendingRecord(body, deadline, generation));
        std::exception_ptr saveFailure;
        try {
            co_await savePendingTrading();
        } catch (...) {
            saveFailure = std::current_exception();
        }
        if (!self) {
            throwGone(tradingPath);
        }
        if (saveFailure) {
            // Nothing was sent, so there is no outcome to wait for.
            _pendingTrades.remove(account);
            std::rethrow_exception(saveFailure);
        }
    }

    Json reply;
    std::exception_ptr failure;
    try {
        if (!actionsAllowed()) {
            throw VelkApiError(
                QStringLiteral("Account changed. Check the saved broker request before another order."), 0);
        }
        // The hub may have been closed while the record was being saved, or may decline by
        // returning nothing. The same command, with its id and deadline, then goes over HTTPS.
        std::optional<QCoro::Task<Json>> sent;
        if (_commandHub) {
            sent = _commandHub->send(command);
        }
        const bool viaChannel = sent.has_value();
        if (viaChannel) {
            reply = co_await std::move(*sent);
        } else {
            reply = co_await request(postMethod, tradingPath, command);
        }
        if (!self) {
            throwGone(tradingPath);
        }
        // The command was sent, but the member has moved on. Status 0 lies outside 400 to 499, so
        // the handling below treats the outcome as open and keeps the record.
        if (_accountId != account || !actionsAllowed()) {
            throw VelkApiError(
                QStringLiteral("Account changed. Follow the existing result on its original account."), 0);
        }
        // A reply without an order is returned as it came and does not clear the record, because
        // it does not tell what became of the command.
        Json order = models::object(reply, "order");
        if (!order.empty()) {
            Json timing = models::object(order, "timing");
            const Json& server = models::field(reply, "_timing");
            // `server` refers into `reply`, so it must be used before `reply` is replaced two
            // steps further down.
            timing["request"] = requestTiming(viaChannel, clock.elapsedMillis() - startedAt, server);
            order["timing"] = std::move(timing);
            reply = models::object(reply);
            reply["order"] = std::move(order);
            if (guarded) {
                clearPendingTrade(account);
            }
        }
        // An HTTPS write already told the owner.
        if (viaChannel && _onWrite) {
            const std::function<void()> onWrite = _onWrite;
            onWrite();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Decides whether the failure proves that no order is pending. A 422 is a definite refusal and
    // clears the record; a 503 or a lost connection leaves it, since the order may have gone
    // through.
    if (failure) {
        bool definitive = false;
        std::optional<VelkApiError> refusal;
        try {
            std::rethrow_exception(failure);
        } catch (const trading::CommandFailure& refused) {
            // A refusal from the channel counts below 500, so status 0 is definite here, unlike
            // for a VelkApiError. It is rethrown as a VelkApiError, so callers handle one type for
            // both routes.
            definitive = refused.status() < 500;
            refusal.emplace(refused.message(), refused.status());
        } catch (const VelkApiError& error) {
            definitive = error.status() >= 400 && error.status() <= 499;
        } catch (...) {
        }
        if (guarded && definitive && self) {
            self->clearPendingTrade(account);
        }
        if (refusal) {
            throw *refusal;
        }
        std::rethrow_exception(failure);
    }
    co_return reply;
}

void VelkApi::observeTradingExecution(const Json& reply, const QString& accountId)
{
    const QString account = accountId.isEmpty() ? _accountId : accountId;
    // A reply for another account must not move the clock offset, the channel or the records of
    // the selected one.
    if (account != _accountId) {
        return;
    }
    std::optional<qint64> serverTime;
    const Json& serverTimeValue = models::field(reply, "serverTime");
    if (serverTimeValue.is_number()) {
        const double value = serverTimeValue.get<double>();
        if (std::isfinite(value)) {
            serverTime = qint64(std::trunc(value));
            // Server time minus local time: 10250 against 10000 gives 250. postTrading() adds it
            // to the local clock. A missing or non-finite time keeps the previous offset.
            _serverOffsetMs = *serverTime - _clock.nowMillis();
        }
    }

    const QString generation = models::textValue(reply, "generation", QString());
    if (!generation.isEmpty()) {
        _tradingGenerations.insert(account, generation);
        // A hub that already knows a different generation belongs to an earlier state of the
        // account and is closed; the block below may open a new one from this same reply. A hub
        // without a generation yet is left alone.
        if (_commandHub && !_commandHub->generation().isEmpty() && _commandHub->generation() != generation) {
            resetCommandChannel();
        }
    }

    const Json& manual = models::field(reply, "manual");
    const bool allowed = actionsAllowed();
    if (models::isTrue(manual, "commandChannel") && !account.isEmpty() && allowed) {
        // Built on the first reply that offers the channel. The callbacks capture this client, and
        // the hub asks for the account each time rather than keeping a copy from here.
        if (!_commandHub) {
            _commandHub = std::make_unique<trading::TradingCommandHub>(
                [this](QString id) { return openCommandConnection(std::move(id)); }, [this] { return _accountId; },
                [this](QString id) { return renewCommandGrant(std::move(id)); }, *_lifecycle, _clock, _timers);
            connect(_commandHub.get(), &trading::TradingCommandHub::execution, this, &VelkApi::commandEvents);
        }
        _commandHub->warm(account, models::textValue(reply, "login"), models::textValue(reply, "server"));
    } else if (!allowed || models::field(manual, "commandChannel") == false
               || models::field(manual, "enabled") == false) {
        resetCommandChannel();
    }

    const Json& history = models::field(reply, "history");
    // A record can be judged only against both the server's time and its history; without either,
    // it stays.
    if (!_pendingTrades.contains(account) || !serverTime || !history.is_array()) {
        return;
    }
    const Json record = _pendingTrades.value(account);
    const Json& id = models::field(record, "id");
    const Json& recordGeneration = models::field(record, "generation");
    const double now = double(*serverTime);
    // Stands for a missing time, so "earlier than now" and "not later than the start" are both
    // false and the record is kept.
    const double never = std::numeric_limits<double>::infinity();

    const Json* match = nullptr;
    if (id.is_string()) {
        for (const Json& entry : history) {
            if (models::field(entry, "id") == id) {
                match = &entry;
                break;
            }
        }
    }
    const bool sameGeneration = match && models::field(*match, "generation") == recordGeneration;
    // An entry with the same id, generation and a settled status clears the record at once, even
    // before the deadline.
    bool clear = sameGeneration && settledStatus(models::field(*match, "status"));
    if (!clear && timeOf(record, "deadline", never) < now) {
        if (match) {
            // After the deadline, an entry still in "preview" that has itself expired and is not
            // in phase "send" can no longer become an order.
            clear = sameGeneration && models::field(*match, "phase") != "send"
                && models::field(*match, "status") == "preview" && timeOf(*match, "expiresAt", never) < now;
        } else {
            const QString expected = models::textValue(record, "generation", QString());
            const double startedAt = timeOf(record, "startedAt", -1);
            // The absence of an entry counts only if the history covers the moment of sending.
            // With startedAt 5000, entries created at 7000 and 4000 reach back far enough; a lone
            // entry at 7000 does not, as older ones may have been cut off. An empty history counts
            // as complete.
            bool reachesBack = history.empty();
            for (const Json& entry : history) {
                if (timeOf(entry, "createdAt", never) <= startedAt) {
                    reachesBack = true;
                    break;
                }
            }
            // The generation must be known and unchanged as well, since a history from another
            // generation would not show the command.
            clear = !expected.isEmpty() && generation == expected && reachesBack;
        }
    }
    if (clear) {
        clearPendingTrade(account);
    }
}

namespace {

// Takes over a save that is already running and whose result nobody awaits, so its failure ends
// here.
QCoro::Task<void> ignoreFailure(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // The record is gone from memory; a later save stores the state again.
    }
}

} // namespace

void VelkApi::clearPendingTrade(const QString& accountId)
{
    // Saves only when a record was really removed. The memory changes at once, so the next order
    // is free to start while the write is still queued.
    if (_pendingTrades.remove(accountId) > 0) {
        ignoreFailure(savePendingTrading());
    }
}

// Reads the saved records once per client. Callers that arrive during the read wait for the same
// one, and each gets its failure.
QCoro::Task<void> VelkApi::loadPendingTrading()
{
    if (_pendingLoaded) {
        co_return;
    }
    // The read may finish (and be forgotten) before it returns: hold it first.
    std::shared_ptr<PendingLoad> load = _pendingLoad;
    if (!load) {
        load = std::make_shared<PendingLoad>();
        _pendingLoad = load;
        readPendingTrading(this, load);
    }
    co_await awaitCompletion(load->completion);
    if (load->failure) {
        std::rethrow_exception(load->failure);
    }
}

QCoro::Task<void> VelkApi::readPendingTrading(QPointer<VelkApi> self, std::shared_ptr<PendingLoad> load)
{
    try {
        if (!self) {
            throw std::runtime_error("client gone");
        }
        if (!self->_pendingLoaded) {
            std::shared_ptr<SessionVault> vault = self->_tradingVault;
            std::optional<QString> text = co_await vault->read();
            // Tested again because the vault read suspended and the records go into members.
            if (!self) {
                throw std::runtime_error("client gone");
            }
            if (text) {
                const Json stored = models::object(models::decodeJson(text->toUtf8()));
                for (auto it = stored.begin(); it != stored.end(); ++it) {
                    Json record = models::object(it.value());
                    const std::optional<double> deadline = models::number(record, "deadline");
                    // An entry without a text id or a finite deadline could never be matched or
                    // expire, and would block its account for good, so it is skipped.
                    if (!models::field(record, "id").is_string() || !deadline || !std::isfinite(*deadline)) {
                        continue;
                    }
                    self->_pendingTrades.insert(QString::fromStdString(it.key()), std::move(record));
                }
            }
            // Set after reading and decoding both succeeded. An empty vault counts as loaded,
            // while a failure leaves it false so that unread records are not taken for none.
            self->_pendingLoaded = true;
        }
    } catch (...) {
        // Storage errors, malformed JSON and a destroyed client all become this one sentence,
        // which stops the order before anything is sent.
        load->failure = std::make_exception_ptr(VelkApiError(storageSentence, 0));
    }
    if (self && self->_pendingLoad == load) {
        // A failed read is tried again by the next caller.
        self->_pendingLoad.reset();
    }
    load->completion->finish();
}

// Writes all records as one text. The text and the place in the chain are both taken before the
// first suspension, so saves reach the vault in the order they were called and the newest state is
// written last.
QCoro::Task<void> VelkApi::savePendingTrading()
{
    Json all = Json::object();
    for (auto it = _pendingTrades.begin(); it != _pendingTrades.end(); ++it) {
        all[it.key().toStdString()] = it.value();
    }
    const QString text = QString::fromUtf8(models::encodeJson(all));
    std::shared_ptr<Completion> previous = _pendingSave;
    auto done = std::make_shared<Completion>();
    auto failure = std::make_shared<std::exception_ptr>();
    // The next save waits for this one. If A and then B are saved, B starts after A has finished,
    // whether A succeeded or not.
    _pendingSave = done;
    writeAfter(std::move(previous), done, _tradingVault, text, failure);
    co_await awaitCompletion(done);
    if (*failure) {
        std::rethrow_exception(*failure);
    }
}

// Touches no member, and the vault and the text are its own, so a queued write still completes if
// the client is destroyed.
QCoro::Task<void> VelkApi::writeAfter(std::shared_ptr<Completion> previous, std::shared_ptr<Completion> done,
                                      std::shared_ptr<SessionVault> vault, QString text,
                                      std::shared_ptr<std::exception_ptr> failure)
{
    co_await awaitCompletion(std::move(previous));
    try {
        co_await vault->write(std::move(text));
    } catch (...) {
        *failure = std::current_exception();
    }
    // Reached after a failed write too; otherwise every later save would wait forever.
    done->finish();
}

QCoro::Task<std::unique_ptr<trading::NativeCommandConnection>> VelkApi::openCommands(QString accountId)
{
    // The hub may ask for a connection after the selection or the session has changed, so both are
    // checked at the time of opening.
    if (!_session || !_session->valid(_clock) || accountId.isEmpty() || accountId != _accountId) {
        throw VelkApiError(QStringLiteral("Sign in to the selected account."), 401);
    }
    std::unique_ptr<trading::NativeCommandConnection> connection = co_await trading::NativeCommandConnection::open(
        _origin, std::move(accountId), _session->header(), _timers, commandOpenLimitMs);
    co_return connection;
}

QCoro::Task<std::unique_ptr<trading::CommandConnection>> VelkApi::openCommandConnection(QString accountId)
{
    std::unique_ptr<trading::NativeCommandConnection> connection = co_await openCommands(std::move(accountId));
    // The hub works with the base type, and a task of the derived pointer does not convert by
    // itself.
    co_return std::unique_ptr<trading::CommandConnection>(std::move(connection));
}

QCoro::Task<QString> VelkApi::renewCommandGrant(QString accountId)
{
    // This path lies below /api/trading/, so get() never shares it and each renewal asks for its
    // own grant.
    Json reply = co_await get(commandsPath, renewalQuery(accountId));
    co_return models::textValue(reply, "grant");
}

} // namespace velk::workspace

#include "moc_velk_api.cpp"
