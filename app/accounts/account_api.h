#pragma once

#include "app/auth/auth_errors.h"
#include "app/auth/session_records.h"
#include "app/auth/velk_clock.h"
#include "app/auth/velk_transport.h"
#include "workspace/core/models/json.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace velk::app {

class Readiness;

// Strict readers of the account app's replies. Unlike the lenient workspace
// readers they throw FormatError at the first value that does not fit, so that
// a reply that does not have its format is refused as a whole and never shown
// half-read. Every reply parser of the account app is built from them.
namespace account_api {

// The value when it is a JSON object.
const Json& object(const Json& value);
// The value's entries when it is a list of at most `maximum` objects.
std::vector<Json> objects(const Json& value, int maximum = 400);
// The value when it is a text of at most `maximum` UTF-16 code units without a
// NUL character (the empty text passes).
QString textValue(const Json& value, int maximum = 200);
// The member of an object under `key`, or null when the key is missing.
const Json& member(const Json& object, const char* key);
// A JSON integer that fits in 64 signed bits; nothing for anything else.
std::optional<qint64> wholeNumber(const Json& value);

} // namespace account_api

// One trading account of the member. Copies share one record: `isRecord`
// tells whether two values come from the very same read, which is how a
// readiness read refuses an equal account taken from an older list.
class VelkAccount {
public:
    VelkAccount(QString id, QString login, QString server, QString broker, bool approved);

    QString id() const { return _d->id; }
    QString login() const { return _d->login; }
    QString server() const { return _d->server; }
    QString broker() const { return _d->broker; }
    bool approved() const { return _d->approved; }

    // The same account: id, login and server all equal.
    bool sameAccount(const VelkAccount& other) const;
    // The very same record (not merely equal fields).
    bool isRecord(const VelkAccount& other) const { return _d == other._d; }
    bool operator==(const VelkAccount& other) const;

    // One entry of the account list; throws FormatError.
    static VelkAccount fromJson(const Json& value);

private:
    struct Data {
        QString id;
        QString login;
        QString server;
        QString broker;
        bool approved = false;
    };
    std::shared_ptr<const Data> _d;
};

// The member's account list, in the order of the service's reply.
class AccountCatalog {
public:
    AccountCatalog(QString ownerId, QList<VelkAccount> accounts, bool active = true)
        : _ownerId(std::move(ownerId)), _accounts(std::move(accounts)), _active(active)
    {
    }

    QString ownerId() const { return _ownerId; }
    const QList<VelkAccount>& accounts() const { return _accounts; }
    // Whether the list may still be traded from; a list read from the service
    // is, and its holder may mark a superseded copy otherwise.
    bool active() const { return _active; }

    // Whether `account` is one of this list's own records.
    bool holdsRecord(const VelkAccount& account) const;

    // The reply of the account list for `session`'s member: owner, at most 100
    // accounts with unique ids and unique login|server pairs, and a serverTime
    // within 120,000 ms of `clock` ("Account status is not current"). Throws
    // FormatError.
    static AccountCatalog parse(const Json& reply, const AuthSession& session, const VelkClock& clock);

private:
    QString _ownerId;
    QList<VelkAccount> _accounts;
    bool _active = true;
};

// The account list and an account's readiness, read through the account app's
// transport. Holds nothing but the transport, which must outlive every call.
class VelkAccountApi {
public:
    explicit VelkAccountApi(VelkTransport& transport) : _transport(&transport) {}

    VelkTransport& transport() const { return *_transport; }
    const VelkClock& clock() const { return _transport->clock(); }

    // The member's list. Throws AuthFailure only: the transport's own failures
    // unchanged, any format failure as one sentence.
    QCoro::Task<AccountCatalog> accounts(AuthSession session) const;
    // The readiness of `account`, which must be a record of `catalog`, the
    // session member's current list. Throws AuthFailure only.
    QCoro::Task<Readiness> readiness(AuthSession session, AccountCatalog catalog, VelkAccount account) const;

    // Returns when the session is still valid, else throws the 401 failure.
    void check(const AuthSession& session) const;

private:
    VelkTransport* _transport;
};

namespace account_api {
// Throws FormatError "Account identity mismatch" unless the reply names exactly
// `account`: login and server equal as JSON values, and "accountId", when the
// key is there at all, equal to the id.
void exactAccount(const Json& reply, const VelkAccount& account);
} // namespace account_api

inline const QString accountListFailure =
    QStringLiteral("Velk could not verify this account list. Refresh before continuing.");
inline const QString readinessFailure =
    QStringLiteral("The account or connector details did not match. Refresh before continuing.");
inline const QString notCurrentWorkspaceAccount = QStringLiteral("Choose an account from your current workspace.");
inline const QString sessionExpired = QStringLiteral("Your session expired. Sign in again.");

} // namespace velk::app
