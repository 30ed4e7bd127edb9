#pragma once

// A volume profile on the price plot: its rows as bars anchored to the
// profile's time range, and its point of control and value-area lines with
// their labels. The chart's scene paints it under the candles.
//
// Stateless. Coordinates are plot pixels; time and price come through the
// chart view's projections.

#include <QColor>
#include <QList>
#include <QRectF>

#include <functional>
#include <optional>
#include <utility>

class QPainter;

namespace velk::workspace {
class NativeProfileAppearance;
class NativeVolumeProfile;
} // namespace velk::workspace

namespace velk::ui {

// One row as drawn.
struct NativeProfileRowGeometry {
    // The row's index in the profile's rows.
    int rowIndex = 0;
    QRectF bounds;
    // Up volume / (up + down).
    double upShare = 0;
};

// The profile's time range on the plot: x(start) to x(end), or one bar
// spacing about x(start) for a profile of one bar.
std::pair<double, double> nativeProfileSpan(const workspace::NativeVolumeProfile& profile,
                                            const std::function<double(double)>& timeToX, double barSpacing);

// The drawn rows in row order; empty when the profile cannot be placed (no
// volume, no rows, no width, or a span that misses the plot).
QList<NativeProfileRowGeometry> nativeProfileGeometry(const workspace::NativeProfileAppearance& appearance,
                                                      const workspace::NativeVolumeProfile& profile,
                                                      const std::function<double(double)>& timeToX,
                                                      const std::function<double(double)>& priceToY,
                                                      double barSpacing, double plotWidth);

// The profile's colours: the appearance's own, else the theme's.
QColor nativeProfileUpColor(const workspace::NativeProfileAppearance& appearance, bool dark);
QColor nativeProfileDownColor(const workspace::NativeProfileAppearance& appearance, bool dark);
QColor nativeProfileLevelColor(const workspace::NativeProfileAppearance& appearance, bool dark);

// Paints the rows, then the POC, VAH and VAL lines with their labels (the
// labels only with `showLabels`, the chart's own switch, and the
// appearance's).
void paintNativeProfile(const workspace::NativeProfileAppearance& appearance, QPainter& painter, bool dark,
                        bool showLabels, const workspace::NativeVolumeProfile& profile,
                        const std::function<double(double)>& timeToX, double barSpacing, double plotHeight,
                        double plotWidth, const std::function<double(double)>& priceToY);

} // namespace velk::ui
