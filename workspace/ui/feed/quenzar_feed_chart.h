#pragma once

// Which markets named in the feed have a chart in the terminal.

#include "workspace/core/models/json.h"
#include "workspace/ui/trader_social/trader_links.h"

#include <QString>

#include <QCoroTask>

#include <optional>

class QWidget;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// {instrument, timeframe} for a market name of any case and punctuation
// ("xau/usd", "XAUUSD.m") that begins with one of the four charted markets;
// the timeframe falls back to "M15" where the chart refuses the given one.
// None for any other market.
std::optional<Json> feedChartTarget(const QString& market, const QString& timeframe = {});

// Opens the terminal's chart on the market: the member's chart preferences,
// read afresh, take the target's instrument and timeframe (the timeframe just
// read, where the chart takes it), then the full-screen feed pages close
// and the shell shows "/app/terminal". A failed save says "The chart could
// not be opened. Try again." and opens nothing. Outside the shell (no
// navigation in `links` or around `context`) the terminal opens through the
// workspace route scope above `context`, as a page of its own.
QCoro::Task<void> openFeedChart(QWidget* context, workspace::VelkStore& store, QString market, TraderLinks links = {});

} // namespace velk::ui
