/*
 * Fetches the account list and one account's readiness, and turns the replies into typed values
 * that are either complete or refused. VelkAccountApi checks the session, sends its requests with
 * that session's credential and hands the JSON to AccountCatalog::parse or Readiness::parse. The
 * list parser is built on the strict readers at the top, whose FormatError is turned into an
 * AuthFailure with a fixed sentence before it leaves the API. A readiness read accepts only an
 * account record taken from the catalog passed with it, so the list has to be read first.
 */
#include "app/accounts/account_api.h"

#include "app/accounts/readiness.h"

#include <QRegularExpression>
#include <QSet>

#include <limits>

namespace velk::app {

namespace account_api {

const Json& object(const Json& value)
{
    if (!value.is_object()) {
        throw FormatError(QString());
    }
    return value;
}

std::vector<Json> objects(const Json& value, int maximum)
{
    // A negative maximum counts as 0; cast directly to size_t it would become a huge limit. The
    // size is checked before anything is copied, so with a maximum of 100 a list of 101 entries
    // costs no copying.
    if (!value.is_array() || value.size() > static_cast<std::size_t>(std::max(maximum, 0))) {
        throw FormatError(QString());
    }
    std::vector<Json> entries;
    entries.reserve(value.size());
    for (const Json& entry : value) {
        entries.push_back(object(entry));
    }
    return entries;
}

QString textValue(const Json& value, int maximum)
{
    if (!value.is_string()) {
        throw FormatError(QString());
    }
    const QString text = models::qText(value.get_ref<const std::string&>());
    // The length is counted after conversion to UTF-16, so a character outside the basic plane,
    // such as an emoji, counts as 2.
    if (text.size() > maximum || text.contains(QChar(0))) {
        throw FormatError(QString());
    }
    return text;
}

const Json& member(const Json& object, const char* key)
{
    // The result is a reference, so a missing key needs a null that outlives the call. A found
    // member still belongs to the object passed in and is valid only as long as that object.
    static const Json none;
    if (!object.is_object()) {
        return none;
    }
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

std::optional<qint64> wholeNumber(const Json& value)
{
    // The unsigned test has to come first, because is_number_integer() is also true for unsigned
    // values. 9223372036854775808, one above the signed maximum, is refused here instead of
    // wrapping to a negative number. A value written as 5.0 is a float and gives nothing.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(number);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

void exactAccount(const Json& reply, const VelkAccount& account)
{
    // A reply that is not an object gives null for "login", which equals no text, so it ends as a
    // mismatch. An "accountId" that is present but null also fails; only a missing key is excused.
    const bool same = member(reply, "login") == models::jsonText(account.login())
                      && member(reply, "server") == models::jsonText(account.server())
                      && (!reply.contains("accountId") || reply.at("accountId") == models::jsonText(account.id()));
    if (!same) {
        throw FormatError(QStringLiteral("Account identity mismatch"));
    }
}

} // namespace account_api

using namespace account_api;

VelkAccount::VelkAccount(QString id, QString login, QString server, QString broker, bool approved)
    : _d(std::make_shared<const Data>(Data{std::move(id), std::move(login), std::move(server), std::move(broker),
                                           approved}))
{
}

bool VelkAccount::sameAccount(const VelkAccount& other) const
{
    // Broker and approval are left out, so an account whose status changed between two reads still
    // counts as the same account.
    return id() == other.id() && login() == other.login() && server() == other.server();
}

bool VelkAccount::operator==(const VelkAccount& other) const
{
    return sameAccount(other) && broker() == other.broker() && approved() == other.approved();
}

VelkAccount VelkAccount::fromJson(const Json& value)
{
    // Static, so the pattern is compiled once. It demands at least one character, while login,
    // server and broker may be empty texts.
    static const QRegularExpression idPattern(QRegularExpression::anchoredPattern(QStringLiteral("[-A-Za-z0-9]{1,200}")));
    const Json& entry = object(value);
    QString id = textValue(member(entry, "id"));
    if (!idPattern.match(id).hasMatch()) {
        throw FormatError(QString());
    }
    QString login = textValue(member(entry, "login"));
    QString server = textValue(member(entry, "server"));
    QString broker = textValue(member(entry, "broker"));
    // A missing or unknown status makes the account unapproved; it does not fail the list.
    const bool approved = member(entry, "status") == Json("approved");
    return VelkAccount(std::move(id), std::move(login), std::move(server), std::move(broker), approved);
}

bool AccountCatalog::holdsRecord(const VelkAccount& account) const
{
    // Compares records, not fields: an account with equal values from another read of the list is
    // not found.
    return std::any_of(_accounts.begin(), _accounts.end(),
                       [&](const VelkAccount& own) { return own.isRecord(account); });
}

AccountCatalog AccountCatalog::parse(const Json& reply, const AuthSession& session, const VelkClock& clock)
{
    // Called only for its exception; the returned reference is not needed.
    object(reply);
    // Ties the reply to the signed-in member, so a list belonging to another owner is refused
    // before its entries are read.
    if (member(reply, "ownerId") != models::jsonText(session.identity().id)) {
        throw FormatError(QString());
    }
    QList<VelkAccount> accounts;
    for (const Json& entry : objects(member(reply, "accounts"), 100)) {
        accounts.append(VelkAccount::fromJson(entry));
    }
    // Duplicates show up as a size difference: three accounts with one id used twice leave two ids
    // in the set. The separator keeps login 12 on server 3 ("12|3") apart from login 1 on server
    // 23 ("1|23").
    QSet<QString> ids;
    QSet<QString> places;
    for (const VelkAccount& account : accounts) {
        ids.insert(account.id());
        places.insert(account.login() + u'|' + account.server());
    }
    if (ids.size() != accounts.size() || places.size() != accounts.size()) {
        throw FormatError(QString());
    }
    const std::optional<qint64> serverTime = wholeNumber(member(reply, "serverTime"));
    if (!serverTime || *serverTime < 0) {
        throw FormatError(QString());
    }
    // The distance counts in both directions, so a server time ahead of the clock is refused like
    // one behind it. A difference of 120,000 passes and 120,001 fails.
    if (std::abs(clock.nowMillis() - *serverTime) > 120'000) {
        throw FormatError(QStringLiteral("Account status is not current"));
    }
    return AccountCatalog(session.identity().id, std::move(accounts));
}

void VelkAccountApi::check(const AuthSession& session) const
{
    if (!session.valid(clock())) {
        throw AuthFailure(sessionExpired, QString(), 401);
    }
}

QCoro::Task<AccountCatalog> VelkAccountApi::accounts(AuthSession session) const
{
    // The session is a by-value parameter, so the coroutine keeps its own copy across the wait,
    // whatever the caller does with the original.
    check(session);
    TransportRequest request;
    request.path = QStringLiteral("/api/accounts/summary");
    request.credential = session.credential();
    try {
        const VelkResponse response = co_await _transport->request(std::move(request));
        // The clock is read after the reply has arrived, so time spent waiting counts towards the
        // age of the reply.
        co_return AccountCatalog::parse(response.data, session, clock());
    } catch (const FormatError&) {
        throw AuthFailure(accountListFailure);
    } catch (const nlohmann::json::exception&) {
        throw AuthFailure(accountListFailure);
    }
}

QCoro::Task<Readiness> VelkAccountApi::readiness(AuthSession session, AccountCatalog catalog,
                                                 VelkAccount account) const
{
    check(session);
    // The catalog must belong to the session's member and contain this very record, or no request
    // is sent.
    if (catalog.ownerId() != session.identity().id || !catalog.holdsRecord(account)) {
        throw AuthFailure(notCurrentWorkspaceAccount);
    }
    // Returns the request's task without awaiting it, which lets the four reads overlap. The bots
    // request carries no account id, so its reply is not narrowed to this account by the query.
    const auto get = [&](const char* path, bool byAccount) {
        TransportRequest request;
        request.path = QString::fromLatin1(path);
        if (byAccount) {
            request.query.insert(QStringLiteral("accountId"), account.id());
        }
        request.credential = session.credential();
        return _transport->request(std::move(request));
    };
    try {
        // All four are sent before the first is awaited.
        auto setup = get("/api/accounts/setup", true);
        auto mt5 = get("/api/mt5", true);
        auto bots = get("/api/bots", false);
        auto tessary = get("/api/tessary", true);
        // The replies are collected in a fixed order whatever order they arrive in. The first
        // failure met in this order ends the read.
        const VelkResponse setupReply = co_await setup;
        const VelkResponse mt5Reply = co_await mt5;
        const VelkResponse botsReply = co_await bots;
        const VelkResponse tessaryReply = co_await tessary;
        // The session may have run out while the replies were on their way. The AuthFailure thrown
        // here passes the handlers below, which convert only format and JSON errors.
        check(session);
        co_return Readiness::parse(account, setupReply.data, mt5Reply.data, botsReply.data, tessaryReply.data, catalog,
                                   clock());
    } catch (const FormatError&) {
        throw AuthFailure(readinessFailure);
    } catch (const nlohmann::json::exception&) {
        throw AuthFailure(readinessFailure);
    }
}

} // namespace velk::app
