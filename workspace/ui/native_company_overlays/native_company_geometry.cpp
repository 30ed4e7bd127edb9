#include "workspace/ui/native_company_overlays/native_company_geometry.h"

#include <cmath>
#include <utility>

namespace velk::ui {

namespace {

// The terminal geometry takes its axes off its size, so that its plot is
// exactly the view's.
QSizeF companyGeometrySize(double plotWidth, double plotHeight)
{
    return QSizeF(plotWidth + chart_terminal::ChartGeometry::priceAxisWidth,
                  plotHeight + chart_terminal::ChartGeometry::timeAxisHeight);
}

} // namespace

double NativeCompanyGeometry::offsetFor(qsizetype barCount, int first, QSizeF size, double visibleCount)
{
    // The terminal geometry counts an unusable bar count as one slot.
    if (!(visibleCount > 0) || !std::isfinite(visibleCount))
        visibleCount = 1;
    const int future = futureSlots(size, visibleCount);
    // The terminal geometry derives its first bar as
    // floor(count − visible + future − offset): with this offset that is
    // `first` again (the subtraction of an integer is exact here).
    return double(barCount) - visibleCount + future - first;
}

NativeCompanyGeometry::NativeCompanyGeometry(workspace::BarList bars, int first, Projection timeToX,
                                             Projection priceToY, double visibleCount, double plotHeight,
                                             double highest, double lowest, double plotWidth)
    : ChartGeometry(bars, companyGeometrySize(plotWidth, plotHeight), visibleCount,
                    offsetFor(bars.size(), first, companyGeometrySize(plotWidth, plotHeight), visibleCount),
                    chart_terminal::PriceRange(lowest, highest))
    , _timeToX(std::move(timeToX))
    , _priceToY(std::move(priceToY))
{
}

double NativeCompanyGeometry::x(double time) const
{
    return _timeToX ? _timeToX(time) : 0;
}

double NativeCompanyGeometry::y(double price) const
{
    return _priceToY ? _priceToY(price) : 0;
}

} // namespace velk::ui
