#pragma once

// Order-flow signals that do not come from the footprint: large prints on
// the tape, the balance of resting bids against asks near the price with its
// wording, and the stream's quantity units per XAU.

#include "workspace/core/models/json.h"
#include "workspace/core/order_flow/series.h"

#include <QString>
#include <QtGlobal>
#include <optional>
#include <set>
#include <vector>

namespace velk::order_flow {

// Trades of one side at one moment whose summed size reached the alert size.
struct FlowLargeTrade {
    qint64 id = 0; // the highest trade id of the group
    qint64 at = 0;
    double price = 0; // volume-weighted
    double quantity = 0;
    QString side; // "buy" or "sell"
    std::set<qint64> ids;
};

// The groups of `rows` (tape rows as objects) at or above `size` XAU, highest ids first.
std::vector<FlowLargeTrade> flowLargeTrades(const Json& rows, double size, double units);

// The book imbalance of each protocol-1 heat row of the message, by time.
std::vector<FlowImbalancePoint> flowImbalanceSeries(const Json& message);
// (bid − ask) ÷ (bid + ask) of one heat row's "levels"; none without resting size.
std::optional<double> flowBookImbalance(const Json& levels);
// "balanced", "+12% bids heavier", "−7% asks heavier".
QString flowImbalanceLabel(double value);
// The message's instrument's quantity units per XAU; 1000 without a usable step.
double flowQuantityUnits(const Json* message);

} // namespace velk::order_flow
