#include "app/terminal_ui/compact_chart_glyphs.h"
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

using velk::app::CompactGlyphStamps;

// Glyphs of two colours, both ways up, at anchors with every kind of
// fraction, some overlapping and some cut by the plot's clip, drawn through
// stamps when `expected` is large enough and filled one by one otherwise.
QImage glyphCanvas(qsizetype expected, QPointF shift)
{
    QImage canvas(220, 120, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painting(&canvas);
    painting.setRenderHint(QPainter::Antialiasing);
    painting.translate(shift);
    painting.setClipRect(QRectF(0, 0, 200.5, 100.5));
    CompactGlyphStamps glyphs(expected);
    for (int i = 0; i < 60; ++i) {
        const QPointF at(3.3 + i * 3.37, 4 + std::fmod(i * 7.113, 100));
        const QColor ink = i % 3 ? QColor(0x37, 0xbd, 0xa0) : QColor(0xd6, 0x54, 0x74, 200);
        glyphs.draw(painting, at, i % 2 == 0, ink);
    }
    return canvas;
}

class CompactChartGlyphsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Stamps move a tip by at most an eighth of a pixel: the edges' coverage
    // moves a little, the glyphs stay where they were and as dark.
    void stampsLookLikeFilledGlyphs_data()
    {
        QTest::addColumn<QPointF>("shift");
        QTest::newRow("whole pixels") << QPointF(5, 7);
        QTest::newRow("fractional device offset") << QPointF(5.4, 7.7);
    }

    void stampsLookLikeFilledGlyphs()
    {
        QFETCH(QPointF, shift);
        const QImage stamped = glyphCanvas(60, shift);
        const QImage filled = glyphCanvas(0, shift);
        QVERIFY(velk::testing::largestChannelDifference(stamped, filled) <= 48);
        double inkStamped = 0;
        double inkFilled = 0;
        for (int y = 0; y < filled.height(); ++y) {
            for (int x = 0; x < filled.width(); ++x) {
                inkStamped += 255 - qGray(stamped.pixel(x, y));
                inkFilled += 255 - qGray(filled.pixel(x, y));
            }
        }
        QVERIFY(inkFilled > 0);
        QVERIFY(std::abs(inkStamped - inkFilled) < 0.02 * inkFilled);
    }
};

VELK_TEST_MAIN(CompactChartGlyphsTest)

#include "test_compact_chart_glyphs.moc"
