#pragma once

// The take-profit price of each trade direction in the quick-trade settings
// (the chart-trading settings of one account), and its check against the
// broker's quote before a review is asked for. Pure functions.

#include "workspace/core/models/json.h"

#include <QString>

namespace velk::quick_trade {

// The side's take-profit price: `buyTargetPrice` for "buy", `sellTargetPrice`
// for any other side; the older shared `targetPrice` when the side's key is
// absent or null; 0 when that is too. NaN for a value that is not a number.
double quickTradeTarget(const Json& settings, const QString& side);

// Empty text when the side has no take profit (0) or it lies far enough
// beyond the quote (`bid` for a buy, `ask` for a sell) for the contract
// (`point`, `tickSize`, `stopsLevel`, `digits`); otherwise the sentence to show.
QString quickTradeTargetError(const Json& settings, const QString& side, const Json& quote, const Json& terms);

} // namespace velk::quick_trade
