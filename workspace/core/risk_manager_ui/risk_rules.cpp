/*
 * Answers questions about a draft of risk settings from two fixed tables and the numbers in the
 * draft. One table ties a rule group to the switches that turn it on, the other ties a switch to
 * the settings that depend on it. Visibility asks the second table first and then applies the
 * rules by mode, while the activation summary uses the same value readers and the pip conversion.
 * Nothing but the tables is kept between calls.
 */
#include "workspace/core/risk_manager_ui/risk_rules.h"

#include "workspace/core/models/models.h"
#include "workspace/core/order_entry/trading_decimal.h"

#include <algorithm>
#include <cmath>

namespace velk::risk_manager {

namespace {

std::optional<double> riskValue(const Json& settings, const QString& key)
{
    return models::number(settings, key.toStdString());
}

// A missing value matches nothing, not even 0, so a draft without "slMode" is in neither mode 0
// nor mode 1. The comparison is exact, which suits mode codes that are whole numbers.
bool riskValueIs(const Json& settings, const QString& key, std::initializer_list<double> values)
{
    const std::optional<double> value = riskValue(settings, key);
    return value && std::find(values.begin(), values.end(), *value) != values.end();
}

// Finds the switch a setting hangs on; null means that no row lists the key. The pointer leads
// into the static table, so it stays valid after the call.
const RiskGatedSettings* riskGateOf(const QString& key)
{
    for (const RiskGatedSettings& gate : riskGatedSettings()) {
        if (gate.settings.contains(key)) {
            return &gate;
        }
    }
    return nullptr;
}

} // namespace

const std::vector<RiskGroupSwitches>& riskGroupSwitches()
{
    static const std::vector<RiskGroupSwitches> table{
        {QStringLiteral("Initial protection"), {QStringLiteral("autoSL"), QStringLiteral("autoTP")}},
        {QStringLiteral("Break-even"), {QStringLiteral("beEnabled")}},
        {QStringLiteral("Trailing stop"), {QStringLiteral("trailMode")}},
        {QStringLiteral("Partial close"), {QStringLiteral("partialEnabled")}},
        {QStringLiteral("Daily loss"), {QStringLiteral("dailyCashOn"), QStringLiteral("dailyPctOn")}},
        {QStringLiteral("Drawdown"), {QStringLiteral("ddPctOn"), QStringLiteral("ddCashOn")}},
        {QStringLiteral("Equity limits"),
         {QStringLiteral("equityStopOn"), QStringLiteral("equityTargetOn"), QStringLiteral("equityTrailOn")}},
        {QStringLiteral("Loss streak"), {QStringLiteral("lossStreakOn"), QStringLiteral("progressive")}},
        {QStringLiteral("Basket"),
         {QStringLiteral("basketTPOn"), QStringLiteral("basketSLOn"), QStringLiteral("basketBEOn")}},
    };
    return table;
}

const std::vector<RiskGatedSettings>& riskGatedSettings()
{
    // Keep a setting in one row only: riskGateOf stops at the first match, so a second row naming
    // the same key would have no effect on it.
    static const std::vector<RiskGatedSettings> table{
        {QStringLiteral("autoSL"),
         {QStringLiteral("slMode"), QStringLiteral("slPips"), QStringLiteral("maxSLPips"), QStringLiteral("atrPeriod"),
          QStringLiteral("atrSL")}},
        {QStringLiteral("autoTP"), {QStringLiteral("rr")}},
        {QStringLiteral("beEnabled"), {QStringLiteral("beTrigger"), QStringLiteral("beLock"), QStringLiteral("beFactor")}},
        {QStringLiteral("trailMode"),
         {QStringLiteral("trailStart"), QStringLiteral("trailDistance"), QStringLiteral("trailStep"),
          QStringLiteral("trailATR"), QStringLiteral("trailPercent"), QStringLiteral("trailTF")}},
        {QStringLiteral("partialEnabled"),
         {QStringLiteral("partialR1"), QStringLiteral("partialPct1"), QStringLiteral("partialR2"),
          QStringLiteral("partialPct2"), QStringLiteral("partialR3"), QStringLiteral("partialPct3")}},
        {QStringLiteral("dailyCashOn"), {QStringLiteral("dailyCash")}},
        {QStringLiteral("dailyPctOn"), {QStringLiteral("dailyPct")}},
        {QStringLiteral("ddPctOn"), {QStringLiteral("ddPct")}},
        {QStringLiteral("ddCashOn"), {QStringLiteral("ddCash")}},
        {QStringLiteral("equityStopOn"), {QStringLiteral("equityStop")}},
        {QStringLiteral("equityTargetOn"), {QStringLiteral("equityTarget")}},
        {QStringLiteral("equityTrailOn"), {QStringLiteral("equityArm"), QStringLiteral("equityGiveback")}},
        {QStringLiteral("lossStreakOn"), {QStringLiteral("maxLosses"), QStringLiteral("cooldown")}},
        {QStringLiteral("basketTPOn"), {QStringLiteral("basketTP")}},
        {QStringLiteral("basketSLOn"), {QStringLiteral("basketSL")}},
        {QStringLiteral("basketBEOn"), {QStringLiteral("basketArm"), QStringLiteral("basketLock")}},
    };
    return table;
}

bool riskSwitchOn(const Json& settings, const QString& key)
{
    const std::optional<double> value = riskValue(settings, key);
    // Mode settings serve as switches too: "trailMode" at 0 is off, and any mode above 0 is on.
    return value && *value > 0;
}

std::optional<double> riskStopPriceDistance(const Json& settings, const Json& terms, double pips)
{
    // Zero pips gives no distance, not a distance of 0, so callers can tell that there is no stop
    // to describe.
    if (!std::isfinite(pips) || !(pips > 0)) {
        return std::nullopt;
    }
    const double pipSize = models::number(settings, "pipSize").value_or(0.0);
    // A negative size is refused outright, while zero or a missing size falls through to the
    // symbol's own contract below.
    if (pipSize < 0) {
        return std::nullopt;
    }
    double pip = pipSize;
    if (!(pipSize > 0)) {
        const std::optional<double> point = models::number(terms, "point");
        const std::optional<double> digits = models::number(terms, "digits");
        // The digits must be a whole number from 0 to 8; 2.5 fails because its floor is 2. This
        // has to come before the cast to int, which would silently drop the fraction.
        if (!point || !(*point > 0) || !digits || *digits < 0 || *digits > 8 || std::floor(*digits) != *digits) {
            return std::nullopt;
        }
        const int whole = int(*digits);
        // With 2, 3 or 5 digits a pip is ten points, otherwise it is one point. At 5 digits and a
        // point of 0.00001 a pip is 0.0001.
        pip = whole == 2 || whole == 3 || whole == 5 ? order_entry::stepsTimes(10, *point) : *point;
    }
    const double distance = order_entry::stepsTimes(pips, pip);
    // Two finite factors can still overflow to infinity, which is no usable price distance.
    if (!std::isfinite(distance)) {
        return std::nullopt;
    }
    return distance;
}

bool riskGroupEnabled(const Json& settings, const QString& group)
{
    for (const RiskGroupSwitches& entry : riskGroupSwitches()) {
        if (entry.group == group) {
            return std::any_of(entry.switches.begin(), entry.switches.end(),
                               [&settings](const QString& key) { return riskSwitchOn(settings, key); });
        }
    }
    return false;
}

bool riskFieldVisible(const Json& settings, const QString& key, bool advanced)
{
    // The gate comes first: while its switch is off a setting is hidden whatever the mode, and the
    // rules below only narrow what is left. With "autoSL" on and "slMode" at 1, "slPips" passes
    // here and is hidden further down.
    if (const RiskGatedSettings* gate = riskGateOf(key); gate && !riskSwitchOn(settings, gate->switchKey)) {
        return false;
    }
    // Neither key has a row in the gate table, so the "autoSL" switch is asked here together with
    // the advanced view.
    if (key == QLatin1String("pipSize") || key == QLatin1String("emergencySL")) {
        return advanced && riskSwitchOn(settings, QStringLiteral("autoSL"));
    }
    if (key == QLatin1String("slPips")) {
        return riskValueIs(settings, QStringLiteral("slMode"), {0});
    }
    if (key == QLatin1String("atrPeriod") || key == QLatin1String("atrSL")) {
        return riskValueIs(settings, QStringLiteral("slMode"), {1});
    }
    const QString trailMode = QStringLiteral("trailMode");
    // Mode 5 is in this set and in the next, so it shows "trailDistance", "trailStep", "trailATR"
    // and "trailTF", while mode 2 shows only the last two. "trailStart" has no mode rule and shows
    // for any mode above 0.
    if (key == QLatin1String("trailDistance") || key == QLatin1String("trailStep")) {
        return riskValueIs(settings, trailMode, {1, 4, 5});
    }
    if (key == QLatin1String("trailATR") || key == QLatin1String("trailTF")) {
        return riskValueIs(settings, trailMode, {2, 5});
    }
    if (key == QLatin1String("trailPercent")) {
        return riskValueIs(settings, trailMode, {3, 6});
    }
    // Either of two switches is enough here, which the gate table cannot express because it gives
    // a key a single switch.
    if (key == QLatin1String("dailyClose") || key == QLatin1String("dailyResume")) {
        return riskSwitchOn(settings, QStringLiteral("dailyCashOn")) || riskSwitchOn(settings, QStringLiteral("dailyPctOn"));
    }
    if (key == QLatin1String("ddClose")) {
        return riskSwitchOn(settings, QStringLiteral("ddCashOn")) || riskSwitchOn(settings, QStringLiteral("ddPctOn"));
    }
    if (key == QLatin1String("progressive")) {
        return advanced;
    }
    // A key without a rule is shown, so a new setting that depends on another needs a gate row or
    // a case above.
    return true;
}

QString riskInitialProtectionSummary(const Json& settings, const Json& terms, const QString& instrument)
{
    QStringList sentences;
    const std::optional<double> slPips = models::number(settings, "slPips");
    // The stop is described only with "autoSL" at exactly 1 and "slMode" at 0, the mode in which
    // "slPips" is shown. In mode 1 the text leaves the stop out.
    if (riskValueIs(settings, QStringLiteral("autoSL"), {1}) && riskValueIs(settings, QStringLiteral("slMode"), {0})
        && slPips) {
        if (const std::optional<double> distance = riskStopPriceDistance(settings, terms, *slPips)) {
            // The decimals to print: missing digits count as 3, a fraction is cut off and the
            // result is held between 0 and 8. The fallback matters when an explicit "pipSize" gave
            // the distance without the contract's digits.
            const double digits = std::clamp(std::trunc(models::number(terms, "digits").value_or(3.0)), 0.0, 8.0);
            sentences << QStringLiteral("Missing SL: ") + models::numberText(*slPips) + QStringLiteral(" pips = ")
                    + QString::number(*distance, 'f', int(digits)) + QLatin1Char(' ') + instrument
                    + QStringLiteral(" price units.");
        }
    }
    // Like the stop, the target is described only when its multiple is known.
    const std::optional<double> rr = models::number(settings, "rr");
    if (riskValueIs(settings, QStringLiteral("autoTP"), {1}) && rr) {
        sentences << QStringLiteral("Missing TP: ") + models::numberText(*rr) + QStringLiteral("R.");
    }
    // The closing sentence only makes sense after one of the others, so without them the text
    // stays empty.
    if (sentences.isEmpty()) {
        return QString();
    }
    sentences << QStringLiteral("Existing SL and TP are kept.");
    return sentences.join(QLatin1Char(' '));
}

} // namespace velk::risk_manager
