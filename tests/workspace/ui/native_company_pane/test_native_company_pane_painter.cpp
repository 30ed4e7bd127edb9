/*
 * Checks how a pane is turned into pixels, first through the functions that work out scale, ticks,
 * colours, line pieces and badges, then through whole images. Values in view decide the scale, and
 * the scale maps values to rows; the image tests ask for the same scale the painter should use and
 * look at pixels where a value must appear. For that to hold, the bar range and the height of 132
 * given to nativeCompanyPaneScale must equal those in paneFrame. The colours are far apart so that
 * a pixel can be assigned to one of them despite smoothing.
 */
#include "workspace/ui/native_company_pane/native_company_pane_painter.h"
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <limits>
#include <vector>

using namespace velk::ui;
using velk::testing::nearColour;

namespace {

// Marks a bar without a value: it breaks lines and has no part in the value range.
constexpr double paneNan = std::numeric_limits<double>::quiet_NaN();
const QColor paneGreen(0x00, 0xa0, 0x00);
const QColor paneRed(0xe0, 0x00, 0x00);
const QColor paneBlue(0x00, 0x40, 0xff);

// Only style and values are needed; the other defaults give an opaque blue plot without a palette.
// Palette and indexes go together: a palette without indexes would leave colorAt nothing to choose
// with.
NativeCompanyPlot panePlot(NativeCompanyPlotStyle style, std::vector<double> values, QColor colour = paneBlue,
                           QList<QColor> palette = {}, std::optional<std::vector<qint16>> indexes = std::nullopt,
                           double width = 2, const QString& id = QStringLiteral("p"))
{
    return NativeCompanyPlot(id, style, colour, width, std::move(palette), std::move(values), std::move(indexes));
}

NativeCompanyPane panePane(QList<NativeCompanyPlot> plots, QList<NativeCompanyBand> bands = {},
                           QList<NativeCompanyFill> fills = {})
{
    return NativeCompanyPane(QStringLiteral("pane"), QStringLiteral("Momentum"), std::move(plots), std::move(bands),
                             std::move(fills));
}

// A pane 300 × 132 with the price axis (64 wide) on the right; `count` bars
// in view from bar 0, bar k centred at (k + 0.5) × spacing.
NativeCompanyPaneFrame paneFrame(qsizetype count, bool scaleValues = true)
{
    NativeCompanyPaneFrame frame;
    frame.size = QSizeF(300, 132);
    frame.background = Qt::white;
    frame.ink = Qt::black;
    frame.first = 0;
    frame.end = count;
    frame.axisWidth = 64;
    frame.plotWidth = 236;
    frame.axisX = 236;
    frame.plotLeft = 0;
    // Without bars the spacing is 0, which avoids a division by zero. With 4 bars it is 236 / 4 =
    // 59, so bar 0 is centred at 29.5 and bar 3 at 206.5.
    frame.barSpacing = count > 0 ? 236.0 / double(count) : 0;
    frame.textSize = 11;
    frame.showScaleValues = scaleValues;
    const double spacing = frame.barSpacing;
    // The spacing is captured by value. A test that changes frame.barSpacing afterwards leaves the
    // bar positions as they were.
    frame.xIndex = [spacing](double index) { return (index + 0.5) * spacing; };
    return frame;
}

QImage paneRender(const NativeCompanyPane& pane, const NativeCompanyPaneFrame& frame)
{
    QImage image(frame.size.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintNativeCompanyPane(painter, pane, frame);
    return image;
}

// Pixels that are not the white background in `area`.
int paneInked(const QImage& image, QRect area)
{
    int count = 0;
    // Cutting the area to the image keeps every pixel() call inside it, even if a caller's
    // rectangle hangs over the edge.
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // The comparison is exact, so a pixel smoothed to almost white counts as inked too.
            // That is why a result of 0 proves an area was left untouched.
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                ++count;
        }
    }
    return count;
}

// Compares red, green and blue one by one and ignores alpha, which suits images where the
// background has been painted opaque.
bool paneHue(QRgb pixel, const QColor& colour, int tolerance = 40)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance
        && std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

} // namespace

// Needed because whole panes are passed as test data columns, which QtTest stores in QVariant.
Q_DECLARE_METATYPE(NativeCompanyPane)

class TestNativeCompanyPanePainter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void valueRangeFitsTheVisibleBars_data()
    {
        // The range gets 5 % of its span added at both ends. For −2 to 6 the span is 8 and the
        // margin 0.4, giving −2.4 to 6.4. Histograms and areas pull zero into the range, so 3 and
        // 5 count as 0 to 5. A flat line has no span to take a share of and gets 0.01 on either
        // side.
        QTest::addColumn<NativeCompanyPane>("pane");
        QTest::addColumn<double>("bottom");
        QTest::addColumn<double>("top");
        QTest::newRow("histogram reaches zero")
            << panePane({panePlot(NativeCompanyPlotStyle::histogram, {-2, 6})}) << -2.4 << 6.4;
        QTest::newRow("positive histogram") << panePane({panePlot(NativeCompanyPlotStyle::histogram, {3, 5})}) << -0.25
                                            << 5.25;
        QTest::newRow("constant area") << panePane({panePlot(NativeCompanyPlotStyle::area, {10, 10})}) << -0.5 << 10.5;
        QTest::newRow("constant line") << panePane({panePlot(NativeCompanyPlotStyle::line, {50, 50})}) << 49.99
                                       << 50.01;
        QTest::newRow("bands widen") << panePane({panePlot(NativeCompanyPlotStyle::line, {40, 60})},
                                                 {{paneRed, 80}, {paneGreen, 20}})
                                     << 17.0 << 83.0;
        QTest::newRow("gap and out of view")
            << panePane({panePlot(NativeCompanyPlotStyle::line, {paneNan, 1, 3, 1000})}) << 0.9 << 3.1;
    }
    void valueRangeFitsTheVisibleBars()
    {
        QFETCH(NativeCompanyPane, pane);
        QFETCH(double, bottom);
        QFETCH(double, top);
        // The end is exclusive: bars 0, 1 and 2 are read, so the 1000 at bar 3 must not stretch
        // the range. Five of the six rows hold just two values, so a plot shorter than the view
        // has to be accepted as well.
        const auto scale = nativeCompanyPaneScale(pane, 0, 3, 132);
        QVERIFY(scale.has_value());
        // qFuzzyCompare is relative and becomes far too strict close to zero; adding 100 to both
        // sides keeps limits such as −0.25 away from there.
        QVERIFY(qFuzzyCompare(scale->bottom + 100, bottom + 100));
        QVERIFY(qFuzzyCompare(scale->top + 100, top + 100));
        // The top and bottom values sit at y 20 and y 120, which leaves 100 pixels for the plots
        // and a strip above them for the title.
        QCOMPARE(scale->y(scale->top), 20.0);
        QCOMPARE(scale->y(scale->bottom), 120.0);
    }

    void noValueNoScale()
    {
        // The only number is at bar 2, outside the range 0 to 2, so there is nothing to build a
        // scale from and the caller gets an empty optional.
        const NativeCompanyPane pane = panePane({panePlot(NativeCompanyPlotStyle::line, {paneNan, paneNan, 4})});
        QVERIFY(!nativeCompanyPaneScale(pane, 0, 2, 132).has_value());
        // A histogram always has its zero.
        QVERIFY(nativeCompanyPaneScale(panePane({panePlot(NativeCompanyPlotStyle::histogram, {paneNan})}), 0, 1, 132));
    }

    void ticksStepByOneTwoFive_data()
    {
        // In these rows the step is the smallest 1, 2 or 5 times a power of ten that is no less
        // than a quarter of the span. For 300 that quarter is 75, so the step is 100, and 0, 100
        // and 200 fit below 299.5. For 0.9 it is 0.225, so 0.2 is too small and 0.5 is used.
        QTest::addColumn<double>("bottom");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<int>("count");
        QTest::newRow("span 0.9") << 0.05 << 0.95 << 0.5 << 1 << 1;
        QTest::newRow("span 0.2") << 0.97 << 1.17 << 0.05 << 1 << 4;
        QTest::newRow("span 40") << -20.0 << 20.0 << 10.0 << 0 << 5;
        QTest::newRow("span 300") << -0.5 << 299.5 << 100.0 << 0 << 3;
        // 1e17 + 5 is 1e17 again: the walk must stop by itself.
        QTest::newRow("huge values, small range") << 1e17 - 0.8 << 1e17 + 16.8 << 5.0 << 0 << 1;
    }
    void ticksStepByOneTwoFive()
    {
        QFETCH(double, bottom);
        QFETCH(double, top);
        QFETCH(double, step);
        QFETCH(int, decimals);
        QFETCH(int, count);
        const NativeCompanyPaneTicks ticks = nativeCompanyPaneTicks(bottom, top);
        QVERIFY(qFuzzyCompare(ticks.step, step));
        QCOMPARE(ticks.decimals, decimals);
        QCOMPARE(int(ticks.values.size()), count);
        for (const double value : ticks.values) {
            QVERIFY(value >= bottom && value <= top);
            // Each tick must be a multiple of the step, give or take a rounding error. Above 1e15
            // doubles are too coarse for this check, so it is waived there.
            QVERIFY(std::abs(std::remainder(value, step)) < step * 1e-6 || std::abs(value) > 1e15);
        }
        // However large the span, the list stays limited to 64 ticks.
        QVERIFY(nativeCompanyPaneTicks(0, 1e300).values.size() <= 64);
    }

    void hugeValuesFinishPainting()
    {
        // Neighbouring doubles near 1e17 are 16 apart, so 1e17 + 8 rounds back to 1e17 and the
        // line really has two levels. Adding a tick step of 5 changes nothing at that size, so a
        // loop that relied on reaching the top would never end.
        const NativeCompanyPane pane =
            panePane({panePlot(NativeCompanyPlotStyle::line, {1e17, 1e17 + 16, 1e17 + 8, 1e17})});
        const QImage image = paneRender(pane, paneFrame(4));
        QVERIFY(paneInked(image, QRect(0, 20, 236, 100)) > 50);
    }

    void plotColours()
    {
        const QList<QColor> palette{paneGreen, paneRed};
        // The palette has entries 0 and 1. Both −1 and the out-of-range 2 fall back to the plot's
        // own colour, so an index can't read past the palette.
        const NativeCompanyPlot palettePlot =
            panePlot(NativeCompanyPlotStyle::line, {1, 2, 3, 4}, paneBlue, palette, std::vector<qint16>{0, -1, 1, 2});
        QCOMPARE(palettePlot.colorAt(0), paneGreen);
        QCOMPARE(palettePlot.colorAt(1), paneBlue);
        QCOMPARE(palettePlot.colorAt(2), paneRed);
        QCOMPARE(palettePlot.colorAt(3), paneBlue);
        const NativeCompanyPlot plain = panePlot(NativeCompanyPlotStyle::line, {1, 2});
        QCOMPARE(plain.colorAt(0), paneBlue);
        // Bar 7 lies beyond the two values. Without indexes the bar number isn't used at all, so
        // the answer is still the plot's colour.
        QCOMPARE(plain.colorAt(7), paneBlue);

        QColor fillColour(10, 20, 30, 200);
        const NativeCompanyPane pane = panePane(
            {panePlot(NativeCompanyPlotStyle::line, {1, 2, 3, 4}, paneBlue, palette, std::vector<qint16>{-1, 1, 0, 1}),
             panePlot(NativeCompanyPlotStyle::line, {0, 0, 0, 0})},
            {}, {NativeCompanyFill{fillColour, 0, 1}});
        const NativeCompanyFill& fill = pane.fills().front();
        // The fill follows the palette of its `from` plot. With index −1 it keeps its own colour,
        // alpha included; otherwise it takes the palette colour with a fixed alpha, 0.22 for index
        // 1 and 0.55 for index 0, and its own alpha of 200 is not used.
        QCOMPARE(nativeCompanyFillColor(pane, fill, 0), fillColour);
        QCOMPARE(nativeCompanyFillColor(pane, fill, 1).rgb(), paneRed.rgb());
        // The tolerance of 0.002 just covers rounding the alpha to one of 255 steps: 0.22 becomes
        // 56 / 255, about 0.2196.
        QVERIFY(qAbs(nativeCompanyFillColor(pane, fill, 1).alphaF() - 0.22) < 0.002);
        QCOMPARE(nativeCompanyFillColor(pane, fill, 2).rgb(), paneGreen.rgb());
        QVERIFY(qAbs(nativeCompanyFillColor(pane, fill, 2).alphaF() - 0.55) < 0.002);
    }

    void linesSplitWhereTheColourChanges()
    {
        const NativeCompanyPlot plot = panePlot(NativeCompanyPlotStyle::line, {1, 2, 3, 4}, paneBlue,
                                                {paneGreen, paneRed}, std::vector<qint16>{0, 0, 1, 1});
        // A piece between two bars takes the colour of the bar it ends at. Bar 1 is green and bar
        // 2 red, so the stretch from 1 to 2 is red, and bar 1 belongs to both paths so that no
        // hole opens between them.
        const std::vector<NativeCompanyLinePath> paths = nativeCompanyLinePaths(plot, 0, 4, false);
        QCOMPARE(paths.size(), std::size_t(2));
        QCOMPARE(paths[0].color, paneGreen);
        QCOMPARE(paths[0].bars, (std::vector<qsizetype>{0, 1}));
        QCOMPARE(paths[1].color, paneRed);
        QCOMPARE(paths[1].bars, (std::vector<qsizetype>{1, 2, 3}));

        // Palette entries (or the plot's own colour) that are the same colour
        // keep one stroke.
        const NativeCompanyPlot alike = panePlot(NativeCompanyPlotStyle::line, { 1, 2, 3, 4, 5 }, paneGreen,
            { paneGreen, paneGreen, paneRed }, std::vector<qint16> { -1, 0, 1, 2, 2 });
        const std::vector<NativeCompanyLinePath> strokes = nativeCompanyLinePaths(alike, 0, 5, false);
        QCOMPARE(strokes.size(), std::size_t(2));
        QCOMPARE(strokes[0].bars, (std::vector<qsizetype> { 0, 1, 2 }));
        QCOMPARE(strokes[1].color, paneRed);
        QCOMPARE(strokes[1].bars, (std::vector<qsizetype> { 2, 3, 4 }));

        // Gaps break the line; a value between two gaps draws nothing.
        const NativeCompanyPlot gappy =
            panePlot(NativeCompanyPlotStyle::line, {1, 2, paneNan, 4, paneNan, 6, 7});
        // Passing true as the last argument lowers the alpha of the path colour to 0.35; with
        // false, as above, the colour comes back unchanged.
        const std::vector<NativeCompanyLinePath> pieces = nativeCompanyLinePaths(gappy, 0, 7, true);
        QCOMPARE(pieces.size(), std::size_t(2));
        QCOMPARE(pieces[0].bars, (std::vector<qsizetype>{0, 1}));
        QCOMPARE(pieces[1].bars, (std::vector<qsizetype>{5, 6}));
        QVERIFY(qAbs(pieces[0].color.alphaF() - 0.35) < 0.002);

        // Painted: green into bar 1, red from there on.
        const QImage image = paneRender(panePane({plot}), paneFrame(4, false));
        const auto scale = nativeCompanyPaneScale(panePane({plot}), 0, 4, 132);
        // Takes a bar position that may lie between bars: index 0.5 gives x = 1.0 × 59 = 59,
        // halfway from bar 0 to bar 1, where the straight line has the value 1.5.
        const auto at = [&](double index, double value) {
            return image.pixel(int((index + 0.5) * 59), int(scale->y(value)));
        };
        QVERIFY(paneHue(at(0.5, 1.5), paneGreen));
        QVERIFY(paneHue(at(1.5, 2.5), paneRed));
        QVERIFY(paneHue(at(2.5, 3.5), paneRed));
    }

    void histogramSitsOnTheZeroLine()
    {
        const NativeCompanyPane pane = panePane({panePlot(NativeCompanyPlotStyle::histogram, {-2, 6}, paneRed)});
        const NativeCompanyPaneFrame frame = paneFrame(2);
        const QImage image = paneRender(pane, frame);
        const auto scale = nativeCompanyPaneScale(pane, 0, 2, 132);
        // The range is −2.4 to 6.4, so zero lies at 20 + 6.4 / 8.8 × 100, about 92.7, and is cut
        // to row 92. The checks below look one row to either side to allow for that rounding.
        const int zero = int(scale->y(0));
        // Columns 0.64 × 118 wide around x 59 and 177; between them the zero line.
        QVERIFY(paneHue(image.pixel(59, int(scale->y(-1))), paneRed, 10));
        QVERIFY(paneHue(image.pixel(177, int(scale->y(3))), paneRed, 10));
        QVERIFY(image.pixel(118, int(scale->y(3))) == qRgb(255, 255, 255));
        QVERIFY(paneInked(image, QRect(112, zero - 1, 12, 3)) > 0);
        // Below the zero line the gap between the columns has to stay white, which shows that the
        // line is thin and that the columns don't reach x 112 to 123.
        QCOMPARE(paneInked(image, QRect(112, zero + 6, 12, 20)), 0);
    }

    void badgesFollowTheScaleSwitch()
    {
        const NativeCompanyPane pane = panePane({panePlot(NativeCompanyPlotStyle::line, {10, 30, 20}, paneRed)});
        const auto scale = nativeCompanyPaneScale(pane, 0, 3, 132);
        // The badge shows the value of the last bar in view, the 20 at bar 2, and not the highest
        // value. Its y comes from the same scale, so it stands level with the end of the line.
        const std::vector<NativeChartAxisBadge> badges = nativeCompanyPaneBadges(pane, 3, *scale);
        QCOMPARE(badges.size(), std::size_t(1));
        QCOMPARE(badges[0].lines, QStringList{QStringLiteral("20.00")});
        QCOMPARE(badges[0].y, scale->y(20));
        QCOMPARE(badges[0].priority, 0);

        // A strip 56 × 9 pixels inside the axis, around the row of the value 20. The plot ends at
        // x 236, so red in here can only come from the badge, not from the line.
        const QRect axis(240, int(scale->y(20)) - 4, 56, 9);
        const auto redInAxis = [&](const QImage& image) {
            int count = 0;
            for (int y = axis.top(); y <= axis.bottom(); ++y)
                for (int x = axis.left(); x <= axis.right(); ++x)
                    count += paneHue(image.pixel(x, y), paneRed, 60) ? 1 : 0;
            return count;
        };
        QVERIFY(redInAxis(paneRender(pane, paneFrame(3, true))) > 100);
        QCOMPARE(redInAxis(paneRender(pane, paneFrame(3, false))), 0);

        // A transparent colour at the last bar gives no badge.
        const NativeCompanyPane hidden = panePane({panePlot(NativeCompanyPlotStyle::line, {1, 2}, paneBlue,
                                                            {QColor(0, 0, 0, 0)}, std::vector<qint16>{-1, 0})});
        // Bar 1 has index 0, whose palette entry has alpha 0. Bar 0 is still blue, so the colour
        // at the last bar alone decides.
        QVERIFY(nativeCompanyPaneBadges(hidden, 2, *nativeCompanyPaneScale(hidden, 0, 2, 132)).empty());
    }

    void emptyPaneShowsOnlyItsFrame_data()
    {
        QTest::addColumn<NativeCompanyPane>("pane");
        QTest::addColumn<double>("spacing");
        // The same drawable plot is used for both spacing cases, so it is the spacing of 0 or NaN,
        // not a lack of values, that keeps the plots from being drawn.
        const NativeCompanyPlot drawn = panePlot(NativeCompanyPlotStyle::line, {1, 5, 3});
        QTest::newRow("no value in view")
            << panePane({panePlot(NativeCompanyPlotStyle::line, {paneNan, paneNan, paneNan})}) << 78.0;
        QTest::newRow("no bar spacing") << panePane({drawn}) << 0.0;
        QTest::newRow("bar spacing not a number") << panePane({drawn}) << paneNan;
    }
    void emptyPaneShowsOnlyItsFrame()
    {
        QFETCH(NativeCompanyPane, pane);
        QFETCH(double, spacing);
        NativeCompanyPaneFrame frame = paneFrame(3);
        // Set after paneFrame has run, since the helper works out a valid spacing by itself.
        frame.barSpacing = spacing;
        const QImage image = paneRender(pane, frame);
        // The separator is in the top row: 0xE5 is what black ink at about a tenth of its strength
        // leaves on white. The next check finds the title, by counting inked pixels where its text
        // belongs.
        QVERIFY(nearColour(image.pixel(150, 0), qRgb(0xE5, 0xE5, 0xE5), 8));
        QVERIFY(paneInked(image, QRect(8, 4, 80, 14)) > 20);
        // Below the title nothing may be painted across the full width of 300, axis included,
        // although scale values are switched on in this frame.
        QCOMPARE(paneInked(image, QRect(0, 20, 300, 112)), 0);
    }

    void bandsFillByPairs()
    {
        // The bands widen the range to 17 to 83, which puts 80, 60 and 20 on separate rows, well
        // away from the flat line at 50. Bands are paired in list order: the first with the
        // second, while the third has no partner.
        const NativeCompanyPane pane = panePane({panePlot(NativeCompanyPlotStyle::line, {50, 50, 50})},
                                                {{paneRed, 80}, {paneGreen, 60}, {paneBlue, 20}});
        const auto scale = nativeCompanyPaneScale(pane, 0, 3, 132);
        const QImage image = paneRender(pane, paneFrame(3, false));
        // Between the first two bands: the first band's red at 0.35 over white.
        const QRgb filled = image.pixel(30, int(scale->y(70)));
        // Red 0xe0 is 224, so 224 × 0.35 + 255 × 0.65 gives 244, and green and blue get 255 ×
        // 0.65, about 166. The pixel at x 30 is left of the first bar's centre at 39, so the fill
        // isn't limited to the stretch between bars.
        QVERIFY2(nearColour(filled, qRgb(244, 166, 166), 6), qPrintable(QString::number(filled, 16)));
        // No fill for the unpaired third band; its dashed line is drawn.
        QCOMPARE(image.pixel(30, int(scale->y(40))), qRgb(255, 255, 255));
        const int bandRow = int(std::round(scale->y(20)));
        // The three rows hold 708 pixels. More than 30 inked ones show that the line is there, and
        // fewer than 708 that the rows are not filled solid.
        QVERIFY(paneInked(image, QRect(0, bandRow - 1, 236, 3)) > 30);
        QVERIFY(paneInked(image, QRect(0, bandRow - 1, 236, 3)) < 236 * 3);
    }
};

// Titles and badges are text, and Qt needs a running QGuiApplication to draw text.
VELK_TEST_MAIN(TestNativeCompanyPanePainter)

#include "test_native_company_pane_painter.moc"
