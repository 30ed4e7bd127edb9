/*
 * Turns one message and the settings into the strong levels to show, and a message into the time
 * span of its bars. Levels pass only after the parsed context is compared with the settings, so
 * levels computed for another selection give an empty list.
 */
#include "workspace/ui/order_flow/chart/flow_selection.h"

#include "workspace/core/models/models.h"
#include "workspace/core/order_flow/coercions.h"
#include "workspace/core/order_flow/settings.h"

#include <algorithm>
#include <set>

namespace velk::order_flow {

std::vector<FlowStrongLevel> flowSelectedStrongLevels(const Json* message, const FlowSettings& settings)
{
    if (!message || !settings.strongLevels) {
        return {};
    }
    FlowStrongContext context = FlowStrongContext::read(*message);
    if (context.state != QLatin1String("ready") || !flowLevelSelectionMatches(context, *message, settings)) {
        return {};
    }
    // Without the move the vector would be copied, as a member of a local is not moved implicitly.
    return std::move(context.levels);
}

bool flowLevelSelectionMatches(const FlowStrongContext& context, const Json& message, const FlowSettings& settings)
{
    const qint64 timeframe = flowInt(models::field(message, "timeframe"));
    std::set<qint64> wanted;
    // Settings hold milliseconds, coverage seconds: for a 300000 ms message, 60000 is dropped and
    // 900000 becomes 900.
    for (qint64 ms : settings.levelTimeframes) {
        if (ms >= timeframe) {
            wanted.insert(ms / 1000);
        }
    }
    if (context.mode != settings.levelMode() || context.coverage.size() != wanted.size()) {
        return false;
    }
    // Equal counts plus membership mean equal sets, provided coverage repeats no timeframe.
    return std::all_of(context.coverage.begin(), context.coverage.end(),
                       [&](const FlowLevelCoverage& row) { return wanted.count(row.timeframeSeconds) > 0; });
}

std::optional<std::pair<double, double>> flowVisibleTimeRange(const Json* message, std::optional<qint64> barCount)
{
    if (!message) {
        return std::nullopt;
    }
    // Read in place: the bars of a message run into the thousands.
    const Json& rows = models::field(*message, "bars");
    const qint64 n = rows.is_array() ? qint64(rows.size()) : 0;
    if (n == 0) {
        return std::nullopt;
    }
    const qint64 k = barCount.value_or(n);
    // Of 500 rows, a count of 120 starts at index 380, 800 at 0, and 0 at 499, the last row.
    const qint64 first = std::clamp<qint64>(n - std::clamp<qint64>(k, 0, n), 0, n - 1);
    const double from = flowNum(models::field(rows[std::size_t(first)], "at"));
    const double to = flowNum(models::field(rows[std::size_t(n - 1)], "at"))
                      + flowNum(models::field(*message, "timeframe"));
    return std::make_pair(from, to);
}

} // namespace velk::order_flow
