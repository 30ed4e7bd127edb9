/*
 * Works out the geometry a pane is drawn with: the plot and footer rectangles, the time window,
 * the price range, and the maps between them and pixels. The values build on one another:
 * flowBarWidth() comes first, flowRightAt() needs that width, and compute() takes both and returns
 * a plain value. y(), priceAt() and timeAt() are then straight-line maps over the finished layout.
 */
#include "workspace/ui/order_flow/chart/flow_layout.h"

#include "workspace/core/order_flow/coercions.h"
#include "workspace/core/order_flow/settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velk::order_flow {

double FlowLayout::plotWidthOf(double paneWidth)
{
    // The floor of 40 keeps later divisions by the plot width away from zero: a pane 80 wide gives
    // 40, not 16, and plot and axis together then reach past the pane.
    return std::max(paneWidth - axisWidth, 40.0);
}

double FlowLayout::footerHeightOf(bool secondary, double paneHeight, double barWidth)
{
    if (secondary || !(paneHeight > 300)) {
        return 0;
    }
    // 58 holds the painter's four rows of figures, 30 its plain delta bars; FlowPainter::_footer()
    // picks between the two by the height alone, from 50 up.
    return barWidth >= 46 ? 58 : 30;
}

FlowLayout FlowLayout::compute(bool secondary, bool fixedRows, const std::vector<double>& extraPrices, qint64 rightAt,
                               const FlowSeries& series, const FlowSettings& settings, double barWidth,
                               double depthWidth, double offset, double scale, QSizeF size,
                               const std::vector<FlowStrongLevel>& strongLevels)
{
    FlowLayout layout;
    layout.size = size;
    const double footer = footerHeightOf(secondary, size.height(), barWidth);
    const double W = plotWidthOf(size.width());
    const double H = std::max(size.height() - timeAxisHeight - footer, 40.0);
    layout.plot = QRectF(0, 0, W, H);
    layout.footer = footer > 0 ? QRectF(0, H + timeAxisHeight, W, footer) : QRectF();

    const qint64 tf = std::max<qint64>(flowTimeframe(series, settings), 1);
    layout.viewport = FlowViewport{0, W, barWidth, rightAt, tf};
    layout.bars = series.range(flowSub(layout.viewport.leftAt(), tf), flowAdd(rightAt, tf));
    const double L = double(rightAt) - W / barWidth * double(tf);

    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const FlowBarPtr& bar : layout.bars) {
        if (!bar->hasPrice() || bar->kind == QLatin1String("unavailable")) {
            continue;
        }
        // A bar counts towards the range when its slot reaches the left edge, so a bar cut by that
        // edge still fits in height.
        if (double(bar->at) + double(tf) >= std::floor(L) && bar->at <= rightAt) {
            lo = std::min(lo, *bar->low);
            hi = std::max(hi, *bar->high);
        }
    }
    if (settings.fitStrongLevels) {
        for (const FlowStrongLevel& level : strongLevels) {
            lo = std::min(lo, level.bottom);
            hi = std::max(hi, level.top);
        }
    }
    const FlowBarPtr priced = series.newestPriced();
    // With no priced bar in the window and no strong level fitted, lo and hi are still infinite.
    // The range then goes from 100 under the newest priced bar to 100 over it, or from −100 to 100
    // when there is none.
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        lo = (priced && priced->low ? *priced->low : 0) - 100;
        hi = (priced && priced->high ? *priced->high : 0) + 100;
    }

    const double g = double(std::max<qint64>(series.group, 1));
    if (!extraPrices.empty() && !fixedRows) {
        // Extra prices widen the range only from nearby, measured from the range before any of
        // them, so their order does not matter. With 100 … 200 and a group of 1 the reach is 110:
        // a price of 300 is taken in, 320 is not.
        const double reach = std::max((hi - lo) * 1.1, 12 * g);
        const double hiBefore = hi;
        const double loBefore = lo;
        for (double p : extraPrices) {
            if (p > hiBefore && p - hiBefore <= reach) {
                hi = std::max(hi, p);
            }
            if (p < loBefore && loBefore - p <= reach) {
                lo = std::min(lo, p);
            }
        }
    }
    const double pad = std::max(2 * g, (hi - lo) * 0.08);
    double centre = (hi + lo) / 2;
    double span = 0;
    if (fixedRows && series.group > 0 && settings.rowHeight > 0) {
        // 600 px of plot at 12 px a row and a group of 5 is 50 rows, so 250 price units at scale
        // 1.
        span = H / settings.rowHeight * double(series.group) * scale;
        const FlowBarPtr newest = series.newest();
        if (priced && priced->close && newest && rightAt >= newest->at) {
            const double close = *priced->close;
            // The close may drift about 42 % of the span from the centre before the view jumps to
            // it, so the chart does not shift with each trade.
            if (close < centre - span / 2.4 || close > centre + span / 2.4) {
                centre = close;
            }
        }
    } else {
        span = (hi - lo + 2 * pad) * scale;
    }
    // The offset is in pixels; a positive one raises both ends of the range, which moves the
    // picture down.
    const double shift = offset * span / H;
    layout.low = centre - span / 2 + shift;
    layout.high = centre + span / 2 + shift;
    layout.depthWidth = depthWidth;
    return layout;
}

double FlowLayout::y(double price) const
{
    return plot.bottom() - (price - low) / (high - low) * plot.height();
}

double FlowLayout::priceAt(double y) const
{
    return low + (plot.bottom() - y) / plot.height() * (high - low);
}

double FlowLayout::timeAt(double x) const
{
    return double(viewport.rightAt) - (viewport.right - x) / viewport.barWidth * double(viewport.timeframe);
}

QString FlowPaneKind::modeOf(const FlowSettings& settings) const
{
    return mode ? *mode : settings.mode;
}

double flowBarWidth(const FlowPaneKind& pane, const FlowSettings& settings, double w)
{
    if (pane.linked()) {
        const double n = (*pane.linkedTo - *pane.linkedFrom) / double(std::max<qint64>(settings.timeframe, 1));
        return w / std::max(n, 3.0);
    }
    const QString mode = pane.modeOf(settings);
    const bool heatmap = mode == QLatin1String("heatmap");
    double b = settings.widthFor(mode);
    if (w < 600) {
        // The two defaults shrink on narrow panes; a width the member chose stays.
        if (heatmap && b == 10) {
            b = 7;
        } else if (!heatmap && b == 96) {
            b = 68;
        }
    }
    // The lower bound keeps at most 280 bars across: a plot of 1400 px raises a width of 3 to 5.
    return std::clamp(b, std::max(w / 280, 3.0), 240.0);
}

double flowDepthWidth(const FlowPaneKind& pane, const FlowSettings& settings, double w)
{
    if (!settings.walls || w < 220) {
        return 0;
    }
    if (pane.secondary) {
        return 26;
    }
    return w >= 460 ? 54 : 34;
}

double flowLiveGap(const FlowPaneKind& pane, const FlowSettings& settings, double w)
{
    const double depth = flowDepthWidth(pane, settings, w);
    if (pane.secondary) {
        return depth + 14;
    }
    if (depth > 0) {
        return depth + (w >= 460 ? 104 : 46);
    }
    return 44;
}

qint64 flowTimeframe(const FlowSeries& series, const FlowSettings& settings)
{
    return series.timeframe > 0 ? series.timeframe : settings.timeframe;
}

qint64 flowLiveRightAt(const FlowPaneKind& pane, const FlowSettings& settings, const FlowSeries& series,
                       std::optional<qint64> messageAt, double barWidth, double plotWidth)
{
    const qint64 tf = std::max<qint64>(flowTimeframe(series, settings), 1);
    qint64 base = 0;
    if (const FlowBarPtr newest = series.newest()) {
        base = newest->at;
    } else {
        const qint64 at = messageAt.value_or(0);
        // Floored, also before the epoch.
        const qint64 slot = at / tf - ((at % tf != 0 && at < 0) ? 1 : 0);
        base = flowMul(slot, tf);
    }
    const double slots = std::ceil(flowLiveGap(pane, settings, plotWidth) / barWidth);
    // NaN is caught by slots == slots, since converting it to an integer is undefined. A live gap
    // of 158 px at 68 px a bar is 3 slots, and the extra one puts the right edge 4 slots after the
    // newest bar's start.
    const qint64 gap = qint64(std::clamp(slots == slots ? slots : 1.0, 1.0, 60.0));
    return flowAdd(base, flowMul(tf, gap + 1));
}

qint64 flowRightAt(const FlowPaneKind& pane, const FlowSettings& settings, const FlowSeries& series,
                   std::optional<qint64> messageAt, std::optional<qint64> viewedAt, double barWidth, double plotWidth)
{
    if (pane.linkedTo) {
        return flowTruncate(std::round(*pane.linkedTo));
    }
    if (viewedAt) {
        return *viewedAt;
    }
    return flowLiveRightAt(pane, settings, series, messageAt, barWidth, plotWidth);
}

} // namespace velk::order_flow
