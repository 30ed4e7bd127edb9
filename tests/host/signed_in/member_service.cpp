#include "tests/host/signed_in/member_service.h"

#include "tests/host/signed_in/fictional_member.h"
#include "workspace/core/models/models.h"

#include <QDateTime>
#include <QDebug>

namespace velk::testing {

namespace {

QByteArray routeKey(const QByteArray& method, const QString& path) { return method + ' ' + path.toUtf8(); }

QString accountOf(const RecordedRequest& request)
{
    const QString id = request.queryValue(QStringLiteral("accountId"));
    return id.isEmpty() ? FictionalMember::readyAccount : id;
}

} // namespace

ScriptedReply jsonReply(const Json& value, int status) { return ScriptedReply::json(status, models::encodeJson(value)); }

MemberService::MemberService(FakeService& fake) : _fake(fake)
{
    _fake.onRequest([this](const RecordedRequest& request) { return reply(request); });
    installAccess();
}

qint64 MemberService::now() { return QDateTime::currentMSecsSinceEpoch(); }

void MemberService::answer(const QByteArray& method, const QString& path, Answer answer)
{
    _exact.insert(routeKey(method, path), std::move(answer));
}

void MemberService::answerUnder(const QByteArray& method, const QString& prefix, Answer answer)
{
    const QByteArray key = routeKey(method, prefix);
    for (auto& [known, existing] : _prefixes) {
        if (known == key) {
            existing = std::move(answer);
            return;
        }
    }
    _prefixes.append({key, std::move(answer)});
}

std::optional<ScriptedReply> MemberService::reply(const RecordedRequest& request)
{
    const QByteArray key = routeKey(request.method, request.path);
    if (const auto exact = _exact.constFind(key); exact != _exact.constEnd()) {
        return (*exact)(request);
    }
    const Answer* best = nullptr;
    qsizetype bestLength = -1;
    for (const auto& [prefix, answer] : _prefixes) {
        if (key.startsWith(prefix) && prefix.size() > bestLength) {
            best = &answer;
            bestLength = prefix.size();
        }
    }
    if (best) {
        return (*best)(request);
    }
    const QString shown = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path
        + (request.rawQuery.isEmpty() ? QString() : QLatin1Char('?') + request.rawQuery);
    _unanswered.append(shown);
    if (_logUnanswered) {
        qInfo().noquote() << "fictional service: nothing answers" << shown;
    }
    return jsonReply(Json{{"error", "not found"}}, 404);
}

// Sign-in, the member record, the account list and the ready account's
// readiness: what the program reads before the workspace shows.
void MemberService::installAccess()
{
    answer("GET", QStringLiteral("/api/mobile/auth-settings"),
           [](const RecordedRequest&) { return jsonReply(memberSignInSettings()); });
    answer("POST", QStringLiteral("/api/auth/sign-in/email"), [](const RecordedRequest& request) {
        const Json body = models::decodeJson(request.body);
        if (QString::fromStdString(body.value("email", std::string())) != FictionalMember::email
            || QString::fromStdString(body.value("password", std::string())) != FictionalMember::password) {
            return jsonReply(Json{{"code", "INVALID_EMAIL_OR_PASSWORD"}, {"message", "Invalid email or password"}}, 401);
        }
        return jsonReply(Json::object())
            .addHeader("Set-Cookie", "__Secure-better-auth.session_token=fictional-session; Path=/; Secure; "
                                     "HttpOnly; SameSite=Lax");
    });
    answer("GET", QStringLiteral("/api/auth/get-session"),
           [](const RecordedRequest&) { return jsonReply(memberSession(now())); });
    answer("POST", QStringLiteral("/api/auth/sign-out"),
           [](const RecordedRequest&) { return jsonReply(Json{{"success", true}}); });
    answer("GET", QStringLiteral("/api/mobile/updates"),
           [](const RecordedRequest&) { return jsonReply(Json{{"error", "not found"}}, 404); });
    answer("GET", QStringLiteral("/api/account"), [](const RecordedRequest&) { return jsonReply(memberAccountRecord()); });
    answer("GET", QStringLiteral("/api/accounts/summary"),
           [](const RecordedRequest&) { return jsonReply(memberAccountList(now())); });
    answer("GET", QStringLiteral("/api/billing"), [](const RecordedRequest&) { return jsonReply(memberBilling()); });
    answer("GET", QStringLiteral("/api/accounts/setup"),
           [](const RecordedRequest& request) { return jsonReply(memberSetup(accountOf(request))); });
    answer("GET", QStringLiteral("/api/mt5"),
           [](const RecordedRequest& request) { return jsonReply(memberMt5(accountOf(request), now())); });
    answer("GET", QStringLiteral("/api/bots"), [](const RecordedRequest&) { return jsonReply(memberBots(now())); });
    answer("GET", QStringLiteral("/api/tessary"),
           [](const RecordedRequest& request) { return jsonReply(memberTessary(accountOf(request), now())); });
}

} // namespace velk::testing
