/*
 * Paints one pane twice, through the painter's two ways of drawing shapes, and compares the images
 * pixel by pixel. The data is computed from fixed formulas, so both images show the same plots and
 * only the painter's transform decides which way is taken. Text is switched off, which leaves only
 * shapes to compare.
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

namespace {

constexpr int coverBars = 120;

// Bars 20, 57 and 94 are NaN and break each plot. Palette indexes change every five bars; for plot
// 0 they go −1, 0, 1, so the plot's own colour takes turns with both palette entries.
NativeCompanyPlot coverPlot(int index, NativeCompanyPlotStyle style, bool paletted, double width)
{
    const QList<QColor> palette{QColor(0x26, 0xa6, 0x9a), QColor(0xff, 0x52, 0x52, 0xa0)};
    std::vector<double> values;
    std::vector<qint16> indexes;
    for (int i = 0; i < coverBars; ++i) {
        values.push_back(i % 37 == 20 ? std::numeric_limits<double>::quiet_NaN()
                                      : 30 * std::sin(i * 0.11 * (index + 1)) + 4 * index);
        indexes.push_back(qint16((i / 5 + index) % 3 - 1));
    }
    return NativeCompanyPlot(QStringLiteral("c%1").arg(index), style, QColor(0x29, 0x62, 0xff, 0xc0), width,
                             paletted ? palette : QList<QColor>(), values,
                             paletted ? std::optional<std::vector<qint16>>(indexes) : std::nullopt);
}

// Every plot style, with palettes, gaps, overlapping circles and a fill.
NativeCompanyPane coverPane()
{
    QList<NativeCompanyPlot> plots{
        coverPlot(0, NativeCompanyPlotStyle::line, true, 1.5),
        coverPlot(1, NativeCompanyPlotStyle::line, false, 3),
        coverPlot(2, NativeCompanyPlotStyle::histogram, true, 1),
        coverPlot(3, NativeCompanyPlotStyle::circles, true, 3),
        coverPlot(4, NativeCompanyPlotStyle::area, false, 1),
    };
    // The fill joins plots 0 and 1 by position. Plot 0 has a palette, so the fill's colour changes
    // along the way too.
    const QList<NativeCompanyFill> fills{NativeCompanyFill{QColor(0x29, 0x62, 0xff, 0x40), 0, 1}};
    return NativeCompanyPane(QStringLiteral("cover"), QStringLiteral("Cover"), plots, {}, fills);
}

QImage coverRender(double spacing, const QTransform& transform)
{
    NativeCompanyPaneFrame frame;
    frame.size = QSizeF(420, 180);
    frame.background = QColor(0x0f, 0x17, 0x20);
    frame.ink = QColor(0xc9, 0xd1, 0xd9);
    frame.first = 0;
    frame.end = coverBars;
    frame.axisWidth = 64;
    frame.axisX = 356;
    frame.plotWidth = 356;
    frame.barSpacing = spacing;
    frame.textSize = 11;
    frame.showScaleValues = false;
    frame.showTitles = false;
    // The −3.3 puts bars at fractions of a pixel and the first ones left of the edge: at spacing
    // 2.97, bar 0 is centred at 1.485 − 3.3 = −1.815.
    frame.xIndex = [spacing](double index) { return (index + 0.5) * spacing - 3.3; };
    QImage image(frame.size.toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setTransform(transform);
    paintNativeCompanyPane(painter, coverPane(), frame);
    return image;
}

} // namespace

class TestNativeCompanyPaneCover : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The plots are worked out as pixel coverage on the raster engine; a
    // painter that cannot take that (here: unequal scales) strokes and fills
    // them itself. Both must look alike, dense or sparse, at any offset.
    void coverageMatchesThePaintersOwnShapes_data()
    {
        QTest::addColumn<double>("spacing");
        QTest::addColumn<double>("shift");
        QTest::newRow("sparse") << 2.97 << 0.0;
        QTest::newRow("dense") << 0.77 << 0.0;
        QTest::newRow("dense, moved by a fraction") << 0.77 << 0.37;
    }
    void coverageMatchesThePaintersOwnShapes()
    {
        QFETCH(double, spacing);
        QFETCH(double, shift);
        const QImage covered = coverRender(spacing, QTransform::fromTranslate(shift, 0));
        // The factor 1 + 1e-9 makes the scales unequal but moves the bottom row by less than a
        // millionth of a pixel, so any visible difference comes from the way of drawing.
        const QImage painted = coverRender(spacing, QTransform(1, 0, 0, 1 + 1e-9, shift, 0));
        // Some pixels of overlapping shapes and line ends differ a little;
        // no shape may be missing or misplaced.
        int apart = 0;
        for (int y = 0; y < covered.height(); ++y) {
            for (int x = 0; x < covered.width(); ++x) {
                if (!velk::testing::nearColour(covered.pixel(x, y), painted.pixel(x, y), 60))
                    ++apart;
            }
        }
        // The image has 420 × 180 = 75600 pixels, so at most 36 may be further apart than the
        // tolerance of 60. The second check limits how far any single pixel may stray.
        QVERIFY2(apart < covered.width() * covered.height() / 2000, qPrintable(QString::number(apart)));
        QVERIFY(velk::testing::largestChannelDifference(covered, painted) < 100);
    }
};

VELK_TEST_MAIN(TestNativeCompanyPaneCover)

#include "test_native_company_pane_cover.moc"
