#pragma once

// The trading account the workspace works on, as an account row read from
// the store's cached "billing" and "account-slots" reads. Loads nothing.

#include "workspace/core/models/json.h"

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// The store's account when it has one (an empty map when no row carries that
// id), else the row that billing names as "selected" (by login and server),
// else the first approved row; an empty map when there is none. Each billing
// row carries the keys of the account-slots row with the same id, login and
// server.
Json selectedTradingAccount(workspace::VelkStore& store);

} // namespace velk::ui
