/*
 * Shows the pointer's position as two crossing lines with a price label and a time label on the
 * axes. A frame is first built as a plain value from the pointer, the camera and the settings, or
 * left empty when there is nothing to show; drawing then needs only that value. The widget at the
 * end owns the crosshair, asks for a repaint when the point or the camera changes, and opens its
 * painter only once a frame exists.
 */
#include "workspace/ui/native_chart_candidate/scene/native_crosshair.h"

#include "workspace/core/native_chart/series/chart_time.h"
#include "workspace/ui/native_chart_candidate/scene/native_view.h"
#include "workspace/ui/native_drawing_style/native_drawing_style.h"

#include <QPainter>

#include <algorithm>
#include <exception>

namespace velk::ui {

using workspace::NativeChartSetting;

void NativeCrosshairPoint::setPoint(std::optional<QPointF> point)
{
    // Two empty points are equal as well, so clearing the point again does not notify.
    if (point == _point) {
        return;
    }
    _point = point;
    Q_EMIT changed();
}

NativeCrosshair::NativeCrosshair(NativeCrosshairConfig config)
    : _config(std::move(config))
{
}

std::optional<NativeCrosshairFrame> NativeCrosshair::frame(QSizeF size)
{
    const NativeCrosshairPoint* crosshair = _config.crosshair.data();
    const NativeView* view = _config.view.data();
    if (crosshair == nullptr || !crosshair->point() || view == nullptr || !_config.appearance ||
        !_config.appearance->flag(NativeChartSetting::crosshair) || _config.bars.isEmpty()) {
        return std::nullopt;
    }
    const workspace::NativeChartAppearance& a = *_config.appearance;
    const std::shared_ptr<const NativeChartGeometry> geometry =
        _cache.resolve(_config.bars, *view, size, _config.appearance, _config.precision);
    const QPointF point = *crosshair->point();
    const double plotWidth = geometry->plotWidth();
    const double plotHeight = geometry->plotHeight();
    // The negated comparisons also turn away a point that is not a number. A point exactly on the
    // right or bottom edge still counts as inside.
    if (!(point.x() >= 0) || !(point.y() >= 0) || point.x() > plotWidth || point.y() > plotHeight) {
        return std::nullopt;
    }

    NativeCrosshairFrame frame;
    frame.plotLeft = geometry->plotLeft();
    frame.plotWidth = plotWidth;
    frame.plotHeight = plotHeight;
    frame.point = point;
    frame.color = nativeChartColor(a.text(NativeChartSetting::crosshairColor));
    frame.style = nativeChartLineStyle(a.text(NativeChartSetting::crosshairStyle));
    frame.width = a.real(NativeChartSetting::crosshairWidth);
    frame.chartDark = a.dark(_config.dark);
    const double textSize = a.real(NativeChartSetting::textSize);
    frame.textSize = textSize;
    const double line = 1.3 * textSize;

    frame.priceText = geometry->formatPrice(_config.precision, geometry->price(point.y()));
    // Centres the text line on the pointer, then keeps the label inside the plot. At text size 10
    // the label is 19 high; in a plot of 200, y = 100 puts its top at 93.5, while y = 198 is held
    // at 181. In a plot lower than the label the top stays at 0.
    const double priceTop = std::clamp(point.y() - 0.65 * textSize, 0.0, std::max(plotHeight - line - 6, 0.0));
    frame.priceRect = QRectF(geometry->axisX() + 2, priceTop, geometry->metrics().priceAxisWidth - 4, line + 6);

    const workspace::NativeChartTimeZone zone =
        workspace::nativeChartResolveTimeZone(a.text(NativeChartSetting::timezone));
    // The time is the one under the pointer, interpolated between bars, not that of the nearest
    // bar.
    const workspace::NativeZonedDateTime at = zone.atSeconds(geometry->time(point.x()));
    frame.timeText = workspace::nativeChartFormatDate(at, a.flag(NativeChartSetting::dayOfWeekLabels),
                                                      a.text(NativeChartSetting::dateFormat)) +
                     u' ' + workspace::nativeChartFormatTime(at, a.text(NativeChartSetting::timeHours));
    // The label is 20 text sizes wide and centred on the pointer. At size 10 in a plot of 500 it
    // is 200 wide with its left edge between 0 and 300; a plot of 120 gets a label of 120 starting
    // at 0.
    const double timeWidth = std::min(plotWidth, 20 * textSize);
    const double timeLeft = std::clamp(point.x() - 10 * textSize, 0.0, std::max(plotWidth - 20 * textSize, 0.0));
    frame.timeRect = QRectF(timeLeft, plotHeight + 3, timeWidth, line + 6);
    return frame;
}

void NativeCrosshair::draw(QPainter& painter, const NativeCrosshairFrame& frame)
{
    painter.save();
    // The frame's positions count from the plot's left edge. With a price axis of 60 on the left,
    // the label's left edge is -60 + 2 = -58, which this shift of 60 brings to 2 in the pane.
    painter.translate(frame.plotLeft, 0);
    paintNativeChartLine(painter, QPointF(frame.point.x(), 0), QPointF(frame.point.x(), frame.plotHeight),
                         frame.color, frame.style, frame.width);
    paintNativeChartLine(painter, QPointF(0, frame.point.y()), QPointF(frame.plotWidth, frame.point.y()),
                         frame.color, frame.style, frame.width);
    paintLabel(painter, frame.priceText, frame.priceRect, frame.chartDark, frame.textSize);
    paintLabel(painter, frame.timeText, frame.timeRect, frame.chartDark, frame.textSize);
    painter.restore();
}

void NativeCrosshair::paint(QPainter& painter, QSizeF size)
{
    // An error while building the frame passes to the caller before anything is drawn.
    if (const std::optional<NativeCrosshairFrame> built = frame(size)) {
        draw(painter, *built);
    }
}

void NativeCrosshair::paintLabel(QPainter& painter, const QString& text, const QRectF& rect, bool chartDark,
                                 double textSize)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    // The label contrasts with the chart: a light box with dark text on a dark chart, and the
    // reverse on a light one.
    painter.setBrush(chartDark ? QColor(0xD8, 0xE0, 0xEF) : QColor(0x26, 0x34, 0x49));
    painter.drawRoundedRect(rect, 3, 3);
    painter.restore();
    const QColor ink = chartDark ? QColor(0x13, 0x17, 0x22) : QColor(Qt::white);
    // The 8 pixels are the 4 of padding on each side; the minimum of 1 keeps the text width
    // positive in a very narrow label.
    nativeDrawingText(text, ink, textSize, std::max(rect.width() - 8, 1.0))
        .paint(painter, QPointF(rect.left() + 4, rect.top() + 3));
}

bool NativeCrosshair::shouldRepaint(const NativeCrosshair& old) const
{
    return _config.dark != old._config.dark || _config.appearance != old._config.appearance ||
           !workspace::sameBarList(_config.bars, old._config.bars);
}

NativeCrosshairLayer::NativeCrosshairLayer(QWidget* parent)
    : QWidget(parent)
{
    // The layer lets the mouse through to what lies beneath it and paints no background, so the
    // chart stays usable and visible.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

void NativeCrosshairLayer::setCrosshair(std::unique_ptr<NativeCrosshair> crosshair)
{
    // Decided before the move below, while the old crosshair still exists to compare with. Setting
    // or removing one always repaints, so old lines do not stay behind.
    const bool repaint = !_crosshair || !crosshair || crosshair->shouldRepaint(*_crosshair);
    _crosshair = std::move(crosshair);
    // Needed even without a repaint, because the new configuration may name another point or
    // camera.
    connectSources();
    if (repaint) {
        update();
    }
}

void NativeCrosshairLayer::connectSources()
{
    const NativeCrosshairConfig* config = _crosshair ? &_crosshair->config() : nullptr;
    // update() only schedules a paint, so several moves before the next paint event are drawn
    // once, at the latest position.
    _pointLink.follow(config ? config->crosshair.data() : nullptr, &NativeCrosshairPoint::changed, this,
                      qOverload<>(&QWidget::update));
    _viewLink.follow(config ? config->view.data() : nullptr, &workspace::NativeChartCamera::changed, this,
                     qOverload<>(&QWidget::update));
}

void NativeCrosshairLayer::paintEvent(QPaintEvent*)
{
    if (!_crosshair) {
        return;
    }
    std::optional<NativeCrosshairFrame> frame;
    // Building the geometry or resolving the zone can throw, and Qt does not support an exception
    // leaving an event handler.
    try {
        frame = _crosshair->frame(QSizeF(size()));
    } catch (const std::exception&) {
        // Outside input (a candle's price, a stored zone) cannot be shown:
        // this frame stays blank, and the program goes on.
        return;
    }
    if (!frame) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    NativeCrosshair::draw(painter, *frame);
}

} // namespace velk::ui

#include "moc_native_crosshair.cpp"
