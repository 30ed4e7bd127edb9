#pragma once

// The chart view's camera: the chart camera plus the bar interval that maps
// times beyond the candles to slots. The chart view creates and owns one per
// chart.
//
// It also gives the camera's manual price range an identity: every time the
// range (or the transform it was set in) changes, a new range object is made.
// Painters' geometry caches hold that object, so "the same range" means the
// same object and a freed address reused by a new range can never match.

#include "workspace/core/native_chart/view/camera.h"

#include <memory>

namespace velk::ui {

class NativeView : public workspace::NativeChartCamera {
    Q_OBJECT
public:
    explicit NativeView(QObject* parent = nullptr);

    // Seconds per bar; 300 until set.
    double barSeconds() const { return _barSeconds; }
    // Ignores a value that is not finite and positive; notifies on a change.
    void setBarSeconds(double seconds);

    // The current manual range as an object, or null while auto-scaled.
    const std::shared_ptr<const workspace::NativePriceRange>& priceRange() const { return _priceRange; }

private:
    void notePriceRange();

    double _barSeconds = 300;
    std::shared_ptr<const workspace::NativePriceRange> _priceRange;
    std::optional<workspace::NativePriceTransform> _rangeTransform;
};

} // namespace velk::ui
