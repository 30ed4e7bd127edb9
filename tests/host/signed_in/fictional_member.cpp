#include "tests/host/signed_in/fictional_member.h"

#include "tests/app/accounts/account_replies.h"

#include <QDateTime>
#include <QTimeZone>

namespace velk::testing {

namespace {

std::string text(const QString& value) { return value.toStdString(); }

std::string isoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs).toStdString();
}

// The readiness replies name the account the way the account replies of the
// account tests do; the fictional member's ready account is that one.
Json renamed(Json reply, const QString& accountId)
{
    const bool ready = accountId == FictionalMember::readyAccount;
    reply["accountId"] = text(accountId);
    reply["login"] = text(ready ? FictionalMember::readyLogin : FictionalMember::pendingLogin);
    reply["server"] = text(ready ? FictionalMember::readyServer : FictionalMember::pendingServer);
    return reply;
}

} // namespace

Json memberSignInSettings()
{
    return Json{{"verificationRequired", false},
                {"emailVerificationRequired", false},
                {"recoveryAvailable", true},
                {"verificationMailAvailable", true}};
}

Json memberSession(qint64 now)
{
    return Json{{"user",
                 {{"id", text(FictionalMember::id)},
                  {"email", text(FictionalMember::email)},
                  {"emailVerified", true},
                  {"name", text(FictionalMember::name)}}},
                {"session", {{"userId", text(FictionalMember::id)}, {"expiresAt", isoTime(now + 86'400'000)}}}};
}

Json memberAccountRecord()
{
    return Json{{"member",
                 {{"id", text(FictionalMember::id)},
                  {"status", "approved"},
                  {"email", text(FictionalMember::email)},
                  {"name", text(FictionalMember::name)}}},
                {"profile", {{"email", text(FictionalMember::email)}, {"name", text(FictionalMember::name)}}}};
}

Json memberAccountList(qint64 now)
{
    const auto row = [](const QString& id, const QString& login, const QString& server) {
        return Json{{"id", text(id)},
                    {"login", text(login)},
                    {"server", text(server)},
                    {"broker", text(FictionalMember::broker)},
                    {"status", "approved"}};
    };
    return Json{{"ownerId", text(FictionalMember::id)},
                {"accounts",
                 Json::array({row(FictionalMember::readyAccount, FictionalMember::readyLogin, FictionalMember::readyServer),
                              row(FictionalMember::pendingAccount, FictionalMember::pendingLogin,
                                  FictionalMember::pendingServer)})},
                {"serverTime", now}};
}

Json memberBilling()
{
    const auto row = [](const QString& id, const QString& login, const QString& server, bool connected) {
        return Json{{"id", text(id)},
                    {"login", text(login)},
                    {"server", text(server)},
                    {"broker", text(FictionalMember::broker)},
                    {"connected", connected}};
    };
    return Json{{"accounts",
                 Json::array({row(FictionalMember::readyAccount, FictionalMember::readyLogin, FictionalMember::readyServer,
                                  true),
                              row(FictionalMember::pendingAccount, FictionalMember::pendingLogin,
                                  FictionalMember::pendingServer, false)})},
                {"slots", 3}};
}

Json memberSetup(const QString& accountId)
{
    if (accountId == FictionalMember::readyAccount) {
        return renamed(healthy(0).setup, accountId);
    }
    return renamed(Json{{"state", "working"},
                        {"pollAfter", 30},
                        {"title", "Connecting MT5"},
                        {"detail", "Your MT5 account is being connected."}},
                   accountId);
}

Json memberMt5(const QString& accountId, qint64 now)
{
    Json reply = renamed(healthy(now).mt5, accountId);
    if (accountId != FictionalMember::readyAccount) {
        reply["connection"] = Json{{"state", "connecting"}, {"checkedAt", now}};
        return reply;
    }
    reply["connection"]["info"]["login"] = text(FictionalMember::readyLogin);
    reply["connection"]["info"]["server"] = text(FictionalMember::readyServer);
    return reply;
}

Json memberBots(qint64 now)
{
    Json reply = healthy(now).bots;
    reply["accounts"] = Json::array(
        {Json{{"id", text(FictionalMember::pendingAccount)},
              {"login", text(FictionalMember::pendingLogin)},
              {"server", text(FictionalMember::pendingServer)}},
         Json{{"id", text(FictionalMember::readyAccount)},
              {"login", text(FictionalMember::readyLogin)},
              {"server", text(FictionalMember::readyServer)}}});
    return reply;
}

Json memberTessary(const QString& accountId, qint64 now) { return renamed(healthyTessary(now), accountId); }

} // namespace velk::testing
