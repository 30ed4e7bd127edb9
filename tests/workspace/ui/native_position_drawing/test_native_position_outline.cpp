// Zone outlines and upright dashes written straight into the image must give
// exactly the pixels of the painter's own strokes of them.
#include "tests/support/test_main.h"
#include "workspace/ui/chart_painter/chart_pixel_fill.h"
#include "workspace/ui/native_position_drawing/native_position_outline.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRandomGenerator>
#include <QtTest>

using namespace velk::ui;

namespace {

// Stripes of translucent colour, so that a pixel blended twice, or at the
// wrong coverage, shows against its neighbours.
QImage outlineBackground()
{
    QImage image(160, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x0F, 0x17, 0x20));
    QPainter painter(&image);
    for (int y = 0; y < 120; y += 7) {
        painter.fillRect(QRectF(0, y, 160, 3.5), QColor(0x30, 0x70, 0x50, 180));
    }
    return image;
}

// Which of the two ways draws; outlinePainted sets up the painter identically for both.
enum class OutlineBy { painter, direct };

// Paints the outline of `rect` with a painter moved by `shift` and clipped
// to `clip` (none when empty); false when the direct writer declined.
bool outlinePainted(QImage& image, const QRectF& rect, double width, QPointF shift, const QRect& clip, OutlineBy by)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(shift);
    if (!clip.isEmpty()) {
        // The clip is set after the shift and so moves with it: QRect(30, 20, 70, 50) under a
        // shift of (3, 4) covers x 33 to 103 and y 24 to 74 of the image.
        painter.setClipRect(clip);
    }
    QColor colour(0xFF, 0x89, 0x96);
    colour.setAlphaF(0.7f);
    if (by == OutlineBy::direct) {
        // Built only after antialiasing, shift and clip are on the painter, so the direct writer
        // is given the same state as the painter's own stroke.
        chart_terminal::ChartPixelFill pixels(painter);
        return position_outline::strokeOutline(pixels, rect, width, colour);
    }
    QPen pen(colour, width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    // drawPolyline does not close a line, so the first corner is repeated; the left side, from
    // bottom left to top left, exists only through that fifth point.
    const QPointF outline[5]
        = { rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft(), rect.topLeft() };
    painter.drawPolyline(outline, 5);
    return true;
}

} // namespace

class TestNativePositionOutline : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void equalsThePaintersStroke_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("width");
        QTest::addColumn<QPointF>("shift");
        QTest::addColumn<QRect>("clip");
        QTest::newRow("whole pixels") << QRectF(20, 30, 100, 50) << 1.5 << QPointF() << QRect();
        QTest::newRow("fractions") << QRectF(20.3, 30.37, 101.55, 47.81) << 1.5 << QPointF() << QRect();
        // 1/128 is half of 1/64, so the left and top edges lie midway between two 1/64 steps,
        // where rounding up and rounding down part ways.
        QTest::newRow("halves of 1/64") << QRectF(20 + 1.0 / 128, 30.75 + 1.0 / 128, 80, 40) << 1.5 << QPointF()
                                        << QRect();
        QTest::newRow("wide pen") << QRectF(30.6, 20.81, 97.2, 60.4) << 7.3 << QPointF() << QRect();
        QTest::newRow("just over a pixel") << QRectF(10.45, 12.2, 50.1, 30.3) << 1.25 << QPointF() << QRect();
        // The top and bottom strokes overlap: the pen reaches 1.5 px each way, so together they
        // cover y 38.7 to 42, and the shared rows must blend once.
        QTest::newRow("zone thinner than the pen") << QRectF(10.45, 40.2, 120.1, 0.3) << 3.0 << QPointF() << QRect();
        QTest::newRow("narrower than the pen") << QRectF(60.7, 10.2, 1.0, 70.6) << 2.0 << QPointF() << QRect();
        QTest::newRow("moved painter") << QRectF(-12.3, 5.6, 90.2, 40.15) << 1.5 << QPointF(40, 17) << QRect();
        // The right side at x 190.3, the top at y −10.4 and the bottom at y 139.8 all miss the 160
        // by 120 image, so only the left side shows.
        QTest::newRow("beyond the image") << QRectF(100.3, -10.4, 90, 150.2) << 2.5 << QPointF() << QRect();
        // The clip covers x 33 to 103 and y 24 to 74 of the image, while the moved outline has its
        // sides at x 23.3 and 124.85 and its bottom at y 82.18, so only a piece of the top side,
        // at y 34.37, is left.
        QTest::newRow("clipped") << QRectF(20.3, 30.37, 101.55, 47.81) << 1.5 << QPointF(3, 4) << QRect(30, 20, 70, 50);
    }
    void equalsThePaintersStroke()
    {
        QFETCH(QRectF, rect);
        QFETCH(double, width);
        QFETCH(QPointF, shift);
        QFETCH(QRect, clip);
        QImage painted = outlineBackground();
        QVERIFY(outlinePainted(painted, rect, width, shift, clip, OutlineBy::painter));
        QImage direct = outlineBackground();
        QVERIFY(outlinePainted(direct, rect, width, shift, clip, OutlineBy::direct));
        // The reference stroke must have left pixels, or the comparison below would be between two
        // untouched backgrounds.
        QVERIFY(painted != outlineBackground());
        QCOMPARE(direct, painted);
    }

    void equalsThePaintersStrokeAnywhere()
    {
        // Random places and sizes: every fraction of a pixel the rounding of
        // the engine's outline can meet.
        QRandomGenerator random(64);
        for (int i = 0; i < 400; ++i) {
            // The seed is fixed, so each run tries the same 400 outlines. The ranges keep them
            // inside the image: the right edge stays below 35 + 110.05 = 145.05, half the widest
            // pen adds about 3, and the image is 160 wide; the bottom stays below 108.1 of 120.
            const QRectF rect(5 + random.generateDouble() * 30, 5 + random.generateDouble() * 30,
                0.05 + random.generateDouble() * 110, 0.05 + random.generateDouble() * 70);
            // Starts above 1 because the direct writer declines pens of 1 px and less.
            const double width = 1.01 + random.generateDouble() * 5;
            QImage painted = outlineBackground();
            outlinePainted(painted, rect, width, {}, {}, OutlineBy::painter);
            QImage direct = outlineBackground();
            QVERIFY(outlinePainted(direct, rect, width, {}, {}, OutlineBy::direct));
            QVERIFY2(direct == painted,
                qPrintable(QStringLiteral("%1 %2 %3 %4 pen %5")
                               .arg(rect.x())
                               .arg(rect.y())
                               .arg(rect.width())
                               .arg(rect.height())
                               .arg(width)));
        }
    }

    void linesTurningEitherWayEqualThePaintersStroke()
    {
        // Dashes that turn one or more corners, left or right, from random
        // places and of random lengths.
        QRandomGenerator random(9);
        QColor colour(0x53, 0xD9, 0xB5);
        colour.setAlphaF(0.7f);
        for (int i = 0; i < 300; ++i) {
            QList<QPointF> points = { QPointF(40 + random.generateDouble() * 60, 30 + random.generateDouble() * 50) };
            // Direction of the next segment. It flips after each one, so neighbours meet at a
            // right angle and no segment runs back over the one before it, which strokeUpright
            // would decline.
            bool across = random.bounded(2) == 0;
            const int segments = 1 + random.bounded(4);
            for (int k = 0; k < segments; ++k) {
                // The sign decides which way the line turns. Lengths stay below 20.05 and at most
                // two of four segments share an axis, so a line starting near y 30 can reach about
                // y −10, beyond the top of the image.
                const double length = (0.05 + random.generateDouble() * 20) * (random.bounded(2) == 0 ? 1 : -1);
                points.append(points.back() + (across ? QPointF(length, 0) : QPointF(0, length)));
                across = !across;
            }
            const double width = 1.01 + random.generateDouble() * 4;
            QPen pen(colour, width);
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            QImage painted = outlineBackground();
            {
                QPainter painter(&painted);
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setPen(pen);
                painter.drawPolyline(points.constData(), int(points.size()));
            }
            QImage direct = outlineBackground();
            {
                QPainter painter(&direct);
                painter.setRenderHint(QPainter::Antialiasing, true);
                chart_terminal::ChartPixelFill pixels(painter);
                QVERIFY(position_outline::strokeUpright(pixels, points.constData(), points.size(), width, colour));
            }
            QVERIFY2(direct == painted, qPrintable(QStringLiteral("line %1, pen %2").arg(i).arg(width)));
        }
    }

    void declinesWhatItCannotMatch_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("width");
        QTest::addColumn<QPointF>("shift");
        // The engine strokes pens of 1 px and less with its thin-line
        // stroker, and a fraction of a pixel of shift moves its rounding.
        QTest::newRow("thin pen") << QRectF(20.3, 30.37, 101.55, 47.81) << 1.0 << QPointF();
        QTest::newRow("fractional shift") << QRectF(20.3, 30.37, 101.55, 47.81) << 1.5 << QPointF(0.5, 0);
        // A height of 0 is declined, while a zone 0.3 px high, thinner than its pen, must still be
        // drawn.
        QTest::newRow("no height") << QRectF(20.3, 30.37, 101.55, 0) << 1.5 << QPointF();
        QTest::newRow("far away") << QRectF(20.3, 30.37, 1e9, 20) << 1.5 << QPointF();
    }
    void declinesWhatItCannotMatch()
    {
        QFETCH(QRectF, rect);
        QFETCH(double, width);
        QFETCH(QPointF, shift);
        QImage image = outlineBackground();
        QVERIFY(!outlinePainted(image, rect, width, shift, {}, OutlineBy::direct));
        // A refusal must leave the image untouched, so that a caller can still stroke with the
        // painter without blending over a half-drawn line.
        QCOMPARE(image, outlineBackground());
    }

    void declinesLinesItCannotMatch_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::newRow("slanted") << QList<QPointF> { { 10, 10 }, { 40, 30 } };
        // Goes right to x 40 and back to x 20 on the same y: a turn of 180 degrees, not a corner.
        QTest::newRow("turning back") << QList<QPointF> { { 10, 10 }, { 40, 10 }, { 20, 10 } };
        QTest::newRow("a point") << QList<QPointF> { { 10, 10 }, { 10, 10 } };
    }
    void declinesLinesItCannotMatch()
    {
        QFETCH(QList<QPointF>, points);
        QImage image = outlineBackground();
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            chart_terminal::ChartPixelFill pixels(painter);
            // A 1.5 px pen is accepted for other lines, so only the shape of the line can cause
            // the refusal.
            QVERIFY(!position_outline::strokeUpright(pixels, points.constData(), points.size(), 1.5, Qt::red));
        }
        QCOMPARE(image, outlineBackground());
    }
};

VELK_TEST_MAIN(TestNativePositionOutline)
#include "test_native_position_outline.moc"
