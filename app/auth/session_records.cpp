/*
 * Turns a reply's cookies into a session credential, and a session into saved text and back. On
 * the reply path, fromHeaders() picks out the session cookies, has each parsed and puts it through
 * acceptable(), throwing on a bad one. On the saved path, encode() checks nothing, so decode()
 * carries the whole burden: it checks size, JSON, version and fields, then the expiry, credential,
 * owner and email, and gives nothing on failure. Both paths judge expiry by the clock passed in.
 */
#include "app/auth/session_records.h"

#include "app/auth/auth_errors.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/http_headers.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace velk::app {

namespace {

const QString invalidCookie = QStringLiteral("Invalid session cookie");

bool isSessionName(const QString& name)
{
    return name == sessionCookieName || name == secureSessionCookieName;
}

bool acceptable(const platform::SetCookie& cookie, const platform::ServiceOrigin& origin, const VelkClock& clock)
{
    if (!SessionCredential(cookie.name, cookie.value).valid() || !cookie.secure || !cookie.httpOnly
        || cookie.path != QStringLiteral("/")) {
        return false;
    }
    // A cookie without a domain passes. One leading dot is dropped, then the match must be exact,
    // so a parent domain of the host is refused. Only the cookie's side is lower-cased, so this
    // relies on host() being lower case.
    if (cookie.domain) {
        QString domain = *cookie.domain;
        if (domain.startsWith(u'.')) {
            domain.remove(0, 1);
        }
        if (domain.toLower() != origin.host()) {
            return false;
        }
    }
    // A Max-Age of 0 or less tells a client to delete the cookie, so it cannot carry a session.
    // When Max-Age and Expires are both present, each must pass.
    if (cookie.maxAge && *cookie.maxAge < 1) {
        return false;
    }
    if (cookie.expires && cookie.expires->toMSecsSinceEpoch() <= clock.nowMillis()) {
        return false;
    }
    return true;
}

std::optional<QString> stringAt(const Json& object, const char* key)
{
    // A missing key and a value of another type give the same empty result, so decode() can test
    // all its fields together.
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return models::qText(found->get<std::string>());
}

} // namespace

bool SessionCredential::valid() const
{
    if (!isSessionName(_name) || _value.isEmpty() || _value.size() > 4096) {
        return false;
    }
    return std::all_of(_value.begin(), _value.end(), [](QChar c) {
        return c.unicode() >= 0x21 && c.unicode() <= 0x7E && c != u';' && c != u',';
    });
}

QString SessionCredential::header() const
{
    return _name + u'=' + _value;
}

std::optional<SessionCredential> SessionCredential::fromHeaders(const QMap<QString, QString>& headers,
                                                                const platform::ServiceOrigin& origin,
                                                                const VelkClock& clock)
{
    const auto setCookie = headers.constFind(QStringLiteral("set-cookie"));
    if (setCookie == headers.constEnd()) {
        return std::nullopt;
    }
    std::optional<SessionCredential> result;
    for (const QString& piece : platform::splitSetCookies(*setCookie)) {
        // The name is tested before parsing, so a malformed cookie of another name is skipped
        // instead of failing the whole reply.
        const qsizetype equals = piece.indexOf(u'=');
        if (equals < 0 || !isSessionName(piece.left(equals))) {
            continue;
        }
        platform::SetCookie cookie;
        try {
            cookie = platform::parseSetCookie(piece);
        } catch (const platform::HttpFormatError& error) {
            throw FormatError(QString::fromUtf8(error.what()));
        }
        // A second session cookie is refused even if it repeats the first, and a bad one fails the
        // reply even after a good one.
        if (!acceptable(cookie, origin, clock) || result) {
            throw FormatError(invalidCookie);
        }
        result.emplace(cookie.name, cookie.value);
    }
    return result;
}

bool AuthSession::valid(const VelkClock& clock) const
{
    // A session whose expiry equals the current millisecond already counts as expired.
    return _credential.valid() && _expiresAt.isValid() && _expiresAt.toMSecsSinceEpoch() > clock.nowMillis();
}

QString AuthSession::encode() const
{
    Json object = Json::object();
    object["version"] = 1;
    object["name"] = models::jsonText(_credential.name());
    object["value"] = models::jsonText(_credential.value());
    object["owner"] = models::jsonText(_identity.id);
    object["email"] = models::jsonText(_identity.email);
    // Converting to UTC makes the text end in "Z"; without a zone, parseIsoDateTime() would read
    // it back as local time.
    object["expires"] = models::jsonText(_expiresAt.toUTC().toString(Qt::ISODateWithMs));
    return QString::fromUtf8(models::encodeJson(object));
}

std::optional<AuthSession> AuthSession::decode(const std::optional<QString>& text, const VelkClock& clock)
{
    if (!text || text->size() > 7000) {
        return std::nullopt;
    }
    Json object;
    try {
        object = models::decodeJson(text->toUtf8());
    } catch (const models::JsonDecodeError&) {
        return std::nullopt;
    }
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto version = object.find("version");
    // The type test must come first, as get<double>() throws on a string. Both 1 and 1.0 pass,
    // while "1" does not.
    if (version == object.end() || !version->is_number() || version->get<double>() != 1.0) {
        return std::nullopt;
    }
    const auto name = stringAt(object, "name");
    const auto value = stringAt(object, "value");
    const auto owner = stringAt(object, "owner");
    const auto email = stringAt(object, "email");
    const auto expires = stringAt(object, "expires");
    if (!name || !value || !owner || !email || !expires) {
        return std::nullopt;
    }
    const std::optional<QDateTime> expiresAt = parseIsoDateTime(*expires);
    if (!expiresAt) {
        return std::nullopt;
    }
    // The name is left empty, so a session that had a display name does not compare equal to its
    // decoded copy.
    AuthSession session(SessionCredential(*name, *value), AuthIdentity{*owner, *email, QString()}, *expiresAt);
    if (!session.valid(clock) || owner->isEmpty() || owner->size() > 128 || !validEmail(*email)) {
        return std::nullopt;
    }
    return session;
}

bool validEmail(const QString& text)
{
    // The Unicode option makes \s cover white space beyond ASCII, such as a no-break space.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[^\\s@]+@[^\\s@]+\\.[^\\s@]+")),
        QRegularExpression::UseUnicodePropertiesOption);
    return text.size() <= 254 && pattern.match(text).hasMatch();
}

std::optional<QDateTime> parseIsoDateTime(const QString& text)
{
    // Captures the date, the time and the zone. Time and zone are optional, so "2026-01-08" alone
    // means local midnight, but a zone needs a time before it.
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(
        QStringLiteral("(\\d{4}-\\d{2}-\\d{2})(?:[T ](\\d{2}:\\d{2}(?::\\d{2}(?:[.,]\\d{1,9})?)?)"
                       "(Z|z|[+-]\\d{2}(?::?\\d{2})?)?)?")));
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    QString time = match.captured(2);
    if (time.isEmpty()) {
        time = QStringLiteral("00:00:00");
    }
    // Qt reads at most milliseconds; finer digits are dropped, as they cannot
    // matter to an expiry.
    static const QRegularExpression fraction(QStringLiteral("[.,](\\d{1,9})$"));
    // Pads or cuts the fraction to three digits after a point: "09:30:00,5" becomes
    // "09:30:00.500", and ".1239" becomes ".123".
    if (const auto m = fraction.match(time); m.hasMatch()) {
        time = time.left(m.capturedStart()) + u'.' + m.captured(1).left(3).leftJustified(3, u'0');
    }
    QString zone = match.captured(3).toUpper();
    // Brings offsets to the form with a colon: "+0530" becomes "+05:30" and "+02" becomes
    // "+02:00". "Z", "+05:30" and an empty zone pass through unchanged.
    if (zone.size() == 5 && zone[3] != u':') {
        zone.insert(3, u':');
    } else if (zone.size() == 3) {
        zone += QStringLiteral(":00");
    }
    // The pattern checks only the shape, so an impossible date such as "2026-02-30" gets this far
    // and is refused by Qt.
    const QDateTime parsed = QDateTime::fromString(match.captured(1) + u'T' + time + zone, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return parsed;
}

} // namespace velk::app
