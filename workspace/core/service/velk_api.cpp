#include "workspace/core/service/velk_api.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/request_rules.h"
#include "workspace/core/service/service_io.h"

#include <QWebSocket>

namespace velk::workspace {

namespace {

const QString getMethod = QStringLiteral("GET");
const QString signInPath = QStringLiteral("/api/auth/sign-in/email");
const QString signUpPath = QStringLiteral("/api/auth/sign-up/email");
const QString tradingPath = QStringLiteral("/api/trading");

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
    _aborted = true;
    Q_EMIT aborted();
}

VelkApi::VelkApi(std::shared_ptr<platform::HttpClient> client, std::shared_ptr<SessionVault> vault,
                 platform::Clock& clock, platform::TimerFactory& timers, VelkApiOptions options, QObject* parent)
    : QObject(parent), _client(std::move(client)), _vault(std::move(vault)),
      _tradingVault(std::move(options.tradingVault)), _clock(clock), _timers(timers),
      _actionAllowed(std::move(options.actionAllowed)), _origin(std::move(options.origin)),
      _orderFlowInstrument(std::move(options.orderFlowInstrument))
{
}

VelkApi::~VelkApi() = default;

bool VelkApi::workspaceReadsAllowed(platform::AppLifecycle::State state)
{
    return state != platform::AppLifecycle::State::detached;
}

void VelkApi::setSession(std::optional<VelkSession> session)
{
    _session = std::move(session);
    ++_sessionSerial;
}

void VelkApi::setAccountId(const QString& accountId)
{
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
    return _actionAllowed().value_or(true);
}

void VelkApi::close()
{
    _client->close();
}

void VelkApi::forgetTradingRefusal() {}

void VelkApi::resetCommandChannel() {}

void VelkApi::observeTradingExecution(const Json&, const QString&) {}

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
    const bool quiet = quietWrite(method, path, checkedBody);
    if (method != getMethod && !quiet) {
        ++_writeGeneration;
    }
    if (!allowedRequest(method, path)) {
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

    const std::optional<VelkSession> startSession = _session;
    const quint64 startSerial = _sessionSerial;
    const qint64 headLimit = slowRead(method, path) ? slowHeadLimitMs : headLimitMs;
    std::shared_ptr<platform::HttpClient> client = _client;
    platform::Clock& clock = _clock;
    const QPointer<VelkApi> self(this);

    try {
        std::unique_ptr<platform::HttpReply> reply = co_await client->send(std::move(http), headLimit);
        const qint64 headArrivedAt = clock.nowMillis();
        const int status = reply->status();
        if (status >= 300 && status <= 399) {
            throw VelkApiError(QStringLiteral("Unexpected redirect. Please sign in again."), 401);
        }
        const QByteArray bytes = co_await reply->readAll(maxBodyBytes, bodyLimitMs);
        const platform::HttpHeaders headers = reply->headers();
        reply.reset();

        const std::shared_ptr<const Json> decoded = co_await decodeReplyBody(bytes, workerDecodeBytes);
        if (!decoded || !decoded->is_object()) {
            throw VelkApiError(QStringLiteral("Velk could not load this view. Please try again."), status);
        }
        Json object = models::object(*decoded);
        if (status < 200 || status > 299) {
            QString message = models::textValue(object, "message", QString());
            if (message.isEmpty()) {
                message = models::textValue(object, "error", QString());
            }
            if (message.isEmpty()) {
                message = QStringLiteral("This view is temporarily unavailable.");
            }
            const bool notAccepted = status == 409 && models::field(object, "setupSubmission") == "not_accepted";
            throw VelkApiError(message, status, notAccepted);
        }
        if (!self) {
            throwGone(path);
        }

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
                if (!self) {
                    throwGone(path);
                }
            }
        }

        if (method == QLatin1String("POST") && path == signInPath && !(_session && _session->valid(clock))) {
            throw VelkApiError(QStringLiteral("Sign-in did not return a verified session. Please try again."), 401);
        }
        if (accountScopedPath(path) && !requestAccount.isEmpty() && requestAccount != _accountId) {
            throw VelkApiError(QStringLiteral("Account changed. Reopen the selected account to view its result."),
                               409);
        }
        if (method != getMethod
            && (path == QLatin1String("/api/mt5") || path == QLatin1String("/api/accounts")
                || path.startsWith(QLatin1String("/api/accounts/")))) {
            forgetTradingRefusal();
        }
        if (path == tradingPath) {
            forgetTradingRefusal();
            models::VelkTime::observe(models::field(object, "serverTime"), headArrivedAt);
            observeTradingExecution(object, requestAccount);
        }
        if (path == QLatin1String("/api/auth/sign-out")) {
            resetCommandChannel();
        }
        if (method != getMethod && !quiet && !writeSkipsActivityRefresh(path) && _onWrite) {
            const std::function<void()> onWrite = _onWrite;
            onWrite();
        }
        co_return object;
    } catch (...) {
        throw requestFailure(std::current_exception(), path);
    }
}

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
        _inFlightReads.insert(key, shared);
        runSharedRead(this, key, shared, std::move(path), std::move(query));
    }
    Json reply = co_await awaitSharedRead(std::move(shared));
    co_return reply;
}

QCoro::Task<void> VelkApi::runSharedRead(QPointer<VelkApi> self, QString key, std::shared_ptr<SharedRead> shared,
                                         QString path, Query query)
{
    try {
        Json reply = co_await self->request(getMethod, std::move(path), std::nullopt, std::move(query));
        shared->value = std::move(reply);
    } catch (...) {
        shared->failure = std::current_exception();
    }
    if (self && self->_inFlightReads.value(key) == shared) {
        self->_inFlightReads.remove(key);
    }
    shared->completion->finish();
}

QCoro::Task<Json> VelkApi::awaitSharedRead(std::shared_ptr<SharedRead> shared)
{
    co_await awaitCompletion(shared->completion);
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

QCoro::Task<Json> VelkApi::readTrading(Query query)
{
    Json reply = co_await request(getMethod, tradingPath, std::nullopt, std::move(query));
    co_return reply;
}

QCoro::Task<Json> VelkApi::postTrading(Json body)
{
    Json reply = co_await request(QStringLiteral("POST"), tradingPath, std::move(body));
    co_return reply;
}

} // namespace velk::workspace
