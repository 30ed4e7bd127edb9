/*
 * Sends one permitted request to the service and reduces whatever happens to a decoded JSON object
 * or a failure with a sentence to show. request() checks and builds everything before the first
 * wait, exchange() does the waiting and judges the reply, and serviceFailure() words an error
 * reply. Exceptions from the network and the decoder are translated in request() alone, so
 * exchange() may let them pass. After a wait the transport may be gone, so code past that point
 * goes through the weak handle and not through members.
 */
#include "app/auth/velk_transport.h"

#include "app/auth/auth_errors.h"

#include <QUrlQuery>

namespace velk::app {

namespace {

const QString unsupported = QStringLiteral("This Velk request is not supported.");
const QString tooLargeToSave = QStringLiteral("These settings are too large to save.");
const QString redirected = QStringLiteral("Authentication redirected unexpectedly. Please retry from Velk.");
const QString oversized = QStringLiteral("Authentication returned an invalid response.");
const QString sessionExpired = QStringLiteral("Your session expired. Sign in again.");
const QString timedOut = QStringLiteral("Velk did not respond in time. Check your connection before trying again.");
const QString malformed = QStringLiteral("Velk returned an invalid authentication response.");
const QString unreachable = QStringLiteral("Could not reach Velk securely. Check your internet connection.");

// A reply that is not one JSON object.
struct MalformedReply {};

// The chart path is matched first and gets 8 MiB whatever its class; other paths get 512 KiB in
// the account class and 64 KiB outside it.
qint64 bodyLimit(const QString& path, PathClass pathClass)
{
    if (path == QLatin1String("/api/mobile/chart")) {
        return 8 * 1024 * 1024;
    }
    return pathClass == PathClass::account ? 512 * 1024 : 64 * 1024;
}

// The transport behind `owner`, or the closed client's failure once it is gone.
std::shared_ptr<const VelkTransport> stillThere(const std::weak_ptr<const VelkTransport>& owner, const QUrl& url)
{
    // The handle has an empty deleter, so locking it tells whether the transport still exists but
    // does not keep it alive. Use the result at once, with no co_await in between.
    std::shared_ptr<const VelkTransport> transport = owner.lock();
    if (!transport) {
        throw platform::clientClosed(url);
    }
    return transport;
}

// `client` is used only before the first wait; after every wait the transport
// is looked up again through `owner`.
QCoro::Task<VelkResponse> exchange(platform::HttpClient* client, std::weak_ptr<const VelkTransport> owner,
    platform::HttpRequest request, QString path, PathClass pathClass, int shape, qint64 timeoutMs)
{
    const QUrl url = request.url;
    const std::unique_ptr<platform::HttpReply> reply = co_await client->send(std::move(request), timeoutMs);
    {
        // The date is read before the status is judged, so redirects and error replies correct the
        // clock too. The arrival time is taken here, before the body is read, because a slow body
        // would otherwise count as clock error.
        VelkClock& clock = stillThere(owner, url)->clock();
        const std::optional<QByteArray> date = reply->headers().value("date");
        clock.observe(
            date ? std::optional<QString>(QString::fromLatin1(*date)) : std::nullopt, clock.device().nowMillis());
    }
    const int status = reply->status();
    // Redirects are refused by status alone, before any of the body is read.
    if (status >= 300 && status <= 399) {
        throw AuthFailure(redirected);
    }
    QByteArray bytes;
    try {
        bytes = co_await reply->readAll(bodyLimit(path, pathClass), timeoutMs);
    } catch (const platform::HttpError& error) {
        // Only an oversized body gets its own sentence here; other HTTP errors go on to request(),
        // which tells timeouts from the rest.
        if (error.kind() == platform::HttpError::Kind::tooLarge) {
            throw AuthFailure(oversized);
        }
        throw;
    }
    // A reply that nobody is left to receive is not a success.
    stillThere(owner, url);
    // An empty body stays {}: a success without data for a 2xx status, and for an error status a
    // reply without a code, which serviceFailure() then words by its status.
    Json data = Json::object();
    if (!bytes.isEmpty()) {
        try {
            data = models::decodeJson(bytes);
        } catch (const models::JsonDecodeError&) {
            throw MalformedReply{};
        }
    }
    // A bare null decodes without error and here means there is no session. This has to come
    // before the object check, which would report it as a malformed reply. The failure carries 401
    // whatever status was received.
    if (path == QLatin1String("/api/auth/get-session") && data.is_null()) {
        throw AuthFailure(sessionExpired, QString(), 401);
    }
    if (!data.is_object()) {
        throw MalformedReply{};
    }
    if (status >= 200 && status <= 299) {
        co_return VelkResponse{std::move(data), reply->headers().toLowerCaseMap()};
    }
    // Decoding came first, so an error reply whose body is, say, an HTML page ends as a malformed
    // reply and never gets here.
    throw serviceFailure(data, status, shape);
}

} // namespace

// The empty deleter matters: the handle points at this object itself, so a normal one would delete
// the transport a second time when the member is destroyed.
VelkTransport::VelkTransport(
    platform::HttpClient& client, VelkClock& clock, platform::ServiceOrigin origin, qint64 timeoutMs)
    : _client(&client)
    , _clock(&clock)
    , _origin(std::move(origin))
    , _timeoutMs(timeoutMs)
    , _handle(this, [](const VelkTransport*) {})
{
}

QCoro::Task<VelkResponse> VelkTransport::request(TransportRequest request) const
{
    // The shape is worked out once and then decides three things: whether the request is allowed,
    // whether the size limit applies and how an error reply is worded. Without a body it is 0.
    const int shape = request.body ? actionShapeOf(request.method, request.path, *request.body) : 0;
    if (!requestAllowed(request, shape)) {
        throw AuthFailure(unsupported);
    }
    platform::HttpRequest http;
    http.method = request.method.toLatin1();
    QList<std::pair<QString, QString>> query;
    for (auto item = request.query.constBegin(); item != request.query.constEnd(); ++item) {
        query.append({item.key(), item.value()});
    }
    http.url = _origin.url(request.path, platform::encodedQuery(query));
    http.headers.append("Accept", "application/json");
    http.headers.append("Origin", _origin.header().toUtf8());
    if (request.credential) {
        http.headers.append("Cookie", request.credential->header().toUtf8());
    }
    if (!request.captcha.isEmpty()) {
        http.headers.append("x-captcha-response", request.captcha.toUtf8());
    }
    if (request.body) {
        QByteArray body;
        try {
            body = models::encodeJson(*request.body);
        } catch (const Json::exception&) {
            // Text that is not valid UTF-8 cannot be sent as JSON.
            throw AuthFailure(unsupported);
        }
        // Counts bytes of the encoded body, not characters: 12,000 pass and 12,001 fail. A body
        // with shape 0 is not limited here.
        if (shape != 0 && body.size() > 12'000) {
            throw AuthFailure(tooLargeToSave);
        }
        http.headers.append("Content-Type", "application/json; charset=utf-8");
        http.body = std::move(body);
    }

    try {
        // The members are read before exchange() first waits and are not touched again after it.
        // Awaiting inside the try is what brings failures from the waits to the handlers below.
        VelkResponse response = co_await exchange(
            _client, _handle, std::move(http), request.path, pathClassOf(request.path), shape, _timeoutMs);
        co_return response;
    } catch (const AuthFailure&) {
        // Must stay ahead of the catch-all, which would replace sentences such as the expired
        // session with the unreachable one.
        throw;
    } catch (const platform::HttpError& error) {
        throw ConnectionFailure(error.kind() == platform::HttpError::Kind::timeout ? timedOut : unreachable);
    } catch (const MalformedReply&) {
        throw AuthFailure(malformed);
    } catch (...) {
        throw ConnectionFailure(unreachable);
    }
}

// Picks the first match in a set order: a known code, the service's own text for actions that
// allow it, the status, then a general sentence. A 429 with the code CAPTCHA_FAILED therefore asks
// for a new verification and does not mention too many attempts. Code and status go into the
// failure in each case.
AuthFailure serviceFailure(const Json& reply, int status, int shape)
{
    QString code;
    // A code that is missing or not a string leaves the text empty, which matches no entry of the
    // table.
    if (const auto found = reply.find("code"); found != reply.end() && found->is_string()) {
        code = models::qText(found->get<std::string>());
    }
    static const QMap<QString, QString> codeSentences = {
        {QStringLiteral("EMAIL_NOT_VERIFIED"),
         QStringLiteral("Verify your email before signing in. Open the link in your inbox, then return here.")},
        {QStringLiteral("INVALID_EMAIL_OR_PASSWORD"), QStringLiteral("The email or password was not accepted.")},
        {QStringLiteral("RESERVED_EMAIL"), QStringLiteral("Sign in to this existing account instead of creating a new one.")},
        {QStringLiteral("EMAIL_VERIFICATION_UNAVAILABLE"),
         QStringLiteral("Email verification is temporarily unavailable. Please try again later.")},
        {QStringLiteral("PASSWORD_RECOVERY_UNAVAILABLE"), QStringLiteral("Password recovery is temporarily unavailable.")},
        {QStringLiteral("INVALID_VERIFICATION"), QStringLiteral("Complete a fresh security verification and try again.")},
        {QStringLiteral("VERIFICATION_FAILED"), QStringLiteral("Complete a fresh security verification and try again.")},
        {QStringLiteral("CAPTCHA_FAILED"), QStringLiteral("Complete a fresh security verification and try again.")},
    };
    if (const auto sentence = codeSentences.constFind(code); sentence != codeSentences.constEnd()) {
        return AuthFailure(*sentence, code, status);
    }
    if (isServiceTextAction(shape)) {
        if (const auto error = reply.find("error"); error != reply.end() && error->is_string()) {
            const QString text = models::qText(error->get<std::string>());
            // An empty text would show no sentence at all; the fallbacks below say more.
            if (text.size() <= 400 && !text.trimmed().isEmpty()) {
                return AuthFailure(text, code, status);
            }
        }
    }
    if (status == 429) {
        return AuthFailure(QStringLiteral("Too many attempts. Wait a minute before trying again."), code, status);
    }
    if (status == 401) {
        return AuthFailure(QStringLiteral("Your session is no longer valid. Sign in again."), code, status);
    }
    // Conflict and rejection are worded for settings actions only; a 409 to another request falls
    // through to the general sentence.
    if (isSettingsAction(shape) && status == 409) {
        return AuthFailure(
            QStringLiteral("The account, saved rules or broker state changed. Refresh and review before continuing."),
            code, status);
    }
    if (isSettingsAction(shape) && status == 400) {
        return AuthFailure(QStringLiteral("Velk did not accept these settings. Review the rules and account limits."),
                           code, status);
    }
    return AuthFailure(QStringLiteral("Velk could not complete this request. Please try again."), code, status);
}

} // namespace velk::app
