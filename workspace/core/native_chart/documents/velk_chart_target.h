#pragma once

// The chart that a post of the social feed opens.

#include "workspace/core/models/json.h"

#include <optional>

namespace velk::workspace {

// {instrument, timeframe} of `source` when the instrument is one of the four
// charted markets and the timeframe is "D", an hour code of 1, 2, 3, 4, 6, 8
// or 12, or a minute code of 1 to 1,439 written without sign or leading zero;
// otherwise none.
std::optional<Json> velkResearchChartTarget(const Json& source);

} // namespace velk::workspace
