/*
 * Turns one pane's series into the figures drawn beside the bars. A heat column is cut into runs
 * of heavy rows, the largest runs on each side of the reference row become walls, and each wall is
 * then followed back through older columns to date it. Those walls, the strong zones, the
 * message's profile and the series' own bars and sessions are merged into one price-sorted list of
 * levels. Separately, the bubbles stored on the bars yield a size threshold and a list of the
 * largest trades. No state is kept between calls, so the caller passes the walls and thresholds
 * from one step to the next.
 */
#include "workspace/core/order_flow/insights.h"

#include "workspace/core/models/models.h"
#include "workspace/core/order_flow/coercions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace velk::order_flow {

namespace {

// Indexes count bytes within one column, not absolute price rows; `end` is exclusive. `size` sums
// the converted XAU of the rows, while `peakByte` stays in the raw byte scale.
struct HeavyRun {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype peak = 0;
    int peakByte = 0;
    double size = 0;
};

inline int byteAt(const QByteArray& bytes, qsizetype i)
{
    // Plain char may be signed, in which case bytes from 128 up would turn negative and the
    // heaviest rows would fail every comparison.
    return static_cast<unsigned char>(bytes[i]);
}

// Keeps the `keep` largest runs of one side.
void keepLargest(std::vector<HeavyRun>& runs, std::size_t keep)
{
    // Stable, so of two runs of equal size the one found first, at the lower price, survives the
    // cut.
    std::stable_sort(runs.begin(), runs.end(), [](const HeavyRun& a, const HeavyRun& b) { return a.size > b.size; });
    if (runs.size() > keep) {
        runs.resize(keep);
    }
}

// A number of the message, as the key levels take it: a JSON number only.
std::optional<double> numberAt(const Json& object, std::string_view key)
{
    return models::number(models::field(object, key));
}

} // namespace

// `from` and `to` are absolute rows (price divided by the heat group), because columns may start
// at different base prices. A hit moves the result back to that column; the walk ends at a time
// gap, at two misses in a row or after 240 columns.
qint64 _heldSince(const FlowSeries& series, qint64 at, qint64 from, qint64 to, int floor)
{
    if (series.heatGroup <= 0) {
        return at;
    }
    // With a span of 1000, a neighbour 3000 older is still followed and one 3001 older ends the
    // walk.
    const qint64 gap = flowMul(3, series.heatSpan);
    std::optional<qint64> oldest;
    qint64 previous = at;
    int misses = 0;
    int visited = 0;
    // lower_bound finds the first column not before `at`, and the decrement comes before the read,
    // so the column at `at` itself is not examined.
    for (auto it = series.heat.lower_bound(at); it != series.heat.begin() && visited < 240; ++visited) {
        --it;
        const FlowHeatColumn& column = it->second;
        if (flowSub(previous, column.at) > gap) {
            break;
        }
        // Advances on a miss too: the gap is measured between neighbouring columns, not from the
        // last hit.
        previous = column.at;
        const qint64 base = column.basePrice / series.heatGroup;
        // Clips the rows to what this column covers. Without any overlap the loop below does not
        // run and the column counts as a miss.
        const qint64 first = std::max(flowSub(from, base), qint64(0));
        const qint64 last = std::min(flowSub(to, base), qint64(column.bytes.size()));
        bool hit = false;
        for (qint64 i = first; i < last && !hit; ++i) {
            hit = byteAt(column.bytes, qsizetype(i)) >= floor;
        }
        if (hit) {
            // Resetting the misses lets a wall flicker: hit, miss, hit reaches the third column,
            // while hit, miss, miss stops at the first.
            oldest = column.at;
            misses = 0;
        } else if (++misses >= 2) {
            break;
        }
    }
    return oldest.value_or(at);
}

std::vector<FlowWall> flowWalls(const FlowSeries& series, qint64 t, std::optional<double> reference)
{
    const qint64 group = series.heatGroup;
    if (group <= 0) {
        return {};
    }
    const std::optional<FlowHeatColumn> found = series.columnAt(t);
    if (!found) {
        return {};
    }
    // Replaces the caller's reference, which therefore matters only when there is no quote at t.
    if (const std::optional<FlowQuote> quote = series.quoteAt(t)) {
        reference = (double(quote->bid) + double(quote->ask)) / 2;
    }
    if (!reference || !std::isfinite(*reference)) {
        return {};
    }
    const FlowHeatColumn& column = *found;
    const QByteArray& bytes = column.bytes;
    const qsizetype length = bytes.size();
    FlowHeatCounts counts;
    counts.add(bytes);
    if (counts.nonZero < 8) {
        return {};
    }
    // A row must reach the 94th percentile and also stand 22 byte steps above the median, so a
    // nearly even column yields no walls. With percentiles of 60 and 50 the bar is 72; with 80 and
    // 50 it is 80.
    const int heavy = std::max(counts.percentile(0.94), counts.percentile(0.5) + 22);
    const qint64 baseRow = column.basePrice / group;
    // The reference's row relative to the column's first. With group 5, base price 2000 and
    // reference 2013.7, floor(402.74) - 400 gives index 2. It may lie outside the column, and then
    // all runs fall on one side.
    const qint64 referenceIndex = flowSub(flowTruncate(std::floor(*reference / double(group))), baseRow);

    std::vector<HeavyRun> bids;
    std::vector<HeavyRun> asks;
    std::optional<HeavyRun> open;
    const auto close = [&](qsizetype end) {
        if (!open) {
            return;
        }
        open->end = end;
        (open->start < referenceIndex ? bids : asks).push_back(*open);
        open.reset();
    };
    for (qsizetype i = 0; i < length; ++i) {
        const int b = byteAt(bytes, i);
        // The reference row always ends a run, however heavy it is, so no run spans both sides and
        // its start alone decides between bid and ask.
        if (i == referenceIndex || b < heavy) {
            close(i);
            continue;
        }
        if (!open) {
            open = HeavyRun{i, i, i, b, 0};
        }
        // Strictly greater, so the lowest row keeps the peak on ties.
        if (b > open->peakByte) {
            open->peak = i;
            open->peakByte = b;
        }
        open->size += flowHeatXau(b);
    }
    // A run reaching the last row has no lighter row after it to close it.
    close(length);

    // Only the kept walls walk back through older columns.
    keepLargest(bids, 3);
    keepLargest(asks, 3);
    std::vector<FlowWall> walls;
    walls.reserve(bids.size() + asks.size());
    for (const std::vector<HeavyRun>* side : {&asks, &bids}) {
        for (const HeavyRun& run : *side) {
            const qint64 from = flowAdd(baseRow, run.start);
            const qint64 to = flowAdd(baseRow, run.end);
            // Indexes become absolute rows before the walk back. A wall counts as still standing
            // where some row in its range is within 11 byte steps of its peak.
            walls.push_back(FlowWall{flowMul(from, group), flowMul(to, group),
                                     flowMul(flowAdd(baseRow, run.peak), group), run.size, side == &bids,
                                     _heldSince(series, column.at, from, to, run.peakByte - 11)});
        }
    }
    std::stable_sort(walls.begin(), walls.end(),
                     [](const FlowWall& a, const FlowWall& b) { return a.price > b.price; });
    return walls;
}

std::vector<FlowKeyLevel> flowKeyLevels(const Json& message, const FlowSeries& series,
                                        const std::vector<FlowStrongLevel>& strong, const std::vector<FlowWall>& walls)
{
    std::vector<FlowKeyLevel> levels;
    const auto add = [&levels](const char* kind, const char* label, double price) -> FlowKeyLevel& {
        levels.push_back(FlowKeyLevel{QLatin1String(kind), QLatin1String(label), price, {}, {}, {}});
        return levels.back();
    };
    // Heat rows of 1 and 2 price units are not centred.
    const double centre = series.heatGroup > 2 ? double(series.heatGroup) / 2 : 0.0;
    for (const FlowWall& wall : walls) {
        FlowKeyLevel& level = wall.bid ? add("bid-wall", "Bid wall", double(wall.price) + centre)
                                       : add("ask-wall", "Ask wall", double(wall.price) + centre);
        level.size = wall.size;
    }

    const Json& profile = models::field(message, "profile");
    // Profile prices are shifted by half a group, taken as at least 1: a group of 10 moves a level
    // at 2000 to 2005.
    const double half = std::max(flowNum(models::field(message, "group")), 1.0) / 2;
    const std::array<std::pair<const char*, const char*>, 3> edges{
        {{"vah", "VA high"}, {"poc", "POC"}, {"val", "VA low"}}};
    for (const auto& [key, label] : edges) {
        if (const std::optional<double> value = numberAt(profile, key)) {
            add(key == std::string_view("poc") ? "poc" : "value", label, *value + half);
        }
    }

    int walked = 0;
    // Takes the newest VWAP among the last 200 bars, so a few trailing bars without one do not
    // hide the level.
    for (auto it = series.bars.rbegin(); it != series.bars.rend() && walked < 200; ++it, ++walked) {
        if (const std::optional<double>& vwap = it->second->vwap) {
            add("vwap", "VWAP", *vwap);
            break;
        }
    }

    if (series.sessions.is_array() && !series.sessions.empty()) {
        const Json& newest = series.sessions.back();
        for (const auto& [key, label] : std::array<std::pair<const char*, const char*>, 3>{
                 {{"high", "Session high"}, {"low", "Session low"}, {"open", "Session open"}}}) {
            if (const std::optional<double> value = numberAt(newest, key)) {
                add("session", label, *value);
            }
        }
        if (series.sessions.size() >= 2) {
            const Json& prior = series.sessions[series.sessions.size() - 2];
            for (const auto& [key, label] : std::array<std::pair<const char*, const char*>, 3>{
                     {{"high", "Prior high"}, {"low", "Prior low"}, {"close", "Prior close"}}}) {
                if (const std::optional<double> value = numberAt(prior, key)) {
                    add("prior", label, *value);
                }
            }
        }
    }

    for (const FlowStrongLevel& zone : strong) {
        // The reference returned by `add` points into `levels` and holds only until the next
        // `add`, so the level is completed first.
        FlowKeyLevel& level = zone.bull ? add("demand", "Demand", zone.bottom) : add("supply", "Supply", zone.bottom);
        level.top = zone.top;
        QStringList labels;
        for (const qint64 seconds : zone.confluenceTimeframes) {
            labels.push_back(flowContextLabel(seconds));
        }
        level.detail = labels.join(QLatin1Char('/'));
    }

    if (const FlowBarPtr priced = series.newestPriced(); priced && priced->close) {
        add("price", "Last price", *priced->close);
    }

    std::stable_sort(levels.begin(), levels.end(), [](const FlowKeyLevel& a, const FlowKeyLevel& b) {
        const double first = a.top.value_or(a.price);
        const double second = b.top.value_or(b.price);
        if (first != second) {
            return first > second;
        }
        return a.kind == QLatin1String("price") && b.kind != QLatin1String("price");
    });
    return levels;
}

std::vector<FlowBigTrade> flowBigTrades(const FlowSeries& series, double threshold)
{
    std::vector<FlowBigTrade> trades;
    // Written as a negation to reject NaN as well. The infinity flowLargeBubble returns for too
    // few bubbles ends here with an empty list.
    if (!std::isfinite(threshold) || !(threshold > 0)) {
        return trades;
    }
    // The 120 largest as a stable sort by quantity would keep them: a heap
    // whose top is the one to drop first, the smallest and, among equal
    // quantities, the latest found. A later bubble of equal size never
    // displaces an earlier one.
    constexpr std::size_t kept = 120;
    struct Found {
        FlowBigTrade trade;
        std::size_t order = 0;
    };
    // The standard heap keeps the greatest element in front; ordering larger quantities as "less"
    // puts the smallest there instead.
    const auto dropsFirst = [](const Found& a, const Found& b) {
        return a.trade.quantity != b.trade.quantity ? a.trade.quantity > b.trade.quantity : a.order < b.order;
    };
    std::vector<Found> heap;
    heap.reserve(kept);
    std::size_t order = 0;
    for (const auto& [at, bar] : series.bars) {
        for (const FlowBubble& bubble : bar->bubbles) {
            if (!(bubble.quantity >= threshold)) {
                continue;
            }
            const Found found{FlowBigTrade{bubble.at, bubble.price, bubble.quantity, bubble.buy}, order++};
            if (heap.size() < kept) {
                heap.push_back(found);
                std::push_heap(heap.begin(), heap.end(), dropsFirst);
            } else if (found.trade.quantity > heap.front().trade.quantity) {
                // pop_heap only moves the front to the back, where it is overwritten; push_heap
                // then restores the order.
                std::pop_heap(heap.begin(), heap.end(), dropsFirst);
                heap.back() = found;
                std::push_heap(heap.begin(), heap.end(), dropsFirst);
            }
        }
    }
    trades.reserve(heap.size());
    for (const Found& found : heap) {
        trades.push_back(found.trade);
    }
    std::sort(trades.begin(), trades.end(), [](const FlowBigTrade& a, const FlowBigTrade& b) {
        return a.time != b.time ? a.time > b.time : a.price > b.price;
    });
    return trades;
}

double flowLargeBubble(const std::vector<FlowBarPtr>& bars, double manual, double units)
{
    if (manual > 0) {
        return manual * units;
    }
    std::vector<double> quantities;
    for (const FlowBarPtr& bar : bars) {
        for (const FlowBubble& bubble : bar->bubbles) {
            quantities.push_back(bubble.quantity);
        }
    }
    const std::size_t n = quantities.size();
    if (n < 2) {
        return std::numeric_limits<double>::infinity();
    }
    // ceil(0.015 × n) in whole numbers: 0.015 has no exact double.
    const std::size_t k = std::clamp<std::size_t>((15 * n + 999) / 1000, 6, 20);
    // For 1000 bubbles k is 15 and the index 985, the 15th largest quantity. For 100 the rounded 2
    // is raised to 6, giving index 94. With k or fewer bubbles the smallest is taken.
    const std::size_t large = n > k ? n - k : 0;
    std::nth_element(quantities.begin(), quantities.begin() + std::ptrdiff_t(large), quantities.end());
    const double a = quantities[large];
    // Reorders the vector again, so `a` has to be copied out before. For an even count this picks
    // the upper of the two middle values.
    std::nth_element(quantities.begin(), quantities.begin() + std::ptrdiff_t(n / 2), quantities.end());
    const double b = 4 * quantities[n / 2];
    // Four times the median is the lower limit: with a median of 5 and a top-k quantity of 12 the
    // threshold is 20.
    return std::max(a, b);
}

} // namespace velk::order_flow
