/*
 * Draws one order flow pane and turns mouse, wheel, touchpad and pinch input into changes of the
 * viewed time, the bar width and the price range. These changes end in rebuild(), which computes a
 * layout, asks for the data and heat image it needs and packs the result into a frame shared by
 * the cached main painter and the crosshair layer. Time and bar width are kept in the controller,
 * while the price offset, price scale and pointer belong to the pane. Requests that would notify
 * listeners wait until the build is over, and a finished heat image starts another build.
 */
#include "workspace/ui/order_flow/chart/flow_chart.h"

#include "workspace/core/models/models.h"
#include "workspace/core/order_flow/coercions.h"
#include "workspace/core/order_flow/controller.h"
#include "workspace/core/service/async_step.h"
#include "workspace/ui/order_flow/chart/flow_selection.h"
#include "workspace/ui/order_flow/hover_time.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/change_binding.h"
#include "workspace/ui/view/chart_gesture_recognizer.h"
#include "workspace/ui/view/post_frame.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velk::order_flow {

// The crosshair above the cached main painting. It takes no input and
// repaints on the hover time's change alone.
class FlowCrosshairLayer final : public QWidget {
public:
    explicit FlowCrosshairLayer(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void setPainter(std::optional<FlowCrosshairPainter> painter)
    {
        // A missing painter on either side counts as a change. The new painter is stored even when
        // no repaint is due, so the layer does not hold on to an old frame.
        const bool changed = !painter || !_painter || painter->shouldRepaint(*_painter);
        _painter = std::move(painter);
        if (changed) {
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (_painter) {
            QPainter painter(this);
            _painter->paint(painter, size());
        }
    }

private:
    std::optional<FlowCrosshairPainter> _painter;
};

// The strip over the price axis: a vertical drag scales the price range, a
// double click restores the automatic fit. It lies above the pane, so in its
// area it wins over the pane's own pan.
class FlowPriceAxisStrip final : public QWidget {
public:
    explicit FlowPriceAxisStrip(FlowChart* pane) : QWidget(pane), _pane(pane)
    {
        setCursor(Qt::SizeVerCursor);
        setMouseTracking(true);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            _dragY = event->position().y();
        }
        event->accept();
    }
    // A left drag scales the price range. Any other move is passed to the pane in the pane's own
    // coordinates, because this strip covers that area and would otherwise swallow the hover.
    void mouseMoveEvent(QMouseEvent* event) override
    {
        try {
            if (_dragY && (event->buttons() & Qt::LeftButton)) {
                const double dy = event->position().y() - *_dragY;
                // The anchor moves with each event, so every call passes on just the new step. The
                // pane multiplies exponentials of these steps, so ten steps of 1 pixel scale as
                // much as one step of 10, apart from the limits.
                _dragY = event->position().y();
                _pane->_stripDrag(dy);
            } else {
                _pane->point(mapTo(_pane, event->position()));
            }
        } catch (...) {
        }
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        _dragY.reset();
        event->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // Forgetting the anchor keeps moves made before the button is released from scaling the
        // range that was just restored.
        _dragY.reset();
        try {
            _pane->_stripReset();
        } catch (...) {
        }
        event->accept();
    }

private:
    FlowChart* _pane;
    std::optional<double> _dragY;
};

FlowChart::FlowChart(OrderFlowController* controller, FlowHoverTime* crosshair, bool secondary,
                     std::optional<QString> mode, std::optional<double> linkedFrom, std::optional<double> linkedTo,
                     QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
    , _crosshair(crosshair)
    , _kind{secondary, std::move(mode), linkedFrom, linkedTo}
    , _lastingThreshold(std::numeric_limits<double>::infinity())
{
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* layer = new FlowCrosshairLayer(this);
    _layer = layer;
    _strip = new FlowPriceAxisStrip(this);
    if (_crosshair) {
        ui::bindRepaint(_layer, _crosshair);
    }
    _binding = new ui::ChangeBinding(this, [this] { _controllerChanged(); });
    _binding->setCoalesced(true);
    if (_controller) {
        // Taking over the current revisions means that a reset or centring done before this pane
        // existed is not applied again by its first build.
        _viewportRevision = _controller->viewportRevision();
        _priceRevision = _controller->priceRevision();
        _binding->setSource(_controller);
        _gestures = new ui::ChartGestureRecognizer(this, _controller->clock(), _controller->timers());
        connect(_gestures, &ui::ChartGestureRecognizer::scaleStart, this, &FlowChart::_scaleStart);
        connect(_gestures, &ui::ChartGestureRecognizer::scaleUpdate, this, &FlowChart::_scaleUpdate);
        connect(_gestures, &ui::ChartGestureRecognizer::scaleEnd, this, [this] { _scaleEnd(); });
        connect(_gestures, &ui::ChartGestureRecognizer::longPressStart, this,
                [this](const ui::ChartPressDetails& press) { point(press.position); });
        connect(_gestures, &ui::ChartGestureRecognizer::longPressMove, this,
                [this](const ui::ChartPressDetails& press) { point(press.position); });
        connect(_gestures, &ui::ChartGestureRecognizer::longPressEnd, this, [this] { _clearPointer(); });
        connect(_gestures, &ui::ChartGestureRecognizer::longPressCancel, this, [this] { _clearPointer(); });
    }
    rebuild();
}

FlowChart::~FlowChart() = default;

// Swaps the data source and drops the pan, the scale, the pointer and the cached results of the
// old one. The new revisions are stored before rebuild() so that they do not count as fresh
// requests to reset or centre.
void FlowChart::setController(OrderFlowController* controller)
{
    if (controller == _controller) {
        return;
    }
    _controller = controller;
    _binding->setSource(controller);
    _viewportRevision = controller ? controller->viewportRevision() : 0;
    _priceRevision = controller ? controller->priceRevision() : 0;
    _offset = 0;
    _scale = 1;
    _pointer.reset();
    // Another series: nothing kept for the old one applies.
    ++_heatGeneration;
    _heat.reset();
    _heatKey.clear();
    // A build for the old series may still be running. Clearing the flag lets the new series start
    // its own at once; the old result then fails the generation check in _heatDone and cannot
    // touch this flag.
    _heatBusy = false;
    _lastingKey.clear();
    // An empty value means nothing has been asked yet, so the next build that has a message sends
    // a view request whatever the other numbers are.
    _requestedAt.reset();
    rebuild();
}

// Returns early on an unchanged range, so a host can pass the same values again without causing a
// build. An empty end counts as a value here: going from empty to set is a change.
void FlowChart::setLinkedRange(std::optional<double> from, std::optional<double> to)
{
    if (from == _kind.linkedFrom && to == _kind.linkedTo) {
        return;
    }
    _kind.linkedFrom = from;
    _kind.linkedTo = to;
    rebuild();
}

QString FlowChart::mode() const
{
    if (_controller) {
        return _kind.modeOf(_controller->settings);
    }
    return _kind.mode.value_or(QStringLiteral("heatmap"));
}

double FlowChart::barWidthFor(double plotWidth) const
{
    return _controller ? flowBarWidth(_kind, _controller->settings, plotWidth) : 3;
}

double FlowChart::depthWidthFor(double plotWidth) const
{
    return _controller ? flowDepthWidth(_kind, _controller->settings, plotWidth) : 0;
}

double FlowChart::liveGapFor(double plotWidth) const
{
    return _controller ? flowLiveGap(_kind, _controller->settings, plotWidth) : 44;
}

namespace {

// Gives no time before the first message, and the edge calculations below take that empty value as
// it is.
std::optional<qint64> messageTime(const OrderFlowController& controller)
{
    if (const auto& message = controller.message()) {
        return flowInt(models::field(*message, "at"));
    }
    return std::nullopt;
}

// The lists must match in length and order as well as in the five compared fields. _rebuild uses
// this to keep its old shared list when nothing has changed.
bool sameLargeTrades(const std::vector<FlowLargeTrade>& a, const std::vector<FlowLargeTrade>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const FlowLargeTrade& x, const FlowLargeTrade& y) {
        return x.id == y.id && x.at == y.at && x.price == y.price && x.quantity == y.quantity && x.side == y.side;
    });
}

} // namespace

// The right edge the pane has when it follows the live data. It leaves out viewedAt, which rightAt
// passes on, so _panTime can compare a panned time with it.
qint64 FlowChart::liveRightAt(double barWidth, double plotWidth) const
{
    if (!_controller) {
        return 0;
    }
    return flowLiveRightAt(_kind, _controller->settings, _controller->series, messageTime(*_controller), barWidth,
                           plotWidth);
}

qint64 FlowChart::rightAt(double barWidth, double plotWidth) const
{
    if (!_controller) {
        return 0;
    }
    return flowRightAt(_kind, _controller->settings, _controller->series, messageTime(*_controller),
                       _controller->viewedAt, barWidth, plotWidth);
}

// The viewport reset comes first, so the build that follows already uses the cleared offset and
// scale.
void FlowChart::_controllerChanged()
{
    _resetViewport();
    rebuild();
}

// Acts once for each new viewport revision. The revision is stored before rebuild(), and the
// shared crosshair is cleared last, since other users of it would otherwise keep showing a time
// from the old view.
void FlowChart::_resetViewport()
{
    if (!_controller || _controller->viewportRevision() == _viewportRevision) {
        return;
    }
    _viewportRevision = _controller->viewportRevision();
    _offset = 0;
    _scale = 1;
    _pointer.reset();
    rebuild();
    if (_crosshair) {
        _crosshair->setValue(std::nullopt);
    }
}

// The entry point for all builds; _rebuild() is not called directly elsewhere. An exception leaves
// the pane in a failed state that paintEvent shows as plain background, and the stale mark makes
// the first good paint afterwards redraw the cache. The next call clears the failure and tries
// again.
void FlowChart::rebuild()
{
    try {
        _failed = false;
        _rebuild();
    } catch (...) {
        _failed = true;
        _cacheStale = true;
        update();
    }
}

void FlowChart::_rebuild()
{
    OrderFlowController* c = _controller;
    if (!c || !c->message()) {
        // An empty box until the first message; it asks for nothing either.
        if (_frame) {
            _frame.reset();
            _painter.reset();
            _cache = QImage();
            static_cast<FlowCrosshairLayer*>(_layer)->setPainter(std::nullopt);
            update();
        }
        return;
    }
    const FlowSettings& settings = c->settings;
    const FlowSeries& series = c->series;
    const Json* message = &*c->message();
    const bool dark = ui::themeOf(this).dark;
    const QString mode = this->mode();
    const bool heatmap = mode == QLatin1String("heatmap");
    const bool footprint = mode == QLatin1String("footprint");

    const double W = FlowLayout::plotWidthOf(width());
    const double bw = barWidthFor(W);
    std::vector<FlowStrongLevel> strong = flowSelectedStrongLevels(message, settings);
    const qint64 R = rightAt(bw, W);
    // One shared empty list saves an allocation in each build and keeps the pointer the same from
    // frame to frame.
    static const auto noWalls = std::make_shared<const std::vector<FlowWall>>();
    const std::shared_ptr<const std::vector<FlowWall>> walls = settings.walls ? c->walls() : noWalls;
    // Holds only for the main pane in heatmap mode with no linked end. It decides which background
    // the frame carries: the lasting walls when true, the heat image when false.
    const bool huntView = settings.hunt && heatmap && !_kind.secondary && !_kind.linkedTo;
    const FlowHuntStudyPtr hunt = huntView ? c->hunt() : nullptr;

    // Extra prices handed to the layout along with the series. A wall counts half a heat group
    // above its price once the group is larger than 2: price 100 with group 10 gives 105, while
    // group 2 gives 100.
    std::vector<double> extra;
    if (!footprint && !_kind.linkedTo) {
        for (const FlowWall& wall : *walls) {
            extra.push_back(double(wall.price) + (series.heatGroup > 2 ? double(series.heatGroup) / 2 : 0));
        }
        if (hunt) {
            // Only the nearest level on each side is added, moved outward by the larger depth.
            // With levels above at 110 and 120 and depths 4 and 3, the price added is 114; below,
            // the highest level is lowered in the same way.
            const double depth = std::max(hunt->fullDepth, hunt->halfDepth);
            if (!hunt->above.empty()) {
                const auto lowest = std::min_element(hunt->above.begin(), hunt->above.end(),
                                                     [](const auto& a, const auto& b) { return a.price < b.price; });
                extra.push_back(lowest->price + depth);
            }
            if (!hunt->below.empty()) {
                const auto highest = std::max_element(hunt->below.begin(), hunt->below.end(),
                                                      [](const auto& a, const auto& b) { return a.price < b.price; });
                extra.push_back(highest->price - depth);
            }
        }
    }
    const bool fixedRows = !heatmap && bw >= 14;
    const double depth = depthWidthFor(W);
    const QSizeF size(this->size());

    // Centres the shown price once for each new price revision. The revision is used up even when
    // there is no price or the pane is secondary, so a price that turns up later does not make the
    // view jump.
    if (c->priceRevision() != _priceRevision) {
        _priceRevision = c->priceRevision();
        if (const auto price = c->shownPrice(); price && !_kind.secondary) {
            // Measured with offset 0 so that the result does not depend on the current pan. For a
            // range of 90 to 110, a plot 400 pixels high and a price of 105, the offset is (105 -
            // 100) * 400 / 20 = 100 pixels.
            const FlowLayout centred = FlowLayout::compute(_kind.secondary, fixedRows, extra, R, series, settings,
                                                           bw, depth, 0, _scale, size, strong);
            const double span = centred.high - centred.low;
            // An empty or infinite range would divide by zero or give a useless offset, so the old
            // offset stays.
            if (span > 0 && std::isfinite(span)) {
                _offset = (*price - (centred.low + centred.high) / 2) * centred.plot.height() / span;
            }
        }
    }
    FlowLayout layout = FlowLayout::compute(_kind.secondary, fixedRows, extra, R, series, settings, bw, depth,
                                            _offset, _scale, size, strong);
    _request(layout);
    // Must come before the frame is filled: _maybeLasting computes at once, and the frame reads
    // its threshold and walls below. _maybeHeat only starts a build when one is needed, and the
    // image kept so far serves until the new one is delivered.
    if (huntView) {
        _maybeLasting(layout);
    } else {
        _maybeHeat(layout, dark);
    }

    auto frame = std::make_shared<FlowFrame>();
    // The moment whose depth column and price are shown: the viewed time when the user has gone
    // back, otherwise the time of the series.
    const qint64 reference = c->viewedAt.value_or(series.at);
    if (layout.depthWidth > 0) {
        frame->heatColumn = series.columnAt(reference);
    }
    frame->secondary = _kind.secondary;
    frame->dark = dark;
    frame->message = message;
    frame->messageRevision = c->messageRevision();
    frame->largeBubble = c->largeBubble();
    frame->lastingThreshold = _lastingThreshold;
    frame->walls = walls;
    frame->strongLevels = std::move(strong);
    if (!_kind.secondary) {
        frame->shownTrade = c->selectedTrade();
    }
    // Settings, series and message are raw pointers into the controller, not copies. A frame, and
    // any painter that holds one, may therefore be used only while the controller and that data
    // are alive.
    frame->settings = &settings;
    frame->series = &series;
    // Joins two counters into one value that changes when either does. Bar revision 5 and heat
    // revision 2 give 5 ^ 2097152 = 2097157; below 1048576 the bar revision cannot reach the
    // shifted bits.
    frame->repaintKey = series.barRevision ^ (series.heatRevision << 20);
    frame->linkedTo = _kind.linkedTo;
    frame->mode = mode;
    // Uses the middle of the quote, so bid 100 and ask 102 give 101. Without a quote the close of
    // the newest priced bar stands in, and without that the price is left as the frame had it.
    if (const auto quote = series.quoteAt(reference)) {
        frame->referencePrice = (double(quote->bid) + double(quote->ask)) / 2;
    } else if (const FlowBarPtr priced = series.newestPriced(); priced && priced->close) {
        frame->referencePrice = *priced->close;
    }
    frame->look = flowLook(settings, c->largeBubble());
    static const auto noLasting = std::make_shared<const std::vector<FlowLastingWall>>();
    frame->lasting = huntView && _lasting ? _lasting : noLasting;
    // Copies the trades only when their content differs, so an unchanged list keeps its pointer
    // across frames.
    if (!_largeTrades || !sameLargeTrades(*_largeTrades, c->largeTrades())) {
        _largeTrades = std::make_shared<const std::vector<FlowLargeTrade>>(c->largeTrades());
    }
    frame->largeTrades = _largeTrades;
    frame->hunt = hunt;
    frame->heat = footprint || huntView ? nullptr : _heat;
    frame->pointer = _pointer;
    frame->layout = std::move(layout);

    FlowPainter painter(frame);
    // The comparison needs the previous painter, so it must run before that painter is replaced
    // below. When nothing visible has changed, the cached picture stays and no repaint is asked
    // for.
    if (!_painter || painter.shouldRepaint(*_painter)) {
        _cacheStale = true;
        update();
    }
    _painter.emplace(std::move(painter));
    _frame = frame;
    // The crosshair layer gets the new frame in every build, even when the main picture is kept,
    // so both work from the same layout.
    static_cast<FlowCrosshairLayer*>(_layer)->setPainter(FlowCrosshairPainter(frame, _crosshair));
    _placeChildren();
}

// Works out how much data the layout needs and asks for it when that differs from the last
// request; the main pane also publishes its viewport.
void FlowChart::_request(const FlowLayout& layout)
{
    OrderFlowController* c = _controller;
    const double W = layout.plot.width();
    const double bw = layout.viewport.barWidth;
    // Asks for more bars than fit, so a short pan has data ready. A plot 900 wide with bars of 9
    // shows 100, and 100 * 1.6 + 10 = 170 are requested, within limits of 3 and 300.
    const qint64 bars = qint64(std::clamp(std::ceil(std::ceil(W / bw) * 1.6 + 10), 3.0, 300.0));
    const qint64 priceRows = bw >= 56 ? 400 : bw >= 14 ? 200 : 60;
    const bool rows = bw >= 14 || (c->settings.bubbles && mode() != QLatin1String("footprint"));
    const qint64 heatColumns = qint64(std::clamp(std::round(W / 3), 60.0, 600.0));
    // Heat columns may drift by 30 before a new request, so a resize of up to about 90 pixels does
    // not cause one. _requestedAt is an optional inside an optional: the outer one is empty before
    // the first request, the inner one while the view is live.
    if (c->requestedBars != bars || c->requestedPriceRows != priceRows || c->requestedRows != rows
        || std::abs(c->requestedHeatColumns - heatColumns) > 30 || !_requestedAt || *_requestedAt != c->viewedAt) {
        _requestedAt = c->viewedAt;
        // Storing and asking notify listeners that would rebuild during this build.
        ui::postFrame(this, [this, bars, priceRows, rows, heatColumns] {
            // Read again because the controller may have been replaced or cleared between the
            // build and this call.
            if (OrderFlowController* now = _controller) {
                now->requestedBars = bars;
                now->requestedPriceRows = priceRows;
                now->requestedRows = rows;
                now->requestedHeatColumns = heatColumns;
                now->requestView();
            }
        });
    }
    if (!_kind.secondary) {
        FlowViewportHolder* holder = c->viewport();
        if (holder && !(holder->value() && *holder->value() == layout.viewport)) {
            ui::postFrame(this, [holder = QPointer<FlowViewportHolder>(holder), viewport = layout.viewport] {
                // Checked a second time because the holder may be gone or may have received this
                // viewport in the meantime; setting it again would notify listeners for nothing.
                if (holder && !(holder->value() && *holder->value() == viewport)) {
                    holder->setValue(viewport);
                }
            });
        }
    }
}

// Starts a heat image when the key for the view and look differs from that of the last finished
// one. Only one build runs at a time: a view that changes meanwhile is skipped here and picked up
// by the rebuild in _heatDone, which comes back with the newer key.
void FlowChart::_maybeHeat(const FlowLayout& layout, bool dark)
{
    if (mode() == QLatin1String("footprint")) {
        return;
    }
    const OrderFlowController& c = *_controller;
    const FlowSeries& series = c.series;
    const FlowSettings& settings = c.settings;
    const qint64 s = series.heatSpan;
    const qint64 leftAt = layout.viewport.leftAt();
    const qint64 rightAt = layout.viewport.rightAt;
    const QString key = flowHeatKey(series, leftAt, rightAt, layout.low, layout.high, settings.contrast,
                                    settings.intensity, settings.minDepth, dark);
    if (key == _heatKey || _heatBusy) {
        return;
    }
    _heatBusy = true;
    ++_heatBuilds;
    // The image reaches half the visible price range past each edge, so 100 to 120 is built as 90
    // to 130. In time it starts eight heat spans before the left edge and ends one after the
    // right, which leaves some picture to show while a pan waits for the next build.
    const double half = (layout.high - layout.low) * 0.5;
    workspace::AsyncStep::start(
        _buildHeat(QPointer<FlowChart>(this), _heatGeneration, key,
                   flowBuildHeat(series, flowSub(leftAt, flowMul(8, s)), flowAdd(rightAt, s), dark, layout.low - half,
                                 layout.high + half, settings.contrast, settings.intensity, settings.minDepth)));
}

// Holds the pane by a guarded pointer because it may be deleted during the wait. A failed build
// still goes on to _heatDone with no image; if it stopped here, the busy flag would stay set and
// no further image would start.
QCoro::Task<void> FlowChart::_buildHeat(QPointer<FlowChart> self, int generation, QString key,
                                        QCoro::Task<FlowHeatImagePtr> build)
{
    FlowHeatImagePtr image;
    try {
        image = co_await std::move(build);
    } catch (...) {
        image = nullptr;
    }
    if (!self) {
        co_return; // the pane is gone: the image goes with this frame
    }
    self->_heatDone(generation, key, std::move(image));
}

// The generation is checked before anything is written, since a late result of an old series must
// not clear the flag of a newer build. The key is stored even with a null image, so a failing view
// is not tried again until its key changes.
void FlowChart::_heatDone(int generation, const QString& key, FlowHeatImagePtr image)
{
    if (generation != _heatGeneration) {
        return;
    }
    _heatBusy = false;
    _heat = std::move(image);
    _heatKey = key;
    rebuild();
}

// Recomputes the walls only when the heat data changes or an edge enters another block of four
// heat spans. With span 1000 a block is 4000, so a left edge moving from 8500 to 9900 stays in
// block 2. The minimum of 1 keeps the division from hitting zero.
void FlowChart::_maybeLasting(const FlowLayout& layout)
{
    const FlowSeries& series = _controller->series;
    const qint64 span = std::max<qint64>(series.heatSpan, 1);
    const qint64 leftAt = layout.viewport.leftAt();
    const qint64 rightAt = layout.viewport.rightAt;
    const qint64 quantum = flowMul(4, span);
    const QString key = QStringList{QString::number(series.heatRevision), QString::number(series.heatGroup),
                                    QString::number(leftAt / quantum), QString::number(rightAt / quantum)}
                            .join(QLatin1Char(':'));
    if (key == _lastingKey) {
        return;
    }
    _lastingKey = key;
    // The search starts one view width before the left edge: with edges at 1000 and 1600 it begins
    // at 400, so walls that began before the visible part are taken into account.
    auto [threshold, walls] = flowLastingWalls(series, flowSub(leftAt, flowSub(rightAt, leftAt)), flowAdd(rightAt, span));
    _lastingThreshold = threshold;
    _lasting = std::make_shared<const std::vector<FlowLastingWall>>(std::move(walls));
}

void FlowChart::_zoom(double factor, double baseWidth)
{
    _controller->settings.setWidthFor(mode(), factor * baseWidth);
}

// Positive pixels move back in time: 20 pixels with bars 10 wide and a timeframe of 60 go back
// 120. Reaching the live edge clears viewedAt, so the view follows new data again; the negated
// comparison sends a NaN the same way.
void FlowChart::_panTime(double pixels, double barWidth, double plotWidth)
{
    OrderFlowController& c = *_controller;
    const qint64 live = liveRightAt(barWidth, plotWidth);
    const double base = double(c.viewedAt.value_or(live));
    const double t = base - pixels / barWidth * double(c.settings.timeframe);
    if (!(t < double(live))) {
        c.viewedAt.reset();
    } else {
        c.viewedAt = flowTruncate(std::round(t));
    }
}

// Prefers the width in the current frame, so a pinch starts from what is on screen.
double FlowChart::_barWidthNow() const
{
    return _frame ? _frame->layout.viewport.barWidth : barWidthFor(FlowLayout::plotWidthOf(width()));
}

std::optional<double> FlowChart::_timeAt(double x) const
{
    if (!_frame) {
        return std::nullopt;
    }
    return _frame->layout.timeAt(x);
}

// The rebuild comes first, so the time is read from the layout now shown. Over the price axis the
// pointer is kept but the shared time is cleared, because no bar lies there.
void FlowChart::point(QPointF position)
{
    _pointer = position;
    rebuild();
    if (_crosshair) {
        const bool rightOfPlot = _frame && position.x() > _frame->layout.plot.right();
        _crosshair->setValue(rightOfPlot ? std::nullopt : _timeAt(position.x()));
    }
}

void FlowChart::_clearPointer()
{
    _pointer.reset();
    if (_crosshair) {
        _crosshair->setValue(std::nullopt);
    }
    rebuild();
}

void FlowChart::_scaleStart(const ui::ChartScaleDetails& details)
{
    _startWidth = _barWidthNow();
    _lastFocal = details.focalPoint;
}

// One pointer pans and two or more change the bar width. A pane with a linked end keeps its time
// and moves only in price. Pan steps are measured from the last focal point, but the pinch scale
// counts from the start: a start width of 8 at scale 1.5 gives 12.
void FlowChart::_scaleUpdate(const ui::ChartScaleDetails& details)
{
    try {
        if (!_controller || !_frame) {
            return;
        }
        const double W = _frame->layout.plot.width();
        const double bw = _frame->layout.viewport.barWidth;
        if (details.pointerCount < 2) {
            const QPointF moved = details.focalPoint - _lastFocal;
            if (!_kind.linkedTo) {
                _panTime(moved.x(), bw, W);
            }
            _offset += moved.y();
        } else {
            _controller->settings.setWidthFor(mode(), _startWidth * details.scale);
        }
        _lastFocal = details.focalPoint;
        rebuild();
        if (_crosshair) {
            _crosshair->setValue(_timeAt(details.focalPoint.x()));
        }
    } catch (...) {
    }
}

// The controller is told once, when the gesture ends, instead of at every step.
void FlowChart::_scaleEnd()
{
    try {
        if (_controller) {
            _controller->markChanged();
        }
    } catch (...) {
    }
}

// Relies on event() having checked the controller. The steps are multiplied together, so two steps
// of 0.1 give 1.21, applied to the width at the start of the gesture. Gesture types not handled
// here return before the event is accepted.
void FlowChart::_nativeGesture(QNativeGestureEvent* event)
{
    switch (event->gestureType()) {
    case Qt::BeginNativeGesture:
        _startWidth = _barWidthNow();
        _pinchScale = 1;
        break;
    case Qt::ZoomNativeGesture:
        // The touchpad reports each step's change of scale.
        _pinchScale *= 1 + event->value();
        _controller->settings.setWidthFor(mode(), _startWidth * _pinchScale);
        rebuild();
        if (_crosshair) {
            _crosshair->setValue(_timeAt(event->position().x()));
        }
        break;
    case Qt::EndNativeGesture:
        _controller->markChanged();
        break;
    default:
        return;
    }
    event->accept();
}

// The exponential makes equal drags up and down cancel out within the limits: 100 pixels down
// multiply the scale by about 1.82, and 100 up divide it by the same.
void FlowChart::_stripDrag(double dy)
{
    _scale = std::clamp(_scale * std::exp(0.006 * dy), minScale, maxScale);
    rebuild();
}

void FlowChart::_stripReset()
{
    _offset = 0;
    _scale = 1;
    rebuild();
}

// The strip is raised above the crosshair layer. resizeEvent calls this as well, because a build
// without a message returns before placing anything; the fallback rectangle covers that case.
void FlowChart::_placeChildren()
{
    _layer->setGeometry(rect());
    const QRectF plot = _frame ? _frame->layout.plot
                               : QRectF(0, 0, FlowLayout::plotWidthOf(width()), height());
    _strip->setGeometry(QRectF(plot.right(), plot.top(), FlowLayout::axisWidth, plot.height()).toRect());
    _strip->raise();
}

// Native gestures are consumed even before the first message. A palette or style change rebuilds
// because the frame and the heat key carry the dark flag. Exceptions stop here, since Qt does not
// support them passing through its event loop.
bool FlowChart::event(QEvent* event)
{
    try {
        if (event->type() == QEvent::NativeGesture) {
            if (_controller && _controller->message()) {
                _nativeGesture(static_cast<QNativeGestureEvent*>(event));
            }
            return true;
        }
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
            rebuild();
        }
        return QWidget::event(event);
    } catch (...) {
        return true;
    }
}

void FlowChart::paintEvent(QPaintEvent*)
{
    try {
        QPainter painter(this);
        if (_failed) {
            painter.fillRect(rect(), FlowPainter::background(ui::themeOf(this).dark));
            return;
        }
        if (!_painter) {
            return;
        }
        const qreal ratio = devicePixelRatioF();
        // The cache is sized in device pixels to stay sharp: 400 by 300 at a ratio of 1.5 becomes
        // 600 by 450. Setting the ratio on the image lets the painter keep using the widget's own
        // coordinates.
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        if (_cacheStale || _cache.size() != pixels) {
            if (_cache.size() != pixels) {
                _cache = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            }
            _cache.setDevicePixelRatio(ratio);
            // The painting covers the pane with its background: an opaque
            // cache is copied in as it is, every crosshair move.
            _cache.fill(FlowPainter::background(ui::themeOf(this).dark));
            QPainter cached(&_cache);
            _painter->paint(cached, size());
            _cacheStale = false;
        }
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, _cache);
    } catch (...) {
    }
}

void FlowChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    rebuild();
    _placeChildren();
}

void FlowChart::wheelEvent(QWheelEvent* event)
{
    try {
        if (!_controller || !_frame) {
            event->ignore();
            return;
        }
        // Amounts as a scroll view counts them: positive down and right.
        const QPointF raw = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) : QPointF(event->pixelDelta());
        const double dx = -raw.x();
        const double dy = -raw.y();
        const double W = _frame->layout.plot.width();
        const double bw = _frame->layout.viewport.barWidth;
        if (event->modifiers() & Qt::ShiftModifier) {
            // Some platforms turn a Shift wheel into a horizontal one.
            _panTime(-(dy != 0 ? dy : dx), bw, W);
        } else if (std::abs(dx) > std::abs(dy)) {
            _panTime(-dx, bw, W);
        } else {
            _zoom(std::exp(-0.0015 * dy), bw);
        }
        rebuild();
        _controller->markChanged();
        event->accept();
    } catch (...) {
    }
}

// Follows the pointer only while no button is held; moves during a drag are left to the gesture
// handlers.
void FlowChart::mouseMoveEvent(QMouseEvent* event)
{
    try {
        if (event->buttons() == Qt::NoButton) {
            point(event->position());
        }
    } catch (...) {
    }
}

void FlowChart::leaveEvent(QEvent* event)
{
    try {
        _clearPointer();
    } catch (...) {
    }
    QWidget::leaveEvent(event);
}

} // namespace velk::order_flow

#include "moc_flow_chart.cpp"
