#pragma once

// The sideway detector's settings that the chart's dashboard uses. The
// service keeps more settings under "sideway" than this build draws; only
// these reach the member's editor and come back from it.

#include "workspace/core/models/json.h"

namespace velk::workspace {

// The entries of `settings` whose key is one of the dashboard's, in the
// order of `settings`, values unchanged. A value that is not a map gives an
// empty map.
Json sidewayDashboardSettings(const Json& settings);

} // namespace velk::workspace
