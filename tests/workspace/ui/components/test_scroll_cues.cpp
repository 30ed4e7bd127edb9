/*
 * Checks the cues that installScrollCues adds to a scroll area whose native bars are hidden: fades
 * where content is cut, a thin bar while hovered, and a plain wheel that turns a sideways row.
 * CuedArea builds an area too small for its twenty buttons. The tests move its native bar or send
 * enter, leave and wheel events, then read the fades and the scroll value. The scroll range exists
 * only after layout, so each test first waits until the maximum is above zero.
 */
#include "workspace/ui/components/controls/scroll_cues.h"
#include "workspace/ui/theme/theme.h"
#include "tests/support/test_main.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

using namespace velk::ui;

namespace {

// A row of buttons wider than its scroll area, or a column taller than it.
struct CuedArea {
    QWidget window;
    // A child of the window, so it lives only as long as this struct.
    QScrollArea* area;
    // The first button, used as the widget under the pointer when the wheel turns.
    QToolButton* inside = nullptr;
    ScrollCues* cues;

    explicit CuedArea(Qt::Orientation orientation)
    {
        applyVelkTheme(&window, velkTheme(false, true));
        area = new QScrollArea(&window);
        // The content may grow with the viewport but is never squeezed below its layout's minimum,
        // so the fixed button sizes force an overflow.
        area->setWidgetResizable(true);
        // Hiding the bars by policy leaves their range and value working, which is why own() can
        // still read and move them.
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget;
        QBoxLayout* line = orientation == Qt::Horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(content))
                                                         : new QVBoxLayout(content);
        // Without spacing, twenty buttons take 20 × 40 = 800 across in an area of 200, or 20 × 30
        // = 600 down in one of 200.
        for (int i = 0; i < 20; ++i) {
            auto* button = new QToolButton(content);
            button->setFixedSize(40, 30);
            line->addWidget(button);
            inside = inside ? inside : button;
        }
        area->setWidget(content);
        area->setGeometry(0, 0, orientation == Qt::Horizontal ? 200 : 60, orientation == Qt::Horizontal ? 48 : 200);
        cues = installScrollCues(area, orientation, [] { return QColor(Qt::white); });
        window.resize(300, 300);
        window.show();
    }

    // The area's native, hidden bar along the cued direction; it holds the real scroll position.
    QScrollBar* own() const
    {
        return cues->orientation() == Qt::Horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
    }
};

void wheel(QWidget* target, QPoint angle)
{
    // The pixel delta is empty, as with a notched mouse wheel; an angle of 120 is one notch.
    QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Qt creates events as accepted. Without this, a widget that leaves the wheel alone would seem
    // to have used it, and the walk up the parents would stop at once.
    event.ignore();
    // Delivered as a real wheel is: to the widget under the pointer, then up.
    for (QWidget* w = target; w; w = w->parentWidget()) {
        QCoreApplication::sendEvent(w, &event);
        if (event.isAccepted()) {
            return;
        }
    }
}

} // namespace

class TestScrollCues : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The fades show at the edges where content is cut, and only there.
    void fadesMarkTheCutEdges_data()
    {
        QTest::addColumn<Qt::Orientation>("orientation");
        QTest::newRow("row") << Qt::Horizontal;
        QTest::newRow("column") << Qt::Vertical;
    }
    void fadesMarkTheCutEdges()
    {
        QFETCH(Qt::Orientation, orientation);
        CuedArea shown(orientation);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QTRY_VERIFY(shown.own()->maximum() > 0);
        // At value 0 only the far edge is cut, at half the range both are, and at the maximum only
        // the near one.
        QVERIFY(!shown.cues->startFade()->isVisible());
        QVERIFY(shown.cues->endFade()->isVisible());
        shown.own()->setValue(shown.own()->maximum() / 2);
        QVERIFY(shown.cues->startFade()->isVisible() && shown.cues->endFade()->isVisible());
        shown.own()->setValue(shown.own()->maximum());
        QVERIFY(shown.cues->startFade()->isVisible() && !shown.cues->endFade()->isVisible());
        // The end fade lies over the viewport's far edge.
        const QRect port = shown.area->viewport()->geometry();
        // Back to the start, because the end fade is hidden at the maximum.
        shown.own()->setValue(0);
        const QRect fade = shown.cues->endFade()->geometry();
        // The viewport's geometry is relative to the area and is compared directly, so the fade
        // has to use the same coordinates.
        QCOMPARE(orientation == Qt::Horizontal ? fade.right() : fade.bottom(),
                 orientation == Qt::Horizontal ? port.right() : port.bottom());
    }

    // Over the area the thin bar shows and moves the area; away it hides.
    void theBarShowsWhileHovered()
    {
        CuedArea shown(Qt::Vertical);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QTRY_VERIFY(shown.own()->maximum() > 0);
        // Wherever the platform's pointer starts, it leaves the area first.
        QEvent away(QEvent::Leave);
        // Sent straight to the area, so the result does not depend on where the real pointer is.
        QCoreApplication::sendEvent(shown.area, &away);
        QVERIFY(!shown.cues->bar()->isVisible());
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(shown.area, &enter);
        QVERIFY(shown.cues->bar()->isVisible());
        // The thin bar takes over the native bar's range, so a value means the same position on
        // both.
        QCOMPARE(shown.cues->bar()->maximum(), shown.own()->maximum());
        shown.cues->bar()->setValue(25);
        QCOMPARE(shown.own()->value(), 25);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(shown.area, &leave);
        QVERIFY(!shown.cues->bar()->isVisible());
    }

    // A plain (vertical) wheel turns a sideways row, down to the right; at
    // the row's end the wheel passes on.
    void aPlainWheelTurnsARow()
    {
        CuedArea shown(Qt::Horizontal);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QTRY_VERIFY(shown.own()->maximum() > 0);
        wheel(shown.inside, QPoint(0, -120));
        QVERIFY(shown.own()->value() > 0);
        const int moved = shown.own()->value();
        wheel(shown.inside, QPoint(0, 120));
        // One notch back undoes one notch forward exactly, which returns the row to 0.
        QCOMPARE(shown.own()->value(), 0);
        QVERIFY(moved > 0);
        // Far more notches than the row needs, to show that the value stops at the maximum.
        for (int i = 0; i < 40; ++i) {
            wheel(shown.inside, QPoint(0, -120));
        }
        QCOMPARE(shown.own()->value(), shown.own()->maximum());
        // Built by hand because wheel() keeps its event to itself, and here the accepted flag is
        // what gets checked. If the viewport took this event at the row's end, a page around the
        // row could not scroll on.
        QWheelEvent further(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                            Qt::NoScrollPhase, false);
        further.ignore();
        QCoreApplication::sendEvent(shown.area->viewport(), &further);
        QVERIFY(!further.isAccepted());
    }
};

VELK_TEST_MAIN(TestScrollCues)
#include "test_scroll_cues.moc"
