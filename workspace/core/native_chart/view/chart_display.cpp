/*
 * Derives what the chart displays, such as texts, colours, label positions and price bounds, from
 * bars, appearance settings and plot measures. The functions keep no state and can be called in
 * any order. Missing or unusable market data mostly leads to an empty result, while unknown modes
 * and impossible ranges throw in several of them. The helpers at the top serve the placement of
 * axis labels and the shortening of watermark lines.
 */
#include "workspace/core/native_chart/view/chart_display.h"

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_price_format.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velk::workspace {

namespace chart_display_detail {

// A kept label request with its place in the input, for ties.
struct DisplayLabelEntry {
    NativeChartAxisLabel label;
    qsizetype position;
};

// The gap between stacked price-axis labels, in pixels.
constexpr double displayLabelGap = 2;

// Centres the label on its y and then holds it inside the axis: y 5 with height 20 gives -5, which
// becomes 0. The label must not be taller than the axis, or the clamp bounds would cross; the
// caller filters for that.
double displayClampedTop(const NativeChartAxisLabel& label, double axisHeight)
{
    return std::clamp(label.y - label.height / 2, 0.0, axisHeight - label.height);
}

// The first `count` code units of `text`, without leaving half of a
// surrogate pair at the end.
QString displayCut(const QString& text, qsizetype count)
{
    // A high surrogate in the last kept place would lose its partner, so the cut moves one unit
    // forward and the result is one shorter than asked.
    if (count > 0 && count < text.size() && text.at(count - 1).isHighSurrogate()) {
        --count;
    }
    return text.left(count);
}

} // namespace chart_display_detail

QList<NativeChartAxisLabelPlacement> nativeChartPlaceAxisLabels(std::span<const NativeChartAxisLabel> labels,
                                                                bool noOverlappingLabels, double axisHeight)
{
    using namespace chart_display_detail;
    QList<NativeChartAxisLabelPlacement> placements;
    if (!std::isfinite(axisHeight) || axisHeight <= 0) {
        return placements;
    }
    std::vector<DisplayLabelEntry> kept;
    for (qsizetype position = 0; position < qsizetype(labels.size()); ++position) {
        const NativeChartAxisLabel& label = labels[std::size_t(position)];
        // Labels without a usable position, or too tall for the axis, are dropped here. Everything
        // below relies on finite values and on heights that fit.
        if (std::isfinite(label.y) && std::isfinite(label.height) && label.height > 0 && label.height <= axisHeight) {
            kept.push_back({label, position});
        }
    }
    // When overlaps are allowed, the labels keep their input order and are only held inside the
    // axis.
    if (!noOverlappingLabels) {
        for (const DisplayLabelEntry& entry : kept) {
            placements.append({entry.label.id, displayClampedTop(entry.label, axisHeight), entry.label.height});
        }
        return placements;
    }

    // Higher priority claims space first. The stable sort lets the earlier label win among equals.
    std::stable_sort(kept.begin(), kept.end(), [](const DisplayLabelEntry& a, const DisplayLabelEntry& b) {
        return a.label.priority > b.label.priority;
    });
    std::vector<DisplayLabelEntry> selected;
    double total = 0;
    for (const DisplayLabelEntry& entry : kept) {
        // The gap only counts from the second label on, since n labels have n - 1 gaps between
        // them.
        const double need = entry.label.height + (selected.empty() ? 0 : displayLabelGap);
        // A label that does not fit is skipped, but later ones are still tried. On an axis of 50,
        // heights 20, 30, 20 select the first and third: 20 + 32 is too much, 20 + 22 fits.
        if (total + need <= axisHeight) {
            total += need;
            selected.push_back(entry);
        }
    }
    // Back to the order along the axis, so stacking moves labels without swapping them. The input
    // position settles equal y values and makes the result repeatable.
    std::sort(selected.begin(), selected.end(), [](const DisplayLabelEntry& a, const DisplayLabelEntry& b) {
        return a.label.y != b.label.y ? a.label.y < b.label.y : a.position < b.position;
    });

    std::vector<double> tops(selected.size());
    // The first pass goes down and pushes each label below its predecessor plus the gap. This may
    // run past the bottom of the axis, which the next pass repairs.
    for (std::size_t index = 0; index < selected.size(); ++index) {
        tops[index] = displayClampedTop(selected[index].label, axisHeight);
        if (index > 0) {
            tops[index] = std::max(tops[index], tops[index - 1] + selected[index - 1].label.height + displayLabelGap);
        }
    }
    // The second pass goes up from the bottom edge and lifts labels that reach too far. On an axis
    // of 100, two labels of height 20 at y 85 and 90 have tops 75 and 97 after the first pass,
    // then 58 and 80. No top falls below 0, because the selected heights and gaps together fit the
    // axis.
    for (std::size_t index = selected.size(); index-- > 0;) {
        const double limit = index + 1 == selected.size() ? axisHeight : tops[index + 1] - displayLabelGap;
        tops[index] = std::min(tops[index], limit - selected[index].label.height);
    }
    for (std::size_t index = 0; index < selected.size(); ++index) {
        placements.append({selected[index].label.id, tops[index], selected[index].label.height});
    }
    return placements;
}

QStringList NativeChartLastValueText::lines() const
{
    QStringList result{_text};
    if (_secondLine) {
        result.append(*_secondLine);
    }
    return result;
}

NativeChartLastValueText nativeChartLastValueText(const QString& scaleText, QStringView symbolValueMode,
                                                  int decimals, QStringView pricePrecision,
                                                  std::optional<double> reference, double price)
{
    const bool knownMode = symbolValueMode == u"scale" || symbolValueMode == u"priceAndPercentage";
    // Checked before any formatting, so a bad decimal count or mode is also reported when the
    // scale's own text would be shown.
    if (decimals < 0 || decimals > 16 || !knownMode) {
        throw ChartFormatError(QStringLiteral("Review the last-value display format."));
    }
    QString priceText = nativeChartFormatPrice(decimals, pricePrecision, price);
    if (symbolValueMode == u"scale") {
        return NativeChartLastValueText(scaleText, std::nullopt);
    }
    std::optional<QString> percentText;
    // Without a finite, nonzero reference there is no percentage, and the result has the price
    // line alone.
    if (std::isfinite(price) && reference && std::isfinite(*reference) && *reference != 0) {
        // Dividing by the absolute reference keeps the sign of the move for negative prices: from
        // -50 to -40 is 10 / 50, or +20 %.
        const double percent = (price - *reference) / std::abs(*reference) * 100;
        // A tiny reference can push the quotient to infinity, in which case the second line is
        // left out.
        if (std::isfinite(percent)) {
            // The price formatter rounds exactly in decimal and never writes
            // "-0.00".
            const QString digits = nativeChartFormatPrice(2, u"2", percent);
            // The plus is decided on the unrounded value, so a very small rise keeps it even when
            // its digits round to zero.
            percentText = (percent > 0 ? QStringLiteral("+") : QString()) + digits + u'%';
        }
    }
    return NativeChartLastValueText(std::move(priceText), std::move(percentText));
}

QString nativeChartTitle(const NativeChartAppearance& appearance, const std::optional<QString>& name,
                         const QString& symbol)
{
    if (!appearance.flag(NativeChartSetting::showTitle)) {
        return QString();
    }
    const QString trimmed = name ? name->trimmed() : QString();
    // A missing or blank name falls back to the symbol whatever the title format is.
    if (trimmed.isEmpty()) {
        return symbol;
    }
    const QString& format = appearance.text(NativeChartSetting::titleFormat);
    if (format == u"symbol") {
        return symbol;
    }
    if (format == u"symbolName") {
        // Avoids showing the same text twice when the name equals the symbol.
        return trimmed == symbol ? symbol : symbol + QStringLiteral(" · ") + trimmed;
    }
    return trimmed;
}

std::optional<NativeChartBarChange> nativeChartBarChange(const BarList& bars, qsizetype index)
{
    if (index < 0 || index >= bars.size()) {
        return std::nullopt;
    }
    const double close = bars[index].close();
    // The first bar has no previous close, so its change is measured from its own open. Later bars
    // at 110 after a close of 100 give a change of 10 and 10 %.
    const double base = index == 0 ? bars[index].open() : bars[index - 1].close();
    if (!std::isfinite(close) || !std::isfinite(base)) {
        return std::nullopt;
    }
    NativeChartBarChange result;
    result.change = close - base;
    // With a base of 0 the change is still reported, while percent keeps its initial value.
    if (base != 0) {
        result.percent = result.change / std::abs(base) * 100;
    }
    return result;
}

std::optional<NativeChartVisiblePrices> nativeChartVisiblePrices(const BarList& bars, NativeChartFirstBar first,
                                                                 NativeChartEndBar end)
{
    std::optional<NativeChartVisiblePrices> result;
    // The end index is exclusive, and both ends are cut to the existing bars, so a view reaching
    // past the data is fine.
    const qsizetype stop = std::min(end.index, bars.size());
    for (qsizetype index = std::max<qsizetype>(first.index, 0); index < stop; ++index) {
        const Bar& bar = bars[index];
        // A bar with any of these three values not finite is skipped whole, although the close
        // does not enter the range. If no bar remains, the result is none.
        if (!std::isfinite(bar.low()) || !std::isfinite(bar.high()) || !std::isfinite(bar.close())) {
            continue;
        }
        if (!result) {
            result = NativeChartVisiblePrices{bar.low(), bar.high()};
        } else {
            result->low = std::min(result->low, bar.low());
            result->high = std::max(result->high, bar.high());
        }
    }
    return result;
}

QString nativeChartSymbolLineColor(const NativeChartAppearance& appearance, bool darkMode, bool lastCandleRose)
{
    // An explicitly chosen colour wins over the rules for both kinds of appearance below.
    if (const std::optional<QString> colour = appearance.symbolLineColor()) {
        return *colour;
    }
    if (appearance.version() != 1) {
        return appearance.text(lastCandleRose ? NativeChartSetting::bullColor : NativeChartSetting::bearColor);
    }
    const NativeChartColor ink(appearance.ink(darkMode));
    // Scales the opacity the ink already has: 0.8 becomes 0.44.
    return ink.withOpacity(ink.opacity() * 0.55);
}

QStringList nativeChartWatermarkLines(const NativeChartWatermarkContent& content)
{
    using namespace chart_display_detail;
    QStringList first;
    const QString symbol = content.symbol.trimmed();
    const QString timeframe = content.timeframe.trimmed();
    if (content.ticker && !symbol.isEmpty()) {
        first.append(symbol);
    }
    if (content.interval && !timeframe.isEmpty()) {
        first.append(timeframe);
    }
    QStringList lines;
    // The second line needs both the description switch and a name; otherwise it stays empty and
    // the loop drops it.
    const QString second = content.description && content.name ? content.name->trimmed() : QString();
    for (const QString& line : {first.join(QStringLiteral(", ")), second}) {
        // Lines are held to 300 code units: a longer one keeps at most 299 and gets the ellipsis
        // as the last.
        if (line.size() > 300) {
            lines.append(displayCut(line, 299) + QStringLiteral("…"));
        } else if (!line.isEmpty()) {
            lines.append(line);
        }
    }
    return lines;
}

NativeChartPriceBounds nativeChartPriceBounds(const NativeChartAppearance& appearance, double low, double high,
                                              double candleSpacing, double plotHeight)
{
    if (!std::isfinite(low) || !std::isfinite(high) || low > high) {
        throw ChartFormatError(QStringLiteral("Invalid visible price range."));
    }
    const std::optional<double> ratio = appearance.priceToBarRatio();
    const bool usableGeometry =
        std::isfinite(plotHeight) && plotHeight > 0 && std::isfinite(candleSpacing) && candleSpacing > 0;
    if (appearance.flag(NativeChartSetting::lockPriceToBarRatio) && ratio && usableGeometry) {
        // Halving each end before adding avoids an overflow that low + high could cause with very
        // large prices.
        const double centre = low / 2 + high / 2;
        // Plot height divided by candle spacing tells how many spacings fit the height, and the
        // ratio gives the price covered by each. A ratio of 0.5, height 400 and spacing 10 cover
        // 20, so the bounds lie 10 either side of the centre. The actual highs and lows may then
        // fall outside.
        const double half = *ratio * plotHeight / candleSpacing / 2;
        return {centre - half, centre + half};
    }
    const double top = appearance.real(NativeChartSetting::marginTop);
    const double bottom = appearance.real(NativeChartSetting::marginBottom);
    const double legacyMargin = 3.0 / 31.0;
    // For margins of 3/31 the general formula below also pads by 12 % of the range, so the
    // branches differ mainly on narrow ranges, where this one pads by at least 0.01. The exact
    // comparison works because the same quotient is expected in the settings.
    if (appearance.version() == 1 && top == legacyMargin && bottom == legacyMargin) {
        const double pad = std::max(0.12 * (high - low), 0.01);
        return {low - pad, high + pad};
    }
    // A flat range gets a minimal span that grows with the size of the price, so the bounds do not
    // coincide while the margins are above 0.
    const double span = std::max(high - low, std::max(1e-9 * std::max(std::abs(low), std::abs(high)), 1e-9));
    // The margins are shares of the whole height, so the data fills what they leave. Prices 100 to
    // 180 with both at 0.1 give 80 / 0.8 = 100 and bounds of 90 and 190. The margins must add up
    // to less than 1.
    const double total = span / (1 - top - bottom);
    return {low - bottom * total, high + top * total};
}

double nativeChartRightMarginBars(const NativeChartAppearance& appearance, double candleSpacing,
                                  double visibleSlots)
{
    const QString& mode = appearance.text(NativeChartSetting::rightMarginMode);
    const double margin = appearance.real(NativeChartSetting::rightMargin);
    if (mode == u"bars") {
        return margin;
    }
    if (mode == u"percentage") {
        if (!std::isfinite(visibleSlots) || visibleSlots < 0) {
            throw ChartArgumentError(QStringLiteral("Percentage margin requires the visible bar count or plot width."));
        }
        // The margin is a percentage here: 10 with 120 visible slots gives 12.
        return visibleSlots * margin / 100;
    }
    // In the remaining mode the margin is a length in the unit of the candle spacing: 60 at a
    // spacing of 8 is 7.5 slots. An unusable spacing gives no margin instead of an error.
    return std::isfinite(candleSpacing) && candleSpacing > 0 ? margin / candleSpacing : 0;
}

bool nativeChartControlsVisible(QStringView visibility, bool hovered)
{
    if (visibility == u"always") {
        return true;
    }
    if (visibility == u"hover") {
        return hovered;
    }
    if (visibility == u"never") {
        return false;
    }
    // An unknown setting is reported rather than silently shown or hidden.
    throw ChartFormatError(QStringLiteral("Unknown chart control visibility."));
}

} // namespace velk::workspace
