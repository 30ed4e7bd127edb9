/*
 * Works out a chart pane's layout once, in the constructor, and then answers position questions
 * from the stored result. The steps there depend on each other: axis label sizes fix the plot
 * size, the plot width fixes the bar width, the bar width rounds the camera to whole pixels and
 * picks the bars on screen, and their extremes feed the price transform. Afterwards the const
 * methods map time to x through a fractional bar index, and back again, and prices through the
 * transform. The cache below keeps one such geometry and hands it out until a camera value or the
 * size differs.
 */
#include "workspace/ui/native_chart_candidate/scene/native_chart_geometry.h"

#include "workspace/core/native_chart/series/chart_price_format.h"
#include "workspace/core/native_chart/series/chart_time.h"
#include "workspace/core/native_chart/view/chart_display.h"
#include "workspace/ui/native_chart_candidate/scene/native_view.h"

#include <algorithm>
#include <cmath>

namespace velk::ui {

using workspace::NativeChartAppearance;
using workspace::NativeChartSetting;
using workspace::NativePriceTransform;

namespace chart_geometry_detail {

// 29 September 1997 23:59 UTC, and its day: the widest time and date texts.
constexpr qint64 sampleMinuteMicros = 875'577'540LL * 1'000'000;
constexpr qint64 sampleDayMicros = 875'491'200LL * 1'000'000;
constexpr double priceLimit = 1e15;
constexpr double limitGap = 1e-9;

const std::shared_ptr<const NativeChartAppearance>& legacyAppearance()
{
    // Built on the first call and then shared, so geometries made without an appearance all hold
    // the same object.
    static const std::shared_ptr<const NativeChartAppearance> legacy =
        std::make_shared<const NativeChartAppearance>(NativeChartAppearance::legacy());
    return legacy;
}

int scaleModeIndex(const QString& mode)
{
    if (mode == u"log") {
        return 1;
    }
    if (mode == u"percentage") {
        return 2;
    }
    if (mode == u"indexed100") {
        return 3;
    }
    // Every other text, "regular" included, counts as the plain scale.
    return 0;
}

} // namespace chart_geometry_detail

NativeChartGeometry::NativeChartGeometry(workspace::BarList bars, const NativeView& view, QSizeF size,
                                         std::shared_ptr<const NativeChartAppearance> appearance, int precision)
    : _bars(std::move(bars))
    , _size(size)
    , _appearance(appearance ? std::move(appearance) : chart_geometry_detail::legacyAppearance())
    , _precision(precision)
    , _visibleBars(view.visibleBars())
    , _barSeconds(view.barSeconds())
{
    const NativeChartAppearance& a = *_appearance;
    const QString& pricePrecision = a.text(NativeChartSetting::pricePrecision);
    const QString& scaleMode = a.text(NativeChartSetting::priceScaleMode);
    const std::optional<workspace::NativePriceRange>& manual = view.prices();
    // The parameter `bars` was moved from in the initializer list, so from here on only _bars
    // holds the list.
    const qsizetype count = _bars.size();

    // Sample texts for the axes.
    QStringList priceTexts;
    if (count > 0) {
        priceTexts.append(workspace::nativeChartFormatPrice(_precision, pricePrecision, _bars.constLast().close()));
    }
    if (manual) {
        priceTexts.append(workspace::nativeChartFormatPrice(_precision, pricePrecision, manual->min()));
        priceTexts.append(workspace::nativeChartFormatPrice(_precision, pricePrecision, manual->max()));
    }
    priceTexts.append(workspace::nativeChartFormatPrice(_precision, pricePrecision, 0));
    if (scaleMode == u"percentage") {
        priceTexts.append(QStringLiteral("-100.00%"));
    } else if (scaleMode == u"indexed100") {
        priceTexts.append(QStringLiteral("100.00"));
    }
    // The date is also measured with its year: the scene writes the year
    // when the visible bars run into another year, and a label cut to the
    // width of the shorter form would lose it.
    const workspace::NativeZonedDateTime sampleDay =
        workspace::NativeZonedDateTime::utc(chart_geometry_detail::sampleDayMicros);
    const QStringList timeTexts = {
        workspace::nativeChartFormatTime(
            workspace::NativeZonedDateTime::utc(chart_geometry_detail::sampleMinuteMicros),
            a.text(NativeChartSetting::timeHours)),
        workspace::nativeChartFormatDate(sampleDay, a.flag(NativeChartSetting::dayOfWeekLabels),
                                         a.text(NativeChartSetting::dateFormat)),
        workspace::nativeChartFormatDate(sampleDay, a.flag(NativeChartSetting::dayOfWeekLabels),
                                         a.text(NativeChartSetting::dateFormat), true),
    };
    _metrics = nativeChartAxisMetrics(a, priceTexts, QSizeF(std::max(size.width(), 1.0), std::max(size.height(), 1.0)),
                                      timeTexts);
    // These must be set before the first barWidth() below, which divides _plotWidth by the visible
    // bars. The floor of one pixel keeps a pane smaller than its axes from giving a zero or
    // negative plot.
    _plotWidth = std::max(size.width() - _metrics.priceAxisWidth, 1.0);
    _plotHeight = std::max(size.height() - _metrics.timeAxisHeight, 1.0);

    // The bars on screen.
    const double marginBars = workspace::nativeChartRightMarginBars(a, barWidth(), _visibleBars);
    // With 100 bars, 20 visible and a margin of 2, following starts at 100 - 20 + 2 = 82, which
    // leaves two empty places right of the last bar. Without following, an offset of 5 starts at
    // 75.
    const double first = view.follow() ? double(count) - _visibleBars + marginBars
                                       : double(count) - _visibleBars - view.offset();
    // The start is rounded in pixels and the index derived back from it. At 7.3 pixels per bar, 82
    // bars are 598.6 pixels, rounded to 599, so the first index becomes about 82.05.
    _pixelOffset = std::round(first * barWidth());
    _firstIndex = _pixelOffset / barWidth();
    // Both ends are held at zero or above. A camera before the first bar gives an end of 0, and
    // one past the last bar gives a start at or beyond the count; either way start is not below
    // end, and no bar counts as visible.
    _start = qsizetype(std::max(std::floor(_firstIndex), 0.0));
    _end = qsizetype(std::max(std::min(double(count), std::ceil(_firstIndex + _visibleBars)), 0.0));

    double lowest = 0;
    double highest = 1;
    std::optional<double> reference;
    // With no bar on screen the range stays 0 to 1 and there is no reference. Otherwise the
    // reference is the close of the first visible bar, so relative scales take a new base as the
    // camera moves.
    if (_start < _end) {
        const std::optional<workspace::NativeChartVisiblePrices> visible = workspace::nativeChartVisiblePrices(
            _bars, workspace::NativeChartFirstBar(_start), workspace::NativeChartEndBar(_end));
        if (visible) {
            lowest = visible->low;
            highest = visible->high;
        }
        reference = _bars.at(_start).close();
    }
    const bool relative = scaleMode == u"percentage" || scaleMode == u"indexed100";
    _validScaleReference = !relative || (reference && std::isfinite(*reference) && *reference != 0);

    // The transform over the visible extremes, then margins and limits.
    const bool invert = a.flag(NativeChartSetting::invertScale);
    // A relative scale without a finite, non-zero reference falls back to the regular transform,
    // so positions can still be computed; formatPrice() tests the same flag.
    const QString mode = _validScaleReference ? scaleMode : QStringLiteral("regular");
    const NativePriceTransform base(invert, mode, highest, lowest, reference);
    NativePriceTransform t = base;
    const std::optional<NativePriceTransform>& stored = view.transform();
    if (manual && scaleMode == u"log" && stored && stored->scaleMode() == u"log") {
        // The log unit the manual range was set in stays in use while it lasts.
        t = stored->withInverted(invert).withDomainBounds(stored->forward(base.inverse(base.domainMin())),
                                                          stored->forward(base.inverse(base.domainMax())));
    }
    const workspace::NativeChartPriceBounds bounds =
        workspace::nativeChartPriceBounds(a, t.domainMin(), t.domainMax(), barWidth(), _plotHeight);
    // The price limits are taken into the transform's own units, since the bounds they restrict
    // are in those units too.
    const double floor = t.forward(-chart_geometry_detail::priceLimit);
    const double ceiling = t.forward(chart_geometry_detail::priceLimit);
    // The lower bound stops a gap short of the ceiling, and the upper bound a gap above the floor.
    // The max and min keep std::clamp's limits in order, which it requires, even if the whole span
    // is narrower than the gap.
    const auto clampLower = [&](double v) {
        return std::clamp(v, floor, std::max(floor, ceiling - chart_geometry_detail::limitGap));
    };
    const auto clampUpper = [&](double v) {
        return std::clamp(v, std::min(ceiling, floor + chart_geometry_detail::limitGap), ceiling);
    };
    t = t.withDomainBounds(clampLower(bounds.min), clampUpper(bounds.max));
    if (manual) {
        double lower = t.forward(manual->min());
        double upper = t.forward(manual->max());
        // With the ratio locked, the manual range gives only its centre and the span comes from
        // the automatic bounds. In transformed units, a manual 90 to 110 over an automatic span of
        // 40 becomes 80 to 120.
        if (a.flag(NativeChartSetting::lockPriceToBarRatio)) {
            const double centre = (lower + upper) / 2;
            const double half = (t.domainMax() - t.domainMin()) / 2;
            lower = clampLower(centre - half);
            upper = clampUpper(centre + half);
        }
        t = t.withDomainBounds(lower, upper);
    }
    // Read back from the final domain, after every clamp and manual change, and before `t` is
    // moved away.
    _low = t.inverse(t.domainMin());
    _high = t.inverse(t.domainMax());
    _transform = std::move(t);
}

// Needs at least one bar, which x() checks first. With bars at 0, 60 and 180 seconds and a bar
// interval of 60, time 120 finds k = 2 and gives 1 + 60 / 120 = 1.5; time 240 lies past the end
// and gives 2 + 60 / 60 = 3; time -60 gives -1.
double NativeChartGeometry::fractionalIndex(double time, qsizetype& cursor) const
{
    const qsizetype count = _bars.size();
    const workspace::Bar* bars = _bars.constData();
    // The first bar at or after the time; a time that compares unordered
    // counts as at or after. Over bars in time order exactly one place k
    // fits: every bar before k lies before the time and no bar from k on.
    const auto fits = [bars, count, time](qsizetype k) {
        return k >= 0 && k <= count && (k == 0 || bars[k - 1].time() < time)
            && (k == count || !(bars[k].time() < time));
    };
    qsizetype k = cursor;
    // Tries the remembered place, then the one after it, and only then searches all bars by
    // halving. The range checks come before fits(k + 1), so any cursor value can be passed in.
    if (!fits(k)) {
        k = k >= 0 && k < count && fits(k + 1)
            ? k + 1
            : std::partition_point(bars, bars + count, [time](const workspace::Bar& bar) { return bar.time() < time; })
                - bars;
    }
    cursor = k;
    if (k == 0) {
        return (time - bars[0].time()) / _barSeconds;
    }
    if (k == count) {
        return double(count - 1) + (time - bars[count - 1].time()) / _barSeconds;
    }
    // Over bars in time order, bar k - 1 lies strictly before the time and bar k does not, so the
    // divisor is above zero even where several bars share one time.
    const double before = bars[k - 1].time();
    return double(k - 1) + (time - before) / (bars[k].time() - before);
}

double NativeChartGeometry::x(double time) const
{
    // No place is numbered -1, so the search starts afresh.
    qsizetype cursor = -1;
    return x(time, cursor);
}

double NativeChartGeometry::x(double time, qsizetype& cursor) const
{
    if (_bars.isEmpty()) {
        return 0;
    }
    return xIndex(fractionalIndex(time, cursor));
}

double NativeChartGeometry::time(double x) const
{
    if (_bars.isEmpty()) {
        return 0;
    }
    // Undoes xIndex(): the offset is added back, and the half bar is removed because whole indices
    // lie at bar centres.
    const double i = (x + _pixelOffset) / barWidth() - 0.5;
    const qsizetype count = _bars.size();
    if (i < 0) {
        return _bars.first().time() + i * _barSeconds;
    }
    // From the last bar's centre onwards time runs by the bar interval, as it does before the
    // first. With a single bar these two branches take every finite index, so the interpolation
    // below has a next bar to read.
    if (i >= double(count - 1)) {
        return _bars.last().time() + (i - double(count) + 1) * _barSeconds;
    }
    const qsizetype k = qsizetype(std::floor(i));
    const double at = _bars[k].time();
    return at + (_bars[k + 1].time() - at) * (i - double(k));
}

double NativeChartGeometry::barIndexAtTime(double time) const
{
    qsizetype cursor = -1;
    return barIndexAtTime(time, cursor);
}

double NativeChartGeometry::barIndexAtTime(double time, qsizetype& cursor) const
{
    // Going through x() covers the empty list too, where x is 0; the offset and the half bar are
    // then taken off as in time().
    return (x(time, cursor) + _pixelOffset) / barWidth() - 0.5;
}

workspace::NativeDrawingViewportFields NativeChartGeometry::drawingViewportFields() const
{
    workspace::NativeDrawingViewportFields fields;
    fields.layoutKey = layoutKey();
    fields.width = plotWidth();
    fields.height = plotHeight();
    // The search place lives in the lambda, not in the geometry, which stays immutable. It changes
    // with each call, so one such function must not be called from two threads at once.
    fields.timeToX = [this, cursor = qsizetype(-1)](double time) mutable { return x(time, cursor); };
    fields.priceToY = [this](double price) { return y(price); };
    fields.barIndexAtTime = [this, cursor = qsizetype(-1)](double time) mutable {
        return barIndexAtTime(time, cursor);
    };
    fields.timeAtBarIndex = [this](double index) { return timeAtBarIndex(index); };
    return fields;
}

QString NativeChartGeometry::formatPrice(int precision, double price) const
{
    // The transform is then the regular one, and its text would be a plain price on an axis meant
    // for relative values.
    if (!_validScaleReference) {
        return QStringLiteral("—");
    }
    return _transform->format(precision, _appearance->text(NativeChartSetting::pricePrecision), price);
}

bool NativeChartGeometry::axisLeft() const
{
    return _appearance->text(NativeChartSetting::scalePlacement) == u"left";
}

workspace::NativeChartLayoutKey NativeChartGeometry::layoutKey() const
{
    const NativePriceTransform& t = *_transform;
    // The scale mode comes from the transform, not from the appearance, so a fallback to the
    // regular scale is keyed as regular. Without bars both times are 0 and the bar count tells the
    // case apart.
    return workspace::NativeChartLayoutKey{
        .firstIndex = _firstIndex,
        .visibleBars = _visibleBars,
        .barSeconds = _barSeconds,
        .plotWidth = _plotWidth,
        .plotHeight = _plotHeight,
        .scaleMode = chart_geometry_detail::scaleModeIndex(t.scaleMode()),
        .inverted = t.invertScale(),
        .logUnit = t.logBase(),
        .referencePrice = t.referencePrice(),
        .lowerBound = t.domainMin(),
        .upperBound = t.domainMax(),
        .barCount = _bars.size(),
        .firstBarTime = _bars.isEmpty() ? 0 : _bars.first().time(),
        .lastBarTime = _bars.isEmpty() ? 0 : _bars.last().time(),
    };
}

std::shared_ptr<const NativeChartGeometry>
NativeGeometryCache::resolve(const workspace::BarList& bars, const NativeView& view, QSizeF size,
                             const std::shared_ptr<const NativeChartAppearance>& appearance, int precision)
{
    // Width and height are compared as plain numbers because QSizeF's own equality is fuzzy and
    // would let tiny changes pass. The price range is compared by object, so an equal range in a
    // new object builds again.
    if (_geometry && view.visibleBars() == _visibleBars && view.offset() == _offset && view.follow() == _follow &&
        view.priceRange() == _priceRange && view.barSeconds() == _barSeconds && size.width() == _size.width() &&
        size.height() == _size.height()) {
        return _geometry;
    }
    // Dropped before the new keys are stored: if the constructor throws, the keys already match,
    // and only the null pointer makes the next call build again.
    _geometry.reset();
    _visibleBars = view.visibleBars();
    _offset = view.offset();
    _follow = view.follow();
    _priceRange = view.priceRange();
    _barSeconds = view.barSeconds();
    _size = size;
    _geometry = std::make_shared<const NativeChartGeometry>(bars, view, size, appearance, precision);
    return _geometry;
}

} // namespace velk::ui
