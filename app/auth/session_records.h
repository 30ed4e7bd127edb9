#pragma once

#include "app/auth/velk_clock.h"
#include "workspace/core/platform/service_origin.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

namespace velk::app {

// The two names the service gives its session cookie.
inline const QString sessionCookieName = QStringLiteral("better-auth.session_token");
inline const QString secureSessionCookieName = QStringLiteral("__Secure-better-auth.session_token");

// The session cookie that authorises the account app's requests.
class SessionCredential {
public:
    SessionCredential(QString name, QString value) : _name(std::move(name)), _value(std::move(value)) {}

    QString name() const { return _name; }
    QString value() const { return _value; }

    // One of the two session names, and a value of 1 to 4,096 printable ASCII
    // characters (0x21 to 0x7E) without ";" or ",".
    bool valid() const;
    // "name=value", as sent in the Cookie header.
    QString header() const;

    // The session cookie a reply sets, from its headers (lower-case names, as
    // VelkResponse carries them); nothing when the reply sets none. Throws
    // FormatError "Invalid session cookie" when a session cookie is not
    // acceptable (Secure, HttpOnly, Path "/", the service's own domain, not
    // expired) or when two acceptable ones arrive, and FormatError with the
    // parser's message when one is not a well-formed Set-Cookie value.
    static std::optional<SessionCredential> fromHeaders(const QMap<QString, QString>& headers,
                                                        const platform::ServiceOrigin& origin,
                                                        const VelkClock& clock);

    bool operator==(const SessionCredential&) const = default;

private:
    QString _name;
    QString _value;
};

// Whose session it is, as the service reported it.
struct AuthIdentity {
    QString id;    // 1 to 128 characters
    QString email; // as the service spells it
    QString name;  // at most 100 characters; "" when the service gave none

    bool operator==(const AuthIdentity&) const = default;
};

// A session the service has verified.
class AuthSession {
public:
    AuthSession(SessionCredential credential, AuthIdentity identity, QDateTime expiresAt)
        : _credential(std::move(credential)), _identity(std::move(identity)), _expiresAt(std::move(expiresAt))
    {
    }

    const SessionCredential& credential() const { return _credential; }
    const AuthIdentity& identity() const { return _identity; }
    QDateTime expiresAt() const { return _expiresAt; }

    // The credential is valid and the session has not yet expired by `clock`.
    bool valid(const VelkClock& clock) const;

    // The saved form: {"version":1,"name","value","owner","email","expires"} in
    // that order, the expiry in UTC with milliseconds and "Z". The display name
    // is not saved.
    QString encode() const;
    // Reads a saved form back; nothing for anything malformed, of another
    // version, longer than 7,000 characters, expired or inconsistent.
    static std::optional<AuthSession> decode(const std::optional<QString>& text, const VelkClock& clock);

    bool operator==(const AuthSession&) const = default;

private:
    SessionCredential _credential;
    AuthIdentity _identity;
    QDateTime _expiresAt;
};

// At most 254 characters of the form local@domain.tld: no white space, one "@",
// and a dot inside the domain part (neither its first nor its last character).
bool validEmail(const QString& text);

// An ISO-8601 date and time ("2026-01-08T09:30:00.000Z", with an offset, or
// local without one); nothing when the text is not one.
std::optional<QDateTime> parseIsoDateTime(const QString& text);

} // namespace velk::app
