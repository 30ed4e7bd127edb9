#pragma once

// A planned long or short trade (entry, stop-loss, take-profit) as the
// "long_position" and "short_position" drawings hold it: its figures, the
// sizing estimate over the fixed instrument data, and the factory of a new
// position drawing. Every refusal is a ChartArgumentError with a fixed
// sentence that callers catch.

#include "workspace/core/native_chart/drawings/drawings.h"

#include <QString>

namespace velk::workspace {

// The trailing underscores keep the C++ keywords out of the way.
enum class NativePlanSide { long_, short_ };

// The contract data the estimate uses. Fixed: the workstation plans one
// instrument whose quote currency is the account currency.
class NativePlanInstrument {
public:
    // Throws ChartArgumentError "Valid instrument and currency metadata
    // required" unless all six values are finite and above 0.
    NativePlanInstrument();

    // Price step of one tick.
    double tickSize() const { return _tickSize; }
    // Units per lot.
    double contractSize() const { return _contractSize; }
    // Quote currency to account currency.
    double currencyRate() const { return _currencyRate; }
    double minimumLots() const { return _minimumLots; }
    double lotStep() const { return _lotStep; }
    double maximumLots() const { return _maximumLots; }

private:
    double _tickSize = 0.01;
    double _contractSize = 100;
    double _currencyRate = 1;
    double _minimumLots = 0.01;
    double _lotStep = 0.01;
    double _maximumLots = 100;
};

struct NativePlanEstimate {
    // A multiple of the lot step, or 0 below the smallest tradable quantity.
    double lots = 0;
    // Money lost at the stop and won at the target with `lots`.
    double riskMoney = 0;
    double rewardMoney = 0;
    // Distances in ticks, not rounded.
    double stopTicks = 0;
    double targetTicks = 0;
    // Margin is never checked here; reviews say so beside the figures.
    bool marginVerified = false;
};

class NativePositionPlan {
public:
    // Throws ChartArgumentError "Stop and target must be on the correct entry
    // sides" unless all three prices are finite and above 0 and, strictly,
    // stop < entry < target for a long plan, target < entry < stop for a short one.
    NativePositionPlan(NativePlanSide side, double entry, double stop, double target);

    NativePlanSide side() const { return _side; }
    double entry() const { return _entry; }
    double stop() const { return _stop; }
    double target() const { return _target; }

    double stopDistance() const;
    double targetDistance() const;
    // Distances in percent of the entry.
    double stopPercent() const;
    double targetPercent() const;
    double rewardToRisk() const;

    // The lots that risk `riskPercent` of `accountSize` at the stop, rounded
    // down to the lot step. Throws ChartArgumentError "Finite account size,
    // risk and margin required" (an account size not finite and above 0, a
    // risk not within (0, 100]) or "Position estimate exceeds numeric range".
    NativePlanEstimate estimate(const NativePlanInstrument& instrument, double accountSize, double riskPercent) const;

private:
    NativePlanSide _side;
    double _entry;
    double _stop;
    double _target;
};

// A new "long_position" or "short_position" drawing at `entry`: the stop
// `stopDistance` away (kept within 0.0001 % and 24 % of the entry price), the
// target at twice that distance, both `timeWidth` seconds later. Throws
// ChartArgumentError "A finite positive planning range is required" for
// another tool, an entry price not finite and above 0, a non-finite entry
// time, or a stop distance or time width not finite and above 0; the
// drawing's own "Invalid bounded drawing" for a bad id.
NativeDrawingRef createNativePositionDrawing(const NativeAnchor& entry, const QString& id, const QString& tool,
                                             double stopDistance, double timeWidth);

} // namespace velk::workspace
