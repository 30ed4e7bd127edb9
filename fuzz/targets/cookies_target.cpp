#include "fuzz/targets/targets.h"

#include "workspace/core/platform/http_headers.h"
#include "workspace/core/service/velk_session.h"

#include <QTimeZone>

namespace velk::fuzz {

namespace {

bool utcOrNothing(const std::optional<QDateTime>& date)
{
    return !date || (date->isValid() && date->offsetFromUtc() == 0);
}

} // namespace

int cookies(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    require(utcOrNothing(platform::parseHttpDate(text)), "an HTTP date that is not a valid UTC time");
    require(utcOrNothing(platform::parseCookieDate(text)), "a cookie date that is not a valid UTC time");

    const QStringList pieces = platform::splitSetCookies(text);
    for (const QString& piece : pieces) {
        // Every split point was taken: a piece is one cookie, whole.
        require(platform::splitSetCookies(piece) == QStringList{piece}, "a split piece splits again");
        try {
            const platform::SetCookie cookie = platform::parseSetCookie(piece);
            require(!cookie.name.isEmpty(), "a cookie without a name");
        } catch (const platform::HttpFormatError&) {
        }
    }

    // The workspace renews from every piece that names a session cookie and
    // parses; another cookie's attributes never change that piece's expiry.
    const qint64 now = 1'767'225'600'000;
    platform::HttpHeaders headers;
    headers.append("Set-Cookie", text.toLatin1());
    const QList<workspace::VelkSession> sessions = workspace::renewedSessions(headers, now, std::nullopt);
    for (const workspace::VelkSession& session : sessions) {
        require(session.expires().isValid(), "a renewed session without an expiry");
    }
    return 0;
}

} // namespace velk::fuzz
