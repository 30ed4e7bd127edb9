#pragma once

// Which of the service's strong levels a pane shows, and the time range a
// message's bars cover. The chart pane, the key-levels panel, the level
// details and the screen's linked extra panes read them alike.

#include "workspace/core/models/json.h"
#include "workspace/core/order_flow/strong_levels.h"

#include <optional>
#include <utility>
#include <vector>

namespace velk::order_flow {

class FlowSettings;

// The context's levels when strong levels are on, the context is "ready" and
// it was computed for the level timeframes and mode the settings ask for;
// otherwise none. `message` may be none.
std::vector<FlowStrongLevel> flowSelectedStrongLevels(const Json* message, const FlowSettings& settings);
// The context covers exactly the settings' level timeframes at or above the
// message's timeframe, in the settings' level mode.
bool flowLevelSelectionMatches(const FlowStrongContext& context, const Json& message, const FlowSettings& settings);
// From the "at" of the first of the last `barCount` rows of the message's
// "bars" (all rows when none) to the last row's "at" plus the timeframe, in
// ms; none without a message or without rows.
std::optional<std::pair<double, double>> flowVisibleTimeRange(const Json* message,
                                                              std::optional<qint64> barCount);

} // namespace velk::order_flow
