#pragma once

// The advanced layout object of a stored chart entry (the `chart` value of a
// saved layout or of the chart terminal's preferences), taken as a bounded
// deep copy.

#include "workspace/core/models/json.h"

#include <optional>

namespace velk::workspace {

// Stored entries above this many UTF-16 code units of JSON text are refused.
inline constexpr qsizetype maxAdvancedLayoutUnits = 1'500'000;

// The entry's `advancedLayout`; without one, the entry itself when its
// `charts` value is a list; then as advancedLayout does.
std::optional<Json> advancedLayoutInChart(const Json& entry);

// A deep, independent copy of a JSON object whose compact text is at most
// 1,500,000 UTF-16 code units; nothing for anything else.
std::optional<Json> advancedLayout(const Json& value);

} // namespace velk::workspace
