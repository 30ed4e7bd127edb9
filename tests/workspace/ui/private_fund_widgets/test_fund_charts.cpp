// The bar chart and the hero grid painted into images and probed.

#include "tests/support/test_main.h"
#include "workspace/ui/private_fund_widgets/fund_charts.h"
#include "workspace/ui/theme/theme.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>

using namespace velk::ui;

// Checks the bar chart twice, as the exact rectangles that bars() returns and as pixels of a
// rendered image, so layout and drawing are tested apart. barsOf wraps plain values in a model
// with easily told colours, and paintedBars runs such a model through paint on a white image. The
// other tests cover when a painter asks for a repaint, the chart's accessible name, and the hero's
// grid lines and fills. Each slot builds its own objects, so no slot depends on another having
// run.
static FundBarsModel barsOf(std::vector<qint64> values)
{
    return FundBarsModel{std::make_shared<const std::vector<qint64>>(std::move(values)), QColor(Qt::green),
                         QColor(Qt::red), QColor(Qt::blue)};
}

static QImage paintedBars(const FundBarsModel& model, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the fill must come first: the probes outside the
    // bars expect white.
    image.fill(Qt::white);
    QPainter painter(&image);
    BarsPainter(model).paint(painter, QSizeF(size));
    painter.end();
    return image;
}

class TestFundCharts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void barsAroundTheBaseline()
    {
        // At height 50 the baseline lies at 31, with 31 above and 19 below, each less a margin of
        // 2. The largest magnitude sets one scale for both sides: 50 gets the full 29, and -25
        // gets 25 / 50 * 17 = 8.5. Two bars with a gap of 5 are (100 - 5) / 2 = 47.5 wide.
        const FundBarsModel model = barsOf({50, -25});
        const std::vector<QRectF> bars = BarsPainter(model).bars(QSizeF(100, 50));
        QCOMPARE(bars.size(), std::size_t(2));
        QCOMPARE(bars[0], QRectF(0, 2, 47.5, 29));
        QCOMPARE(bars[1], QRectF(52.5, 31, 47.5, 8.5));

        const QImage image = paintedBars(model, QSize(100, 50));
        QCOMPARE(image.pixelColor(20, 10), QColor(Qt::green));
        QCOMPARE(image.pixelColor(20, 1), QColor(Qt::white));
        QCOMPARE(image.pixelColor(75, 35), QColor(Qt::red));
        QCOMPARE(image.pixelColor(75, 42), QColor(Qt::white));
        QCOMPARE(image.pixelColor(50, 31).blue(), 255); // the baseline in the gap
    }

    void baselineWithoutValues()
    {
        const QImage image = paintedBars(barsOf({}), QSize(100, 50));
        QCOMPARE(image.pixelColor(10, 31).blue(), 255);
        QCOMPARE(image.pixelColor(90, 31).blue(), 255);
        QCOMPARE(image.pixelColor(10, 20), QColor(Qt::white));
        QVERIFY(BarsPainter(barsOf({})).bars(QSizeF(100, 50)).empty());
    }

    void edgeHeightsAndWidths()
    {
        // Equal gain and loss: each uses its own space less 2.
        std::vector<QRectF> bars = BarsPainter(barsOf({100, -100})).bars(QSizeF(100, 100));
        // At height 100 the baseline is at 62, so the gain gets 62 - 2 = 60 and the loss 38 - 2 =
        // 36.
        QCOMPARE(bars[0].height(), 60.0);
        QCOMPARE(bars[1].height(), 36.0);
        // A tiny value next to the maximum, and all zeros, are 3 high.
        bars = BarsPainter(barsOf({1000000, 1})).bars(QSizeF(100, 50));
        QCOMPARE(bars[1].height(), 3.0);
        bars = BarsPainter(barsOf({0, 0})).bars(QSizeF(100, 50));
        // Zero is drawn like a gain, upwards: top 28 plus height 3 ends on the baseline at 31.
        QCOMPARE(bars[0], QRectF(0, 28, 47.5, 3));
        // One value spans the chart.
        bars = BarsPainter(barsOf({-7})).bars(QSizeF(100, 50));
        QCOMPARE(bars[0].width(), 100.0);
        // Too many to fit: 1 wide, running past the right edge.
        bars = BarsPainter(barsOf(std::vector<qint64>(300, 5))).bars(QSizeF(100, 50));
        QCOMPARE(bars.front().width(), 1.0);
        // The 299 gaps of 5 alone exceed 100, so the width stays at its floor of 1 and each bar
        // starts 1 + 5 = 6 after the previous one.
        QCOMPARE(bars.back().left(), 299 * 6.0);
        // The most negative value does not break the scale.
        bars = BarsPainter(barsOf({std::numeric_limits<qint64>::min(), 1})).bars(QSizeF(100, 50));
        // The magnitude of this minimum does not fit in a qint64, so negating it as an integer
        // would overflow.
        QCOMPARE(bars[0].height(), 19.0 - 2);
    }

    void repaintRuleAndName()
    {
        const FundBarsModel model = barsOf({1, 2, 3});
        BarsPainter same(model);
        // Both painters share one list through the model's shared_ptr. Lists are compared by
        // identity, so equal values in a new list still cause a repaint.
        QVERIFY(!BarsPainter(model).shouldRepaint(same));
        QVERIFY(BarsPainter(barsOf({1, 2, 3})).shouldRepaint(same)); // another list object
        FundBarsModel recoloured = model;
        recoloured.baseline = Qt::black;
        QVERIFY(BarsPainter(recoloured).shouldRepaint(same));

        FundBars chart(model, 64);
        QCOMPARE(chart.height(), 64);
        QCOMPARE(QAccessible::queryAccessibleInterface(&chart)->text(QAccessible::Name),
                 QStringLiteral("The result of each of the last 3 nights"));
    }

    void heroGridAndFill()
    {
        QImage image(100, 100, QImage::Format_ARGB32);
        QPainter painter(&image);
        // The image is not filled beforehand, so the probes rely on the grid painting its own
        // opaque background.
        HeroGrid(QColor::fromRgba(0xFF14296B)).paint(painter, QSizeF(100, 100));
        painter.end();
        const QColor fill = image.pixelColor(20, 20);
        QCOMPARE(fill.rgba(), 0xFF14296Bu);
        // Lines at 0.5, 46.5, 92.5 cover pixel columns 0, 46 and 92, lighter than the fill.
        for (int x : {0, 46, 92})
            QVERIFY(image.pixelColor(x, 20).lightness() > fill.lightness());
        // The column right after a line is plain fill again, which keeps the line one pixel wide.
        QCOMPARE(image.pixelColor(47, 20), fill);
        QVERIFY(image.pixelColor(20, 46).lightness() > fill.lightness());

        QVERIFY(HeroGrid(Qt::red).shouldRepaint(HeroGrid(Qt::blue)));
        QVERIFY(!HeroGrid(Qt::red).shouldRepaint(HeroGrid(Qt::red)));
        QCOMPARE(FundHero::fillFor(false, false).rgba(), 0xFF14296Bu);
        QCOMPARE(FundHero::fillFor(false, true).rgba(), 0xFF16275Fu);
        // Once the first argument is true, the second no longer changes the fill.
        QCOMPARE(FundHero::fillFor(true, true).rgba(), 0xFF2A2F3Du);
        QCOMPARE(FundHero::fillFor(true, false).rgba(), 0xFF2A2F3Du);

        QWidget dark;
        applyVelkTheme(&dark, velkTheme(true, true));
        // The hero takes its dark fill from the parent's theme, and the parent also deletes it.
        auto* hero = new FundHero(nullptr, false, &dark);
        QCOMPARE(hero->fill().rgba(), 0xFF16275Fu);
    }
};

VELK_TEST_MAIN(TestFundCharts)
#include "test_fund_charts.moc"
