/*
 * Draws the cumulative-delta strip and the book-imbalance strip. A change of the controller or its
 * viewport leads to rebuild(), where make() gathers colours, viewport and data into a new painter,
 * and shouldRepaint() against the kept painter decides whether the widget updates. A paint event
 * only replays the kept painter. The painters hold the series and the message by raw pointer, so
 * what they draw must outlive them. The hover time goes round this path: it is read while
 * painting, and its changes repaint without a rebuild.
 */
#include "workspace/ui/order_flow/chart/flow_strips.h"

#include "workspace/core/models/models.h"
#include "workspace/core/order_flow/coercions.h"
#include "workspace/core/order_flow/controller.h"
#include "workspace/core/order_flow/signals.h"
#include "workspace/ui/native_plot_painter/native_coverage_layer.h"
#include "workspace/ui/order_flow/chart/flow_labels.h"
#include "workspace/ui/order_flow/chart/flow_painter.h"
#include "workspace/ui/order_flow/formats/flow_formats.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/change_binding.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace velk::order_flow {

namespace {

// Two missing viewports count as equal and a missing one differs from a present one, so the
// dereference is reached only with both set.
bool sameViewport(const std::optional<FlowViewport>& a, const std::optional<FlowViewport>& b)
{
    if (!a || !b) {
        return !a && !b;
    }
    return *a == *b;
}

// Only the low 32 bits count, read as 0xAARRGGBB with the alpha kept: 0xFF0000FF gives opaque
// blue.
QColor settingsColour(qint64 argb)
{
    return QColor::fromRgba(QRgb(quint32(argb)));
}

// A static object, so callers may hold the reference when there is no message to look fields up
// in.
const Json& emptyMessage()
{
    static const Json empty = Json::object();
    return empty;
}

} // namespace

CvdPainter::CvdPainter(const FlowSeries* series, std::optional<FlowViewport> viewport, QColor onSurface, QColor buy,
                       QColor sell, const FlowHoverTime* crosshair, const Json* message, qint64 barRevision, bool utc)
    : _series(series)
    , _viewport(viewport)
    , _onSurface(onSurface)
    , _buy(buy)
    , _sell(sell)
    , _crosshair(crosshair)
    , _message(message)
    , _barRevision(barRevision)
    , _utc(utc)
{
}

bool CvdPainter::shouldRepaint(const CvdPainter& previous) const
{
    // Both painters point at the same live series, so comparing it would show nothing; the
    // revision copied when each painter was built tells old bars from new.
    return _barRevision != previous._barRevision || !sameViewport(_viewport, previous._viewport)
           || _onSurface != previous._onSurface || _utc != previous._utc;
}

void CvdPainter::paint(QPainter& painter, QSize size) const
{
    flowGuardedPaint(painter, [&] { _paint(painter, size); });
}

// Gathers the bars first, since the vertical scale needs the extremes of them all before anything
// can be placed. The labels come last, outside the clip.
void CvdPainter::_paint(QPainter& painter, QSize size) const
{
    if (!_viewport || !_series) {
        return;
    }
    const FlowViewport& v = *_viewport;
    // At least 1, because the bar positions and the crosshair divide by it.
    const qint64 tf = std::max<qint64>(v.timeframe, 1);
    const qint64 leftAt = v.leftAt();
    std::vector<FlowBarPtr> bars;
    // One bar more is asked for on either side, so bars cut by an edge are drawn in part and the
    // line runs up to the edge; the clip removes the rest.
    for (const FlowBarPtr& bar : _series->range(flowSub(leftAt, tf), flowAdd(v.rightAt, tf))) {
        // Skipped bars affect neither the scale nor the label, and the thin line joins their
        // neighbours straight across the gap.
        if (bar->kind != QLatin1String("unavailable") && bar->kind != QLatin1String("empty")) {
            bars.push_back(bar);
        }
    }
    // The scale and the label both need at least one bar, so without any the strip stays blank.
    if (bars.empty()) {
        return;
    }
    struct Span {
        double high;
        double low;
    };
    std::vector<Span> spans;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const FlowBarPtr& bar : bars) {
        const double d = bar->buy - bar->sell;
        // Without recorded extremes the delta is taken to have run straight from 0 to its final
        // value: buy 30 and sell 50 give d = -20, up = 0 and down = -20.
        const double up = bar->maxDelta.value_or(std::max(d, 0.0));
        const double down = bar->minDelta.value_or(std::min(d, 0.0));
        // The extremes are relative to the bar's opening value. With cvdOpen 100, cvd 80, up 15
        // and down -20 the span is 115 to 80. Including cvd itself keeps the close inside the
        // wick.
        const Span span{std::max(bar->cvd, bar->cvdOpen + up), std::min(bar->cvd, bar->cvdOpen + down)};
        lo = std::min(lo, span.low);
        hi = std::max(hi, span.high);
        spans.push_back(span);
    }
    const double h = size.height();
    // The floor prevents a division by zero when all values are equal; they then lie on the bottom
    // line of the band.
    const double range = std::max(hi - lo, 1e-9);
    // The data fills the band from 18 px below the top to 5 px above the bottom.
    const auto y = [&](double value) { return (h - 5) - (value - lo) / range * (h - 5 - 18); };
    const double bw = v.barWidth;

    // The clip, pens and antialiasing end with the restore() below; otherwise the labels would be
    // cut to the plot area.
    painter.save();
    painter.setClipRect(QRectF(v.left, 0, v.right - v.left, h));
    // From 5 px per bar there is room for a wick and a body; below that a single line joins the
    // closing values.
    if (bw >= 5) {
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const FlowBar& bar = *bars[i];
            // Counts back from the right edge, where a bar starting at rightAt would begin. With
            // right = 500 and bw = 8, a bar three timeframes earlier starts at 476.
            const double x = v.right - double(v.rightAt - bar.at) / double(tf) * bw;
            const double middle = x + bw / 2;
            const QColor colour = bar.cvd >= bar.cvdOpen ? _buy : _sell;
            painter.setPen(QPen(ui::withAlpha(colour, 0.8), 1));
            painter.drawLine(QPointF(middle, y(spans[i].high)), QPointF(middle, y(spans[i].low)));
            const double top = y(std::max(bar.cvd, bar.cvdOpen));
            // A body is at least 1 px high, so a bar that closes where it opened still shows.
            const double bottom = std::max(top + 1, y(std::min(bar.cvd, bar.cvdOpen)));
            painter.fillRect(QRectF(QPointF(x + 0.2 * bw, top), QPointF(x + 0.8 * bw, bottom)),
                             ui::withAlpha(colour, 0.85));
        }
    } else {
        QPolygonF line;
        line.reserve(qsizetype(bars.size()));
        for (const FlowBarPtr& bar : bars) {
            // The same position as for the candles, moved half a bar to the centre, so the curve
            // does not shift when the zoom crosses the 5 px limit.
            const double x = v.right - double(v.rightAt - bar->at) / double(tf) * bw + bw / 2;
            line << QPointF(x, y(bar->cvd));
        }
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The coverage layer lays the line as it sweeps it, a column at a
        // time; the painter's stroke of hundreds of points costs several times
        // as much.
        if (std::optional<ui::NativeCoverageLayer> cover =
                ui::NativeCoverageLayer::onto(painter, QRectF(v.left, 0, v.right - v.left, h))) {
            cover->polyline(line.constData(), line.size(), 1.6, _buy);
            cover->paint(painter);
        } else {
            painter.setPen(QPen(_buy, 1.6));
            painter.setBrush(Qt::NoBrush);
            painter.drawPolyline(line);
        }
    }
    const QPen dayLine(ui::withAlpha(_onSurface, 0.25), 0.7);
    constexpr qint64 day = 86'400'000;
    // Starts at the first multiple of a day after leftAt: a view starting at day 1.5 gets its
    // first line at day 2. These are midnights in UTC, which the UTC+7 clock shows as 07:00, as in
    // the caption below.
    for (qint64 t = (leftAt / day + 1) * day; t < v.rightAt; t += day) {
        painter.setPen(dayLine);
        const double x = v.x(double(t));
        painter.drawLine(QPointF(x, 18), QPointF(x, h - 5));
    }
    // Read at paint time, so a repaint alone moves the line. The guarded pointer turns null if the
    // holder is destroyed.
    if (_crosshair && _crosshair->value()) {
        const double c = *_crosshair->value();
        if (c >= double(leftAt) && c < double(v.rightAt)) {
            // Snaps to the middle of the hovered bar: with tf = 60000, a time of 130000 floors to
            // 120000 and is drawn at 150000.
            const double x = v.x(std::floor(c / double(tf)) * double(tf) + double(tf) / 2);
            painter.setPen(QPen(ui::withAlpha(_onSurface, 0.35), 0.7));
            painter.drawLine(QPointF(x, 18), QPointF(x, h - 5));
        }
    }
    painter.restore();

    // The last bar gathered for this view, so the figure follows scrolling and need not be the
    // newest of the series.
    const double last = bars.back()->cvd;
    const double step = flowStep(_message);
    flowText(painter, QStringLiteral("CVD"), QPointF(8, 4), ui::withAlpha(_onSurface, 0.6), 9, std::nullopt, false, 600);
    // The total is in quantity steps: 1234 at the default step of 0.001 reads "1.23". Zero takes
    // the buy colour.
    flowText(painter, flowCell(last, step), QPointF(34, 4), last >= 0 ? _buy : _sell, 9, std::nullopt, false, 600);
    if (size.width() > 300) {
        flowText(painter,
                 QStringLiteral("cumulative delta  \u00B7  starts again ")
                     + (_utc ? QStringLiteral("00:00 UTC") : QStringLiteral("07:00")),
                 QPointF(80, 4), ui::withAlpha(_onSurface, 0.45), 9);
    }
}

ImbalancePainter::ImbalancePainter(std::vector<FlowImbalancePoint> points, const Json* bars, QColor onSurface,
                                   QColor buyTone, QColor sellTone, const FlowHoverTime* crosshair,
                                   const Json* message, std::optional<FlowViewport> viewport)
    : _points(std::move(points))
    , _bars(bars)
    , _onSurface(onSurface)
    , _buyTone(buyTone)
    , _sellTone(sellTone)
    , _crosshair(crosshair)
    , _message(message)
    , _viewport(viewport)
{
}

// Compares the points by their count and last entry instead of walking them all, and the bars by
// address, not by content.
bool ImbalancePainter::shouldRepaint(const ImbalancePainter& previous) const
{
    // Reads the previous painter's last point without checking that it has one, so it must stay
    // behind the size comparison in the expression below.
    const auto lastDiffers = [&] {
        return !_points.empty() && !(_points.back() == previous._points.back());
    };
    return _points.size() != previous._points.size() || lastDiffers() || !sameViewport(_viewport, previous._viewport)
           || _bars != previous._bars || _onSurface != previous._onSurface;
}

QColor ImbalancePainter::labelColour(double value) const
{
    if (std::abs(value) >= 0.005) {
        return value > 0 ? _buyTone : _sellTone;
    }
    return ui::withAlpha(_onSurface, 0.6);
}

void ImbalancePainter::paint(QPainter& painter, QSize size) const
{
    flowGuardedPaint(painter, [&] { _paint(painter, size); });
}

// Draws the zero line, the two filled sides, the curve, the crosshair and the label, all from one
// time range that is settled first.
void ImbalancePainter::_paint(QPainter& painter, QSize size) const
{
    double from = 0;
    double to = 0;
    double left = 0;
    double width = 0;
    // With a viewport the strip shares the chart's time axis; without one the message's own bars
    // span the width.
    if (_viewport) {
        from = double(_viewport->leftAt());
        to = double(_viewport->rightAt);
        left = _viewport->left;
        width = _viewport->right - _viewport->left;
    } else {
        const Json* rows = _bars && _bars->is_array() ? _bars : nullptr;
        if (!rows || rows->empty()) {
            return;
        }
        from = flowNum(models::field(rows->front(), "at"));
        // The last bar's start plus one timeframe, so that bar is covered in full: bars at 0,
        // 60000 and 120000 end the range at 180000.
        to = flowNum(models::field(rows->back(), "at"))
             + flowNum(models::field(_message ? *_message : emptyMessage(), "timeframe"));
        left = 10;
        // Leaves 10 px on the left and 68 px on the right: a 400 px strip plots from x = 10 to
        // 332.
        width = size.width() - 68 - 10;
    }
    // Written as a negation so that NaN bounds return too; past this point to - from can be
    // divided by.
    if (!(to > from)) {
        return;
    }
    const double h = size.height();
    // Zero lies midway between the top margin of 18 and the bottom margin of 5. At a height of 73,
    // y0 is 43 and half is 25.
    const double y0 = (h - 5 + 18) / 2;
    const double half = (h - 5 - 18) / 2;
    painter.setPen(QPen(ui::withAlpha(_onSurface, 0.22), 0.7));
    painter.drawLine(QPointF(left, y0), QPointF(left + width, y0));

    std::vector<QPointF> placed;
    for (const FlowImbalancePoint& point : _points) {
        if (double(point.at) >= from && double(point.at) <= to) {
            // A value of 0.4 is drawn 10 px above zero in that example, and 1.7 is held at the
            // upper edge like 1.
            placed.emplace_back(left + (double(point.at) - from) / (to - from) * width,
                                y0 - half * std::clamp(point.value, -1.0, 1.0));
        }
    }
    if (!placed.empty()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Each side is its own closed shape in which points of the opposite sign are flattened
        // onto the zero line. Smaller y is higher, hence min for the upper side.
        const auto area = [&](bool bids) {
            QPainterPath path(QPointF(placed.front().x(), y0));
            for (const QPointF& p : placed) {
                path.lineTo(p.x(), bids ? std::min(p.y(), y0) : std::max(p.y(), y0));
            }
            path.lineTo(placed.back().x(), y0);
            path.closeSubpath();
            return path;
        };
        painter.fillPath(area(true), ui::withAlpha(_buyTone, 0.22));
        painter.fillPath(area(false), ui::withAlpha(_sellTone, 0.22));
        QPainterPath line(placed.front());
        for (const QPointF& p : placed) {
            line.lineTo(p);
        }
        painter.setPen(QPen(ui::withAlpha(_onSurface, 0.8), 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(line);
    }
    if (_crosshair && _crosshair->value()) {
        const double c = *_crosshair->value();
        if (c >= from && c < to) {
            // Not snapped to a bar, unlike in the cumulative-delta strip: the line stands at the
            // exact hover time.
            const double x = left + (c - from) / (to - from) * width;
            painter.setPen(QPen(ui::withAlpha(_onSurface, 0.35), 0.7));
            painter.drawLine(QPointF(x, 18), QPointF(x, h - 5));
        }
    }
    const auto bookWidth =
        flowText(painter, QStringLiteral("BOOK"), QPointF(8, 4), ui::withAlpha(_onSurface, 0.6), 9, std::nullopt, false, 600);
    // The text after the title starts 8 px past its measured width, or at x = 16 when no width
    // comes back.
    const double x = 8 + bookWidth.value_or(0) + 8;
    // Tests all points, not the placed ones, so the last value is still shown when none of them
    // falls inside the view.
    if (_points.empty()) {
        flowText(painter, QStringLiteral("waiting for depth"), QPointF(x, 4), ui::withAlpha(_onSurface, 0.6), 9,
                 std::nullopt, false, 600);
    } else {
        const double value = _points.back().value;
        flowText(painter, flowImbalanceLabel(value), QPointF(x, 4), labelColour(value), 9, std::nullopt, false, 600);
    }
}

// Only registers rebuild(), which is still pure virtual here; the derived constructors make the
// first call.
FlowStrip::FlowStrip(OrderFlowController* controller, FlowHoverTime* crosshair, int height, QWidget* parent)
    : QWidget(parent), _controller(controller), _crosshair(crosshair)
{
    setFixedHeight(height);
    auto* binding = new ui::ChangeBinding(this, [this] { rebuild(); });
    binding->setCoalesced(true);
    if (controller) {
        binding->watch(controller);
        binding->watch(controller->viewport());
    }
    if (crosshair) {
        // A moved pointer needs no new painter, since the kept one reads the hover time itself.
        ui::bindRepaint(this, crosshair);
    }
}

void FlowStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintStrip(painter);
}

FlowCvd::FlowCvd(OrderFlowController* controller, FlowHoverTime* crosshair, int height, QWidget* parent)
    : FlowPaintedStrip(controller, crosshair, height, parent)
{
    // Must run here and not in a base constructor, where the virtual call could not reach this
    // class's make().
    rebuild();
}

CvdPainter FlowCvd::make(const OrderFlowController& c) const
{
    const auto& message = c.message();
    // The viewport, colours and revision are copied, which lets shouldRepaint() compare them
    // later; the series and the message are passed by address.
    return CvdPainter(&c.series, c.viewport()->value(), ui::themeOf(this).ink(), settingsColour(c.settings.buyColor),
                      settingsColour(c.settings.sellColor), _crosshair, message ? &*message : nullptr,
                      c.series.barRevision, c.settings.timezone == QLatin1String("UTC"));
}

FlowImbalance::FlowImbalance(OrderFlowController* controller, FlowHoverTime* crosshair, int height, QWidget* parent)
    : FlowPaintedStrip(controller, crosshair, height, parent)
{
    rebuild();
}

ImbalancePainter FlowImbalance::make(const OrderFlowController& c) const
{
    const auto& message = c.message();
    const std::optional<FlowViewport> viewport = c.viewport()->value();
    std::vector<FlowImbalancePoint> points;
    // Asks from one heatSpan before the left edge. Points earlier than the edge are left out of
    // the curve but still count for the label. With neither viewport nor message the points stay
    // empty and the strip draws nothing.
    if (viewport) {
        points = c.series.imbalance(flowSub(viewport->leftAt(), c.series.heatSpan), viewport->rightAt);
    } else if (message) {
        points = flowImbalanceSeries(*message);
    }
    const bool dark = ui::themeOf(this).dark;
    // Applies to this strip's tones only; the cumulative-delta strip uses the settings' colours as
    // they are on both themes.
    const auto tone = [dark](qint64 argb) {
        const QColor colour = settingsColour(argb);
        return dark ? colour : flowTowardBlack(colour, 0.35);
    };
    // Points into the message instead of copying its bars, so it is usable only while that message
    // stays in place.
    const Json* bars = message ? &models::field(*message, "bars") : nullptr;
    return ImbalancePainter(std::move(points), bars, ui::themeOf(this).ink(), tone(c.settings.buyColor),
                            tone(c.settings.sellColor), _crosshair, message ? &*message : nullptr, viewport);
}

} // namespace velk::order_flow

#include "moc_flow_strips.cpp"
