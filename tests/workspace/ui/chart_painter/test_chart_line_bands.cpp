#include "workspace/ui/chart_painter/chart_line_bands.h"
#include "tests/support/image_checks.h"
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

} // namespace

class TestChartLineBands : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
};

VELK_TEST_MAIN(TestChartLineBands)
#include "test_chart_line_bands.moc"
