/*
 * Turns Set-Cookie headers into sessions, and checks a session, writes it as a Cookie pair or
 * encodes it as JSON. renewedSessions filters by cookie name only, so an empty, malformed or
 * expired session can come out of it; valid() is the test for those. Neither header() nor encode()
 * calls valid().
 */
#include "workspace/core/service/velk_session.h"

#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"

#include <QTimeZone>

namespace velk::workspace {

namespace {

constexpr qint64 defaultLifetimeMs = 7LL * 24 * 60 * 60 * 1000;
constexpr qsizetype maxValueLength = 4'096;

bool sessionName(const QString& name)
{
    return name == sessionCookieName || name == secureSessionCookieName;
}

} // namespace

VelkSession::VelkSession(QString name, QString value, QDateTime expires)
    : _name(std::move(name)), _value(std::move(value)), _expires(std::move(expires))
{
}

QString VelkSession::header() const
{
    return _name + QLatin1Char('=') + _value;
}

bool VelkSession::valid(qint64 nowMillis) const
{
    if (!sessionName(_name) || _value.isEmpty() || _value.size() > maxValueLength) {
        return false;
    }
    for (const QChar c : _value) {
        const char16_t code = c.unicode();
        // Only visible ASCII passes, without the separators ';' and ',', so the value stays one
        // pair in header() and survives toLatin1() unchanged.
        if (code < 0x21 || code > 0x7E || code == u';' || code == u',') {
            return false;
        }
    }
    // An expiry equal to nowMillis already counts as expired.
    return _expires.isValid() && _expires.toMSecsSinceEpoch() > nowMillis;
}

bool VelkSession::valid(const platform::Clock& clock) const
{
    return valid(clock.nowMillis());
}

QString VelkSession::encode() const
{
    Json object = Json::object();
    object["name"] = models::jsonText(_name);
    object["value"] = models::jsonText(_value);
    // Converted to UTC first, so the stored text does not depend on the device's time zone.
    object["expires"] = models::jsonText(_expires.toUTC().toString(Qt::ISODateWithMs));
    return QString::fromUtf8(models::encodeJson(object));
}

// Sessions keep header order and duplicates stay in the list.
QList<VelkSession> renewedSessions(const platform::HttpHeaders& headers, qint64 nowMillis,
                                   std::optional<QDateTime> fallbackExpiry)
{
    QList<VelkSession> sessions;
    for (const QByteArray& field : headers.values("set-cookie")) {
        for (const QString& piece : platform::splitSetCookies(QString::fromLatin1(field))) {
            platform::SetCookie cookie;
            try {
                cookie = platform::parseSetCookie(piece);
            } catch (const platform::HttpFormatError&) {
                // A piece that cannot be parsed is dropped alone; the others still count.
                continue;
            }
            if (!sessionName(cookie.name)) {
                continue;
            }
            QDateTime expires;
            // Max-Age wins over Expires, then comes the caller's fallback, then seven days.
            // Max-Age 0 gives exactly nowMillis, which valid() rejects.
            if (cookie.maxAge) {
                // Clamped so that an absurd Max-Age cannot overflow the sum.
                const qint64 seconds = std::clamp<qint64>(*cookie.maxAge, -1'000'000'000'000LL, 1'000'000'000'000LL);
                expires = QDateTime::fromMSecsSinceEpoch(nowMillis + seconds * 1000, QTimeZone::utc());
            } else if (cookie.expires) {
                expires = *cookie.expires;
            } else if (fallbackExpiry) {
                expires = *fallbackExpiry;
            } else {
                expires = QDateTime::fromMSecsSinceEpoch(nowMillis + defaultLifetimeMs, QTimeZone::utc());
            }
            sessions.append(VelkSession(cookie.name, cookie.value, expires));
        }
    }
    return sessions;
}

} // namespace velk::workspace
