#include "workspace/ui/chart_painter/chart_line_bands.h"
#include "workspace/ui/chart_painter/chart_pixel_fill.h"
#include "tests/support/image_checks.h"
#include "tests/support/offset_paint.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <algorithm>

namespace {

// Two dashed levels of different colours, 4 px dashes every 8 px across a
// plot wide enough for the pattern fill, painted either through
// drawChartDashes or one stroked line per dash.
QImage lineBandsDashedLevels(double y, double from, bool patterned)
{
    QImage image(420, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    canvas.setRenderHint(QPainter::Antialiasing);
    const std::pair<QColor, double> levels[] = {{QColor(30, 140, 230, 200), y}, {QColor(230, 60, 40), y + 12}};
    for (const auto& [colour, levelY] : levels) {
        // Flat caps: the pattern fill takes only dashes that end where they say.
        canvas.setPen(QPen(colour, 1, Qt::SolidLine, Qt::FlatCap));
        const double to = 400.5;
        if (patterned) {
            velk::ui::chart_terminal::drawChartDashes(canvas, levelY, from, to, 4, 8);
            continue;
        }
        for (double start = from; start < to; start += 8)
            canvas.drawLine(QLineF(start, levelY, std::min(start + 4, to), levelY));
    }
    return image;
}

// A translucent level across a wide image, drawn as one square-capped line
// or through drawChartLevelInPieces, on a device scaled by `scale`.
QImage lineBandsLevel(bool pieces, bool antialiased, double width, double scale, double y)
{
    QImage image(1700, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(20, 30, 40));
    QPainter canvas(&image);
    canvas.setRenderHint(QPainter::Antialiasing, antialiased);
    canvas.scale(scale, scale);
    const QColor colour(158, 158, 158, 64);
    const double to = 1600 / scale + 0.3;
    if (pieces) {
        velk::ui::chart_terminal::drawChartLevelInPieces(canvas, y, 0.2, to, colour, width);
    } else {
        canvas.setPen(QPen(colour, width));
        canvas.drawLine(QLineF(0.2, y, to, y));
    }
    return image;
}

} // namespace

class TestChartLineBands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linesReachAcrossAWidgetAnywhereInItsWindow_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("width");
        QTest::newRow("hairline level") << QStringLiteral("line") << 1.0;
        QTest::newRow("wide level") << QStringLiteral("line") << 3.0;
        QTest::newRow("dashed level") << QStringLiteral("dashes") << 1.0;
    }

    // A chart right of a sidebar and low in the window draws its levels from
    // x 0 to its width, as it does at the window's corner.
    void linesReachAcrossAWidgetAnywhereInItsWindow()
    {
        QFETCH(QString, kind);
        QFETCH(double, width);
        const auto paint = [&](QPainter& canvas) {
            canvas.setRenderHint(QPainter::Antialiasing);
            canvas.setPen(QPen(QColor(30, 140, 230), width, Qt::SolidLine, Qt::FlatCap));
            for (const double y : {10.5, 40.0, 70.25}) {
                if (kind == u"dashes")
                    velk::ui::chart_terminal::drawChartDashes(canvas, y, 0, 600, 4, 8);
                else
                    velk::ui::chart_terminal::drawChartLine(canvas, QLineF(0, y, 600, y));
            }
        };
        const QImage atCorner = velk::testing::paintedInWindowAt({0, 0}, {600, 80}, paint);
        const QImage aside = velk::testing::paintedInWindowAt({180, 300}, {600, 80}, paint);
        QVERIFY(!atCorner.isNull());
        // The levels reach the far end.
        bool inkedAtTheEnd = false;
        for (int x = 560; x < 600; ++x)
            inkedAtTheEnd |= atCorner.pixel(x, 40) != qRgb(255, 255, 255);
        QVERIFY(inkedAtTheEnd);
        QCOMPARE(aside, atCorner);
    }

    void dashedLevelsMatchStrokedDashes_data()
    {
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("from");
        QTest::newRow("whole row") << 10.0 << 3.0;
        QTest::newRow("pixel centre") << 10.5 << 3.0;
        QTest::newRow("quarter, dash starting inside a pixel") << 10.25 << 3.4;
        QTest::newRow("near the next row") << 10.8 << 5.7;
    }

    void dashedLevelsMatchStrokedDashes()
    {
        QFETCH(double, y);
        QFETCH(double, from);
        const QImage stroked = lineBandsDashedLevels(y, from, false);
        const QImage patterned = lineBandsDashedLevels(y, from, true);
        // The pattern rounds a dash's coverage once where the stroker rounds
        // each of its spans, so the two may differ a little.
        QVERIFY(velk::testing::largestChannelDifference(stroked, patterned) <= 3);
        velk::testing::saveScreenshot(patterned, QStringLiteral("dashed_levels_%1_%2").arg(y).arg(from));
    }

    // Dashed levels written straight into the image lay the pattern fill's
    // very pixels: both rows of a hairline, thinner pens, a device shifted
    // by whole pixels, a clip, and a last dash cut short.
    void writtenDashesAreThePatternFill_data()
    {
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("width");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QPoint>("shift");
        QTest::addColumn<QRect>("clip");
        const QColor translucent(120, 123, 134, 153);
        QTest::newRow("two rows, dash inside a pixel") << 10.3 << 3.4 << 400.0 << 1.0 << translucent << QPoint() << QRect();
        QTest::newRow("one row, whole pixels") << 10.5 << 3.0 << 396.0 << 1.0 << QColor(10, 132, 255) << QPoint()
                                               << QRect();
        QTest::newRow("thin pen, last dash cut") << 17.8 << -21.7 << 402.5 << 0.6 << translucent << QPoint()
                                                 << QRect();
        QTest::newRow("cosmetic pen, shifted and clipped")
            << 6.9 << 0.2 << 380.1 << 0.0 << QColor(201, 79, 99) << QPoint(7, 5) << QRect(10, 2, 300, 30);
    }
    void writtenDashesAreThePatternFill()
    {
        QFETCH(double, y);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, width);
        QFETCH(QColor, colour);
        QFETCH(QPoint, shift);
        QFETCH(QRect, clip);
        const auto paint = [&](bool written) {
            QImage image(420, 40, QImage::Format_ARGB32_Premultiplied);
            for (int row = 0; row < image.height(); ++row) {
                for (int x = 0; x < image.width(); ++x)
                    image.setPixelColor(x, row, QColor((x * 37) % 256, (row * 53) % 256, 90, 128 + (x * row) % 128));
            }
            QPainter canvas(&image);
            canvas.setRenderHint(QPainter::Antialiasing);
            canvas.translate(shift);
            if (!clip.isNull())
                canvas.setClipRect(clip);
            if (written) {
                velk::ui::chart_terminal::ChartPixelFill pixels(canvas);
                if (!velk::ui::chart_terminal::writeChartDashes(canvas, pixels, y, from, to, 4, 8, colour, width))
                    return QImage();
            } else {
                canvas.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
                velk::ui::chart_terminal::drawChartDashes(canvas, y, from, to, 4, 8);
            }
            canvas.end();
            return image;
        };
        const QImage patterned = paint(false);
        QCOMPARE(paint(true), patterned);
    }

    // Pieces short enough for the painting thread lay the pixels of the whole
    // line: their ends meet at device pixel edges and the square ends reach
    // as far, whatever the pen, antialiasing and device scale.
    void aLevelInPiecesIsTheWholeLine_data()
    {
        QTest::addColumn<bool>("antialiased");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("y");
        QTest::newRow("cosmetic, aliased") << false << 0.0 << 1.0 << 0.0;
        QTest::newRow("cosmetic, antialiased") << true << 0.0 << 1.0 << 10.3;
        QTest::newRow("thin, antialiased") << true << 0.6 << 1.0 << 10.7;
        QTest::newRow("one pixel, aliased") << false << 1.0 << 1.0 << 5.0;
        QTest::newRow("cosmetic, fractional scale") << true << 0.0 << 1.5 << 6.2;
        QTest::newRow("thin, doubled") << true << 0.4 << 2.0 << 4.6;
        QTest::newRow("wider than a device pixel") << true << 1.0 << 2.0 << 4.6;
    }

    void aLevelInPiecesIsTheWholeLine()
    {
        QFETCH(bool, antialiased);
        QFETCH(double, width);
        QFETCH(double, scale);
        QFETCH(double, y);
        const QImage whole = lineBandsLevel(false, antialiased, width, scale, y);
        QCOMPARE(lineBandsLevel(true, antialiased, width, scale, y), whole);
        QVERIFY(velk::testing::largestChannelDifference(whole, lineBandsLevel(false, antialiased, 0, 1, -50)) > 5);
    }
};

VELK_TEST_MAIN(TestChartLineBands)
#include "test_chart_line_bands.moc"
