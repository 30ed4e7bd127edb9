/*
 * Maps prices to fractions of the plot height and back, in two stages. The constructor checks its
 * input, fixes the mode, reference and log base, then passes low and high through forward() to get
 * the domain. From then on project() runs a price through forward() and places the result within
 * that domain, and unproject() retraces the same steps through inverse(). No method changes a
 * finished transform: the with... methods return altered copies.
 */
#include "workspace/core/native_chart/view/price_transform.h"

#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_price_format.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velk::workspace {

namespace price_transform_detail {

constexpr double ln10 = 2.302585092994046;
// Bounds the prices that set up a range or transform; forward() itself accepts larger finite
// prices.
constexpr double priceLimit = 1e15;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

bool withinPriceLimit(double value)
{
    return std::isfinite(value) && std::abs(value) <= priceLimit;
}

// Zero counts as positive here, but both callers return 0 for zero before they reach this.
double signOf(double value)
{
    return value < 0 ? -1.0 : 1.0;
}

} // namespace price_transform_detail

bool nativePriceScaleModeSupported(QStringView mode)
{
    return mode == u"regular" || mode == u"log" || mode == u"percentage" || mode == u"indexed100";
}

// Equal ends are refused here, while the transform's constructor accepts them and widens them.
bool NativePriceRange::usable(double min, double max)
{
    return price_transform_detail::withinPriceLimit(min) && price_transform_detail::withinPriceLimit(max) && min < max;
}

NativePriceRange::NativePriceRange(double min, double max)
    : _min(min)
    , _max(max)
{
    if (!usable(min, max)) {
        throw ChartArgumentError(QStringLiteral("Invalid finite chart price range"));
    }
}

NativePriceTransform::NativePriceTransform(bool invertScale, const QString& scaleMode, double high, double low,
                                           std::optional<double> referencePrice)
    : _scaleMode(scaleMode)
    , _mode(Mode::Regular)
    , _referencePrice(referencePrice)
    , _invertScale(invertScale)
{
    using namespace price_transform_detail;
    // Finiteness is tested before order because a NaN would slip through `high < low`, which is
    // false for it.
    if (!nativePriceScaleModeSupported(scaleMode) || !withinPriceLimit(high) || !withinPriceLimit(low) || high < low) {
        throw ChartFormatError(QStringLiteral("Invalid chart price transform."));
    }
    _mode = scaleMode == u"log"          ? Mode::Log
          : scaleMode == u"percentage" ? Mode::Percentage
          : scaleMode == u"indexed100" ? Mode::Indexed100
                                         : Mode::Regular;
    // Both modes divide by the reference in forward(), so a missing or zero one must stop here.
    if ((_mode == Mode::Percentage || _mode == Mode::Indexed100)
        && (!referencePrice || !std::isfinite(*referencePrice) || *referencePrice == 0)) {
        throw ChartFormatError(QStringLiteral("This scale requires a nonzero starting visible price."));
    }
    // Without widening, the domain would have no width and project() would divide by zero. A flat
    // 100 becomes 100 ± 1e-7; a flat 0 becomes ± 1e-9.
    if (high == low) {
        const double widening = std::max(1e-9 * std::abs(low), 1e-9);
        low -= widening;
        high += widening;
    }
    // The base sits at least four decades below the span. A span of 50 gives exponent -4; a span
    // of 0.02 has a logarithm of about -1.7, floored to -2, so the exponent is -6 and the base
    // 1e-6.
    const double span = high - low;
    const int exponent = span >= 1 ? -4 : int(std::floor(std::log(span) / ln10)) - 4;
    _logBase = std::pow(10.0, std::clamp(exponent, -300, -4));
    // Must come last: forward() reads the mode, the reference and the log base set above.
    _domainMin = forward(low);
    _domainMax = forward(high);
}

// Dividing by the reference's magnitude keeps a rise positive for negative references: from -50 to
// -25 is +50 in percentage and 150 in indexed100. Log mode computes sign(p) · log10(1 + |p| /
// base), so negative prices mirror positive ones.
double NativePriceTransform::forward(double price) const
{
    using namespace price_transform_detail;
    if (!std::isfinite(price)) {
        return notANumber;
    }
    switch (_mode) {
    case Mode::Regular:
        return price;
    case Mode::Percentage:
        return (price - *_referencePrice) / std::abs(*_referencePrice) * 100;
    case Mode::Indexed100:
        return (price - *_referencePrice) / std::abs(*_referencePrice) * 100 + 100;
    case Mode::Log:
        break;
    }
    if (price == 0) {
        return 0;
    }
    const double a = std::abs(price) / _logBase;
    double logarithm = 0;
    // The division can overflow for a huge price over a tiny base. Subtracting logarithms gives
    // the same result, as the 1 in 1 + a no longer counts at that size.
    if (std::isinf(a)) {
        logarithm = std::log(std::abs(price)) - std::log(_logBase);
    } else if (a >= 1e-4) {
        logarithm = std::log1p(a);
    } else {
        // ln(1 + a) by its series, exact where 1 + a would lose a's digits.
        logarithm = a - a * a / 2 + a * a * a / 3 - a * a * a * a / 4;
    }
    return signOf(price) * logarithm / ln10;
}

// Undoes forward() mode by mode; the log case solves for |p| = base · (e^a - 1), with a the value
// in natural-log units.
double NativePriceTransform::inverse(double value) const
{
    using namespace price_transform_detail;
    if (!std::isfinite(value)) {
        return notANumber;
    }
    switch (_mode) {
    case Mode::Regular:
        return value;
    case Mode::Percentage:
        return *_referencePrice + value / 100 * std::abs(*_referencePrice);
    case Mode::Indexed100:
        return *_referencePrice + (value - 100) / 100 * std::abs(*_referencePrice);
    case Mode::Log:
        break;
    }
    if (value == 0) {
        return 0;
    }
    const double a = std::abs(value) * ln10;
    double magnitude = 0;
    // Adding the base's logarithm inside the exponent keeps e^a from overflowing before the small
    // base can scale it down.
    if (a >= 1) {
        magnitude = std::exp(std::log(_logBase) + a) - _logBase;
    } else if (a >= 1e-4) {
        magnitude = _logBase * std::expm1(a);
    } else {
        // The series of e^a - 1, the counterpart of the small-value branch in forward().
        magnitude = _logBase * (a + a * a / 2 + a * a * a / 6 + a * a * a * a / 24);
    }
    return signOf(value) * magnitude;
}

// Over a regular domain of 100 to 200, price 175 lies 0.75 of the way up, so 0.25 from the top, or
// 0.75 when inverted. Prices outside the domain give fractions outside 0 to 1, and NaN passes
// through.
double NativePriceTransform::project(double price) const
{
    const double fraction = (forward(price) - _domainMin) / (_domainMax - _domainMin);
    return _invertScale ? fraction : 1 - fraction;
}

double NativePriceTransform::unproject(double fraction) const
{
    const double u = _invertScale ? fraction : 1 - fraction;
    return inverse(_domainMin + u * (_domainMax - _domainMin));
}

QString NativePriceTransform::format(int decimals, QStringView precision, double price) const
{
    if (_mode == Mode::Regular || _mode == Mode::Log) {
        return nativeChartFormatPrice(decimals, precision, price);
    }
    const double value = forward(price);
    if (!std::isfinite(value)) {
        return QStringLiteral("—");
    }
    const QString text = QString::number(value, 'f', 2);
    return _mode == Mode::Percentage ? text + u'%' : text;
}

// The bounds are in transformed units, not prices: in percentage mode -5 to 5 means five percent
// either side of the reference. Mode, reference and log base carry over, so forward() gives the
// same values as before.
NativePriceTransform NativePriceTransform::withDomainBounds(double domainMin, double domainMax) const
{
    // Written as a negated `<` so that equal bounds are refused along with reversed ones.
    if (!std::isfinite(domainMin) || !std::isfinite(domainMax) || !(domainMin < domainMax)) {
        throw ChartFormatError(QStringLiteral("Invalid transformed chart range."));
    }
    NativePriceTransform copy = *this;
    copy._domainMin = domainMin;
    copy._domainMax = domainMax;
    return copy;
}

NativePriceTransform NativePriceTransform::withInverted(bool invertScale) const
{
    NativePriceTransform copy = *this;
    copy._invertScale = invertScale;
    return copy;
}

} // namespace velk::workspace
