#pragma once

// The computed parts of the planning review, kept apart from its widgets: the
// two demonstration order zones, the span of the fictional bars, the plan's
// figures from the five texts and the reader that serves the one-minute bars
// to the volume profile. Everything is local; nothing here reaches a service.

#include "workspace/core/native_chart/drawings/position_plan.h"
#include "workspace/core/native_chart/profiles/profile_repository.h"
#include "workspace/core/native_chart/profiles/profile_settings.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/ui/native_orderblock/native_orderblock.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace velk::ui {

// Shown in place of the figures whenever the plan cannot be computed.
inline const QString planningReviewPlanMessage =
    QStringLiteral("Enter positive values with SL and TP on the correct side of entry.");

// Two zones over the last 100 bars (all when fewer), from the bar 90 from the
// end (the first when there are at most 90) to the last bar. Empty for no bars,
// and for bars that span no time or no price.
QList<NativeOrderBlock> planningReviewZones(const workspace::BarList& bars);

// From the first bar's time to the last bar's time plus `interval` − 1 s.
workspace::NativeChartTimeRange planningReviewBounds(const workspace::BarList& bars, qint64 interval);

struct PlanningReviewFigures {
    std::shared_ptr<const workspace::NativePositionPlan> plan;
    workspace::NativePlanEstimate estimate;
    QString rewardToRisk; // "R:R  2.50"
    QString stop;         // "SL  3.00 · 0.07% · 300 ticks"
    QString target;
    QString quantity; // "Scenario quantity  0.33"
    QString money;    // "Risk  $99.00  ·  Reward  $247.50"
};

// The plan and its estimate from the texts; none for any text that is no
// number, a price not above 0, a level on the wrong side, an equity not above
// 0, a risk outside (0, 100] or a result out of range.
std::optional<PlanningReviewFigures> planningReviewFigures(workspace::NativePlanSide side, const QString& entry,
                                                           const QString& stop, const QString& target,
                                                           const QString& equity, const QString& risk);

// The stop and target texts for a side around entry E: long E − 3 and E + 7.5,
// short E + 3 and E − 7.5, with 2 decimals.
QPair<QString, QString> planningReviewLevels(workspace::NativePlanSide side, double entry);

// Serves one-minute bars from memory: checks cancellation first, fails
// without bars, covers the first bar's time to the last bar's time + 59.
workspace::NativeProfileReader planningReviewFixtureReader(std::shared_ptr<const workspace::BarList> lowerBars);

} // namespace velk::ui
