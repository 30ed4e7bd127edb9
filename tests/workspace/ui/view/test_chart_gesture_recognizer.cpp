/*
 * Feeds synthetic mouse and touch events to a widget and compares what the recogniser reports,
 * signal by signal, with an expected list of text lines. The log also keeps the scale and tap
 * details for the values that the lines leave out. Time comes from a manual clock, so a long press
 * happens when a test advances it and not after a real wait. Widget, clock, recogniser and log are
 * renewed for each test.
 */
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/view/chart_gesture_recognizer.h"

#include <QGuiApplication>
#include <QApplication>
#include <QStyleHints>
#include <QWidget>
#include <QtTest>

#include <memory>

using namespace velk::ui;
using namespace Qt::StringLiterals;

// What the recogniser reported, one line per signal, with the numbers that matter.
struct GestureLog {
    QStringList lines;
    // Holds the details of start, update and end alike in order of arrival, so its indexes differ
    // from those of lines, which also has the pointer events.
    QList<ChartScaleDetails> scales;
    QList<ChartTapDetails> taps;
};

// Whole coordinates print without decimals, so QPointF(40, 50) becomes "40,50"; the expected
// strings rely on that.
static QString gesturePoint(QPointF p)
{
    return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
}

// The connections keep a reference to the log, so it has to outlive the recogniser.
static void recordGestures(ChartGestureRecognizer& recognizer, GestureLog& log)
{
    QObject::connect(&recognizer, &ChartGestureRecognizer::pointerDown, [&log](const ChartPointerDetails& p) {
        log.lines << u"down " + QString::number(p.id) + u' ' + gesturePoint(p.position);
    });
    QObject::connect(&recognizer, &ChartGestureRecognizer::pointerUp, [&log](const ChartPointerDetails& p) {
        log.lines << u"up " + QString::number(p.id);
    });
    QObject::connect(&recognizer, &ChartGestureRecognizer::pointerCancel, [&log](const ChartPointerDetails& p) {
        log.lines << u"cancel " + QString::number(p.id);
    });
    QObject::connect(&recognizer, &ChartGestureRecognizer::tap, [&log](const ChartTapDetails& t) {
        log.lines << u"tap " + gesturePoint(t.position);
        log.taps << t;
    });
    QObject::connect(&recognizer, &ChartGestureRecognizer::secondaryTap, [&log](const ChartTapDetails& t) {
        log.lines << u"secondary " + gesturePoint(t.position);
        log.taps << t;
    });
    // Makes one handler for each of the three scale signals. The inner lambda copies kind, because
    // the parameter is gone once the outer call returns.
    const auto scale = [&log](const QString& kind) {
        return [&log, kind](const ChartScaleDetails& d) {
            log.lines << kind + u' ' + gesturePoint(d.focalPoint) + u" x" + QString::number(d.pointerCount);
            log.scales << d;
        };
    };
    QObject::connect(&recognizer, &ChartGestureRecognizer::scaleStart, scale(QStringLiteral("start")));
    QObject::connect(&recognizer, &ChartGestureRecognizer::scaleUpdate, scale(QStringLiteral("update")));
    QObject::connect(&recognizer, &ChartGestureRecognizer::scaleEnd, scale(QStringLiteral("end")));
    QObject::connect(&recognizer, &ChartGestureRecognizer::longPressStart, [&log](const ChartPressDetails& p) {
        log.lines << u"press " + gesturePoint(p.position);
    });
    QObject::connect(&recognizer, &ChartGestureRecognizer::longPressMove, [&log](const ChartPressDetails& p) {
        log.lines << u"press-move " + gesturePoint(p.position);
    });
    QObject::connect(&recognizer, &ChartGestureRecognizer::longPressEnd, [&log](const ChartPressDetails& p) {
        log.lines << u"press-end " + gesturePoint(p.position);
    });
    QObject::connect(&recognizer, &ChartGestureRecognizer::longPressCancel,
                     [&log] { log.lines << QStringLiteral("press-cancel"); });
}

class TestChartGestureRecognizer : public QObject {
    Q_OBJECT

    std::unique_ptr<velk::platform::ManualClock> _clock;
    std::unique_ptr<QWidget> _widget;
    ChartGestureRecognizer* _recognizer = nullptr;
    GestureLog _log;
    // The drag distance and hold time are read from the platform's style hints in init(), so the
    // tests build their moves and waits from them and not from fixed numbers.
    int _drag = 0;
    int _hold = 0;

private Q_SLOTS:
    void init()
    {
        _clock = std::make_unique<velk::platform::ManualClock>();
        _widget = std::make_unique<QWidget>();
        _widget->resize(400, 300);
        _widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(_widget.get()));
        // The one manual clock is passed twice: the tests see it supply the time stamp of a tap
        // and also run the hold timer.
        _recognizer = new ChartGestureRecognizer(_widget.get(), *_clock, *_clock);
        _log = {};
        recordGestures(*_recognizer, _log);
        _drag = QGuiApplication::styleHints()->startDragDistance();
        _hold = QGuiApplication::styleHints()->mousePressAndHoldInterval();
    }

    void cleanup()
    {
        // The widget goes before the clock, since the recogniser attached to it was given that
        // clock.
        _widget.reset();
        _clock.reset();
    }

    void mouseTapsCarryTheClockAndTheirButton()
    {
        _clock->advance(1234);
        QTest::mousePress(_widget.get(), Qt::LeftButton, {}, QPoint(40, 50));
        // A wobble under the drag distance is still a tap.
        QTest::mouseMove(_widget.get(), QPoint(40 + _drag / 2, 50));
        QTest::mouseRelease(_widget.get(), Qt::LeftButton, {}, QPoint(40 + _drag / 2, 50));
        QTest::mouseClick(_widget.get(), Qt::RightButton, {}, QPoint(70, 80));
        const QString x = QString::number(40 + _drag / 2);
        // The pointer's up is reported before the tap, and the tap lies where the button was
        // released. With a drag distance of 10 that is x = 45, not the 40 of the press.
        QCOMPARE(_log.lines, (QStringList{QStringLiteral("down 0 40,50"), u"up 0"_s, u"tap " + x + u",50",
                                          u"down 0 70,80"_s, u"up 0"_s, u"secondary 70,80"_s}));
        QCOMPARE(_log.taps.at(0).timeMillis, 1234);
        QCOMPARE(_log.taps.at(0).globalPosition, QPointF(_widget->mapToGlobal(QPointF(40 + _drag / 2, 50))));
        // A secondary press neither holds nor drags.
        QCOMPARE(_clock->activeTimers(), 0);
    }

    void aDragIsAOnePointerScaleGestureAndNoTap()
    {
        QTest::mousePress(_widget.get(), Qt::LeftButton, {}, QPoint(100, 100));
        // Goes 5 px past the drag distance, which begins the gesture. With a distance of 10 the
        // start is reported at x = 115, where the limit was passed, and not at the press.
        QTest::mouseMove(_widget.get(), QPoint(100 + _drag + 5, 100));
        QTest::mouseMove(_widget.get(), QPoint(160, 130));
        QTest::mouseRelease(_widget.get(), Qt::LeftButton, {}, QPoint(160, 130));
        const QString startX = QString::number(100 + _drag + 5);
        QCOMPARE(_log.lines, (QStringList{u"down 0 100,100"_s, u"start " + startX + u",100 x1",
                                          u"update 160,130 x1"_s, u"up 0"_s, u"end 160,130 x0"_s}));
        // One pointer has no spread to compare, so both factors stay at 1.0 through the whole
        // drag.
        for (const ChartScaleDetails& d : _log.scales) {
            QCOMPARE(d.scale, 1.0);
            QCOMPARE(d.verticalScale, 1.0);
        }
        // Moving stopped the hold: no long press comes later.
        _clock->advance(_hold * 2);
        QVERIFY(!_log.lines.join(u'|').contains(u"press"));
    }

    void aHeldPointerLongPressesAndMovesWithoutScaling()
    {
        QTest::mousePress(_widget.get(), Qt::LeftButton, {}, QPoint(50, 60));
        // One millisecond short of the hold time just the down is logged; the next millisecond
        // brings the press.
        _clock->advance(_hold - 1);
        QCOMPARE(_log.lines.size(), 1);
        _clock->advance(1);
        // This goes well beyond a wobble, but once the press has begun a move is reported as
        // press-move and starts no scale gesture.
        QTest::mouseMove(_widget.get(), QPoint(120, 90));
        QTest::mouseRelease(_widget.get(), Qt::LeftButton, {}, QPoint(120, 90));
        QCOMPARE(_log.lines, (QStringList{u"down 0 50,60"_s, u"press 50,60"_s, u"press-move 120,90"_s,
                                          u"up 0"_s, u"press-end 120,90"_s}));
    }

    void touchPinchesWithIdsScalesAndAContinuousFocalPoint()
    {
        QPointingDevice* device = QTest::createTouchDevice();
        // The ids 3 and 7 are neither first nor consecutive, which shows that they are passed on
        // as given. A touchEvent() chain is sent as one event when its statement ends.
        QTest::touchEvent(_widget.get(), device).press(3, QPoint(100, 100)).press(7, QPoint(200, 200));
        QTest::touchEvent(_widget.get(), device).stationary(3).move(7, QPoint(300, 300));
        QTest::touchEvent(_widget.get(), device).move(3, QPoint(0, 0)).stationary(7);
        QCOMPARE(_log.lines.at(0), u"down 3 100,100"_s);
        QCOMPARE(_log.lines.at(1), u"down 7 200,200"_s);
        // The spread is measured from where the fingers went down (100 px apart on each axis).
        QCOMPARE(_log.lines.at(2), u"start 200,200 x2"_s);
        // The fingers are now 200 px apart on each axis against 100 at the press, hence 2.0, and
        // their midpoint is 200,200.
        QCOMPARE(_log.scales.at(0).scale, 2.0);
        QCOMPARE(_log.lines.at(3), u"update 150,150 x2"_s);
        // Finger 3 at 0,0 and finger 7 at 300,300 are 300 px apart, so the factor is 3.0 and the
        // midpoint 150,150.
        QCOMPARE(_log.scales.at(1).scale, 3.0);
        QCOMPARE(_log.scales.at(1).verticalScale, 3.0);
        QCOMPARE(_log.scales.at(1).horizontalScale, 3.0);
        // A finger that leaves neither ends the gesture nor moves its focal point.
        QTest::touchEvent(_widget.get(), device).release(3, QPoint(0, 0)).stationary(7);
        QCOMPARE(_log.lines.at(4), u"up 3"_s);
        QCOMPARE(_log.lines.at(5), u"update 150,150 x1"_s);
        QTest::touchEvent(_widget.get(), device).move(7, QPoint(310, 300));
        // The remaining finger moves 10 px to the right and shifts the kept focal point by the
        // same amount, from 150 to 160. Jumping to the finger's own 310 would make the chart leap.
        QCOMPARE(_log.lines.at(6), u"update 160,150 x1"_s);
        // With one finger left the scale stays at the last pinch value.
        QCOMPARE(_log.scales.last().scale, 3.0);
        QTest::touchEvent(_widget.get(), device).release(7, QPoint(310, 300));
        QCOMPARE(_log.lines.mid(7), (QStringList{u"up 7"_s, u"end 160,150 x0"_s}));
        QVERIFY(_log.taps.isEmpty());
    }

    void aSecondFingerCancelsTheHoldAndACancelledSequenceCancelsEveryPointer()
    {
        QPointingDevice* device = QTest::createTouchDevice();
        QTest::touchEvent(_widget.get(), device).press(1, QPoint(40, 40));
        // The hold has run out, so the second finger meets a press that is already under way; it
        // has to cancel it, not just stop a timer.
        _clock->advance(_hold);
        QTest::touchEvent(_widget.get(), device).stationary(1).press(2, QPoint(80, 40));
        QCOMPARE(_log.lines, (QStringList{u"down 1 40,40"_s, u"press 40,40"_s, u"down 2 80,40"_s,
                                          u"press-cancel"_s}));
        _log.lines.clear();
        QTouchEvent cancel(QEvent::TouchCancel, device);
        QApplication::sendEvent(_widget.get(), &cancel);
        QStringList cancelled = _log.lines;
        // Sorted because the test does not depend on the order in which the two pointers are
        // cancelled.
        cancelled.sort();
        QCOMPARE(cancelled, (QStringList{u"cancel 1"_s, u"cancel 2"_s}));
        QCOMPARE(_recognizer->pointerCount(), 0);
        // The next sequence starts clean: a lone touch released in place taps.
        _log.lines.clear();
        QTest::touchEvent(_widget.get(), device).press(5, QPoint(10, 20));
        QTest::touchEvent(_widget.get(), device).release(5, QPoint(10, 20));
        QCOMPARE(_log.lines, (QStringList{u"down 5 10,20"_s, u"up 5"_s, u"tap 10,20"_s}));
    }
};

VELK_TEST_MAIN(TestChartGestureRecognizer)
#include "test_chart_gesture_recognizer.moc"
