#pragma once

#include "app/auth/session_records.h"
#include "app/auth/velk_transport.h"
#include "workspace/core/models/json.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace velk::app {

// The service's public sign-in settings.
struct AuthSettings {
    bool verificationRequired = false;      // a captcha token must accompany sign-in, sign-up and e-mail actions
    bool recoveryAvailable = false;         // password recovery can be requested
    bool verificationMailAvailable = false; // a verification e-mail can be requested

    // Requires the booleans "verificationRequired", "emailVerificationRequired",
    // "recoveryAvailable" and "verificationMailAvailable" (the second is not
    // kept); throws FormatError "Invalid authentication settings" otherwise.
    static AuthSettings fromJson(const Json& map);

    bool operator==(const AuthSettings&) const = default;
};

// What the authentication controller needs from the service. Every operation
// fails with AuthFailure, or with the format errors named on VelkAuthApi.
class AuthApi {
public:
    virtual ~AuthApi() = default;

    virtual QCoro::Task<AuthSettings> settings() = 0;
    // A display name means sign-up, none a sign-in. Nothing when a sign-up waits
    // for the member to verify the e-mail address.
    virtual QCoro::Task<std::optional<AuthSession>> authenticate(QString captcha, QString email,
                                                                 std::optional<QString> name, QString password) = 0;
    // The service's current view of the session, possibly with a renewed cookie.
    virtual QCoro::Task<AuthSession> verify(AuthSession session) = 0;
    virtual QCoro::Task<void> revoke(AuthSession session) = 0;
    virtual QCoro::Task<void> sendVerification(QString email, QString captcha) = 0;
    virtual QCoro::Task<void> recover(QString email, QString captcha) = 0;
};

// The account app's client of the service's authentication endpoints. It adds
// the request bodies, reads the replies and checks the identity a session
// cookie stands for; sending, limits and error sentences are the transport's.
// Keeps no state; the transport must outlive it and its requests.
class VelkAuthApi final : public AuthApi {
public:
    explicit VelkAuthApi(VelkTransport& transport) : _transport(&transport) {}

    // GET "/api/mobile/auth-settings" without credential.
    QCoro::Task<AuthSettings> settings() override;
    // Fails with AuthFailure "No secure session was returned. Verify your
    // email, then sign in again." when a reply that should open a session sets
    // no session cookie, and with FormatError "Invalid session cookie" when the
    // cookie is not acceptable.
    QCoro::Task<std::optional<AuthSession>> authenticate(QString captcha, QString email, std::optional<QString> name,
                                                         QString password) override;
    QCoro::Task<AuthSession> verify(AuthSession session) override;
    // POST "/api/auth/sign-out" with {}; the reply is not read.
    QCoro::Task<void> revoke(AuthSession session) override;
    QCoro::Task<void> sendVerification(QString email, QString captcha) override;
    QCoro::Task<void> recover(QString email, QString captcha) override;

    // Longest time ahead a session's expiry may lie.
    static constexpr qint64 maxSessionAheadMs = 691'200'000; // 8 days

private:
    // Asks the service which member `credential` belongs to and trusts the
    // answer only when it is a verified member with the expected e-mail (and
    // id, when given) and a sensible expiry. Failures are AuthFailure 401.
    QCoro::Task<AuthSession> verifyCredential(SessionCredential credential, QString email,
                                              std::optional<QString> expectedUserId);

    VelkTransport* _transport;
};

} // namespace velk::app
