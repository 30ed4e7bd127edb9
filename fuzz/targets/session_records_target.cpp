#include "fuzz/targets/targets.h"

#include "app/auth/auth_errors.h"
#include "app/auth/session_records.h"
#include "app/auth/velk_clock.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_headers.h"
#include "workspace/core/platform/service_origin.h"
#include "workspace/core/service/velk_session.h"

#include <algorithm>

namespace velk::fuzz {

int sessionRecords(const std::uint8_t* data, std::size_t size)
{
    static const platform::ManualClock device;
    static const app::VelkClock clock(device);
    static const platform::ServiceOrigin origin = platform::ServiceOrigin::build();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    // A stored session: what decodes encodes to a text that decodes alike.
    if (const std::optional<app::AuthSession> session = app::AuthSession::decode(text, clock)) {
        const std::optional<app::AuthSession> again = app::AuthSession::decode(session->encode(), clock);
        require(again && again->encode() == session->encode(), "a decoded session does not survive a round trip");
    }

    // The account app and the workspace split Set-Cookie alike: the session
    // the account app takes is one the workspace renews.
    std::optional<app::SessionCredential> credential;
    try {
        credential = app::SessionCredential::fromHeaders({{QStringLiteral("set-cookie"), text}}, origin, clock);
    } catch (const app::FormatError&) {
        return 0;
    }
    // Header bytes are Latin-1 to the workspace and UTF-8 to the account
    // app; the two meet on ASCII, the only text a cookie holds.
    const bool ascii = std::all_of(data, data + size, [](std::uint8_t byte) { return byte < 0x80; });
    if (credential && ascii) {
        platform::HttpHeaders headers;
        headers.append("Set-Cookie", text.toUtf8());
        bool renewed = false;
        for (const workspace::VelkSession& session : workspace::renewedSessions(headers, clock.nowMillis(), std::nullopt)) {
            renewed = renewed || (session.name() == credential->name() && session.value() == credential->value());
        }
        require(renewed, "the workspace does not renew the session the account app takes");
    }
    return 0;
}

} // namespace velk::fuzz
