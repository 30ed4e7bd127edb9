/*
 * Finds swing highs and lows in a bar series, follows what price does once it passes them, and
 * turns sharp returns into setups with an entry, a stop and two targets. flowHuntStudy drives
 * this: flowStudyStops builds zones and walks them through follow, mergeHunts groups those taken
 * on the same bar, flowSizeStops adds volumes and flowHuntSetups pairs zones with areas. The later
 * steps read the bar indices the walk left in the zones, so they must run after it and on the same
 * bars vector. flowLastingWalls stands apart: it reads heat columns and returns rows that stayed
 * heavy, with the threshold it used.
 */
#include "workspace/core/order_flow/hunt.h"

#include "workspace/core/order_flow/coercions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace velk::order_flow {

namespace {

using State = FlowStopZone::State;

// A missing price reads as 0 here and in the two helpers below, so callers can compare bars
// without testing each optional.
double highOf(const FlowBar& bar)
{
    return bar.high.value_or(0);
}

double lowOf(const FlowBar& bar)
{
    return bar.low.value_or(0);
}

double closeOf(const FlowBar& bar)
{
    return bar.close.value_or(0);
}

// Whether bar p is a swing over bars from … to: no bar of them beyond it on
// the side, and at least one different.
bool isSwing(const std::vector<FlowBarPtr>& bars, int p, int from, int to, bool high)
{
    const double pivot = high ? highOf(*bars[std::size_t(p)]) : lowOf(*bars[std::size_t(p)]);
    bool different = false;
    for (int j = from; j <= to; ++j) {
        if (j == p) {
            continue;
        }
        const double value = high ? highOf(*bars[std::size_t(j)]) : lowOf(*bars[std::size_t(j)]);
        if (high ? value > pivot : value < pivot) {
            return false;
        }
        // Ties do not disqualify a pivot: with highs 5, 7, 7, 6 both sevens are swings, and
        // flowStudyStops joins them into one zone.
        different = different || value != pivot;
    }
    return different;
}

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3.
qint64 roundedWhole(double value)
{
    return flowTruncate(std::round(value));
}

// The zone update of one bar; see flowStudyStops.
void follow(FlowStopZone& zone, const std::vector<FlowBarPtr>& bars, int i, const FlowHuntRules& rules)
{
    const FlowBar& bar = *bars[std::size_t(i)];
    const double high = highOf(bar);
    const double low = lowOf(bar);
    const double close = closeOf(bar);
    const bool pierced = zone.high ? high > zone.price : low < zone.price;
    // A close exactly on the price is neither back inside nor beyond, so it leaves a hunting or
    // rejected zone waiting.
    const bool backInside = zone.high ? close < zone.price : close > zone.price;
    const bool closedBeyond = zone.high ? close > zone.price : close < zone.price;
    const double volume = zone.high ? bar.buy : bar.sell;
    switch (zone.state) {
    case State::resting:
        if (!pierced) {
            break;
        }
        zone.state = State::hunting;
        zone.takenAt = i;
        zone.extreme = zone.high ? high : low;
        zone.beyondVolume = volume;
        {
            std::vector<double> usual;
            // The norm comes from up to 50 bars before this one; leaving the current bar out keeps
            // its own volume from raising the figure it is measured against.
            for (int j = std::max(i - 50, 0); j < i; ++j) {
                const FlowBar& earlier = *bars[std::size_t(j)];
                usual.push_back(zone.high ? earlier.buy : earlier.sell);
            }
            const double median = _median(std::move(usual));
            // Falls back to 1 because usual is a divisor in the burst below.
            zone.usual = median > 0 ? median : 1;
        }
        // Measured up to the previous bar, so the bar that takes the level does not widen its own
        // yardstick.
        zone.range = flowAverageRange(bars, std::max(i - 1, 1));
        // One bar can pierce and close back; the zone then skips hunting, with backAt equal to
        // takenAt.
        if (backInside) {
            zone.state = State::rejected;
            zone.backAt = i;
        }
        break;
    case State::hunting:
        zone.extreme = zone.high ? std::max(zone.extreme, high) : std::min(zone.extreme, low);
        zone.beyondVolume += volume;
        if (backInside) {
            zone.state = State::rejected;
            // The taking bar counts as the first: with takenAt 10 and breakBars 3, the zone breaks
            // on bar 12 if no close has come back inside by then.
            zone.backAt = i;
        } else if (i - *zone.takenAt + 1 >= rules.breakBars) {
            zone.state = State::broken;
            zone.settledAt = i;
        }
        break;
    case State::rejected:
        // A close beyond is tested before the hold count, so it breaks the zone even on the bar
        // where the hold would have been fulfilled.
        if (closedBeyond) {
            zone.state = State::broken;
            zone.settledAt = i;
        } else if (i - *zone.backAt >= rules.holdBars) {
            zone.settledAt = i;
            // burst and beyond still hold the values from the bar that closed back, since volume
            // and extreme stop growing once the zone is rejected.
            zone.state = zone.burst >= 1.5 && zone.beyond >= 0.15 * zone.range ? State::complete : State::tapped;
        }
        break;
    default:
        break;
    }
    if (zone.takenAt) {
        // The span ends at backAt once that is set, so later bars do not dilute the burst.
        // Example: 600 beyondVolume over 2 bars with a usual of 100 gives a burst of 3.
        const int last = zone.backAt.value_or(i);
        zone.burst = zone.beyondVolume / (zone.usual * double(last - *zone.takenAt + 1));
        zone.beyond = std::fabs(zone.extreme - zone.price);
    }
}

// Zones of one side taken on the same bar count as one hunt: the strongest becomes the leader and
// the others are only flagged, not removed. The groups hold pointers into the vector, so it must
// not grow or shrink in here.
void mergeHunts(std::vector<FlowStopZone>& zones)
{
    std::map<std::pair<int, bool>, std::vector<FlowStopZone*>> groups;
    for (FlowStopZone& zone : zones) {
        if (zone.takenAt) {
            groups[{*zone.takenAt, zone.high}].push_back(&zone);
        }
    }
    for (auto& [key, members] : groups) {
        const bool high = key.second;
        std::stable_sort(members.begin(), members.end(), [high](const FlowStopZone* a, const FlowStopZone* b) {
            if (a->strength() != b->strength()) {
                return a->strength() > b->strength();
            }
            // Equal strength is settled by price: the level reached first leads, the lowest of the
            // highs or the highest of the lows.
            return high ? a->price < b->price : a->price > b->price;
        });
        double beyond = 0;
        for (const FlowStopZone* member : members) {
            beyond = std::max(beyond, member->beyond);
        }
        members.front()->groupSize = int(members.size());
        // The leader takes the largest distance in its group. States were settled earlier and are
        // not revised by this.
        members.front()->beyond = beyond;
        for (std::size_t i = 1; i < members.size(); ++i) {
            members[i]->merged = true;
        }
    }
}

// The resting zones of one side nearest the close, the strong ones first.
std::vector<FlowStopZone> pick(const std::vector<FlowStopZone>& zones, bool high, double close)
{
    std::vector<const FlowStopZone*> resting;
    for (const FlowStopZone& zone : zones) {
        if (zone.high == high && zone.state == State::resting) {
            resting.push_back(&zone);
        }
    }
    std::stable_sort(resting.begin(), resting.end(), [close](const FlowStopZone* a, const FlowStopZone* b) {
        return std::fabs(a->price - close) < std::fabs(b->price - close);
    });
    // The partition is stable, so the distance order survives within the strong and the weak
    // zones; weak ones fill only places the strong leave among the three.
    std::stable_partition(resting.begin(), resting.end(),
                          [](const FlowStopZone* zone) { return zone->strength() >= 2; });
    std::vector<FlowStopZone> picked;
    for (std::size_t i = 0; i < resting.size() && i < 3; ++i) {
        picked.push_back(*resting[i]);
    }
    // The choice is made by now; this puts the picked zones in order from the highest price down.
    std::stable_sort(picked.begin(), picked.end(),
                     [](const FlowStopZone& a, const FlowStopZone& b) { return a.price > b.price; });
    return picked;
}

// One heat row while it stays heavy: its first and last column, summed XAU and column count.
struct WallRun {
    qint64 row = 0;
    qint64 first = 0;
    qint64 last = 0;
    double sum = 0;
    qint64 count = 0;
    // Sequence number given when the run opens, used to restore that order among runs still open
    // at the end.
    std::size_t started = 0;
};

} // namespace

// Limits are exclusive: 60000 already gets the second set and 300000 the third. Zero falls in the
// first, which the empty study relies on.
FlowHuntRules FlowHuntRules::forTimeframe(qint64 ms)
{
    if (ms < 60000) {
        return FlowHuntRules{4, 10, 6, 3};
    }
    if (ms < 300000) {
        return FlowHuntRules{3, 8, 4, 2};
    }
    return FlowHuntRules{3, 8, 3, 2};
}

QString FlowStopZone::stateText() const
{
    switch (state) {
    case State::resting:
        return QStringLiteral("resting");
    case State::hunting:
        return QStringLiteral("hunting");
    case State::rejected:
        return QStringLiteral("rejected");
    case State::broken:
        return QStringLiteral("broken");
    case State::tapped:
        return QStringLiteral("tapped");
    case State::complete:
        return QStringLiteral("complete");
    }
    return QString();
}

// Three highs in a group of three zones read "3 highs + 2 more". The major flag shows only in the
// wording for a single swing.
QString FlowStopZone::label() const
{
    QString text;
    if (swings.size() < 2) {
        text = (major ? QStringLiteral("Major ") : QStringLiteral("Swing "))
               + (high ? QStringLiteral("high") : QStringLiteral("low"));
    } else {
        text = QString::number(swings.size()) + (high ? QStringLiteral(" highs") : QStringLiteral(" lows"));
    }
    if (groupSize >= 2) {
        text += QStringLiteral(" + ") + QString::number(groupSize - 1) + QStringLiteral(" more");
    }
    return text;
}

// swings holds the pivot bars in ascending order, while formedAt is the later bar on which the
// first pivot was confirmed.
int FlowStopZone::lastTouch() const
{
    return swings.empty() ? formedAt : swings.back();
}

// One point per swing and one for a major swing, capped at 4: a single major swing scores 2, which
// is enough for the strong tests in pick and flowHuntStudy.
int FlowStopZone::strength() const
{
    return std::min(int(swings.size()) + (major ? 1 : 0), 4);
}

double FlowSetup::risk() const
{
    return std::fabs(stop - entry);
}

// The strings compared here must match those flowHuntSetups writes. "ran out" and "open" have no
// ending bar and give nullopt.
std::optional<int> FlowSetup::endedAt() const
{
    if (state == QLatin1String("stopped")) {
        return stopBar;
    }
    if (state == QLatin1String("target 2")) {
        return targetBars[1];
    }
    if (state == QLatin1String("target 1")) {
        // After the first target, stopBar marks the return to the entry price; without such a
        // return the target bar itself is the end.
        return stopBar ? stopBar : targetBars[0];
    }
    return std::nullopt;
}

// Indices outside the series are clamped to the first or last bar; an empty series gives 0.
qint64 FlowHuntStudy::timeOf(int index) const
{
    if (bars.empty()) {
        return 0;
    }
    return bars[std::size_t(std::clamp(index, 0, int(bars.size()) - 1))]->at;
}

// Empty both when there are no bars and when the newest bar has no close.
std::optional<double> FlowHuntStudy::last() const
{
    if (bars.empty()) {
        return std::nullopt;
    }
    return bars.back()->close;
}

// One shared immutable study, built on first use. Its rules are those for timeframe 0, whatever
// timeframe the caller asked about.
const std::shared_ptr<const FlowHuntStudy>& FlowHuntStudy::empty()
{
    static const std::shared_ptr<const FlowHuntStudy> study = [] {
        auto made = std::make_shared<FlowHuntStudy>();
        made->rules = FlowHuntRules::forTimeframe(0);
        return std::shared_ptr<const FlowHuntStudy>(std::move(made));
    }();
    return study;
}

// Takes a copy because it sorts. An even count averages the middle two, so 1, 3, 5, 9 gives 4; no
// values give 0.
double _median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Mean true range of up to 14 bars ending at k, where the true range also covers a jump from the
// previous close. For k = 20 it spans bars 7 to 20, for k = 3 bars 1 to 3. Bar 0 has no previous
// close, so it is left out and gives its plain high minus low only when k is below 1.
double flowAverageRange(const std::vector<FlowBarPtr>& bars, int k)
{
    if (bars.empty()) {
        return 0;
    }
    k = std::clamp(k, 0, int(bars.size()) - 1);
    if (k < 1) {
        return highOf(*bars[0]) - lowOf(*bars[0]);
    }
    double total = 0;
    int count = 0;
    for (int i = std::max(k - 13, 1); i <= k; ++i) {
        const FlowBar& bar = *bars[std::size_t(i)];
        const double previous = closeOf(*bars[std::size_t(i - 1)]);
        total += std::max(
            {highOf(bar) - lowOf(bar), std::fabs(highOf(bar) - previous), std::fabs(lowOf(bar) - previous)});
        ++count;
    }
    return total / count;
}

// Walks the bars once, as if live. On each bar it confirms new swings, then major ones, and lastly
// updates the zones already known.
std::vector<FlowStopZone> flowStudyStops(const std::vector<FlowBarPtr>& bars, const FlowHuntRules& rules)
{
    std::vector<FlowStopZone> zones;
    const int n = int(bars.size());
    for (int i = 0; i < n; ++i) {
        // A swing is known only after swingBars further bars, so bar i confirms pivot p. No bar
        // between them can have pierced the level, because isSwing requires that none lies beyond
        // it.
        const int p = i - rules.swingBars;
        if (p >= rules.swingBars) {
            for (const bool high : {true, false}) {
                if (!isSwing(bars, p, p - rules.swingBars, i, high)) {
                    continue;
                }
                const double value = high ? highOf(*bars[std::size_t(p)]) : lowOf(*bars[std::size_t(p)]);
                // A quarter of the average range, but at least 3: an average of 40 lets swings
                // within 10 of each other share a zone.
                const double tolerance = std::max(0.25 * flowAverageRange(bars, p), 3.0);
                auto joined = std::find_if(zones.begin(), zones.end(), [&](const FlowStopZone& zone) {
                    return zone.high == high && zone.state == State::resting
                           && std::fabs(zone.price - value) <= tolerance;
                });
                if (joined != zones.end()) {
                    joined->swings.push_back(p);
                    // The zone moves to its outermost swing, so a pierce means every swing in it
                    // has been passed.
                    joined->price = high ? std::max(joined->price, value) : std::min(joined->price, value);
                } else {
                    FlowStopZone zone;
                    zone.high = high;
                    zone.price = value;
                    zone.swings = {p};
                    zone.formedAt = i;
                    zones.push_back(std::move(zone));
                }
            }
        }
        const int q = i - rules.majorBars;
        if (q >= rules.majorBars) {
            for (const bool high : {true, false}) {
                if (!isSwing(bars, q, q - rules.majorBars, i, high)) {
                    continue;
                }
                // Major status is only added to a zone that already holds this swing; it never
                // creates one. State is not checked, so a zone can become major after it was
                // taken.
                auto holder = std::find_if(zones.begin(), zones.end(), [&](const FlowStopZone& zone) {
                    return zone.high == high
                           && std::find(zone.swings.begin(), zone.swings.end(), q) != zone.swings.end();
                });
                if (holder != zones.end()) {
                    holder->major = true;
                }
            }
        }
        for (FlowStopZone& zone : zones) {
            // Settled zones are final, and a zone confirmed on this bar is first followed on the
            // next.
            if (zone.settledAt || (zone.formedAt >= i && zone.state == State::resting)) {
                continue;
            }
            follow(zone, bars, i, rules);
        }
    }
    mergeHunts(zones);
    return zones;
}

// Fills in the volume traded around the swings before the zone was taken, and the volume traded
// beyond the price while it was hunted. A group below 1 or an empty series leaves the zones
// untouched.
void flowSizeStops(const std::vector<FlowBarPtr>& bars, std::vector<FlowStopZone>& zones, qint64 group)
{
    if (group < 1 || bars.empty()) {
        return;
    }
    const int n = int(bars.size());
    const double g = double(group);
    for (FlowStopZone& zone : zones) {
        const double depth
            = std::max(2 * g, double(roundedWhole(0.35 * flowAverageRange(bars, std::max(zone.lastTouch(), 1)))));
        zone.swingVolume = 0;
        zone.swingSideVolume = 0;
        // The band reaches depth into the inside and one group beyond the price. With group 10 and
        // an average range of 100, depth is 35, so a high at 2000 covers 1965 to 2010.
        const double low = zone.high ? zone.price - depth : zone.price - g;
        const double high = zone.high ? zone.price + g : zone.price + depth;
        std::set<int> counted;
        for (const int swing : zone.swings) {
            for (int b = std::max(swing - 2, 0); b <= std::min(n - 1, swing + 2); ++b) {
                // Swings close together share neighbouring bars; the set counts each bar once.
                // Bars from the taking bar on are left to firedVolume.
                if ((zone.takenAt && b >= *zone.takenAt) || !counted.insert(b).second) {
                    continue;
                }
                for (const FlowRow& row : bars[std::size_t(b)]->rows) {
                    const double centre = double(row.price) + g / 2;
                    if (centre >= low && centre <= high) {
                        zone.swingVolume += row.bid + row.ask;
                        zone.swingSideVolume += zone.high ? row.bid : row.ask;
                    }
                }
            }
        }
        zone.firedVolume = 0;
        if (zone.takenAt) {
            // Counting ends at the bar that closed back, else at the one that settled the zone; a
            // zone still hunting counts its taking bar alone.
            const int end = zone.backAt ? *zone.backAt : zone.settledAt ? *zone.settledAt : *zone.takenAt;
            for (int b = *zone.takenAt; b <= std::min(n - 1, end); ++b) {
                for (const FlowRow& row : bars[std::size_t(b)]->rows) {
                    const double centre = double(row.price) + g / 2;
                    if (zone.high ? centre > zone.price : centre < zone.price) {
                        zone.firedVolume += zone.high ? row.ask : row.bid;
                    }
                }
            }
        }
    }
}

// Covers columns from the first time up to, but not including, the second. With too little heat to
// judge, it returns infinity, a threshold no finite size can reach, and no walls.
std::pair<double, std::vector<FlowLastingWall>> flowLastingWalls(const FlowSeries& series, qint64 from, qint64 to)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const qint64 group = series.heatGroup;
    const qint64 span = series.heatSpan;
    if (group <= 0 || span <= 0) {
        return {infinity, {}};
    }
    std::vector<const FlowHeatColumn*> columns;
    FlowHeatCounts counts;
    for (auto it = series.heat.lower_bound(from); it != series.heat.end() && it->first < to; ++it) {
        columns.push_back(&it->second);
        counts.add(it->second.bytes);
    }
    if (columns.size() < 4 || counts.nonZero < 200) {
        return {infinity, {}};
    }
    // Opening a run takes the higher of the 98th percentile and the median plus 22; continuing it
    // takes only 11 less. With percentiles 120 and 100 a run opens at 122 and is kept up by 111,
    // so small dips do not split a wall.
    const int threshold = std::min(std::max(counts.percentile(0.98), counts.percentile(0.5) + 22), 255);
    const int floor = std::max(threshold - 11, 1);
    const qint64 gap = flowMul(2, span);

    std::map<qint64, WallRun> open;
    std::vector<WallRun> finished;
    std::size_t started = 0;
    for (const FlowHeatColumn* column : columns) {
        const qint64 t = column->at;
        const qint64 baseRow = column->basePrice / group;
        for (qsizetype i = 0; i < column->bytes.size(); ++i) {
            const int b = static_cast<unsigned char>(column->bytes[i]);
            if (b == 0) {
                continue;
            }
            const qint64 row = flowAdd(baseRow, i);
            auto run = open.find(row);
            // A run outlives a weak or absent column: with span 1000 and last at 5000 it can still
            // continue at 7000, but not at 8000.
            const bool fresh = run != open.end() && flowSub(t, run->second.last) <= gap;
            if (fresh && b >= floor) {
                run->second.last = t;
                run->second.sum += flowHeatXau(b);
                ++run->second.count;
            } else if (b >= threshold) {
                // A run found here is stale, since a fresh one would have been continued above. It
                // is closed before a new run opens on the same row.
                if (run != open.end()) {
                    finished.push_back(run->second);
                    open.erase(run);
                }
                open.emplace(row, WallRun{row, t, t, flowHeatXau(b), 1, started++});
            } else if (run != open.end() && !fresh) {
                finished.push_back(run->second);
                open.erase(run);
            }
        }
    }
    std::vector<WallRun> rest;
    for (auto& [row, run] : open) {
        rest.push_back(run);
    }
    // The map yields open runs by row; sorting by start gives a steady order, which decides ties
    // in the ranking below.
    std::sort(rest.begin(), rest.end(), [](const WallRun& a, const WallRun& b) { return a.started < b.started; });
    finished.insert(finished.end(), rest.begin(), rest.end());

    const qint64 newest = columns.back()->at;
    const qint64 shortest = std::max<qint64>(flowMul(4, span), 60000);
    const qint64 timeframe = series.timeframe;
    std::vector<FlowLastingWall> walls;
    for (const WallRun& run : finished) {
        // The last column still covers one span, so the wall ends after it, not at its start.
        const qint64 end = flowAdd(run.last, span);
        if (flowSub(end, run.first) < shortest) {
            continue;
        }
        FlowLastingWall wall;
        // Middle of the row: row 200 with group 10 gives 2005.
        wall.price = (double(run.row) + 0.5) * double(group);
        wall.from = run.first;
        wall.to = end;
        wall.size = run.sum / double(run.count);
        wall.standing = run.last >= flowSub(newest, span);
        if (!wall.standing && timeframe >= 1) {
            // Bars later than two timeframes before the end, up to one timeframe after it. If one
            // of them came within a group of the price, the wall counts as broken; otherwise it
            // ended without price near it.
            const auto first = series.bars.upper_bound(flowSub(end, flowMul(2, timeframe)));
            const auto last = series.bars.upper_bound(flowAdd(end, timeframe));
            for (auto it = first; it != last && !wall.broken; ++it) {
                const FlowBar& bar = *it->second;
                wall.broken = bar.hasPrice() && bar.close && *bar.low <= wall.price + double(group)
                              && *bar.high >= wall.price - double(group);
            }
        }
        walls.push_back(wall);
    }
    // Ranks by average size times duration, so a long moderate wall can outrank a brief large one
    // before the list is cut to 34.
    std::stable_sort(walls.begin(), walls.end(), [](const FlowLastingWall& a, const FlowLastingWall& b) {
        return a.size * double(a.to - a.from) > b.size * double(b.to - b.from);
    });
    if (walls.size() > 34) {
        walls.resize(34);
    }
    return {flowHeatXau(threshold), std::move(walls)};
}

// Lows pair only with demand areas and highs only with the others. The furthest price reached is
// tested, not the zone price, with 15% of the area's height as margin, at least 10: an area from
// 2000 to 2100 accepts 1985 to 2115.
bool flowHuntInArea(const FlowStopZone& zone, const FlowZoneArea& area)
{
    if (area.demand == zone.high) {
        return false;
    }
    const double margin = std::max(0.15 * (area.top - area.bottom), 10.0);
    return area.bottom - margin <= zone.extreme && zone.extreme <= area.top + margin;
}

// Bars that fit in 90000 ms, at least 2: 10000 gives 9, 60000 gives 2. A timeframe below 1 is
// treated as 1, which avoids dividing by zero.
qint64 flowHuntLookAhead(qint64 timeframe)
{
    return std::max<qint64>(roundedWhole(90000.0 / double(std::max<qint64>(timeframe, 1))), 2);
}

// Builds a setup from each qualifying return, entered at the close of the backAt bar, then replays
// later bars to find its outcome. Zone state is not consulted, so a zone that broke after
// returning still yields its setup.
std::vector<FlowSetup> flowHuntSetups(const std::vector<FlowBarPtr>& bars, const std::vector<FlowStopZone>& zones,
                                      const FlowAreasAt& areasAt, qint64 lookAhead, double threshold)
{
    std::vector<FlowSetup> setups;
    const int n = int(bars.size());
    std::set<std::pair<int, bool>> made;
    for (const FlowStopZone& zone : zones) {
        if (!zone.backAt || !zone.takenAt || !(zone.burst >= 1.5) || !(zone.beyond >= 0.15 * zone.range)) {
            continue;
        }
        std::optional<FlowZoneArea> area;
        for (const FlowZoneArea& alive : areasAt(*zone.takenAt)) {
            if (flowHuntInArea(zone, alive)) {
                area = alive;
                break;
            }
        }
        // One setup per taking bar and side. The key is stored only after the stop test below, so
        // a zone that fails there leaves the chance to others of its group.
        if (!area || made.contains({*zone.takenAt, zone.high})) {
            continue;
        }
        const int e = *zone.backAt;
        if (e < 0 || e >= n) {
            continue;
        }
        FlowSetup setup;
        setup.zone = zone;
        setup.area = *area;
        setup.sell = zone.high;
        setup.bar = e;
        setup.entry = closeOf(*bars[std::size_t(e)]);
        // A quarter of the average range, at least 5. For a sell with extreme 2010, entry 2000 and
        // average 40, the buffer is 10, the stop 2020, the risk 20 and the first target 1980.
        const double buffer = std::max(double(roundedWhole(0.25 * flowAverageRange(bars, e))), 5.0);
        setup.stop = setup.sell ? zone.extreme + buffer : zone.extreme - buffer;
        if (setup.sell ? !(setup.stop > setup.entry) : !(setup.stop < setup.entry)) {
            continue;
        }
        made.insert({*zone.takenAt, zone.high});
        const double risk = setup.risk();
        const double sign = setup.sell ? -1 : 1;
        setup.targets[0] = double(roundedWhole(setup.entry + sign * risk));
        std::optional<double> beyond;
        for (const FlowStopZone& other : zones) {
            // Opposite zones that were formed by the entry bar and not yet taken then. State
            // cannot be used for this, as it describes the end of the series.
            if (other.high == zone.high || other.formedAt > e || (other.takenAt && *other.takenAt <= e)) {
                continue;
            }
            // The second target must lie at least 0.3 of the risk past the first. In the example
            // above that means below 1974; the nearest such zone wins, and without one the target
            // is 1960, twice the risk.
            const bool far = setup.sell ? other.price < setup.targets[0] - 0.3 * risk
                                        : other.price > setup.targets[0] + 0.3 * risk;
            if (far && (!beyond || (setup.sell ? other.price > *beyond : other.price < *beyond))) {
                beyond = other.price;
            }
        }
        setup.targets[1] = beyond ? *beyond : double(roundedWhole(setup.entry + sign * 2 * risk));

        const qint64 lookTo = std::min<qint64>(n - 1, flowAdd(e, lookAhead));
        // Takes the first large enough bubble on the setup's own side, from the taking bar on. It
        // is optional: a setup without one is kept.
        for (qint64 b = *zone.takenAt; b <= lookTo && !setup.trigger; ++b) {
            for (const FlowBubble& bubble : bars[std::size_t(b)]->bubbles) {
                if (bubble.quantity >= threshold && bubble.buy != setup.sell) {
                    setup.trigger = bubble;
                    break;
                }
            }
        }

        for (int j = e + 1; j < std::min(n, e + 81); ++j) {
            const FlowBar& bar = *bars[std::size_t(j)];
            // Once the first target is hit, the exit level moves to the entry from the next bar
            // on. The level is checked before the targets, so a bar touching both counts against
            // the setup.
            const double level = setup.targetBars[0] ? setup.entry : setup.stop;
            if (setup.sell ? highOf(bar) >= level : lowOf(bar) <= level) {
                setup.stopBar = j;
                break;
            }
            for (std::size_t k = 0; k < 2; ++k) {
                if (!setup.targetBars[k]
                    && (setup.sell ? lowOf(bar) <= setup.targets[k] : highOf(bar) >= setup.targets[k])) {
                    setup.targetBars[k] = j;
                }
            }
            if (setup.targetBars[1]) {
                break;
            }
        }
        // Furthest target first, because a setup that hit target 1 and came back to entry has a
        // stopBar too. "ran out" needs all 80 following bars to exist; otherwise the outcome is
        // still "open".
        setup.state = setup.targetBars[1]   ? QStringLiteral("target 2")
                      : setup.targetBars[0] ? QStringLiteral("target 1")
                      : setup.stopBar       ? QStringLiteral("stopped")
                      : e + 80 < n          ? QStringLiteral("ran out")
                                            : QStringLiteral("open");
        setups.push_back(std::move(setup));
    }
    // flowHuntStudy takes the last element as the newest setup and depends on this order.
    std::stable_sort(setups.begin(), setups.end(),
                     [](const FlowSetup& a, const FlowSetup& b) { return a.bar < b.bar; });
    return setups;
}

FlowHuntStudyPtr flowHuntStudy(const std::vector<FlowBarPtr>& bars, const std::vector<FlowZoneArea>& areas,
                               qint64 group, qint64 timeframe, double threshold)
{
    if (bars.size() < 12) {
        return FlowHuntStudy::empty();
    }
    auto study = std::make_shared<FlowHuntStudy>();
    // Must be set before the setups are built, since areasAt reads bar times through the study.
    study->bars = bars;
    study->rules = FlowHuntRules::forTimeframe(timeframe);
    std::vector<FlowStopZone> zones = flowStudyStops(bars, study->rules);
    flowSizeStops(bars, zones, group);

    const int lastBar = int(bars.size()) - 1;
    const double close = closeOf(*bars.back());
    for (const FlowStopZone& zone : zones) {
        if (zone.merged) {
            continue;
        }
        // Keeps the most recently taken unsettled zone; both states imply that takenAt is set.
        if ((zone.state == State::hunting || zone.state == State::rejected)
            && (!study->hunting || *zone.takenAt > *study->hunting->takenAt)) {
            study->hunting = zone;
        }
        if (zone.state == State::complete) {
            study->complete.push_back(zone);
        }
        if (zone.state == State::broken && (zone.strength() >= 2 || zone.groupSize >= 2)) {
            study->broken.push_back(zone);
        }
    }
    // Newest taken first, so front() below is the latest completed hunt.
    std::stable_sort(study->complete.begin(), study->complete.end(),
                     [](const FlowStopZone& a, const FlowStopZone& b) { return *a.takenAt > *b.takenAt; });

    if (!areas.empty()) {
        const auto areasAt = [&](int bar) {
            const qint64 t = study->timeOf(bar);
            std::vector<FlowZoneArea> alive;
            for (const FlowZoneArea& area : areas) {
                if (area.aliveAt(t)) {
                    alive.push_back(area);
                }
            }
            return alive;
        };
        // Gets all zones, merged ones included; the one-per-bar-and-side rule there prevents
        // duplicates.
        study->setups = flowHuntSetups(bars, zones, areasAt, flowHuntLookAhead(timeframe), threshold);
    }

    study->above = pick(zones, true, close);
    study->below = pick(zones, false, close);
    if (!study->complete.empty() && lastBar - *study->complete.front().settledAt <= 24) {
        study->lastComplete = study->complete.front();
    }
    if (!study->setups.empty() && lastBar - study->setups.back().bar <= 60) {
        study->lastSetup = study->setups.back();
    }
    const double average = flowAverageRange(bars, lastBar);
    // Depths scale with the current average range, with floors of one and two groups: an average
    // of 100 with group 10 gives 43 and 84.
    study->halfDepth = std::max(double(group), double(roundedWhole(0.43 * average)));
    study->fullDepth = std::max(2 * double(group), double(roundedWhole(0.84 * average)));
    return study;
}

} // namespace velk::order_flow
