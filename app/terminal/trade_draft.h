#pragma once

#include "app/terminal/terminal_state.h"
#include "workspace/core/models/json.h"

#include <QString>

namespace velk::app {

// The compact terminal's order form as values. `input` checks them against
// the market terms and the quote of a terminal state and gives the order input
// that a review sends; the stop goes out as a price worked out from the quote.
struct TradeDraft {
    QString side;            // "buy" or "sell"
    double lots = 0;         // 1e-8 to 1e6, on the market's volume grid
    double stopPoints = 0;   // stop distance in the market's points, 1 to 1e8
    double rr = 0;           // reward-to-risk of the target, 0.1 to 20
    double commission = 0;   // per order, 0 to 1,000; passed on as given
    int slippage = 0;        // 0 to 1,000

    // The order input {instrument, symbol, side, riskMode "lots", riskValue,
    // stop, rr, commission, slippage}, keys in that order. Throws FormatError
    // with the sentence to show: "Choose Buy or Sell.", "Incomplete broker
    // values.", the volume sentence, "Stop distance is outside this market.",
    // or an empty message for a bad `digits`. Reads nothing else and stores
    // nothing.
    Json input(const TerminalState& state) const;
};

inline const QString chooseSide = QStringLiteral("Choose Buy or Sell.");
inline const QString stopOutsideMarket = QStringLiteral("Stop distance is outside this market.");

} // namespace velk::app
