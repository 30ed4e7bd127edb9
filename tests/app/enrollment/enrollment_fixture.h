/*
 * Plays the sign-in and account service for tests from one shared state object. install() hooks
 * answer() into the fake and returns that state, and because its fields are read for each request,
 * a test can change them between requests. No session is stored: sign-in puts the e-mail into the
 * cookie, and get-session decodes it again to build the member.
 */
#pragma once

// The service side of the enrolment tests: the loopback fake answers the
// sign-in endpoints for any e-mail address (the member id is "member-" and
// the address's local part) and "/api/account" with a reply the test sets.

#include "tests/app/familiar/familiar_fixture.h"
#include "workspace/core/models/models.h"

#include <QDateTime>
#include <QTimeZone>

#include <memory>

namespace velk::testing {

// The member record of an account reply; `extra` adds or replaces fields.
inline Json enrollmentAccount(const QString& id, const QString& status, const Json& extra = Json::object())
{
    // An empty `status` leaves the field out entirely. `extra` is applied last, so it can also
    // override the id or the status.
    Json member = Json::object();
    member["id"] = id.toStdString();
    if (!status.isEmpty()) {
        member["status"] = status.toStdString();
    }
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        member[it.key()] = it.value();
    }
    return Json{{"member", member}};
}

struct EnrollmentService {
    // What "/api/account" answers now.
    int accountStatus = 200;
    Json account = Json::object();
    // Delays in milliseconds hold back the head of the reply, so a test can act while the request
    // is still pending.
    int accountDelayMs = 0;
    // What get-session waits before it answers.
    int verifyDelayMs = 0;

    // Installs the answers on the fake; `clock` dates the sessions.
    static std::shared_ptr<EnrollmentService> install(FakeService& fake, const platform::Clock& clock)
    {
        // The handler shares ownership of the state, so it stays valid even if the test drops its
        // pointer. The clock is captured by reference and must outlive the handler.
        auto state = std::make_shared<EnrollmentService>();
        fake.onRequest([state, &clock](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            return state->answer(request, clock);
        });
        return state;
    }

    std::optional<ScriptedReply> answer(const RecordedRequest& request, const platform::Clock& clock)
    {
        if (request.path == QLatin1String("/api/mobile/auth-settings")) {
            return ScriptedReply::json(200, R"({"verificationRequired":false,"emailVerificationRequired":false,)"
                                            R"("recoveryAvailable":true,"verificationMailAvailable":true})");
        }
        if (request.path == QLatin1String("/api/auth/sign-in/email")) {
            const QString email = models::textValue(models::decodeJson(request.body), "email", QString());
            // The URL-safe alphabet keeps "+" and "/" out of the cookie value; "=" padding may
            // still occur at the end.
            return ScriptedReply::json(200, "{}").addHeader(
                "Set-Cookie", "__Secure-better-auth.session_token=" + email.toUtf8().toBase64(QByteArray::Base64UrlEncoding)
                                  + "; Path=/; Secure; HttpOnly; SameSite=Lax");
        }
        if (request.path == QLatin1String("/api/auth/get-session")) {
            const QByteArray cookie = request.header("cookie");
            // Cuts at the first "=", which ends the cookie name, so padding in the value survives.
            // This expects the session cookie to come first in the header.
            const QByteArray token = cookie.mid(cookie.indexOf('=') + 1);
            const QString email = QString::fromUtf8(QByteArray::fromBase64(token, QByteArray::Base64UrlEncoding));
            const QString local = email.section(QLatin1Char('@'), 0, 0);
            // An address whose local part is "ann" gives the id "member-ann" and the name "Ann".
            const std::string id = QString(QStringLiteral("member-") + local).toStdString();
            Json user{{"id", id},
                      {"email", email.toStdString()},
                      {"emailVerified", true},
                      {"name", QString(local.left(1).toUpper() + local.mid(1)).toStdString()}};
            // Seven days of 86,400,000 ms, 604,800,000 ms in all, counted from the clock passed
            // in, so a test can let the session expire by advancing a manual clock.
            const QString expires = QDateTime::fromMSecsSinceEpoch(clock.nowMillis() + 7 * 86'400'000LL, QTimeZone::utc())
                                        .toString(Qt::ISODateWithMs);
            Json session{{"userId", id}, {"expiresAt", expires.toStdString()}};
            ScriptedReply reply = ScriptedReply::json(200, models::encodeJson(Json{{"user", user}, {"session", session}}));
            reply.headDelayMs = verifyDelayMs;
            return reply;
        }
        if (request.path == QLatin1String("/api/auth/sign-out")) {
            return ScriptedReply::json(200, R"({"success":true})");
        }
        if (request.path == QLatin1String("/api/account")) {
            ScriptedReply reply = ScriptedReply::json(accountStatus, models::encodeJson(account));
            reply.headDelayMs = accountDelayMs;
            return reply;
        }
        // Other paths get no answer from this handler.
        return std::nullopt;
    }
};

} // namespace velk::testing
