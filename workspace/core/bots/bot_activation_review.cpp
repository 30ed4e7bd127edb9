/*
 * Turns a basket bot's saved settings into the sentences the member reads before starting it.
 * botActivationReview picks the wording by bot id and fills in the numbers through small helpers
 * that read the settings map and keep no state. Switches come first for stops and grids: their
 * numbers appear only when the switches that govern them are on, otherwise the sentence says the
 * feature is off.
 */
#include "workspace/core/bots/bot_activation_review.h"

#include "workspace/core/models/models.h"

#include <cmath>

namespace velk::workspace {

namespace {

// A setting's number as the service wrote it: 12 reads "12", 2.0 reads "2.0".
QString activationNumber(const Json& settings, std::string_view key)
{
    return models::numberText(models::field(settings, key)).value_or(QStringLiteral("Not available"));
}

// Zero has to be a number that is really there. An absent setting gives false, so the caller goes
// on to activationNumber and shows "Not available" instead of "unlimited".
bool activationIsZero(const Json& settings, std::string_view key)
{
    const std::optional<double> value = models::number(settings, key);
    return value && *value == 0;
}

QString activationStopUnit(const Json& settings)
{
    const std::optional<double> mode = models::number(settings, "SL_Mode");
    if (!mode) {
        return QStringLiteral("unknown units");
    }
    // The fraction is dropped before comparing, so 2 and 2.7 both read "× ATR", while 4 or -1
    // matches no case and ends in "unknown units".
    const double whole = std::trunc(*mode);
    if (whole == 0) {
        return QStringLiteral("account currency");
    }
    if (whole == 1) {
        return QStringLiteral("pips");
    }
    if (whole == 2) {
        return QStringLiteral("× ATR");
    }
    if (whole == 3) {
        return QStringLiteral("% of balance");
    }
    return QStringLiteral("unknown units");
}

} // namespace

QStringList botActivationReview(const QString& botId, const Json& settings)
{
    using models::isTrue;
    if (botId == QLatin1String("orvane-quick-scalp")) {
        QString stop = QStringLiteral("Basket stop: ");
        // With only one of the two switches on, the line says automatic close is off and leaves
        // the saved SL_Value out. With both on, SL_Value 5 and SL_Mode 3 read "Basket stop: 5 % of
        // balance."
        if (isTrue(settings, "EnableBasketSL") && isTrue(settings, "AutoCloseAtSL")) {
            stop += activationNumber(settings, "SL_Value") + QLatin1Char(' ') + activationStopUnit(settings);
        } else {
            stop += QStringLiteral("Automatic close is off");
        }
        stop += QLatin1Char('.');
        QString grid;
        if (isTrue(settings, "EnableMartingale")) {
            // A zero is worded, not printed: it reads "unlimited" for the total level limit and
            // "broker maximum" for the per-order lots below.
            const QString limit = activationIsZero(settings, "GridTotalLevelLimit")
                                      ? QStringLiteral("unlimited")
                                      : activationNumber(settings, "GridTotalLevelLimit");
            const QString maximum = activationIsZero(settings, "GridMaxOrderLots")
                                        ? QStringLiteral("broker maximum")
                                        : activationNumber(settings, "GridMaxOrderLots") + QStringLiteral(" lots");
            grid = QStringLiteral("Automatic grid: ") + activationNumber(settings, "GridMaxLevels")
                   + QStringLiteral(" levels per batch, ") + activationNumber(settings, "GridLotMultiplier")
                   + QStringLiteral("× lot growth; total level limit ") + limit + QStringLiteral("; per-order maximum ")
                   + maximum + QLatin1Char('.');
        } else {
            grid = QStringLiteral("Automatic grid entries are off.");
        }
        return {stop, grid,
                QStringLiteral("Basket exits run in MT5 and need the terminal to remain online. They are not a "
                               "guaranteed loss cap or a broker-held stop on each position.")};
    }
    // The size line shows its four numbers without asking a switch; only the equity line depends
    // on one, EnableEquityProtection.
    if (botId == QLatin1String("orvane-semi-auto")) {
        const QString size = QStringLiteral("Starting size: ") + activationNumber(settings, "StartingLots")
                             + QStringLiteral(" lots; ") + activationNumber(settings, "LayerMultiplier")
                             + QStringLiteral("× layer growth; ") + activationNumber(settings, "MaximumLotSizeCap")
                             + QStringLiteral(" lots maximum per order; ") + activationNumber(settings, "MaxTrades")
                             + QStringLiteral(" trades per side.");
        const QString equity = isTrue(settings, "EnableEquityProtection")
                                   ? QStringLiteral("Local equity drawdown stop: ")
                                         + activationNumber(settings, "StopLossDrawdownPercent") + QStringLiteral("%.")
                                   : QStringLiteral("Equity drawdown protection is off.");
        return {size, equity,
                QStringLiteral("This Bot can open its own entries. Basket management does not place a broker-held "
                               "SL/TP on each entry; protection needs MT5 online.")};
    }
    return {};
}

} // namespace velk::workspace
