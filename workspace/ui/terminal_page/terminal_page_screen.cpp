// The terminal screen's own operations on the page state: time frames and
// instruments, the custom time frame, the canvas chart's quick tools and
// pointer input, the "Terminal options" menu, the full chart and the display
// data handed to the chart. No widgets are made here; the screen calls these.

#include "workspace/ui/terminal_page/terminal_page_state.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/studies/chart_studies.h"
#include "workspace/core/research/research_timeframes.h"
#include "workspace/core/service/async_step.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chart_painter/chart_annotations.h"
#include "workspace/ui/chart_tools/chart_tool_sheet.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_controller.h"


#include <algorithm>
#include <cmath>

namespace velk::ui::chart_terminal {

namespace {

const char* const screenDrawingColour = "#0a84ff";
constexpr double screenDaySeconds = 86'400;

// Gives a cheap identity for a payload: the addresses of its object and candle array, the candle
// count and the first and last times. _displayFor compares it to tell whether the chart data
// changed, without comparing candle by candle. A payload without a candle array keeps the defaults
// for the rest.
TerminalDisplaySource screenSourceOf(const Json& payload)
{
    TerminalDisplaySource source;
    source.object = payload.is_object() ? static_cast<const void*>(payload.get_ptr<const Json::object_t*>()) : nullptr;
    if (!payload.is_object()) {
        return source;
    }
    const auto candles = payload.find("candles");
    if (candles == payload.end() || !candles->is_array()) {
        return source;
    }
    source.candles = candles->get_ptr<const Json::array_t*>();
    source.count = candles->size();
    const auto timeOf = [](const Json& candle) {
        const Json& time = models::field(candle, "time");
        return time.is_number() ? time.get<double>() : 0.0;
    };
    if (!candles->empty()) {
        source.first = timeOf(candles->front());
        source.last = timeOf(candles->back());
    }
    return source;
}

// Only an explicit false hides. A missing key, null or a value of another type counts as shown,
// and the toggle in _selectTerminalOption reads the key in the same way.
bool screenManualShown(const Json& prefs, const char* key)
{
    const Json value = models::field(models::field(prefs, "manual"), key);
    return !(value.is_boolean() && !value.get<bool>());
}

} // namespace

// --- Values -------------------------------------------------------------------

QString TerminalPageState::timeframeLabel(const QString& code)
{
    return workspace::timeframeLabel(code);
}

// Turns typed minutes into a frame code, or gives nothing for no answer, text that is not a whole
// number, or a value outside 1 to 1440. For example "240" gives H4 and "90" gives M90.
std::optional<QString> TerminalPageState::customTimeframeCode(const std::optional<QString>& minutes)
{
    if (!minutes) {
        return std::nullopt;
    }
    bool whole = false;
    const int n = minutes->trimmed().toInt(&whole);
    if (!whole || n < 1 || n > 1440) {
        return std::nullopt;
    }
    // Tested before the hours: 1440 / 60 is 24, which is not in the hour list, so a full day would
    // otherwise end as M1440.
    if (n == 1440) {
        return QStringLiteral("D");
    }
    if (n % 60 == 0) {
        const int hours = n / 60;
        // Whole hours outside this list fall through to minutes: 300 is 5 hours and becomes M300.
        for (const int allowed : {1, 2, 3, 4, 6, 8, 12}) {
            if (hours == allowed) {
                return QStringLiteral("H%1").arg(hours);
            }
        }
    }
    return QStringLiteral("M%1").arg(n);
}

int TerminalPageState::pricePrecision(const QString& instrument)
{
    return instrument == QStringLiteral("XAU_USD") || instrument == QStringLiteral("USD_JPY") ? 3 : 5;
}

QString TerminalPageState::priceText(const QString& instrument, const std::optional<workspace::Bar>& candle)
{
    if (!candle) {
        return QStringLiteral("—");
    }
    return QString::number(candle->close(), 'f', pricePrecision(instrument));
}

bool TerminalPageState::sampleStore() const
{
    return store() && store()->preview();
}

// The focused bar wins while browsing, even over an empty list; otherwise the newest bar is taken.
// An empty list then gives nothing.
std::optional<workspace::Bar> TerminalPageState::_shownCandle(const workspace::BarList& shown) const
{
    if (_browsing && _focusBar) {
        return _focusBar;
    }
    if (shown.isEmpty()) {
        return std::nullopt;
    }
    return shown.last();
}

// --- Display data -------------------------------------------------------------

TerminalPageState::TerminalDisplay TerminalPageState::_displayFor(bool nativeChart)
{
    // Only the native chart reads and fills the cache. Canvas calls build their data anew and
    // leave the cached fields alone, so the two paths cannot replace each other's result.
    const Json& tessary = models::field(_prefs, "tessaryOnChart");
    // The flag is part of the key because _prefs feeds the visibility step below; flipping it must
    // miss the cache even when the payload is the same.
    const QString key = displayCacheInputs() + QStringLiteral("|tessary:") +
                        (tessary.is_boolean() && tessary.get<bool>() ? u'1' : u'0');
    const TerminalDisplaySource source = screenSourceOf(_chart);
    const bool sameSource = nativeChart && _displaySource && *_displaySource == source;
    if (sameSource && key == _displayKey && _displayShared) {
        return {_displayShared, _displayBars};
    }
    Json base = Json::object();
    if (_chart.is_object()) {
        for (auto it = _chart.begin(); it != _chart.end(); ++it) {
            // Overlays that carry a "studyId" are dropped and the others, including entries that
            // are not objects, are kept in order. A value that is not an array becomes an empty
            // one.
            if (it.key() == "overlays") {
                Json kept = Json::array();
                if (it->is_array()) {
                    for (const Json& overlay : *it) {
                        if (!overlay.is_object() || !overlay.contains("studyId")) {
                            kept.push_back(overlay);
                        }
                    }
                }
                base["overlays"] = std::move(kept);
            } else {
                base[it.key()] = *it;
            }
        }
    }
    // Set after the copy, so these override whatever the payload held under the same names.
    base["customStudies"] = Json::array();
    base["customPanels"] = Json::array();
    base["customStudiesError"] = nullptr;
    ++_displayBuilds;
    TerminalDisplay display;
    display.data = std::make_shared<const Json>(workspace::chartStudyVisibility(std::move(base), Json::object(), _prefs));
    // A changed key alone does not change the candles, so the bars of the same source are used
    // again and only the data is rebuilt.
    display.bars = sameSource ? _displayBars : workspace::chartBars(*display.data);
    // These four fields are stored together: the reuse above relies on _displayBars belonging to
    // _displaySource.
    if (nativeChart) {
        _displaySource = source;
        _displayKey = key;
        _displayShared = display.data;
        _displayBars = display.bars;
    }
    return display;
}

// --- Time frame and instrument -----------------------------------------------

QCoro::Task<void> TerminalPageState::_frame(QString code)
{
    // Switching the frame first finishes native editing, then sets the code, and only then starts
    // loading and saving. A send in progress or the frame already in use leaves the page as it is.
    if (_confirmBusy || code == _timeframe) {
        co_return;
    }
    QPointer<TerminalPageState> self(this);
    // The page can be destroyed or hidden during this wait, so self is tested before any member is
    // read. A false result also keeps the old frame.
    const bool finished = co_await _finishNativeEditing();
    if (!self || !finished || !self->shown()) {
        co_return;
    }
    // A confirmation pressed during the wait is sending now: tearing its
    // panel down would lose the broker's answer.
    if (_confirmBusy || code == _timeframe) {
        co_return;
    }
    const Json& candles = models::field(_chart, "candles");
    // True only when the native chart already has candles to show; the canvas chart or an empty
    // payload leaves it false.
    _timeframeSwitching = useNativeChart() && candles.is_array() && !candles.empty();
    _timeframe = code;
    _positionDraft.reset();
    _draftIdentity.reset();
    rebuild();
    static_cast<void>(workspace::AsyncStep::start(_load(TerminalLoadOptions{.changed = true, .reuseFreshDisplay = true})));
    // Started after _timeframe is set, because _savePrefs writes that field into the document.
    // Neither the load nor the save is awaited, so this task can end before they do.
    static_cast<void>(workspace::AsyncStep::start(_savePrefs()));
}

// Follows the same path as _frame: finish editing, check again, set the field, then start the load
// and the save. An empty symbol is ignored.
QCoro::Task<void> TerminalPageState::_selectInstrument(QString symbol)
{
    if (_confirmBusy || symbol.isEmpty() || symbol == _instrument) {
        co_return;
    }
    QPointer<TerminalPageState> self(this);
    const bool finished = co_await _finishNativeEditing();
    if (!self || !finished || !self->shown()) {
        co_return;
    }
    // Repeats the first check because things can change during the wait. Two quick picks of the
    // same symbol both pass the first check; the later one stops here instead of loading again.
    if (_confirmBusy || symbol == _instrument) {
        co_return;
    }
    _instrument = symbol;
    _positionDraft.reset();
    _confirmBusy = false;
    rebuild();
    static_cast<void>(workspace::AsyncStep::start(_load(TerminalLoadOptions{.changed = true, .reuseFreshDisplay = true})));
    static_cast<void>(workspace::AsyncStep::start(_savePrefs()));
}

QCoro::Task<void> TerminalPageState::_custom()
{
    QPointer<TerminalPageState> self(this);
    QCoro::Task<std::optional<QString>> asked =
        chart_tools::promptText(_viewContext.data(), QStringLiteral("Custom timeframe"),
                                QStringLiteral("Minutes · 1 to 1440"), chart_tools::PromptKeyboard::number);
    const std::optional<QString> typed = co_await std::move(asked);
    if (!self || !self->shown()) {
        co_return;
    }
    // A dismissed prompt and an invalid number end alike: no code comes back and the frame stays.
    // Typing 60 gives H1, which goes through _frame and its own checks.
    const std::optional<QString> code = customTimeframeCode(typed);
    if (!code) {
        co_return;
    }
    co_await _frame(*code);
}

// --- Quick tools ----------------------------------------------------------------

void TerminalPageState::_chartTool(const QString& tool)
{
    _tool = tool;
    // Drops the first corner of a half-made trend line or box, so it cannot be joined to a tap
    // made with the newly chosen tool.
    _toolDraft.reset();
    rebuild();
}

// Removes the newest drawing from the end of the list and marks the list as unsaved. It starts no
// save itself, and an empty list is left unmarked.
void TerminalPageState::_undoDrawing()
{
    if (_nativeDrawings.empty()) {
        return;
    }
    _nativeDrawings.pop_back();
    _drawingsUnsaved = true;
    rebuild();
}

// Goes back to the newest bars with an automatic price range, then reloads. The caller picks the
// bar count and whether the crosshair stays; the options menu asks for 100 bars and keeps it.
void TerminalPageState::_resetChartView(double bars, bool keepCrosshair)
{
    _browsing = false;
    _visibleBars = bars;
    _barOffset = 0;
    _priceRange.reset();
    if (!keepCrosshair) {
        _crosshair.reset();
        _crosshairDetail.reset();
    }
    rebuild();
    static_cast<void>(workspace::AsyncStep::start(_load(TerminalLoadOptions{.changed = true})));
}

// Fits the price range to the open trades. From the toolbar it also jumps to the latest 48 bars,
// while the menu keeps the time window. Without positions or a usable range the view does not
// change.
void TerminalPageState::_focusOpenTrades(bool fromToolbar)
{
    if (_positions.empty()) {
        return;
    }
    const models::JsonList positions(_positions.begin(), _positions.end());
    const std::optional<PriceRange> range = openTradeChartRange(positions, workspace::chartBars(_chart));
    if (!range) {
        return;
    }
    if (fromToolbar) {
        _visibleBars = 48;
        _barOffset = 0;
    }
    _priceRange = range;
    rebuild();
}

// --- Terminal options -------------------------------------------------------------

std::vector<TerminalPageState::TerminalOption> TerminalPageState::_terminalOptionEntries()
{
    // The first text of each entry is the code that _selectTerminalOption matches, so a new entry
    // needs a branch there too. The order here is the order of the returned list.
    const bool native = useNativeChart();
    std::vector<TerminalOption> entries;
    if (native) {
        entries.push_back({QStringLiteral("chart-settings"), QStringLiteral("Chart settings")});
    } else {
        entries.push_back({QStringLiteral("undo-drawing"), QStringLiteral("Undo drawing")});
        entries.push_back({QStringLiteral("reset-chart"), QStringLiteral("Reset chart view")});
    }
    entries.push_back({QStringLiteral("older-candles"), QStringLiteral("Load older candles"),
                       !_loadingOlder && !_historyStart});
    if (!native) {
        entries.push_back({QStringLiteral("focus-trades"), QStringLiteral("Focus open trades"), !_positions.empty()});
    }
    // The labels name what choosing the entry will do, so they are the opposite of the present
    // state.
    entries.push_back({QStringLiteral("trading"), _tradeControls ? QStringLiteral("Hide Quick Trade panel")
                                                                 : QStringLiteral("Show Quick Trade panel")});
    entries.push_back({QStringLiteral("trade-position"), QStringLiteral("Reset trade panel position")});
    entries.push_back({QStringLiteral("positions"), screenManualShown(_prefs, "showPositions")
                                                        ? QStringLiteral("Hide open trades")
                                                        : QStringLiteral("Show open trades")});
    entries.push_back({QStringLiteral("trades"), screenManualShown(_prefs, "showHistory")
                                                     ? QStringLiteral("Hide history trades on chart")
                                                     : QStringLiteral("Show history trades on chart")});
    if (!native) {
        entries.push_back({QStringLiteral("history-date"), QStringLiteral("Go to chart date")});
        entries.push_back({QStringLiteral("layouts"), QStringLiteral("Saved layouts")});
    }
    entries.push_back({QStringLiteral("alerts"), QStringLiteral("Chart alerts")});
    // Linux is a desktop presentation: the native chart offers it too.
    entries.push_back({QStringLiteral("fullscreen"), QStringLiteral("Full chart")});
    return entries;
}

// Runs the action for a code from _terminalOptionEntries. An unknown code matches no branch and
// has no effect.
QCoro::Task<void> TerminalPageState::_selectTerminalOption(QString value)
{
    if (value == QStringLiteral("chart-settings")) {
        if (_nativeController) {
            co_await _nativeController->showSettings();
        }
    } else if (value == QStringLiteral("undo-drawing")) {
        _undoDrawing();
    } else if (value == QStringLiteral("reset-chart")) {
        _resetChartView(100, true);
    } else if (value == QStringLiteral("older-candles")) {
        co_await _older();
    } else if (value == QStringLiteral("focus-trades")) {
        _focusOpenTrades(false);
    } else if (value == QStringLiteral("trading")) {
        _toggleTradeControl();
    } else if (value == QStringLiteral("trade-position")) {
        _resetTradePanelPosition();
    } else if (value == QStringLiteral("positions") || value == QStringLiteral("trades")) {
        const char* key = value == QStringLiteral("positions") ? "showPositions" : "showHistory";
        Json manual = models::field(_prefs, "manual");
        // A missing or malformed value is replaced by an empty object, so that the key can be set
        // on it.
        if (!manual.is_object()) {
            manual = Json::object();
        }
        const Json old = models::field(manual, key);
        // Only a stored false turns into true; true, a missing key or another type turns into
        // false. With nothing stored the trades are shown, so the first choice stores false and
        // hides them.
        manual[key] = old.is_boolean() && !old.get<bool>();
        _prefs["manual"] = std::move(manual);
        rebuild();
        // The save comes after "manual" is put back into _prefs, since _savePrefs takes the
        // account's entry from there.
        co_await _savePrefs();
    } else if (value == QStringLiteral("history-date")) {
        co_await _browseHistory();
    } else if (value == QStringLiteral("layouts")) {
        co_await _layouts();
    } else if (value == QStringLiteral("alerts")) {
        co_await _chartAlerts();
    } else if (value == QStringLiteral("fullscreen")) {
        co_await _fullChart();
    }
}

// --- Full chart -------------------------------------------------------------------

QCoro::Task<void> TerminalPageState::_fullChart()
{
    // Three ways are tried in order: the shell's own toggle, the focus flag for the native chart,
    // and a pushed view for the canvas chart. The first one that applies ends the call.
    if (_shellFocusToggle) {
        _shellFocusToggle();
        co_return;
    }
    if (useNativeChart()) {
        _chartFocus = !_chartFocus;
        rebuild();
        co_return;
    }
    if (!_pushFullChart) {
        co_return;
    }
    // The page stays suspended for as long as the pushed view is open. The flag is set before the
    // view work ends and the page is rebuilt, so both already run in the suspended state.
    _suspended = true;
    endViewWork();
    _alertCursors.clear();
    rebuild();
    QPointer<TerminalPageState> self(this);
    co_await _pushFullChart();
    // self is tested first, because _removed can only be read while the page exists.
    if (!self || _removed) {
        co_return;
    }
    _suspended = false;
    // If the page is hidden by now, the suspension is lifted but nothing is prepared here.
    if (shown()) {
        co_await _prepare();
    }
}

// --- Canvas chart ------------------------------------------------------------------

ChartGeometry TerminalPageState::_canvasGeometry()
{
    // The geometry is a snapshot of the current fields. After changing _visibleBars, _barOffset or
    // _priceRange, call this again instead of using an older copy.
    return ChartGeometry(_withLivePrice(workspace::chartBars(_chart)), QSizeF(_chartSize), _visibleBars, _barOffset,
                         _priceRange);
}

QList<QRectF> TerminalPageState::_labelExclusions(bool desktopLayout, int windowHeight) const
{
    QList<QRectF> exclusions;
    const double w = _chartSize.width();
    const double h = _chartSize.height();
    if (!desktopLayout && _tradeControls) {
        // Without a measured panel, a 254 by 220 area near the bottom right is assumed, 10 from
        // the right edge and 25 from the bottom. In an 800 by 600 chart it starts at 536, 355.
        exclusions.append(_tradePanelRect ? *_tradePanelRect : QRectF(w - 264, h - 245, 254, 220));
    }
    // A window lower than 500 gets the 32 high legend whether or not the indicator labels are on;
    // above that they decide between 112 and 44.
    const double legendHeight = windowHeight < 500 ? 32 : _indicatorLabels ? 112 : 44;
    exclusions.append(QRectF(0, 0, 182, legendHeight));
    return exclusions;
}

// Kept for _canvasScaleStart, which looks for a trade line where the pointer went down and not at
// the focal point, which may have moved by then.
void TerminalPageState::_canvasPointerDown(QPointF position)
{
    _pointerDown = position;
}

// Takes the starting values of a gesture. _canvasScaleUpdate works from these and not from its
// last result, so clamping in one step does not add up over the next ones. It must run before the
// first update.
void TerminalPageState::_canvasScaleStart(QPointF focal, int pointers)
{
    const ChartGeometry geometry = _canvasGeometry();
    const QPointF hit = _pointerDown.value_or(focal);
    // Only a single pointer can pick up a trade line; a pinch that starts on one still zooms.
    _dragTarget = pointers == 1 ? _tradeHit(geometry, hit, true) : std::nullopt;
    _scaleStartBars = _visibleBars;
    _scaleStartOffset = _barOffset;
    _scaleStartX = focal.x();
    _scaleStartY = focal.y();
    _scaleBarWidth = geometry.width() / geometry.visibleCount();
    _scalePlotHeight = geometry.height();
    _scaleStartRange = geometry.prices();
    // Decided once at the start, so a drag that begins on the price axis stays a price zoom even
    // when it moves over the bars.
    _scaleOnPriceAxis = focal.x() >= geometry.width();
    _scaleHadRange = _priceRange.has_value();
}

// A gesture does one of three things: move the picked trade line, zoom the price axis, or pan and
// zoom the plot. While a line is dragged only its price changes here; _canvasScaleEnd makes the
// drop.
void TerminalPageState::_canvasScaleUpdate(QPointF focal, double scale)
{
    const double dy = focal.y() - _scaleStartY;
    if (_dragTarget) {
        const ChartGeometry geometry = _canvasGeometry();
        (*_dragTarget)["price"] = geometry.point(focal).price;
        rebuild();
        return;
    }
    if (_scaleOnPriceAxis) {
        // The exponent keeps the factor positive for any distance. With a plot 300 high, dragging
        // down 100 gives exp(-1), about 0.37, and dragging up 100 gives about 2.72.
        _priceRange = _scaleStartRange.zoom(std::exp(-3.0 * dy / _scalePlotHeight));
        _crosshair.reset();
        _crosshairDetail.reset();
        rebuild();
        return;
    }
    const qsizetype barCount = workspace::chartBars(_chart).size();
    // With fewer bars than the least count the bounds cross: the count stays.
    if (barCount >= 15 && std::isfinite(scale) && scale > 0) {
        // Scale 2 turns 100 starting bars into 50; scale 10 would give 10 and stops at 15.
        _visibleBars = std::clamp(_scaleStartBars / scale, 15.0, double(barCount));
    }
    const double maximum = ChartGeometry::maximumOffset(barCount, QSizeF(_chartSize), _visibleBars);
    // A drag to the right raises the offset and shows older bars: 80 pixels at a bar width of 8
    // add 10 bars. The width is the one from the start of the gesture.
    const double offset = _scaleStartOffset + (focal.x() - _scaleStartX) / _scaleBarWidth;
    // clamp cannot order a value that is not a number, so such an offset becomes 0. The upper
    // bound is held at 0 or more so that the bounds do not cross.
    _barOffset = std::clamp(std::isfinite(offset) ? offset : 0.0, 0.0, std::max(0.0, maximum));
    // Small movements keep the automatic price range: a sideways drag with 4 pixels of height and
    // scale 1 does not fix it. A range that was fixed at the start follows from the first pixel.
    if (_scaleHadRange || std::abs(dy) > 6 || std::abs(scale - 1) > 0.02) {
        // The zoom anchor is a share of the plot height counted from the bottom: a start at 75 of
        // 300 gives 0.75.
        _priceRange = _scaleStartRange.zoom(scale, 1 - _scaleStartY / _scalePlotHeight).pan(dy, _scalePlotHeight);
    }
    _crosshair.reset();
    _crosshairDetail.reset();
    rebuild();
}

void TerminalPageState::_canvasScaleEnd()
{
    if (_dragTarget) {
        // The target is moved out and cleared before the rebuild, so the page is no longer
        // dragging when the drop starts from the local copy.
        const Json target = std::move(*_dragTarget);
        _dragTarget.reset();
        rebuild();
        const Json price = models::field(target, "price");
        if (price.is_number()) {
            static_cast<void>(workspace::AsyncStep::start(_tradeDrop(_canvasGeometry(), models::field(target, "position"),
                                                   models::textValue(target, "level", QString()),
                                                   price.get<double>())));
        }
        return;
    }
    const qsizetype barCount = workspace::chartBars(_chart).size();
    if (barCount == 0) {
        return;
    }
    const double maximum = ChartGeometry::maximumOffset(barCount, QSizeF(_chartSize), _visibleBars);
    // Older candles are asked for one screen ahead of the end: with a maximum of 400 and 100
    // visible bars, an offset of 300 or more starts the load.
    if (_barOffset >= maximum - _visibleBars) {
        static_cast<void>(workspace::AsyncStep::start(_older()));
    }
}

// Plays each wheel step as a complete start, update and end, so it shares the limits and the
// loading of older candles with touch gestures.
void TerminalPageState::_canvasWheel(QPointF at, QPoint angleDelta, Qt::KeyboardModifiers modifiers)
{
    constexpr double notch = 120;
    // Shift or a purely sideways turn pans. A diagonal turn without Shift zooms by its vertical
    // part.
    const bool pan = (modifiers & Qt::ShiftModifier) || (angleDelta.x() != 0 && angleDelta.y() == 0);
    const int turned = pan && angleDelta.x() != 0 ? angleDelta.x() : angleDelta.y();
    // The price axis has no wheel of its own: a step there would only turn
    // the automatic price range into a fixed one.
    if (turned == 0 || workspace::chartBars(_chart).isEmpty() || at.x() >= _canvasGeometry().width()) {
        return;
    }
    const double notches = turned / notch;
    _canvasScaleStart(at, 1);
    // The wheel never drags a stop or target line.
    _dragTarget.reset();
    if (pan) {
        // One notch pans a tenth of the plot width, 80 pixels at 800; part of a notch pans in
        // proportion.
        _canvasScaleUpdate(at + QPointF(notches * _canvasGeometry().width() / 10, 0), 1.0);
    } else {
        // The time under the pointer is read before the zoom, because afterwards the same position
        // stands for another time.
        const double time = _canvasGeometry().point(at).time;
        _canvasScaleUpdate(at, std::pow(1.1, notches));
        // The pinch keeps the live edge; a pointer has a place of its own.
        const ChartGeometry scaled = _canvasGeometry();
        const qsizetype barCount = workspace::chartBars(_chart).size();
        const double maximum = ChartGeometry::maximumOffset(barCount, QSizeF(_chartSize), _visibleBars);
        // Scrolling back in time moves the bars right; the chart places
        // bars in whole slots, so the time comes back to the nearest one.
        const double offset = _barOffset - std::round((scaled.x(time) - at.x()) / scaled.step());
        // A time drawn 23 pixels right of the pointer at a step of 10 rounds to 2 slots, so the
        // offset drops by 2 and the bars move left. A result that is not finite keeps the offset
        // from the update.
        if (std::isfinite(offset)) {
            _barOffset = std::clamp(offset, 0.0, std::max(0.0, maximum));
            rebuild();
        }
    }
    _canvasScaleEnd();
}

// Returns to the automatic price range; the bar count and the offset stay as they are.
void TerminalPageState::_canvasDoubleTap()
{
    _priceRange.reset();
    _crosshair.reset();
    _crosshairDetail.reset();
    rebuild();
}

// A trade under the tap comes first and ends the call, so a chosen drawing tool does not see that
// tap. Otherwise the tap goes to the tool or, without one, places the crosshair.
void TerminalPageState::_canvasTap(QPointF position)
{
    const ChartGeometry geometry = _canvasGeometry();
    if (geometry.bars().isEmpty()) {
        return;
    }
    if (std::optional<Json> hit = _tradeHit(geometry, position)) {
        static_cast<void>(workspace::AsyncStep::start(_tradeTap(geometry, std::move(*hit), position.x())));
        return;
    }
    std::optional<QString> annotation;
    {
        // The overlays are copied because the display is a temporary: its data is not cached for
        // the canvas and goes away after this statement.
        const Json overlays = models::field(*_displayFor(false).data, "overlays");
        const models::JsonList list = overlays.is_array() ? models::JsonList(overlays.begin(), overlays.end())
                                                          : models::JsonList{};
        const bool dark = store() && store()->dark();
        for (ChartAnnotation& label :
             chartAnnotations(geometry, list, dark, QString(), _labelExclusions(_desktopLayout, _windowHeight))) {
            // Labels can be hit up to 5 pixels outside their box, and the first match wins. One
            // whose text is not a string gives an empty detail rather than none.
            if (label.rect.adjusted(-5, -5, 5, 5).contains(position)) {
                const Json text = models::field(label.overlay, "text");
                annotation = text.is_string() ? models::qText(text.get<std::string>()) : QString();
                break;
            }
        }
    }
    const ChartGeometry::Point point = geometry.point(position);
    if (_tool == QStringLiteral("horizontal")) {
        // One tap is enough: the line starts at the tapped time and ends a day later, at the
        // tapped price.
        _nativeDrawings.push_back(Json{{"kind", "line"},
                                       {"time", point.time},
                                       {"price", point.price},
                                       {"to", point.time + screenDaySeconds},
                                       {"color", screenDrawingColour}});
        _drawingsUnsaved = true;
        // The tool returns to the crosshair after each finished drawing, so the next tap does not
        // draw again.
        _tool = QStringLiteral("crosshair");
    } else if (_tool == QStringLiteral("trend") || _tool == QStringLiteral("box")) {
        // The first tap only stores a corner and keeps the tool; the second one completes the
        // shape. The corners are stored in tap order and are not sorted by time or price.
        if (!_toolDraft) {
            _toolDraft = Json{{"time", point.time}, {"price", point.price}};
        } else {
            _nativeDrawings.push_back(Json{{"kind", _tool.toStdString()},
                                           {"from", models::field(*_toolDraft, "time")},
                                           {"top", models::field(*_toolDraft, "price")},
                                           {"to", point.time},
                                           {"bottom", point.price},
                                           {"color", screenDrawingColour}});
            _drawingsUnsaved = true;
            _toolDraft.reset();
            _tool = QStringLiteral("crosshair");
        }
    } else {
        _crosshair = position;
        // Assigned even when no label was hit, which clears the text left by an earlier tap.
        _crosshairDetail = annotation;
    }
    rebuild();
}

} // namespace velk::ui::chart_terminal
