#pragma once

#include "workspace/core/models/json.h"

#include <QString>

namespace velk::workspace {

class VelkStore;

// An account row read from the store's cached "billing" and "account-slots"
// reads; loads nothing and never fails. Each billing row carries the keys of
// the account-slots row with the same id, login and server. The store's
// account when it has one (an empty map when no row carries that id); else
// the row that billing names as "selected" (by login and server), else the
// row whose login is the member's "trading_account", else the first approved
// row; an empty map when there is none. Logins compare as text, so 5001 and
// "5001" are the same login.
Json selectedTradingAccountRow(VelkStore& store);
// The same of the two reads' data, the store's account id and the member's
// "trading_account".
Json selectedTradingAccountRow(const Json& billing, const Json& accountSlots, const QString& accountId,
                               const QString& memberLogin);

} // namespace velk::workspace
