#pragma once

// What every order panel reads of a trading snapshot (the /api/trading read,
// kept fresh by the merges of the trading stream). Every reader goes through
// the never-throwing JSON readers: a missing or mistyped value reads as an
// empty map, an empty list, none or the fallback.

#include "workspace/core/models/models.h"
#include "workspace/core/trading_quotes/trading_merge.h"

#include <QString>

#include <optional>
#include <string_view>

namespace velk::order_entry {

using trading::TradingSnapshot;

// The snapshot a panel's shared pointer holds, or an empty one for none, so
// that a panel that has not read yet reads every value as missing.
const TradingSnapshot& snapshotOf(const trading::TradingSnapshotPtr& snapshot);

// A boolean flag as sent: true, false, or none when it is missing or not a
// boolean. "Is true" and "is not false" are different questions, and a
// missing flag answers neither.
std::optional<bool> tradingFlag(const Json& map, std::string_view key);
// True only for the boolean true.
bool flagIsTrue(const Json& map, std::string_view key);
// True only for the boolean false.
bool flagIsFalse(const Json& map, std::string_view key);

// Who executes manual orders ("" when absent).
QString tradingProvider(const TradingSnapshot& snapshot);
// The service's own trade engine runs the account ("velk").
bool ownTradeEngine(const TradingSnapshot& snapshot);
// MT5 login and server as text ("" when absent); a numeric login reads as its digits.
QString tradingLogin(const TradingSnapshot& snapshot);
QString tradingServer(const TradingSnapshot& snapshot);
QString tradingBroker(const TradingSnapshot& snapshot);

Json tradingAccount(const TradingSnapshot& snapshot);
// The account currency, "USD" when absent.
QString accountCurrency(const TradingSnapshot& snapshot);
// Trading needs `tradeAllowed` exactly true.
bool accountTradeAllowed(const TradingSnapshot& snapshot);
// `investorMode` true forbids trading.
bool accountInvestorMode(const TradingSnapshot& snapshot);

// The contract map and its values.
Json tradingSymbolTerms(const TradingSnapshot& snapshot);
// Decimals of the symbol: a whole number from 0 to 15, else 2.
int termsDigits(const Json& terms);
// Lot step: a number above 0, else 0.01.
double termsVolumeStep(const Json& terms);
std::optional<double> termsPoint(const Json& terms);
std::optional<double> termsTickSize(const Json& terms);
// Minimum stop distance in points.
std::optional<double> termsStopsLevel(const Json& terms);

Json tradingQuote(const TradingSnapshot& snapshot);
// The `manual` map (released, ready, enabled, instantEnabled, transport, commandChannel).
Json manualTrading(const TradingSnapshot& snapshot);
// One flag of the `manual` map.
std::optional<bool> manualFlag(const TradingSnapshot& snapshot, std::string_view key);
// The service allows trading now: anything but an explicit false.
bool tradingNotRefused(const TradingSnapshot& snapshot);

models::JsonList tradingPositions(const TradingSnapshot& snapshot);
models::JsonList tradingHistory(const TradingSnapshot& snapshot);
models::JsonList tradingPendingOrders(const TradingSnapshot& snapshot);
models::JsonList tradingBaskets(const TradingSnapshot& snapshot);
models::JsonList tradingClosedTrades(const TradingSnapshot& snapshot);
Json tradingRiskManager(const TradingSnapshot& snapshot);
// The engine offers pending-order controls: `pendingControls` is 1.
bool pendingControlsOffered(const TradingSnapshot& snapshot);
// The engine offers basket controls: `positionControls` is 1.
bool positionControlsOffered(const TradingSnapshot& snapshot);

// "submitted", "checking" and "unknown": the broker's outcome is not confirmed.
bool isUnresolvedTradingStatus(const Json& status);
// Some order of the snapshot's history has an unresolved status.
bool hasUnresolvedOrder(const TradingSnapshot& snapshot);

} // namespace velk::order_entry
