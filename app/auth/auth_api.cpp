/*
 * Turns each account operation into one or two HTTP requests and reduces the replies to settings,
 * sessions or failures. A sign-in or sign-up reply only yields a cookie credential;
 * verifyCredential() then asks the service who that credential belongs to, and no AuthSession is
 * built without that check. verify() runs the same check for a session that already exists, with
 * the member id as an extra condition. Requests go through the transport given at construction,
 * whose origin and clock also serve to read cookies and judge expiry.
 */
#include "app/auth/auth_api.h"

#include "app/auth/auth_errors.h"

namespace velk::app {

namespace {

const QString invalidSettings = QStringLiteral("Invalid authentication settings");
const QString noSession = QStringLiteral("No secure session was returned. Verify your email, then sign in again.");
const QString unverifiedMember = QStringLiteral("Sign in again with a verified email address.");
const QString identityMismatch = QStringLiteral("The session identity could not be verified. Sign in again.");

// Both limits count UTF-16 units. A longer display name is shortened, while a longer user id makes
// the whole identity unacceptable.
constexpr qsizetype maxDisplayName = 100;
constexpr qsizetype maxUserId = 128;

// Needs a JSON string, since get_ref throws on another type; callers test with isString() first.
QString text(const Json& value)
{
    return models::qText(value.get_ref<const std::string&>());
}

std::string utf8(const QString& value)
{
    return value.toStdString();
}

// The pointer refers into `object` and is valid only as long as that lives. A key holding JSON
// null gives a non-null pointer, so callers test the type as well as the pointer.
const Json* member(const Json& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool isString(const Json* value)
{
    return value != nullptr && value->is_string();
}

// The first `length` characters, without leaving half of a surrogate pair.
QString cut(const QString& value, qsizetype length)
{
    if (value.size() <= length) {
        return value;
    }
    QString head = value.left(length);
    // With length 100 and a surrogate pair in units 100 and 101, left(100) ends in the high half
    // and the result shrinks to 99 units. back() needs a non-empty string, so `length` must be at
    // least 1.
    if (head.back().isHighSurrogate()) {
        head.chop(1);
    }
    return head;
}

TransportRequest emailAction(const char* path, const QString& email, const QString& captcha)
{
    TransportRequest request;
    request.path = QString::fromLatin1(path);
    request.method = QStringLiteral("POST");
    Json body = Json::object();
    body["email"] = utf8(email);
    request.body = std::move(body);
    request.captcha = captcha;
    return request;
}

} // namespace

AuthSettings AuthSettings::fromJson(const Json& map)
{
    if (!map.is_object()) {
        throw FormatError(invalidSettings);
    }
    // A missing key and a value of another type, such as null, 1 or "true", are refused alike;
    // there is no fallback to the struct's defaults.
    const auto flag = [&](const char* key) {
        const Json* value = member(map, key);
        if (value == nullptr || !value->is_boolean()) {
            throw FormatError(invalidSettings);
        }
        return value->get<bool>();
    };
    AuthSettings settings;
    settings.verificationRequired = flag("verificationRequired");
    // Called only for its throw when the key is absent or not a boolean.
    flag("emailVerificationRequired");
    settings.recoveryAvailable = flag("recoveryAvailable");
    settings.verificationMailAvailable = flag("verificationMailAvailable");
    return settings;
}

QCoro::Task<AuthSettings> VelkAuthApi::settings()
{
    VelkTransport* transport = _transport;
    TransportRequest request;
    request.path = QStringLiteral("/api/mobile/auth-settings");
    const VelkResponse response = co_await transport->request(std::move(request));
    co_return AuthSettings::fromJson(response.data);
}

// The presence of `name` picks the endpoint and adds the name to the body; the rest of the request
// is the same for sign-up and sign-in.
QCoro::Task<std::optional<AuthSession>> VelkAuthApi::authenticate(QString captcha, QString email,
                                                                  std::optional<QString> name, QString password)
{
    VelkTransport* transport = _transport;
    Json body = Json::object();
    body["email"] = utf8(email.trimmed());
    // Unlike the e-mail and the name, the password is not trimmed: spaces at its ends are part of
    // it.
    body["password"] = utf8(password);
    body["rememberMe"] = true;
    if (name) {
        body["name"] = utf8(name->trimmed());
    }
    TransportRequest request;
    request.path = name ? QStringLiteral("/api/auth/sign-up/email") : QStringLiteral("/api/auth/sign-in/email");
    request.method = QStringLiteral("POST");
    request.body = std::move(body);
    request.captcha = captcha;
    const VelkResponse response = co_await transport->request(std::move(request));

    if (name) {
        // In this reply the key means that the address still has to be verified, not that a
        // captcha is needed as in AuthSettings. It must be tested before the cookie is looked for,
        // or a waiting sign-up without a cookie would end as the noSession failure.
        const Json* waiting = member(response.data, "verificationRequired");
        if (waiting != nullptr && waiting->is_boolean() && waiting->get<bool>()) {
            co_return std::nullopt;
        }
    }
    std::optional<SessionCredential> credential =
        SessionCredential::fromHeaders(response.headers, transport->origin(), transport->clock());
    if (!credential) {
        throw AuthFailure(noSession);
    }
    // No id is known yet at this point, so the answer is held against the typed e-mail alone.
    co_return co_await verifyCredential(std::move(*credential), email, std::nullopt);
}

// Passing the known id means that a reply for another member is refused even if the e-mail
// matches.
QCoro::Task<AuthSession> VelkAuthApi::verify(AuthSession session)
{
    co_return co_await verifyCredential(session.credential(), session.identity().email, session.identity().id);
}

// Works in two steps: first the reply must have the right shape, then its values must agree with
// each other and with what the caller expects. Each refusal carries status 401, which
// AuthController treats as the end of the session, unlike a transport failure with another status.
QCoro::Task<AuthSession> VelkAuthApi::verifyCredential(SessionCredential credential, QString email,
                                                       std::optional<QString> expectedUserId)
{
    VelkTransport* transport = _transport;
    TransportRequest request;
    request.path = QStringLiteral("/api/auth/get-session");
    request.credential = credential;
    const VelkResponse response = co_await transport->request(std::move(request));

    const Json& data = response.data;
    const Json* user = data.is_object() ? member(data, "user") : nullptr;
    const Json* session = data.is_object() ? member(data, "session") : nullptr;
    if (user == nullptr || !user->is_object() || session == nullptr || !session->is_object()) {
        throw AuthFailure(unverifiedMember, {}, 401);
    }
    const Json* verified = member(*user, "emailVerified");
    const Json* userId = member(*user, "id");
    const Json* userEmail = member(*user, "email");
    const Json* expires = member(*session, "expiresAt");
    if (verified == nullptr || !verified->is_boolean() || !verified->get<bool>() || !isString(userId)
        || !isString(userEmail) || !isString(expires)) {
        throw AuthFailure(unverifiedMember, {}, 401);
    }

    const QString id = text(*userId);
    const QString serviceEmail = text(*userEmail);
    const Json* sessionUser = member(*session, "userId");
    const std::optional<QDateTime> expiresAt = parseIsoDateTime(text(*expires));
    const qint64 now = transport->clock().nowMillis();
    // The order matters: isString(sessionUser) guards the text() call after it, and `expiresAt` is
    // tested before it is dereferenced. E-mails are compared without regard to case. An expiry
    // equal to `now` is refused, while one exactly 691'200'000 ms ahead still passes.
    const bool trusted = !id.isEmpty() && id.size() <= maxUserId && validEmail(serviceEmail)
                         && serviceEmail.toLower() == email.trimmed().toLower() && isString(sessionUser)
                         && text(*sessionUser) == id && (!expectedUserId || *expectedUserId == id) && expiresAt
                         && expiresAt->toMSecsSinceEpoch() > now
                         && expiresAt->toMSecsSinceEpoch() <= now + maxSessionAheadMs;
    if (!trusted) {
        throw AuthFailure(identityMismatch, {}, 401);
    }

    // The service may set a new cookie in this reply. It then replaces the credential that was
    // sent; without one the old credential stays in use.
    std::optional<SessionCredential> renewed =
        SessionCredential::fromHeaders(response.headers, transport->origin(), transport->clock());
    const Json* name = member(*user, "name");
    // A missing or non-string name does not fail the check, it only leaves the display name empty.
    AuthIdentity identity{id, serviceEmail, isString(name) ? cut(text(*name), maxDisplayName) : QString()};
    co_return AuthSession(renewed ? std::move(*renewed) : std::move(credential), std::move(identity), *expiresAt);
}

QCoro::Task<void> VelkAuthApi::revoke(AuthSession session)
{
    VelkTransport* transport = _transport;
    TransportRequest request;
    request.path = QStringLiteral("/api/auth/sign-out");
    request.method = QStringLiteral("POST");
    request.body = Json::object();
    request.credential = session.credential();
    co_await transport->request(std::move(request));
}

QCoro::Task<void> VelkAuthApi::sendVerification(QString email, QString captcha)
{
    VelkTransport* transport = _transport;
    TransportRequest request = emailAction("/api/auth/send-verification-email", email, captcha);
    co_await transport->request(std::move(request));
}

QCoro::Task<void> VelkAuthApi::recover(QString email, QString captcha)
{
    VelkTransport* transport = _transport;
    TransportRequest request = emailAction("/api/auth/request-password-reset", email, captcha);
    co_await transport->request(std::move(request));
}

} // namespace velk::app
