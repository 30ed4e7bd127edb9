/*
 * Gives the camera's manual price range an object identity that caches can hold. Each changed
 * signal of the camera runs notePriceRange, which compares the current range and transform with
 * the pair it noted last and allocates a new range object when either differs. Without a manual
 * range the object is null.
 */
#include "workspace/ui/native_chart_candidate/scene/native_view.h"

#include <cmath>

namespace velk::ui {

namespace native_view_detail {

bool sameTransform(const std::optional<workspace::NativePriceTransform>& a,
                   const std::optional<workspace::NativePriceTransform>& b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    if (!a) {
        return true;
    }
    return a->scaleMode() == b->scaleMode() && a->invertScale() == b->invertScale() && a->logBase() == b->logBase() &&
           a->referencePrice() == b->referencePrice() && a->domainMin() == b->domainMin() &&
           a->domainMax() == b->domainMax();
}

} // namespace native_view_detail

NativeView::NativeView(QObject* parent)
    : NativeChartCamera(parent)
{
    // Connected first, so the range object is current before any painter hears
    // of the change.
    connect(this, &NativeChartCamera::changed, this, &NativeView::notePriceRange);
}

void NativeView::setBarSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0 || seconds == _barSeconds) {
        return;
    }
    _barSeconds = seconds;
    // The signal also runs notePriceRange, which keeps its object because neither range nor
    // transform moved.
    Q_EMIT changed();
}

void NativeView::notePriceRange()
{
    const std::optional<workspace::NativePriceRange>& prices = NativeChartCamera::prices();
    // Presence is compared first, so the null pointer is not dereferenced when one side has no
    // range.
    const bool sameRange = prices.has_value() == bool(_priceRange) && (!prices || *prices == *_priceRange);
    if (sameRange && native_view_detail::sameTransform(transform(), _rangeTransform)) {
        return;
    }
    _priceRange = prices ? std::make_shared<const workspace::NativePriceRange>(*prices) : nullptr;
    _rangeTransform = transform();
}

} // namespace velk::ui

#include "moc_native_view.cpp"
