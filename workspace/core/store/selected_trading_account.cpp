/*
 * Picks one account row by merging two cached reads and then trying a fixed order of choices. The
 * store overload only gathers the inputs; the second overload works on plain values and does the
 * merging and choosing. The merge comes first, so every later comparison sees the merged rows.
 */
#include "workspace/core/store/selected_trading_account.h"

#include "workspace/core/models/models.h"
#include "workspace/core/store/resource.h"
#include "workspace/core/store/velk_store.h"

namespace velk::workspace {

namespace {

// The data of a cached read, without creating or refreshing the resource.
Json selectedAccountReadData(VelkStore& store, const QString& key)
{
    // Asking the store for an absent key would create it and could evict another entry. For a held
    // key the lookup below still counts as a use.
    if (!store.holdsResource(key))
        return Json::object();
    const std::shared_ptr<Resource> resource = store.resource(key);
    return resource->data ? models::object(*resource->data) : Json::object();
}

QString selectedAccountText(const Json& row, std::string_view key)
{
    return models::textValue(row, key, QString());
}

bool selectedAccountSameRow(const Json& a, const Json& b)
{
    return selectedAccountText(a, "id") == selectedAccountText(b, "id")
           && selectedAccountText(a, "login") == selectedAccountText(b, "login")
           && selectedAccountText(a, "server") == selectedAccountText(b, "server");
}

} // namespace

Json selectedTradingAccountRow(VelkStore& store)
{
    const QString memberLogin
        = store.member() ? selectedAccountText(*store.member(), "trading_account") : QString();
    return selectedTradingAccountRow(selectedAccountReadData(store, QStringLiteral("billing")),
                                     selectedAccountReadData(store, QStringLiteral("account-slots")), store.accountId(),
                                     memberLogin);
}

Json selectedTradingAccountRow(const Json& billing, const Json& accountSlots, const QString& accountId,
                               const QString& memberLogin)
{
    const models::JsonList slots = models::objects(accountSlots, "accounts");
    models::JsonList accounts = models::objects(billing, "accounts");
    for (Json& account : accounts) {
        for (const Json& slot : slots) {
            if (selectedAccountSameRow(account, slot)) {
                // Slot values replace billing values under the same key, so a slot's "status" is
                // what the approved check at the end sees. Only the first matching slot is merged.
                for (auto it = slot.begin(); it != slot.end(); ++it)
                    account[it.key()] = it.value();
                break;
            }
        }
    }

    // A chosen id never falls through to the later choices; otherwise the caller could be given
    // the row of a different account.
    if (!accountId.isEmpty()) {
        for (const Json& account : accounts) {
            if (selectedAccountText(account, "id") == accountId)
                return account;
        }
        return Json::object();
    }
    const Json selected = models::object(billing, "selected");
    const QString login = selectedAccountText(selected, "login");
    const QString server = selectedAccountText(selected, "server");
    // One of the two texts is enough to try a match, but both must then be equal: a selection with
    // login 5001 and no server does not match a 5001 row that names one.
    if (!login.isEmpty() || !server.isEmpty()) {
        for (const Json& account : accounts) {
            if (selectedAccountText(account, "login") == login && selectedAccountText(account, "server") == server)
                return account;
        }
    }
    // No server is known here, so if two rows share the login, the earlier one in billing order
    // wins.
    if (!memberLogin.isEmpty()) {
        for (const Json& account : accounts) {
            if (selectedAccountText(account, "login") == memberLogin)
                return account;
        }
    }
    for (const Json& account : accounts) {
        if (models::isText(models::field(account, "status"), "approved"))
            return account;
    }
    return Json::object();
}

} // namespace velk::workspace
