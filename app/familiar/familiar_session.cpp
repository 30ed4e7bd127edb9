#include "app/familiar/familiar_session.h"

#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api_error.h"

#include <QPointer>
#include <QSet>
#include <QUrlQuery>

namespace velk::app {

using platform::HttpError;
using platform::HttpHeaders;
using platform::HttpReply;
using platform::HttpRequest;
using workspace::VelkApiError;

struct FamiliarGatewayState {
    std::optional<VelkAccount> account;
    std::function<bool()> actionAllowed;
    std::function<bool()> isSessionCurrent;
    std::shared_ptr<const AuthSession> session;
    bool enrollmentOnly = false;
    platform::ServiceOrigin origin;
    QByteArray originHeader;
    QByteArray cookieHeader;
    qint64 setupHeadLimitMs = 0;
    qint64 setupWaitLimitMs = 0;
    QStringList gifHosts;
    // Real time for a gateway that was given none.
    std::unique_ptr<platform::SystemClock> ownClock;
    std::unique_ptr<VelkClock> ownVelkClock;
    const VelkClock* clock = nullptr;
    platform::TimerFactory* timers = nullptr;
    bool closed = false;

    bool sessionValid() const { return session && session->valid(*clock); }
    bool current() const { return !closed && sessionValid() && actionAllowed && actionAllowed(); }
    bool allowedNow(QByteArrayView method) const
    {
        if (method != QByteArrayView("GET")) {
            return current();
        }
        if (closed || !sessionValid()) {
            return false;
        }
        const std::function<bool()>& check = isSessionCurrent ? isSessionCurrent : actionAllowed;
        return check && check();
    }
};

namespace admission_detail {

constexpr qint64 maxSetupBytes = 65'536;
constexpr qint64 serverTimeWindowMs = 30'000;

// The query's pairs as the URL names them, repeats kept, keys and values decoded.
class QueryPairs {
public:
    explicit QueryPairs(const QUrl& url)
    {
        if (url.hasQuery()) {
            _pairs = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        }
    }

    bool isEmpty() const { return _pairs.isEmpty(); }
    qsizetype size() const { return _pairs.size(); }
    const QList<std::pair<QString, QString>>& pairs() const { return _pairs; }

    qsizetype count(QStringView key) const
    {
        return std::count_if(_pairs.begin(), _pairs.end(), [key](const auto& pair) { return pair.first == key; });
    }
    // The value of a parameter named exactly once; nothing otherwise.
    std::optional<QString> single(QStringView key) const
    {
        std::optional<QString> found;
        for (const auto& [name, value] : _pairs) {
            if (name == key) {
                if (found) {
                    return std::nullopt;
                }
                found = value;
            }
        }
        return found;
    }
    bool eachOnce() const
    {
        QSet<QString> seen;
        for (const auto& pair : _pairs) {
            if (seen.contains(pair.first)) {
                return false;
            }
            seen.insert(pair.first);
        }
        return true;
    }
    bool keysWithin(std::initializer_list<QStringView> keys) const
    {
        return std::all_of(_pairs.begin(), _pairs.end(), [keys](const auto& pair) {
            return std::find(keys.begin(), keys.end(), QStringView(pair.first)) != keys.end();
        });
    }
    // Named at least once, and every time with one of `allowed`.
    bool everyValueIn(QStringView key, const QStringList& allowed) const
    {
        bool named = false;
        for (const auto& [name, value] : _pairs) {
            if (name == key) {
                if (!allowed.contains(value)) {
                    return false;
                }
                named = true;
            }
        }
        return named;
    }

private:
    QList<std::pair<QString, QString>> _pairs;
};

const QSet<QString>& freeReadPaths()
{
    static const QSet<QString> paths{
        QStringLiteral("/api/scale-up"), QStringLiteral("/api/affiliates"),
        QStringLiteral("/api/affiliates/payout-details"), QStringLiteral("/api/order-flow"),
        QStringLiteral("/api/smart-calendar"), QStringLiteral("/api/bots/presets"), QStringLiteral("/api/account"),
        QStringLiteral("/api/account/deletion"), QStringLiteral("/api/billing"), QStringLiteral("/api/accounts/setup"),
        QStringLiteral("/api/accounts/summary"), QStringLiteral("/api/accounts/provision"),
        QStringLiteral("/api/account-insights"), QStringLiteral("/api/bots"), QStringLiteral("/api/bots/remote"),
        QStringLiteral("/api/bots/suite"), QStringLiteral("/api/tessary"), QStringLiteral("/api/broker-symbols"),
        QStringLiteral("/api/journal"), QStringLiteral("/api/mt5"), QStringLiteral("/api/workspace"),
        QStringLiteral("/api/trading"), QStringLiteral("/api/trading/stream"), QStringLiteral("/api/market"),
        QStringLiteral("/api/mobile/chart"), QStringLiteral("/api/mobile/review"),
        QStringLiteral("/api/account/notifications"), QStringLiteral("/api/activity"),
        QStringLiteral("/api/activity/preferences"), QStringLiteral("/api/quenzar-feed"), QStringLiteral("/api/chat"),
        QStringLiteral("/api/chat/socket"), QStringLiteral("/api/chat/channel")};
    return paths;
}

const QSet<QString>& freeWritePaths()
{
    static const QSet<QString> paths{
        QStringLiteral("/api/mobile/chart"), QStringLiteral("/api/mobile/research"), QStringLiteral("/api/journal"),
        QStringLiteral("/api/account"), QStringLiteral("/api/activity"), QStringLiteral("/api/activity/preferences"),
        QStringLiteral("/api/account/notifications"), QStringLiteral("/api/accounts")};
    return paths;
}

// The scale-up planner and the affiliate pages save through these; a query
// would widen what they may reach, so none is allowed.
const QSet<QString>& memberToolWritePaths()
{
    static const QSet<QString> paths{QStringLiteral("/api/scale-up"), QStringLiteral("/api/affiliates"),
                                     QStringLiteral("/api/affiliates/payout-details")};
    return paths;
}

const QSet<QString>& patchPaths()
{
    static const QSet<QString> paths{QStringLiteral("/api/account"), QStringLiteral("/api/account/notifications"),
                                     QStringLiteral("/api/activity"), QStringLiteral("/api/activity/preferences")};
    return paths;
}

const QStringList& workspaceKeys()
{
    static const QStringList keys{
        QStringLiteral("preferences"), QStringLiteral("workspace"), QStringLiteral("layouts"),
        QStringLiteral("chart-settings"), QStringLiteral("chart-drawings:XAU_USD"),
        QStringLiteral("chart-drawings:EUR_USD"), QStringLiteral("chart-drawings:GBP_USD"),
        QStringLiteral("chart-drawings:USD_JPY")};
    return keys;
}

bool optionalKey(const QueryPairs& query, QStringView key, bool (*check)(const QString&))
{
    const qsizetype times = query.count(key);
    return times == 0 || (times == 1 && check(*query.single(key)));
}

// A read of a pending account replacement or removal, which may name another
// account of the member in its `accountId`.
bool accountChangeRead(QStringView path, const QueryPairs& query)
{
    if (!query.eachOnce()) {
        return false;
    }
    const std::optional<QString> accountId = query.single(u"accountId");
    if (!accountId || !gateway::isAccountKey(*accountId) || !optionalKey(query, u"requestId", gateway::isUuid)) {
        return false;
    }
    if (path == u"/api/accounts/replacement") {
        return query.keysWithin({u"accountId", u"targetId", u"requestId"})
            && optionalKey(query, u"targetId", gateway::isAccountKey);
    }
    return query.keysWithin({u"accountId", u"requestId"});
}

bool accountChangeReadPath(QByteArrayView method, QStringView path)
{
    return method == QByteArrayView("GET")
        && (path == u"/api/accounts/replacement" || path == u"/api/accounts/removal");
}

bool admittedRead(const QString& path, const QUrl& url, const QueryPairs& query)
{
    if (freeReadPaths().contains(path)) {
        return true;
    }
    if (accountChangeReadPath("GET", path)) {
        return accountChangeRead(path, query);
    }
    if (path == u"/api/custom-velk") {
        const std::optional<QString> view = query.single(u"view");
        if (!query.eachOnce() || !view) {
            return false;
        }
        if (*view == u"profile") {
            return query.keysWithin({u"view", u"accountId"});
        }
        return *view == u"public-profile" && query.keysWithin({u"view", u"accountId", u"handle"});
    }
    if (path == u"/api/fund") {
        if (query.isEmpty()) {
            return true;
        }
        const std::optional<QString> view = query.single(u"view");
        const std::optional<QString> id = query.single(u"id");
        return query.size() == 2 && view && id && (*view == u"picture" || *view == u"application")
            && gateway::isUuid(*id);
    }
    if (path == u"/api/academy") {
        return !url.hasQuery() || url.query(QUrl::FullyEncoded) == u"pass=1";
    }
    if (path == u"/api/activity/push") {
        static const QStringList platforms{QStringLiteral("ios"), QStringLiteral("android")};
        return query.everyValueIn(u"platform", platforms);
    }
    return false;
}

bool mediaUploadPath(QStringView path)
{
    return path == u"/api/quenzar-feed/media" || path == u"/api/chat/media";
}

// Step 8: the method, path and query lists, with the body rules.
bool admittedByLists(const GatewayBodyInput& input, const QUrl& url, const QueryPairs& query, bool upload,
                     GatewayBodyRule rule)
{
    const QString path = input.path.toString();
    if (input.method == QByteArrayView("GET")) {
        return admittedRead(path, url, query);
    }
    if (input.method == QByteArrayView("POST")) {
        if (freeWritePaths().contains(path)) {
            return true;
        }
        if (memberToolWritePaths().contains(path)) {
            return !url.hasQuery();
        }
        if (path == u"/api/trading") {
            return input.account != nullptr;
        }
        return rule != GatewayBodyRule::none;
    }
    if (input.method == QByteArrayView("PUT")) {
        if (mediaUploadPath(path)) {
            return upload && query.keysWithin({u"upload", u"part"});
        }
        return path == u"/api/workspace" && query.everyValueIn(u"key", workspaceKeys());
    }
    if (input.method == QByteArrayView("PATCH")) {
        return patchPaths().contains(path);
    }
    if (input.method == QByteArrayView("DELETE")) {
        return rule != GatewayBodyRule::none;
    }
    return false;
}

bool declaredBytes(const HttpRequest& request)
{
    const QList<QByteArray> types = request.headers.values("Content-Type");
    return types.size() == 1 && types.first() == "application/octet-stream";
}

// A media upload part: bytes sent with a PUT to one of the two media paths.
// The declared type alone exempts nothing; sent anywhere else the body is
// read and checked like any other.
bool isUpload(const HttpRequest& request, QStringView path)
{
    return request.method == QByteArrayView("PUT") && mediaUploadPath(path) && declaredBytes(request);
}

// The body as the rules read it: empty for an upload part (never decoded) and
// for an empty body, else the decoded object (anything else reads as empty).
// Bytes that are not JSON where a JSON body is expected are not admitted.
Json bodyMap(const HttpRequest& request, bool upload)
{
    if (upload || !request.body || request.body->isEmpty()) {
        return Json::object();
    }
    if (declaredBytes(request)) {
        try {
            return models::object(models::decodeJson(*request.body));
        } catch (const models::JsonDecodeError&) {
            throw VelkApiError(gatewayNotAdmitted, 403);
        }
    }
    return models::object(models::decodeJson(*request.body));
}

// Steps 6 to 8 of the MT5 set-up read: the service confirms that this very
// account may submit its connection now.
bool setupConfirmed(const Json& reading, const VelkAccount& account,
                    qint64 nowMillis)
{
    // The service's time may be anywhere in the 64-bit range: compared, never subtracted.
    const std::optional<qint64> serverTime = account_api::wholeNumber(models::field(reading, "serverTime"));
    if (!serverTime || *serverTime <= nowMillis - serverTimeWindowMs || *serverTime >= nowMillis + serverTimeWindowMs) {
        return false;
    }
    using models::field;
    using models::isTrue;
    if (!gateway::sameText(field(reading, "login"), account.login())
        || !gateway::sameText(field(reading, "server"), account.server())
        || !gateway::sameText(field(reading, "broker"), account.broker()) || !isTrue(reading, "approved")
        || !isTrue(reading, "serviceReady") || !isTrue(reading, "setupCanSubmit")
        || !models::isText(field(reading, "setupAvailability"), "ready") || !field(reading, "connection").is_null()) {
        return false;
    }
    const Json& state = field(reading, "setupState");
    if (state.is_null()) {
        return true;
    }
    return models::isText(state, "cancelled") && isTrue(reading, "setupCanRetry");
}

} // namespace admission_detail

namespace {

VelkApiError sessionChanged(QByteArrayView method)
{
    return VelkApiError(gatewaySessionChanged, method == QByteArrayView("GET") ? 409 : 0);
}

// A reply handed to the caller in place of the inner one: the same status,
// reason, length and request, the headers without Set-Cookie, and a body that
// flows only while the request still belongs to the current session.
class GatewayReply final : public HttpReply {
public:
    GatewayReply(std::unique_ptr<HttpReply> inner, std::shared_ptr<const FamiliarGatewayState> state,
                 QByteArray method)
        : HttpReply(inner->request(), *state->timers), _inner(inner.get())
    {
        HttpHeaders headers = inner->headers();
        headers.remove("set-cookie");
        setHead(inner->status(), inner->reasonPhrase(), std::move(headers), inner->contentLength());
        pump(QPointer<GatewayReply>(this), std::move(inner), std::move(state), std::move(method));
    }
    ~GatewayReply() override
    {
        // The pump holds the inner reply; the abort ends it.
        if (_inner) {
            _inner->abort();
        }
    }

protected:
    void stopTransfer() override
    {
        if (_inner) {
            _inner->abort();
        }
    }

private:
    static QCoro::Task<void> pump(QPointer<GatewayReply> self, std::unique_ptr<HttpReply> inner,
                                  std::shared_ptr<const FamiliarGatewayState> state, QByteArray method)
    {
        for (;;) {
            std::optional<QByteArray> chunk;
            // The inner reply's failure passes on as it came.
            std::exception_ptr failure;
            try {
                chunk = co_await inner->readChunk(-1);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self) {
                co_return;
            }
            if (failure) {
                self->_inner = nullptr;
                self->fail(failure);
                co_return;
            }
            if (!chunk) {
                self->_inner = nullptr;
                self->completeBody();
                co_return;
            }
            if (!state->allowedNow(method)) {
                self->_inner = nullptr;
                inner->abort();
                // The caller reads the same refusal as for a reply cut off at its head.
                self->fail(std::make_exception_ptr(sessionChanged(method)));
                co_return;
            }
            self->appendBody(*chunk);
        }
    }

    HttpReply* _inner;
};

QCoro::Task<bool> setupReady(std::shared_ptr<const FamiliarGatewayState> state,
                             std::shared_ptr<platform::HttpClient> inner, QUrl url)
{
    const VelkAccount& account = *state->account;
    HttpRequest read;
    read.url = std::move(url);
    read.headers.append("Accept", "application/json");
    read.headers.append("Cookie", state->cookieHeader);
    read.headers.append("Origin", state->originHeader);
    read.headers.append("x-velk-account-id", account.id().toUtf8());
    const qint64 waitLimit = state->setupWaitLimitMs;
    try {
        std::unique_ptr<HttpReply> reply = co_await inner->send(std::move(read), state->setupHeadLimitMs);
        if (reply->status() != 200) {
            reply->abort();
            co_return false;
        }
        // Each wait for data has its own limit, and the size is capped as it
        // grows, so a slow or endless body is never held whole.
        QByteArray body;
        for (;;) {
            std::optional<QByteArray> chunk = co_await reply->readChunk(waitLimit);
            if (!chunk) {
                break;
            }
            if (body.size() + chunk->size() > admission_detail::maxSetupBytes) {
                reply->abort();
                co_return false;
            }
            body.append(*chunk);
        }
        const Json reading = models::object(models::decodeJson(body));
        if (!state->current()) {
            co_return false;
        }
        const bool confirmed = admission_detail::setupConfirmed(reading, account, state->clock->nowMillis());
        co_return confirmed;
    } catch (const HttpError&) {
        co_return false;
    } catch (const models::JsonDecodeError&) {
        co_return false;
    }
}

} // namespace

FamiliarSessionClient::FamiliarSessionClient(std::optional<VelkAccount> account,
                                             std::unique_ptr<platform::HttpClient> lent,
                                             std::function<bool()> actionAllowed,
                                             std::shared_ptr<const AuthSession> session,
                                             FamiliarSessionOptions options)
    : _state(std::make_shared<FamiliarGatewayState>())
{
    FamiliarGatewayState& state = *_state;
    state.account = std::move(account);
    state.actionAllowed = std::move(actionAllowed);
    state.isSessionCurrent = std::move(options.isSessionCurrent);
    state.session = std::move(session);
    state.enrollmentOnly = options.enrollmentOnly;
    state.origin = options.origin;
    state.originHeader = state.origin.header().toUtf8();
    if (state.session) {
        state.cookieHeader = state.session->credential().header().toUtf8();
    }
    state.setupHeadLimitMs = options.setupHeadLimitMs;
    state.setupWaitLimitMs = options.setupWaitLimitMs;
    state.gifHosts = std::move(options.gifHosts);
    if (!options.clock || !options.timers) {
        state.ownClock = std::make_unique<platform::SystemClock>();
    }
    if (!options.clock) {
        state.ownVelkClock = std::make_unique<VelkClock>(*state.ownClock);
    }
    state.clock = options.clock ? options.clock : state.ownVelkClock.get();
    state.timers = options.timers ? options.timers : state.ownClock.get();
    if (lent) {
        _inner = std::move(lent);
    } else {
        _inner = std::make_shared<platform::NetworkHttpClient>(*state.timers);
    }
}

FamiliarSessionClient::~FamiliarSessionClient()
{
    // Replies still out see a closed gateway and stop passing data on.
    _state->closed = true;
}

bool FamiliarSessionClient::current() const
{
    return _state->current();
}

bool FamiliarSessionClient::allowedNow(QByteArrayView method) const
{
    return _state->allowedNow(method);
}

bool FamiliarSessionClient::isClosed() const
{
    return _state->closed;
}

void FamiliarSessionClient::close()
{
    _state->closed = true;
    _inner->close();
}

FamiliarSessionClient::Admission FamiliarSessionClient::admit(HttpRequest& request) const
{
    using namespace admission_detail;
    const FamiliarGatewayState& state = *_state;
    const bool upload = isUpload(request, request.url.path(QUrl::FullyDecoded));
    const Json body = bodyMap(request, upload);
    const QByteArray method = request.method;
    const QUrl& url = request.url;
    const std::optional<VelkAccount>& account = state.account;
    const VelkApiError reopen(gatewayReopenAccount, 409);

    // Steps 1 to 7: the session, the service origin, a plain address, the
    // session's cookie and no other account.
    if (!state.allowedNow(method)) {
        throw reopen;
    }
    if (url.scheme() != state.origin.scheme() || !state.origin.sameOrigin(url)) {
        throw reopen;
    }
    if (url.hasFragment() || !url.userInfo().isEmpty() || url.authority(QUrl::FullyEncoded).contains(u'@')) {
        throw reopen;
    }
    const QList<QByteArray> cookies = request.headers.values("Cookie");
    if (cookies.size() != 1 || cookies.first() != state.cookieHeader) {
        throw reopen;
    }
    const QString path = url.path(QUrl::FullyDecoded);
    const QueryPairs query(url);
    // Every naming counts: the service may read any one of them.
    if (!accountChangeReadPath(method, path)) {
        for (const auto& [key, value] : query.pairs()) {
            if (key == u"accountId" && (!account || value != account->id())) {
                throw reopen;
            }
        }
    }
    for (const QByteArray& named : request.headers.values("x-velk-account-id")) {
        // Compared as bytes: a decoded header would lose a leading byte-order mark.
        if (!account || named != account->id().toUtf8()) {
            throw reopen;
        }
    }

    // Steps 8 and 9: the lists and the enrolment narrowing.
    const std::optional<QByteArray> origin = request.headers.value("Origin");
    const GatewayBodyInput input{method,
                                 path,
                                 url.hasQuery(),
                                 origin && *origin == state.originHeader,
                                 body,
                                 account ? &*account : nullptr,
                                 state.session->identity().id,
                                 state.enrollmentOnly,
                                 state.gifHosts};
    const GatewayBodyRule rule = gatewayBodyRule(input);
    if (!admittedByLists(input, url, query, upload, rule)) {
        throw VelkApiError(gatewayNotAdmitted, 403);
    }
    if (state.enrollmentOnly
        && !((path == u"/api/account" || path == u"/api/account/deletion")
             && (method == QByteArrayView("GET") || method == QByteArrayView("POST")))) {
        throw VelkApiError(gatewayNotAdmitted, 403);
    }

    // Step 10: the body names no other account, except in the two requests
    // that exist to name another account of the member.
    const bool namesOtherAccounts
        = rule == GatewayBodyRule::accountReplacement || rule == GatewayBodyRule::accountRemoval;
    if (!upload && !body.empty() && !namesOtherAccounts) {
        const Json& named = models::field(body, "accountId");
        if (!named.is_null() && !(account && gateway::sameText(named, account->id()))) {
            throw VelkApiError(gatewayAccountChanged, 409);
        }
    }

    // Step 11 needs nothing here: no client of the program follows redirects.
    // Step 12: the hosted account on everything admitted.
    if (account) {
        request.headers.set("x-velk-account-id", account->id().toUtf8());
    }
    return Admission{rule == GatewayBodyRule::mt5Connect};
}

QCoro::Task<std::unique_ptr<HttpReply>> FamiliarSessionClient::send(HttpRequest request, qint64 headTimeoutMs)
{
    const Admission admission = admit(request);
    // The caller keeps the gateway while it sends; the state and client are
    // held here anyway, since replies may outlive it.
    std::shared_ptr<const FamiliarGatewayState> state = _state;
    std::shared_ptr<platform::HttpClient> inner = _inner;
    const QByteArray method = request.method;
    if (admission.setupRead) {
        const QUrl url = request.url;
        QCoro::Task<bool> reading = setupReady(state, inner, url);
        const bool ready = co_await std::move(reading);
        if (!ready || !state->current()) {
            throw VelkApiError(gatewaySetupNotConfirmed, 409, true);
        }
    }
    std::unique_ptr<HttpReply> reply = co_await inner->send(std::move(request), headTimeoutMs);
    if (!state->allowedNow(method)) {
        // The body is dropped unread.
        reply->abort();
        throw sessionChanged(method);
    }
    std::unique_ptr<HttpReply> passed = std::make_unique<GatewayReply>(std::move(reply), state, method);
    co_return passed;
}

} // namespace velk::app
