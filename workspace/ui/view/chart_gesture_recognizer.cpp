/*
 * Turns the mouse and touch events of one widget into raw pointer signals and into taps, long
 * presses and scale gestures. The event filter feeds press(), move() and release(), which keep a
 * table of the pointers that are down; the hold timer leads to startLongPress(). A long press and
 * a scale gesture never run together. When a pointer joins or leaves a running scale,
 * scaleDetails() must store the last values before the table changes, because rebase() continues
 * from them.
 */
#include "workspace/ui/view/chart_gesture_recognizer.h"

#include "workspace/core/platform/clock.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QStyleHints>
#include <QTouchEvent>
#include <QWidget>

#include <cmath>
#include <utility>

namespace velk::ui {

ChartGestureRecognizer::ChartGestureRecognizer(
    QWidget* target, const platform::Clock& clock, platform::TimerFactory& timers)
    : QObject(target)
    , _target(target)
    , _clock(clock)
    , _holdTimer(timers.createTimer(this))
{
    _holdTimer->setSingleShot(true);
    connect(_holdTimer.get(), &platform::Timer::timeout, this, &ChartGestureRecognizer::startLongPress);
    if (_target) {
        // Without this attribute Qt gives the widget only mouse events made up from touch, and
        // handleEvent() turns those down.
        _target->setAttribute(Qt::WA_AcceptTouchEvents);
        _target->installEventFilter(this);
    }
}

ChartGestureRecognizer::~ChartGestureRecognizer() = default;

bool ChartGestureRecognizer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _target && handleEvent(event)) {
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool ChartGestureRecognizer::handleEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends this in place of the second press of a double click, so it has to count as a press;
    // otherwise the release after it would find no pointer.
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Touch is taken as touch; a mouse event Qt made up from it would count twice.
        if (mouse->device() && mouse->device()->type() == QInputDevice::DeviceType::TouchScreen) {
            return false;
        }
        const int id = mouse->points().isEmpty() ? 0 : mouse->points().first().id();
        const QPointF position = mouse->position();
        const QPointF global = mouse->globalPosition();
        if (event->type() == QEvent::MouseMove) {
            if (!_pointers.contains(id)) {
                return false; // hover belongs to the widget
            }
            move(id, position, global);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            // While another button is still held the pointer stays down and the release is only
            // swallowed. A release whose press was not taken here goes on to the widget.
            if (!_pointers.contains(id) || mouse->buttons() != Qt::NoButton) {
                return _pointers.contains(id);
            }
            release(id, position, global);
            return true;
        }
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton) {
            return false;
        }
        if (_pointers.contains(id)) {
            return true; // a second button of a mouse already down
        }
        press(id, position, global, mouse->button() == Qt::RightButton);
        return true;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        // One touch event can carry several points, each with its own state; points that did not
        // move are skipped.
        for (const QEventPoint& point : touch->points()) {
            switch (point.state()) {
            case QEventPoint::Pressed:
                press(point.id(), point.position(), point.globalPosition(), false);
                break;
            case QEventPoint::Updated:
                move(point.id(), point.position(), point.globalPosition());
                break;
            case QEventPoint::Released:
                release(point.id(), point.position(), point.globalPosition());
                break;
            default:
                break;
            }
        }
        event->accept();
        return true;
    }
    case QEvent::TouchCancel:
        cancelAll();
        event->accept();
        return true;
    default:
        return false;
    }
}

qint64 ChartGestureRecognizer::nowMillis() const
{
    return _clock.elapsedMillis();
}

void ChartGestureRecognizer::press(int id, QPointF position, QPointF global, bool secondary)
{
    if (_pointers.contains(id)) {
        return;
    }
    // Only the first pointer resets these flags. They last until every pointer is up and a new
    // press begins, so no finger of a multi-finger touch ends as a tap.
    if (_pointers.isEmpty()) {
        _moved = false;
        _multi = false;
    } else {
        _multi = true;
        _holdTimer->stop();
    }
    if (_scaling) {
        scaleDetails(); // where the gesture was when this pointer joined
    }
    _pointers.insert(id, Pointer{position, global, position, global, secondary});
    Q_EMIT pointerDown({id, position, global});
    if (_pointers.size() == 1 && !secondary) {
        _holdTimer->start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
        return;
    }
    if (_pressing) {
        _pressing = false;
        Q_EMIT longPressCancel();
    }
    if (_scaling) {
        // The new set of pointers becomes the base, so this update repeats the last focal point
        // and scale and differs only in the pointer count.
        rebase();
        Q_EMIT scaleUpdate(scaleDetails());
    }
}

void ChartGestureRecognizer::move(int id, QPointF position, QPointF global)
{
    auto found = _pointers.find(id);
    if (found == _pointers.end()) {
        return;
    }
    found->position = position;
    found->global = global;
    if (_pressing) {
        // A second pointer would have cancelled the long press, so moves during it are reported as
        // long press moves and never start a scale.
        if (id == _pressId) {
            Q_EMIT longPressMove({position, global});
        }
        return;
    }
    // A secondary pointer never starts a scale. Once it has gone the drag distance its tap is
    // lost, even if it comes back to where it went down.
    if (found->secondary) {
        if ((position - found->down).manhattanLength() >= QGuiApplication::styleHints()->startDragDistance()) {
            _moved = true;
        }
        return;
    }
    if (!_scaling) {
        if ((position - found->down).manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) {
            return;
        }
        _moved = true;
        _holdTimer->stop();
        // One pointer is enough, so a plain drag is also a scale gesture: its focal point follows
        // the pointer and its scale stays 1.
        _scaling = true;
        // A pinch is measured against the spread where the fingers went down.
        _base = measure(true);
        _focalShift = {};
        _globalFocalShift = {};
        _scaleBase = _horizontalBase = _verticalBase = 1;
        Q_EMIT scaleStart(scaleDetails());
        return;
    }
    Q_EMIT scaleUpdate(scaleDetails());
}

void ChartGestureRecognizer::release(int id, QPointF position, QPointF global)
{
    auto found = _pointers.find(id);
    if (found == _pointers.end()) {
        return;
    }
    found->position = position;
    found->global = global;
    // Copied because erasing the entry invalidates the iterator, and the tap check below still
    // needs the press position.
    const Pointer pointer = *found;
    if (_scaling) {
        scaleDetails(); // where the gesture was when this pointer left
    }
    _pointers.erase(found);
    _holdTimer->stop();
    Q_EMIT pointerUp({id, position, global});
    if (_pressing && id == _pressId) {
        _pressing = false;
        Q_EMIT longPressEnd({position, global});
        return;
    }
    if (_scaling) {
        if (_pointers.isEmpty()) {
            _scaling = false;
            // With no pointers left there is nothing to measure, so the end repeats the last
            // stored values with a count of zero.
            ChartScaleDetails end = _last;
            end.pointerCount = 0;
            Q_EMIT scaleEnd(end);
        } else {
            rebase();
            Q_EMIT scaleUpdate(scaleDetails());
        }
        return;
    }
    if (!_pointers.isEmpty() || _multi || _moved) {
        return;
    }
    // The release can bring a position that no move event reported, so the distance is checked
    // once more.
    if ((position - pointer.down).manhattanLength() >= QGuiApplication::styleHints()->startDragDistance()) {
        return;
    }
    const ChartTapDetails details{position, global, nowMillis()};
    if (pointer.secondary) {
        Q_EMIT secondaryTap(details);
    } else {
        Q_EMIT tap(details);
    }
}

void ChartGestureRecognizer::cancelAll()
{
    _holdTimer->stop();
    // The state is emptied before any signal goes out, so slots see a recognizer with no pointers
    // down.
    const QHash<int, Pointer> pointers = std::exchange(_pointers, {});
    const bool pressing = std::exchange(_pressing, false);
    _scaling = false;
    _moved = false;
    _multi = false;
    for (auto it = pointers.begin(); it != pointers.end(); ++it) {
        Q_EMIT pointerCancel({it.key(), it->position, it->global});
    }
    if (pressing) {
        Q_EMIT longPressCancel();
    }
}

void ChartGestureRecognizer::startLongPress()
{
    if (_pointers.size() != 1 || _scaling || _moved || _multi) {
        return;
    }
    const auto only = _pointers.begin();
    if (only->secondary) {
        return;
    }
    _pressing = true;
    _pressId = only.key();
    _moved = true; // its release is no tap
    Q_EMIT longPressStart({only->position, only->global});
}

// Gives the centre of the pointers and their mean distance from it, overall and per axis. Points
// (0,0) and (60,80) give centre (30,40), span 50, horizontal 30 and vertical 40. A single pointer
// has zero spans. The second loop needs the finished centre, so the two cannot be merged.
ChartGestureRecognizer::Spans ChartGestureRecognizer::measure(bool atDown) const
{
    Spans spans;
    if (_pointers.isEmpty()) {
        return spans;
    }
    const double count = double(_pointers.size());
    for (const Pointer& pointer : _pointers) {
        spans.focal += (atDown ? pointer.down : pointer.position) / count;
        spans.globalFocal += (atDown ? pointer.downGlobal : pointer.global) / count;
    }
    for (const Pointer& pointer : _pointers) {
        const QPointF d = (atDown ? pointer.down : pointer.position) - spans.focal;
        spans.span += std::hypot(d.x(), d.y()) / count;
        spans.horizontal += std::abs(d.x()) / count;
        spans.vertical += std::abs(d.y()) / count;
    }
    return spans;
}

void ChartGestureRecognizer::rebase()
{
    // Carry the reported values over the change of pointers.
    const ChartScaleDetails now = _last;
    // Example: fingers go down at x 100 and 200 and the second moves to 300, giving focal x 200
    // and scale 2. When the second lifts, the base centre is 100, so the shift becomes 100 and the
    // scale base 2; the next report is again 200 and 2, with no jump.
    _base = measure();
    _focalShift = now.focalPoint - _base.focal;
    _globalFocalShift = now.globalFocalPoint - _base.globalFocal;
    _scaleBase = now.scale;
    _horizontalBase = now.horizontalScale;
    _verticalBase = now.verticalScale;
}

ChartScaleDetails ChartGestureRecognizer::scaleDetails()
{
    const Spans now = measure();
    // A zero base counts as no change. Two fingers set down at the same height have no vertical
    // spread, so the vertical scale holds its value instead of dividing by zero.
    const auto ratio = [](double current, double base) { return base > 0 ? current / base : 1.0; };
    ChartScaleDetails details;
    details.focalPoint = now.focal + _focalShift;
    details.globalFocalPoint = now.globalFocal + _globalFocalShift;
    details.scale = _scaleBase * ratio(now.span, _base.span);
    details.horizontalScale = _horizontalBase * ratio(now.horizontal, _base.horizontal);
    details.verticalScale = _verticalBase * ratio(now.vertical, _base.vertical);
    details.pointerCount = int(_pointers.size());
    // Kept for rebase() and for the end of the gesture; some callers run this method only for this
    // side effect.
    _last = details;
    return details;
}

} // namespace velk::ui

#include "moc_chart_gesture_recognizer.cpp"
