// How the chart's camera moves: the wheel, the camera part of scale gestures
// (plot pan and pinch, axis drags), the axis double taps and the price-scale
// menu. Gesture moves are computed from the snapshot taken when the gesture
// started, never from the previous update, so no rounding accumulates.

#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"

#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/ui/native_chart_candidate/dialogs/native_chart_command_presenter.h"

#include <QApplication>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

// One wheel event counts for at most 600 pixels either way. With the rate below, its zoom factor
// therefore stays between exp(-1.8), about 0.17, and exp(1.8), about 6.05.
constexpr double navigationWheelClamp = 600;
constexpr double navigationWheelRate = 0.003;
// Every wheel event restarts this wait, so a run of events reports the visible range once, 140 ms
// after the last one.
constexpr qint64 navigationWheelDebounceMs = 140;
// Axis drags are exponential: this many pixels changes the zoom by a factor of e, about 2.72,
// wherever the drag began.
constexpr double navigationTimeDragPixels = 180;
constexpr double navigationPriceDragPixels = 160;
// A vertical move of exactly 4 pixels still leaves the price alone; only a larger one pans it.
constexpr double navigationPricePanThreshold = 4;
constexpr double navigationScaleWindow = 0.01;
constexpr double navigationMinBars = 10;
constexpr double navigationMaxBars = 5000;
// Qt's scroll areas move one notch (120 eighths of a degree) by
// wheelScrollLines() lines of 20 pixels.
constexpr double navigationNotchUnits = 120;
constexpr double navigationLinePixels = 20;

// The point is measured from the plot's left edge, so an axis on the left gives a negative x. The
// sides are tested first, which makes the corners below the plot count as price, not time. The
// right and bottom edges are exclusive: x equal to width is already price.
NativeChartPart navigationPartAt(QPointF point, double width, double height)
{
    if (point.x() < 0 || point.x() >= width) {
        return NativeChartPart::price;
    }
    if (point.y() >= height) {
        return NativeChartPart::time;
    }
    return NativeChartPart::plot;
}

} // namespace

QPointF NativeChartCandidateState::wheelPixels(const QWheelEvent& event)
{
    // Qt reports scrolling up or left as positive; the chart counts scrolling
    // down or right as positive, so both axes are negated.
    const QPoint pixels = event.pixelDelta();
    // A device that gives pixel deltas is followed exactly; the notch conversion below is only the
    // fallback. With 3 lines per notch, one notch up is 120 / 120 * 3 * 20 = 60 pixels, returned
    // as -60.
    if (!pixels.isNull()) {
        return -QPointF(pixels);
    }
    const double lines = double(QApplication::wheelScrollLines());
    return -QPointF(event.angleDelta()) / navigationNotchUnits * lines * navigationLinePixels;
}

// With no bars the event is ignored, so an enclosing widget can still use it.
void NativeChartCandidateState::scrollChart(QWheelEvent* event)
{
    if (_configuration.bars().isEmpty()) {
        event->ignore();
        return;
    }
    // Claimed here, so an enclosing scroll area does not scroll as well.
    event->accept();
    scrollChartBy(event->position(), wheelPixels(*event), event->modifiers());
}

void NativeChartCandidateState::scrollChartBy(QPointF position, QPointF pixels, Qt::KeyboardModifiers modifiers)
{
    const workspace::BarList& bars = _configuration.bars();
    if (!mounted || bars.isEmpty()) {
        return;
    }
    // Dropped before the geometry is fetched, and so even when the delta turns out to be unusable
    // below.
    if (recentDrawing) {
        recentDrawing.reset();
        ++paintRevision;
        rebuild();
    }
    const std::shared_ptr<const NativeChartGeometry> geometry = geometryFor(bars);
    if (!geometry) {
        return;
    }
    const double dx = pixels.x();
    const double dy = pixels.y();
    // A NaN would pass through the clamp and the exponential and reach the camera, so it is
    // stopped here.
    if (!std::isfinite(dx) || !std::isfinite(dy)) {
        return;
    }
    // At least 1, because both sizes are divisors below.
    const double width = std::max(1.0, geometry->plotWidth());
    const double height = std::max(1.0, geometry->plotHeight());
    const QPointF point(position.x() - geometry->plotLeft(), position.y());
    const NativeChartPart part = navigationPartAt(point, width, height);
    // Wheeling in the middle of a stroke abandons the stroke and its draft anchors before the
    // camera moves under them. The local geometry pointer taken above stays valid through this
    // rebuild and is still the one used below.
    if (strokeActive) {
        strokeActive = false;
        strokeGeometry.reset();
        gestureCancelled = true;
        draftAnchors.clear();
        resetDraftTap();
        ++paintRevision;
        rebuild();
    }
    // Scrolling up by 100 pixels (dy = -100) gives exp(0.3), about 1.35, and down by 100 gives
    // about 0.74. The two multiply to 1, so equal scrolls in opposite directions cancel out.
    const double factor = std::exp(-std::clamp(dy, -navigationWheelClamp, navigationWheelClamp) * navigationWheelRate);
    const qint64 count = bars.size();
    try {
        if (part == NativeChartPart::price && appearance.flag(workspace::NativeChartSetting::lockPriceToBarRatio)) {
            // With price locked to the bar ratio, the price axis zooms time instead. The pointer
            // is not over the plot then, so the middle, 0.5, is the anchor.
            view->zoomTime(count, factor, 0.5);
        } else if (part == NativeChartPart::price) {
            view->zoomPrice(workspace::NativePriceRange(geometry->low(), geometry->high()), geometry->transform(),
                            factor, point.y() / height);
        } else if (!(modifiers & Qt::ShiftModifier)
                   && (part == NativeChartPart::time
                       || appearance.text(workspace::NativeChartSetting::wheel) != u"scroll")
                   && std::abs(dx) <= std::abs(dy)) {
            // Zooming around the pointer needs Shift to be up, a movement at least as vertical as
            // it is horizontal, and either the time axis or a wheel setting other than "scroll".
            view->zoomTime(count, factor, point.x() / width);
        } else {
            // The larger component drives the pan, and a tie takes the vertical one. This is how a
            // plain vertical wheel moves the chart sideways under Shift or the "scroll" setting.
            const double delta = std::abs(dx) > std::abs(dy) ? dx : dy;
            view->panTime(count, -delta, width);
        }
    } catch (const workspace::ChartError&) {
        // An unusable shown range (a flat chart) leaves the camera as it was.
    }
    if (wheelTimer) {
        wheelTimer->stop();
    }
    // Without a timer service nothing can be delayed, so each event reports at once.
    if (!_services.timers) {
        reportVisibleRange();
        return;
    }
    wheelTimer = _services.timers->createTimer(this);
    wheelTimer->setSingleShot(true);
    // Compared again when the timer fires, so a timer armed before the chart was unmounted or
    // moved to another generation reports nothing.
    const int armed = generation;
    connect(wheelTimer.get(), &platform::Timer::timeout, this, [this, armed] {
        if (mounted && generation == armed) {
            reportVisibleRange();
        }
    });
    wheelTimer->start(navigationWheelDebounceMs);
}

// The part where the gesture began decides what it does, even after the pointer has left that
// part. Axis drags use only the distance moved; the scale and pointer count matter for the plot
// alone.
void NativeChartCandidateState::moveScaleGesture(QPointF focal, double scale, double verticalScale, int pointerCount)
{
    const workspace::BarList& bars = _configuration.bars();
    // The scale divides the bar count below, so zero and negatives are refused. The vertical scale
    // is checked only where it is used.
    if (!std::isfinite(focal.x()) || !std::isfinite(focal.y()) || !std::isfinite(scale) || scale <= 0) {
        return;
    }
    const std::shared_ptr<const NativeChartGeometry> geometry = geometryFor(bars);
    const double width = geometry ? std::max(1.0, geometry->plotWidth()) : 1.0;
    const double height = geometry ? std::max(1.0, geometry->plotHeight()) : 1.0;
    const qint64 count = bars.size();
    const double n = double(count);
    const double v0 = gestureVisibleBars;
    const double first = gestureFirstIndex;
    const QPointF d = focal - gestureStart;
    // Changes the number of shown bars while keeping the middle bar in place. The last argument of
    // update is the count of bars to the right of the shown range. With n = 500, first = 300 and
    // v0 = 100, a target of 200 gives 500 - 200 - 300 - 50 + 100 = 50, so bars 250 to 450 show and
    // the middle stays at 350.
    const auto centredZoom = [&](double target) {
        const double bars2 = std::clamp(target, navigationMinBars, navigationMaxBars);
        view->update(count, bars2, n - bars2 - first - 0.5 * v0 + 0.5 * bars2);
    };
    const bool locked = appearance.flag(workspace::NativeChartSetting::lockPriceToBarRatio);
    try {
        switch (gesturePart) {
        case NativeChartPart::price:
            if (locked) {
                centredZoom(v0 * std::exp(d.y() / navigationPriceDragPixels));
            } else if (gesturePriceRange) {
                view->zoomPrice(*gesturePriceRange, gestureTransform, std::exp(-d.y() / navigationPriceDragPixels),
                                0.5);
            }
            return;
        case NativeChartPart::time:
            // Dragging right shows fewer bars: from 100 bars, 180 pixels to the right leaves about
            // 37.
            centredZoom(v0 / std::exp(d.x() / navigationTimeDragPixels));
            return;
        case NativeChartPart::plot:
            break;
        }
        const double shown = std::clamp(v0 / scale, navigationMinBars, navigationMaxBars);
        // Both positions are held inside the plot, so moving past its edge adds no further pan.
        const double x0 = std::clamp(gestureStartX, 0.0, width);
        const double x1 = std::clamp(focal.x(), 0.0, width);
        // Keeps the bar that was under the start point under the current focal point. With n =
        // 500, first = 300, v0 = 100, width 800, x0 = 400, x1 = 480 and scale 2, shown is 50 and
        // the offset is 500 - 50 - 300 - 50 + 30 = 130. The range then starts at 320, and bar 350
        // moves from x 400 to x 480.
        view->update(count, shown, n - shown - first - x0 / width * v0 + x1 / width * shown);
        // A scale strictly between 0.99 and 1.01 counts as a plain drag. Past the threshold the
        // whole vertical distance is passed on, not just the part beyond 4 pixels.
        if (std::abs(scale - 1) < navigationScaleWindow && std::abs(d.y()) > navigationPricePanThreshold) {
            if (gesturePriceRange) {
                view->panPrice(*gesturePriceRange, gestureTransform, d.y(), height);
            }
            return;
        }
        if (pointerCount > 1 && view->prices() && gesturePriceRange && std::isfinite(verticalScale)
            && verticalScale > 0) {
            view->zoomPrice(*gesturePriceRange, gestureTransform, verticalScale, gestureStart.y() / height);
        }
    } catch (const workspace::ChartError&) {
        // A snapshot range the camera cannot use leaves it as it was.
    }
}

void NativeChartCandidateState::priceAxisDoubleTap()
{
    view->resetPrice();
}

void NativeChartCandidateState::timeAxisDoubleTap()
{
    // Shows 100 bars with none to the right, which puts the newest bar at the right edge.
    view->update(_configuration.bars().size(), 100, 0);
    reportVisibleRange();
}

QCoro::Task<void> NativeChartCandidateState::showPriceScaleMenu(QPoint globalPosition)
{
    if (!mounted || !commandPresenter) {
        co_return;
    }
    const int opened = generation;
    // The chart can be destroyed while the menu is open, and this pointer then turns null. The
    // presenter is held by its own shared pointer for the same wait.
    QPointer<NativeChartCandidateState> self(this);
    const std::shared_ptr<NativeChartCommandPresenter> presenter = commandPresenter;
    const QString mode = view->scaleMode();
    const bool inverted = view->inverted();
    QList<NativeChartMenuItem> items;
    // The values double as the mode strings handed to changePriceScale, so they must be modes that
    // the appearance and the view accept.
    const auto modeItem = [&](const QString& value, const QString& text) {
        items.append(NativeChartMenuItem{.value = value, .text = text, .checkable = true, .checked = mode == value});
    };
    modeItem(QStringLiteral("regular"), QStringLiteral("Regular"));
    modeItem(QStringLiteral("log"), QStringLiteral("Logarithmic"));
    modeItem(QStringLiteral("percentage"), QStringLiteral("Percentage"));
    modeItem(QStringLiteral("indexed100"), QStringLiteral("Indexed to 100"));
    items.append(NativeChartMenuItem{.divider = true});
    items.append(NativeChartMenuItem{.value = QStringLiteral("invert"), .text = QStringLiteral("Invert scale"), .checkable = true,
                  .checked = inverted});
    items.append(NativeChartMenuItem{.value = QStringLiteral("auto"), .text = QStringLiteral("Auto scale")});
    items.append(NativeChartMenuItem{.value = QStringLiteral("settings"), .text = QStringLiteral("Chart settings")});
    QCoro::Task<std::optional<QString>> asking = presenter->chooseFromMenu(globalPosition, std::move(items));
    const std::optional<QString> chosen = co_await std::move(asking);
    // The null test comes before any use of self. An answer meant for an earlier generation of the
    // chart is dropped.
    if (!chosen || !self || !self->mounted || self->generation != opened) {
        co_return;
    }
    if (*chosen == u"settings") {
        co_await self->editChartSettings();
    } else if (*chosen == u"auto") {
        self->view->resetPrice();
    } else if (*chosen == u"invert") {
        // The orientation is read again here, so the flip applies to the current state and not to
        // the one shown when the menu opened.
        self->changePriceScale(self->view->scaleMode(), !self->view->inverted());
    } else {
        // No orientation is passed, so the current one is kept.
        self->changePriceScale(*chosen);
    }
}

} // namespace velk::ui
