// The chart view's drawing operations: from a pointer position to chart terms
// (part, hit, anchor), creating drawings by taps, drags and strokes, dragging
// stored drawings, typing a text on the chart and the drawing menu. All run
// on the UI thread; the two that wait (the settings panel and the menu)
// re-check after their wait that the chart, its generation and the very
// drawing object are still the ones they started with.

#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"

#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/core/native_chart/drawings/position_plan.h"
#include "workspace/core/native_chart/profiles/profile_settings.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_time.h"
#include "workspace/core/service/async_step.h"
#include "workspace/ui/native_chart_candidate/scene/native_scene.h"
#include "workspace/ui/native_drawing_style/native_drawing_style.h"
#include "workspace/ui/native_live_positions/live_position_layer.h"
#include "workspace/ui/view/post_frame.h"

#include <QLineF>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velk::ui {

using workspace::ChartError;
using workspace::NativeAnchor;
using workspace::NativeDrawing;
using workspace::NativeDrawingHit;
using workspace::NativeDrawingRef;

namespace drawing_ops_detail {

// Pointer reach of a handle, a vertex double tap and a polyline's first vertex.
constexpr double drawingOpsTouchReach = 14;
// The magnet's reach around a bar's open, high, low and close.
constexpr double drawingOpsMagnetReach = 12;
// The text-size handle's reach with a mouse (this build has no touch form).
constexpr double drawingOpsTextHandleReach = 12;
// The longest gap between two taps that still counts as a double tap, which ends a path or
// polyline in placeDrawingAnchor.
constexpr qint64 drawingOpsDoubleTapMs = 350;
// A draft that holds this many anchors ignores further taps, but it can still be finished.
constexpr qsizetype drawingOpsMaxAnchors = 2048;
// Reaching this count does not end a live stroke: addFreehandPoint drops every second point and
// goes on with a coarser step.
constexpr qsizetype drawingOpsMaxStrokePoints = 4000;
// The count that liveStrokeAnchors thins a finished stroke towards, after simplification.
constexpr qsizetype drawingOpsStoredStrokePoints = 2000;
// The handle that a new position plan is dragged by while it is being drawn out.
constexpr int drawingOpsPositionWidthHandle = 3;

// The bar whose open time is nearest to `time`; ties go to the later bar
// when `later`, else to the earlier one. Bars are in time order.
qsizetype drawingOpsNearestBar(const workspace::BarList& bars, double time, bool later)
{
    // Finds the first bar that opens at or after `time`, so the nearest bar is either this one or
    // the one before it. With bars at 100 and 200, a time of 150 is 50 from both, and `later`
    // picks index 1, otherwise index 0. An empty list also returns 0, so callers must check for
    // bars before they index with the result.
    const auto upper = std::lower_bound(bars.begin(), bars.end(), time,
                                        [](const workspace::Bar& bar, double t) { return bar.time() < t; });
    const qsizetype after = upper - bars.begin();
    if (after <= 0) {
        return 0;
    }
    if (after >= bars.size()) {
        return bars.size() - 1;
    }
    const double before = time - bars[after - 1].time();
    const double ahead = bars[after].time() - time;
    if (before < ahead) {
        return after - 1;
    }
    if (ahead < before) {
        return after;
    }
    return later ? after : after - 1;
}

// Compares by drawing id and handle, not by object, so a drawing replaced under its own id still
// counts as the same hover. Two empty hits are equal. chartCursor looks the drawing up again
// because of this.
bool drawingOpsSameHit(const std::optional<NativeDrawingHit>& a, const std::optional<NativeDrawingHit>& b)
{
    if (!a || !b) {
        return !a && !b;
    }
    return a->drawing->id() == b->drawing->id() && a->handle == b->handle;
}

bool drawingOpsFinite(QPointF point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

// Keeps a drag that leaves the plot on its edge, so the anchors made from it stay within the
// visible times and prices.
QPointF drawingOpsClampToPlot(QPointF point, const NativeChartGeometry& geometry)
{
    return {std::clamp(point.x(), 0.0, geometry.plotWidth()), std::clamp(point.y(), 0.0, geometry.plotHeight())};
}

// Runs the settings panel of `found` and applies its answer when the chart,
// its generation and the drawing object are still the ones it was opened on.
QCoro::Task<void> drawingOpsEditRun(QPointer<NativeChartCandidateState> self, NativeDrawingRef found,
                                    std::shared_ptr<NativeDrawingDialogs> dialogs, NativeDrawingRef shown,
                                    std::optional<double> barInterval, std::function<double(double)> barIndexAtTime,
                                    int generation)
{
    // `shown` is the upgraded form handed to the panel, while `found` is the stored object and is
    // kept only for the identity check after the wait.
    NativeDrawingRef result = co_await dialogs->editDrawing(std::move(shown), barInterval, std::move(barIndexAtTime));
    // The state may be destroyed while the panel is open, so `self` is tested before anything is
    // read through it. A null result leaves the drawing as it was.
    if (!result || !self || !self->mounted || self->generation != generation || !self->drawings.contains(found)) {
        co_return;
    }
    try {
        self->replaceDrawing(result);
    } catch (const ChartError& error) {
        self->statusMessage = error.message();
        self->rebuild();
    }
}

// A new price note is stored only when its settings return a drawing.
QCoro::Task<void> drawingOpsPriceNoteRun(QPointer<NativeChartCandidateState> self,
                                        std::shared_ptr<NativeDrawingDialogs> dialogs, NativeDrawingRef drawing,
                                        std::optional<double> barInterval, std::function<double(double)> barIndexAtTime,
                                        int generation)
{
    // There is no check against the stored list as in drawingOpsEditRun, because this drawing has
    // not been stored yet.
    NativeDrawingRef result = co_await dialogs->editDrawing(std::move(drawing), barInterval, std::move(barIndexAtTime));
    if (!result || !self || !self->mounted || self->generation != generation) {
        co_return;
    }
    try {
        self->selectedDrawingId = result->id();
        // The change is made on a copy of the list, which commitDrawings then receives whole;
        // `drawings` is not edited in place here.
        QList<NativeDrawingRef> list = self->drawings;
        list.append(result);
        self->commitDrawings(list);
    } catch (const ChartError& error) {
        self->statusMessage = error.message();
        self->rebuild();
    }
}

// Offers edit, lock, duplicate and, where allowed, delete for the drawing under the pointer. The
// lock label and the toggle below both read `hit`, which is sound because the choice is applied
// only while that same object is still stored.
QCoro::Task<void> drawingOpsMenuRun(QPointer<NativeChartCandidateState> self,
                                    std::shared_ptr<NativeDrawingDialogs> dialogs, NativeDrawingRef hit,
                                    QPoint globalPosition, int generation)
{
    QList<PopupMenuItem> items{
        {.value = QStringLiteral("edit"), .text = QStringLiteral("Edit drawing")},
        {.value = QStringLiteral("lock"),
         .text = hit->locked() ? QStringLiteral("Unlock drawing") : QStringLiteral("Lock drawing")},
        {.value = QStringLiteral("copy"), .text = QStringLiteral("Duplicate drawing")},
    };
    // Delete is left out when either the drawing's own lock or the palette's lock for all drawings
    // is on.
    if (!hit->locked() && !self->palette.lockDrawings()) {
        items.append(PopupMenuItem{.value = QStringLiteral("delete"), .text = QStringLiteral("Delete drawing")});
    }
    const std::optional<QString> choice = co_await dialogs->chooseFromMenu(globalPosition, std::move(items));
    // By identity: a drawing replaced meanwhile, even under its own id, is
    // not the one the member chose for.
    if (!choice || !self || !self->mounted || self->generation != generation || !self->drawings.contains(hit)) {
        co_return;
    }
    try {
        if (*choice == u"edit") {
            // This is a second wait, for as long as the settings panel is open, and the chart may
            // go away during it. That is why the catch block below tests `self` again.
            co_await self->editDrawing(hit);
        } else if (*choice == u"lock") {
            self->replaceDrawing(hit->copyWith({.locked = !hit->locked()}));
        } else if (*choice == u"copy") {
            // The duplicate needs a fresh id, since selection, lookup and deletion all go by id.
            // It becomes the selected drawing.
            NativeDrawingRef copy = hit->copyWith({.id = self->newDrawingId()});
            self->selectedDrawingId = copy->id();
            QList<NativeDrawingRef> list = self->drawings;
            list.append(copy);
            self->commitDrawings(list);
        } else if (*choice == u"delete") {
            QList<NativeDrawingRef> list;
            for (const NativeDrawingRef& drawing : self->drawings) {
                if (drawing->id() != hit->id()) {
                    list.append(drawing);
                }
            }
            self->commitDrawings(list);
        }
    } catch (const ChartError& error) {
        if (self) {
            self->statusMessage = error.message();
            self->rebuild();
        }
    }
}

} // namespace drawing_ops_detail

using namespace drawing_ops_detail;

// These tools open the on-chart text editor once their anchors are placed, instead of being stored
// at once. Only some of them start with a default text; finishDrawing has its own shorter list for
// that.
bool isNativeTextLikeTool(QStringView tool)
{
    return tool == u"text" || tool == u"anchored_text" || tool == u"note" || tool == u"anchored_note"
           || tool == u"balloon" || tool == u"comment" || tool == u"text_note" || tool == u"signpost"
           || tool == u"callout";
}

// Anchors of these tools sit on a bar's time and close whether the magnet is on or not, and the
// drawings get a fainter fill.
bool isNativeVolumeTool(QStringView tool)
{
    return tool == u"anchored_vwap" || tool == u"fixed_range_volume_profile" || tool == u"anchored_volume_profile";
}

// These tools take any number of taps from two up. A double tap or the context menu ends them, and
// a polyline also ends with a tap on its first vertex.
bool isNativeVertexTool(QStringView tool)
{
    return tool == u"path" || tool == u"polyline";
}

// One tap or one drag makes the whole plan, so these tools do not go through the draft anchors.
bool isNativePositionTool(QStringView tool)
{
    return tool == u"long_position" || tool == u"short_position";
}

// --- Pointer terms.

QPointF NativeChartCandidateState::chartPoint(QPointF local, const NativeChartGeometry& geometry) const
{
    // Moves only x, so that 0 is the plot's left edge; y is already counted from the top. The hit,
    // part and anchor methods below work in these coordinates.
    return {local.x() - geometry.plotLeft(), local.y()};
}

NativeChartPart NativeChartCandidateState::partAt(QPointF point, const NativeChartGeometry& geometry)
{
    // The sides are tested before the bottom, so the corner beside the time scale counts as price.
    // With a plot of 800 by 500, (820, 510) is price, (400, 500) is time and (400, 499) is plot.
    if (point.x() < 0 || point.x() >= geometry.plotWidth()) {
        return NativeChartPart::price;
    }
    if (point.y() >= geometry.plotHeight()) {
        return NativeChartPart::time;
    }
    return NativeChartPart::plot;
}

workspace::NativeDrawingViewport NativeChartCandidateState::drawingViewport(const NativeChartGeometry& g)
{
    // Starts from the geometry's own fields and adds what drawings need beyond it: text measuring,
    // price format, bars, the volume cache, forecast bars and the present time. It is built anew
    // on each call, so it reflects the current configuration.
    workspace::NativeDrawingViewportFields fields = g.drawingViewportFields();
    fields.measureText = [](const QString& text, double size) { return measureNativeDrawingText(text, size); };
    const int precision = _configuration.options().precision;
    fields.formatPrice = [precision](double price) { return QString::number(price, 'f', precision); };
    fields.bars = _configuration.bars();
    // This points into the chart state, so the viewport must not outlive it.
    fields.volumeCache = &volumeDrawingCache;
    fields.dataKey = _configuration.dataRevision();
    fields.forecastBars = *nativeForecastBars(_configuration.bars(), _configuration.timeframe());
    // Milliseconds are what projection compares; finer digits would only
    // make equal moments differ.
    const qint64 micros = now->now().toMSecsSinceEpoch() * 1000;
    // The result is in seconds with three decimals: 1700000000123 milliseconds become
    // 1700000000.123.
    fields.now = double(micros / 1000) / 1000;
    // A timeframe without a known length in seconds leaves the interval unset rather than zero.
    if (const std::optional<qint64> seconds = workspace::nativeChartIntervalSeconds(_configuration.timeframe())) {
        fields.barIntervalSeconds = double(*seconds);
    }
    return workspace::NativeDrawingViewport(std::move(fields));
}

std::optional<NativeDrawingHit> NativeChartCandidateState::drawingHit(QPointF point, const NativeChartGeometry& g)
{
    // Hidden drawings cannot be hit, and a pointer position that is not finite never reaches the
    // shape tests.
    if (palette.hideDrawings() || !drawingOpsFinite(point)) {
        return std::nullopt;
    }
    // Names what a shape depends on besides the drawing itself. Anything new that changes how
    // drawings are projected belongs in this key too, or the lookup could not tell an outdated
    // shape from a current one.
    const NativeDrawingHitKey key{.layout = g.layoutKey(),
                                  .bars = _configuration.bars(),
                                  .dataRevision = _configuration.dataRevision(),
                                  .timeframe = _configuration.timeframe(),
                                  .precision = _configuration.options().precision};
    const workspace::NativeDrawingViewport viewport = drawingViewport(g);
    drawingHitCache.trim(drawings.size());
    // The shape callback holds references to the local viewport and key, so it may be used only
    // during this call. The selected id goes along so that the hit test knows which drawing is
    // selected.
    return workspace::hitNativeDrawings(
        drawings, viewport, point, selectedDrawingId,
        [this, &viewport, &key](const workspace::NativeDrawingRef& drawing) {
            return drawingHitCache.shape(drawing, viewport, key);
        });
}

NativeAnchor NativeChartCandidateState::drawingAnchor(QPointF point, const NativeChartGeometry& g,
                                                      const std::optional<QString>& drawingTool) const
{
    // When a stored drawing is dragged the active tool is the cursor, so the caller passes the
    // drawing's own tool to have its anchor rules applied.
    const QString& chosen = drawingTool ? *drawingTool : tool;
    const workspace::BarList& bars = g.bars();
    if (!bars.isEmpty() && isNativeVolumeTool(chosen)) {
        // The pointer's height is ignored here: the price is the bar's close. Halfway between two
        // bars the earlier one wins, whereas the magnet below prefers the later one.
        const workspace::Bar& bar = bars[drawingOpsNearestBar(bars, g.time(point.x()), false)];
        return {bar.time(), bar.close()};
    }
    if (!bars.isEmpty() && palette.magnet()) {
        const double t = g.time(point.x());
        const workspace::Bar& bar = bars[drawingOpsNearestBar(bars, t, true)];
        double snapped = bar.open();
        double distance = std::abs(g.y(snapped) - point.y());
        for (const double price : {bar.high(), bar.low(), bar.close()}) {
            const double d = std::abs(g.y(price) - point.y());
            // Equal distances go to the price tested last, in the order open, high, low, close.
            // With the open at y 100, the high at y 90 and the pointer at y 95, both are 5 away
            // and the high is taken.
            if (d <= distance) {
                snapped = price;
                distance = d;
            }
        }
        // Both directions must be within reach. A bar 10 pixels aside with a price 9 pixels away
        // snaps; a bar 13 pixels aside does not, even if the price matches exactly. Otherwise the
        // pointer's own time and price are used.
        if (std::abs(g.x(bar.time()) - point.x()) <= drawingOpsMagnetReach && distance <= drawingOpsMagnetReach) {
            return {bar.time(), snapped};
        }
        return {t, g.price(point.y())};
    }
    return {g.time(point.x()), g.price(point.y())};
}

std::optional<NativeTextResizeHit> NativeChartCandidateState::textResizeAt(QPointF point, const NativeChartGeometry& g)
{
    // The handle exists only for the selected drawing, under the cursor tool, while drawings are
    // shown and unlocked. Hover and drag start both ask here, so the cursor shape and the drag
    // agree.
    if (tool != u"cursor" || palette.lockDrawings() || palette.hideDrawings() || !selectedDrawingId) {
        return std::nullopt;
    }
    const auto found = std::find_if(drawings.cbegin(), drawings.cend(), [&](const NativeDrawingRef& drawing) {
        return drawing->id() == *selectedDrawingId;
    });
    if (found == drawings.cend() || (*found)->locked() || !(*found)->visible()) {
        return std::nullopt;
    }
    std::optional<QRectF> box;
    try {
        box = workspace::nativeDrawingTextBox(**found, drawingViewport(g));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A box with a NaN edge would give a NaN distance, and NaN is never greater than the reach, so
    // without this test the handle would seem to be under the pointer everywhere.
    if (!box || !std::isfinite(box->left()) || !std::isfinite(box->top()) || !std::isfinite(box->right())
        || !std::isfinite(box->bottom())) {
        return std::nullopt;
    }
    const QPointF handle = workspace::nativeDrawingTextResizeHandle(*box);
    if (QLineF(handle, point).length() > drawingOpsTextHandleReach) {
        return std::nullopt;
    }
    // The box corner and the handle are returned as they were at the press; the resize drag
    // measures the new text size from these two points.
    return NativeTextResizeHit{*found, box->topLeft(), handle};
}

bool NativeChartCandidateState::canEditTextOnChart(const NativeDrawing& drawing) const
{
    // Either lock or hidden drawings rule out typing on the chart, and tools without on-chart text
    // are never edited this way.
    return isNativeTextLikeTool(drawing.tool()) && !drawing.locked() && !palette.lockDrawings()
           && !palette.hideDrawings();
}

QCoro::Task<void> NativeChartCandidateState::editDrawing(NativeDrawingRef drawing)
{
    // Runs before the lookup because ending the text edit may store a new object under the same
    // id. The loop below then finds the current one, not the caller's older copy.
    endTextEdit(true);
    if (!drawing) {
        // This method is not a coroutine: its checks run at once, and when there is nothing to
        // edit it still has to return a task, so it returns one that finishes immediately.
        return []() -> QCoro::Task<void> { co_return; }();
    }
    NativeDrawingRef found;
    for (const NativeDrawingRef& current : drawings) {
        if (current->id() == drawing->id()) {
            found = current;
            break;
        }
    }
    if (!found || !drawingDialogs) {
        return []() -> QCoro::Task<void> { co_return; }();
    }
    std::optional<double> barInterval;
    if (const std::optional<qint64> seconds = workspace::nativeChartIntervalSeconds(_configuration.timeframe())) {
        barInterval = double(*seconds);
    }
    std::function<double(double)> barIndexAtTime;
    try {
        // Only the function from time to bar index is taken from this geometry, so a fixed nominal
        // size serves and the panel does not depend on the chart's real size.
        const NativeChartGeometry nominal(_configuration.bars(), *view, QSizeF(100, 100),
                                          std::make_shared<const workspace::NativeChartAppearance>(appearance),
                                          _configuration.options().precision);
        barIndexAtTime = nominal.barIndexAtTimeFunction();
    } catch (const std::exception&) {
        // The panel counts bars by the drawing's own interval then.
    }
    NativeDrawingRef shown = workspace::upgradeNativeDrawingGeometry(found);
    return drawingOpsEditRun(QPointer<NativeChartCandidateState>(this), found, drawingDialogs, std::move(shown),
                             barInterval, std::move(barIndexAtTime), generation);
}

// --- Hover and cursor.

void NativeChartCandidateState::hoverChart(QPointF local, const NativeChartGeometry& g)
{
    const QPointF point = chartPoint(local, g);
    // The crosshair follows each move, even when the rest of the hover state is unchanged and the
    // method returns early below.
    crosshair->setPoint(point);
    const NativeChartPart part = partAt(point, g);
    const bool cursorTool = tool == u"cursor";
    std::optional<NativeDrawingHit> hit;
    bool onHandle = false;
    try {
        if (cursorTool && part == NativeChartPart::plot) {
            hit = drawingHit(point, g);
        }
        // No tool check is needed here, since textResizeAt finds nothing under any tool but the
        // cursor.
        onHandle = part == NativeChartPart::plot && textResizeAt(point, g).has_value();
    } catch (const std::exception&) {
        // A drawing the hit test cannot read counts as no drawing under the pointer.
    }
    // Skips the rebuild when part, handle and hit are all as before. A drawing tool with anchors
    // already placed never takes this way out, because its preview line has to follow the pointer.
    if (part == hoverPart && onHandle == hoverOnHandle && drawingOpsSameHit(hit, hoverHit)
        && (cursorTool || draftAnchors.isEmpty())) {
        // Nothing painted changes, but the first anchor placed next must find
        // the pointer's anchor current for the placement preview.
        if (!cursorTool) {
            hoverAnchor = part == NativeChartPart::plot ? std::optional(drawingAnchor(point, g)) : std::nullopt;
        }
        return;
    }
    hoverPart = part;
    hoverOnHandle = onHandle;
    hoverHit = hit;
    // With a drawing tool active the pointer moves the painted preview, so the paint revision must
    // advance. With the cursor tool a rebuild is enough.
    if (!cursorTool) {
        ++paintRevision;
    }
    if (part == NativeChartPart::plot && !cursorTool) {
        hoverAnchor = drawingAnchor(point, g);
    } else {
        hoverAnchor.reset();
    }
    rebuild();
}

void NativeChartCandidateState::exitChart()
{
    // The crosshair is cleared in any case, while the rebuild happens only if some hover state was
    // left to clear.
    crosshair->setPoint(std::nullopt);
    if (hoverHit || hoverAnchor || hoverOnHandle) {
        hoverHit.reset();
        hoverAnchor.reset();
        hoverOnHandle = false;
        ++paintRevision;
        rebuild();
    }
}

Qt::CursorShape NativeChartCandidateState::chartCursor() const
{
    // The order matters: the scales come first, then the text handle of the selected drawing, and
    // only then the drawing under the pointer.
    if (hoverPart == NativeChartPart::price) {
        return Qt::SizeVerCursor;
    }
    if (hoverPart == NativeChartPart::time) {
        return Qt::SizeHorCursor;
    }
    if (hoverOnHandle) {
        return Qt::SizeFDiagCursor;
    }
    if (tool != u"cursor" || !hoverHit || palette.lockDrawings()) {
        return Qt::CrossCursor;
    }
    // The hover keeps the drawing it found; a lock or unlock since then shows
    // on the drawing stored under its id.
    NativeDrawingRef hovered = hoverHit->drawing;
    for (const NativeDrawingRef& drawing : drawings) {
        if (drawing->id() == hovered->id()) {
            hovered = drawing;
            break;
        }
    }
    if (hovered->locked()) {
        return Qt::CrossCursor;
    }
    // A freehand drawing always moves as a whole, as beginDrawingDrag ignores its handle, so it
    // shows the move cursor even over a vertex.
    if (!hoverHit->handle || workspace::isNativeFreehandTool(hoverHit->drawing->tool())) {
        return Qt::SizeAllCursor;
    }
    return Qt::SizeFDiagCursor;
}

// --- Creation.

QString NativeChartCandidateState::newDrawingId()
{
    // The sequence number keeps ids apart when two drawings are made within the same clock
    // reading. A clock at 5000 milliseconds and a sequence of 7 give drawing-5000000-7.
    qint64 micros = 0;
    if (_services.clock) {
        micros = _services.clock->nowMillis() * 1000;
    } else {
        micros = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    }
    const QString id = QStringLiteral("drawing-") + QString::number(micros) + QStringLiteral("-")
                       + QString::number(idSequence);
    ++idSequence;
    return id;
}

NativeDrawingRef NativeChartCandidateState::newPositionAt(QPointF point, const NativeChartGeometry& g)
{
    const NativeAnchor entry = drawingAnchor(point, g);
    const double span = std::abs(g.high() - g.low());
    std::optional<qint64> seconds = workspace::nativeChartIntervalSeconds(_configuration.timeframe());
    // A timeframe without a fixed length falls back to the bar spacing that the geometry reports.
    const double barSeconds = seconds ? double(*seconds) : g.barSeconds();
    // A narrow zoom still gives the plan room to read.
    const double width = 0.28 * std::max(10.0, g.visibleBars()) * barSeconds;
    // Reads the active tool to choose long or short, so callers must call this before they set the
    // tool back to the cursor. The price distance is 12 percent of the geometry's price span: 6
    // for a span of 50.
    return workspace::createNativePositionDrawing(entry, newDrawingId(), tool, 0.12 * span, width);
}

void NativeChartCandidateState::placeDrawingAnchor(QPointF point, const NativeChartGeometry& g)
{
    // Freehand tools are drawn by dragging only, so a tap with one of them places nothing.
    if (tool == u"cursor" || workspace::isNativeFreehandTool(tool) || !drawingOpsFinite(point)) {
        return;
    }
    try {
        const NativeAnchor anchor = drawingAnchor(point, g);
        noteUserEdit();
        if (isNativePositionTool(tool)) {
            // Written as a negated comparison so that a NaN price is refused together with zero
            // and negative ones.
            if (!(anchor.price() > 0)) {
                return;
            }
            NativeDrawingRef position = newPositionAt(point, g);
            selectedDrawingId = position->id();
            draftAnchors.clear();
            resetDraftTap();
            if (!palette.stayInDrawingMode()) {
                tool = QStringLiteral("cursor");
            }
            statusMessage.reset();
            QList<NativeDrawingRef> list = drawings;
            list.append(position);
            commitDrawings(list);
            return;
        }
        if (isNativeVertexTool(tool)) {
            // The elapsed time of the clock service is preferred. The fallback is wall time, which
            // can be set back, so the double tap test also requires that the last tap is not later
            // than this one.
            const qint64 stamp = _services.clock ? _services.clock->elapsedMillis() : QDateTime::currentMSecsSinceEpoch();
            // The second tap of a double tap adds no anchor; it ends the shape with the anchors
            // already there. Taps at 1000 and 1300 milliseconds, 5 pixels apart, qualify once two
            // anchors are placed.
            if (draftAnchors.size() >= 2 && lastDraftTapTime && lastDraftTapPosition && *lastDraftTapTime <= stamp
                && stamp - *lastDraftTapTime <= drawingOpsDoubleTapMs
                && QLineF(*lastDraftTapPosition, point).length() <= drawingOpsTouchReach) {
                finishDrawing();
                return;
            }
            if (tool == u"polyline" && draftAnchors.size() >= 3) {
                // The first vertex is projected again with the present geometry, so the closing
                // tap is measured against where the vertex is now, even after a pan or zoom. The
                // tap closes the shape and adds no anchor.
                const QPointF first(g.x(draftAnchors.first().time()), g.y(draftAnchors.first().price()));
                if (QLineF(first, point).length() <= drawingOpsTouchReach) {
                    finishDrawing(true);
                    return;
                }
            }
            lastDraftTapTime = stamp;
            lastDraftTapPosition = point;
        }
        // Comes after the finishing gestures, so a full draft can still be ended by a double tap
        // or closed.
        if (draftAnchors.size() >= drawingOpsMaxAnchors) {
            return;
        }
        // A new anchor starts a new course, so anchors that were undone before can no longer be
        // restored.
        redoAnchors.clear();
        draftAnchors.append(anchor);
        ++paintRevision;
        rebuild();
        // A count of zero marks a tool with no fixed number of anchors, which waits for a
        // finishing gesture. A tool with two anchors finishes on its second tap.
        const int required = workspace::nativeDrawingTool(tool).anchorCount;
        if (required > 0 && required == draftAnchors.size()) {
            finishDrawing();
        }
    } catch (const ChartError& error) {
        showStatus(error.message());
    }
}

bool NativeChartCandidateState::beginDrawingDragOut(QPointF start, QPointF current,
                                                    std::shared_ptr<const NativeChartGeometry> geometry)
{
    // The drag must start inside the plot, but its current point may already be outside. The null
    // test comes first because partAt needs the geometry.
    if (!geometry || tool == u"cursor" || partAt(start, *geometry) != NativeChartPart::plot
        || !drawingOpsFinite(start) || !drawingOpsFinite(current)) {
        return false;
    }
    // Clears what an earlier drag may have left, so that a refusal further down cannot leave an
    // old preview to be stored at release.
    dragPreview.reset();
    dragOrigin.reset();
    dragGeometry.reset();
    drawingDragActive = false;
    try {
        if (isNativePositionTool(tool)) {
            if (!(geometry->price(start.y()) > 0)) {
                return false;
            }
            NativeDrawingRef position = newPositionAt(start, *geometry);
            // A new plan borrows the drag path of stored drawings: it is both origin and preview,
            // and updateDrawingDrag moves its width handle. It is not in the stored list until the
            // release.
            dragOrigin = position;
            dragPreview = position;
            dragAnchorIndex = drawingOpsPositionWidthHandle;
            // The start time is that of the plan's second anchor, not of the pointer, because the
            // drag moves the width handle and that handle does not begin under the pointer.
            dragStartAnchor = NativeAnchor(position->anchors().at(1).time(), geometry->price(start.y()));
            dragGeometry = geometry;
            // Tells endDrawingDragOut to append the preview as a new drawing, where endDrawingDrag
            // would replace a stored one.
            drawingDragActive = true;
            noteUserEdit();
            updateDrawingDrag(current);
            return true;
        }
        strokeActive = false;
        strokeGeometry.reset();
        if (gestureCancelled) {
            return false;
        }
        if (workspace::isNativeFreehandTool(tool)) {
            strokeActive = true;
            // The geometry of the press is kept for the whole stroke, so all its points are turned
            // into times and prices by the same mapping.
            strokeGeometry = geometry;
            noteUserEdit();
            clearLiveStroke();
            addFreehandPoint(start);
            addFreehandPoint(drawingOpsClampToPlot(current, *geometry));
            return true;
        }
        // Only tools with exactly two anchors can be dragged out, and only with an empty draft;
        // once a tap has placed the first anchor, the second comes by a tap too.
        if (draftAnchors.isEmpty() && workspace::nativeDrawingTool(tool).anchorCount == 2) {
            strokeActive = true;
            strokeGeometry = geometry;
            noteUserEdit();
            // Both anchors exist from the start, so the moves that follow only have to replace the
            // last one.
            draftAnchors = {drawingAnchor(start, *geometry),
                            drawingAnchor(drawingOpsClampToPlot(current, *geometry), *geometry)};
            ++paintRevision;
            rebuild();
            return true;
        }
    } catch (const ChartError& error) {
        // An anchor or plan that could not be made must not leave a half-started drag, or the next
        // move or release would act on it.
        strokeActive = false;
        strokeGeometry.reset();
        dragOrigin.reset();
        dragPreview.reset();
        dragGeometry.reset();
        drawingDragActive = false;
        showStatus(error.message());
    }
    return false;
}

void NativeChartCandidateState::updateDrawingDragOut(QPointF point)
{
    // A position plan is dragged with the unclamped pointer, while strokes and two-anchor drawings
    // below are held inside the plot.
    if (drawingDragActive) {
        updateDrawingDrag(point);
        return;
    }
    if (!strokeActive || !strokeGeometry || !drawingOpsFinite(point)) {
        return;
    }
    const QPointF clamped = drawingOpsClampToPlot(point, *strokeGeometry);
    if (workspace::isNativeFreehandTool(tool)) {
        addFreehandPoint(clamped);
        return;
    }
    if (draftAnchors.isEmpty()) {
        return;
    }
    draftAnchors.last() = drawingAnchor(clamped, *strokeGeometry);
    ++paintRevision;
    rebuild();
}

void NativeChartCandidateState::endDrawingDragOut()
{
    if (strokeActive) {
        // The stroke state is taken down before the drawing is finished, so anything that runs
        // during finishDrawing sees no stroke in progress.
        const std::shared_ptr<const NativeChartGeometry> geometry = std::exchange(strokeGeometry, nullptr);
        strokeActive = false;
        if (workspace::isNativeFreehandTool(tool)) {
            QList<NativeAnchor> anchors;
            if (geometry && liveStroke.size() >= 2) {
                // The anchors must be computed before clearLiveStroke, since they are made from
                // the pixel points that it discards. A stroke that yields fewer than two anchors
                // is dropped without a message.
                anchors = liveStrokeAnchors(*geometry);
            }
            clearLiveStroke();
            if (anchors.size() >= 2) {
                draftAnchors = anchors;
                finishDrawing();
            }
        } else {
            finishDrawing();
        }
        // Runs after both kinds of stroke, whether or not a drawing came of it.
        reportVisibleRange();
        return;
    }
    NativeDrawingRef preview = std::exchange(dragPreview, nullptr);
    const bool created = std::exchange(drawingDragActive, false);
    dragOrigin.reset();
    dragGeometry.reset();
    // Without the creation flag nothing is stored here, so a drag of a stored drawing has to end
    // through endDrawingDrag instead.
    if (!preview || !created) {
        return;
    }
    selectedDrawingId = preview->id();
    if (!palette.stayInDrawingMode()) {
        tool = QStringLiteral("cursor");
    }
    statusMessage.reset();
    QList<NativeDrawingRef> list = drawings;
    list.append(preview);
    commitDrawings(list);
}

void NativeChartCandidateState::addFreehandPoint(QPointF point)
{
    if (!drawingOpsFinite(point)) {
        return;
    }
    // Points closer to the last kept one than the current step are skipped, which keeps slow
    // pointer moves from filling the list.
    if (!liveStroke.isEmpty() && QLineF(liveStroke.last(), point).length() < liveStrokeStep) {
        return;
    }
    // At 4000 points the even indexes are kept, leaving 2000, and the step doubles so that the
    // list fills more slowly from then on. A stroke of any length therefore stays bounded and
    // keeps its overall shape.
    if (liveStroke.size() >= drawingOpsMaxStrokePoints) {
        QList<QPointF> kept;
        kept.reserve(liveStroke.size() / 2 + 1);
        for (qsizetype i = 0; i < liveStroke.size(); i += 2) {
            kept.append(liveStroke[i]);
        }
        // In place: the live-stroke layer holds this very list.
        liveStroke.clear();
        liveStroke.append(kept);
        liveStrokeStep *= 2;
    }
    liveStroke.append(point);
    // Only the stroke's own revision advances. There is no rebuild here, which matters because
    // this runs for each pointer move of a stroke.
    liveStrokeRevision->bump();
}

QList<NativeAnchor> NativeChartCandidateState::liveStrokeAnchors(const NativeChartGeometry& g) const
{
    // Simplifying is done in pixels, before the conversion to times and prices, so its effect
    // matches what is seen on the screen.
    QList<QPointF> points = workspace::simplifyNativeStroke(liveStroke);
    const qsizetype n = points.size();
    if (n > drawingOpsStoredStrokePoints) {
        // Rounds the division up. For 3000 points k is 4999 / 2000 = 2, so the loop keeps 1500
        // points, and the last one is added separately so that the stroke ends where the pointer
        // did.
        const qsizetype k = (n + drawingOpsStoredStrokePoints - 1) / drawingOpsStoredStrokePoints;
        QList<QPointF> thinned;
        thinned.reserve(n / k + 2);
        for (qsizetype i = 0; i < n - 1; i += k) {
            thinned.append(points[i]);
        }
        thinned.append(points.last());
        points = std::move(thinned);
    }
    // At least 1, so a chart with no height for its plot cannot cause a division by zero below.
    const double plotHeight = std::max(1.0, g.size().height() - g.timeHeight());
    QList<NativeAnchor> anchors;
    anchors.reserve(points.size());
    for (const QPointF& point : points) {
        // The price comes from the height as a fraction of the plot: y 150 in a plot of 600
        // unprojects 0.25. The magnet plays no part in strokes.
        anchors.append(NativeAnchor(g.time(point.x()), g.transform().unproject(point.y() / plotHeight)));
    }
    return anchors;
}

void NativeChartCandidateState::finishDrawing(bool closed)
{
    const workspace::NativeDrawingTool* entry = workspace::findNativeDrawingTool(tool);
    if (!entry) {
        return;
    }
    // Tools without a fixed count need two anchors. With too few the draft is kept as it is, so
    // the user can go on placing.
    const qsizetype required = entry->anchorCount > 0 ? entry->anchorCount : 2;
    if (draftAnchors.size() < required) {
        return;
    }
    // The tool may go back to the cursor below, while the later steps still depend on which tool
    // made the drawing.
    const QString made = tool;
    NativeDrawingRef drawing;
    try {
        workspace::NativeDrawingOptions options;
        options.color = made == u"anchored_vwap" ? QStringLiteral("#1e88e5") : QStringLiteral("#5679ef");
        options.lineWidth = workspace::nativeDrawingDefaultLineWidth(made);
        options.fillOpacity = isNativeVolumeTool(made) ? 0.05 : 0.12;
        options.closed = closed;
        if (const std::optional<qint64> seconds = workspace::nativeChartIntervalSeconds(_configuration.timeframe())) {
            options.barIntervalSeconds = double(*seconds);
        }
        // The tool's label serves as the starting text of these four.
        if (made == u"text" || made == u"note" || made == u"signpost" || made == u"callout") {
            options.text = entry->label.toString();
        }
        drawing = NativeDrawing::create(newDrawingId(), made, draftAnchors, std::move(options));
    } catch (const ChartError& error) {
        // The draft and the tool are left untouched, so a refused drawing does not lose the
        // anchors placed for it.
        showStatus(error.message());
        return;
    }
    const bool freehand = workspace::isNativeFreehandTool(made);
    const bool measure = made == u"measure";
    // A measurement is kept only as the recent drawing: it is never added to the stored list, and
    // cancelDrawingInteraction clears it.
    if (measure) {
        recentDrawing = drawing;
        selectedDrawingId.reset();
    } else if (freehand) {
        // A text or price note is not selected at this point; beginTextEdit or the return of the
        // settings panel selects it.
        selectedDrawingId.reset();
    } else if (made != u"text" && made != u"note" && made != u"signpost" && made != u"callout"
               && made != u"price_note") {
        selectedDrawingId = drawing->id();
    }
    draftAnchors.clear();
    resetDraftTap();
    hoverAnchor.reset();
    // A measurement always returns to the cursor, a freehand tool always stays active for the next
    // stroke, and other tools follow the palette's setting.
    if (measure || (!freehand && !palette.stayInDrawingMode())) {
        tool = QStringLiteral("cursor");
    }
    statusMessage.reset();
    ++paintRevision;
    rebuild();

    if (measure) {
        return;
    }
    if (isNativeTextLikeTool(made)) {
        // The drawing is handed over without being stored; the editor holds the object itself
        // until the text is settled.
        beginTextEdit(drawing, true);
        return;
    }
    if (made == u"price_note") {
        // The panel opens only after the next frame, and the chart may be closed or switched by
        // then. The captured generation lets both the callback and the coroutine notice that.
        const int started = generation;
        QPointer<NativeChartCandidateState> self(this);
        postFrame(this, [self, drawing, started] {
            if (!self || !self->mounted || self->generation != started || !self->drawingDialogs) {
                return;
            }
            std::optional<double> barInterval;
            const NativeChartCandidate& configuration = self->configuration();
            if (const auto seconds = workspace::nativeChartIntervalSeconds(configuration.timeframe())) {
                barInterval = double(*seconds);
            }
            std::function<double(double)> barIndexAtTime;
            try {
                const NativeChartGeometry nominal(configuration.bars(), *self->view, QSizeF(100, 100),
                                                  std::make_shared<const workspace::NativeChartAppearance>(self->appearance),
                                                  configuration.options().precision);
                barIndexAtTime = nominal.barIndexAtTimeFunction();
            } catch (const std::exception&) {
                // The panel counts bars by the drawing's own interval then.
            }
            // The step runs on its own and nobody waits for it, so drawingOpsPriceNoteRun stores
            // the note and reports errors itself.
            static_cast<void>(workspace::AsyncStep::start(drawingOpsPriceNoteRun(
                self, self->drawingDialogs, drawing, barInterval, std::move(barIndexAtTime), started)));
        });
        return;
    }
    // Other tools need no further input, so their drawing is stored right away.
    QList<NativeDrawingRef> list = drawings;
    list.append(drawing);
    commitDrawings(list);
}

void NativeChartCandidateState::cancelDrawingInteraction()
{
    if (livePositionLayer) {
        livePositionLayer->cancelManagedDrag();
    }
    // Stays set after this call, so a press still held down cannot begin a new stroke in
    // beginDrawingDragOut.
    gestureCancelled = true;
    lastTapDrawingId.reset();
    lastTapTime.reset();
    pressDrawingDrag = false;
    drawingDragActive = false;
    strokeActive = false;
    pressPositionDrag = false;
    panPositionDrag = false;
    gestureActive = false;
    gestureGeneration = -1;
    recentDrawing.reset();
    dragGeometry.reset();
    strokeGeometry.reset();
    // Previews are dropped without being stored, so a drawing that was being dragged keeps the
    // place it had before the drag.
    dragPreview.reset();
    dragOrigin.reset();
    hoverAnchor.reset();
    hoverHit.reset();
    draftAnchors.clear();
    resetDraftTap();
    selectedDrawingId.reset();
    tool = QStringLiteral("cursor");
    statusMessage.reset();
    ++paintRevision;
    rebuild();
}

void NativeChartCandidateState::beginTextEdit(const NativeDrawingRef& drawing, bool placing)
{
    if (!drawing) {
        return;
    }
    // Another drawing's text keeps what was typed so far.
    if (textEditDrawingId && *textEditDrawingId != drawing->id()) {
        endTextEdit(true);
    }
    // While placing, the editor starts empty even if the drawing carries a default text.
    textEditor = placing ? QString() : drawing->text();
    // A drawing being placed is not in the stored list, so the object itself must be kept. For a
    // stored one the id is enough.
    textEditDrawing = placing ? drawing : nullptr;
    textEditDrawingId = drawing->id();
    selectedDrawingId = drawing->id();
    ++paintRevision;
    rebuild();
    const QString id = drawing->id();
    QPointer<NativeChartCandidateState> self(this);
    postFrame(this, [self, id] {
        // The focus request waits for the frame after the rebuild, when the editor can exist. The
        // id test drops it if another text edit has started or this one has ended.
        if (self && self->mounted && self->textEditDrawingId == id) {
            ++self->textFocusRequests;
            self->rebuild();
        }
    });
}

// --- Drags of stored drawings.

bool NativeChartCandidateState::beginDrawingDrag(QPointF point, std::shared_ptr<const NativeChartGeometry> geometry)
{
    if (!geometry || palette.lockDrawings() || palette.hideDrawings() || !drawingOpsFinite(point)) {
        return false;
    }
    const NativeChartGeometry& g = *geometry;
    try {
        // The text handle is tried before the drawings, so it can be grabbed even where another
        // drawing lies beneath it.
        if (const std::optional<NativeTextResizeHit> resize = textResizeAt(point, g)) {
            noteUserEdit();
            dragOrigin = resize->drawing;
            dragPreview.reset();
            // An index of -1 marks a text resize, no index means the whole drawing moves, and 0 or
            // more names the handle being dragged. updateDrawingDrag relies on this.
            dragAnchorIndex = -1;
            textResizeFrom = resize->boxTopLeft;
            textResizeTo = resize->handle;
            dragStartAnchor = NativeAnchor(g.time(point.x()), g.price(point.y()));
            dragGeometry = geometry;
            return true;
        }
        const std::optional<NativeDrawingHit> hit = drawingHit(point, g);
        if (!hit || hit->drawing->locked()) {
            return false;
        }
        noteUserEdit();
        const NativeDrawingRef& drawing = hit->drawing;
        // The press selects the drawing even if no move follows.
        selectedDrawingId = drawing->id();
        ++paintRevision;
        rebuild();
        dragOrigin = drawing;
        dragPreview.reset();
        dragAnchorIndex = workspace::isNativeFreehandTool(drawing->tool()) ? std::nullopt : hit->handle;
        if (isNativeVolumeTool(drawing->tool())) {
            // The start is snapped to a bar just as each target will be, so the drag goes from bar
            // to bar rather than from the raw pointer.
            dragStartAnchor = drawingAnchor(point, g, drawing->tool());
        } else if (!palette.magnet() || !dragAnchorIndex) {
            dragStartAnchor = NativeAnchor(g.time(point.x()), g.price(point.y()));
        } else {
            const QList<NativeAnchor> handles = workspace::nativeDrawingHandles(*drawing, g.barIndexAtTimeFunction());
            if (*dragAnchorIndex < 0 || *dragAnchorIndex >= handles.size()) {
                dragOrigin.reset();
                return false;
            }
            // With the magnet on, the drag starts from the handle's own place and not from the
            // grab point. Otherwise the few pixels between the two would carry over, and the
            // handle would end beside the price it snapped to.
            dragStartAnchor = handles.at(*dragAnchorIndex);
        }
        dragGeometry = geometry;
        return true;
    } catch (const ChartError& error) {
        dragOrigin.reset();
        dragGeometry.reset();
        showStatus(error.message());
        return false;
    }
}

void NativeChartCandidateState::updateDrawingDrag(QPointF point)
{
    if (!dragGeometry || !dragOrigin || !dragStartAnchor || !drawingOpsFinite(point)) {
        return;
    }
    // The crosshair and its price follow the pointer through the drag, as they
    // do on hover: a pressed button stops hover, not the member's aim.
    crosshair->setPoint(point);
    // The geometry from the start of the drag is used throughout, so a new bar or a changed scale
    // does not make the drawing jump under the pointer.
    const NativeChartGeometry& g = *dragGeometry;
    try {
        if (dragAnchorIndex == -1) {
            if (!textResizeFrom || !textResizeTo) {
                return;
            }
            // The size is worked out from the original drawing and the original box at each move,
            // not from the last preview, so rounding does not build up.
            const double size = workspace::nativeResizedTextSize(*dragOrigin, *textResizeFrom, *textResizeTo, point);
            dragPreview = dragOrigin->copyWith({.textSize = size});
        } else {
            NativeAnchor target(0, 0);
            if (isNativeVolumeTool(dragOrigin->tool())) {
                target = drawingAnchor(point, g, dragOrigin->tool());
            } else if (!dragAnchorIndex) {
                // A drawing moved as a whole follows the pointer freely; the magnet acts only on
                // single handles.
                target = NativeAnchor(g.time(point.x()), g.price(point.y()));
            } else {
                target = drawingAnchor(point, g, dragOrigin->tool());
            }
            // Each move starts again from the unchanged origin, so going back to the starting
            // point restores the drawing's first position.
            dragPreview = workspace::moveNativeDrawing(dragOrigin, *dragStartAnchor, target, dragAnchorIndex,
                                                       g.barIndexAtTimeFunction(), g.timeAtBarIndexFunction());
        }
    } catch (const ChartError&) {
        // A move beyond the drawing's bounds keeps the last preview.
        return;
    }
    ++paintRevision;
    rebuild();
}

void NativeChartCandidateState::endDrawingDrag()
{
    NativeDrawingRef preview = std::exchange(dragPreview, nullptr);
    dragOrigin.reset();
    dragGeometry.reset();
    textResizeFrom.reset();
    textResizeTo.reset();
    // A press without a valid move leaves no preview, so a plain click on a drawing stores
    // nothing.
    if (!preview) {
        return;
    }
    try {
        replaceDrawing(preview);
    } catch (const ChartError& error) {
        showStatus(error.message());
    }
}

// --- The drawing menu.

QCoro::Task<void> NativeChartCandidateState::showDrawingContextMenu(QPointF point, QPoint globalPosition,
                                                                    std::shared_ptr<const NativeChartGeometry> geometry)
{
    // As in editDrawing, the checks run at once and each early way out returns a task that is
    // already done.
    const auto nothing = []() -> QCoro::Task<void> { co_return; };
    if (gestureActive) {
        return nothing();
    }
    // With a path or polyline of two or more anchors the menu gesture ends the shape instead of
    // opening a menu; with fewer it falls through to the cancel below.
    if (isNativeVertexTool(tool) && draftAnchors.size() >= 2) {
        finishDrawing();
        return nothing();
    }
    if (tool != u"cursor") {
        // For any other tool the menu gesture means giving up the drawing in progress and
        // returning to the cursor.
        cancelDrawingInteraction();
        return nothing();
    }
    if (!geometry) {
        return nothing();
    }
    std::optional<NativeDrawingHit> hit;
    try {
        hit = drawingHit(point, *geometry);
    } catch (const ChartError&) {
        return nothing();
    }
    if (!hit) {
        return nothing();
    }
    // The drawing is selected and painted as such before the menu opens, and stays selected when
    // there are no dialogs to show one.
    selectedDrawingId = hit->drawing->id();
    ++paintRevision;
    rebuild();
    if (!drawingDialogs) {
        return nothing();
    }
    // The object that was hit is passed on, not its id, because drawingOpsMenuRun later checks
    // that this very object is still stored.
    return drawingOpsMenuRun(QPointer<NativeChartCandidateState>(this), drawingDialogs, hit->drawing, globalPosition,
                             generation);
}

} // namespace velk::ui
