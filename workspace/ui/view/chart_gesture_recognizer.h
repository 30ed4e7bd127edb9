#pragma once

// Turns a chart widget's raw mouse and touch events into the gestures a chart
// acts on: pointer bookkeeping, taps, a secondary tap, scale (a one-pointer
// drag or a pinch) and long press. Qt's QGesture framework is not used: it
// reports neither where a drag began nor how many pointers take part.
//
// A pointer that joins or leaves a running scale gesture does not end it: the
// gesture goes on reporting updates with the new pointer count, and the focal
// point and scale carry on from where they were so the camera does not jump.

#include <QHash>
#include <QObject>
#include <QPointF>

#include <memory>

class QEvent;
class QWidget;

namespace velk::platform {
class Clock;
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::ui {

struct ChartPointerDetails {
    int id = 0;
    QPointF position;       // in the target widget
    QPointF globalPosition;
};

struct ChartTapDetails {
    QPointF position;
    QPointF globalPosition;
    // The clock's monotonic reading when the tap was released.
    qint64 timeMillis = 0;
};

struct ChartScaleDetails {
    QPointF focalPoint; // in the target widget
    QPointF globalFocalPoint;
    double scale = 1;
    double horizontalScale = 1;
    double verticalScale = 1;
    int pointerCount = 1;
};

struct ChartPressDetails {
    QPointF position;
    QPointF globalPosition;
};

class ChartGestureRecognizer final : public QObject {
    Q_OBJECT
public:
    // Listens to `target`'s events (and lets the widget see them too). The
    // clock stamps taps; the timers time the long press.
    ChartGestureRecognizer(QWidget* target, const platform::Clock& clock, platform::TimerFactory& timers);
    ~ChartGestureRecognizer() override;

    // Feeds one event by hand; returns whether it was a pointer event it used.
    bool handleEvent(QEvent* event);

    bool scaleActive() const { return _scaling; }
    bool longPressActive() const { return _pressing; }
    int pointerCount() const { return int(_pointers.size()); }

Q_SIGNALS:
    void pointerDown(const velk::ui::ChartPointerDetails& pointer);
    void pointerUp(const velk::ui::ChartPointerDetails& pointer);
    void pointerCancel(const velk::ui::ChartPointerDetails& pointer);
    // A lone primary pointer released where it went down.
    void tap(const velk::ui::ChartTapDetails& tap);
    void secondaryTap(const velk::ui::ChartTapDetails& tap);
    void scaleStart(const velk::ui::ChartScaleDetails& details);
    void scaleUpdate(const velk::ui::ChartScaleDetails& details);
    void scaleEnd(const velk::ui::ChartScaleDetails& details);
    void longPressStart(const velk::ui::ChartPressDetails& press);
    void longPressMove(const velk::ui::ChartPressDetails& press);
    void longPressEnd(const velk::ui::ChartPressDetails& press);
    void longPressCancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Pointer {
        QPointF down;
        QPointF downGlobal;
        QPointF position;
        QPointF global;
        bool secondary = false;
    };
    struct Spans {
        QPointF focal;
        QPointF globalFocal;
        double span = 0;
        double horizontal = 0;
        double vertical = 0;
    };

    void press(int id, QPointF position, QPointF global, bool secondary);
    void move(int id, QPointF position, QPointF global);
    void release(int id, QPointF position, QPointF global);
    void cancelAll();
    void startLongPress();
    void rebase();
    Spans measure(bool atDown = false) const;
    // The current measures; remembered as the last reported ones.
    ChartScaleDetails scaleDetails();
    qint64 nowMillis() const;

    QWidget* _target;
    const platform::Clock& _clock;
    std::unique_ptr<platform::Timer> _holdTimer;
    QHash<int, Pointer> _pointers;
    // The sequence had more than one pointer or a pointer moved beyond the
    // drag distance: its release is no tap.
    bool _moved = false;
    bool _multi = false;
    bool _scaling = false;
    bool _pressing = false;
    int _pressId = 0;
    // Measures of the pointers when the gesture began or its pointer set last
    // changed, and what had been reported by then.
    Spans _base;
    QPointF _focalShift;
    QPointF _globalFocalShift;
    double _scaleBase = 1;
    double _horizontalBase = 1;
    double _verticalBase = 1;
    ChartScaleDetails _last;
};

} // namespace velk::ui
