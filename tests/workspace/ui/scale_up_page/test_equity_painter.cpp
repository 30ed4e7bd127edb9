// The equity chart painted into an image and probed where the grid, the
// target dash and the paths must (or must not) be.

#include "tests/support/test_main.h"
#include "workspace/ui/scale_up_page/equity_painter.h"
#include "workspace/ui/scale_up_page/scale_up_formats.h"

#include <QImage>
#include <QLocale>
#include <QPainter>

using velk::ui::scale_up::EquityModel;
using velk::ui::scale_up::EquityPainter;

// Plot 52..388 by 10..160: values 1000..1600 map to y 160..10, points of a
// three-point series to x 52, 220, 388.
static EquityModel chartModel(bool compare)
{
    // Recorded balances come first, then all wins, then all losses. The recorded peak of 1600 sets
    // the top of the scale, and the target of 1500 falls at y 160 - 500 / 600 * 150 = 35.
    auto series = std::make_shared<const QList<QList<double>>>(
        QList<QList<double>>{{1000, 1600, 1300}, {1000, 1200, 1400}, {1000, 1100, 1050}});
    return EquityModel{series, compare, QColor(Qt::black), 1500};
}

// The image starts out white, so a pixel of another colour is ink from the chart. The default size
// gives the plot described above: 12 is left free on the right and 25 at the bottom.
static QImage painted(const EquityModel& model, QSize size = QSize(400, 185))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    EquityPainter(model).paint(painter, QSizeF(size));
    // Painting has to end before the image is handed out.
    painter.end();
    return image;
}

// An exact match, so even a faint antialiased trace counts as ink.
static bool white(const QImage& image, int x, int y)
{
    return image.pixel(x, y) == qRgb(255, 255, 255);
}

// Darker than white on either of the two rows a one-pixel line at `y` covers.
static QRgb lineAt(const QImage& image, int x, int y)
{
    const QRgb above = image.pixel(x, y - 1);
    const QRgb below = image.pixel(x, y);
    return qGray(above) < qGray(below) ? above : below;
}

class TestEquityPainter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected texts use a dollar style with comma grouping, which the machine's own locale
    // might not give.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void gridTargetAndRecordedPath()
    {
        const QImage image = painted(chartModel(false));
        // Grid lines at thirds of the plot, faint.
        const QRgb grid = lineAt(image, 300, 110);
        // The thirds lie at y 10, 60, 110 and 160; row 97 is between two of them and clear of the
        // path.
        QVERIFY(grid != qRgb(255, 255, 255));
        QVERIFY(qGray(grid) > 160);
        QVERIFY(white(image, 300, 97));
        // The target at 1500: dashes 5 long every 9 from the plot's left edge.
        const QRgb dash = lineAt(image, 54, 35);
        // Dashes cover x 52 to 57 and 61 to 66, so 54 and 63 hit ink and 59 falls in the gap.
        QVERIFY(qRed(dash) > qGreen(dash) && qGreen(dash) > qBlue(dash));
        QVERIFY(white(image, 59, 35) && white(image, 59, 34));
        QVERIFY(!white(image, 63, 35) || !white(image, 63, 34));
        // The recorded balance's dot at its peak, green.
        const QRgb dot = image.pixel(220, 12);
        QVERIFY(qGreen(dot) > qRed(dot) + 60 && qGreen(dot) > qBlue(dot));
        // Without compare, the all-wins path is not drawn.
        QVERIFY(white(image, 304, 85));
    }

    void compareDrawsAllThree()
    {
        const QImage image = painted(chartModel(true));
        // Halfway between the second and third point the all-wins path is at 1300, which is y 85.
        // The other two paths are far from there.
        const QRgb wins = image.pixel(304, 85);
        QVERIFY(qBlue(wins) > qRed(wins) && qBlue(wins) < 255);
    }

    // With values and target all at 1000 the range is zero, which must not spoil the scaling; the
    // path is expected at the plot's top edge.
    void equalValuesStillDraw()
    {
        auto flat = std::make_shared<const QList<QList<double>>>(QList<QList<double>>{{1000, 1000}, {1000, 1000}, {1000, 1000}});
        const QImage image = painted(EquityModel{flat, false, QColor(Qt::black), 1000});
        const QRgb path = image.pixel(200, 10);
        QVERIFY(qGreen(path) > qRed(path) + 60);
    }

    void tooSmallDrawsNothing_data()
    {
        // The margins take 52 + 12 = 64 of the width and 10 + 25 = 35 of the height, so each size
        // leaves a plot of exactly zero in one direction.
        QTest::addColumn<QSize>("size");
        QTest::newRow("64 wide") << QSize(64, 175);
        QTest::newRow("35 high") << QSize(400, 35);
    }
    void tooSmallDrawsNothing()
    {
        QFETCH(QSize, size);
        QImage blank(size, QImage::Format_ARGB32);
        blank.fill(Qt::white);
        QCOMPARE(painted(chartModel(true), size), blank);
    }

    void repaintsOnlyForAnotherModel()
    {
        const EquityModel model = chartModel(false);
        const EquityPainter painter(model);
        QVERIFY(!EquityPainter(model).shouldRepaint(painter));
        EquityModel other = model;
        other.compare = true;
        QVERIFY(EquityPainter(other).shouldRepaint(painter));
        other = model;
        other.target = 1400;
        QVERIFY(EquityPainter(other).shouldRepaint(painter));
        // Equal numbers in a newly made list still count as another model, while the copies above
        // share one list with the original.
        other = chartModel(false);
        QVERIFY(EquityPainter(other).shouldRepaint(painter));
    }

    void numberTexts_data()
    {
        // The texts are formatted while this table is built, which Qt Test does after initTestCase
        // has set the locale.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("expected");
        using namespace velk::ui::scale_up;
        QTest::newRow("money") << scaleUpMoney(1234.5) << "$1,234.50";
        QTest::newRow("money not finite") << scaleUpMoney(qInf()) << "\u2014";
        QTest::newRow("percent whole") << scaleUpPercent(12) << "12%";
        QTest::newRow("percent one decimal") << scaleUpPercent(12.34) << "12.3%";
        QTest::newRow("lots two decimals") << scaleUpLots(0.1) << "0.10";
        QTest::newRow("lots three decimals") << scaleUpLots(0.125) << "0.125";
        QTest::newRow("axis thousands") << scaleUpAxisMoney(12345) << "$12K";
        QTest::newRow("axis millions") << scaleUpAxisMoney(1500000) << "$1.5M";
        QTest::newRow("axis negative") << scaleUpAxisMoney(-300) << "-$300";
    }
    void numberTexts()
    {
        QFETCH(QString, shown);
        QFETCH(QString, expected);
        QCOMPARE(shown, expected);
    }
};

VELK_TEST_MAIN(TestEquityPainter)
#include "test_equity_painter.moc"
