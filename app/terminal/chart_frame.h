#pragma once

#include "app/auth/velk_clock.h"
#include "app/terminal/chart_models.h"
#include "workspace/core/models/json.h"

#include <QString>

#include <memory>
#include <vector>

namespace velk::app {

// The compact terminal's chart as the service sent it, checked: the whole
// reply frozen (the chart painter reads its other series from it) and the
// candles as bars, oldest first with strictly increasing times.
class ChartFrame {
public:
    // Checks a chart reply for the requested timeframe; throws FormatError with
    // "Chart history is stale.", "No candle history is available.", "Invalid
    // candle history.", "Incomplete broker values." or an empty message. The
    // rvalue form keeps the reply itself instead of a copy.
    static ChartFrame parse(const Json& reply, const QString& timeframe, const VelkClock& clock);
    static ChartFrame parse(Json&& reply, const QString& timeframe, const VelkClock& clock);

    const Json& payload() const { return *_payload; }
    const std::vector<Bar>& bars() const { return *_bars; }
    // The same list, shared: the chart's painters tell a new frame by it.
    const std::shared_ptr<const std::vector<Bar>>& sharedBars() const { return _bars; }

private:
    ChartFrame(chart_models::FrozenJson payload, std::shared_ptr<const std::vector<Bar>> bars)
        : _payload(std::move(payload)), _bars(std::move(bars))
    {
    }
    // The bars of a reply that passes every check.
    static std::vector<Bar> check(const Json& reply, const QString& timeframe, const VelkClock& clock);

    chart_models::FrozenJson _payload;
    std::shared_ptr<const std::vector<Bar>> _bars;
};

} // namespace velk::app
