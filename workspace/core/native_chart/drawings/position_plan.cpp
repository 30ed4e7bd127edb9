/*
 * Checks a trade plan, computes its distances and ratios, and sizes it in lots from an account and
 * a risk percentage. The constructors reject bad values, so the later divisions by entry, stop
 * distance, tick size and lot step need no checks of their own. A separate factory builds the
 * three-anchor drawing straight from an entry and a stop distance without going through the plan
 * class.
 */
#include "workspace/core/native_chart/drawings/position_plan.h"

#include "workspace/core/native_chart/series/chart_errors.h"

#include <algorithm>
#include <cmath>

namespace velk::workspace {

namespace position_plan_detail {

// Both tests are needed: infinity passes value > 0 and is stopped only by isfinite.
bool finitePositive(double value)
{
    return std::isfinite(value) && value > 0;
}

} // namespace position_plan_detail

// The values checked are the in-class defaults, so this can throw only after one of them is
// edited.
NativePlanInstrument::NativePlanInstrument()
{
    using position_plan_detail::finitePositive;
    if (!finitePositive(_tickSize) || !finitePositive(_contractSize) || !finitePositive(_currencyRate)
        || !finitePositive(_minimumLots) || !finitePositive(_lotStep) || !finitePositive(_maximumLots)) {
        throw ChartArgumentError(QStringLiteral("Valid instrument and currency metadata required"));
    }
}

NativePositionPlan::NativePositionPlan(NativePlanSide side, double entry, double stop, double target)
    : _side(side)
    , _entry(entry)
    , _stop(stop)
    , _target(target)
{
    using position_plan_detail::finitePositive;
    // The strict comparisons also rule out a stop equal to the entry, which would make the stop
    // distance zero and break rewardToRisk and estimate.
    const bool ordered = side == NativePlanSide::long_ ? stop < entry && entry < target
                                                       : target < entry && entry < stop;
    if (!finitePositive(entry) || !finitePositive(stop) || !finitePositive(target) || !ordered) {
        throw ChartArgumentError(QStringLiteral("Stop and target must be on the correct entry sides"));
    }
}

double NativePositionPlan::stopDistance() const
{
    return std::abs(_stop - _entry);
}

double NativePositionPlan::targetDistance() const
{
    return std::abs(_target - _entry);
}

double NativePositionPlan::stopPercent() const
{
    return stopDistance() / _entry * 100;
}

double NativePositionPlan::targetPercent() const
{
    return targetDistance() / _entry * 100;
}

// With entry 200, stop 190 and target 220 this is 20 / 10 = 2.
double NativePositionPlan::rewardToRisk() const
{
    return targetDistance() / stopDistance();
}

// With an account of 10000, 1 percent risk, a stop 3 away and a contract size of 100, the budget
// is 100 and the loss per lot 300. That gives 0.333 lots, floored to 0.33, and a risk of 99.
NativePlanEstimate NativePositionPlan::estimate(const NativePlanInstrument& instrument, double accountSize,
                                                double riskPercent) const
{
    using position_plan_detail::finitePositive;
    if (!finitePositive(accountSize) || !finitePositive(riskPercent) || riskPercent > 100) {
        throw ChartArgumentError(QStringLiteral("Finite account size, risk and margin required"));
    }
    const double budget = accountSize * riskPercent / 100;
    const double lossPerLot = stopDistance() * instrument.contractSize();
    double lots = std::min(budget / lossPerLot, instrument.maximumLots());
    // The small allowance keeps a quotient such as 0.999999… lots from losing a step.
    lots = std::floor(lots / instrument.lotStep() + 0.0000000001) * instrument.lotStep();
    // Too small a budget is a normal result, not an error: the lots and both money figures become
    // 0 while the tick distances are still filled in.
    if (lots < instrument.minimumLots()) {
        lots = 0;
    }
    // The rate turns quote-currency money into account money.
    const double riskMoney = lossPerLot * lots * instrument.currencyRate();
    const double rewardMoney = targetDistance() * instrument.contractSize() * lots * instrument.currencyRate();
    // The budget needs its own test because the cap at maximumLots would turn an infinite budget
    // into an ordinary lot count.
    if (!std::isfinite(lots) || !std::isfinite(riskMoney) || !std::isfinite(rewardMoney) || !std::isfinite(budget)) {
        throw ChartArgumentError(QStringLiteral("Position estimate exceeds numeric range"));
    }
    return {.lots = lots,
            .riskMoney = riskMoney,
            .rewardMoney = rewardMoney,
            .stopTicks = stopDistance() / instrument.tickSize(),
            .targetTicks = targetDistance() / instrument.tickSize(),
            .marginVerified = false};
}

NativeDrawingRef createNativePositionDrawing(const NativeAnchor& entry, const QString& id, const QString& tool,
                                             double stopDistance, double timeWidth)
{
    using position_plan_detail::finitePositive;
    const bool isLong = tool == u"long_position";
    if ((!isLong && tool != u"short_position") || !finitePositive(entry.price()) || !std::isfinite(entry.time())
        || !finitePositive(stopDistance) || !finitePositive(timeWidth)) {
        throw ChartArgumentError(QStringLiteral("A finite positive planning range is required"));
    }
    const double price = entry.price();
    // The upper limit keeps a short target above zero: at 24 percent it sits 48 percent below the
    // entry, while an unclamped 60 percent would put it below zero.
    const double distance = std::clamp(stopDistance, price * 0.000001, price * 0.24);
    const double side = isLong ? 1 : -1;
    const double time = entry.time() + timeWidth;
    // The anchor order is entry, stop, target. A long at 100 with distance 5 gets a stop at 95 and
    // a target at 110; a short gets 105 and 90.
    return NativeDrawing::create(id, tool,
                                 {entry, NativeAnchor(time, price - side * distance),
                                  NativeAnchor(time, price + 2 * side * distance)});
}

} // namespace velk::workspace
