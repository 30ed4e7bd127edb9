/*
 * Connects a chart widget to the terminal's state in both directions. Gestures and wheel turns are
 * passed to the state's canvas operations, and each painting reads geometry, preferences, drawings
 * and positions back from the state. The display data, exclusions and dark flag come in through
 * setPresentation(), which only stores them and asks for a repaint. The widget itself keeps only
 * the last tap, from which it tells a double tap.
 */
#include "workspace/ui/terminal_page/terminal_canvas_chart.h"

#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chart_painter/chart_geometry.h"
#include "workspace/ui/chart_painter/native_chart_painter.h"
#include "workspace/ui/terminal_page/terminal_page_state.h"

#include <QLineF>
#include <QPainter>
#include <QWheelEvent>

namespace velk::ui::chart_terminal {

TerminalCanvasChart::TerminalCanvasChart(TerminalPageState& state, const platform::Clock& clock,
                                         platform::TimerFactory& timers, QWidget* parent)
    : QWidget(parent), _state(&state)
{
    setObjectName(QStringLiteral("terminal-canvas-chart"));
    // The chart repaints alone: its own layer keeps the rest of the page still.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // The recogniser only reads the clock.
    _recognizer = new ChartGestureRecognizer(this, clock, timers);
    connect(_recognizer, &ChartGestureRecognizer::pointerDown, this, [this](const ChartPointerDetails& pointer) {
        if (_state) {
            _state->_canvasPointerDown(pointer.position);
        }
    });
    connect(_recognizer, &ChartGestureRecognizer::scaleStart, this, [this](const ChartScaleDetails& details) {
        if (_state) {
            _state->_canvasScaleStart(details.focalPoint, details.pointerCount);
        }
    });
    connect(_recognizer, &ChartGestureRecognizer::scaleUpdate, this, [this](const ChartScaleDetails& details) {
        if (_state) {
            _state->_canvasScaleUpdate(details.focalPoint, details.scale);
        }
    });
    connect(_recognizer, &ChartGestureRecognizer::scaleEnd, this, [this](const ChartScaleDetails&) {
        if (_state) {
            _state->_canvasScaleEnd();
        }
    });
    connect(_recognizer, &ChartGestureRecognizer::tap, this, [this](const ChartTapDetails& tap) {
        if (!_state) {
            return;
        }
        // Both limits are inclusive. Taps at 1000 ms and 1250 ms that lie 10 px apart make a
        // double tap, while a second one at 1301 ms counts as a new first tap.
        const bool second = _lastTap && tap.timeMillis - _lastTap->timeMillis <= 300 &&
                            QLineF(tap.position, _lastTap->position).length() <= 24;
        if (second) {
            // Forgetting the tap makes a third quick one start over, instead of pairing with the
            // second as another double tap.
            _lastTap.reset();
            _state->_canvasDoubleTap();
            return;
        }
        _lastTap = tap;
        // A single tap is passed on without waiting for a possible second one, so a double tap
        // reaches the state as _canvasTap() followed by _canvasDoubleTap().
        _state->_canvasTap(tap.position);
    });
}

TerminalCanvasChart::~TerminalCanvasChart() = default;

void TerminalCanvasChart::setPresentation(std::shared_ptr<const Json> data, QList<QRectF> exclusions, bool dark)
{
    _data = std::move(data);
    _exclusions = std::move(exclusions);
    _dark = dark;
    // update() only schedules the painting, so several calls in a row can end in one repaint with
    // the latest values.
    update();
}

void TerminalCanvasChart::paintEvent(QPaintEvent*)
{
    if (!_state || !_data) {
        return;
    }
    TerminalPageState& page = *_state;
    const ChartGeometry geometry = page._canvasGeometry();
    const Json manual = models::field(page._prefs, "manual");
    // Only an explicit false hides something. A missing key or a value that is not a boolean
    // counts as shown.
    const auto shown = [&manual](const char* key) {
        const Json value = models::field(manual, key);
        return !(value.is_boolean() && !value.get<bool>());
    };
    const models::JsonList drawings(page._nativeDrawings.begin(), page._nativeDrawings.end());
    models::JsonList history;
    if (shown("showHistory")) {
        history.assign(page._tradeHistory.begin(), page._tradeHistory.end());
    }
    // These are copies with pending changes and a running drag laid over them, so the lines drawn
    // can differ from the broker's levels.
    const models::JsonList positions = shown("showPositions") ? page._canvasPositions() : models::JsonList{};
    const NativeChartPainter painter(geometry, *_data, page._prefs, drawings, page._crosshair, _dark,
                                     font().family(), _exclusions,
                                     TerminalPageState::pricePrecision(page._instrument), history, positions);
    QPainter canvas(this);
    painter.paint(canvas, size());
}

void TerminalCanvasChart::wheelEvent(QWheelEvent* event)
{
    if (!_state) {
        // An ignored wheel event goes on to the parent widget, while an accepted one stops here.
        event->ignore();
        return;
    }
    _state->_canvasWheel(event->position(), event->angleDelta(), event->modifiers());
    event->accept();
}

} // namespace velk::ui::chart_terminal

#include "moc_terminal_canvas_chart.cpp"
