#pragma once

// What the chart and the side panels derive from one pane's series: the
// liquidity walls standing in the book at one moment, the key price levels,
// the big trades and the size above which a trade bubble counts as large.
// Pure functions of their arguments; odd data gives empty results, never an
// exception.

#include "workspace/core/models/json.h"
#include "workspace/core/order_flow/series.h"
#include "workspace/core/order_flow/strong_levels.h"

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace velk::order_flow {

// One run of heavy rows in one heat column, covering prices from `low` up to,
// not including, `high`.
struct FlowWall {
    qint64 low = 0;
    qint64 high = 0;
    qint64 price = 0; // the row of the largest byte, the lowest on ties
    double size = 0; // XAU
    bool bid = false; // below the reference row
    qint64 since = 0; // the oldest column it is seen to have stood in
};

struct FlowKeyLevel {
    QString kind;
    QString label;
    double price = 0; // a strong zone's bottom
    std::optional<double> top; // strong zones only
    std::optional<double> size; // walls only, XAU
    std::optional<QString> detail; // strong zones only: "M15/H1"
};

// At most 3 walls a side, by `price` descending. `reference` gives way to the
// quote's mid price at t when there is one.
std::vector<FlowWall> flowWalls(const FlowSeries& series, qint64 t, std::optional<double> reference);
// The oldest stored column before `at` in which rows from ≤ r < to hold a
// byte of at least `floor`, walking back over at most 240 columns; `at` when none.
qint64 _heldSince(const FlowSeries& series, qint64 at, qint64 from, qint64 to, int floor);

// The key-levels panel's rows, by top (or price) descending, the last price
// first on a tie.
std::vector<FlowKeyLevel> flowKeyLevels(const Json& message, const FlowSeries& series,
                                        const std::vector<FlowStrongLevel>& strong, const std::vector<FlowWall>& walls);

// The bubbles at or above `threshold`: at most 120, the largest kept, newest
// first and the higher price first on equal times.
std::vector<FlowBigTrade> flowBigTrades(const FlowSeries& series, double threshold);

// The large-bubble threshold in stream quantity units: `manual` XAU when
// above 0, else from the bubbles of `bars`; infinity when there are too few.
double flowLargeBubble(const std::vector<FlowBarPtr>& bars, double manual, double units);

} // namespace velk::order_flow
