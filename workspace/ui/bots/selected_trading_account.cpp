/*
 * Works out the current account from data the store already holds. It copies the billing rows,
 * merges the matching slot rows into the copies, then tries the store's account id, billing's own
 * selection and an approved row in turn. The cached data stays unchanged, since the merge touches
 * local copies.
 */
#include "workspace/ui/bots/selected_trading_account.h"

#include "workspace/core/models/models.h"
#include "workspace/core/store/resource.h"
#include "workspace/core/store/velk_store.h"

namespace velk::ui {

namespace {

Json selectedAccountReadData(workspace::VelkStore& store, const QString& key)
{
    // Asks for a resource only when it is already held. A key that is not held, or is held without
    // data, reads as an empty object.
    if (!store.holdsResource(key))
        return Json::object();
    const std::shared_ptr<workspace::Resource> resource = store.resource(key);
    return resource->data ? models::object(*resource->data) : Json::object();
}

bool selectedAccountSameRow(const Json& a, const Json& b)
{
    // A field missing from both rows counts as equal, because both read as empty text.
    return models::textValue(a, "id", QString()) == models::textValue(b, "id", QString())
           && models::textValue(a, "login", QString()) == models::textValue(b, "login", QString())
           && models::textValue(a, "server", QString()) == models::textValue(b, "server", QString());
}

} // namespace

Json selectedTradingAccount(workspace::VelkStore& store)
{
    const Json billing = selectedAccountReadData(store, QStringLiteral("billing"));
    const models::JsonList slots = models::objects(selectedAccountReadData(store, QStringLiteral("account-slots")), "accounts");
    models::JsonList accounts = models::objects(billing, "accounts");
    for (Json& account : accounts) {
        for (const Json& slot : slots) {
            if (selectedAccountSameRow(account, slot)) {
                // Slot values win: a billing status "pending" under a slot status "approved"
                // becomes "approved", which the last fallback then sees. The first matching slot
                // ends the search.
                for (auto it = slot.begin(); it != slot.end(); ++it)
                    account[it.key()] = it.value();
                break;
            }
        }
    }

    const QString accountId = store.accountId();
    if (!accountId.isEmpty()) {
        for (const Json& account : accounts) {
            if (models::textValue(account, "id", QString()) == accountId)
                return account;
        }
        // Stops here instead of falling through, so a store account without a row is not replaced
        // by a different account.
        return Json::object();
    }
    const Json selected = models::object(billing, "selected");
    const QString login = models::textValue(selected, "login", QString());
    const QString server = models::textValue(selected, "server", QString());
    if (!login.isEmpty() || !server.isEmpty()) {
        for (const Json& account : accounts) {
            if (models::textValue(account, "login", QString()) == login
                && models::textValue(account, "server", QString()) == server)
                return account;
        }
    }
    for (const Json& account : accounts) {
        if (models::isText(models::field(account, "status"), "approved"))
            return account;
    }
    return Json::object();
}

} // namespace velk::ui
