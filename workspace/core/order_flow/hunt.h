#pragma once

// The stop-hunt study: where stop orders are likely to rest (above swing
// highs, below swing lows), how price takes them, the heavy resting orders
// that stood in the book for a minute or more, and the trades suggested
// after a hunt inside a remembered strong zone that closed back inside.
// Pure functions over bars and heat columns; zones change only while a study
// is built, and the finished study is shared read-only.

#include "workspace/core/order_flow/series.h"
#include "workspace/core/order_flow/strong_levels.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velk::order_flow {

// Bar counts of the study for one timeframe.
struct FlowHuntRules {
    int swingBars = 4; // bars on each side of a minor swing
    int majorBars = 10; // bars on each side of a major swing
    int breakBars = 6; // bars a hunt may last before the zone counts as broken
    int holdBars = 3; // bars after the rejection until the hunt is judged

    static FlowHuntRules forTimeframe(qint64 ms);
    bool operator==(const FlowHuntRules&) const = default;
};

// One zone of resting stops. Bar indexes refer to the bars it was studied in.
struct FlowStopZone {
    enum class State { resting, hunting, rejected, broken, tapped, complete };

    bool high = false; // buy stops above swing highs, else sell stops below swing lows
    double price = 0;
    std::vector<int> swings;
    int formedAt = 0;
    State state = State::resting;
    bool major = false;
    std::optional<int> takenAt;
    std::optional<int> backAt;
    std::optional<int> settledAt;
    double extreme = 0;
    double beyondVolume = 0;
    double usual = 1;
    double range = 0;
    double burst = 0;
    double beyond = 0;
    bool merged = false;
    int groupSize = 1;
    double swingVolume = 0;
    double swingSideVolume = 0;
    double firedVolume = 0;

    // "resting", "hunting", "rejected", "broken", "tapped" or "complete".
    QString stateText() const;
    // "Major high", "3 lows + 1 more".
    QString label() const;
    int lastTouch() const;
    // min(swings + major, 4).
    int strength() const;
};

// A row of the depth heat where heavy resting size stood for a while.
struct FlowLastingWall {
    double price = 0; // the middle of the heat row
    qint64 from = 0;
    qint64 to = 0;
    double size = 0; // XAU, the average per column
    bool standing = false;
    bool broken = false;
};

// A trade suggested after a stop hunt inside a remembered strong zone.
struct FlowSetup {
    FlowStopZone zone;
    FlowZoneArea area;
    bool sell = false;
    int bar = 0; // the entry bar, the zone's backAt
    double entry = 0;
    double stop = 0;
    std::array<double, 2> targets{};
    std::optional<FlowBubble> trigger;
    std::array<std::optional<int>, 2> targetBars;
    std::optional<int> stopBar;
    QString state = QStringLiteral("open"); // "open", "stopped", "target 1", "target 2" or "ran out"

    double risk() const;
    std::optional<int> endedAt() const;
};

struct FlowHuntStudy {
    std::vector<FlowBarPtr> bars;
    std::vector<FlowStopZone> above;
    std::vector<FlowStopZone> below;
    std::vector<FlowStopZone> complete;
    std::vector<FlowStopZone> broken;
    std::optional<FlowStopZone> hunting;
    std::optional<FlowStopZone> lastComplete;
    std::vector<FlowSetup> setups;
    std::optional<FlowSetup> lastSetup;
    double halfDepth = 0;
    double fullDepth = 0;
    FlowHuntRules rules;

    // The time of the bar at `index`, clamped to the bars; 0 without bars.
    qint64 timeOf(int index) const;
    // The close of the last bar.
    std::optional<double> last() const;

    // The one study without data.
    static const std::shared_ptr<const FlowHuntStudy>& empty();
};

using FlowHuntStudyPtr = std::shared_ptr<const FlowHuntStudy>;
using FlowAreasAt = std::function<std::vector<FlowZoneArea>(int bar)>;

// The true-range average over the 13 bars up to `k` (bar k's own range at 0).
double flowAverageRange(const std::vector<FlowBarPtr>& bars, int k);
double _median(std::vector<double> values);
// The stop zones of `bars` (all priced), in order of creation, followed to their end.
std::vector<FlowStopZone> flowStudyStops(const std::vector<FlowBarPtr>& bars, const FlowHuntRules& rules);
// The traded volume around each zone's swings and beyond its level during the hunt.
void flowSizeStops(const std::vector<FlowBarPtr>& bars, std::vector<FlowStopZone>& zones, qint64 group);
// The heavy-size threshold in XAU and the lasting walls of the columns with from ≤ time < to.
std::pair<double, std::vector<FlowLastingWall>> flowLastingWalls(const FlowSeries& series, qint64 from, qint64 to);

// The stop-hunt study of `bars` (all priced); `areas` empty gives no setups.
FlowHuntStudyPtr flowHuntStudy(const std::vector<FlowBarPtr>& bars, const std::vector<FlowZoneArea>& areas,
                               qint64 group, qint64 timeframe, double threshold);
// The bars after a hunt's rejection in which a trigger bubble is looked for:
// 90 seconds of bars, at least 2.
qint64 flowHuntLookAhead(qint64 timeframe);
std::vector<FlowSetup> flowHuntSetups(const std::vector<FlowBarPtr>& bars, const std::vector<FlowStopZone>& zones,
                                      const FlowAreasAt& areasAt, qint64 lookAhead, double threshold);
// Whether a stop zone's hunt extreme lies inside an area of the other side,
// its bounds widened by max(15 % of its height, 10).
bool flowHuntInArea(const FlowStopZone& zone, const FlowZoneArea& area);

} // namespace velk::order_flow
