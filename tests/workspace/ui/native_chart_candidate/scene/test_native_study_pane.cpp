/*
 * Renders a study pane into an image and judges it by its pixels, next to direct checks of the
 * scale, the geometry and the layer's repaint count. The helpers build bars, a study and an
 * appearance; frame() joins them into a pane frame that points at the fixture's one camera, and
 * render() paints it. Tests of kept state paint one frame several times and compare each result
 * with the paint of a copy. Camera and size are shared, so changing either also affects frames
 * built earlier. init() puts back the camera before each test, while the size keeps what a test
 * last set.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/studies/plot_appearance.h"
#include "workspace/ui/native_chart_appearance_painter/native_chart_appearance_painter.h"
#include "workspace/ui/native_chart_candidate/scene/native_chart_geometry.h"
#include "workspace/ui/native_chart_candidate/scene/native_study_pane.h"

#include <QImage>
#include <QPainter>
#include <QtTest>
#include <cmath>
#include <limits>
#include <memory>

using namespace velk::ui;
using namespace Qt::StringLiterals;
using velk::Json;
using velk::workspace::Bar;
using velk::workspace::BarList;
using velk::workspace::NativeChartAppearance;
using velk::workspace::NativeNamedValues;
using velk::workspace::NativePlotAppearance;
using velk::workspace::NativeStudyConfiguration;
using velk::workspace::NativeStudyConfigurationValues;
using velk::workspace::NativeStudyDefinition;
using velk::workspace::NativeStudyInstance;
using velk::workspace::NativeStudyResult;
using velk::workspace::Series;

constexpr int paneBarCount = 200;
// Must stay the colour that paneStudy() gives its plot: the tests find lines, bars and badges by
// looking for this red.
constexpr QRgb paneRed = 0xffff0000;

// All bars have the same prices, so moving the camera leaves the price range as it was. The price
// is a parameter so that a test can pass one the geometry refuses.
BarList paneBars(double price = 50)
{
    BarList bars;
    for (int i = 0; i < paneBarCount; ++i) {
        bars.append(Bar(1'700'000'000 + 300.0 * i, price, price + 1, price - 1, price + 0.5, 10));
    }
    return bars;
}

std::shared_ptr<const NativeChartAppearance> paneAppearance(Json settings = Json::object())
{
    // A fixed time zone keeps the pictures independent of the machine's own. The settings are
    // taken by value because this line writes into them.
    settings["timezone"] = "Etc/UTC";
    return std::make_shared<const NativeChartAppearance>(NativeChartAppearance(settings).forRendering(false));
}

// A "Momentum" study whose one plot holds `values` (one per bar) in red.
NativeStudyInstance paneStudy(const Series& values, bool histogram = false, bool withResult = true)
{
    NativeStudyConfigurationValues named;
    const NativePlotAppearance plot({ .color = u"#ff0000"_s,
        .width = 2,
        .type = histogram ? velk::workspace::NativePlotType::histogram : velk::workspace::NativePlotType::line });
    // The same key names the plot here and in the result below, which ties the red style to the
    // values.
    named.appearance.insert(u"Momentum"_s, plot);
    const NativeStudyConfiguration configuration(u"study-0"_s, u"Momentum"_s, named);
    if (!withResult) {
        return NativeStudyInstance(configuration, std::nullopt, std::nullopt, true);
    }
    NativeNamedValues<Series> plots;
    plots.insert(u"Momentum"_s, values);
    return NativeStudyInstance(configuration, NativeStudyResult(u"Momentum"_s, std::move(plots), false));
}

// A saw-tooth that repeats every 20 bars and reaches both ends: from 10 to 30, bar 0 holds 10, bar
// 19 holds 30 and bar 20 holds 10 again. A view of 100 bars thus holds both extremes wherever it
// stands, and a pan does not change the fitted scale.
Series paneRamp(double from, double to)
{
    Series values;
    for (int i = 0; i < paneBarCount; ++i) {
        values.push_back(from + (to - from) * double(i % 20) / 19.0);
    }
    return values;
}

// The rows (inclusive) where red was painted inside the plot, or (-1, -1).
QPair<int, int> paneRedRows(const QImage& image, int plotWidth)
{
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < plotWidth; ++x) {
            if (velk::testing::nearColour(image.pixel(x, y), paneRed, 40)) {
                // The first row is set once and the last one moves on with every red row. Gaps
                // between them go unnoticed, so the pair gives the extent of the red and not its
                // solidity.
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    return { first, last };
}

// Pixels of `area` that are not the canvas colour.
bool paneMarked(const QImage& image, const QRect& area, QRgb canvas)
{
    // QRect's bottom() and right() are the last row and column inside the area, hence the
    // inclusive loops.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!velk::testing::nearColour(image.pixel(x, y), canvas, 6)) {
                return true;
            }
        }
    }
    return false;
}

// Runs of columns of one row, up to `width`, that differ from the canvas.
int paneMarkedRuns(const QImage& image, int row, int width, QRgb canvas)
{
    int runs = 0;
    bool inside = false;
    for (int x = 0; x < width; ++x) {
        const bool marked = !velk::testing::nearColour(image.pixel(x, row), canvas, 6);
        // A run counts where it begins, at a marked column after an unmarked one. Sixteen columns
        // of 4 marked, 4 clear, 4 marked, 4 clear give 2.
        runs += marked && !inside ? 1 : 0;
        inside = marked;
    }
    return runs;
}

class TestNativeStudyPane : public QObject {
    Q_OBJECT

    NativeView _view;
    // The height is chosen for round numbers: 20 above the drawing area, 200 for it and 12 below.
    QSizeF _size { 600, 232 };

    std::shared_ptr<NativePaneFrame> frame(NativeStudyInstance study, Json settings = Json::object())
    {
        auto f = std::make_shared<NativePaneFrame>();
        f->study = std::move(study);
        f->bars = paneBars();
        // The frame borrows the camera, so it must not outlive this object, and a later
        // _view.update() reaches it without a new frame.
        f->view = &_view;
        f->appearance = paneAppearance(std::move(settings));
        f->precision = 2;
        return f;
    }

    QImage render(const NativePaneFrame& f)
    {
        QImage image(_size.toSize(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; filling it makes two paints comparable byte for
        // byte.
        image.fill(Qt::black);
        QPainter painter(&image);
        paintNativePane(painter, f, _size);
        return image;
    }

    // Built anew from the camera and size of the moment, so call it after changing them, not
    // before.
    NativeChartGeometry geometry(const NativePaneFrame& f)
    {
        return NativeChartGeometry(f.bars, _view, _size, f.appearance, f.precision);
    }

    int plotWidth(const NativePaneFrame& f) { return int(geometry(f).plotWidth()); }

private Q_SLOTS:
    // Qt Test runs this before each test and each data row. It shows 100 of the 200 bars at offset
    // 0, the newest end.
    void init() { _view.update(paneBarCount, 100, 0, false); }

    // Drawing height 200 from y 20: a value's y is (upper − v) / span × 200 + 20.
    void flatStudyUsesTheLeastSpan()
    {
        const auto f = frame(paneStudy(Series(paneBarCount, 5.0)));
        const std::optional<NativePaneScale> scale = nativePaneScale(*f, geometry(*f), _size.height());
        QVERIFY(scale);
        QCOMPARE(scale->span, 0.01);
        // With y(5) at the top edge, the least span reaches downwards, from 5 to 4.99. At one
        // decimal both ends read 5.0, which is why the three labels below are equal.
        QCOMPARE(scale->y(5.0), 20.0);
        QStringList texts;
        for (const auto& label : nativePaneScaleLabels(*scale, 3)) {
            texts.append(label.second);
        }
        QCOMPARE(texts, (QStringList { u"5.0"_s, u"5.0"_s, u"5.0"_s }));
        QCOMPARE(nativePaneScaleLabels(*scale, 1).size(), 1);
        const QPair<int, int> rows = paneRedRows(render(*f), plotWidth(*f));
        QVERIFY2(rows.first >= 18 && rows.second <= 22, qPrintable(u"%1..%2"_s.arg(rows.first).arg(rows.second)));
    }

    void histogramGrowsFromZero()
    {
        // The values stop at 2, so a lower bound of 0 can only come from the histogram's base.
        // With the scale 0 to 5, the value 5 lies at y 20 and 0 at y 220.
        const auto f = frame(paneStudy(paneRamp(2, 5), true));
        const std::optional<NativePaneScale> scale = nativePaneScale(*f, geometry(*f), _size.height());
        QVERIFY(scale);
        QCOMPARE(scale->lower, 0.0);
        QCOMPARE(scale->upper, 5.0);
        // Bars run from the zero line (pane height − 12) up to their value.
        const QPair<int, int> rows = paneRedRows(render(*f), plotWidth(*f));
        QVERIFY2(std::abs(rows.second - 220) <= 1 && std::abs(rows.first - 20) <= 1,
            qPrintable(u"%1..%2"_s.arg(rows.first).arg(rows.second)));
    }

    // The axis column holds the badges; without names and values it shows
    // no red at all.
    void badgesFollowTheScaleSwitches_data()
    {
        QTest::addColumn<bool>("names");
        QTest::addColumn<bool>("values");
        QTest::addColumn<bool>("badge");
        QTest::newRow("both") << true << true << true;
        QTest::newRow("names only") << true << false << true;
        QTest::newRow("values only") << false << true << true;
        QTest::newRow("neither") << false << false << false;
    }

    void badgesFollowTheScaleSwitches()
    {
        QFETCH(bool, names);
        QFETCH(bool, values);
        QFETCH(bool, badge);
        const auto f = frame(paneStudy(paneRamp(10, 30)),
            Json { { "showIndicatorScaleNames", names }, { "showIndicatorScaleValues", values } });
        const QImage image = render(*f);
        const int axisLeft = plotWidth(*f);
        bool red = false;
        for (int y = 0; y < image.height() && !red; ++y) {
            // plotWidth() cuts off a fraction, so the column at axisLeft may still belong to the
            // plot. Starting one further keeps the red line itself from passing for a badge.
            for (int x = axisLeft + 1; x < image.width() && !red; ++x) {
                red = velk::testing::nearColour(image.pixel(x, y), paneRed, 60);
            }
        }
        QCOMPARE(red, badge);
    }

    void fixedRangeKeepsItsScaleAndLevels()
    {
        NativeStudyDefinition bounded { u"Momentum"_s, {}, { u"Momentum"_s }, false, false };
        bounded.fixedRange = std::pair(20.0, 100.0);
        bounded.referenceLevels = {70, 90, 150};
        const auto f = frame(paneStudy(paneRamp(40, 60), true));
        // The lookup ignores the id and hands out a pointer to the local definition, which is
        // declared before the frame and so outlives it.
        f->definitions = [&bounded](const QString&) { return &bounded; };
        const std::optional<NativePaneScale> scale = nativePaneScale(*f, geometry(*f), _size.height());
        QVERIFY(scale);
        // A histogram does not widen a fixed range to 0.
        QCOMPARE(scale->lower, 20.0);
        QCOMPARE(scale->upper, 100.0);

        const QImage image = render(*f);
        const int width = plotWidth(*f);
        // Above the bars, below the title and clear of the levels.
        const QRgb canvas = image.pixel(width - 2, 30);
        // Dashed levels: 4 px pieces every 8 px at 70 and 90 (above the bars),
        // nothing at 150.
        for (const double level : {70.0, 90.0}) {
            // On the scale 20 to 100, level 70 lies at y 95 and 90 at y 45, both above the tallest
            // bar at y(60) = 120. The stroke may fall on a row beside the rounded one, so three
            // rows are tried and the best counts.
            const int row = int(std::lround(scale->y(level)));
            int runs = 0;
            for (int r = row - 1; r <= row + 1; ++r) {
                runs = std::max(runs, paneMarkedRuns(image, r, width, canvas));
            }
            // One piece per 8 px across the plot, give or take the ends.
            QVERIFY2(std::abs(runs - (width + 7) / 8) <= 2, qPrintable(u"level %1: %2 runs"_s.arg(level).arg(runs)));
        }
        // The values stay inside y(60) .. y(20): the range is not refitted.
        const QPair<int, int> rows = paneRedRows(image, width);
        // A range refitted to the data would lift the value 60 to y 20; on the fixed range it
        // stays at y 120.
        QVERIFY2(rows.first >= int(scale->y(60)) - 2, qPrintable(QString::number(rows.first)));
    }

    void outOfViewShowsTheTitleOnly()
    {
        // NaN stands for no value. Only the 20 oldest bars have one, and the camera shows the
        // newest 100, so there is nothing to fit a scale to.
        Series early(paneBarCount, std::numeric_limits<double>::quiet_NaN());
        for (int i = 0; i < 20; ++i) {
            early[std::size_t(i)] = 10 + i;
        }
        const auto f = frame(paneStudy(early));
        QVERIFY(!nativePaneScale(*f, geometry(*f), _size.height()));
        const QImage image = render(*f);
        // Searches the full image width, axis included, so a badge left over for the unseen values
        // would fail here too.
        QCOMPARE(paneRedRows(image, image.width()).first, -1);
        const QRgb canvas = image.pixel(2, image.height() - 2);
        // The title sits in the top row; below it the plot and the axis are
        // empty canvas: no scale labels either.
        QVERIFY(paneMarked(image, QRect(0, 2, 120, 16), canvas));
        QVERIFY(!paneMarked(image, QRect(0, 24, image.width(), 200), canvas));
    }

    void unbuildableGeometryPaintsFrameOnly()
    {
        const auto f = frame(paneStudy(paneRamp(10, 30)));
        // Prices beyond the transform's bound: the geometry refuses them.
        f->bars = paneBars(1e16);
        const QImage image = render(*f);
        const QRgb canvas = image.pixel(2, image.height() - 2);
        QVERIFY(paneMarked(image, QRect(0, 0, image.width(), 1), canvas));
        // Everything under the first row must be canvas: without a geometry even the title is left
        // out.
        QVERIFY(!paneMarked(image, QRect(0, 1, image.width(), image.height() - 1), canvas));
    }

    // The hairline is laid in pieces; it must be the one line across the
    // top edge that the painter draws, aliased or not, on any pane width.
    void hairlineIsOneLineAcrossTheTop_data()
    {
        QTest::addColumn<bool>("smooth");
        QTest::addColumn<double>("width");
        QTest::newRow("aliased") << false << 600.0;
        QTest::newRow("smooth") << true << 600.0;
        QTest::newRow("smooth, fractional width") << true << 437.6;
    }

    void hairlineIsOneLineAcrossTheTop()
    {
        QFETCH(bool, smooth);
        QFETCH(double, width);
        const auto f = frame(paneStudy(paneRamp(10, 30)));
        // Prices the geometry refuses leave just the canvas and the hairline, so two plain painter
        // calls can rebuild the whole picture for comparison.
        f->bars = paneBars(1e16);
        const QSizeF size(width, 120);
        const auto paint = [&](bool pane) {
            // Rounded up so that a partly covered last column is compared too: 437.6 gives 438
            // columns.
            QImage image(int(std::ceil(width)), 120, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, smooth);
            if (pane) {
                paintNativePane(painter, *f, size);
                return image;
            }
            painter.fillRect(QRectF(QPointF(0, 0), size), nativeChartColor(f->appearance->canvas(false)));
            QColor hairline(Qt::gray);
            hairline.setAlphaF(0.25);
            painter.setPen(QPen(hairline, 1));
            painter.drawLine(QPointF(0, 0), QPointF(width, 0));
            return image;
        };
        const QImage pane = paint(true);
        // Makes sure there is a hairline at all before the two pictures are compared.
        QVERIFY(pane.pixel(0, 0) != pane.pixel(0, 1));
        QCOMPARE(pane, paint(false));
    }

    // A frame keeps its geometry between paints: what it paints after a pan,
    // a zoom, a resize or new bars must be what a new frame paints.
    void keptGeometryFollowsCameraSizeAndBars()
    {
        const auto f = frame(paneStudy(paneRamp(10, 30)));
        // Copies the frame at the time of the call, so it takes in the current bars, camera and
        // size while the painting of the copy leaves f's own kept state alone.
        const auto fresh = [&] { return render(NativePaneFrame(*f)); };
        const QImage before = render(*f);
        QCOMPARE(render(*f), before);

        _view.update(paneBarCount, 60, 15, false);
        const QImage panned = render(*f);
        // Without a visible change, a frame that wrongly kept its old geometry would pass the next
        // comparison as well.
        QVERIFY(panned != before);
        QCOMPARE(panned, fresh());

        _size = QSizeF(520, 180);
        QCOMPARE(render(*f), fresh());

        const QImage resized = render(*f);
        // The bars shrink to 150 while the study keeps 200 values and the camera its count, so
        // only the bars can account for the difference.
        f->bars = paneBars().mid(0, 150);
        QVERIFY(render(*f) != resized);
        QCOMPARE(render(*f), fresh());
    }

    // A pan moves the kept image of the plots and paints only the columns it
    // brings in: every step equals a fresh paint. A changed scale paints
    // whole.
    void panMatchesAFreshPaint_data()
    {
        QTest::addColumn<bool>("histogram");
        QTest::addColumn<QList<double>>("offsets");
        QTest::newRow("a line, a bar at a time") << false << QList<double> { 1, 2, 1, 0 };
        QTest::newRow("a histogram, several bars") << true << QList<double> { 7, 19, 3 };
        QTest::newRow("fractions of a bar") << false << QList<double> { 0.4, 0.9, 11 };
    }

    void panMatchesAFreshPaint()
    {
        QFETCH(bool, histogram);
        QFETCH(QList<double>, offsets);
        const NativeStudyInstance study = paneStudy(paneRamp(10, 30), histogram);
        std::shared_ptr<NativePaneFrame> kept = frame(study);
        render(*kept);
        // The first paint has no earlier image to move.
        QVERIFY(!kept->camera.moved());
        // The offsets are positions, not steps: 1, 2, 1, 0 goes two bars out and comes back.
        // Checking moved() shows that the kept image was really used, which equal pixels alone
        // would not tell.
        for (const double at : offsets) {
            _view.update(paneBarCount, 100, at, false);
            const QImage panned = render(*kept);
            QVERIFY(kept->camera.moved());
            QCOMPARE(panned, render(NativePaneFrame(*kept)));
        }
        // Values the pan brings into view widen the scale.
        Series spiked = paneRamp(10, 30);
        // Bar 10 is in view at offset 120 but not at 70, where the view starts near bar 30. The
        // two positions therefore need different scales, and the image kept from the first cannot
        // be moved to serve the second.
        spiked[10] = 90;
        kept->study = paneStudy(spiked, histogram);
        _view.update(paneBarCount, 100, 120, false);
        render(*kept);
        _view.update(paneBarCount, 100, 70, false);
        const QImage rescaled = render(*kept);
        QVERIFY(!kept->camera.moved());
        QCOMPARE(rescaled, render(NativePaneFrame(*kept)));
    }

    void layerRepaintsOnCameraAndChangedInputs()
    {
        NativePaneLayer layer;
        layer.setObjectName(u"study-pane:study-0"_s);
        layer.resize(_size.toSize());
        const auto first = frame(paneStudy(paneRamp(10, 30)));
        layer.setFrame(first);
        // Counted from here, since resizing and setting the first frame may ask for repaints of
        // their own.
        const int initial = layer.repaintRequests();
        _view.update(paneBarCount, 80, 0, false);
        QCOMPARE(layer.repaintRequests(), initial + 1);

        // Same study arrays, bars object and appearance object: no repaint.
        auto same = std::make_shared<NativePaneFrame>(*first);
        layer.setFrame(same);
        QCOMPARE(layer.repaintRequests(), initial + 1);
        auto otherAppearance = std::make_shared<NativePaneFrame>(*first);
        // The settings are equal but the object is new, and that is enough for a repaint: inputs
        // are told apart by identity, not by content.
        otherAppearance->appearance = paneAppearance();
        layer.setFrame(otherAppearance);
        QCOMPARE(layer.repaintRequests(), initial + 2);
        // Copied from the frame last set, so that the study is the one input that differs. Its
        // values are equal again, in new arrays.
        auto otherStudy = std::make_shared<NativePaneFrame>(*otherAppearance);
        otherStudy->study = paneStudy(paneRamp(10, 30));
        layer.setFrame(otherStudy);
        QCOMPARE(layer.repaintRequests(), initial + 3);
    }

    void screenshotOfAPane()
    {
        // Values from -3 to 4 put bars on both sides of the zero line. The picture is saved for
        // viewing and compared with nothing.
        const auto f = frame(paneStudy(paneRamp(-3, 4), true));
        velk::testing::saveScreenshot(render(*f), u"study_pane_histogram"_s);
    }
};

VELK_TEST_MAIN(TestNativeStudyPane)

#include "test_native_study_pane.moc"
