/*
 * Paints line, histogram and dot plots through paintNativePlot and checks the resulting pixels.
 * The small cases go through PlotRun and paintPlotRun and are held to spans worked out by hand.
 * The larger ones paint the same plot twice, on an image and a pixmap, at two places in a window,
 * or beside shapes filled one by one, and compare the two pictures. Where a slot has a partner
 * ending in _data, Qt Test calls that first and then runs the slot once per row, so column names
 * and types there must agree with the QFETCH lines.
 */
#include "tests/support/image_checks.h"
#include "tests/support/offset_paint.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/studies/plot_appearance.h"
#include "workspace/ui/native_plot_painter/native_plot_painter.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QtTest>

#include <cmath>
#include <vector>

using namespace velk::ui;
using velk::workspace::NativePlotAppearance;
using velk::workspace::NativePlotAppearanceFields;
using velk::workspace::NativePlotType;

namespace {

// The colours a plot gets here when its fields name none: blue normally, red for a negative or
// falling bar. The reference painters below spell the same two as #536ac8 and #bd3453, so a
// changed default has to be changed in both places.
const QColor plotBlue(0x53, 0x6a, 0xc8);
const QColor plotRed(0xbd, 0x34, 0x53);

// One plot to paint, with defaults that fit the 200 px image: ten bars of 20 px, the first centred
// at 10.5. Tests override just the fields they are about.
struct PlotRun {
    std::vector<double> values;
    NativePlotAppearanceFields fields;
    qsizetype offset = 0;
    double slot = 20;
    double shift = 10.5;
    // A bar index one past the last bar to paint, counted with the offset included, not a number
    // of values. It may lie beyond the data: five values with end 10 paint five points.
    qsizetype end = 10;
};

// Value i at x = slot × (offset + i) + shift; y = 100 − 10 × value.
QImage paintPlotRun(const PlotRun& run)
{
    // Starts fully transparent, so whatever has alpha afterwards was painted by the plot.
    // Antialiasing stays at the painter's default, off, which keeps edges on whole pixels and lets
    // the tests expect exact spans.
    QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const double slot = run.slot;
    const double shift = run.shift;
    // The 100 after the slot is the baseline bars grow from. It has to agree with the y mapping,
    // where value 0 gives 100 − 10 × 0 = 100.
    paintNativePlot(
        painter, run.values, run.end, run.offset, 0, NativePlotAppearance(run.fields), slot, 100,
        [slot, shift](double i) { return slot * i + shift; }, [](double v) { return 100 - 10 * v; });
    return image;
}

class TestNativePlotPainter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A value that is not a number splits the line into two contours instead of being bridged or
    // drawn as zero. With slot 20 and shift 0 the points lie at x 0, 20, 60 and 80, and nothing
    // may be inked between 20 and 60.
    void gapBreaksTheLine()
    {
        PlotRun run{.values = {5, 5, qQNaN(), 5, 5}, .fields = {.width = 2}, .shift = 0};
        const QImage image = paintPlotRun(run);
        // Value 5 maps to y 50, and a 2 px line centred there covers rows 49 and 50, so row 49 is
        // read. The second number of a run is one past its last painted pixel.
        QCOMPARE(velk::testing::paintedRuns(image, 49), (QList<QPair<int, int>>{{0, 20}, {60, 80}}));
    }

    // Long lines are stroked in runs; the runs meet without a seam.
    void longLineIsOneStroke()
    {
        // Sixty points 3 px apart end at x 3 × 59 = 177, inside the image. A seam between two
        // stroked runs would show up as a second painted run.
        PlotRun run{.values = std::vector<double>(60, 5), .fields = {.width = 2}, .slot = 3, .shift = 0, .end = 60};
        QCOMPARE(velk::testing::paintedRuns(paintPlotRun(run), 49), (QList<QPair<int, int>>{{0, 3 * 59}}));
    }

    // The dash pattern starts afresh after a gap in the values. Dashes are 5 px with 4 px between
    // them, so the first contour ends 2 px into its third dash, at 18 to 20. If the pattern
    // carried on, the second contour would open with the remaining 3 px, 60 to 63, rather than the
    // full 60 to 65 expected.
    void dashedLineRestartsPerContour()
    {
        PlotRun run{.values = {5, 5, qQNaN(), 5, 5}, .fields = {.width = 2, .dashed = true}, .shift = 0};
        const QImage image = paintPlotRun(run);
        const QList<QPair<int, int>> dashes{{0, 5}, {9, 14}, {18, 20}, {60, 65}, {69, 74}, {78, 80}};
        QCOMPARE(velk::testing::paintedRuns(image, 49), dashes);
    }

    // Only the second bar tells the two colour rules apart, so its colour is the one expectation
    // that varies by row.
    void histogramNegativeRule_data()
    {
        QTest::addColumn<bool>("byChange");
        QTest::addColumn<QColor>("second");
        QTest::newRow("sign") << false << plotBlue;
        QTest::newRow("change") << true << plotRed;
    }

    // Bars turn red either by sign or by a fall from the previous value. In 3, 2, 4, -1 the second
    // bar falls yet stays positive, so it is red only by change. The last is both negative and a
    // fall, so it is red under either rule.
    void histogramNegativeRule()
    {
        QFETCH(bool, byChange);
        QFETCH(QColor, second);
        PlotRun run{.values = {3, 2, 4, -1},
                    .fields = {.colorByChange = byChange, .type = NativePlotType::histogram}};
        const QImage image = paintPlotRun(run);
        // Positive bars stand above the baseline at y 100 and cover row 95. The bar for -1 reaches
        // from 100 down to 110, so it is sampled at row 104 instead.
        QCOMPARE(QColor::fromRgba(image.pixel(10, 95)), plotBlue);
        QCOMPARE(QColor::fromRgba(image.pixel(30, 95)), second);
        QCOMPARE(QColor::fromRgba(image.pixel(50, 95)), plotBlue);
        QCOMPARE(QColor::fromRgba(image.pixel(70, 104)), plotRed);
        // ±0.32 of the slot: 6.4 px either side of the centre.
        QCOMPARE(velk::testing::paintedRuns(image, 95).first(), (QPair<int, int>{4, 17}));
    }

    // Bars over most of a frame go straight into the painter's image: the
    // same pixels as the picture of the bars a pixmap gets.
    void tallHistogramLaidStraightIn()
    {
        std::vector<double> values;
        for (int i = 0; i < 1'200; ++i) {
            // Taking 75 from each fifth value puts it between -65 and -5, while the others stay
            // between 10 and 70. Bars therefore lie on both sides of the baseline, change colour
            // often, and at the peaks run off the top of the image.
            values.push_back(40 + 30 * std::sin(i * 0.05) - (i % 5 == 0 ? 75 : 0));
        }
        const NativePlotAppearance plot(
            {.color = QStringLiteral("#536AC8"), .colorByChange = true, .opacity = 0.6, .type = NativePlotType::histogram});
        // Runs the same painting on either device. The opaque backdrop is filled before the
        // translation, so it covers the whole device and the 0.6 opacity has something to blend
        // with.
        const auto paintOn = [&](QPaintDevice& device) {
            QPainter painter(&device);
            painter.fillRect(QRect(0, 0, 1'300, 900), QColor(0x20, 0x30, 0x40));
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(7, 3);
            paintNativePlot(
                painter, values, 1'200, 0, 0, plot, 1.05, 450, [](double i) { return 1.05 * i + 0.3; },
                [](double v) { return 450 - 10 * v; });
        };
        QImage image(1'300, 900, QImage::Format_ARGB32_Premultiplied);
        paintOn(image);
        QPixmap pixmap(1'300, 900);
        paintOn(pixmap);
        // QImage counts images of different formats as unequal, so the pixmap's picture is first
        // brought to the image's format.
        QCOMPARE(image, pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    // Each plot type comes once with bars closer together than a pixel, where neighbours share
    // columns, and once translucent with a shift and a clip, where blending twice or ignoring the
    // clip would show. A null clip rectangle means no clip is set.
    void aliasedPlotsLaidStraightInMatchTheEngine_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("slot");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<QPoint>("shift");
        QTest::addColumn<QRectF>("clip");
        QTest::newRow("histogram under a pixel a bar") << int(NativePlotType::histogram) << 0.93 << 1.0 << QPoint()
                                                       << QRectF();
        QTest::newRow("see-through histogram, shifted and clipped")
            << int(NativePlotType::histogram) << 3.7 << 0.45 << QPoint(7, 3) << QRectF(20, 10, 300, 150);
        QTest::newRow("dots under a pixel a bar") << int(NativePlotType::dots) << 0.93 << 1.0 << QPoint() << QRectF();
        QTest::newRow("see-through dots, shifted and clipped")
            << int(NativePlotType::dots) << 2.1 << 0.55 << QPoint(-4, 6) << QRectF(10, 20, 280, 140);
    }

    // Aliased bars and dots on an image are laid straight into its pixels:
    // the same pixels as the engine fills on a pixmap.
    void aliasedPlotsLaidStraightInMatchTheEngine()
    {
        QFETCH(int, type);
        QFETCH(double, slot);
        QFETCH(double, opacity);
        QFETCH(QPoint, shift);
        QFETCH(QRectF, clip);
        std::vector<double> values;
        for (int i = 0; i < 420; ++i) {
            // The value that is not a number at 50 leaves a hole both ways of painting must skip.
            // The rest stay between -7.5 and 8.5, which the y mapping keeps inside the 200 px
            // height.
            values.push_back(i == 50 ? qQNaN() : 6 * std::sin(i * 0.21) + 2 * std::cos(i * 1.3) + 0.5);
        }
        const NativePlotAppearance plot(
            {.colorByChange = true, .width = 1.5, .opacity = opacity, .type = NativePlotType(type)});
        const QColor background(0x20, 0x30, 0x40);
        const auto paint = [&](QPainter& painter) {
            // The shift comes before the clip, so the clip moves with it: under a shift of (7, 3)
            // a clip starting at (20, 10) starts at device pixel (27, 13).
            painter.translate(shift);
            if (!clip.isNull()) {
                painter.setClipRect(clip);
            }
            paintNativePlot(
                painter, values, qsizetype(values.size()), 0, 0, plot, slot, 110,
                [slot](double i) { return slot * i + 2.2; }, [](double v) { return 110 - 11.3 * v; });
        };
        const auto [image, engine] = velk::testing::paintedOnImageAndPixmap({400, 200}, background, paint);
        // Two blank pictures would also be equal, so more than 1,000 of the 80,000 pixels must
        // first differ from the backdrop.
        QVERIFY(400 * 200 - velk::testing::pixelsNear(image, background.rgb(), 0) > 1'000);
        QCOMPARE(image, engine);
    }

    // The offset says which bar the first value belongs to. With offset 7 and end 10, only three
    // of the ten values are painted, centred at 20 × 7 + 10.5 = 150.5, then at 170.5 and 190.5.
    void dotsAndOffsets()
    {
        PlotRun run{.values = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                    .fields = {.width = 2, .type = NativePlotType::dots},
                    .offset = 7};
        const QImage image = paintPlotRun(run);
        // Bars 7, 8 and 9 only (end 10); radius 3.
        const QList<QPair<int, int>> dots = velk::testing::paintedRuns(image, 90);
        QCOMPARE(dots.size(), 3);
        for (qsizetype i = 0; i < dots.size(); ++i) {
            // The middle of a span may be a pixel off its centre and the span need only be 5 px
            // wide, which leaves room for how the edge of a circle is rounded to pixels.
            QVERIFY(qAbs((dots[i].first + dots[i].second) / 2.0 - (150.5 + 20 * double(i))) <= 1);
            QVERIFY(dots[i].second - dots[i].first >= 5);
        }
    }

    // Many antialiased dots are stamped from pre-rendered circles on a raster
    // device, many aliased ones filled as rows of pixels; they must look like
    // circles painted one by one, also through a fractional translation and a
    // clip, and a scaled painter paints each. A tolerance below 0 marks the
    // aliased rows.
    void manyDotsLookLikeSingleCircles_data()
    {
        QTest::addColumn<QTransform>("transform");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("plain") << QTransform() << 48;
        QTest::newRow("fractional shift") << QTransform::fromTranslate(3.3, -1.7) << 48;
        // A scaled painter gets its dots one at a time, just as the reference does, so no
        // difference at all is allowed here.
        QTest::newRow("scaled") << QTransform::fromScale(1.5, 1.5) << 0;
        QTest::newRow("aliased") << QTransform() << -1;
        QTest::newRow("aliased shifted") << QTransform::fromTranslate(3.3, -1.7) << -1;
    }

    // Paints 120 overlapping translucent dots once through paintNativePlot and once as separate
    // ellipses, with the same transform and clip. Dots lie 1.37 px apart, so a dot that is
    // missing, doubled or blended in another way changes the pixels of its neighbours too.
    void manyDotsLookLikeSingleCircles()
    {
        QFETCH(QTransform, transform);
        QFETCH(int, tolerance);
        std::vector<double> values;
        for (int i = 0; i < 120; ++i) {
            values.push_back(4 + 3 * std::sin(i * 0.37));
        }
        const NativePlotAppearance plot({.width = 1.5, .opacity = 0.7, .type = NativePlotType::dots});
        const auto x = [](double i) { return 1.37 * i + 2.2; };
        const auto y = [](double v) { return 100 - 10.3 * v; };
        const auto paint = [&](bool stamped) {
            QImage image(220, 120, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, tolerance >= 0);
            painter.setTransform(transform);
            // Set after the transform, so the clip is in the plot's own coordinates and moves or
            // scales with the dots. It cuts off dots at both ends of the run.
            painter.setClipRect(QRectF(20.5, 10, 110, 90));
            if (stamped) {
                paintNativePlot(painter, values, qsizetype(values.size()), 0, 0, plot, 2, 100, x, y);
            } else {
                painter.setPen(Qt::NoPen);
                painter.setBrush(nativePlotColor(u"#536ac8", 0.7));
                for (std::size_t i = 0; i < values.size(); ++i) {
                    // The radius is one more than the plot's width of 1.5, as width 2 gives radius
                    // 3 in dotsAndOffsets. The two must change together.
                    painter.drawEllipse(QPointF(x(double(i)), y(values[i])), 2.5, 2.5);
                }
            }
            return image;
        };
        const QImage single = paint(false);
        const QImage stamped = paint(true);
        // Both pictures could be empty and still agree, so the plot must have left some ink before
        // the bounds are compared.
        QVERIFY(!velk::testing::solidBounds(stamped).isEmpty());
        QCOMPARE(velk::testing::solidBounds(stamped), velk::testing::solidBounds(single));
        if (tolerance < 0) {
            // Aliased circles are rows of pixels whose centres lie inside;
            // the rasteriser's own rule differs on a few edge pixels only.
            int painted = 0;
            int differing = 0;
            for (int py = 0; py < single.height(); ++py) {
                for (int px = 0; px < single.width(); ++px) {
                    painted += qAlpha(single.pixel(px, py)) > 0 ? 1 : 0;
                    differing += stamped.pixel(px, py) != single.pixel(px, py) ? 1 : 0;
                }
            }
            // At most one differing pixel is allowed for every 25 painted, so 1,000 painted pixels
            // allow 40. The message gives both counts.
            QVERIFY2(differing * 25 <= painted, qPrintable(QStringLiteral("%1 of %2").arg(differing).arg(painted)));
            return;
        }
        QVERIFY2(velk::testing::largestChannelDifference(stamped, single) <= tolerance,
                 qPrintable(QString::number(velk::testing::largestChannelDifference(stamped, single))));
    }

    // Many bars are resolved per device column before painting; they must
    // look like bars filled one by one: the same pixels aliased, within a few
    // coverage levels antialiased, also through a fractional translation, a
    // clip and a baseline far below the image.
    void manyBarsLookLikeSingleFills_data()
    {
        // The slots run from 0.31, where about three bars share a pixel column, to 4.7, where bars
        // stand apart. A baseline of 5e4 makes every bar tens of thousands of pixels tall, nearly
        // all of it outside the image. The tolerance is the largest difference allowed in a colour
        // channel, 0 for aliased and scaled rows.
        QTest::addColumn<bool>("smooth");
        QTest::addColumn<QTransform>("transform");
        QTest::addColumn<double>("slot");
        QTest::addColumn<double>("baseline");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("aliased thin") << false << QTransform() << 0.93 << 60.0 << 1.0 << 0;
        QTest::newRow("aliased wide shifted") << false << QTransform::fromTranslate(3.3, -1.7) << 4.7 << 60.0 << 0.6
                                              << 0;
        QTest::newRow("aliased far baseline") << false << QTransform() << 0.93 << 5e4 << 1.0 << 0;
        QTest::newRow("smooth thin") << true << QTransform() << 0.93 << 60.0 << 1.0 << 3;
        QTest::newRow("smooth dense translucent") << true << QTransform::fromTranslate(0.4, 0.25) << 0.31 << 60.0
                                                  << 0.7 << 3;
        QTest::newRow("smooth wide far baseline") << true << QTransform::fromTranslate(3.3, -1.7) << 4.7 << 5e4
                                                  << 1.0 << 3;
        QTest::newRow("scaled") << true << QTransform::fromScale(1.5, 1.5) << 0.93 << 60.0 << 1.0 << 0;
    }

    // Paints 200 bars through paintNativePlot and again as one fillRect each, then compares gaps,
    // bounds and channels. The reference spells out the bar's geometry and colour rule, so a
    // change to either in the painter has to be made here too.
    void manyBarsLookLikeSingleFills()
    {
        QFETCH(bool, smooth);
        QFETCH(QTransform, transform);
        QFETCH(double, slot);
        QFETCH(double, baseline);
        QFETCH(double, opacity);
        QFETCH(int, tolerance);
        std::vector<double> values;
        for (int i = 0; i < 200; ++i) {
            values.push_back(i == 50 ? qQNaN() : 4 * std::sin(i * 0.21) + 0.3);
        }
        const NativePlotAppearance plot({.colorByChange = true, .opacity = opacity, .type = NativePlotType::histogram});
        const auto x = [slot](double i) { return slot * i + 2.2; };
        const auto y = [](double v) { return 60 - 11.3 * v; };
        const auto paint = [&](bool resolved) {
            QImage image(220, 120, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, smooth);
            painter.setTransform(transform);
            painter.setClipRect(QRectF(20.5, 10.25, 150, 95));
            if (resolved) {
                paintNativePlot(painter, values, qsizetype(values.size()), 0, 0, plot, slot, baseline, x, y);
                return image;
            }
            painter.setPen(Qt::NoPen);
            const QColor up = nativePlotColor(u"#536ac8", opacity);
            const QColor down = nativePlotColor(u"#bd3453", opacity);
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (!std::isfinite(values[i])) {
                    continue;
                }
                // A bar is red only when it is lower than a finite value just before it. The first
                // bar, and bar 51 after the hole at 50, have nothing to be compared with and stay
                // blue.
                const bool below = i >= 1 && std::isfinite(values[i - 1]) && values[i] < values[i - 1];
                const double half = 0.32 * slot;
                // A bar reaches 0.32 of the slot to each side, 1.504 px for slot 4.7, and half a
                // pixel below its lower edge. That half pixel keeps some height in a bar whose
                // value lies on the baseline.
                painter.fillRect(QRectF(QPointF(x(double(i)) - half, std::min(y(values[i]), baseline)),
                                        QPointF(x(double(i)) + half, std::max(y(values[i]), baseline) + 0.5)),
                                 below ? down : up);
            }
            return image;
        };
        const QImage single = paint(false);
        const QImage resolved = paint(true);
        // Row 50 is reached only by bars above about 0.9, so it must show several separate runs. A
        // blank picture or one solid block fails here before the two are compared.
        QVERIFY(velk::testing::paintedRuns(resolved, 50).size() > 1);
        QCOMPARE(velk::testing::paintedRuns(resolved, 50), velk::testing::paintedRuns(single, 50));
        QCOMPARE(velk::testing::solidBounds(resolved), velk::testing::solidBounds(single));
        QVERIFY2(velk::testing::largestChannelDifference(resolved, single) <= tolerance,
                 qPrintable(QString::number(velk::testing::largestChannelDifference(resolved, single))));
    }

    // Either setting is enough to leave the image untouched: a hidden plot keeps its default
    // opacity, and a plot with opacity 0 is still marked visible.
    void hiddenOrTransparentPaintsNothing()
    {
        QVERIFY(velk::testing::solidBounds(paintPlotRun({.values = {1, 2}, .fields = {.visible = false}})).isEmpty());
        QVERIFY(velk::testing::solidBounds(paintPlotRun({.values = {1, 2}, .fields = {.opacity = 0}})).isEmpty());
    }

    // Covers each plot type, with dots both smooth and aliased and lines at two widths.
    void paintsTheSameAtAnOffsetInAWindow_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("smooth");
        QTest::newRow("thin line") << int(NativePlotType::line) << 1.0 << true;
        QTest::newRow("line 2 px wide") << int(NativePlotType::line) << 2.0 << true;
        QTest::newRow("histogram") << int(NativePlotType::histogram) << 1.5 << true;
        QTest::newRow("aliased dots") << int(NativePlotType::dots) << 1.5 << false;
        QTest::newRow("smooth dots") << int(NativePlotType::dots) << 1.5 << true;
    }

    // A pane low in its window, or right of a sidebar, paints what it paints
    // at the window's corner.
    void paintsTheSameAtAnOffsetInAWindow()
    {
        QFETCH(int, type);
        QFETCH(double, width);
        QFETCH(bool, smooth);
        std::vector<double> values(80);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = 5 + 4 * std::sin(double(i) / 6);
        const NativePlotAppearance plot({.width = width, .type = NativePlotType(type)});
        const auto paint = [&](QPainter& painter) {
            painter.setRenderHint(QPainter::Antialiasing, smooth);
            paintNativePlot(
                painter, values, 80, 0, 0, plot, 4, 100, [](double i) { return 4 * i + 2; },
                [](double v) { return 100 - 10 * v; });
        };
        const QImage atCorner = velk::testing::paintedInWindowAt({0, 0}, {330, 120}, paint);
        const QImage lower = velk::testing::paintedInWindowAt({360, 400}, {330, 120}, paint);
        // Two null images would compare equal, as would two empty panes. So the picture must exist
        // and hold more than 300 pixels that are not white before the comparison counts.
        QVERIFY(!atCorner.isNull());
        int inked = 0;
        for (int y = 0; y < atCorner.height(); ++y) {
            for (int x = 0; x < atCorner.width(); ++x)
                inked += atCorner.pixel(x, y) != qRgb(255, 255, 255);
        }
        QVERIFY(inked > 300);
        QCOMPARE(lower, atCorner);
    }

    // The opacity becomes an 8-bit alpha by rounding: 0.5 of 255 is 127.5 and has to come out as
    // 128, not 127.
    void plotColour()
    {
        const QColor colour = nativePlotColor(u"#536ac8", 0.5);
        QCOMPARE(colour.red(), 0x53);
        QCOMPARE(colour.alpha(), 128);
    }
};

} // namespace

VELK_TEST_MAIN(TestNativePlotPainter)
#include "test_native_plot_painter.moc"
