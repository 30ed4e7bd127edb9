/*
 * Checks the crosshair of a chart: where its lines and labels go, when it draws nothing, and when
 * the widget that shows it repaints. A fixture holds the point, view, candles and size, and makes
 * painters from them. A painter's frame() gives the calculated layout, while rendering to an image
 * shows the pixels. Expected positions come from a geometry built on the same fixture, so the size
 * and candles must be set before asking for it. The last two tests put painters into a
 * NativeCrosshairLayer and check its error handling and its repaints.
 */
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_time.h"
#include "workspace/ui/native_chart_candidate/scene/native_crosshair.h"
#include "workspace/ui/native_chart_candidate/scene/native_view.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <memory>

using namespace velk::ui;
using velk::Json;
using velk::workspace::Bar;
using velk::workspace::BarList;
using velk::workspace::ChartFormatError;
using velk::workspace::NativeChartAppearance;

namespace {

// The candles are identical apart from their times, so the price range does not depend on which of
// them are visible.
BarList crosshairBars(int count)
{
    BarList bars;
    for (int i = 0; i < count; ++i) {
        bars.append(Bar(1'700'000'000 + 300.0 * i, 100, 103, 97, 101, 1));
    }
    return bars;
}

std::shared_ptr<const NativeChartAppearance> crosshairAppearance(Json settings = Json::object())
{
    // Pure red, a solid style and a width of 1 let the tests compare exact pixels, and the fixed
    // timezone keeps the time text independent of the machine. The caller's settings are applied
    // last and replace these.
    Json all{{"crosshairColor", "#ff0000"}, {"crosshairStyle", "solid"}, {"crosshairWidth", 1},
             {"timezone", "Etc/UTC"}};
    for (const auto& [key, value] : settings.items()) {
        all[key] = value;
    }
    return std::make_shared<const NativeChartAppearance>(all);
}

// A chart view's crosshair inputs.
struct CrosshairFixture {
    NativeView view;
    NativeCrosshairPoint point;
    BarList bars = crosshairBars(200);
    QSizeF size{600, 400};

    // The painter gets the addresses of this fixture's point and view, so the fixture must outlive
    // it. Moving the point afterwards affects painters that already exist.
    std::unique_ptr<NativeCrosshair> painter(std::shared_ptr<const NativeChartAppearance> appearance, bool dark = false)
    {
        return std::make_unique<NativeCrosshair>(
            NativeCrosshairConfig{&point, dark, std::move(appearance), bars, &view, 2});
    }

    NativeChartGeometry geometry(const std::shared_ptr<const NativeChartAppearance>& appearance) const
    {
        return NativeChartGeometry(bars, view, size, appearance, 2);
    }

    QImage render(NativeCrosshair& crosshair)
    {
        QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        // On a transparent image each solid pixel comes from the crosshair, so an empty
        // solidBounds means that nothing was drawn.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        crosshair.paint(painter, size);
        return image;
    }
};

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        // The base class returns false, which lets the event go on to the widget. Returning true
        // would swallow the paints that are being counted.
        return QObject::eventFilter(watched, event);
    }
};

// Lets queued updates run for roughly 25 ms, so that an unwanted repaint is counted before a test
// compares the numbers.
void settleCrosshair()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(5);
    }
}

class TestNativeCrosshair : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void plotEdgesAreInclusive()
    {
        CrosshairFixture f;
        const auto appearance = crosshairAppearance();
        const NativeChartGeometry g = f.geometry(appearance);
        auto crosshair = f.painter(appearance);
        f.point.setPoint(QPointF(g.plotWidth(), g.plotHeight()));
        QVERIFY(crosshair->frame(f.size).has_value());
        const QImage edge = f.render(*crosshair);
        const int edgeColumn = int(g.plotWidth());
        // The edge lies between two pixel columns, so rounding may put the line in either. Row 20
        // is far from the horizontal line at the bottom edge.
        QVERIFY(edge.pixel(edgeColumn - 1, 20) == qRgb(255, 0, 0) || edge.pixel(edgeColumn, 20) == qRgb(255, 0, 0));

        // One pixel past the right or bottom edge, or half a pixel before the left one, hides both
        // lines and labels and not just the line that is out of range.
        f.point.setPoint(QPointF(g.plotWidth() + 1, 20));
        QVERIFY(velk::testing::solidBounds(f.render(*crosshair)).isEmpty());
        f.point.setPoint(QPointF(20, g.plotHeight() + 1));
        QVERIFY(velk::testing::solidBounds(f.render(*crosshair)).isEmpty());
        f.point.setPoint(QPointF(-0.5, 20));
        QVERIFY(velk::testing::solidBounds(f.render(*crosshair)).isEmpty());
    }

    void linesAndLabels()
    {
        CrosshairFixture f;
        const auto appearance = crosshairAppearance();
        const NativeChartGeometry g = f.geometry(appearance);
        auto crosshair = f.painter(appearance);
        // A line one pixel wide and centred on 200.5 covers exactly column 200, so that column is
        // pure red. On whole coordinates it could spread over two columns.
        f.point.setPoint(QPointF(200.5, 150.5));
        const std::optional<NativeCrosshairFrame> frame = crosshair->frame(f.size);
        QVERIFY(frame);
        QCOMPARE(frame->priceText, g.formatPrice(2, g.price(150.5)));
        const auto at = velk::workspace::nativeChartResolveTimeZone(QStringLiteral("Etc/UTC")).atSeconds(g.time(200.5));
        const QString date = velk::workspace::nativeChartFormatDate(
            at, appearance->flag(velk::workspace::NativeChartSetting::dayOfWeekLabels),
            appearance->text(velk::workspace::NativeChartSetting::dateFormat));
        // The date follows the appearance's format and weekday setting, while the time is in
        // 24-hour form here.
        QCOMPARE(frame->timeText, date + u' ' + velk::workspace::nativeChartFormatTime(at, u"24"));
        QCOMPARE(frame->priceRect.left(), g.axisX() + 2);
        QCOMPARE(frame->timeRect.top(), g.plotHeight() + 3);

        const QImage image = f.render(*crosshair);
        QCOMPARE(image.pixel(200, 40), qRgb(255, 0, 0));
        QCOMPARE(image.pixel(40, 150), qRgb(255, 0, 0));
        // The label boxes, light on a light chart.
        QVERIFY(velk::testing::nearColour(image.pixel(int(g.axisX()) + 4, 152), qRgb(0x26, 0x34, 0x49), 2));
        QVERIFY(velk::testing::nearColour(image.pixel(int(frame->timeRect.left()) + 2, int(g.plotHeight()) + 5),
                                          qRgb(0x26, 0x34, 0x49), 2));
    }

    void labelsStayInside()
    {
        CrosshairFixture f;
        const auto appearance = crosshairAppearance({{"textSize", 12}});
        const NativeChartGeometry g = f.geometry(appearance);
        auto crosshair = f.painter(appearance);
        // A text line is 1.3 times the text size, so 15.6 here. The 6 added below makes the label
        // 21.6 high.
        const double line = 1.3 * 12;

        f.point.setPoint(QPointF(2, 2));
        std::optional<NativeCrosshairFrame> frame = crosshair->frame(f.size);
        // So close to the corner, the labels are held at 0 and keep their full size instead of
        // being cut off or running into negative coordinates.
        QCOMPARE(frame->priceRect.top(), 0.0);
        QCOMPARE(frame->timeRect.left(), 0.0);
        QCOMPARE(frame->timeRect.width(), 240.0);

        f.point.setPoint(QPointF(g.plotWidth(), g.plotHeight()));
        frame = crosshair->frame(f.size);
        // At the opposite corner the labels end exactly at the plot's edges, so they extend up and
        // to the left of the point.
        QCOMPARE(frame->priceRect.bottom(), g.plotHeight());
        QCOMPARE(frame->priceRect.height(), line + 6);
        QCOMPARE(frame->timeRect.right(), g.plotWidth());
    }

    void narrowPlotGivesTheTimeLabelItsWidth()
    {
        CrosshairFixture f;
        // The size has to change before the geometry is made, or the expected width would belong
        // to the wider plot.
        f.size = QSizeF(300, 300);
        const auto appearance = crosshairAppearance({{"textSize", 12}});
        const NativeChartGeometry g = f.geometry(appearance);
        // Makes sure the case really occurs: with 240 or more of plot width the label would keep
        // its normal 240.
        QVERIFY(g.plotWidth() < 240);
        auto crosshair = f.painter(appearance);
        f.point.setPoint(QPointF(100, 100));
        const std::optional<NativeCrosshairFrame> frame = crosshair->frame(f.size);
        QCOMPARE(frame->timeRect.left(), 0.0);
        QCOMPARE(frame->timeRect.width(), g.plotWidth());
    }

    void leftAxisPutsThePriceLabelInItsColumn()
    {
        CrosshairFixture f;
        const auto appearance = crosshairAppearance({{"scalePlacement", "left"}});
        const NativeChartGeometry g = f.geometry(appearance);
        auto crosshair = f.painter(appearance);
        f.point.setPoint(QPointF(100.5, 100.5));
        const std::optional<NativeCrosshairFrame> frame = crosshair->frame(f.size);
        QCOMPARE(frame->plotLeft, g.metrics().priceAxisWidth);
        // Frame rectangles are measured from the plot's left edge, so a left axis gives negative
        // values. Adding plotLeft turns them into image positions: -axis + 2 + axis = 2, and the
        // box is sampled 2 pixels further in, at column 4.
        QCOMPARE(frame->priceRect.left(), -g.metrics().priceAxisWidth + 2);
        const QImage image = f.render(*crosshair);
        QVERIFY(velk::testing::nearColour(image.pixel(4, 102), qRgb(0x26, 0x34, 0x49), 2));
        // The vertical line sits at the point, right of the axis column.
        QCOMPARE(image.pixel(int(g.metrics().priceAxisWidth + 100), 40), qRgb(255, 0, 0));
    }

    void darkChartsGetLightLabels()
    {
        CrosshairFixture f;
        const auto appearance = crosshairAppearance({{"theme", "dark"}});
        auto crosshair = f.painter(appearance, true);
        f.point.setPoint(QPointF(100.5, 100.5));
        const std::optional<NativeCrosshairFrame> frame = crosshair->frame(f.size);
        QVERIFY(frame->chartDark);
        const QImage image = f.render(*crosshair);
        const QRgb box = image.pixel(int(frame->priceRect.left()) + 2, int(frame->priceRect.top()) + 2);
        // The box turns from a dark blue-grey into a light one so that it stands out. With the
        // axis on the right plotLeft is 0, so the frame's coordinates can be used as image
        // positions directly.
        QVERIFY(velk::testing::nearColour(box, qRgb(0xD8, 0xE0, 0xEF), 2));
    }

    void nothingWithoutPointOrSwitch()
    {
        CrosshairFixture f;
        auto off = f.painter(crosshairAppearance({{"crosshair", false}}));
        f.point.setPoint(QPointF(100, 100));
        QVERIFY(!off->frame(f.size));
        auto on = f.painter(crosshairAppearance());
        // The painter was made while a point was set. It still gives no frame, because it reads
        // the point at the time of the call.
        f.point.setPoint(std::nullopt);
        QVERIFY(!on->frame(f.size));
        f.bars.clear();
        f.point.setPoint(QPointF(100, 100));
        QVERIFY(!f.painter(crosshairAppearance())->frame(f.size));
    }

    void errorsReachPaintButNotTheLayer()
    {
        CrosshairFixture f;
        // A price of 1e16 makes the price transform invalid, so building the geometry inside the
        // painter throws.
        f.bars.append(Bar(1'800'000'000, 1e16, 1e16, 1e16, 1e16, 1));
        f.view.update(f.bars.size(), 100, 0, true);
        f.point.setPoint(QPointF(100, 100));
        auto crosshair = f.painter(crosshairAppearance());
        // A direct caller of paint() gets the error itself and can decide what to do with it.
        QVERIFY_THROWS_EXCEPTION(ChartFormatError, f.render(*crosshair));

        NativeCrosshairLayer layer;
        layer.resize(f.size.toSize());
        layer.setCrosshair(f.painter(crosshairAppearance()));
        QImage image(f.size.toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // The layer has to stop the error, because Qt does not support exceptions leaving an event
        // handler. DrawChildren alone leaves out the window background, which would otherwise fill
        // the image and hide whether the layer drew anything.
        layer.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QVERIFY(velk::testing::solidBounds(image).isEmpty());

        // The same layer paints once the candles are usable again.
        f.bars = crosshairBars(200);
        layer.setCrosshair(f.painter(crosshairAppearance()));
        // The image was just shown to be empty, so it can be used again without clearing. Pixels
        // in it now prove that the earlier error did not disable the layer.
        layer.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QVERIFY(!velk::testing::solidBounds(image).isEmpty());
    }

    void layerRepaintsOnItsSignalsAndByTheRule()
    {
        CrosshairFixture f;
        NativeCrosshairLayer layer;
        // The layer lies over the chart, so mouse events have to pass through to the widget below.
        QVERIFY(layer.testAttribute(Qt::WA_TransparentForMouseEvents));
        PaintCounter counter;
        layer.installEventFilter(&counter);
        const auto appearance = crosshairAppearance();
        layer.setCrosshair(f.painter(appearance));
        layer.resize(f.size.toSize());
        // A hidden widget gets no paint events, so the layer must be on screen before the counts
        // mean anything.
        layer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&layer));
        // The paints caused by showing the window must be over before the first count is taken; a
        // late one could pass for a reaction to the point.
        settleCrosshair();

        int paints = counter.paints;
        f.point.setPoint(QPointF(50, 50));
        QTRY_VERIFY(counter.paints > paints);
        paints = counter.paints;
        // Neither the point nor the painter changes here, so this repaint can only come from the
        // view.
        f.view.update(f.bars.size(), 80, 0, false);
        QTRY_VERIFY(counter.paints > paints);

        // Same objects: no repaint of its own.
        settleCrosshair();
        paints = counter.paints;
        // The painter itself is new but holds the same appearance, dark flag and candles. The
        // layer must see from the configuration that nothing changed.
        layer.setCrosshair(f.painter(appearance));
        settleCrosshair();
        QCOMPARE(counter.paints, paints);
        // A new but equal appearance object, another dark flag, other bars.
        layer.setCrosshair(f.painter(crosshairAppearance()));
        // The appearance has equal content but is another object, and that alone causes a repaint.
        QTRY_VERIFY(counter.paints > paints);
        paints = counter.paints;
        // Reusing the appearance that the layer already holds leaves the dark flag as the only
        // difference. The same is done below for the candles.
        layer.setCrosshair(f.painter(layer.crosshair()->config().appearance, true));
        QTRY_VERIFY(counter.paints > paints);
        paints = counter.paints;
        f.bars = crosshairBars(201);
        layer.setCrosshair(f.painter(layer.crosshair()->config().appearance, true));
        QTRY_VERIFY(counter.paints > paints);
        // The replacing painter listens to the same signals.
        paints = counter.paints;
        // Without listening to the point again after a replacement, the crosshair would stop
        // following the mouse as soon as the chart handed over a new painter.
        f.point.setPoint(QPointF(60, 60));
        QTRY_VERIFY(counter.paints > paints);
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeCrosshair)
#include "test_native_crosshair.moc"
