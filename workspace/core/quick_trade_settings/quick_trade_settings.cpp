/*
 * Picks the take-profit price for a trade side and decides whether it lies far enough from the
 * current quote. The check reads the price through the same lookup, rounds it to the contract's
 * tick and compares its distance with the broker's minimum. Settings, quote and terms arrive as
 * JSON, and missing values lead to a fallback or a waiting sentence.
 */
#include "workspace/core/quick_trade_settings/quick_trade_settings.h"

#include "workspace/core/models/models.h"
#include "workspace/core/order_entry/trading_decimal.h"
#include "workspace/core/order_entry/trading_snapshot_read.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace velk::quick_trade {

namespace {

// The distance a price may fall short of the minimum through binary arithmetic.
constexpr double quickTradeTolerance = 0.000000001;

bool quickTradeBuy(const QString& side)
{
    return side == QLatin1String("buy");
}

} // namespace

double quickTradeTarget(const Json& settings, const QString& side)
{
    const Json* value = &models::field(settings, quickTradeBuy(side) ? "buyTargetPrice" : "sellTargetPrice");
    if (value->is_null()) {
        value = &models::field(settings, "targetPrice");
    }
    if (value->is_null()) {
        return 0.0;
    }
    // NaN keeps an unreadable value apart from 0, which means no take profit; the isfinite test
    // then reports it.
    return models::number(*value).value_or(std::numeric_limits<double>::quiet_NaN());
}

QString quickTradeTargetError(const Json& settings, const QString& side, const Json& quote, const Json& terms)
{
    const bool buy = quickTradeBuy(side);
    const double target = quickTradeTarget(settings, side);
    if (!std::isfinite(target) || target < 0) {
        return buy ? QStringLiteral("Enter a valid Buy TP price.") : QStringLiteral("Enter a valid Sell TP price.");
    }
    if (target == 0) {
        return QString();
    }
    const double point = models::number(terms, "point").value_or(0.0);
    const double tick = models::number(terms, "tickSize").value_or(point);
    const std::optional<double> price = models::number(quote, buy ? "bid" : "ask");
    // Written as a negation so that a NaN tick is refused along with zero and negative ones.
    if (!price || !(tick > 0)) {
        return QStringLiteral("Waiting for your broker.");
    }
    const double rounded = order_entry::roundToStep(target, tick);
    const double stopsLevel = models::number(terms, "stopsLevel").value_or(0.0);
    // Even with no stops level, the price must be at least one tick away.
    const double minimum = std::max(tick, order_entry::stepsTimes(stopsLevel, point));
    const double distance = buy ? rounded - *price : *price - rounded;
    // In binary, 0.3 - 0.2 gives 0.09999999999999998, which would miss a minimum of 0.1 without
    // the tolerance.
    if (distance >= minimum - quickTradeTolerance) {
        return QString();
    }
    return QStringLiteral("Take profit for ")
        + (buy ? QStringLiteral("Buy must be above Bid") : QStringLiteral("Sell must be below Ask"))
        + QStringLiteral(" by at least ") + QString::number(minimum, 'f', order_entry::termsDigits(terms))
        + QLatin1Char('.');
}

} // namespace velk::quick_trade
