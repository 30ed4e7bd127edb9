#pragma once

// The member's broker book drawn as maker-indicator overlays: open positions
// as entry, stop and target lines, and recent closed trades as lines from
// their opening to their closing, each with its label. The result has the form
// of the service's own overlays, so the chart data reads and paints it with
// them.

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart.h"

#include <QString>

#include <optional>

namespace velk::ui {

// The overlays of the first 25 positions and the first 100 closed trades of
// the given lists (JSON lists of objects; anything else counts as empty),
// positions first. Entries that break a rule are left out without a word.
// Empty when there are no bars.
models::JsonList nativeBookOverlays(const workspace::BarList& bars, const Json& positions, const Json& closedTrades);

// Seconds since the epoch of a book time: a text of 1 to 60 characters in ISO
// 8601, read as UTC unless it carries "Z" or an offset ±HH:MM at its end,
// truncated to whole milliseconds. None for anything else.
std::optional<double> nativeBookTime(const Json& value);

} // namespace velk::ui
