#pragma once

#include "workspace/core/platform/http_headers.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace velk::platform {
class Clock;
}

namespace velk::workspace {

// The two names the service gives its session cookie (the second on secure origins).
inline const QString sessionCookieName = QStringLiteral("better-auth.session_token");
inline const QString secureSessionCookieName = QStringLiteral("__Secure-better-auth.session_token");

// The service's session cookie. Immutable.
class VelkSession {
public:
    VelkSession(QString name, QString value, QDateTime expires);

    QString name() const { return _name; }
    QString value() const { return _value; }
    QDateTime expires() const { return _expires; }

    // The Cookie header value: name "=" value.
    QString header() const;
    // One of the two session cookie names, a value of 1 to 4,096 visible ASCII
    // characters without ";" or "," (so the header can never be split or
    // extended), and an expiry strictly after `nowMillis`.
    bool valid(qint64 nowMillis) const;
    bool valid(const platform::Clock& clock) const;
    // {"name","value","expires"} with the expiry in UTC, ISO-8601 with "Z".
    QString encode() const;

    bool operator==(const VelkSession&) const = default;

private:
    QString _name;
    QString _value;
    QDateTime _expires;
};

// The session cookies of a reply's Set-Cookie fields, in order. Each field is
// split at line feeds (joined repeats) and at every comma that starts another
// session cookie; a comma inside an Expires date does not split. Pieces that
// do not parse, and cookies of other names, are left out. The expiry is now
// plus Max-Age, else Expires, else `fallbackExpiry`, else now plus 7 days;
// the result may be invalid (Max-Age 0, for one) and is not checked here.
QList<VelkSession> renewedSessions(const platform::HttpHeaders& headers, qint64 nowMillis,
                                   std::optional<QDateTime> fallbackExpiry);

} // namespace velk::workspace
