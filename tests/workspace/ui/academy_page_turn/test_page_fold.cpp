/*
 * Checks the geometry of a page corner being folded over, on plain numbers without widgets. A
 * PageFold is built from the page size, a flag choosing the top or bottom corner, and the touch
 * point; the tests then read its tip, fold line and polygons. The lifted part lies on the side the
 * normal points to, the lying part on the other, and the flap is the lifted part mirrored over the
 * fold line.
 */
#include "tests/support/test_main.h"
#include "workspace/ui/academy_page_turn/page_fold.h"

#include <QtTest>

#include <cmath>

using velk::ui::academy::PageFold;
using velk::ui::academy::polygonArea;

class TestPageFold : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void restNearTheCorner();
    void holdKeepsTheTipReachable_data();
    void holdKeepsTheTipReachable();
    void halfwayTouch();
    void turnedOverMirrorsAcrossTheFold();
    void fullyTurnedBottomCorner();
    void sliverIsFlat();
    void cutKeepsPointsOnTheLine();
};

void TestPageFold::restNearTheCorner()
{
    // The touch is about 0.36 from the corner, which would put the fold about 0.18 in. That counts
    // as flat, and the tip snaps back to exactly (300, 0).
    const PageFold fold(QSizeF(300, 500), true, QPointF(299.8, 0.3));
    QVERIFY(fold.flat());
    QCOMPARE(fold.share(), 0.0);
    QCOMPARE(fold.reach(), 0.0);
    QCOMPARE(fold.tip(), QPointF(300, 0));
    QCOMPARE(fold.middle(), QPointF(300, 0));
    QCOMPARE(fold.normal(), QPointF(1, 0));
    QCOMPARE(fold.lying().size(), 4);
    QVERIFY(fold.flap().isEmpty());
}

void TestPageFold::holdKeepsTheTipReachable_data()
{
    QTest::addColumn<bool>("top");
    QTest::addColumn<QPointF>("touch");
    QTest::newRow("far up and right") << true << QPointF(1000, -1000);
    QTest::newRow("far down") << true << QPointF(100, 5000);
    QTest::newRow("bottom corner far left") << false << QPointF(-2000, 900);
}

void TestPageFold::holdKeepsTheTipReachable()
{
    QFETCH(bool, top);
    QFETCH(QPointF, touch);
    const QSizeF size(300, 500);
    const PageFold fold(size, top, touch);
    const QPointF nearEnd(0, top ? 0 : 500);
    // Paper does not stretch: the tip stays within one page width, 300, of the spine end of its
    // own edge, however far away the touch is.
    QVERIFY(std::hypot(fold.tip().x() - nearEnd.x(), fold.tip().y() - nearEnd.y()) <= 300 + 1e-9);
}

void TestPageFold::halfwayTouch()
{
    // The corner (300, 0) brought to (0, 0) folds the page along x = 150, so half of it lifts. The
    // two parts together must still cover the whole page.
    const PageFold fold(QSizeF(300, 500), true, QPointF(0, 0));
    QCOMPARE(fold.share(), 0.5);
    QCOMPARE(fold.reach(), 150.0);
    QVERIFY(!fold.flat());
    QCOMPARE(polygonArea(fold.lifted()) + polygonArea(fold.lying()), 300.0 * 500);
}

void TestPageFold::turnedOverMirrorsAcrossTheFold()
{
    const PageFold fold(QSizeF(300, 500), true, QPointF(150, 250));
    const QTransform t = fold.turnedOverTransform();
    const QPointF corner = t.map(fold.corner());
    QVERIFY(std::abs(corner.x() - fold.tip().x()) < 1e-9 && std::abs(corner.y() - fold.tip().y()) < 1e-9);
    // Another point of the fold line stays where it is.
    const QPointF along(-fold.normal().y(), fold.normal().x());
    const QPointF onLine = fold.middle() + along * 40;
    const QPointF mapped = t.map(onLine);
    QVERIFY(std::abs(mapped.x() - onLine.x()) < 1e-9 && std::abs(mapped.y() - onLine.y()) < 1e-9);
    // The flap is the lifted part mirrored point by point.
    QCOMPARE(fold.flap().size(), fold.lifted().size());
    for (qsizetype i = 0; i < fold.flap().size(); ++i) {
        const QPointF p = t.map(fold.lifted()[i]);
        QVERIFY(std::abs(p.x() - fold.flap()[i].x()) < 1e-9 && std::abs(p.y() - fold.flap()[i].y()) < 1e-9);
    }
    // The same transform as a 4 by 4 matrix stored by columns, so the x shift sits at index 12,
    // while depth (10) and the last element (15) stay 1.
    const std::array<double, 16> m = fold.turnedOver();
    QCOMPARE(m[10], 1.0);
    QCOMPARE(m[15], 1.0);
    QCOMPARE(m[12], t.dx());
}

void TestPageFold::fullyTurnedBottomCorner()
{
    // The corner (300, 500) carried to (-300, 500) puts the fold on the spine, x = 0: nothing is
    // left lying and the flap is wholly beyond the spine.
    const PageFold fold(QSizeF(300, 500), false, QPointF(-300, 500));
    QVERIFY(std::abs(fold.share() - 1.0) < 1e-9);
    QVERIFY(fold.lying().isEmpty());
    for (const QPointF& p : fold.flap())
        QVERIFY(p.x() <= 1e-9);
}

void TestPageFold::sliverIsFlat()
{
    // A strip 0.35 wide of a page 0.02 high lifts 0.007 square pixels.
    const PageFold fold(QSizeF(300, 0.02), true, QPointF(299.3, 0));
    // The reach is wide enough here, so it is the tiny lifted area that makes the fold flat.
    QVERIFY(fold.reach() > 0.25);
    QVERIFY(fold.flat());
    QCOMPARE(fold.share(), 0.0);
    QVERIFY(fold.flap().isEmpty());
}

void TestPageFold::cutKeepsPointsOnTheLine()
{
    const QPolygonF square({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10)});
    // The last argument picks the side to keep: 1 the side the normal points to, -1 the other.
    // Cutting at x = 5 gives two halves of 5 * 10 = 50.
    const QPolygonF right = PageFold::cut(square, QPointF(5, 0), QPointF(1, 0), 1);
    const QPolygonF left = PageFold::cut(square, QPointF(5, 0), QPointF(1, 0), -1);
    QCOMPARE(polygonArea(right), 50.0);
    QCOMPARE(polygonArea(left), 50.0);
    QVERIFY(PageFold::cut(square, QPointF(20, 0), QPointF(1, 0), 1).isEmpty());
    // The strip left would be just 0.0005 wide, and such a sliver comes back as an empty polygon.
    QVERIFY(PageFold::cut(square, QPointF(9.9995, 0), QPointF(1, 0), 1).isEmpty());
    QCOMPARE(polygonArea({}), 0.0);
}

VELK_TEST_GUILESS_MAIN(TestPageFold)

#include "test_page_fold.moc"
