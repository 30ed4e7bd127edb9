/*
 * Turns gestures and settings into the chart's visible slots and manual price range. Horizontal
 * moves check their own numbers and then go through update, the one place that clamps and writes
 * the slot count, offset and follow flag. Price gestures pick a transform, calculate on the
 * transformed axis and convert back, and storeGesturePrices drops unusable results before
 * setPrices. The manual range and its transform are set and cleared as a pair.
 */
#include "workspace/core/native_chart/view/camera.h"

#include "workspace/core/native_chart/series/chart_errors.h"

#include <algorithm>
#include <cmath>

namespace velk::workspace {

namespace camera_detail {

constexpr double fewestBars = 10;
constexpr double mostBars = 5'000;

// Turns NaN and infinity into no value, so the value_or defaults in update and fit apply and the
// clamp bounds there stay finite.
std::optional<double> finiteOrNone(std::optional<double> value)
{
    return value && std::isfinite(*value) ? value : std::nullopt;
}

} // namespace camera_detail

NativeChartCamera::NativeChartCamera(QObject* parent)
    : QObject(parent)
{
}

void NativeChartCamera::setRightMarginBars(std::optional<double> bars)
{
    _rightMarginBars = camera_detail::finiteOrNone(bars);
}

void NativeChartCamera::setRightMarginFraction(std::optional<double> fraction)
{
    _rightMarginFraction = camera_detail::finiteOrNone(fraction);
}

void NativeChartCamera::update(qint64 candles, double visibleBars, double offset, bool follow)
{
    if (!std::isfinite(visibleBars) || !std::isfinite(offset) || candles < 0) {
        return;
    }
    const double count = double(candles);
    _visibleBars = std::clamp(visibleBars, camera_detail::fewestBars, camera_detail::mostBars);
    _follow = follow;
    // Negative offsets leave empty slots on the right: with 100 slots and a margin of 50 the bound
    // is -50, without a margin -35.
    const double lower = -std::max(0.35 * _visibleBars, _rightMarginBars.value_or(0));
    // With 1,000 candles and 100 slots the bound is min(900 + 35, 999.5) = 935. With 3 candles the
    // second term wins and gives 2.5. It is never below 0 while lower is at most -3.5, so the
    // bounds of the clamp cannot cross.
    const double upper = std::min(std::max(0.0, count - _visibleBars) + 0.35 * _visibleBars, std::max(0.0, count - 0.5));
    _offset = std::clamp(offset, lower, upper);
    Q_EMIT changed();
}

void NativeChartCamera::fit(qint64 candles)
{
    if (candles < 0) {
        return;
    }
    // Cleared before update, which emits the single changed(), so listeners already find the
    // auto-scaled state.
    _prices.reset();
    _transform.reset();
    // The fraction wins over the slot count and is applied to the 100 slots set below: 0.1 leaves
    // 10 slots empty.
    const double margin = _rightMarginFraction ? *_rightMarginFraction * 100 : _rightMarginBars.value_or(18);
    update(candles, 100, -margin, true);
}

void NativeChartCamera::zoomTime(qint64 candles, double factor, double anchor)
{
    if (!std::isfinite(factor) || !(factor > 0) || !std::isfinite(anchor)) {
        return;
    }
    const double count = double(candles);
    const double a = std::clamp(anchor, 0.0, 1.0);
    const double bars = _visibleBars;
    // Clamped before the offset is derived from it, so the anchor also holds at the zoom limits.
    // With 1,000 candles, 100 slots, offset 0, factor 2 and anchor 0.5, slot 950 lies under the
    // pointer. The new offset is 1,000 - 50 - 950 + 25 = 25, which again puts 950 in the middle.
    const double zoomed = std::clamp(bars / factor, camera_detail::fewestBars, camera_detail::mostBars);
    // The slot under the anchor, counted from the first candle, stays put.
    update(candles, zoomed, count - zoomed - (count - bars - _offset + bars * a) + a * zoomed);
}

void NativeChartCamera::panTime(qint64 candles, double dx, double width)
{
    if (!std::isfinite(dx) || !std::isfinite(width) || !(width > 0)) {
        return;
    }
    // Converts pixels to slots: 80 pixels on a plot 800 wide with 100 slots shift the offset by
    // 10.
    update(candles, _visibleBars, _offset + dx * _visibleBars / width);
}

NativePriceTransform NativeChartCamera::gestureTransform(const NativePriceRange& shown,
                                                         const std::optional<NativePriceTransform>& transform) const
{
    // A transform handed in by the caller is used unchanged, which keeps one scale for the whole
    // gesture even though each step stores a new one.
    if (transform) {
        return *transform;
    }
    if (_transform && _transform->scaleMode() == _scaleMode) {
        return _transform->withInverted(_inverted);
    }
    // Modes other than log are handled as regular here, with the shown range as the domain.
    const QString mode = _scaleMode == u"log" ? QStringLiteral("log") : QStringLiteral("regular");
    return NativePriceTransform(_inverted, mode, shown.max(), shown.min());
}

void NativeChartCamera::storeGesturePrices(double min, double max, const NativePriceTransform& transform)
{
    if (!NativePriceRange::usable(min, max)) {
        return;
    }
    const double low = transform.forward(min);
    const double high = transform.forward(max);
    // Prices a hair apart can meet in the log scale; such a range is no view.
    if (!std::isfinite(low) || !std::isfinite(high) || !(low < high)) {
        return;
    }
    setPrices(NativePriceRange(min, max), transform);
}

void NativeChartCamera::zoomPrice(const NativePriceRange& shown, const std::optional<NativePriceTransform>& transform,
                                  double factor, double anchor)
{
    if (!std::isfinite(factor) || !(factor > 0) || !std::isfinite(anchor)) {
        return;
    }
    const NativePriceTransform chosen = gestureTransform(shown, transform);
    const double lo = chosen.forward(shown.min());
    const double hi = chosen.forward(shown.max());
    double a = std::clamp(anchor, 0.0, 1.0);
    // The anchor counts from the top, but an inverted scale has its low end there, so the fraction
    // is mirrored.
    a = chosen.invertScale() ? 1 - a : a;
    // Bounds the span in transformed units, so repeated zooming can neither collapse the range to
    // nothing nor blow it up without end.
    const double span = std::clamp((hi - lo) / factor, 1e-9, 1e14);
    // With 0 to 100 shown, factor 2 and a at 0.25 the span is 50 and top is 100 - 25 + 12.5 =
    // 87.5. The value 75 stays a quarter below the top.
    const double top = hi - (hi - lo) * a + a * span;
    storeGesturePrices(chosen.inverse(top - span), chosen.inverse(top), chosen);
}

void NativeChartCamera::panPrice(const NativePriceRange& shown, const std::optional<NativePriceTransform>& transform,
                                 double dy, double height)
{
    if (!std::isfinite(dy) || !std::isfinite(height) || !(height > 0)) {
        return;
    }
    const NativePriceTransform chosen = gestureTransform(shown, transform);
    const double lo = chosen.forward(shown.min());
    const double hi = chosen.forward(shown.max());
    // Both ends shift by the same transformed amount: 50 of 500 pixels over a range of 100 is 10.
    // On a log scale this keeps the ratio of the two prices instead of their distance.
    const double shift = (chosen.invertScale() ? -1 : 1) * dy / height * (hi - lo);
    storeGesturePrices(chosen.inverse(lo + shift), chosen.inverse(hi + shift), chosen);
}

void NativeChartCamera::setPrices(const NativePriceRange& prices, const NativePriceTransform& transform)
{
    // Built completely before either member is written, so an exception from the domain bounds
    // leaves the earlier view in place.
    NativePriceTransform stored =
        transform.withInverted(_inverted).withDomainBounds(transform.forward(prices.min()), transform.forward(prices.max()));
    _prices = prices;
    _transform = std::move(stored);
    Q_EMIT changed();
}

void NativeChartCamera::resetPrice()
{
    _prices.reset();
    _transform.reset();
    Q_EMIT changed();
}

void NativeChartCamera::setScaleMode(const QString& mode)
{
    if (!nativePriceScaleModeSupported(mode)) {
        throw ChartArgumentError(QStringLiteral("Invalid scale mode"));
    }
    // The stored range and transform were made in the earlier mode, so they are dropped with it.
    _scaleMode = mode;
    _prices.reset();
    _transform.reset();
    Q_EMIT changed();
}

void NativeChartCamera::setInverted(bool inverted)
{
    _inverted = inverted;
    // The price range itself stays, since inversion only changes which end is on top.
    if (_transform) {
        _transform = _transform->withInverted(inverted);
    }
    Q_EMIT changed();
}

} // namespace velk::workspace

#include "moc_camera.cpp"
