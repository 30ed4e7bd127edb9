#include "workspace/ui/native_drawing_style/native_wide_stroke.h"
#include "tests/support/test_main.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace velk::ui;

namespace {

QImage wideStrokeCanvas()
{
    QImage image(220, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A random walk one pixel per step, as a study line over dense bars: many
// small turns, some sharp, a few beyond the mitre limit.
QList<QPointF> wideStrokeWalk()
{
    QList<QPointF> points;
    double y = 60;
    unsigned seed = 7;
    for (int i = 0; i < 200; ++i) {
        seed = seed * 1'103'515'245u + 12'345u;
        y += double(int((seed >> 16) % 7) - 3) * 0.9;
        points.append(QPointF(10 + i, std::clamp(y, 10.0, 110.0)));
    }
    return points;
}

// A smooth curve with a point per pixel, as a study line or an anchored VWAP
// over dense bars: most points lie within a hair of their neighbours' chord.
QList<QPointF> wideStrokeSmoothCurve()
{
    QList<QPointF> points;
    for (int i = 0; i <= 200; ++i) {
        points.append(QPointF(10 + i, 60 + 40 * std::sin(i / 30.0)));
    }
    return points;
}

class TestNativeWideStroke : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsTheShapeOfQtsStroke_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<int>("ends");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("alpha");
        const QList<QPointF> zigzag{{20, 100}, {60, 20}, {100, 100}, {140, 20}, {200, 60}, {130, 70}};
        const QList<QPointF> mitres{{20, 100}, {70, 30}, {120, 90}, {150, 30}, {200, 40}, {160, 100}, {205, 95}};
        const int round = int(NativeWideStrokeEnds::Round);
        const int mitred = int(NativeWideStrokeEnds::FlatMitred);
        QTest::newRow("round sharp turns") << zigzag << round << 8.0 << 255;
        QTest::newRow("round translucent") << zigzag << round << 8.0 << 128;
        QTest::newRow("mitres and bevels") << mitres << mitred << 10.0 << 255;
        QTest::newRow("mitres translucent") << mitres << mitred << 10.0 << 100;
        QTest::newRow("mitre cut at the limit") << QList<QPointF>{{30, 40}, {150, 60}, {40, 80}} << mitred << 10.0 << 255;
        QTest::newRow("thin dense line") << wideStrokeWalk() << mitred << 1.5 << 255;
        QTest::newRow("wide dense line") << wideStrokeWalk() << mitred << 4.0 << 160;
        QTest::newRow("smooth dense curve") << wideStrokeSmoothCurve() << mitred << 1.5 << 255;
        QTest::newRow("smooth dense curve, round, translucent") << wideStrokeSmoothCurve() << round << 3.0 << 140;
    }

    // The pieces must give the shape Qt's own stroke gives, joins and caps
    // included, and a translucent stroke must not darken where they overlap.
    void keepsTheShapeOfQtsStroke()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(int, ends);
        QFETCH(double, width);
        QFETCH(int, alpha);
        const QColor colour(0x56, 0x79, 0xEF, alpha);
        QImage pieces = wideStrokeCanvas();
        {
            QPainter painter(&pieces);
            QVERIFY(strokeNativeWidePolyline(painter, points, colour, width, NativeWideStrokeEnds(ends)));
        }
        QImage whole = wideStrokeCanvas();
        {
            QPainter painter(&whole);
            painter.setRenderHint(QPainter::Antialiasing, true);
            QPen pen(colour, width);
            const bool round = NativeWideStrokeEnds(ends) == NativeWideStrokeEnds::Round;
            pen.setCapStyle(round ? Qt::RoundCap : Qt::FlatCap);
            pen.setJoinStyle(round ? Qt::RoundJoin : Qt::MiterJoin);
            painter.setPen(pen);
            painter.drawPolyline(points.constData(), int(points.size()));
        }
        int largest = 0;
        int mismatched = 0;
        int painted = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                const int a = qAlpha(pieces.pixel(x, y));
                const int b = qAlpha(whole.pixel(x, y));
                largest = std::max(largest, a);
                painted += b * 2 >= alpha ? 1 : 0;
                // Two rasterisers cover one edge pixel a little apart; a
                // missing or misplaced join differs by much more.
                mismatched += std::abs(a - b) * 3 > alpha ? 1 : 0;
            }
        }
        QVERIFY2(painted > 100, qPrintable(QString::number(painted)));
        QVERIFY2(largest <= alpha + 1, qPrintable(QString::number(largest)));
        QVERIFY2(mismatched <= 2, qPrintable(QString::number(mismatched)));
    }

    void noSeamWhereTheLineRunsStraight_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<int>("ends");
        QTest::addColumn<int>("alpha");
        const QList<QPointF> straight { { 20.3, 60.5 }, { 92.6, 60.5 }, { 151.45, 60.5 }, { 200.2, 60.5 } };
        const QList<QPointF> nearly { { 20.3, 60.5 }, { 92.6, 60.52 }, { 151.45, 60.55 }, { 200.2, 60.56 } };
        QTest::newRow("straight, flat") << straight << int(NativeWideStrokeEnds::FlatMitred) << 255;
        QTest::newRow("straight, round") << straight << int(NativeWideStrokeEnds::Round) << 255;
        QTest::newRow("nearly straight, translucent") << nearly << int(NativeWideStrokeEnds::FlatMitred) << 120;
    }

    // Where the line runs on without a join piece, its middle row is evenly
    // covered across the points.
    void noSeamWhereTheLineRunsStraight()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(int, ends);
        QFETCH(int, alpha);
        QImage image = wideStrokeCanvas();
        {
            QPainter painter(&image);
            QVERIFY(strokeNativeWidePolyline(
                painter, points, QColor(0xC0, 0x30, 0x30, alpha), 6, NativeWideStrokeEnds(ends)));
        }
        for (int x = 22; x <= 198; ++x) {
            QVERIFY2(std::abs(qAlpha(image.pixel(x, 60)) - alpha) <= 1, qPrintable(QString::number(x)));
        }
    }

    void refusesALineThatDoublesBack()
    {
        QImage image = wideStrokeCanvas();
        QPainter painter(&image);
        QVERIFY(!strokeNativeWidePolyline(painter, {{20, 60}, {120, 60}, {60, 60}}, Qt::black, 4,
                                          NativeWideStrokeEnds::FlatMitred));
        painter.end();
        QCOMPARE(image.pixel(80, 60), qRgba(0, 0, 0, 0));
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeWideStroke)

#include "test_native_wide_stroke.moc"
