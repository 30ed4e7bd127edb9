#pragma once

// Which markets named in the feed have a chart in the terminal.

#include "workspace/core/models/json.h"

#include <QString>

#include <optional>

namespace velk::ui {

// {instrument, timeframe} for a market name of any case and punctuation
// ("xau/usd", "XAUUSD.m") that begins with one of the four charted markets;
// the timeframe falls back to "M15" where the chart refuses the given one.
// None for any other market.
std::optional<Json> feedChartTarget(const QString& market, const QString& timeframe = {});

} // namespace velk::ui
