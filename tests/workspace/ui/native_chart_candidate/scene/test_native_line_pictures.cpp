// A chart line laid from its picture shows exactly the pixels the line
// painted straight on the target shows, the first time and every time after;
// lines a frame no longer paints are forgotten.

#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"
#include "workspace/ui/native_chart_candidate/scene/native_line_pictures.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace velk::ui;

namespace {

// A target with something under every line: stripes of opaque and
// see-through colours.
QImage lineTarget(QImage::Format format)
{
    QImage image(240, 160, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (int band = 0; band < 8; ++band) {
        painter.fillRect(QRect(band * 30, 0, 30, 160), QColor(20 * band, 255 - 25 * band, 90, band % 2 ? 255 : 120));
    }
    return image;
}

struct LineCase {
    QPointF from;
    QPointF to;
    QColor color;
    NativeChartLineStyle style;
    double width;
};

void paintLines(QImage& image, const QList<LineCase>& lines, bool antialiased, QPoint shift,
                NativeLinePictures* pictures)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    painter.translate(shift);
    for (const LineCase& line : lines) {
        if (pictures) {
            pictures->paint(painter, line.from, line.to, line.color, line.style, line.width);
        } else {
            paintNativeChartLine(painter, line.from, line.to, line.color, line.style, line.width);
        }
    }
}

} // namespace

class TestNativeLinePictures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void picturesLayWhatPaintingStraightGives_data()
    {
        QTest::addColumn<bool>("antialiased");
        QTest::addColumn<QPoint>("shift");
        QTest::addColumn<int>("format");
        // Solid lines, and lines the target cuts, are painted straight.
        QTest::addColumn<int>("pictured");
        const int premultiplied = QImage::Format_ARGB32_Premultiplied;
        QTest::newRow("antialiased") << true << QPoint() << premultiplied << 5;
        QTest::newRow("aliased") << false << QPoint() << premultiplied << 5;
        QTest::newRow("opaque target") << true << QPoint() << int(QImage::Format_RGB32) << 5;
        // A painter moved by whole pixels works its strokes out at other
        // coordinates than a picture's painter would: painted straight.
        QTest::newRow("painter moved") << true << QPoint(13, 7) << premultiplied << 0;
        QTest::newRow("painter moved as by a price axis on the left") << true << QPoint(60, 0) << premultiplied << 0;
    }

    void picturesLayWhatPaintingStraightGives()
    {
        QFETCH(bool, antialiased);
        QFETCH(QPoint, shift);
        QFETCH(int, format);
        QFETCH(int, pictured);
        const QColor see(40, 60, 200, 90);
        const QList<LineCase> lines{
            {{0, 10.5}, {230, 10.5}, see, NativeChartLineStyle::dotted, 1},
            {{0, 33.3}, {230, 33.3}, QColor(Qt::white), NativeChartLineStyle::dashed, 1},
            {{12.25, 0}, {12.25, 150}, see, NativeChartLineStyle::dotted, 2.5},
            {{70, 0}, {70, 150}, QColor(250, 20, 20, 200), NativeChartLineStyle::dashed, 1.5},
            {{5, 140}, {220, 60}, see, NativeChartLineStyle::dashed, 1},
            {{0, 90}, {230, 90}, see, NativeChartLineStyle::solid, 1},
            // Lines across the target's edge and out of it.
            {{-40, 120}, {400, 120.7}, see, NativeChartLineStyle::dotted, 1},
            {{-50, -20}, {-10, -20}, see, NativeChartLineStyle::dashed, 1},
        };
        const QImage::Format target = QImage::Format(format);
        QImage expected = lineTarget(target);
        paintLines(expected, lines, antialiased, shift, nullptr);
        NativeLinePictures pictures;
        for (int frame = 0; frame < 3; ++frame) {
            QImage laid = lineTarget(target);
            paintLines(laid, lines, antialiased, shift, &pictures);
            QCOMPARE(velk::testing::largestChannelDifference(laid, expected), 0);
            pictures.sweep();
        }
        QCOMPARE(pictures.count(), pictured);
    }

    void aScaledPainterPaintsStraight()
    {
        const QList<LineCase> lines{{{0, 10.5}, {100, 10.5}, QColor(Qt::white), NativeChartLineStyle::dotted, 1}};
        QImage expected = lineTarget(QImage::Format_ARGB32_Premultiplied);
        expected.setDevicePixelRatio(2);
        QImage laid = expected.copy();
        paintLines(expected, lines, true, QPoint(), nullptr);
        NativeLinePictures pictures;
        paintLines(laid, lines, true, QPoint(), &pictures);
        QCOMPARE(velk::testing::largestChannelDifference(laid, expected), 0);
        QCOMPARE(pictures.count(), 0);
    }

    // A line is kept from its second paint alike, and forgotten once a
    // frame no longer paints it.
    void picturesFollowWhatFramesPaint()
    {
        NativeLinePictures pictures;
        QImage image = lineTarget(QImage::Format_ARGB32_Premultiplied);
        const QColor white(Qt::white);
        const QList<LineCase> rows{{{0, 10}, {200, 10}, white, NativeChartLineStyle::dotted, 1},
                                   {{0, 20}, {200, 20}, white, NativeChartLineStyle::dotted, 1}};
        paintLines(image, rows, true, QPoint(), &pictures);
        QCOMPARE(pictures.count(), 0);
        pictures.sweep();
        paintLines(image, rows, true, QPoint(), &pictures);
        QCOMPARE(pictures.count(), 2);
        pictures.sweep();
        // The next frame: the rows moved (a new size).
        const QList<LineCase> moved{{{0, 12}, {200, 12}, white, NativeChartLineStyle::dotted, 1}};
        paintLines(image, moved, true, QPoint(), &pictures);
        pictures.sweep();
        QCOMPARE(pictures.count(), 0);
        paintLines(image, moved, true, QPoint(), &pictures);
        QCOMPARE(pictures.count(), 1);
    }
};

VELK_TEST_MAIN(TestNativeLinePictures)
#include "test_native_line_pictures.moc"
