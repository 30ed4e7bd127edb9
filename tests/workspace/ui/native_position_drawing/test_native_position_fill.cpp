// A zone filled in bands of rows must give exactly the pixels of one fill.
#include "workspace/ui/native_position_drawing/native_position_fill.h"
#include "tests/support/test_main.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace velk::ui;

namespace {

// Stripes, so a row blended twice or missed shows against its neighbours.
QImage zoneFillBackground(qreal ratio)
{
    QImage image(QSize(400, 700) * ratio, QImage::Format_ARGB32_Premultiplied);
    // From here the painter takes logical units, so the same 400 by 700 stripes cover the image at
    // each density; at 1.25 the image itself has 500 by 875 pixels.
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(0x0F, 0x17, 0x20));
    QPainter painter(&image);
    for (int y = 0; y < 700; y += 13) {
        painter.fillRect(QRectF(0, y, 400, 5.5), QColor(0x30, 0x70, 0x50, 180));
    }
    return image;
}

// Both variants share background, antialiasing and shift, so only the way of filling can differ.
// The colour is translucent (alpha 46), so two bands that overlapped at a seam would blend twice
// there and show.
QImage zoneFilled(const QRectF& rect, qreal ratio, QPointF shift, bool banded)
{
    QImage image = zoneFillBackground(ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(shift);
    const QColor color(0x53, 0xD9, 0xB5, 46);
    if (banded) {
        position_fill::fillZone(painter, rect, color);
    } else {
        painter.fillRect(rect, color);
    }
    return image;
}

} // namespace

class TestNativePositionFill : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bandsEqualOneFill_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPointF>("shift");
        QTest::newRow("whole rows") << QRectF(20, 40, 300, 600) << qreal(1) << QPointF();
        QTest::newRow("fractions") << QRectF(20.3, 40.37, 301.55, 593.81) << qreal(1) << QPointF();
        // Runs past both sides of the 400 wide image: with the shift it spans x −5 to 405.25.
        QTest::newRow("fraction shift") << QRectF(-5.5, 1.25, 410.25, 650.5) << qreal(1) << QPointF(0.5, 0.3);
        QTest::newRow("short") << QRectF(10.5, 100.2, 200, 25.3) << qreal(1) << QPointF();
        // The shift is in logical units, so the top edge lands at (40.37 + 7) × 2 = 94.74 device
        // pixels.
        QTest::newRow("double density") << QRectF(20.3, 40.37, 301.55, 593.81) << qreal(2) << QPointF(3, 7);
        QTest::newRow("odd density") << QRectF(20.3, 40.37, 301.55, 593.81) << qreal(1.25) << QPointF();
    }
    void bandsEqualOneFill()
    {
        QFETCH(QRectF, rect);
        QFETCH(qreal, ratio);
        QFETCH(QPointF, shift);
        const QImage banded = zoneFilled(rect, ratio, shift, true);
        const QImage whole = zoneFilled(rect, ratio, shift, false);
        // Guards against an empty pass: if neither way painted anything, the two images would
        // still be equal.
        QVERIFY(banded != zoneFillBackground(ratio));
        QCOMPARE(banded, whole);
    }
};

VELK_TEST_MAIN(TestNativePositionFill)
#include "test_native_position_fill.moc"
