/*
 * Compares layers laid by PackedPremultipliedImage with the same images drawn by QPainter, which
 * must agree pixel for pixel. drawingLayer() makes a layer with clear, see-through and opaque
 * stretches, and stripedTarget() a background on which blending shows. Each comparison starts from
 * two equal targets, draws on one, lays the packed layer on the other through directImagePixels(),
 * and compares them once both painters have ended. A second test checks that layers with nothing
 * in them leave the target as it was.
 */
#include "tests/support/test_main.h"
#include "workspace/ui/native_plot_painter/direct_image_pixels.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtTest>

#include <optional>

using namespace velk::ui;

namespace {

// A layer as a drawing leaves one: clear for the most part, a see-through
// fill, an antialiased outline and slanted line, an opaque block, and text,
// all cut off by a right edge that is no whole number of eight-pixel groups.
QImage drawingLayer(QSize size)
{
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined memory, so it is cleared before anything is blended onto it.
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fractional edges leave partly covered pixels around the fill.
    painter.fillRect(QRectF(12.3, 8.6, size.width() * 0.6, 40.2), QColor(0x33, 0x66, 0xcc, 0x40));
    painter.setPen(QPen(QColor(0xe0, 0x40, 0x50, 0xc0), 1.3));
    painter.drawRect(QRectF(12.3, 8.6, size.width() * 0.6, 40.2));
    painter.setPen(QPen(QColor(0x20, 0xa0, 0x60), 1.0));
    painter.drawLine(QPointF(2, size.height() - 3), QPointF(size.width() - 1, 4));
    // Flush with the right edge: in a layer 181 wide it covers columns 160 to 180, and 181 is 22
    // groups of eight and 5 pixels more.
    painter.fillRect(QRect(size.width() - 21, 60, 21, 9), QColor(0x10, 0x10, 0x10));
    painter.setPen(QColor(0xf0, 0xf0, 0xf0, 0xd0));
    painter.drawText(QPointF(30, size.height() - 12), QStringLiteral("Note 12: watch this level"));
    // Two fills of one pixel that meet, and one a group long.
    painter.fillRect(QRect(0, 80, 40, 2), QColor(0x80, 0x20, 0x20, 0x80));
    // The first fill ends at column 39 and this one starts at 40, so two colours meet with no
    // clear pixel between them.
    painter.fillRect(QRect(40, 80, 33, 2), QColor(0x20, 0x80, 0x20, 0x80));
    painter.fillRect(QRect(16, 84, 8, 1), QColor(0x20, 0x20, 0x80, 0x80));
    return layer;
}

// Stripes five pixels wide and see-through, then four wide and opaque. Their period of nine drifts
// against groups of eight, so the groups meet different mixes of the two.
QImage stripedTarget(QSize size, QImage::Format format)
{
    QImage target(size, format);
    QPainter painter(&target);
    // Source mode writes each colour with its alpha as it is; the default mode would blend the
    // 0xa0 stripes with the undefined memory below them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (int x = 0; x < size.width(); x += 9) {
        painter.fillRect(QRect(x, 0, 5, size.height()), QColor(0x30, 0x40, 0x50, format == QImage::Format_RGB32 ? 255 : 0xa0));
        painter.fillRect(QRect(x + 5, 0, 4, size.height()), QColor(0xd0, 0xc0, 0x20));
    }
    return target;
}

} // namespace

class TestDirectImagePixels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void packedLayersLayAsTheEngineDrawsThem_data()
    {
        QTest::addColumn<QSize>("layerSize");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QRect>("clip");
        QTest::addColumn<int>("format");
        const int premultiplied = QImage::Format_ARGB32_Premultiplied;
        // A null rectangle stands for no clip at all.
        QTest::newRow("inside") << QSize(181, 97) << QPoint(20, 30) << QRect() << premultiplied;
        // Cuts the layer's first 13 columns on the left and, in a target 200 high, all but its
        // first 40 rows.
        QTest::newRow("over the target's edges") << QSize(181, 97) << QPoint(-13, 160) << QRect() << premultiplied;
        // The clip starts at layer column 37 - 20 = 17, one pixel into a group.
        QTest::newRow("cut by a clip inside runs")
            << QSize(181, 97) << QPoint(20, 30) << QRect(37, 45, 101, 40) << premultiplied;
        QTest::newRow("narrower than a group") << QSize(5, 97) << QPoint(3, 3) << QRect() << premultiplied;
        // The clip reaches to column 349, past the target's 260, so the target's own edge has to
        // limit it too.
        QTest::newRow("opaque target") << QSize(183, 97) << QPoint(41, 12) << QRect(50, 0, 300, 200)
                                       << int(QImage::Format_RGB32);
    }

    // The packed layer gives the pixels the engine lays from the image itself.
    void packedLayersLayAsTheEngineDrawsThem()
    {
        QFETCH(QSize, layerSize);
        QFETCH(QPoint, at);
        QFETCH(QRect, clip);
        QFETCH(int, format);
        const QImage layer = drawingLayer(layerSize);
        const QSize size(260, 200);
        QImage expected = stripedTarget(size, QImage::Format(format));
        {
            QPainter painter(&expected);
            if (!clip.isNull()) {
                painter.setClipRect(clip);
            }
            painter.drawImage(at, layer);
        }
        QImage packed = stripedTarget(size, QImage::Format(format));
        {
            QPainter painter(&packed);
            if (!clip.isNull()) {
                painter.setClipRect(clip);
            }
            // Taken after the clip is set on the painter, since layOver() is given no clip of its
            // own.
            const std::optional<DirectImagePixels> pixels = directImagePixels(painter);
            QVERIFY(pixels);
            PackedPremultipliedImage(layer).layOver(*pixels, at);
        }
        QCOMPARE(packed, expected);
        // Without this the test would also pass if neither way had drawn anything.
        QVERIFY(packed != stripedTarget(size, QImage::Format(format)));
    }

    void emptyAndClearLayersLayNothing()
    {
        const QImage before = stripedTarget({64, 32}, QImage::Format_ARGB32_Premultiplied);
        QImage target = before;
        QImage clear(40, 20, QImage::Format_ARGB32_Premultiplied);
        clear.fill(Qt::transparent);
        {
            QPainter painter(&target);
            const std::optional<DirectImagePixels> pixels = directImagePixels(painter);
            QVERIFY(pixels);
            // Three ways of having nothing to lay: no image given, an image that is clear all
            // over, and a null image.
            PackedPremultipliedImage().layOver(*pixels, {});
            PackedPremultipliedImage(clear).layOver(*pixels, {3, 4});
            PackedPremultipliedImage(QImage()).layOver(*pixels, {3, 4});
        }
        QCOMPARE(target, before);
        QVERIFY(PackedPremultipliedImage().isNull());
        // A clear layer still keeps its size, though it lays no pixel.
        QCOMPARE(PackedPremultipliedImage(clear).size(), QSize(40, 20));
    }
};

VELK_TEST_MAIN(TestDirectImagePixels)
#include "test_direct_image_pixels.moc"
