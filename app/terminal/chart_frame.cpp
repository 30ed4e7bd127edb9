/*
 * Turns a chart reply into an immutable frame. Both parse overloads run the same check, which
 * throws before a frame exists, then pair the frozen reply with the bars it returned. Header
 * fields are checked first, then candles, then overlays, so the first failure decides the message.
 */
#include "app/terminal/chart_frame.h"

#include "app/accounts/account_api.h"
#include "app/terminal/terminal_values.h"

namespace velk::app {

using account_api::member;
using account_api::object;
using account_api::textValue;
using namespace terminal_api;

namespace {

const QString staleChart = QStringLiteral("Chart history is stale.");
const QString noCandles = QStringLiteral("No candle history is available.");
const QString invalidCandles = QStringLiteral("Invalid candle history.");

// The values read here are discarded; the calls serve only to reject a malformed overlay.
void checkOverlay(const Json& overlay)
{
    textValue(member(overlay, "key"), 500);
    textValue(member(overlay, "type"), 40);
    for (const Json& point : mapList(member(overlay, "points"), 5'000)) {
        finite(member(point, "time"), 1);
        finite(member(point, "price"));
    }
    object(member(overlay, "properties"));
}

} // namespace

std::vector<Bar> ChartFrame::check(const Json& reply, const QString& timeframe, const VelkClock& clock)
{
    // A reply for another timeframe fails with the same message as an old one.
    require(member(reply, "timeframe") == models::jsonText(timeframe)
                && recent(member(reply, "receivedAt"), clock, 120'000),
            staleChart);

    const Json& candles = mapList(member(reply, "candles"), 5'000);
    require(!candles.empty(), noCandles);
    std::vector<Bar> bars;
    bars.reserve(candles.size());
    for (const Json& candle : candles) {
        const std::optional<Bar> bar = Bar::read(candle);
        // The test of bar comes first so that an empty optional is not dereferenced. Equal times
        // fail too: 100, 200, 200 is rejected at the third candle.
        require(bar && bar->low > 0 && (bars.empty() || bar->time > bars.back().time)
                    && member(candle, "complete").is_boolean(),
                invalidCandles);
        bars.push_back(*bar);
    }

    // One bad overlay rejects the whole reply, even when its candles passed.
    for (const Json& overlay : mapList(member(reply, "overlays"), 15'000)) {
        checkOverlay(overlay);
    }
    return bars;
}

ChartFrame ChartFrame::parse(const Json& reply, const QString& timeframe, const VelkClock& clock)
{
    std::vector<Bar> bars = check(reply, timeframe, clock);
    return ChartFrame(chart_models::frozen(reply), std::make_shared<const std::vector<Bar>>(std::move(bars)));
}

ChartFrame ChartFrame::parse(Json&& reply, const QString& timeframe, const VelkClock& clock)
{
    // Must run before the move below, which may leave the reply without its content.
    std::vector<Bar> bars = check(reply, timeframe, clock);
    return ChartFrame(chart_models::frozen(std::move(reply)),
                      std::make_shared<const std::vector<Bar>>(std::move(bars)));
}

} // namespace velk::app
