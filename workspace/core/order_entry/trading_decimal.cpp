/*
 * Converts doubles to 50-digit decimals through their text, does one product, quotient or rounding
 * there, and converts back once at the end, so binary error does not build up between the steps.
 * The four public functions share this path: they screen their inputs for NaN and infinity first,
 * and the two stepping functions also return early for a step that cannot divide. No state is kept
 * between calls.
 */
#include "workspace/core/order_entry/trading_decimal.h"

#include "workspace/core/models/models.h"

#include <boost/multiprecision/cpp_dec_float.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace velk::order_entry {

namespace {

using TradingDecimal = boost::multiprecision::cpp_dec_float_50;

// The exact value of the shortest text that reads back as `value`.
TradingDecimal tradingDecimalOf(double value)
{
    return TradingDecimal(models::numberText(value).toStdString());
}

// The double nearest `exact`, through a correctly rounded text conversion.
double tradingDecimalToDouble(const TradingDecimal& exact)
{
    // Scientific form with 40 digits after the point carries far more than the 17 significant
    // digits that tell two doubles apart.
    const std::string text = exact.str(40, std::ios_base::scientific);
    // from_chars leaves its target untouched when the number is out of range, so a result too
    // large for a double comes back as NaN.
    double result = std::numeric_limits<double>::quiet_NaN();
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result;
}

bool tradingDecimalFinite(double a, double b, double c = 0.0)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

constexpr double tradingDecimalNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

double offsetPrice(double price, double distance, double point)
{
    if (!tradingDecimalFinite(price, distance, point)) {
        return tradingDecimalNaN;
    }
    return tradingDecimalToDouble(tradingDecimalOf(price) + tradingDecimalOf(distance) * tradingDecimalOf(point));
}

double roundToStep(double value, double step)
{
    if (!tradingDecimalFinite(value, step)) {
        return tradingDecimalNaN;
    }
    // This also keeps a zero step away from the division below.
    if (step <= 0) {
        return value;
    }
    const TradingDecimal exactStep = tradingDecimalOf(step);
    const TradingDecimal quotient = tradingDecimalOf(value) / exactStep;
    const TradingDecimal half("0.5");
    // Negative quotients are mirrored so that halves move away from zero: -2.5 gives -floor(2.5 +
    // 0.5) = -3, while a plain floor(-2.5 + 0.5) would give -2.
    const TradingDecimal steps = quotient < 0 ? TradingDecimal(-floor(-quotient + half)) : TradingDecimal(floor(quotient + half));
    return tradingDecimalToDouble(steps * exactStep);
}

double floorToStep(double value, double step)
{
    if (!tradingDecimalFinite(value, step)) {
        return tradingDecimalNaN;
    }
    if (step <= 0) {
        return value;
    }
    const TradingDecimal exactStep = tradingDecimalOf(step);
    // The allowance is added to the value, not to the quotient. With step 0.1, 0.29999999999999
    // becomes 0.30000000009999, which holds 3 whole steps and gives 0.3. Negative values go down:
    // -0.25 gives -0.3.
    const TradingDecimal steps = floor((tradingDecimalOf(value) + TradingDecimal("1e-10")) / exactStep);
    return tradingDecimalToDouble(steps * exactStep);
}

double stepsTimes(double steps, double step)
{
    if (!tradingDecimalFinite(steps, step)) {
        return tradingDecimalNaN;
    }
    return tradingDecimalToDouble(tradingDecimalOf(steps) * tradingDecimalOf(step));
}

} // namespace velk::order_entry
