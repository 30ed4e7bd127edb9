/*
 * Calculates anchored VWAP lines and volume profiles from chart bars and turns them into
 * primitives. The projection gets its data from the viewport's cache, or calculates it directly
 * when there is none, and then draws either a message, the VWAP or the profile. The calculation
 * validates all bars, turns the anchors into a time range, cuts out that run of bars and hands it
 * to the VWAP or profile function. Conditions the user can act on travel as a message inside the
 * data, and a result with a message carries nothing else to draw. The cache depends on the
 * calculation reading only what its key contains.
 */
#include "workspace/core/native_chart/drawings/volume_geometry.h"

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace velk::workspace {

namespace volume_geometry_detail {

// Finiteness is tested first so that the comparisons never see a NaN. Times must rise strictly,
// since the range search relies on sorted bars without duplicates; a null previous bar marks the
// first one.
bool checkedBar(const Bar& bar, const Bar* previous)
{
    return std::isfinite(bar.time()) && std::isfinite(bar.open()) && std::isfinite(bar.high())
        && std::isfinite(bar.low()) && std::isfinite(bar.close()) && std::isfinite(bar.volume())
        && (previous == nullptr || bar.time() > previous->time()) && bar.volume() >= 0
        && bar.high() >= std::max(bar.open(), bar.close()) && bar.low() <= std::min(bar.open(), bar.close());
}

enum class VwapSource { open, high, low, close, volume, hl2, hlcc4, ohlc4, hlc3 };

// Resolved once per line: comparing texts for each of 120,000 candles costs more than the sums.
VwapSource vwapSource(QStringView source)
{
    if (source == u"open") {
        return VwapSource::open;
    }
    if (source == u"high") {
        return VwapSource::high;
    }
    if (source == u"low") {
        return VwapSource::low;
    }
    if (source == u"close") {
        return VwapSource::close;
    }
    if (source == u"volume") {
        return VwapSource::volume;
    }
    if (source == u"hl2") {
        return VwapSource::hl2;
    }
    if (source == u"hlcc4") {
        return VwapSource::hlcc4;
    }
    if (source == u"ohlc4") {
        return VwapSource::ohlc4;
    }
    // An unknown name is not an error; it falls back to hlc3.
    return VwapSource::hlc3;
}

// The terms are added left to right.
double sourcePrice(const Bar& bar, VwapSource source)
{
    switch (source) {
    case VwapSource::open:
        return bar.open();
    case VwapSource::high:
        return bar.high();
    case VwapSource::low:
        return bar.low();
    case VwapSource::close:
        return bar.close();
    case VwapSource::volume:
        return bar.volume();
    case VwapSource::hl2:
        return bar.high() / 2 + bar.low() / 2;
    case VwapSource::hlcc4:
        return bar.high() / 4 + bar.low() / 4 + bar.close() / 2;
    case VwapSource::ohlc4:
        return bar.open() / 4 + bar.high() / 4 + bar.low() / 4 + bar.close() / 4;
    // Leaves the switch for the shared return below, so that the function returns a value on every
    // path.
    case VwapSource::hlc3:
        break;
    }
    return bar.high() / 3 + bar.low() / 3 + bar.close() / 3;
}

// The range, VWAP and profile keep their defaults, so readers have to test the message before they
// use them.
NativeVolumeDrawingData volumeMessage(const QString& message)
{
    return {.message = message};
}

// Builds the primitives of one volume drawing in painting order.
class VolumeSteps {
public:
    VolumeSteps(const NativeDrawing& drawing, const NativeDrawingViewport& viewport)
        : _drawing(drawing)
        , _viewport(viewport)
        , _width(viewport.width())
        , _height(viewport.height())
    {
    }

    double x(double time) const { return _viewport.fields().timeToX(time); }
    double y(double price) const { return _viewport.fields().priceToY(price); }
    double width() const { return _width; }
    double height() const { return _height; }
    NativePrimitives& primitives() { return _primitives; }

    void add(NativePrimitiveFields fields) { _primitives.append(NativePrimitive(std::move(fields))); }

    // A muted caption, by default at the bottom of the plot under the first anchor.
    void label(const QString& text, std::optional<double> atX = std::nullopt, std::optional<double> atY = std::nullopt)
    {
        const double bottom = std::max(0.0, _height - 24);
        // The caption is kept inside the plot: at a width of 800 a wish for x = 700 becomes 550,
        // and 246 pixels remain for the text. The inner max keeps the upper bound from falling
        // below the lower one in a narrow plot, which std::clamp does not allow.
        const double left = std::clamp(atX ? *atX : x(_drawing.anchors()[0].time()), 0.0, std::max(0.0, _width - 250));
        // Captions normally stay 64 pixels clear of the top. In a low plot that bound gives way:
        // at height 50 both bounds are 26, so the order std::clamp requires still holds.
        const double top = std::clamp(atY ? *atY : bottom, std::min(64.0, bottom), bottom);
        add({.kind = QStringLiteral("text"),
             .points = {{left, top}, {left + 250, top + 20}},
             .text = text,
             .textSize = std::min(_drawing.textSize(), 13.0),
             .tone = QStringLiteral("muted"),
             .maxTextWidth = std::max(1.0, _width - left - 4)});
    }

    // Corners may come in any order. An invisible or zero-width box adds nothing, while a
    // zero-height one is made a pixel high, so a very thin profile row can still be seen.
    void rect(double x1, double x2, double y1, double y2, const QString& color, double opacity)
    {
        if (opacity == 0 || x1 == x2) {
            return;
        }
        const double left = std::min(x1, x2);
        const double right = std::max(x1, x2);
        const double top = std::min(y1, y2);
        const double bottom = y1 == y2 ? top + 1 : std::max(y1, y2);
        add({.kind = QStringLiteral("polygon"),
             .points = {{left, top}, {right, top}, {right, bottom}, {left, bottom}},
             .fill = true,
             .stroke = false,
             .fillOpacity = opacity,
             .color = color});
    }

    // One screen point per VWAP point, `multiplier` band units off the mean,
    // at the points' x positions `xs` (mapped once for all lines).
    QList<QPointF> vwapLine(const QList<NativeAnchoredVwapPoint>& points, const std::vector<double>& xs,
                            double multiplier) const
    {
        // Sized up front and filled through a raw pointer. `xs` must hold one entry for each
        // point, as nothing here checks its length.
        QList<QPointF> line(points.size());
        QPointF* out = line.data();
        const double* atX = xs.data();
        for (const NativeAnchoredVwapPoint& point : points) {
            *out++ = QPointF(*atX++, y(point.vwap + point.bandUnit * multiplier));
        }
        return line;
    }

private:
    const NativeDrawing& _drawing;
    const NativeDrawingViewport& _viewport;
    double _width;
    double _height;
    NativePrimitives _primitives;
};

void projectVwap(VolumeSteps& steps, const NativeDrawing& drawing, const NativeVolumeDrawingData& data)
{
    const NativeVolumeDrawingSettings& settings = drawing.volumeSettings();
    if (data.vwap.isEmpty()) {
        steps.label(QStringLiteral("Volume unavailable for Anchored VWAP"));
        return;
    }
    std::vector<double> xs;
    xs.reserve(std::size_t(data.vwap.size()));
    // The x positions are shared by up to seven lines: the mean and two for each of the three
    // bands.
    for (const NativeAnchoredVwapPoint& point : data.vwap) {
        xs.push_back(steps.x(point.time));
    }
    QList<QPointF> centre = steps.vwapLine(data.vwap, xs, 0);
    // A single point has no length to draw, so it becomes a dash six pixels wide.
    if (centre.size() == 1) {
        const QPointF point = centre[0];
        centre = {{point.x() - 3, point.y()}, {point.x() + 3, point.y()}};
    }
    steps.add({.kind = QStringLiteral("line"), .points = std::move(centre)});
    for (int band = 0; band < 3; ++band) {
        if (!settings.bandEnabled()[band]) {
            continue;
        }
        const double multiplier = settings.bandMultipliers()[band];
        const QString& color = settings.bandColors()[band];
        QList<QPointF> upper = steps.vwapLine(data.vwap, xs, multiplier);
        QList<QPointF> lower = steps.vwapLine(data.vwap, xs, -multiplier);
        if (drawing.showBackground() && settings.bandOpacity() > 0) {
            QList<QPointF> area;
            area.reserve(upper.size() + lower.size());
            area.append(upper);
            // The lower edge is added from right to left, so the outline runs out along the top
            // and back along the bottom without crossing itself.
            std::copy(lower.crbegin(), lower.crend(), std::back_inserter(area));
            // The fill goes in before its two edges, so the edges are painted over it. It holds
            // copies of the points, because upper and lower are moved away afterwards.
            steps.add({.kind = QStringLiteral("polygon"),
                       .points = std::move(area),
                       .fill = true,
                       .stroke = false,
                       .fillOpacity = settings.bandOpacity(),
                       .color = color});
        }
        steps.add({.kind = QStringLiteral("line"), .points = std::move(upper), .color = color});
        steps.add({.kind = QStringLiteral("line"), .points = std::move(lower), .color = color});
    }
    const NativeAnchoredVwapPoint& last = data.vwap.last();
    // The wished position is 240 pixels left of the last point and 8 below it; label() pulls it
    // back into the plot where needed.
    steps.label(QStringLiteral("Anchored VWAP · chart-bar volume"), steps.x(last.time) - 240, steps.y(last.vwap) + 8);
}

// Without a measuring function the size is estimated from the number of characters: four
// characters at size 10 count as 24.8 by 13 pixels.
QSizeF valueTextSize(const NativeDrawingViewport& viewport, const QString& text, double size)
{
    if (viewport.fields().measureText) {
        return viewport.fields().measureText(text, size);
    }
    return {double(text.size()) * size * 0.62, 1.3 * size};
}

// Expects data without a message, so that the profile is present. Bars grow inwards from one side
// of the range, and the background goes first and the level lines after the rows, so each layer
// covers the one before.
void projectProfile(VolumeSteps& steps, const NativeDrawing& drawing, const NativeDrawingViewport& viewport,
                    const NativeVolumeDrawingData& data)
{
    const NativeVolumeDrawingSettings& settings = drawing.volumeSettings();
    const NativeVolumeProfile& profile = *data.profile;
    const QList<NativeProfileRow>& rows = profile.rows();
    if (rows.isEmpty() || !(profile.total() > 0)) {
        steps.label(QStringLiteral("Volume unavailable for selected candles"));
        return;
    }
    const bool anchored = drawing.tool() == u"anchored_volume_profile";
    const std::optional<double>& interval = viewport.fields().barIntervalSeconds;
    // Half the pixel distance of one bar interval, so that a fixed range includes the whole of its
    // first and last candles. Two pixels stand in when the interval is unknown.
    const double halfBar = interval ? std::abs(steps.x(data.start + *interval) - steps.x(data.start)) / 2 : 2;
    // An anchored profile uses the full plot width, wherever its anchor is.
    const double left = anchored ? 0 : steps.x(data.start) - halfBar;
    const double right = anchored ? steps.width() : steps.x(data.end) + halfBar;
    const bool leftPlacement = settings.placement() == u"left";
    const double base = leftPlacement ? left : right;
    // A range 400 pixels wide at 30 percent leaves 120 pixels for the longest bar.
    const double longest = std::abs(right - left) * settings.widthPercent() / 100;
    const QString& display = settings.volumeDisplay();
    const bool delta = display == u"delta";
    const auto rowSize = [&](const NativeProfileRow& row) {
        return delta ? std::abs(row.upVolume - row.downVolume) : row.upVolume + row.downVolume;
    };
    // Starting at 1 keeps the divisor below from being zero, for instance when up and down volume
    // balance in every row of a delta profile. If all rows are smaller than 1, the longest bar
    // stays short of the full length.
    double largest = 1;
    for (const NativeProfileRow& row : rows) {
        largest = std::max(largest, rowSize(row));
    }
    if (drawing.showBackground()) {
        // Top and bottom come from the last and first rows, which relies on the rows being ordered
        // from low to high prices.
        steps.rect(base, leftPlacement ? base + longest : base - longest, steps.y(rows.last().high),
                   steps.y(rows.first().low), settings.boxColor(),
                   settings.boxOpacity().value_or(drawing.fillOpacity()));
    }
    const std::optional<int> areaLow = profile.valueAreaLow();
    const std::optional<int> areaHigh = profile.valueAreaHigh();
    for (int i = 0; i < rows.size(); ++i) {
        const NativeProfileRow& row = rows[i];
        const double size = rowSize(row);
        // In delta mode a row with equal up and down volume has size zero, so it gets neither a
        // bar nor a value.
        if (!(size > 0)) {
            continue;
        }
        // A row of 50 against a largest of 200, with 120 pixels for the longest bar, is 30 pixels
        // long.
        const double length = size * longest / largest;
        const double start = leftPlacement ? base : base - length;
        const double end = leftPlacement ? base + length : base;
        const double top = steps.y(row.high);
        const double bottom = steps.y(row.low);
        // Both ends of the value area are row indexes and belong to it. If either is missing, no
        // row is highlighted.
        const bool inArea = areaLow && areaHigh && *areaLow <= i && i <= *areaHigh;
        const QString& up = inArea ? settings.valueUpColor() : settings.upColor();
        const QString& down = inArea ? settings.valueDownColor() : settings.downColor();
        const double opacity = inArea ? settings.valueAreaOpacity() : settings.opacity();
        if (settings.showProfile()) {
            if (display == u"upDown") {
                // Up volume 30 and down volume 20 in a bar 30 pixels long put the split 18 pixels
                // from its start. The divisor is the row size in this mode, already known to be
                // above zero.
                const double split = start + length * row.upVolume / (row.upVolume + row.downVolume);
                steps.rect(start, split, top, bottom, up, opacity);
                steps.rect(split, end, top, bottom, down, opacity);
            } else if (delta) {
                steps.rect(start, end, top, bottom, row.upVolume >= row.downVolume ? up : down, opacity);
            } else {
                steps.rect(start, end, top, bottom, up, opacity);
            }
        }
        if (settings.showValues()) {
            const QString text = display == u"upDown"
                ? QString(nativeVolumeNumber(row.upVolume) + QStringLiteral(" / ") + nativeVolumeNumber(row.downVolume))
                : nativeVolumeNumber(delta ? row.upVolume - row.downVolume : row.upVolume + row.downVolume);
            const double fontSize = settings.valuesFontSize();
            const QSizeF measured = valueTextSize(viewport, text, fontSize);
            // With the bars hidden, a value may use the space of the longest bar instead of its
            // own row's length.
            const double room = settings.showProfile() ? length : longest;
            // A value is left out when it does not fit, with 2 pixels to spare in height and 6 in
            // width. The continue ends the work on this row, so a step for every row has to go
            // before it.
            if (std::abs(bottom - top) < measured.height() + 2 || room < measured.width() + 6) {
                continue;
            }
            const double textX = leftPlacement ? base + 3 : base - measured.width() - 3;
            const double textY = (top + bottom - measured.height()) / 2;
            // The value must also lie wholly inside the plot, with 64 pixels left free at the top
            // and 44 at the bottom. It is dropped rather than moved, as it would otherwise stand
            // beside the wrong row.
            if (textY >= 64 && textY + measured.height() <= steps.height() - 44 && textX >= 0
                && textX + measured.width() <= steps.width()) {
                steps.add({.kind = QStringLiteral("text"),
                           .points = {{textX, textY}},
                           .text = text,
                           .textSize = fontSize,
                           .color = settings.valuesColor(),
                           .maxTextWidth = room - 6});
            }
        }
    }
    // Draws one price line across the whole range, with its name 18 pixels higher at the side
    // where the bars start.
    const auto level = [&](double price, const QString& text, const QString& color, std::optional<double> lineWidth,
                           const std::optional<QString>& lineStyle) {
        const double levelY = steps.y(price);
        steps.add({.kind = QStringLiteral("line"),
                   .points = {{left, levelY}, {right, levelY}},
                   .color = color,
                   .lineWidth = lineWidth,
                   .lineStyle = lineStyle});
        steps.label(text, leftPlacement ? left + 4 : right - 70, levelY - 18);
    };
    if (settings.showPoc() && profile.poc()) {
        const NativeProfileRow& poc = rows[*profile.poc()];
        // The POC line runs through the middle of its row: a row from 100 to 102 gives 101.
        level((poc.low + poc.high) / 2, QStringLiteral("POC"), settings.pocColor(), settings.pocLineWidth(),
              settings.pocLineStyle());
    }
    // The upper line takes the top of the highest row in the area and the lower line the bottom of
    // the lowest, so together they enclose every highlighted row.
    if (areaLow && areaHigh) {
        if (settings.showVah()) {
            level(rows[*areaHigh].high, QStringLiteral("VAH"), settings.vahColor(), settings.vahLineWidth(),
                  settings.vahLineStyle());
        }
        if (settings.showVal()) {
            level(rows[*areaLow].low, QStringLiteral("VAL"), settings.valColor(), settings.valLineWidth(),
                  settings.valLineStyle());
        }
    }
    if (anchored) {
        steps.label(QStringLiteral("Chart-bar estimate · up/down volume"), 8, steps.height() - 24);
    } else {
        steps.label(QStringLiteral("Chart-bar estimate · up/down volume"), left + 4, steps.height() - 44);
    }
}

} // namespace volume_geometry_detail

// --- Cache -----------------------------------------------------------------------

QByteArray NativeVolumeDrawingCache::key(const NativeDrawing& drawing)
{
    Json times = Json::array();
    for (const NativeAnchor& anchor : drawing.anchors()) {
        times.push_back(anchor.time());
    }
    Json key = Json::array();
    key.push_back(models::jsonText(drawing.tool()));
    key.push_back(std::move(times));
    key.push_back(drawing.extendRight());
    key.push_back(drawing.volumeSettings().toJson());
    return models::encodeJson(key);
}

NativeVolumeDrawingDataRef NativeVolumeDrawingCache::resolve(const NativeDrawing& drawing, const BarList& bars,
                                                             const QString& dataKey)
{
    // Entries are valid for one bar list and data key only, so a change of either drops them all.
    // The first call takes this path too, as no bars are stored yet.
    if (!_bars || !sameBarList(*_bars, bars) || _dataKey != dataKey) {
        _bars = bars;
        _dataKey = dataKey;
        _entries.clear();
    }
    QByteArray entryKey = key(drawing);
    for (const auto& [stored, data] : _entries) {
        if (stored == entryKey) {
            return data;
        }
    }
    // Results that carry only a message are kept like any other. If the calculation throws, the
    // entries are left as they were.
    auto data = std::make_shared<const NativeVolumeDrawingData>(nativeVolumeDrawingData(drawing, bars));
    if (qsizetype(_entries.size()) >= maximumEntries) {
        // The entry stored first goes first; a hit does not renew its place. Callers that still
        // hold the evicted data keep it alive through their shared pointer.
        _entries.erase(_entries.begin());
    }
    _entries.emplace_back(std::move(entryKey), data);
    return data;
}

// --- Computation -----------------------------------------------------------------

NativeVolumeDrawingData nativeVolumeDrawingData(const NativeDrawing& drawing, const BarList& bars)
{
    using volume_geometry_detail::volumeMessage;
    // Must come first, because the code below reads the first and last bars.
    if (bars.isEmpty()) {
        return volumeMessage(QStringLiteral("Volume unavailable · no chart bars"));
    }
    const Bar* previous = nullptr;
    // The whole list is checked, not just the selected range, so one bad bar anywhere makes the
    // volume unavailable.
    for (const Bar& bar : bars) {
        if (!volume_geometry_detail::checkedBar(bar, previous)) {
            return volumeMessage(QStringLiteral("Volume unavailable · invalid chart bars"));
        }
        previous = &bar;
    }
    if (bars.size() > NativeVolumeProfile::maximumBars) {
        return volumeMessage(QStringLiteral("Select a smaller loaded history range"));
    }
    const QString& tool = drawing.tool();
    const QList<NativeAnchor>& anchors = drawing.anchors();
    const bool fixedRange = tool == u"fixed_range_volume_profile";
    // Too few anchors is an error of the caller and throws, unlike the data conditions around it,
    // which become messages.
    if (fixedRange && anchors.size() < 2) {
        throw ChartArgumentError(QStringLiteral("Two range anchors required"));
    }
    const double newest = bars.last().time();
    // The two range anchors may be in either order: times 500 and 200 give 200 to 500. Anchored
    // tools and an extended range run to the newest bar instead.
    const double start = fixedRange ? std::min(anchors[0].time(), anchors[1].time()) : anchors[0].time();
    const double end =
        fixedRange && !drawing.extendRight() ? std::max(anchors[0].time(), anchors[1].time()) : newest;
    // A start before the loaded bars is refused, because a total over part of the range would look
    // complete.
    if (start < bars.first().time()) {
        return volumeMessage(QStringLiteral("Load earlier history to calculate from anchor"));
    }
    if (end > newest || start > newest) {
        return volumeMessage(QStringLiteral("Load history for the selected candle range"));
    }
    // The bars are checked to rise strictly, so the selection is one run of them.
    const auto byTime = [](const Bar& bar, double time) { return bar.time() < time; };
    // Both ends are included. Bars at 60, 120, 180 and 240 with a range of 100 to 180 select 120
    // and 180; a range of 130 to 150 falls between bars and selects none.
    const auto first = std::lower_bound(bars.cbegin(), bars.cend(), start, byTime);
    const auto last = std::upper_bound(bars.cbegin(), bars.cend(), end,
                                       [](double time, const Bar& bar) { return time < bar.time(); });
    // The tests above leave start no later than end, so first cannot pass last and the scan gets a
    // valid range.
    const bool traded = std::any_of(first, last, [](const Bar& bar) { return bar.volume() != 0; });
    if (first >= last || !traded) {
        return volumeMessage(QStringLiteral("Volume unavailable for selected candles"));
    }
    const qsizetype from = first - bars.cbegin();
    const qsizetype count = last - first;
    // The whole list is handed on as it is rather than copied.
    const BarList selected = count == bars.size() ? bars : bars.mid(from, count);
    if (tool == u"anchored_vwap") {
        return {.start = start, .end = end, .vwap = nativeAnchoredVwap(selected, drawing.volumeSettings(), start)};
    }
    try {
        return {.start = start,
                .end = end,
                .profile = nativeDrawingVolumeProfile(selected, drawing.volumeSettings(), start, end)};
    } catch (const ChartArgumentError&) {
        // Any argument error from the profile ends in this message, including the one for a range
        // out of bounds.
        return volumeMessage(QStringLiteral("Increase row increment · maximum 500 rows"));
    }
}

// Looks the name up on each call; loops over many bars resolve it once and use sourcePrice()
// instead.
double nativeVwapSource(const Bar& bar, QStringView source)
{
    return volume_geometry_detail::sourcePrice(bar, volume_geometry_detail::vwapSource(source));
}

// Keeps a running volume-weighted mean and a running sum of weighted squared deviations, so a
// single pass over the bars is enough. Each point holds the mean up to its bar and the size of one
// band unit there. Invalid volume or a price that is not finite throws and gives no partial line.
QList<NativeAnchoredVwapPoint> nativeAnchoredVwap(const BarList& bars, const NativeVolumeDrawingSettings& settings,
                                                  double start)
{
    const volume_geometry_detail::VwapSource source = volume_geometry_detail::vwapSource(settings.source());
    const bool percent = settings.bandsMode() == u"percent";
    double total = 0;
    double mean = 0;
    double spread = 0;
    // Written in place: appending a point at a time costs a fifth of the line.
    QList<NativeAnchoredVwapPoint> points(bars.size());
    NativeAnchoredVwapPoint* out = points.data();
    qsizetype count = 0;
    for (const Bar& bar : bars) {
        if (bar.time() < start) {
            continue;
        }
        const double volume = bar.volume();
        if (!std::isfinite(volume) || volume < 0) {
            throw ChartArgumentError(QStringLiteral("Valid volume required"));
        }
        const double price = volume_geometry_detail::sourcePrice(bar, source);
        if (!std::isfinite(price)) {
            throw ChartArgumentError(QStringLiteral("Finite source required"));
        }
        if (volume > 0) {
            total += volume;
            const double next = mean + (volume / total) * (price - mean);
            // Uses the mean before and after this bar, so `mean` may only be replaced afterwards.
            // Volume 100 at 10 and then 50 at 13 move the mean to 11 and add 50 * 3 * 2 = 300;
            // divided by 150 that is a variance of 2.
            spread += volume * (price - mean) * (price - next);
            mean = next;
        }
        // Nothing is written until some volume has traded. After that, a bar without volume
        // repeats the current mean, so the line has no gap.
        if (!(total > 0) || !std::isfinite(mean) || !std::isfinite(spread)) {
            continue;
        }
        // In percent mode a unit is one hundredth of the mean, so a multiplier of 1.5 at a mean of
        // 200 puts the band 3 away. Otherwise it is the standard deviation, with max() keeping a
        // tiny negative rounding result out of the square root.
        const double unit = percent ? std::abs(mean) * 0.01 : std::sqrt(std::max(0.0, spread / total));
        out[count++] = {bar.time(), mean, unit};
    }
    // Cuts off the places reserved for bars that gave no point.
    points.resize(count);
    return points;
}

NativeVolumeProfile nativeDrawingVolumeProfile(const BarList& bars, const NativeVolumeDrawingSettings& settings,
                                               double start, double end)
{
    // Stays empty unless rows are laid out by ticks. An increment of 0.25 with 4 ticks per row
    // makes each row 1.0 high.
    std::optional<double> rowSize;
    if (settings.rowLayout() == u"ticks") {
        rowSize = settings.priceIncrement() * settings.ticksPerRow();
    }
    // std::round takes halves away from zero.
    const double first = std::round(start);
    const double last = std::round(end);
    // Whole seconds beyond the 64-bit range cannot be a profile's range.
    constexpr double bound = 9.2e18;
    // Converting a double outside the 64-bit range to an integer is undefined, so this has to
    // precede the casts below. The negated comparisons catch NaN as well.
    if (!(std::abs(first) < bound) || !(std::abs(last) < bound)) {
        throw ChartArgumentError(QStringLiteral("Bounded ordered profile range and rows required"));
    }
    // The value area is set in percent but passed as a fraction: 70 becomes 0.7.
    return NativeVolumeProfile::calculate(bars, qint64(first), qint64(last), settings.rows(),
                                          settings.valueAreaPercent() / 100, NativeVolumeKind::chart, rowSize);
}

QString nativeVolumeNumber(double value)
{
    // The unit is chosen by magnitude, so negative deltas are shortened too: -2500 becomes "-2.5K"
    // and 1234567 becomes "1.2M". Below a thousand, whole numbers have no decimals and others have
    // one.
    const double magnitude = std::abs(value);
    if (magnitude >= 1'000'000) {
        return QString::number(value / 1'000'000, 'f', 1) + QLatin1Char('M');
    }
    if (magnitude >= 1'000) {
        return QString::number(value / 1'000, 'f', 1) + QLatin1Char('K');
    }
    return QString::number(value, 'f', value == std::trunc(value) ? 0 : 1);
}

// --- Projection ------------------------------------------------------------------

NativePrimitives projectNativeVolumeDrawing(const NativeDrawing& drawing, const NativeDrawingViewport& viewport)
{
    using namespace volume_geometry_detail;
    const NativeDrawingViewportFields& fields = viewport.fields();
    // The shared pointer keeps the data alive while it is drawn, whether it comes from the cache
    // or was made for this call.
    NativeVolumeDrawingDataRef data = fields.volumeCache
        ? fields.volumeCache->resolve(drawing, fields.bars, fields.dataKey)
        : std::make_shared<const NativeVolumeDrawingData>(nativeVolumeDrawingData(drawing, fields.bars));
    VolumeSteps steps(drawing, viewport);
    // Returns before the start, VWAP or profile is read, since none of them is set along with a
    // message.
    if (data->message) {
        steps.label(*data->message);
        return steps.primitives();
    }
    const double startX = steps.x(data->start);
    // The dashed line marks the start of the range and is left out when that lies outside the
    // plot. It is added first, so the drawing is painted over it.
    if (startX >= 0 && startX <= steps.width()) {
        steps.add({.kind = QStringLiteral("line"),
                   .points = {{startX, 0}, {startX, steps.height()}},
                   .tone = QStringLiteral("muted"),
                   .dashed = true,
                   .opacity = 0.5});
    }
    if (drawing.tool() == u"anchored_vwap") {
        projectVwap(steps, drawing, *data);
    } else {
        projectProfile(steps, drawing, viewport, *data);
    }
    return steps.primitives();
}

} // namespace velk::workspace
