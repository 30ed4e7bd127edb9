/*
 * Draws the terminal's compact chart card and turns mouse, wheel, pinch and button input into
 * changes on a shared TerminalPageState. The canvas handlers write the view and crosshair to that
 * state; rebuild() then reads it back, filters the frame's layers and replaces the painter that
 * paintEvent() uses. The card builds its widgets once, and refresh() brings them into line with
 * the state, rebuilding the canvas before asking whether a placeholder must stand in for it. Both
 * classes hold the state by pointer and keep only widgets, gesture progress and cached drawing
 * data themselves.
 */
#include "app/terminal_ui/compact_chart_card.h"

#include "app/terminal_ui/terminal_page.h"
#include "app/terminal_ui/terminal_page_state.h"
#include "app/terminal_ui/study_settings_dialog.h"
#include "app/terminal_ui/terminal_parts.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QCoroSignal>
#include <QGestureEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPinchGesture>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleHints>
#include <QGuiApplication>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velk::app {

namespace {
namespace chart_card_parts {

// Lucide glyphs of the card's icon buttons.
constexpr char32_t zoomInGlyph = 57782;
constexpr char32_t zoomOutGlyph = 57783;
constexpr char32_t resetGlyph = 57672;
constexpr char32_t settingsGlyph = 57684;
constexpr char32_t removeGlyph = 57742;

// Factor on the number of visible bars for one button press: from 90 bars, zooming in gives about
// 69 and zooming out gives 117.
constexpr double zoomStep = 1.3;
constexpr double wheelOut = 1.12;
constexpr double wheelIn = 0.88;
// How far a press may wander before it is a drag rather than a long press.
constexpr double holdSlack = 6;

bool startsWith(const QString& text, const char* prefix)
{
    return text.startsWith(QLatin1String(prefix));
}

QToolButton* iconButton(char32_t glyph, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(ui::glyphIcon(glyph, terminal_parts::pageInk));
    button->setIconSize(QSize(18, 18));
    button->setAutoRaise(true);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
}

// The string check comes first because get_ref throws on another type. A missing or non-string
// field reads as empty text, which matches no prefix in visibleLayer().
QString layerText(const Json& value)
{
    return value.is_string() ? models::qText(value.get_ref<const std::string&>()) : QString();
}

} // namespace chart_card_parts
} // namespace

namespace chart_keys = chart_card_keys;

// Decides by key prefix whether an overlay or shape is drawn. "custom:" layers are dropped, and
// strategy, trade and reviewOrders layers stay whatever the switches say. Any key without a listed
// prefix, the empty one included, follows the first switch, so "orders:1" disappears when
// quenzarOn is false.
bool visibleLayer(const QString& key, bool quenzarOn, bool tolvernOn)
{
    using chart_card_parts::startsWith;
    if (startsWith(key, "custom:")) {
        return false;
    }
    if (startsWith(key, "tolvern")) {
        return tolvernOn;
    }
    if (startsWith(key, "strategy") || startsWith(key, "trade") || startsWith(key, "reviewOrders")) {
        return true;
    }
    return quenzarOn;
}

// Keeps a zoom inside the allowed range. The finite test is needed because std::clamp hands NaN
// straight back; an infinite value also becomes the minimum, not the maximum.
double clampBars(double bars)
{
    if (!std::isfinite(bars)) {
        return chartMinimumBars;
    }
    return std::clamp(bars, chartMinimumBars, chartMaximumBars);
}

CompactChartCanvas::CompactChartCanvas(TerminalPageState& state, QWidget* parent)
    : QWidget(parent), _state(&state), _hold(state.timers().createTimer())
{
    setObjectName(QLatin1String(chart_keys::canvas));
    // Without tracking, Qt sends move events only while a button is down, and the crosshair could
    // not follow a hovering pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(120);
    _hold->setSingleShot(true);
    // Fires when a press has been held without turning into a drag. The crosshair starts at the
    // last position, not the press point, since the pointer may have moved a little within the
    // slack.
    connect(_hold.get(), &platform::Timer::timeout, this, [this] {
        if (_pressAt && !_dragging) {
            _longPress = true;
            _state->setCrosshair(_lastAt);
        }
    });
}

CompactChartCanvas::~CompactChartCanvas() = default;

// Returns the frame's payload with hidden overlays and shapes taken out, or null when there is no
// frame or it is refused. The result is cached for one payload and one pair of switches, so a
// crosshair move or a zoom does not copy the JSON again.
SharedJson CompactChartCanvas::layers()
{
    const std::optional<ChartFrame>& frame = _state->frame();
    if (!frame) {
        return nullptr;
    }
    const bool quenzar = _state->quenzarShown() && _state->quenzarAdded();
    const bool tolvern = _state->tolvernShown() && _state->tolvernAdded();
    // Payloads are compared by address, not by content, so an equal payload held elsewhere is
    // filtered anew.
    if (_layersFrame && &_layersFrame->payload() == &frame->payload() && _layersQuenzar == quenzar
        && _layersTolvern == tolvern) {
        return _layers;
    }
    // The cache keys are stored and the result cleared before any work, so a refused frame, or one
    // that throws below, is remembered as null and not tried again until the frame or a switch
    // changes.
    _layersFrame = frame;
    _layersQuenzar = quenzar;
    _layersTolvern = tolvern;
    _layers = nullptr;
    const Json& payload = frame->payload();
    const Json& overlays = account_api::member(payload, "overlays");
    const Json& shapes = account_api::member(payload, "shapes");
    // A frame the painter cannot draw in bounded time, or without its shapes.
    if (!shapes.is_array() || shapes.size() > std::size_t(maximumShapes)
        || (overlays.is_array() && overlays.size() > std::size_t(maximumOverlays))) {
        // Overlays may be absent but shapes must be an array. The counts are taken before
        // filtering, so hidden entries count towards the limits too.
        return nullptr;
    }
    Json copy = Json::object();
    for (auto item = payload.begin(); item != payload.end(); ++item) {
        if (item.key() == "overlays" || item.key() == "shapes") {
            Json kept = Json::array();
            // The two lists name their layer in different fields: overlays in "key", shapes in
            // "group".
            const char* field = item.key() == "overlays" ? "key" : "group";
            // An overlays value that is not an array is replaced by an empty one, so the painter
            // still receives a list.
            if (item.value().is_array()) {
                for (const Json& entry : item.value()) {
                    if (visibleLayer(chart_card_parts::layerText(account_api::member(entry, field)), quenzar,
                                     tolvern)) {
                        kept.push_back(entry);
                    }
                }
            }
            copy[item.key()] = std::move(kept);
        } else {
            copy[item.key()] = item.value();
        }
    }
    _layers = std::make_shared<const Json>(std::move(copy));
    return _layers;
}

// Makes a new painter from the current state and schedules a paint only if the picture would
// differ. It must run after anything the painter reads has changed: frame, view, crosshair,
// settings, positions or size.
void CompactChartCanvas::rebuild()
{
    SharedJson payload;
    try {
        payload = layers();
    } catch (...) {
        // A payload that throws while being filtered is treated like a refused one, so the
        // placeholder appears instead of the exception leaving a resize or refresh.
        payload = nullptr;
    }
    // True only when a frame exists but cannot be drawn; having no frame yet is a different case,
    // which placeholder() words differently.
    _undrawable = _state->frame() && !payload;
    if (!payload || width() <= 0 || height() <= 0) {
        // The old picture is dropped once. Further calls with nothing to draw neither count a
        // repaint nor ask for one.
        if (_painter) {
            _painter.reset();
            ++_repaints;
            update();
        }
        return;
    }
    Json preferences = Json::object();
    preferences["quenzar"] = _state->quenzarSettings();
    preferences["tolvern"] = _state->tolvernSettings();
    // An indicator counts as enabled only when it is both added and shown, the same condition
    // layers() filters by.
    preferences["quenzarEnabled"] = _state->quenzarShown() && _state->quenzarAdded();
    preferences["tolvernEnabled"] = _state->tolvernShown() && _state->tolvernAdded();
    models::JsonList positions;
    if (const std::optional<TerminalState>& terminal = _state->terminalState()) {
        for (const Json& position : models::objects(terminal->trading(), "positions")) {
            // Only positions in the symbol the terminal is showing go to the painter; those in
            // other symbols are left out.
            if (chart_card_parts::layerText(account_api::member(position, "symbol")) == terminal->symbol()) {
                positions.push_back(position);
            }
        }
    }
    ChartGeometry geometry(_state->frame()->sharedBars(), QSizeF(size()), _state->visibleBars(),
                           _state->scrollOffset());
    NativeChartPainter next(std::move(geometry), std::move(payload),
                            std::make_shared<const Json>(std::move(preferences)), _state->crosshair(),
                            _state->precision(), std::make_shared<const models::JsonList>(std::move(positions)));
    // The comparison must come before emplace(), which destroys the old painter. The new one is
    // stored even when no repaint is due, so pan() reads up-to-date geometry.
    const bool repaint = !_painter || next.shouldRepaint(*_painter);
    _painter.emplace(std::move(next));
    if (repaint) {
        ++_repaints;
        update();
    }
}

// Text to show instead of the canvas, empty when the chart can be drawn. A frame takes precedence
// over an error, so a failed reload leaves the earlier chart visible. It relies on _undrawable, so
// rebuild() has to run first.
QString CompactChartCanvas::placeholder() const
{
    if (_state->frame()) {
        return _undrawable ? chartUnavailable : QString();
    }
    return _state->chartError() ? chartUnavailable : TerminalPage::loadingChart;
}

void CompactChartCanvas::paintEvent(QPaintEvent*)
{
    if (!_painter) {
        return;
    }
    QPainter canvas(this);
    canvas.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    canvas.setClipPath(clip);
    _painter->paint(canvas, size());
}

// The geometry is computed for a fixed size, so the painter has to be replaced whenever the size
// changes.
void CompactChartCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    rebuild();
}

// Changes the bar count only; the scroll offset and pinch base pass through unchanged, because
// setView() takes all three together.
void CompactChartCanvas::zoomTo(double bars)
{
    _state->setView(clampBars(bars), _state->scrollOffset(), _state->pinchBase());
}

// Moves the view by a pointer distance. Dividing by the geometry's step turns pixels into bars: a
// drag of 24 to the right at a step of 8 adds 3 to the offset, which is then held between 0 and
// the furthest offset for this size and zoom.
void CompactChartCanvas::pan(double dx)
{
    if (!_state->frame() || !_painter) {
        return;
    }
    const double step = _painter->geometry().step();
    // Written as a negation so that NaN is rejected along with zero and negative steps, before the
    // division below.
    if (!(step > 0)) {
        return;
    }
    const double most = ChartGeometry::maximumOffset(qsizetype(_state->frame()->bars().size()), QSizeF(size()),
                                                     _state->visibleBars());
    const double offset = std::clamp(_state->scrollOffset() + dx / step, 0.0, most);
    _state->setView(_state->visibleBars(), offset, _state->pinchBase());
}

void CompactChartCanvas::wheelEvent(QWheelEvent* event)
{
    // The vertical angle delta is preferred, with the pixel delta used when it is zero. Only the
    // sign matters later, so each event zooms by one fixed factor however large its delta is.
    const int amount = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->pixelDelta().y();
    // Accepted even when there is no vertical movement, so a sideways scroll over the chart is not
    // passed on to a parent widget.
    event->accept();
    if (amount == 0) {
        return;
    }
    // Qt reports a scroll towards the member (down) as negative.
    zoomTo(_state->visibleBars() * (amount < 0 ? chart_card_parts::wheelOut : chart_card_parts::wheelIn));
}

// Starts a press whose meaning is still open: mouseMoveEvent() makes it a drag once it passes the
// slack, or the hold timer makes it a long press. Whichever comes first rules out the other.
void CompactChartCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    _pressAt = event->position();
    _lastAt = event->position();
    _dragging = false;
    _longPress = false;
    _hold->start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
}

// Handles three cases in order: with no press the crosshair follows the pointer, after a long
// press it follows the held pointer, and otherwise the move may become or continue a drag.
void CompactChartCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    if (!_pressAt) {
        _state->setCrosshair(at);
        return;
    }
    if (_longPress) {
        _lastAt = at;
        _state->setCrosshair(at);
        return;
    }
    // Distance is measured from the press point, so slow wandering adds up. Stopping the timer
    // keeps a drag that later pauses from becoming a long press.
    if (!_dragging && QLineF(*_pressAt, at).length() > chart_card_parts::holdSlack) {
        _dragging = true;
        _hold->stop();
    }
    if (_dragging) {
        // Pans by the distance since the last move, not since the press, so movement within the
        // slack is not caught up. Pressed at x 100 and moved to 105, then 108, the chart pans by
        // 3.
        pan(at.x() - _lastAt.x());
    }
    _lastAt = at;
}

void CompactChartCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    _hold->stop();
    // Only a crosshair raised by a long press is cleared here; after a plain click or a drag the
    // one set by hovering stays.
    if (_longPress) {
        _state->setCrosshair(std::nullopt);
    }
    _pressAt.reset();
    _dragging = false;
    _longPress = false;
}

void CompactChartCanvas::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // While the button is held the crosshair stays, since the press still owns it and the release
    // will settle it.
    if (!_pressAt) {
        _state->setCrosshair(std::nullopt);
    }
}

// Handles two kinds of pinch, native trackpad gestures and Qt's touch gesture. Both store the bar
// count at the start as the pinch base and divide that base by the scale so far, so rounding or
// clamping in one step does not carry into the next.
bool CompactChartCanvas::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::BeginNativeGesture) {
            _pinchScale = 1;
            _state->setView(_state->visibleBars(), _state->scrollOffset(), _state->visibleBars());
        } else if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // Native zoom values are increments, so they are multiplied together: two of 0.1 give
            // 1.21, and a base of 90 becomes about 74 bars. A product of zero or less is skipped,
            // as it cannot divide the base.
            _pinchScale *= 1 + gesture->value();
            if (_pinchScale > 0) {
                zoomTo(_state->pinchBase() / _pinchScale);
            }
        }
        event->accept();
        return true;
    }
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            if (pinch->state() == Qt::GestureStarted) {
                _state->setView(_state->visibleBars(), _state->scrollOffset(), _state->visibleBars());
            } else if (pinch->totalScaleFactor() > 0) {
                // Qt's total scale already covers the whole gesture, so nothing is accumulated
                // here: a scale of 2 on a base of 90 shows 45 bars.
                zoomTo(_state->pinchBase() / pinch->totalScaleFactor());
            }
            gestures->accept(pinch);
            return true;
        }
    }
    // Everything else has to reach QWidget, which dispatches to the mouse, wheel, paint and resize
    // handlers above.
    return QWidget::event(event);
}

CompactChartCard::CompactChartCard(TerminalPageState& state, QWidget* parent) : QWidget(parent), _state(&state)
{
    using namespace terminal_parts;
    const ui::VelkTheme& theme = ui::themeOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // 1: timeframes and view buttons, scrolling sideways.
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (const QString& label : timeframes) {
        auto* chip = new QPushButton(label, strip);
        chip->setCheckable(true);
        chip->setAccessibleName(label);
        ui::setButtonKind(chip, ui::ButtonKind::chip);
        // The day chip reads "1D" but the state calls that timeframe "D"; refresh() maps it back
        // when it marks the current chip.
        const QString frame = label == u"1D" ? QStringLiteral("D") : label;
        connect(chip, &QPushButton::clicked, this, [this, frame] {
            (void)_state->changeFrame(frame);
            // Clicking a checkable button toggles it by itself, so the chips are set again from
            // the state; otherwise a click on the current timeframe would leave it unchecked.
            refresh();
        });
        row->addWidget(chip);
        _chips.append(chip);
    }
    row->addSpacing(6);
    QToolButton* zoomIn = chart_card_parts::iconButton(chart_card_parts::zoomInGlyph, QStringLiteral("Zoom in chart"), strip);
    zoomIn->setObjectName(QLatin1String(chart_keys::zoomIn));
    QToolButton* zoomOut
        = chart_card_parts::iconButton(chart_card_parts::zoomOutGlyph, QStringLiteral("Zoom out chart"), strip);
    zoomOut->setObjectName(QLatin1String(chart_keys::zoomOut));
    QToolButton* reset
        = chart_card_parts::iconButton(chart_card_parts::resetGlyph, QStringLiteral("Reset chart view"), strip);
    reset->setObjectName(QLatin1String(chart_keys::reset));
    connect(zoomIn, &QToolButton::clicked, this, [this] {
        _state->setView(clampBars(_state->visibleBars() / chart_card_parts::zoomStep), _state->scrollOffset(),
                        _state->pinchBase());
    });
    connect(zoomOut, &QToolButton::clicked, this, [this] {
        _state->setView(clampBars(_state->visibleBars() * chart_card_parts::zoomStep), _state->scrollOffset(),
                        _state->pinchBase());
    });
    connect(reset, &QToolButton::clicked, this, [this] {
        // Returns to 90 bars at offset 0, the lower end of the range pan() allows.
        _state->setView(90, 0, _state->pinchBase());
        _state->setCrosshair(std::nullopt);
    });
    row->addWidget(zoomIn);
    row->addWidget(zoomOut);
    row->addWidget(reset);
    row->addStretch(1);
    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setWidget(strip);
    // Measured after the row is filled, since the size hint depends on its buttons. The extra 12
    // pixels leave room for the horizontal scroll bar.
    scroller->setFixedHeight(strip->sizeHint().height() + 12);
    column->addWidget(scroller);

    // 2, 3: the indicators.
    _quenzarRow = buildStudyRow(true);
    _tolvernRow = buildStudyRow(false);
    column->addWidget(_quenzarRow);
    column->addWidget(_tolvernRow);
    _add = new QPushButton(QStringLiteral("Add company indicators"), this);
    _add->setObjectName(QLatin1String(chart_keys::addIndicators));
    connect(_add, &QPushButton::clicked, this, [this] {
        // Both indicators are marked as added before the single load, so one request serves both
        // even if just one was missing.
        _state->setIndicatorAdded(true, true);
        _state->setIndicatorAdded(false, true);
        (void)_state->loadChart();
    });
    column->addWidget(_add, 0, Qt::AlignLeft);

    // 4, 5: loading and failure.
    _progress = new QProgressBar(this);
    _progress->setObjectName(QLatin1String(chart_keys::progress));
    // An equal minimum and maximum of 0 makes Qt show a busy bar without a percentage.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(3);
    column->addWidget(_progress);
    _error = textLine(QString(), ui::velkFont(theme, 13, 500), warningInk, this);
    _error->setObjectName(QLatin1String(chart_keys::error));
    column->addWidget(_error);

    // 6: the canvas, or the text in its place.
    _canvas = new CompactChartCanvas(state, this);
    // The canvas and the placeholder below have the same stretch, and refresh() shows one at a
    // time, so either fills the same space.
    column->addWidget(_canvas, 1);
    _placeholder = textLine(TerminalPage::loadingChart, ui::velkFont(theme, 14, 500), quietInk, this);
    _placeholder->setObjectName(QLatin1String(terminal_page_keys::chartText));
    _placeholder->setAlignment(Qt::AlignCenter);
    _placeholder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(_placeholder, 1);

    // 7: where the chart and the orders come from.
    _source = textLine(QString(), ui::velkFont(theme, 11, 500), quietInk, this);
    _source->setObjectName(QLatin1String(chart_keys::source));
    column->addWidget(_source);
    // Must stay last: refresh() touches every widget created above, including the button lists
    // filled by buildStudyRow().
    refresh();
}

// Builds one indicator's title and buttons, and stores the buttons in the order show, settings,
// remove. refresh() addresses them by index 0, 1 and 2, so the order here and there must change
// together.
QWidget* CompactChartCard::buildStudyRow(bool quenzar)
{
    using namespace terminal_parts;
    const QString title = quenzar ? QStringLiteral("Quenzar Concept") : QStringLiteral("Tolvern Order Flow");
    auto* row = new QWidget(this);
    row->setObjectName(QLatin1String(chart_keys::studyRow));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    line->addWidget(textLine(title, ui::velkFont(ui::themeOf(this), 13, 600), pageInk, row), 1);
    QToolButton* shown = chart_card_parts::iconButton(icons::eye, u"Hide " + title, row);
    QToolButton* settings = chart_card_parts::iconButton(chart_card_parts::settingsGlyph, title + u" settings", row);
    QToolButton* remove
        = chart_card_parts::iconButton(chart_card_parts::removeGlyph, u"Remove " + title + u" from chart", row);
    connect(settings, &QToolButton::clicked, this, [this, quenzar] { (void)this->settings(quenzar); });
    connect(shown, &QToolButton::clicked, this, [this, quenzar] {
        // The flag is read when the button is clicked, not when the row is built, so each click
        // reverses whatever the state then holds.
        _state->setIndicatorShown(quenzar, !(quenzar ? _state->quenzarShown() : _state->tolvernShown()));
        (void)_state->loadChart();
    });
    connect(remove, &QToolButton::clicked, this, [this, quenzar] {
        _state->setIndicatorAdded(quenzar, false);
        (void)_state->loadChart();
    });
    line->addWidget(shown);
    line->addWidget(settings);
    line->addWidget(remove);
    (quenzar ? _quenzarButtons : _tolvernButtons) = {shown, settings, remove};
    return row;
}

// Opens the settings dialog and waits for its answer without blocking the event loop. It does
// nothing until the seed has arrived with an object of defaults for this indicator.
QCoro::Task<void> CompactChartCard::settings(bool quenzar)
{
    if (!_state->seed()) {
        co_return;
    }
    const Json& defaults = account_api::member(_state->seed()->chart(), quenzar ? "quenzar" : "tolvern");
    if (!defaults.is_object()) {
        co_return;
    }
    const QString title = quenzar ? QStringLiteral("Quenzar Concept") : QStringLiteral("Tolvern Order Flow");
    // The card, the state and the dialog can all be destroyed while the coroutine is suspended;
    // these guarded pointers turn null in that case.
    const QPointer<CompactChartCard> self(this);
    const QPointer<TerminalPageState> state(_state);
    QPointer<StudySettingsDialog> dialog = new StudySettingsDialog(
        title, quenzar ? _state->quenzarSettings() : _state->tolvernSettings(), defaults, this);
    // Connected before open(), so the answer cannot arrive before something is listening.
    ui::DialogAnswer relay(dialog);
    dialog->open();
    co_await qCoro(&relay, &ui::DialogAnswer::answered);
    std::optional<Json> result;
    if (dialog) {
        // The result is taken while the dialog still exists, then the dialog is hidden at once and
        // deleted from the event loop.
        result = dialog->result();
        dialog->hide();
        dialog->deleteLater();
    }
    // Stops if the card or state is gone, the page is no longer mounted, or there is no result.
    // Past this point only the guarded state is used, not the card's members.
    if (!self || !state || !state->mounted() || !result) {
        co_return;
    }
    state->setIndicatorSettings(quenzar, std::move(*result));
    QCoro::Task<void> loading = state->loadChart();
    co_await std::move(loading);
}

// Copies the state into the widgets and can be called at any time after construction. While a
// chart loads, the chips and indicator buttons are disabled so that no second load starts from
// them.
void CompactChartCard::refresh()
{
    const TerminalPageState& state = *_state;
    const bool loading = state.chartLoading();
    const QString current = state.timeframe() == u"D" ? QStringLiteral("1D") : state.timeframe();
    for (QPushButton* chip : _chips) {
        chip->setChecked(chip->text() == current);
        chip->setEnabled(!loading);
    }
    for (const bool quenzar : {true, false}) {
        const bool added = quenzar ? state.quenzarAdded() : state.tolvernAdded();
        const bool shown = quenzar ? state.quenzarShown() : state.tolvernShown();
        const QString title = quenzar ? QStringLiteral("Quenzar Concept") : QStringLiteral("Tolvern Order Flow");
        studyRow(quenzar)->setVisible(added);
        const QList<QToolButton*>& buttons = quenzar ? _quenzarButtons : _tolvernButtons;
        const QString tip = (shown ? u"Hide " : u"Show ") + title;
        // The tooltip doubles as a record of what the button last showed, so the icon is made
        // again only when the shown flag has changed.
        if (buttons[0]->toolTip() != tip) {
            buttons[0]->setToolTip(tip);
            buttons[0]->setAccessibleName(tip);
            buttons[0]->setIcon(ui::glyphIcon(shown ? icons::eye : icons::eyeOff, terminal_parts::pageInk));
        }
        buttons[0]->setEnabled(!loading);
        // Also needs the seed, because settings() takes its defaults from it and would otherwise
        // return without opening anything.
        buttons[1]->setEnabled(!loading && state.seed().has_value());
        buttons[2]->setEnabled(!loading);
    }
    // Visible while at least one indicator is missing, as one click adds both.
    _add->setVisible(!state.quenzarAdded() || !state.tolvernAdded());
    _add->setEnabled(!loading);
    _progress->setVisible(loading);
    _error->setText(state.chartError().value_or(QString()));
    _error->setVisible(state.chartError().has_value());
    _source->setText(u"Chart \u00B7 OANDA  |  Orders \u00B7 " + state.inputs().account.broker() + u" MT5");

    // Comes before placeholder(), which reads the undrawable flag that rebuild() sets; the other
    // way round the text would describe the previous frame.
    _canvas->rebuild();
    const QString placeholder = _canvas->placeholder();
    _placeholder->setText(placeholder);
    _placeholder->setVisible(!placeholder.isEmpty());
    _canvas->setVisible(placeholder.isEmpty());
}

} // namespace velk::app

#include "moc_compact_chart_card.cpp"
