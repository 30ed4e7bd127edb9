/*
 * Turns bars and typed text into the zones, time bounds, figures and lower-bar windows used to
 * plan a long or short position. The functions share no mutable state, so each result depends only
 * on its arguments. Typed fields become numbers first, then a position plan, then an estimate, and
 * finally display text. Chart errors raised along that path, or while building zones, become an
 * empty result, whereas the lower-bar reader lets its errors reach whoever awaits the task.
 */
#include "workspace/ui/chart_review/planning_review_model.h"

#include "workspace/core/models/number_input.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <algorithm>
#include <cmath>

namespace velk::ui {

using workspace::BarList;

// Places two bands at fixed fractions of the recent price range. With a low of 100 and a high of
// 200 they span 117 to 122 and 180 to 185.
QList<NativeOrderBlock> planningReviewZones(const BarList& bars)
{
    if (bars.isEmpty()) {
        return {};
    }
    const qsizetype count = bars.size();
    double low = INFINITY;
    double high = -INFINITY;
    // The range covers up to 100 final bars, but the bands start at most 90 bars back. With 95
    // bars all are scanned, and the bands start at index 5.
    for (qsizetype i = std::max<qsizetype>(0, count - 100); i < count; ++i) {
        low = std::min(low, bars[i].low());
        high = std::max(high, bars[i].high());
    }
    const double range = high - low;
    const double start = bars[count > 90 ? count - 90 : 0].time();
    const double end = bars.last().time();
    try {
        return {NativeOrderBlock(start, end, low + 0.17 * range, low + 0.22 * range, 0.76),
                NativeOrderBlock(start, end, low + 0.80 * range, low + 0.85 * range, 0.28)};
    } catch (const workspace::ChartArgumentError&) {
        // A single bar, or bars without any price range, span no zone.
        return {};
    }
}

// Needs at least one bar, since the first and last are read unchecked. The end is the last bar's
// final whole second: an open at 600 with an interval of 60 gives 659.
workspace::NativeChartTimeRange planningReviewBounds(const BarList& bars, qint64 interval)
{
    return workspace::NativeChartTimeRange(qint64(std::floor(bars.first().time())),
                                           qint64(std::floor(bars.last().time())) + interval - 1);
}

namespace {

std::optional<double> planningReviewNumber(const QString& text)
{
    return models::readDecimal(text.trimmed());
}

QString planningReviewDistance(const QString& name, double distance, double percent, double ticks)
{
    return name + QStringLiteral("  ") + QString::number(distance, 'f', 2) + QStringLiteral(" · ")
           + QString::number(percent, 'f', 2) + QStringLiteral("% · ") + QString::number(ticks, 'f', 0)
           + QStringLiteral(" ticks");
}

} // namespace

// Gives all the figures or none: one unreadable field, or numbers the plan or estimate rejects
// with a chart error, yields no value.
std::optional<PlanningReviewFigures> planningReviewFigures(workspace::NativePlanSide side, const QString& entry,
                                                           const QString& stop, const QString& target,
                                                           const QString& equity, const QString& risk)
{
    const std::optional<double> entryPrice = planningReviewNumber(entry);
    const std::optional<double> stopPrice = planningReviewNumber(stop);
    const std::optional<double> targetPrice = planningReviewNumber(target);
    const std::optional<double> account = planningReviewNumber(equity);
    const std::optional<double> riskPercent = planningReviewNumber(risk);
    if (!entryPrice || !stopPrice || !targetPrice || !account || !riskPercent) {
        return std::nullopt;
    }
    try {
        PlanningReviewFigures figures;
        figures.plan = std::make_shared<const workspace::NativePositionPlan>(side, *entryPrice, *stopPrice,
                                                                             *targetPrice);
        figures.estimate = figures.plan->estimate(workspace::NativePlanInstrument(), *account, *riskPercent);
        const workspace::NativePositionPlan& plan = *figures.plan;
        figures.rewardToRisk = QStringLiteral("R:R  ") + QString::number(plan.rewardToRisk(), 'f', 2);
        figures.stop = planningReviewDistance(QStringLiteral("SL"), plan.stopDistance(), plan.stopPercent(),
                                              figures.estimate.stopTicks);
        figures.target = planningReviewDistance(QStringLiteral("TP"), plan.targetDistance(), plan.targetPercent(),
                                                figures.estimate.targetTicks);
        figures.quantity = QStringLiteral("Scenario quantity  ") + QString::number(figures.estimate.lots, 'f', 2);
        figures.money = QStringLiteral("Risk  $") + QString::number(figures.estimate.riskMoney, 'f', 2)
                        + QStringLiteral("  ·  Reward  $") + QString::number(figures.estimate.rewardMoney, 'f', 2);
        return figures;
    } catch (const workspace::ChartError&) {
        return std::nullopt;
    }
}

// The first level lies 3 on the losing side of entry, the second 7.5 on the winning side. An entry
// of 100 gives 97.00 and 107.50 for a long, 103.00 and 92.50 for a short.
QPair<QString, QString> planningReviewLevels(workspace::NativePlanSide side, double entry)
{
    const bool isLong = side == workspace::NativePlanSide::long_;
    return {QString::number(isLong ? entry - 3 : entry + 3, 'f', 2),
            QString::number(isLong ? entry + 7.5 : entry - 7.5, 'f', 2)};
}

namespace {

// Parameters are taken by value so the coroutine frame owns them for as long as the task lives.
QCoro::Task<workspace::NativeProfileBarWindow> planningReviewRead(std::shared_ptr<const BarList> lowerBars,
                                                                  workspace::NativeProfileDataRequest request,
                                                                  workspace::NativeProfileReadCancellation cancellation)
{
    cancellation.check();
    if (!lowerBars || lowerBars->isEmpty()) {
        throw workspace::ChartStateError(QStringLiteral("No fictional lower bars"));
    }
    const qint64 first = qint64(std::floor(lowerBars->first().time()));
    // Adding 59 treats the lower bars as one-minute bars, so the last one counts through its final
    // second.
    const qint64 last = qint64(std::floor(lowerBars->last().time())) + 59;
    const qint64 start = request.start();
    const qint64 end = request.end();
    BarList inside;
    for (const workspace::Bar& bar : *lowerBars) {
        // Bars are chosen by open time alone, with both ends inclusive; one that opened before the
        // start is left out even if it runs into the window.
        if (bar.time() >= double(start) && bar.time() <= double(end)) {
            inside.append(bar);
        }
    }
    // The first flag means the bars cover the whole request, the second that they miss it
    // entirely. With coverage 0 to 659, a request for 300 to 900 sets neither, and 700 to 900 sets
    // only the second. The bounds were copied out earlier, so moving the request here cannot
    // disturb them.
    co_return workspace::NativeProfileBarWindow(std::move(inside), start, end, start >= first && end <= last,
                                                end < first || start > last, std::move(request));
}

} // namespace

workspace::NativeProfileReader planningReviewFixtureReader(std::shared_ptr<const BarList> lowerBars)
{
    // Capturing the shared pointer keeps the bars alive as long as the reader, and each call hands
    // the task its own copy.
    return [lowerBars](workspace::NativeProfileDataRequest request,
                       workspace::NativeProfileReadCancellation cancellation) {
        return planningReviewRead(lowerBars, std::move(request), std::move(cancellation));
    };
}

} // namespace velk::ui
