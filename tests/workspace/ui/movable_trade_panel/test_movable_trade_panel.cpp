/*
 * Places the trade panel over a chart area of known size and checks where its content lands, what
 * a drag stores and reports, and how the panel reacts when the area or the content changes size.
 * Each test that needs a widget calls open(), whose panel passes its drag callbacks to the content
 * factory; drag() then plays those callbacks as a pointer would. What the panel reports comes back
 * through layouts and rects. init() empties both lists before a test, and cleanup() destroys the
 * area together with its child panel.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/movable_trade_panel/movable_trade_panel.h"

#include <QPointer>
#include <QtTest>

#include <cmath>
#include <memory>

using velk::Json;
using velk::ui::chart_terminal::boundTradePanel;
using velk::ui::chart_terminal::MovableTradePanel;
using velk::ui::chart_terminal::MovableTradePanelDrag;
using velk::ui::chart_terminal::MovableTradePanelInputs;

// Lets Json travel through QVariant, which the data columns and QFETCH need.
Q_DECLARE_METATYPE(Json)

// The panel spanning a chart area, carrying a 232 × 220 content; the test
// holds the drag callbacks the content was given and records what the panel
// reports.
class TestMovableTradePanel : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> area;
    // Owned by the area as its child, so it dangles after cleanup() until the next open() sets it
    // again.
    MovableTradePanel* panel = nullptr;
    // Turns null when the widget is destroyed, which makes the factory build a new one instead of
    // returning a dead pointer.
    QPointer<QWidget> content;
    MovableTradePanelDrag start;
    MovableTradePanelDrag move;
    MovableTradePanelDrag finish;
    // The height the panel last offered its content; placement() compares it with the area's
    // height.
    double maxHeight = 0;
    QList<Json> layouts;
    QList<QRectF> rects;

    // The callbacks capture this test object, so they may run only while it lives.
    MovableTradePanelInputs inputs(Json layout)
    {
        MovableTradePanelInputs in;
        in.layout = std::move(layout);
        in.onLayout = [this](const Json& changed) { layouts.append(changed); };
        in.onRect = [this](const QRectF& rect) { rects.append(rect); };
        in.content = [this](MovableTradePanelDrag s, MovableTradePanelDrag m, MovableTradePanelDrag f,
                            double height) -> QWidget* {
            start = std::move(s);
            move = std::move(m);
            finish = std::move(f);
            maxHeight = height;
            // Callbacks and height are taken over on each call, but the widget is created once and
            // handed back if the panel asks again.
            if (!content) {
                content = new QWidget();
                content->setFixedSize(232, 220);
            }
            return content;
        };
        return in;
    }
    // Returns once the first rectangle has been reported, so callers may use rects.last() and find
    // the content placed.
    void open(QSize size, Json layout = Json::object())
    {
        area = std::make_unique<QWidget>();
        area->resize(size);
        panel = new MovableTradePanel(inputs(std::move(layout)), area.get());
        panel->setGeometry(QRect(QPoint(), size));
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        QTRY_VERIFY(!rects.isEmpty());
    }
    // A drag of the handle by `by` in steps of 10 pixels.
    void drag(QPointF by)
    {
        // The starting point is arbitrary: the panel follows the distance from it, not the point
        // itself.
        QPointF at(300, 300);
        start(at);
        // The longer axis sets the number of steps: for (-258, -150) that is 258 / 10, rounded up
        // to 26. A drag by nothing gives 0 steps and skips the loop, so the division by steps is
        // never reached with 0.
        const int steps = int(std::ceil(std::max(std::abs(by.x()), std::abs(by.y())) / 10));
        for (int step = 1; step <= steps; ++step) {
            move(QPointF(300, 300) + by * (double(step) / steps));
        }
        finish(QPointF(300, 300) + by);
    }

private Q_SLOTS:
    void init()
    {
        layouts.clear();
        rects.clear();
    }
    void cleanup() { area.reset(); }

    void placement_data()
    {
        QTest::addColumn<QSize>("areaSize");
        QTest::addColumn<Json>("layout");
        QTest::addColumn<QPointF>("place");
        // The default leaves 10 free at the right and 30 at the bottom: 1000 - 232 - 10 = 758 and
        // 600 - 220 - 30 = 350.
        QTest::newRow("default place") << QSize(1000, 600) << Json::object() << QPointF(758, 350);
        QTest::newRow("stored place") << QSize(1000, 600) << Json{{"x", 0.5}, {"y", 0.25}} << QPointF(500, 150);
        // 0.95 × 1000 = 950 would overhang, so x is clamped to 1000 - 232 - 8 = 760. The missing y
        // takes its default on its own.
        QTest::newRow("stored x near the right edge") << QSize(1000, 600) << Json{{"x", 0.95}} << QPointF(760, 350);
        QTest::newRow("stored y of 0") << QSize(1000, 600) << Json{{"y", 0}} << QPointF(758, 8);
        // 200 - 232 - 10 is negative, and the left margin of 8 wins.
        QTest::newRow("area too narrow") << QSize(200, 600) << Json::object() << QPointF(8, 350);
        QTest::newRow("default above a low area") << QSize(640, 240) << Json::object() << QPointF(398, 8);
        // Bad fractions are ignored rather than clamped: clamping would give (760, 8), not the
        // default place.
        QTest::newRow("fractions out of range") << QSize(1000, 600) << Json{{"x", 1.5}, {"y", -0.2}}
                                                << QPointF(758, 350);
        QTest::newRow("fractions as text") << QSize(1000, 600) << Json{{"x", "0.1"}} << QPointF(758, 350);
    }
    void placement()
    {
        QFETCH(QSize, areaSize);
        QFETCH(Json, layout);
        QFETCH(QPointF, place);
        open(areaSize, layout);
        QCOMPARE(panel->shownPosition(), place);
        QCOMPARE(content->pos(), place.toPoint());
        QCOMPARE(rects.last(), QRectF(place, QSizeF(232, 220)));
        // 8 is kept free above and below, so 600 leaves 584; the offered height never falls below
        // 44.
        QCOMPARE(maxHeight, std::max(44.0, areaSize.height() - 16.0));
        // The first place becomes the drag offset; nothing is stored.
        QCOMPARE(panel->dragOffset(), std::optional<QPointF>(place));
        QVERIFY(layouts.isEmpty());
    }

    void bound()
    {
        // The limits run from 8 to the area less the content less 8, here 600 - 220 - 8 = 372 for
        // y.
        QCOMPARE(boundTradePanel(QPointF(-40, 900), QSizeF(1000, 600), QSizeF(232, 220)), QPointF(8, 372));
        // The content is larger than the area, so the upper limit is negative (100 - 232 - 8) and
        // the lower one of 8 has to win.
        QCOMPARE(boundTradePanel(QPointF(500, 100), QSizeF(100, 100), QSizeF(232, 220)), QPointF(8, 8));
    }

    // A drag ends by storing fractions of the area and reporting the rectangle.
    void dragStoresFractions()
    {
        open(QSize(1000, 600), Json{{"collapsed", false}});
        // Written as target minus default place, so the panel goes from (758, 350) to (500, 200).
        drag(QPointF(500 - 758, 200 - 350));
        QCOMPARE(layouts.size(), 1);
        QCOMPARE(layouts[0]["x"].get<double>(), 0.5);
        QCOMPARE(layouts[0]["y"].get<double>(), 200.0 / 600);
        QCOMPARE(layouts[0]["collapsed"], Json(false));
        QCOMPARE(rects.last(), QRectF(500, 200, 232, 220));
        QCOMPARE(content->pos(), QPoint(500, 200));
    }

    // Pushed past the right edge the panel stops 8 inside, and that is stored.
    void dragPastTheEdge()
    {
        open(QSize(640, 480));
        // The default x is 640 - 232 - 10 = 398; 400 more gives 798, far past the limit of 400.
        drag(QPointF(400, 0));
        const double right = 640 - 232 - 8;
        QCOMPARE(content->x(), int(right));
        QCOMPARE(layouts.last()["x"].get<double>(), right / 640);
    }

    // A smaller area only clamps the panel; it returns when the area grows again.
    void areaShrinksAndGrows()
    {
        open(QSize(1000, 600));
        drag(QPointF(-258, -150));
        QCOMPARE(content->pos(), QPoint(500, 200));
        panel->resize(400, 300);
        QCOMPARE(content->pos(), QPoint(400 - 232 - 8, 300 - 220 - 8));
        panel->resize(1000, 600);
        QCOMPARE(content->pos(), QPoint(500, 200));
        // The one entry comes from the drag; neither resize stores the clamped place, or the way
        // back to (500, 200) would be lost.
        QCOMPARE(layouts.size(), 1);
    }

    // Reset keeps `collapsed`, drops the place and reports no rectangle.
    void resetPosition()
    {
        open(QSize(1000, 600), Json{{"collapsed", true}, {"x", 0.1}, {"y", 0.1}});
        QCOMPARE(content->pos(), QPoint(100, 60));
        const int reported = rects.size();
        panel->resetPosition();
        QCOMPARE(layouts.size(), 1);
        QCOMPARE(layouts[0], (Json{{"collapsed", true}}));
        QVERIFY(!panel->dragOffset());
        QCOMPARE(content->pos(), QPoint(758, 350));
        // Lets a queued report arrive before the count is compared, so a late one would be
        // noticed.
        QCoreApplication::processEvents();
        QCOMPARE(rects.size(), reported);
    }

    // A content of another size is measured again after the frame.
    void contentResized()
    {
        open(QSize(1000, 600));
        // A default place worked out for the new width would be x = 1000 - 164 - 10 = 826, so
        // staying at 758 shows that the remembered offset is used.
        content->setFixedSize(164, 40);
        QTRY_COMPARE(rects.last().size(), QSizeF(164, 40));
        QCOMPARE(panel->panelSize(), QSizeF(164, 40));
        // Its remembered place stays; only the area's edges clamp it.
        QCOMPARE(content->pos(), QPoint(758, 350));
    }

    // Only the content and its shadow take the pointer.
    void pointerPassesBeside()
    {
        open(QSize(1000, 600));
        // The content covers x 758 to 990 and y 350 to 570, which holds the first point and lies
        // far from the second.
        QVERIFY(panel->mask().contains(QPoint(800, 400)));
        QVERIFY(!panel->mask().contains(QPoint(100, 100)));
    }
};

VELK_TEST_MAIN(TestMovableTradePanel)

#include "test_movable_trade_panel.moc"
