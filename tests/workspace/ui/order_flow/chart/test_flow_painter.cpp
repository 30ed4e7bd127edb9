/*
 * Paints small scenes off screen and checks the result in three ways: by single pixels, by
 * comparing two renderings that differ in one setting, and by asking the label cache which texts
 * were laid out. A Scene holds the series, settings and message; it makes a FlowFrame, a
 * FlowPainter paints that frame, and render() returns the image. The frame refers to the scene's
 * data by pointer, so tests may change a setting and paint the same frame again. The label cache
 * is shared between renderings on a thread and has to be reset before a check that a text is
 * absent. Rules that are plain functions, such as label placement, price steps and zone finding,
 * are tested with numbers alone.
 */
#include "tests/support/test_main.h"
#include "workspace/core/order_flow/series.h"
#include "workspace/core/order_flow/settings.h"
#include "workspace/ui/order_flow/chart/flow_heat.h"
#include "workspace/ui/order_flow/chart/flow_labels.h"
#include "workspace/ui/order_flow/chart/flow_painter.h"
#include "workspace/ui/order_flow/hover_time.h"
#include "workspace/ui/theme/theme.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QtTest>

#include <limits>
#include <map>

using velk::Json;
using velk::order_flow::FlowBar;
using velk::order_flow::FlowBubble;
using velk::order_flow::FlowColours;
using velk::order_flow::FlowCrosshairPainter;
using velk::order_flow::FlowFrame;
using velk::order_flow::FlowHeatColumn;
using velk::order_flow::FlowHoverTime;
using velk::order_flow::FlowLabels;
using velk::order_flow::FlowLayout;
using velk::order_flow::FlowPainter;
using velk::order_flow::FlowRow;
using velk::order_flow::FlowRowBar;
using velk::order_flow::FlowSeries;
using velk::order_flow::FlowSettings;
using velk::order_flow::FlowTag;
using velk::order_flow::FlowHuntStudy;
using velk::order_flow::FlowImbalanceZone;
using velk::order_flow::FlowStopZone;
using velk::order_flow::FlowStrongLevel;

namespace {

constexpr qint64 t0 = 1'767'225'600'000; // a UTC midnight
// At 5 s a bubble is drawn half of 5000 / 8 = 625 ms after its time, which is the 312.5 ms that
// appears in several tests.
constexpr qint64 tf = 5000;

// Bars of 5 s priced 2000.00 … 2010.00 (ticks of 0.01), light theme.
struct Scene {
    // Frames hold plain pointers to the series, the settings and the message, so a Scene must
    // outlive its frames and must not be moved while one is in use. A change made here afterwards
    // is seen by the next painting of an existing frame.
    FlowSeries series;
    FlowSettings settings;
    // With these steps a price of 200'000 reads 2000.00 and a quantity of 5000 reads 5.00.
    Json message{{"instrument", Json{{"tickSize", "0.01"}, {"quantityStep", "0.001"}}}};
    // This flag, the link and the mode are copied into a frame when it is made. Changing them
    // later has no effect until a new frame is built, unlike the settings.
    bool secondary = false;
    std::optional<double> linkedTo;
    QString mode = QStringLiteral("heatmap");

    // Walls and the hunt are switched off so that their drawings do not cover the pixels under
    // test; tests that need them turn them on or fill the frame themselves. The fixed time zone
    // keeps the time labels the same on any machine.
    Scene()
    {
        series.timeframe = tf;
        series.group = 1;
        settings.walls = false;
        settings.hunt = false;
        settings.timezone = QStringLiteral("UTC");
    }
    // Prices are in ticks and quantities in thousandths. The bar opens at its low and closes at
    // its high, so it is a rising bar in the buy colour whose body covers the whole range. An
    // unavailable bar gets no prices but keeps its quantities.
    void bar(qint64 at, double low = 200'000, double high = 201'000, QString kind = {}, double buy = 5000,
             double sell = 3000)
    {
        FlowBar b;
        b.at = at;
        if (kind != QLatin1String("unavailable")) {
            b.open = low;
            b.high = high;
            b.low = low;
            b.close = high;
        }
        b.kind = std::move(kind);
        b.buy = buy;
        b.sell = sell;
        series.bars[at] = std::make_shared<const FlowBar>(std::move(b));
    }
    // A footprint bar from 2000.00 to 2000.09 with ten rows of one unit.
    void footprint(qint64 at, std::vector<FlowRow> rows, QString kind = QStringLiteral("footprint"))
    {
        FlowBar b;
        b.at = at;
        b.kind = std::move(kind);
        // The range is fixed and does not follow the rows passed in, so rows should be priced from
        // 200'000 to 200'009.
        b.open = 200'000;
        b.low = 200'000;
        b.high = 200'009;
        b.close = 200'009;
        b.rows = std::move(rows);
        series.bars[at] = std::make_shared<const FlowBar>(std::move(b));
    }
    // One flat bar at t0 carrying these bubbles, all of them shown.
    void bubbles(std::vector<FlowBubble> list)
    {
        settings.bubbles = true;
        settings.bubbleFilter = QStringLiteral("all");
        FlowBar b;
        b.at = t0;
        // With one price for all four values the candle has no height, which leaves the bubbles at
        // other prices on empty background.
        b.open = b.low = b.high = b.close = 200'000;
        b.bubbles = std::move(list);
        series.bars[t0] = std::make_shared<const FlowBar>(std::move(b));
    }
    // A frame over 2000.00 to 2001.00 whatever the bars span.
    std::shared_ptr<FlowFrame> priced(QSizeF size, qint64 rightAt, double barWidth) const
    {
        auto f = frame(size, rightAt, barWidth);
        // Set after the layout is computed, so the automatic fit and its margins are overridden.
        // Prices can then be turned into pixels without thinking about what the bars span.
        f->layout.low = 200'000;
        f->layout.high = 200'100;
        return f;
    }
    std::shared_ptr<FlowFrame> frame(QSizeF size, qint64 rightAt, double barWidth, double offset = 0) const
    {
        auto f = std::make_shared<FlowFrame>();
        // The layout is worked out now, from the bars and settings as they are at this moment.
        // Bars added to the series later are not in the layout's list until another frame is made.
        f->layout = FlowLayout::compute(secondary, false, {}, rightAt, series, settings, barWidth, 0, offset, 1, size,
                                        {});
        f->secondary = secondary;
        f->message = &message;
        f->settings = &settings;
        f->series = &series;
        f->mode = mode;
        f->linkedTo = linkedTo;
        return f;
    }
};

// Painted on a pixmap, as a widget paints itself: on this thread, so the
// labels it lays out land in this thread's label cache, which drawnKey reads.
// The frame painted into an image has tests of its own (test_flow_fills).
QImage render(const FlowPainter& painter, QSize size)
{
    QPixmap pixmap(size);
    // A new pixmap has undefined content. Pixels the painter leaves alone must have a known value,
    // or comparing two renderings would be unreliable.
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the QPainter before the pixmap is read back.
        QPainter p(&pixmap);
        painter.paint(p, size);
    }
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Tells that a label was laid out, not where it went or whether it can be seen. The cache outlives
// a rendering, so a negative check means something only after a reset or when nothing earlier
// could have asked for the same text. Text, colour, size and weight must all match.
bool drawnKey(const QString& text, QColor colour, double size, int weight = 400)
{
    return FlowLabels::holds(FlowLabels::keyOf(text, colour, size, weight));
}

// Any pixel in the rectangle other than `background`.
bool inked(const QImage& image, const QRect& rect, QColor background = Qt::white)
{
    // Both ends are included, since QRect's bottom() and right() are the last pixel inside. A
    // pixel outside the image gives an invalid colour, which differs from the background and would
    // count as ink, so keep the rectangle within the image.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (image.pixelColor(x, y) != background) {
                return true;
            }
        }
    }
    return false;
}

// Any pixel in the rectangle that differs between the two images.
bool differs(const QImage& a, const QImage& b, const QRect& rect)
{
    // Outside the images both sides give the same invalid colour, so a rectangle that misses them
    // reports no difference. A check that nothing differs therefore proves something only for a
    // rectangle inside the image.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (a.pixelColor(x, y) != b.pixelColor(x, y)) {
                return true;
            }
        }
    }
    return false;
}

// A study of `count` flat bars of 5 s from t0.
std::shared_ptr<FlowHuntStudy> flatStudy(int count)
{
    // Bar i starts at t0 + i * tf. Zones and setups refer to these bars by index, so a swing of 40
    // means the bar 200 s after t0. The bars are flat, so they add no swings or ranges of their
    // own.
    auto study = std::make_shared<FlowHuntStudy>();
    for (int i = 0; i < count; ++i) {
        FlowBar b;
        b.at = t0 + qint64(i) * tf;
        b.open = b.high = b.low = b.close = 200'050;
        study->bars.push_back(std::make_shared<const FlowBar>(std::move(b)));
    }
    return study;
}

// The swings are indexes into the study's bars, and the first one decides where the zone's line
// begins. The times at which the zone was taken or came back are left unset and are filled in by
// the tests that need them.
FlowStopZone stopZone(bool high, double price, std::vector<int> swings,
                      FlowStopZone::State state = FlowStopZone::State::resting)
{
    FlowStopZone zone;
    zone.high = high;
    zone.price = price;
    zone.swings = std::move(swings);
    zone.state = state;
    return zone;
}

// One unit on each side keeps the row's delta at zero. Flag 4 marks a stack on the buy side and 8
// one on the sell side; both can be set at once.
FlowRow stackedRow(qint64 price, qint64 flags)
{
    return FlowRow{price, 1, 1, flags};
}

// These two inks are part of the cache key. They must equal the painter's light-theme colours
// exactly, or drawnKey would answer no for a label that is really drawn.
const QColor muted = QColor::fromRgba(0xFF6B7A8C);
const QColor strong = QColor::fromRgba(0xFF1F2D3D);

// The functions share no scene; what could carry over from one to the next is the label cache,
// which init() clears. As in other QtTest classes, a _data function feeds rows to the function it
// is named after.
class TestFlowPainter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each test function and before each data row, so labels from an
    // earlier test cannot satisfy or spoil a check.
    void init() { FlowLabels::reset(); }

    void stepsTheGrid()
    {
        // The steps are 1, 2 or 5 times a power of ten and cut the span into about five parts: 300
        // / 50 = 6, 24 / 5 = 4.8 and 1000 / 200 = 5.
        QCOMPARE(velk::order_flow::flowPriceStep(300), 50.0);
        QCOMPARE(velk::order_flow::flowPriceStep(24), 5.0);
        QCOMPARE(velk::order_flow::flowPriceStep(1000), 200.0);
        // Twelve 5 s bars of 10 px make one minute 120 px wide. In the second case even a week is
        // a fraction of a pixel, 168 bars of 0.001 px, and a week is still the answer, so the
        // choice of steps ends there.
        QCOMPARE(velk::order_flow::flowTimeStep(10, 5000), qint64(60000));
        QCOMPARE(velk::order_flow::flowTimeStep(0.001, 3600000), qint64(604800000));
    }

    void labelsDaysAtTheZonesMidnight()
    {
        Scene scene;
        // Bars run from ten minutes before to ten minutes after the local midnight, more than the
        // 80 slots in view, so the plot is filled from edge to edge.
        for (qint64 t = t0 - 7 * 3600000 - 600000; t < t0 - 7 * 3600000 + 600000; t += tf) {
            scene.bar(t);
        }
        const qint64 right = t0 - 7 * 3600000 + 300000; // 17:05 UTC the day before
        // The expectations below hold only where the process's local zone is UTC+7; under any
        // other zone this part of the test fails.
        scene.settings.timezone = QStringLiteral("local");
        const FlowPainter local(scene.frame(QSizeF(864, 400), right, 10));
        render(local, QSize(864, 400));
        // 17:00 UTC is midnight on the UTC+7 clock.
        QVERIFY(drawnKey(QStringLiteral("1 Jan"), strong, 9, 600));
        // At midnight the date takes the place of the time, so 00:00 must not be laid out, while
        // the grid's next minute keeps its ordinary label.
        QVERIFY(!drawnKey(QStringLiteral("00:00"), muted, 9));
        QVERIFY(drawnKey(QStringLiteral("00:01"), muted, 9));
        // Without this the 1 Jan label from the first rendering would still be held and the last
        // check would fail.
        FlowLabels::reset();
        scene.settings.timezone = QStringLiteral("UTC");
        render(FlowPainter(scene.frame(QSizeF(864, 400), right, 10)), QSize(864, 400));
        QVERIFY(drawnKey(QStringLiteral("17:00"), muted, 9));
        QVERIFY(!drawnKey(QStringLiteral("1 Jan"), strong, 9, 600));
    }

    void waitsForTheFirstBar()
    {
        Scene scene;
        const QImage image = render(FlowPainter(scene.frame(QSizeF(400, 300), t0, 10)), QSize(400, 300));
        QVERIFY(drawnKey(QStringLiteral("Waiting for recorded trades"), muted, 13));
        // A count of one shows that no axis or footer text was laid out beside the message.
        QCOMPARE(FlowLabels::count(), std::size_t(1));
        QVERIFY(!inked(image, QRect(0, 100, 400, 200)));
    }

    void placesTagsByPriority()
    {
        const QColor fill(Qt::red);
        // The tags are 10 px apart, too close for both. The one with the smaller priority number
        // stays although it comes second in the list, so the order of the input does not decide.
        const auto placed = velk::order_flow::flowPlaceTags(
            {FlowTag{110, QStringLiteral("VWAP"), fill, 3}, FlowTag{100, QStringLiteral("2650.00"), fill, 1}}, {});
        QCOMPARE(placed.size(), std::size_t(1));
        QCOMPARE(placed[0].text, QStringLiteral("2650.00"));
        // Within 13 px of the last price: dropped; 13 px away: kept.
        const auto near = velk::order_flow::flowPlaceTags(
            {FlowTag{112.5, QStringLiteral("a"), fill, 1}, FlowTag{213, QStringLiteral("b"), fill, 1}}, {100, 200});
        QCOMPARE(near.size(), std::size_t(1));
        QCOMPARE(near[0].text, QStringLiteral("b"));
    }

    void marksTheLastPrice()
    {
        Scene scene;
        for (int i = 0; i < 10; ++i) {
            scene.bar(t0 + i * tf);
        }
        // Shifted down by a whole plot: the last price lies above it.
        const auto frame = scene.frame(QSizeF(464, 300), t0 + 11 * tf, 10, -400);
        const QImage image = render(FlowPainter(frame), QSize(464, 300));
        const QRectF plot = frame->layout.plot;
        // The bars close at their highs, so the label takes the buy colour. The colours are mixed
        // for the light theme, which is why they come from FlowColours and not straight from the
        // settings.
        const QColor buy = FlowColours::of(false, scene.settings.buyColor, scene.settings.sellColor).buy;
        // The label sits at top + 9, in the rising colour.
        QCOMPARE(image.pixelColor(int(plot.right()) + 3, 9), buy);
        // The link is copied into a frame when it is made, so a new frame is built below. A pane
        // linked to a time does not show the last-price label at this spot.
        scene.linkedTo = double(t0 + 11 * tf);
        const QImage linked = render(FlowPainter(scene.frame(QSizeF(464, 300), t0 + 11 * tf, 10, -400)), QSize(464, 300));
        QVERIFY(linked.pixelColor(int(plot.right()) + 3, 9) != buy);
    }

    void fitsFooterTextsToTheirSlot()
    {
        Scene scene;
        // 20 px bars: "1.5k" is wider than 18 px, "250" is not.
        scene.bar(t0, 200'000, 201'000, {}, 1'000'000, 500'000);
        scene.bar(t0 + tf, 200'000, 201'000, {}, 200'000, 50'000);
        const auto frame = scene.frame(QSizeF(464, 400), t0 + 4 * tf, 50);
        // The frame is first laid out with 50 px bars to get the 58 px footer, and the copy then
        // narrows the bars to 20 px. A layout computed at 20 px would have the 30 px footer, which
        // has no such texts to measure.
        auto narrow = std::make_shared<FlowFrame>(*frame);
        narrow->layout.viewport.barWidth = 20;
        narrow->layout.viewport.rightAt = t0 + 4 * tf;
        const QImage image = render(FlowPainter(narrow), QSize(464, 400));
        const QRectF footer = narrow->layout.footer;
        QCOMPARE(footer.height(), 58.0);
        const auto slot = [&](qint64 at) {
            const double x = narrow->layout.viewport.x(double(at));
            // The strip covers the first text line of the footer, kept 1 px clear of the slot's
            // sides, so a neighbour's ink does not count.
            return QRect(int(x) + 1, int(footer.top()) + 4, 18, 10);
        };
        QVERIFY(!inked(image, slot(t0)));
        QVERIFY(inked(image, slot(t0 + tf)));
        // Confirms the premise of the first check: the text really is too wide, so the empty slot
        // is due to fitting and not to some other cause.
        QVERIFY(FlowLabels::get(QStringLiteral("1.5k"), muted, 8)->size.width() > 18);
    }

    void drawsTheDeltaHistogramInACompactFooter()
    {
        Scene scene;
        scene.bar(t0, 200'000, 201'000, {}, 5000, 1000); // delta 4000, the largest
        scene.bar(t0 + tf, 200'000, 201'000, {}, 1000, 3000); // delta -2000
        const auto frame = scene.frame(QSizeF(464, 400), t0 + 4 * tf, 20);
        const QRectF footer = frame->layout.footer;
        QCOMPARE(footer.height(), 30.0);
        const QImage image = render(FlowPainter(frame), QSize(464, 400));
        // The bars grow up and down from the footer's middle line, 12 px for the largest absolute
        // delta in view. A delta of 4000 gets 12 px and -2000 gets 12 * 2000 / 4000 = 6 px
        // downward.
        const double ym = footer.top() + 15;
        // Ten pixels is half the 20 px slot, so both samples are taken on the middle of their
        // bars.
        const int x0 = int(frame->layout.viewport.x(double(t0))) + 10;
        const int x1 = int(frame->layout.viewport.x(double(t0 + tf))) + 10;
        // The largest reaches 12 px above the middle, the other 6 px below.
        QVERIFY(inked(image, QRect(x0, int(ym) - 11, 1, 1)));
        QVERIFY(!inked(image, QRect(x0, int(ym) - 14, 1, 1)));
        QVERIFY(inked(image, QRect(x1, int(ym) + 5, 1, 1)));
        QVERIFY(!inked(image, QRect(x1, int(ym) + 8, 1, 1)));
    }

    void shadesMissingData()
    {
        Scene scene;
        // 10 px bars: ten unavailable bars are 100 px, then a normal one, then thirteen (130 px).
        qint64 t = t0;
        // The plot is 300 px wide and holds 30 slots of 10 px, so t0 falls exactly on its left
        // edge. The 24 bars leave six empty slots on the right, which belong to no run.
        for (int i = 0; i < 10; ++i, t += tf) {
            scene.bar(t, 200'000, 201'000, QStringLiteral("unavailable"));
        }
        scene.bar(t, 200'000, 201'000);
        t += tf;
        for (int i = 0; i < 13; ++i, t += tf) {
            scene.bar(t, 200'000, 201'000, QStringLiteral("unavailable"));
        }
        const auto frame = scene.frame(QSizeF(364, 300), t0 + 30 * tf, 10);
        const auto runs = velk::order_flow::flowMissingRuns(scene.series, frame->layout.viewport);
        QCOMPARE(runs.size(), std::size_t(2));
        QCOMPARE(runs[0].second - runs[0].first, 100.0);
        QCOMPARE(runs[1].second - runs[1].first, 130.0);
        // The oldest bar is on the left edge: nothing is loading.
        render(FlowPainter(frame), QSize(364, 300));
        QVERIFY(!drawnKey(QStringLiteral("Loading earlier history\u2026"), muted, 10));
        // A run carries its caption only when wider than 120 px.
        Scene narrow;
        Scene wide;
        for (int i = 0; i < 10; ++i) {
            narrow.bar(t0 + i * tf, 200'000, 201'000, QStringLiteral("unavailable"));
        }
        for (int i = 0; i < 11; ++i) {
            wide.bar(t0 + i * tf, 200'000, 201'000, QStringLiteral("unavailable"));
        }
        FlowLabels::reset();
        render(FlowPainter(narrow.frame(QSizeF(364, 300), t0 + 30 * tf, 10)), QSize(364, 300));
        QVERIFY(!drawnKey(QStringLiteral("No recorded data"), muted, 10));
        // Eleven bars of 11 px make 121 px, just past the 120 px limit, while the ten bars of 10
        // px above make 100.
        const auto elevens = wide.frame(QSizeF(364, 300), t0 + 20 * tf, 11);
        QCOMPARE(velk::order_flow::flowMissingRuns(wide.series, elevens->layout.viewport).front().second
                     - velk::order_flow::flowMissingRuns(wide.series, elevens->layout.viewport).front().first,
                 121.0);
        render(FlowPainter(elevens), QSize(364, 300));
        QVERIFY(drawnKey(QStringLiteral("No recorded data"), muted, 10));
        // A gap in the slots ends a run as an ordinary bar does; the last run ends at the edge.
        Scene gaps;
        gaps.bar(t0, 200'000, 201'000, QStringLiteral("unavailable"));
        gaps.bar(t0 + 2 * tf, 200'000, 201'000, QStringLiteral("unavailable"));
        // The two bars lie at 270 to 280 px and 290 to 300 px. The slot between them has no bar at
        // all, which must not be joined up as if it were missing data.
        const auto gapFrame = gaps.frame(QSizeF(364, 300), t0 + 3 * tf, 10);
        const auto split = velk::order_flow::flowMissingRuns(gaps.series, gapFrame->layout.viewport);
        QCOMPARE(split.size(), std::size_t(2));
        QCOMPARE(split[1].second, 300.0);
    }

    void loadsEarlierHistoryOnlyWellIntoThePlot()
    {
        Scene scene;
        // At 250 px the empty stretch is wide enough for the caption. With rightAt 26 slots after
        // t0, the bar lies at 300 - 260 = 40 px, where it is still left out.
        scene.bar(t0);
        // 30 slots of 10 px: the oldest bar lies 250 px in.
        render(FlowPainter(scene.frame(QSizeF(364, 300), t0 + 5 * tf, 10)), QSize(364, 300));
        QVERIFY(drawnKey(QStringLiteral("Loading earlier history\u2026"), muted, 10));
        FlowLabels::reset();
        // 40 px in: not yet.
        render(FlowPainter(scene.frame(QSizeF(364, 300), t0 + 26 * tf, 10)), QSize(364, 300));
        QVERIFY(!drawnKey(QStringLiteral("Loading earlier history\u2026"), muted, 10));
    }

    void showsTheHeatLegendOnLargePlots()
    {
        velk::order_flow::FlowHeatImage heat;
        // A ceiling above zero is needed as well as room: 330 px wide and 200 px high are the
        // smallest sizes that pass. The ceiling gives the legend its scale, so an image without
        // one gets no legend.
        heat.ceilingQuantity = 12;
        QVERIFY(velk::order_flow::flowShowsHeatLegend(QRectF(0, 0, 330, 200), &heat));
        QVERIFY(!velk::order_flow::flowShowsHeatLegend(QRectF(0, 0, 329, 200), &heat));
        QVERIFY(!velk::order_flow::flowShowsHeatLegend(QRectF(0, 0, 330, 199), &heat));
        heat.ceilingQuantity = 0;
        QVERIFY(!velk::order_flow::flowShowsHeatLegend(QRectF(0, 0, 330, 200), &heat));
    }

    void mixesLightColoursTowardBlack()
    {
        // The mix is 30 % toward opaque black and includes the alpha: red 38 * 0.7 is 27, green
        // 166 * 0.7 is 116, and alpha 128 + 127 * 0.3 is 166. The sell colour is already opaque
        // and keeps 255. The dark theme uses the colours as given.
        const FlowColours light = FlowColours::of(false, 0x8026A69A, 0xFFEF5350);
        QCOMPARE(light.buy, QColor(27, 116, 108, 166));
        QCOMPARE(light.sell, QColor(167, 58, 56, 255));
        const FlowColours dark = FlowColours::of(true, 0x8026A69A, 0xFFEF5350);
        QCOMPARE(dark.buy, QColor::fromRgba(0x8026A69A));
    }

    void keepsTheRecentLabels()
    {
        const QColor ink(Qt::black);
        // 4000 labels fill the cache to its limit, so the next new text has to push one out.
        for (int i = 0; i < 4000; ++i) {
            FlowLabels::get(QString::number(i), ink, 9);
        }
        QCOMPARE(FlowLabels::count(), std::size_t(4000));
        // Reading a label makes it the most recent. Without this call "0" would be the oldest and
        // the first to go; with it, "1" is the one dropped for "new".
        FlowLabels::get(QStringLiteral("0"), ink, 9); // a hit: now the newest
        FlowLabels::get(QStringLiteral("new"), ink, 9);
        QCOMPARE(FlowLabels::count(), std::size_t(4000));
        QVERIFY(drawnKey(QStringLiteral("0"), ink, 9));
        QVERIFY(!drawnKey(QStringLiteral("1"), ink, 9));
        // The key is text, size to one decimal, colour as a decimal ARGB number and weight, joined
        // by bars. Texts that differ in any of these are cached apart.
        QCOMPARE(FlowLabels::keyOf(QStringLiteral("47.0"), QColor::fromRgba(0xFF7D8AA0), 9, 600),
                 QStringLiteral("47.0|9.0|4286417568|600"));
    }

    void repaintsOnlyWhenTheFrameLooksDifferent()
    {
        Scene scene;
        scene.bar(t0);
        const auto a = scene.frame(QSizeF(400, 300), t0 + 5 * tf, 10);
        const auto b = std::make_shared<FlowFrame>(*a);
        QVERIFY(!FlowPainter(b).shouldRepaint(FlowPainter(a)));
        // The pointer is not part of what this painter draws. If it forced a repaint, the whole
        // chart would be painted again with each mouse move.
        b->pointer = QPointF(3, 4); // the crosshair's business
        b->strongLevels.resize(2);
        QVERIFY(!FlowPainter(b).shouldRepaint(FlowPainter(a)));
        // A shift of one millisecond already counts as a different picture.
        b->layout.viewport.rightAt += 1;
        QVERIFY(FlowPainter(b).shouldRepaint(FlowPainter(a)));
        const auto c = std::make_shared<FlowFrame>(*a);
        c->referencePrice = 1;
        QVERIFY(FlowPainter(c).shouldRepaint(FlowPainter(a)));
        // The reference price is put back first, so the last check depends on the look value
        // alone.
        c->referencePrice.reset();
        c->look = 9;
        QVERIFY(FlowPainter(c).shouldRepaint(FlowPainter(a)));
    }

    void drawsFootprintsByBarWidth()
    {
        Scene scene;
        scene.mode = QStringLiteral("footprint");
        scene.settings.numbers = QStringLiteral("volume");
        scene.settings.fontSize = 10;
        std::vector<FlowRow> rows;
        for (int i = 0; i < 10; ++i) {
            // Each row adds up to at least 3000 thousandths; the first reads 3.00, which is the
            // text the checks look for. Sells come second in a FlowRow and buys third.
            rows.push_back(FlowRow{200'000 + i, 1000.0 + i, 2000.0, 0});
        }
        scene.footprint(t0, rows);
        // An older bar at the left edge: no earlier-history shading in the way.
        scene.bar(t0 - 100 * tf, 200'000, 200'009, QStringLiteral("empty"));
        // 10 price units over a 482 px plot: rows of about 37 px.
        const auto frameAt = [&](double barWidth) {
            auto f = scene.frame(QSizeF(864, 500), t0 + 2 * tf, barWidth);
            return f;
        };
        // 56 px: numbers.
        render(FlowPainter(frameAt(56)), QSize(864, 500));
        QVERIFY(drawnKey(QStringLiteral("3.00"), strong, 10));
        // 40 px: profile bars, no numbers.
        FlowLabels::reset();
        render(FlowPainter(frameAt(40)), QSize(864, 500));
        QVERIFY(!drawnKey(QStringLiteral("3.00"), strong, 10));
        // The arguments are the bar width, the row height and the font size. A 10 px font needs 56
        // px wide bars and 11 px rows, and missing either limit by a tenth is enough to hide the
        // numbers.
        QVERIFY(velk::order_flow::flowNumbersReadable(56, 11, 10));
        QVERIFY(!velk::order_flow::flowNumbersReadable(55.9, 11, 10));
        QVERIFY(!velk::order_flow::flowNumbersReadable(56, 10.9, 10));
        // 13 px: a plain candle 0.7 × 13 wide.
        const auto narrow = frameAt(13);
        const QImage image = render(FlowPainter(narrow), QSize(864, 500));
        const double cx = narrow->layout.viewport.x(double(t0)) + 6.5;
        const int y = int(narrow->layout.y(200'005)); // between two grid lines
        int inkedColumns = 0;
        for (int x = int(cx) - 8; x <= int(cx) + 8; ++x) {
            inkedColumns += image.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
        }
        // 0.7 x 13 is 9.1 px. The edges fall inside pixels and are blended, so one column more or
        // less is accepted.
        QVERIFY2(inkedColumns >= 8 && inkedColumns <= 10, qPrintable(QString::number(inkedColumns)));
    }

    void coloursFootprintNumbers()
    {
        Scene scene;
        scene.mode = QStringLiteral("footprint");
        scene.settings.fontSize = 10;
        const QColor sell = FlowColours::of(false, scene.settings.buyColor, scene.settings.sellColor).sell;
        std::vector<FlowRow> rows;
        for (int i = 0; i < 10; ++i) {
            // Row 4 alone has flag 2, a sell imbalance. The others share its quantities without
            // the flag, so the bold sell-coloured 3.00 can only come from that row.
            rows.push_back(FlowRow{200'000 + i, 3000, 1000, i == 4 ? 2 : 0});
        }
        scene.footprint(t0, rows);
        scene.settings.numbers = QStringLiteral("bidAsk");
        render(FlowPainter(scene.frame(QSizeF(864, 500), t0 + 2 * tf, 80)), QSize(864, 500));
        // The sell-imbalance row's bid is bold in the sell colour; its ask stays plain.
        QVERIFY(drawnKey(QStringLiteral("3.00"), sell, 10, 700));
        QVERIFY(drawnKey(QStringLiteral("1.00"), strong, 10, 400));
        FlowLabels::reset();
        scene.settings.numbers = QStringLiteral("delta");
        render(FlowPainter(scene.frame(QSizeF(864, 500), t0 + 2 * tf, 80)), QSize(864, 500));
        // The delta is buys less sells, 1000 - 3000, so it reads -2.00 and takes the sell colour.
        // The volume mode below adds them to 4.00 and uses the plain ink.
        QVERIFY(drawnKey(QStringLiteral("-2.00"), sell, 10));
        FlowLabels::reset();
        scene.settings.numbers = QStringLiteral("volume");
        render(FlowPainter(scene.frame(QSizeF(864, 500), t0 + 2 * tf, 80)), QSize(864, 500));
        QVERIFY(drawnKey(QStringLiteral("4.00"), strong, 10));
        QVERIFY(!drawnKey(QStringLiteral("4.00"), sell, 10));
    }

    void bothStacksTakeTheBuyTint()
    {
        const auto cellColour = [](int flags) {
            Scene scene;
            scene.mode = QStringLiteral("footprint");
            scene.settings.fontSize = 10;
            scene.settings.numbers = QStringLiteral("volume");
            std::vector<FlowRow> rows;
            for (int i = 0; i < 10; ++i) {
                // Buys equal sells, so the tint for the delta's share is the same in the three
                // renderings and a difference in colour comes from the stack flags alone.
                rows.push_back(FlowRow{200'000 + i, 1000, 1000, flags});
            }
            scene.footprint(t0, rows);
            const auto frame = scene.frame(QSizeF(864, 500), t0 + 2 * tf, 80);
            const QImage image = render(FlowPainter(frame), QSize(864, 500));
            // The sample is 8 px into the slot and 8 px above the row's middle, clear of the
            // digits.
            const int x = int(frame->layout.viewport.x(double(t0))) + 8;
            return image.pixelColor(x, int(frame->layout.y(200'004.5)) - 8);
        };
        // A row flagged on both sides looks like one flagged for buys only. The check with 8 alone
        // shows that the sell tint is a different colour, so the equality is not a matter of two
        // like tints.
        QCOMPARE(cellColour(4 | 8), cellColour(4));
        QVERIFY(cellColour(8) != cellColour(4));
    }

    // A readable cell's backing under the heat image, its share tint and its
    // stack tint look as the three filled one over another.
    void layersACellsTintsAsTheirFills_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("flags");
        QTest::newRow("footprint") << QStringLiteral("footprint") << 0;
        QTest::newRow("footprint, stacked") << QStringLiteral("footprint") << 4;
        QTest::newRow("combined over heat, stacked both ways") << QStringLiteral("combined") << (4 | 8);
    }
    void layersACellsTintsAsTheirFills()
    {
        QFETCH(QString, mode);
        QFETCH(int, flags);
        Scene scene;
        scene.mode = mode;
        scene.settings.fontSize = 10;
        scene.settings.numbers = QStringLiteral("volume");
        scene.settings.bubbles = false;
        std::vector<FlowRow> rows;
        for (int i = 0; i < 10; ++i) {
            // Buys grow by 150 a row, so the share tint differs between rows. The top row has the
            // largest total, 2000 + 150 * 9 = 3350, which the shares are measured against.
            rows.push_back(FlowRow{200'000 + i, 1000, 1000.0 + 150 * i, flags});
        }
        scene.footprint(t0, rows);
        const auto frame = scene.frame(QSizeF(864, 500), t0 + 2 * tf, 80);
        const bool heat = mode == QLatin1String("combined");
        if (heat) {
            // One even colour over the whole plot.
            velk::order_flow::FlowHeatPixels pixels;
            pixels.width = 40;
            pixels.height = 40;
            pixels.from = t0 - 20 * tf;
            // Heat rows are two ticks high, so the bottom row index is the price over 2. Forty
            // rows from 199'980 reach 200'060, and forty columns from 20 slots before t0 reach 20
            // slots after it, which covers the bar under test on all sides.
            pixels.bottomRow = 199'980 / 2;
            for (int i = 0; i < pixels.width * pixels.height; ++i) {
                pixels.pixels.append(char(20)).append(char(60)).append(char(90)).append(char(120));
            }
            frame->heat = velk::order_flow::flowHeatImage(pixels, tf, 2);
        }
        const QImage image = render(FlowPainter(frame), QSize(864, 500));
        const FlowColours colours = FlowColours::of(false, scene.settings.buyColor, scene.settings.sellColor);
        const double xl = frame->layout.viewport.x(double(t0));
        // One row near the bottom and one higher up, to check a weak and a stronger tint: shares
        // of 150 / 3350 and 900 / 3350, or alphas of about 0.07 and 0.14.
        for (int i : {1, 6}) {
            const int y = int(frame->layout.y(200'000 + i + 0.5)) - 6;
            // Beside the cell, between the thin candle and the cell's left edge.
            QImage laid(1, 1, QImage::Format_ARGB32_Premultiplied);
            // The reference starts from the picture's own pixel next to the cell, so it already
            // holds whatever lies beneath, be it plain background or heat. The tints are then
            // filled over it in the order backing, share, stack.
            laid.setPixelColor(0, 0, image.pixelColor(int(xl) + 5, y));
            {
                QPainter p(&laid);
                if (heat) {
                    // Only the heat mode has this backing, which covers 78 % of the heat so that
                    // the digits stay legible.
                    p.fillRect(laid.rect(), velk::ui::withAlpha(colours.background, 0.78));
                }
                const double share = 150.0 * i / (2000 + 150 * 9);
                p.fillRect(laid.rect(), velk::ui::withAlpha(colours.buy, 0.06 + 0.3 * share));
                if (flags) {
                    p.fillRect(laid.rect(), velk::ui::withAlpha(colours.buy, 0.18));
                }
            }
            const QColor cell = image.pixelColor(int(xl) + 9, y);
            const QColor expected = laid.pixelColor(0, 0);
            // Three fills round three times, their sum once.
            QVERIFY2(std::abs(cell.red() - expected.red()) <= 2 && std::abs(cell.green() - expected.green()) <= 2
                         && std::abs(cell.blue() - expected.blue()) <= 2,
                     qPrintable(cell.name() + QLatin1Char(' ') + expected.name()));
        }
    }

    void sizesHeatmapCandles_data()
    {
        QTest::addColumn<double>("barWidth");
        QTest::addColumn<int>("least");
        QTest::addColumn<int>("most");
        // The first column of numbers is the slot and the body is narrower than it. The ranges
        // allow for blended edges: a body of 1.5 px can touch up to three pixel columns.
        QTest::newRow("30 px bars: 11 px bodies") << 30.0 << 11 << 12;
        QTest::newRow("2 px bars: 1.5 px bodies") << 2.0 << 1 << 3;
    }
    void sizesHeatmapCandles()
    {
        QFETCH(double, barWidth);
        QFETCH(int, least);
        QFETCH(int, most);
        Scene scene;
        scene.bar(t0, 200'000, 200'100);
        scene.bar(t0 - 1000 * tf, 200'000, 200'100, QStringLiteral("empty"));
        const auto frame = scene.frame(QSizeF(864, 400), t0 + 3 * tf, barWidth);
        const QImage image = render(FlowPainter(frame), QSize(864, 400));
        const double cx = frame->layout.viewport.x(double(t0)) + barWidth / 2;
        // Half-way up the bar. Its body runs from low to high, so this row crosses the body and
        // not merely the wick.
        const int y = int(frame->layout.y(200'050));
        int inkedColumns = 0;
        for (int x = int(cx) - 10; x <= int(cx) + 10; ++x) {
            inkedColumns += image.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
        }
        QVERIFY2(inkedColumns >= least && inkedColumns <= most, qPrintable(QString::number(inkedColumns)));
    }

    void drawsSummaryBarsFainter()
    {
        const auto body = [](const QString& kind) {
            Scene scene;
            scene.bar(t0, 200'000, 200'100, kind);
            const auto frame = scene.frame(QSizeF(864, 400), t0 + 3 * tf, 30);
            const QImage image = render(FlowPainter(frame), QSize(864, 400));
            // Beside the wick, inside the 11 px body.
            return image.pixelColor(int(frame->layout.viewport.x(double(t0)) + 18), int(frame->layout.y(200'030)));
        };
        // Drawn colours are compared with the buy colour laid over white at the expected strength:
        // channel = 255 + (buy - 255) * alpha.
        const QColor buy = FlowColours::of(false, Scene().settings.buyColor, Scene().settings.sellColor).buy;
        const auto over = [&](double alpha) {
            return QColor(int(std::lround(255 + (buy.red() - 255) * alpha)),
                          int(std::lround(255 + (buy.green() - 255) * alpha)),
                          int(std::lround(255 + (buy.blue() - 255) * alpha)));
        };
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
                   && std::abs(a.blue() - b.blue()) <= 2;
        };
        // Summary bars get 0.75 and footprint bars 0.9. The tolerance of 2 per channel covers
        // rounding in the blend.
        QVERIFY(near(body(QStringLiteral("summary")), over(0.75)));
        QVERIFY(near(body(QStringLiteral("footprint")), over(0.9)));
    }

    void keepsTheLongestBarOfEachPixelRow()
    {
        // Rows of 0.3 px: three or four share each pixel row.
        std::vector<FlowRowBar> rows;
        // The lengths jump about between 0 and 100, so the longest bar is not simply the first or
        // the last in its pixel row. The tops run far below zero, where rounding down and cutting
        // off the fraction give different pixel rows.
        for (int i = 0; i < 3000; ++i) {
            rows.push_back(FlowRowBar{100 - i * 0.3, 1, double((i * 37) % 101), std::size_t(i)});
        }
        const auto drawn = velk::order_flow::flowPixelRows(rows, 0.3);
        std::map<double, double> longest;
        for (const FlowRowBar& row : rows) {
            double& best = longest[std::floor(row.top)];
            best = std::max(best, row.length);
        }
        std::map<double, double> last;
        for (const FlowRowBar& row : drawn) {
            // Sub-pixel rows are moved onto whole pixels; that keeps their edges from being
            // blended into a blur.
            QCOMPARE(row.top, std::floor(row.top));
            // Each row drawn over the one before it in that pixel row is longer.
            QVERIFY(!last.count(row.top) || row.length > last[row.top]);
            last[row.top] = row.length;
        }
        // Several bars may remain in one pixel row, in growing length. The last one painted is
        // then the longest, so the visible outline matches the longest of the original rows.
        QCOMPARE(last, longest);
        // Rows of a pixel or more pass unchanged.
        QCOMPARE(velk::order_flow::flowPixelRows(rows, 1).size(), rows.size());
    }

    void drawsWallRowsOpaqueInTheDepthColumn()
    {
        Scene scene;
        scene.bar(t0, 200'000, 200'100);
        scene.series.heatGroup = 10;
        scene.series.heatSpan = 1000;
        // Ten equal bytes give ten rows of 10 ticks from 200'000, all the same size, so the two
        // sampled rows can differ only because one lies in a wall.
        const QByteArray bytes(10, char(150));
        const auto frame = scene.frame(QSizeF(564, 400), t0 + 3 * tf, 10);
        frame->layout.depthWidth = 54;
        frame->heatColumn = FlowHeatColumn{t0, 200'000, bytes};
        // Prices below the reference are bids and take the buy colour; without a reference the two
        // sides could not be told apart.
        frame->referencePrice = 200'050;
        // The wall covers 200'010 to 200'020, which is exactly one row of the column.
        frame->walls = std::make_shared<const std::vector<velk::order_flow::FlowWall>>(
            std::vector<velk::order_flow::FlowWall>{{200'010, 200'020, 200'010, 5, true, 0}});
        const QImage image = render(FlowPainter(frame), QSize(564, 400));
        const QColor buy = FlowColours::of(false, scene.settings.buyColor, scene.settings.sellColor).buy;
        const int x = int(frame->layout.plot.right()) - 10;
        // Rows 200,010 (inside the wall) and 200,030 (outside it), both below the reference: bids.
        const QColor wall = image.pixelColor(x, int(frame->layout.y(200'015)));
        const QColor plain = image.pixelColor(x, int(frame->layout.y(200'035)));
        QCOMPARE(wall, buy);
        QVERIFY(plain != buy);
        // The ordinary row is the same colour let through to the white behind it, so its red is
        // higher than the opaque wall's.
        QVERIFY(plain.red() > buy.red());
    }

    void labelsWallsByRoomAndSize()
    {
        // Two walls 10 px apart: only the larger (first) is labelled; a third
        // 12 px below a reserved y is not either, one 17 px away is.
        QCOMPARE(velk::order_flow::flowWallLabelRows({100, 110, 88, 117}),
                 (std::vector<bool>{true, false, false, true}));
        velk::order_flow::FlowWall wall{200'000, 200'010, 200'004, 12.5, true, 0};
        QCOMPARE(velk::order_flow::flowWallLabel(wall, false, 519), QStringLiteral("Bid 12.5"));
        // The long wording starts at a plot width of 520. The flag in the call below asks for the
        // bare size, whatever the width.
        QCOMPARE(velk::order_flow::flowWallLabel(wall, false, 520), QStringLiteral("Bid wall  12.5 XAU"));
        QCOMPARE(velk::order_flow::flowWallLabel(wall, true, 900), QStringLiteral("12.5"));
        wall.bid = false;
        // Sizes are written with three significant digits: two decimals under 10, one from 10 and
        // none from 100.
        for (const auto& [size, text] : {std::pair{9.5, "Ask 9.50"}, std::pair{10.0, "Ask 10.0"}, std::pair{100.0, "Ask 100"}}) {
            wall.size = size;
            QCOMPARE(velk::order_flow::flowWallLabel(wall, false, 400), QString::fromUtf8(text));
        }
    }

    void drawsANewWallSixtyPixelsLong()
    {
        Scene scene;
        scene.bar(t0, 200'000, 200'100);
        scene.bar(t0 - 1000 * tf, 200'000, 200'100, QStringLiteral("empty"));
        scene.series.heatGroup = 2;
        const auto frame = scene.frame(QSizeF(664, 400), t0 + 3 * tf, 10);
        frame->layout.depthWidth = 54;
        const double u = frame->layout.plot.right() - 54;
        // Standing since 5 px before the depth column.
        const qint64 since = qint64(frame->layout.timeAt(u - 5));
        frame->walls = std::make_shared<const std::vector<velk::order_flow::FlowWall>>(
            std::vector<velk::order_flow::FlowWall>{{200'044, 200'046, 200'044, 5, true, since},
                                                    // larger, 15 px below: it takes the label
                                                    {200'038, 200'042, 200'040, 50, true, 0}});
        const QImage image = render(FlowPainter(frame), QSize(664, 400));
        // The middle of the 200'044 to 200'046 wall, rounded to the pixel row the line is drawn
        // on.
        const int m = int(std::lround(frame->layout.y(200'045)));
        const QColor buy = FlowColours::of(false, scene.settings.buyColor, scene.settings.sellColor).buy;
        // The line need not be opaque, so a colour within 40 of the buy colour passes in red and
        // green.
        const auto onLine = [&](double x) {
            const QColor c = image.pixelColor(int(x), m);
            return std::abs(c.red() - buy.red()) < 40 && std::abs(c.green() - buy.green()) < 40;
        };
        // 55 px out the line is there although the wall is only 5 px old; 70 px out it is not, so
        // the 60 px minimum is not exceeded either.
        QVERIFY(onLine(u - 55));
        QVERIFY(!onLine(u - 70));
    }

    void breaksTheVwapAtUtcMidnight()
    {
        Scene scene;
        const auto vwapBar = [&](qint64 at, QString kind = {}) {
            FlowBar bar;
            bar.at = at;
            bar.kind = std::move(kind);
            bar.vwap = 200'000;
            bar.vwapSd = 20;
            scene.series.bars[at] = std::make_shared<const FlowBar>(std::move(bar));
        };
        // Seven bars are laid over the day's change. Midnight alone splits them: two points before
        // it and three after, at t0, t0 + 2 tf and t0 + 4 tf.
        vwapBar(t0 - 2 * tf);
        vwapBar(t0 - tf);
        vwapBar(t0);
        // Unavailable bars and bars without a VWAP give no point, but the line goes on across them
        // to the next bar of the same day.
        vwapBar(t0 + tf, QStringLiteral("unavailable"));
        vwapBar(t0 + 2 * tf);
        FlowBar plain; // no VWAP
        plain.at = t0 + 3 * tf;
        scene.series.bars[plain.at] = std::make_shared<const FlowBar>(plain);
        vwapBar(t0 + 4 * tf);
        const auto frame = scene.frame(QSizeF(464, 300), t0 + 10 * tf, 10);
        const auto runs = velk::order_flow::flowVwapRuns(frame->layout.bars, frame->layout.viewport);
        QCOMPARE(runs.size(), std::size_t(2));
        QCOMPARE(runs[0].size(), std::size_t(2));
        QCOMPARE(runs[1].size(), std::size_t(3));
        // Points stand at the middle of the bar's slot and not at its start.
        QCOMPARE(runs[1][0].x, frame->layout.viewport.x(double(t0) + tf / 2.0));
        QCOMPARE(runs[1][2].deviation, 20.0);
    }

    void placesSideLabelsWithoutOverlap()
    {
        std::vector<QRectF> placed;
        const QSizeF label(40, 10);
        // The larger bubble's label goes right.
        const auto first = velk::order_flow::flowPlaceSideLabel(QPointF(100, 100), 10, label, 0, 500, placed);
        QCOMPARE(first, std::optional<QRectF>(QRectF(114, 92, 46, 16)));
        // A smaller one just below would overlap on the right: it goes left.
        const auto second = velk::order_flow::flowPlaceSideLabel(QPointF(104, 108), 7, label, 0, 500, placed);
        QCOMPARE(second, std::optional<QRectF>(QRectF(104 - 7 - 4 - 46, 100, 46, 16)));
        // A third that overlaps both sides is dropped.
        QCOMPARE(velk::order_flow::flowPlaceSideLabel(QPointF(102, 104), 7, label, 0, 500, placed), std::nullopt);
        QCOMPARE(placed.size(), std::size_t(2));
        // Near the right edge it goes left; with no room there either, nothing.
        std::vector<QRectF> edge;
        // On the right the box would end at 450 + 14 + 46 = 510, past the limit of 500. In the
        // next line both sides fail: the right ends at 100 with a limit of 60, the left would
        // start at -20.
        QCOMPARE(velk::order_flow::flowPlaceSideLabel(QPointF(450, 50), 10, label, 0, 500, edge)->left(), 450 - 10 - 4 - 46.0);
        QCOMPARE(velk::order_flow::flowPlaceSideLabel(QPointF(40, 50), 10, label, 0, 60, edge), std::nullopt);
    }

    void drawsBubblesByTheirSize()
    {
        Scene scene;
        scene.settings.bubbles = true;
        FlowBar bar;
        bar.at = t0;
        bar.open = bar.low = 200'000;
        bar.high = bar.close = 200'100;
        // A bubble is time, price, quantity and whether it was a buy. The quantities lie on both
        // sides of the 5,000 threshold used below.
        bar.bubbles = {FlowBubble{t0, 200'050, 1000, true}, FlowBubble{t0 + 1000, 200'020, 6000, true},
                       FlowBubble{t0 + 2000, 200'080, 9000, false}};
        scene.series.bars[t0] = std::make_shared<const FlowBar>(bar);
        const auto paint = [&](double threshold, QString filter) {
            FlowLabels::reset();
            scene.settings.bubbleFilter = std::move(filter);
            // Narrow bars keep the bubbles small, so a large one has no room for its size inside
            // and must use a side label.
            auto frame = scene.frame(QSizeF(864, 400), t0 + 3 * tf, 4); // bubbles of 7 px and up
            frame->largeBubble = threshold;
            // The painter is kept in a variable because the centres of the large bubbles are asked
            // from the same object after it has painted.
            const FlowPainter painter(frame);
            render(painter, QSize(864, 400));
            return painter.largeCentres().size();
        };
        const QColor buy = FlowColours::of(false, scene.settings.buyColor, scene.settings.sellColor).buy;
        const QColor sell = FlowColours::of(false, scene.settings.buyColor, scene.settings.sellColor).sell;
        // No threshold: nothing is large, no side label.
        QCOMPARE(paint(std::numeric_limits<double>::infinity(), QStringLiteral("all")), std::size_t(0));
        QVERIFY(!drawnKey(QStringLiteral("\u21939.00"), sell, 10, 700));
        // From 5,000: two large bubbles, too small for their sizes: side labels.
        QCOMPARE(paint(5000, QStringLiteral("large")), std::size_t(2));
        QVERIFY(drawnKey(QStringLiteral("\u21939.00"), sell, 10, 700));
        QVERIFY(drawnKey(QStringLiteral("\u21916.00"), buy, 10, 700));
    }

    void fillsOverlappingSmallBubbles()
    {
        Scene scene;
        // Two small bubbles almost on one spot beside a larger one that sets the scale.
        scene.bubbles({FlowBubble{t0, 200'050, 1000, true}, FlowBubble{t0 + 1, 200'050, 1000, true},
                       FlowBubble{t0, 200'080, 9000, true}});
        auto frame = scene.priced(QSizeF(864, 400), t0 + 3 * tf, 4);
        const QImage image = render(FlowPainter(frame), QSize(864, 400));
        // The frame reads the settings through a pointer, so the same frame now paints without
        // bubbles and gives the picture to compare with.
        scene.settings.bubbles = false;
        const QImage base = render(FlowPainter(frame), QSize(864, 400));
        // A bubble's centre is half this duration after its time. At 5 s bars an eighth of the bar
        // is 625 ms, above the minimum of 100.
        const double d = std::max(tf / 8.0, 100.0);
        const QPoint centre(int(frame->layout.viewport.x(t0 + d / 2)), int(frame->layout.y(200'050.5)));
        QVERIFY(differs(image, base, QRect(centre, QSize(1, 1))));
    }

    void dimsBubblesUnderReadableNumbers()
    {
        // "combined" with readable numbers: only the large bubble, faint, with its side label.
        Scene scene;
        scene.mode = QStringLiteral("combined");
        scene.bubbles({FlowBubble{t0, 200'050, 6000, true}, FlowBubble{t0, 200'020, 3000, true}});
        // At 60 px the bars are wide enough for numbers, which is what makes the bubbles step back
        // in this mode.
        auto frame = scene.frame(QSizeF(864, 400), t0 + 3 * tf, 60);
        frame->layout.low = 199'990;
        frame->layout.high = 200'070; // rows of about 4.5 px per unit, 45 px per footprint row of 10
        // Changed after the frame was built; rows ten ticks high leave more than enough height for
        // the digits.
        scene.series.group = 10;
        frame->largeBubble = 5000;
        const FlowPainter painter(frame);
        const QImage image = render(painter, QSize(864, 400));
        scene.settings.bubbles = false;
        const QImage base = render(FlowPainter(frame), QSize(864, 400));
        const FlowColours colours = FlowColours::of(false, scene.settings.buyColor, scene.settings.sellColor);
        QCOMPARE(painter.largeCentres().size(), std::size_t(1));
        QVERIFY(drawnKey(QStringLiteral("\u21916.00"), colours.buy, 10, 700));
        const QPointF large = painter.largeCentres().front();
        const QColor body = image.pixelColor(large.toPoint());
        // The body at 0.3 over the white halo.
        QVERIFY(std::abs(body.green() - (255 * 0.7 + colours.buy.green() * 0.3)) < 6);
        const double d = std::max(tf / 8.0, 100.0);
        const QPoint medium(int(frame->layout.viewport.x(t0 + d / 2)), int(frame->layout.y(200'020.5)));
        // The 3,000 bubble is under the threshold and must leave no trace, although the filter is
        // set to show all of them.
        QVERIFY(!differs(image, base, QRect(medium - QPoint(1, 1), QSize(3, 3))));
    }

    // The limit is three heat spans of 1000 ms and is inclusive: a gap of 3000 ms still joins,
    // 3001 does not.
    void breaksQuotesAfterThreeSpans_data()
    {
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<bool>("joined");
        QTest::newRow("three spans") << qint64(3000) << true;
        QTest::newRow("more than three") << qint64(3001) << false;
    }

    void breaksQuotesAfterThreeSpans()
    {
        QFETCH(qint64, gap);
        QFETCH(bool, joined);
        Scene scene;
        scene.bar(t0, 200'000, 200'001);
        scene.series.heatSpan = 1000;
        scene.series.quotes[t0] = {200'010, 200'090};
        scene.series.quotes[t0 + 1000] = {200'010, 200'090};
        // The third quote has another bid and ask. If it is joined to the second, the line has to
        // step at this quote's time, and that vertical piece is what the test looks for.
        scene.series.quotes[t0 + 1000 + gap] = {200'030, 200'070};
        auto frame = scene.priced(QSizeF(664, 400), t0 + 4 * tf, 30);
        const QImage image = render(FlowPainter(frame), QSize(664, 400));
        // Without quotes the same frame serves as the background picture, so candles and grid
        // cancel out of the comparison.
        scene.series.quotes.clear();
        const QImage base = render(FlowPainter(frame), QSize(664, 400));
        const int x = int(std::lround(frame->layout.viewport.x(double(t0 + 1000 + gap))));
        // Half-way between the two bid prices: the bid line's step, or nothing.
        const int y = int(frame->layout.y(200'020.5));
        QCOMPARE(differs(image, base, QRect(x - 1, y - 2, 3, 5)), joined);
    }

    void fillsTheVwapBandWithinEachDay()
    {
        Scene scene;
        const auto vwapBar = [&](qint64 at) {
            FlowBar bar;
            bar.at = at;
            bar.vwap = 200'050;
            bar.vwapSd = 20;
            scene.series.bars[at] = std::make_shared<const FlowBar>(std::move(bar));
        };
        // Two bars on the first day and one on the next. The band needs two points of the same
        // day, so the first pair is filled and the single bar is not.
        vwapBar(t0 - 5 * tf);
        vwapBar(t0 - 3 * tf);
        vwapBar(t0); // the next day's only VWAP bar
        scene.settings.vwap = true;
        auto frame = scene.priced(QSizeF(464, 300), t0 + 4 * tf, 20);
        const QImage image = render(FlowPainter(frame), QSize(464, 300));
        scene.settings.vwap = false;
        const QImage base = render(FlowPainter(frame), QSize(464, 300));
        const velk::order_flow::FlowViewport& v = frame->layout.viewport;
        // Five ticks over the VWAP of 200'050: inside the band of 20 ticks and, at nearly 3 px a
        // tick, well clear of the line itself.
        const int y = int(frame->layout.y(200'055));
        const auto tinted = [&](double t) { return differs(image, base, QRect(int(v.x(t)), y, 1, 1)); };
        // This time is between the centres of the first two bars. The next one is between the last
        // centre before midnight and the first after it.
        QVERIFY(tinted(t0 - 4 * tf + tf / 2.0)); // inside the first day's band
        QVERIFY(!tinted(t0 - 1.5 * tf)); // no band across midnight
        QVERIFY(!tinted(t0 + tf)); // and none from one bar
    }

    void weighsAndFadesLastingWalls()
    {
        // The strength rises from 0 at 0.7 times the threshold to 1 at 2.2 times and is held
        // there. With a threshold of 10, a size of 14.5 gives (1.45 - 0.7) / 1.5 = 0.5.
        QCOMPARE(velk::order_flow::flowLastingStrength(7, 10), 0.0);
        QCOMPARE(velk::order_flow::flowLastingStrength(22, 10), 1.0);
        QCOMPARE(velk::order_flow::flowLastingStrength(50, 10), 1.0);
        QCOMPARE(velk::order_flow::flowLastingStrength(14.5, 10), 0.5);
        // The fade takes half of the wall's length, up to 26 px: 30 px gives 15, while 100 px
        // would give 50 and gets 26.
        QCOMPARE(velk::order_flow::flowLastingFade(100, 130), 15.0);
        QCOMPARE(velk::order_flow::flowLastingFade(100, 200), 26.0);

        Scene scene;
        scene.bar(t0, 200'000, 200'001);
        scene.settings.hunt = true;
        auto frame = scene.priced(QSizeF(664, 400), t0 + 4 * tf, 10);
        // The hunt has to be switched on for lasting walls to be drawn. The empty study adds no
        // zones or setups that could cover them.
        frame->hunt = velk::order_flow::FlowHuntStudy::empty();
        frame->lastingThreshold = 10;
        const velk::order_flow::FlowViewport& v = frame->layout.viewport;
        const qint64 from = t0 - 40 * tf; // 80 px before t0
        // The first wall sits at 0.7 times the threshold and was withdrawn; the second is at 2.2
        // times and ended by being traded, which its last flag says. They test the two ends of the
        // strength scale.
        frame->lasting = std::make_shared<const std::vector<velk::order_flow::FlowLastingWall>>(
            std::vector<velk::order_flow::FlowLastingWall>{{200'020, from, t0, 7, false, false},
                                                            {200'060, from, t0, 22, false, true}});
        const QImage image = render(FlowPainter(frame), QSize(664, 400));
        frame->lasting.reset();
        const QImage base = render(FlowPainter(frame), QSize(664, 400));
        const double x1 = v.x(double(t0));
        const int weak = int(std::round(frame->layout.y(200'020)));
        const int heavy = int(std::round(frame->layout.y(200'060)));
        // Withdrawn: full strength 26 px before its end, nearly gone at its end.
        const QColor solid = image.pixelColor(int(x1 - 30), weak);
        // Two pixels before its end the wall is almost white again, so its red is clearly higher
        // than at full strength.
        const QColor faded = image.pixelColor(int(x1 - 2), weak);
        QVERIFY(differs(image, base, QRect(int(x1 - 30), weak, 1, 1)));
        QVERIFY(faded.red() > solid.red() + 30);
        // 2 px thick at strength 0; 5.5 px at strength 1.
        QVERIFY(!differs(image, base, QRect(int(x1 - 40), weak + 2, 1, 1)));
        QVERIFY(differs(image, base, QRect(int(x1 - 40), heavy + 2, 1, 1)));
        // Traded: solid to its end and a square end beyond the bar's thickness.
        QCOMPARE(image.pixelColor(int(x1 - 1), heavy - 4), QColor::fromRgba(0xFF1F2D3D));
    }

    void findsNakedPocs()
    {
        const auto bar = [](qint64 at, double low, double high, std::optional<qint64> poc,
                            QString kind = QStringLiteral("footprint")) {
            FlowBar b;
            b.at = at;
            b.kind = std::move(kind);
            b.open = b.close = low;
            b.low = low;
            b.high = high;
            b.poc = poc;
            return std::make_shared<const FlowBar>(std::move(b));
        };
        // With rows of one unit the level of a POC is half a unit above its price, 105 to 105.5. A
        // level is naked as long as no later bar's low to high contains it. The forming bar, the
        // last in the list, can touch a level but never offers one itself.
        const std::vector<velk::order_flow::FlowBarPtr> bars{
            bar(0, 100, 110, 105),                              // touched by bar 2
            bar(1, 120, 130, 125),                              // touched only by the forming bar
            bar(2, 100, 106, 140),                              // naked
            bar(3, 150, 160, 155, QStringLiteral("summary")),   // not a footprint
            bar(4, 170, 180, 190),                              // naked; the level 190.5 is in no later bar
            bar(5, 120, 135, 200),                              // the forming bar: never
        };
        const auto naked = velk::order_flow::flowNakedPocs(bars, 1);
        QCOMPARE(naked.size(), std::size_t(2));
        // The result runs from the newest bar to the oldest.
        QCOMPARE(naked[0].bar->at, qint64(4));
        QCOMPARE(naked[0].level, 190.5);
        QCOMPARE(naked[1].bar->at, qint64(2));
        QVERIFY(velk::order_flow::flowNakedPocs({bars.front()}, 1).empty());
        // Thirty at most, the newest.
        std::vector<velk::order_flow::FlowBarPtr> many;
        for (int i = 0; i < 40; ++i) {
            // The ranges climb by 10 and are 1 high, so no bar ever touches an earlier level and
            // all but the forming bar qualify.
            many.push_back(bar(i, 1000 + 10 * i, 1001 + 10 * i, 1000 + 10 * i + 5));
        }
        const auto first = velk::order_flow::flowNakedPocs(many, 1);
        QCOMPARE(first.size(), std::size_t(30));
        // Bar 39 is still forming, so the list starts at 38; thirty entries then end at 9.
        QCOMPARE(first.front().bar->at, qint64(38));
        QCOMPARE(first.back().bar->at, qint64(9));
    }

    void readsTheProfileAndSessions()
    {
        Scene scene;
        scene.bar(t0, 200'000, 200'100);
        scene.settings.volumeProfile = true;
        scene.settings.profileLines = true;
        scene.settings.sessionLevels = true;
        // The group gives the height of a profile row. Levels are read at the middle of their row,
        // 200'040 + 10 / 2 = 200'045.
        scene.message["group"] = 10;
        // The rows are deliberately uneven: one has a number written as text, one lacks its third
        // value and one is not an array. Bad entries have to be passed over without losing the
        // good ones.
        scene.message["profile"] = Json{{"poc", 200'040}, {"vah", 200'060}, {"val", "200020"},
                                        {"rows", Json::array({Json::array({200'040, 30, "10"}), Json::array({200'050, 5}),
                                                              "row", Json::array({200'060, 10, 10})})}};
        scene.series.sessions = Json::array({Json{{"high", 200'090}, {"low", 200'010}, {"close", 200'030}}});
        auto frame = scene.priced(QSizeF(664, 400), t0 + 4 * tf, 10);
        const FlowPainter painter(frame);
        // The middle of each row; VAL is text, left out.
        QCOMPARE(painter._profileValues(), (std::vector<std::pair<QString, double>>{{QStringLiteral("POC"), 200'045},
                                                                                    {QStringLiteral("VAH"), 200'065}}));
        // One session: no prior-day levels; missing values read 0.
        QStringList labels;
        for (const auto& level : painter._sessionValues()) {
            labels << level.label;
            if (level.label == QLatin1String("Open")) {
                QCOMPARE(level.price, 0.0);
            }
        }
        QCOMPARE(labels, (QStringList{QStringLiteral("Open"), QStringLiteral("High"), QStringLiteral("Low")}));
        // Sessions run from oldest to newest, so putting one at the front makes it the prior day
        // and leaves the current one in place. Its three levels come first in the list, starting
        // with PDH.
        scene.series.sessions.insert(scene.series.sessions.begin(), Json{{"high", 1}, {"low", 1}, {"close", 1}});
        QCOMPARE(painter._sessionValues().size(), std::size_t(6));
        QCOMPARE(painter._sessionValues().front().label, QStringLiteral("PDH"));

        const QImage image = render(painter, QSize(664, 400));
        scene.settings.volumeProfile = false;
        const QImage base = render(FlowPainter(frame), QSize(664, 400));
        const QRectF& plot = frame->layout.plot;
        const auto at = [&](double x, double price) { return image.pixelColor(int(x), int(frame->layout.y(price))); };
        // The profile may take 12 % of the plot, up to 96 px. Here the plot is 600 px wide, so a
        // full row is 72 px.
        const double W = std::min(plot.width() * 0.12, 96.0);
        // The POC row is gold and full length; the 2-element row is ignored;
        // without a numeric VAL there is no value area: the last row is faint grey at half length.
        const QColor gold = at(plot.left() + W - 3, 200'045.5);
        QVERIFY(gold.red() > gold.blue() + 60);
        const auto drawn = [&](double x, double price) {
            return differs(image, base, QRect(int(x), int(frame->layout.y(price)), 1, 1));
        };
        QVERIFY(!drawn(plot.left() + 2, 200'055.5));
        const QColor faint = at(plot.left() + W / 2 - 3, 200'065.5);
        QVERIFY(drawn(plot.left() + W / 2 - 3, 200'065.5));
        QVERIFY(faint.red() > 200);
        // The last row totals 20 and ends at half length, so the longest totals 40: its 30 and the
        // 10 written as text are both counted.
        QVERIFY(!drawn(plot.left() + W / 2 + 3, 200'065.5));
    }

    void ringsLargeTradesAwayFromLargeBubbles()
    {
        Scene scene;
        // A large bubble and a small one.
        scene.bubbles({FlowBubble{t0, 200'050, 9000, true}, FlowBubble{t0, 200'020, 500, true}});
        // The same checks run for the main and an extra pane. Both draw the rings, but only the
        // main pane writes the size beside them.
        for (bool secondary : {false, true}) {
            FlowLabels::reset();
            scene.secondary = secondary;
            auto frame = scene.frame(QSizeF(664, 400), t0 + 4 * tf, 10);
            frame->layout.low = 200'000;
            // One unit per pixel lets the distances below be written straight into the trade
            // prices.
            frame->layout.high = 200'000 + frame->layout.plot.height(); // a pixel per unit
            frame->largeBubble = 5000;
            // 0.5 ms left of each bubble's centre: 0.001 px.
            const qint64 at = t0 + 312;
            // The first trade is 17 px from the large bubble's centre and is taken as that
            // bubble's own, so it has no ring; at 18 px the second gets one. The third lies right
            // on the small bubble, which does not count as large and hides nothing.
            frame->largeTrades = std::make_shared<const std::vector<velk::order_flow::FlowLargeTrade>>(
                std::vector<velk::order_flow::FlowLargeTrade>{{1, at, 200'050.5 + 17, 1000, QStringLiteral("buy"), {}},
                                                              {2, at, 200'050.5 - 18, 2000, QStringLiteral("buy"), {}},
                                                              {3, at, 200'020.5, 3000, QStringLiteral("buy"), {}}});
            const FlowPainter painter(frame);
            const QImage image = render(painter, QSize(664, 400));
            const auto trades = frame->largeTrades;
            frame->largeTrades.reset();
            const QImage base = render(FlowPainter(frame), QSize(664, 400));
            const FlowColours colours = FlowColours::of(false, scene.settings.buyColor, scene.settings.sellColor);
            const auto ringed = [&](double price) {
                const QPointF c(frame->layout.viewport.x(double(at)), frame->layout.y(price));
                // The sample is 9 px left of the centre, on the ring's line, since the ring is
                // hollow and its middle would show nothing.
                return differs(image, base, QRect(QPointF(c.x() - 9, c.y()).toPoint() - QPoint(1, 1), QSize(3, 3)));
            };
            QVERIFY(!ringed(200'050.5 + 17));
            QVERIFY(ringed(200'050.5 - 18));
            QVERIFY(ringed(200'020.5));
            // The label belongs to the second trade. The first has no ring, so its 1.000 must not
            // be laid out in either pane.
            QCOMPARE(drawnKey(QStringLiteral("\u21912.000"), colours.buy, 10, 600), !secondary);
            QVERIFY(!drawnKey(QStringLiteral("\u21911.000"), colours.buy, 10, 600));
        }
    }

    void marksTheShownTrade()
    {
        Scene scene;
        scene.bar(t0, 200'000, 200'100);
        const auto frameWith = [&](double dx) {
            auto frame = scene.frame(QSizeF(664, 400), t0 + 40 * tf, 10);
            const double o = std::max(tf / 8.0, 100.0) / 2;
            // Works back from a pixel to a time: the marker is drawn half a bubble's duration
            // after the trade, so that is taken off to put its centre dx pixels from the plot's
            // left edge.
            const qint64 time = qint64(std::llround(frame->layout.timeAt(frame->layout.plot.left() + dx) - o));
            frame->shownTrade = velk::order_flow::FlowBigTrade{time, 200'050, 4000, true};
            return frame;
        };
        // The centre is 15 px outside the plot, so a marker cannot be dropped merely because its
        // trade is out of view.
        const auto near = frameWith(-15);
        const QImage clipped = render(FlowPainter(near), QSize(664, 400));
        near->shownTrade.reset();
        const QImage base = render(FlowPainter(near), QSize(664, 400));
        const double y = near->layout.y(200'050.5);
        const int left = int(near->layout.plot.left());
        // The ring 19 px out reaches 4 px into the plot.
        QVERIFY(differs(clipped, base, QRect(left + 2, int(y) - 1, 4, 3)));
        const QImage none = render(FlowPainter(frameWith(-25)), QSize(664, 400));
        // At 25 px out, even the outer ring ends 6 px short of the plot, and the whole picture
        // must equal the one without a trade.
        QVERIFY(!differs(none, base, QRect(QPoint(0, 0), none.size())));

        const QRectF plot(50, 10, 600, 300);
        // The box is the text plus 12 px and stands with its lower edge 32 px above the centre.
        // With the centre at 70 that would be too near the plot's top, so it goes 32 px below: 70
        // + 32 = 102.
        QCOMPARE(velk::order_flow::flowCaptionBox(QPointF(300, 90), 100, plot), QRectF(244, 40, 112, 18));
        QCOMPARE(velk::order_flow::flowCaptionBox(QPointF(300, 70), 100, plot), QRectF(244, 102, 112, 18));
        // Clamped across, and from the plot's left on a plot too narrow for it.
        QCOMPARE(velk::order_flow::flowCaptionBox(QPointF(640, 90), 100, plot).left(), 650 - 100 - 14.0);
        // The plot is 80 px wide and the box 112, so both limits cannot hold. The left one wins, 2
        // px inside the plot.
        QCOMPARE(velk::order_flow::flowCaptionBox(QPointF(60, 90), 100, QRectF(50, 10, 80, 300)).left(), 52.0);
        // The height is rounded before the chip is centred on it, so 99.6 gives 100 - 8.5 and 99.4
        // gives 99 - 8.5. The flag puts the chip left of the given x instead of right.
        QCOMPARE(velk::order_flow::flowChipBox(300, 99.6, 40, true), QRectF(248, 91.5, 52, 17));
        QCOMPARE(velk::order_flow::flowChipBox(300, 99.4, 40, false), QRectF(300, 90.5, 52, 17));
    }

    void measuresTheHunt()
    {
        Scene scene;
        auto study = std::make_shared<velk::order_flow::FlowHuntStudy>();
        // The lows mirror the highs, so the furthest bar has the same index for a high zone and
        // for a low one.
        for (double high : {5.0, 6.0, 7.0, 7.0, 6.0, 9.0}) {
            FlowBar b;
            b.at = t0 + qint64(study->bars.size()) * tf;
            b.high = high;
            b.low = -high;
            study->bars.push_back(std::make_shared<const FlowBar>(std::move(b)));
        }
        // The study stays changeable through this pointer, and the depths are altered further down
        // without building another frame.
        study->halfDepth = 1;
        study->fullDepth = 2;
        scene.bar(t0);
        auto frame = scene.frame(QSizeF(664, 400), t0 + 10 * tf, 10);
        frame->layout.low = 0;
        frame->layout.high = frame->layout.plot.height() / 4; // 4 px per unit
        frame->hunt = study;
        const FlowPainter painter(frame);
        velk::order_flow::FlowStopZone zone;
        zone.high = true;
        QCOMPARE(painter._furthest(zone), std::nullopt);
        // From the bar that took the zone to the one that came back: bars 1 to 4 have highs of 6,
        // 7, 7 and 6. Before a zone is taken there is no furthest bar.
        zone.takenAt = 1;
        zone.backAt = 4;
        QCOMPARE(painter._furthest(zone), std::optional<int>(3)); // the later of two equal highs
        zone.high = false;
        QCOMPARE(painter._furthest(zone), std::optional<int>(3));
        zone.backAt.reset();
        // With no return the search goes on to where the zone settled. An index past the end is
        // cut to the last bar, here the one with the high of 9.
        zone.settledAt = 99; // past the last bar
        QCOMPARE(painter._furthest(zone), std::optional<int>(5));
        zone.takenAt = 5;
        QCOMPARE(painter._furthest(zone), std::optional<int>(5));
        QCOMPARE(painter._centre(2), frame->layout.viewport.x(double(t0 + 2 * tf)) + 5);
        // At 4 px a unit, depths of 1 and 2 would be 4 and 8 px. They are raised to at least 6 and
        // 11 so that the bands stay visible; 3 and 10 give 12 and 40 unaltered.
        QCOMPARE(painter._depths(), (std::pair<double, double>(6, 11)));
        study->halfDepth = 3;
        study->fullDepth = 10;
        QCOMPARE(painter._depths(), (std::pair<double, double>(12, 40)));
    }

    void findsStackedZones_data()
    {
        QTest::addColumn<std::vector<FlowRow>>("rows");
        QTest::addColumn<std::optional<double>>("laterLow");
        QTest::addColumn<bool>("laterPriced");
        QTest::addColumn<std::vector<FlowImbalanceZone>>("zones");
        // Three rows in step and one after a gap. A zone ends at the top of its last row, one unit
        // above that row's price, so 10 to 12 gives 10 to 13. A single row is enough for a zone.
        const std::vector<FlowRow> buys{stackedRow(10, 4), stackedRow(11, 4), stackedRow(12, 4), stackedRow(14, 4)};
        QTest::newRow("a gap ends a run")
            << buys << std::optional<double>() << false
            << std::vector<FlowImbalanceZone>{{t0, 10, 13, true}, {t0, 14, 15, true}};
        // A row stacked for the other side breaks the run and starts a zone of its own. Buy zones
        // are listed first, so the result is not in order of price.
        QTest::newRow("a sell row between")
            << std::vector<FlowRow>{stackedRow(10, 4), stackedRow(11, 4), stackedRow(12, 4), stackedRow(13, 8),
                                    stackedRow(14, 4)}
            << std::optional<double>() << false
            << std::vector<FlowImbalanceZone>{{t0, 10, 13, true}, {t0, 14, 15, true}, {t0, 13, 14, false}};
        // Rows are not sorted: a run goes on only if the next row is one step higher, so
        // descending rows give three zones of one row.
        QTest::newRow("rows kept in their order")
            << std::vector<FlowRow>{stackedRow(12, 4), stackedRow(11, 4), stackedRow(10, 4)}
            << std::optional<double>() << false
            << std::vector<FlowImbalanceZone>{{t0, 12, 13, true}, {t0, 11, 12, true}, {t0, 10, 11, true}};
        // The later low of 13 is one unit under the zone from 14 and removes it. The other zone's
        // top is 13, which is reached but not passed.
        QTest::newRow("traded through by one unit")
            << buys << std::optional<double>(13) << true << std::vector<FlowImbalanceZone>{{t0, 10, 13, true}};
        // This bar's low of 0 would go through both zones, but without an open and a close it does
        // not count as traded.
        QTest::newRow("a later bar without a price") << buys << std::optional<double>(0) << false
                                                     << std::vector<FlowImbalanceZone>{{t0, 10, 13, true},
                                                                                       {t0, 14, 15, true}};
    }
    void findsStackedZones()
    {
        QFETCH(std::vector<FlowRow>, rows);
        QFETCH(std::optional<double>, laterLow);
        QFETCH(bool, laterPriced);
        QFETCH(std::vector<FlowImbalanceZone>, zones);
        FlowBar bar;
        bar.at = t0;
        bar.open = bar.high = bar.low = bar.close = 10;
        bar.rows = rows;
        std::vector<velk::order_flow::FlowBarPtr> bars{std::make_shared<const FlowBar>(bar)};
        if (laterLow) {
            FlowBar later;
            later.at = t0 + tf;
            later.low = *laterLow;
            later.high = 20;
            if (laterPriced) {
                later.open = later.close = 15;
            }
            bars.push_back(std::make_shared<const FlowBar>(later));
        }
        QCOMPARE(velk::order_flow::flowImbalanceZones(bars, 1), zones);
    }

    void drawsTheNewestZonesOnWideBars()
    {
        // Thirteen bars each closing one buy zone of two rows, every one
        // higher than the last so that none is traded through.
        Scene scene;
        scene.settings.zones = true;
        scene.mode = QStringLiteral("footprint");
        const auto build = [&](bool oldestStacked) {
            for (int i = 0; i < 13; ++i) {
                FlowBar b;
                b.at = t0 + i * tf;
                // Each bar starts 6 ticks above the last and its zone is 2 ticks high, so there
                // are gaps between the bands and no later low comes back into one.
                b.open = b.low = 200'000 + 6 * i;
                b.high = b.close = 200'000 + 6 * i + 2;
                // Taking the flags off the first bar removes its zone while its candle and prices
                // stay as they were.
                const qint64 flags = i == 0 && !oldestStacked ? 0 : 4;
                b.rows = {stackedRow(200'000 + 6 * i, flags), stackedRow(200'000 + 6 * i + 1, flags)};
                scene.series.bars[b.at] = std::make_shared<const FlowBar>(std::move(b));
            }
        };
        const auto draw = [&](double barWidth, bool oldestStacked) {
            build(oldestStacked);
            // The frame is made after the bars are replaced and copies the mode, so the changes of
            // mode below take effect without further steps.
            const auto frame = scene.priced(QSizeF(900, 400), t0 + 20 * tf, barWidth);
            return std::pair(render(FlowPainter(frame), QSize(900, 400)), frame);
        };
        // A zone's band right of the newest bar, where nothing else draws.
        const auto band = [](const std::shared_ptr<FlowFrame>& frame, int i) {
            const FlowLayout& l = frame->layout;
            const double x = l.viewport.x(double(t0 + 15 * tf));
            return QRect(int(x), int(l.y(200'000 + 6 * i + 1.5)), 10, 2);
        };
        const auto [wide, wideFrame] = draw(14, true);
        const auto [bare, bareFrame] = draw(14, false);
        QVERIFY(wide.pixelColor(band(wideFrame, 12).topLeft()) != Qt::white);
        // Of thirteen zones the oldest is not drawn: without it the frame
        // looks the same right of the bars.
        QVERIFY(!differs(wide, bare, band(wideFrame, 0)));
        QVERIFY(bare.pixelColor(band(wideFrame, 1).topLeft()) != Qt::white);
        // 14 px bars show the zones and 13 px bars do not. The last case shows that a heatmap
        // leaves them out at any width tried here.
        const auto [narrow, narrowFrame] = draw(13, true);
        QCOMPARE(narrow.pixelColor(band(narrowFrame, 12).topLeft()), QColor(Qt::white));
        scene.mode = QStringLiteral("heatmap");
        const auto [heat, heatFrame] = draw(14, true);
        QCOMPARE(heat.pixelColor(band(heatFrame, 12).topLeft()), QColor(Qt::white));
    }

    void shapesStopBands()
    {
        using velk::order_flow::flowStopBand;
        // The depths are the half and the full one in pixels. A high zone's band grows upward from
        // its line and a low zone's downward: 100 - 11 = 89 against a top of 100.
        const auto high = flowStopBand(100, true, 10, 50, {6, 11});
        QCOMPARE(high.full, QRectF(10, 89, 40, 11));
        QCOMPARE(high.half, QRectF(10, 94, 40, 6));
        const auto low = flowStopBand(100, false, 10, 50, {6, 11});
        QCOMPARE(low.full, QRectF(10, 100, 40, 11));
        QCOMPARE(low.half, QRectF(10, 100, 40, 6));
        const auto hatch = velk::order_flow::flowHatch(QRectF(10, 100, 20, 11));
        // The first line starts as far left of the band as the band is high, 10 - 11 = -1, and
        // meets its top left corner. Without such early lines that corner would be left without
        // hatching.
        QCOMPARE(hatch.front(), QLineF(QPointF(-1, 111), QPointF(10, 100)));
        QCOMPARE(hatch.back().p1().x(), 27.0); // the last start left of the band's right end
        for (const QLineF& line : hatch) {
            QCOMPARE(line.angle(), 45.0);
        }
    }

    void drawsStopZones()
    {
        Scene scene;
        scene.bar(t0);
        auto study = flatStudy(100);
        study->halfDepth = 2;
        study->fullDepth = 5;
        // The frame is rebuilt for each study but keeps the same window and bar width, so pictures
        // made from different studies can be compared pixel by pixel.
        const auto frameOf = [&](std::shared_ptr<FlowHuntStudy> with) {
            auto frame = scene.priced(QSizeF(900, 400), t0 + 99 * tf, 10);
            frame->hunt = with;
            return frame;
        };
        const auto plain = frameOf(study);
        const FlowLayout& l = plain->layout;
        const QImage before = render(FlowPainter(plain), QSize(900, 400));
        const auto with = [&](std::vector<FlowStopZone> above, std::vector<FlowStopZone> below,
                              std::vector<FlowStopZone> broken = {}) {
            // Copies the study as it stands at the call, so a depth changed on the original below
            // goes into the next picture.
            auto zoned = std::make_shared<FlowHuntStudy>(*study);
            zoned->above = std::move(above);
            zoned->below = std::move(below);
            zoned->broken = std::move(broken);
            return render(FlowPainter(frameOf(zoned)), QSize(900, 400));
        };
        // Zone lines end 6 px before the depth column, and zone lengths are measured to this
        // point.
        const double t = l.plot.right() - l.depthWidth - 6;
        const int yL = int(std::round(l.y(200'050)));

        // A first swing left of the plot starts the zone at its left edge; the
        // swing gets no mark while the line draws.
        QVERIFY(l.viewport.x(double(t0)) < l.plot.left());
        QImage image = with({}, {stopZone(false, 200'050, {0})});
        QVERIFY(differs(image, before, QRect(int(l.plot.left()), yL, 4, 1)));
        QVERIFY(differs(image, before, QRect(int(l.plot.left()), yL + 3, 2, 1))); // the band below the line
        QVERIFY(!differs(image, before, QRect(int(l.plot.left()), yL - 9, int(t), 6)));
        // A zone shorter than 12 px is not drawn.
        int late = 99;
        while (late > 0 && t - l.viewport.x(double(t0 + (late - 1) * tf)) < 12) {
            --late;
        }
        QVERIFY(t - l.viewport.x(double(t0 + late * tf)) < 12);
        image = with({stopZone(true, 200'050, {late})}, {});
        const double lateX = l.viewport.x(double(t0 + late * tf));
        QVERIFY(!differs(image, before, QRect(int(lateX) - 2, yL, int(t - lateX) + 4, 1))); // no line


        // 20 px above the plot: a low zone's band reaches in, a high zone's does not.
        study->fullDepth = 30 / (l.plot.height() / (l.high - l.low));
        const double above = l.high + 20 / (l.plot.height() / (l.high - l.low));
        image = with({}, {stopZone(false, above, {50})});
        QVERIFY(differs(image, before, QRect(int(l.plot.left()) + 500, int(l.plot.top()) + 2, 40, 1)));
        image = with({stopZone(true, above, {50})}, {});
        // A high zone's band goes up, away from the plot, so the whole plot must stay as it was.
        QVERIFY(!differs(image, before, l.plot.toRect()));
        study->fullDepth = 5;

        // A broken zone's muted line ends in the middle of the bar that first
        // traded beyond it.
        FlowStopZone broken = stopZone(true, 200'050, {40}, FlowStopZone::State::broken);
        broken.takenAt = 70;
        // Half of the 10 px slot is added to reach the middle of bar 70.
        const double a = l.viewport.x(double(t0 + 70 * tf)) + 5;
        image = with({}, {}, {broken});
        QVERIFY(differs(image, before, QRect(int(a) - 9, yL, 8, 1)));
        QVERIFY(!differs(image, before, QRect(int(a) + 1, yL - 1, int(t - a) - 2, 3)));
        bool mutedLine = false;
        for (int x = int(a) - 9; x < int(a) - 1; ++x) {
            const QColor c = image.pixelColor(x, yL);
            // The muted ink has more blue than red, while gold has more red than blue, so the
            // comparison tells the two apart even where the line is blended with white.
            mutedLine = mutedLine || (c != Qt::white && c.blue() > c.red());
        }
        QVERIFY(mutedLine); // grey-blue, not gold
    }

    void extendsSetupBoxes()
    {
        using velk::order_flow::flowSetupExtent;
        const QRectF plot(0, 0, 600, 400);
        using Extent = std::optional<std::pair<double, double>>;
        // A setup with no end runs to 106 px past the last bar's x, 300 + 106 = 406. At 450 that
        // would be 556, and it is cut to 536, which is 64 px short of the plot's right edge.
        QCOMPARE(flowSetupExtent(100, std::nullopt, 300, 10, plot, 60), Extent(std::pair(100.0, 406.0)));
        QCOMPARE(flowSetupExtent(100, std::nullopt, 450, 10, plot, 60), Extent(std::pair(100.0, 536.0)));
        // A known end includes the whole bar it falls on: 200 + 10 = 210.
        QCOMPARE(flowSetupExtent(100, 200.0, 450, 10, plot, 60), Extent(std::pair(100.0, 210.0)));
        // Boxes wholly outside the plot give nothing. The last case starts inside it, at 540, but
        // the right limit of 536 is already behind it.
        QCOMPARE(flowSetupExtent(700, std::nullopt, 800, 10, plot, 60), Extent());
        QCOMPARE(flowSetupExtent(-300, -200.0, 800, 10, plot, 60), Extent());
        QCOMPARE(flowSetupExtent(540, std::nullopt, 800, 10, plot, 60), Extent());
    }

    void drawsTheSecondTargetOnlyWhenApart()
    {
        Scene scene;
        scene.bar(t0);
        auto study = flatStudy(40);
        velk::order_flow::FlowSetup setup;
        setup.bar = 20;
        setup.sell = true;
        setup.entry = 200'070;
        setup.stop = 200'080;
        setup.targets = {200'050, 200'030};
        study->setups = {setup};
        // The last setup is a copy of its own, so the changed target has to be written to both
        // places below.
        study->lastSetup = setup;
        scene.settings.setups = true;
        const auto frame = scene.priced(QSizeF(900, 400), t0 + 39 * tf, 10);
        frame->hunt = study;
        const FlowLayout& l = frame->layout;
        const double x0 = l.viewport.x(double(t0 + 20 * tf));
        const QRect below(int(x0), int(l.y(200'030)) - 1, 30, 3);
        QVERIFY(inked(render(FlowPainter(frame), QSize(900, 400)), below));
        // 3 px from the first target: no dashed line.
        setup.targets[1] = setup.targets[0] - 3 / (l.plot.height() / (l.high - l.low));
        study->setups = {setup};
        study->lastSetup = setup;
        const QImage close = render(FlowPainter(frame), QSize(900, 400));
        QVERIFY(!inked(close, QRect(int(x0), int(l.y(setup.targets[1])) - 1, 30, 3)));
    }

    void labelsStrongLevels()
    {
        const QRectF plot(0, 0, 600, 400);
        using Rows = std::vector<std::optional<double>>;
        // The text sits 3 px below its level, 100 to 103. The second level is 10 px from the first
        // and gets no label; the third is far enough away.
        QCOMPARE(velk::order_flow::flowStrongLabelRows({100, 110, 130}, plot), (Rows{103, std::nullopt, 133}));
        // Levels outside the plot keep a label at its edge, no higher than 22 and no lower than
        // 400 - 14 = 386.
        QCOMPARE(velk::order_flow::flowStrongLabelRows({-50, 500}, plot), (Rows{22, 386}));
        FlowStrongLevel level;
        level.bull = true;
        // Timeframes are in seconds here: 900 is M15, 3600 is H1 and 14'400 is H4.
        level.confluenceTimeframes = {900, 3600};
        QCOMPARE(velk::order_flow::flowStrongLabel(level), QStringLiteral("Demand \u00B7 M15 / H1"));
        level.bull = false;
        level.confluenceTimeframes = {14'400};
        QCOMPARE(velk::order_flow::flowStrongLabel(level), QStringLiteral("Supply \u00B7 H4"));
    }

    void placesTheHuntCard_data()
    {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<bool>("high");
        QTest::addColumn<QRectF>("plot");
        QTest::addColumn<QRectF>("card");
        const QRectF plot(0, 0, 800, 500);
        // The card keeps 26 px to the side and 18 px above or below: 400 - 26 - 200 = 174 across
        // and 200 - 18 - 62 = 120 down. A high zone puts it above the box and a low zone below.
        QTest::newRow("left of the box, above it")
            << QRectF(400, 200, 40, 30) << true << plot << QRectF(174, 120, 200, 62);
        QTest::newRow("no room on the left") << QRectF(100, 200, 40, 30) << false << plot << QRectF(166, 248, 200, 62);
        // The left has no room and the right would end at 926, so the card is held 8 px before the
        // label edge: 740 - 8 - 200 = 532. Here it lies over the box's width.
        QTest::newRow("never past the label edge")
            << QRectF(150, 200, 550, 30) << false << plot << QRectF(532, 248, 200, 62);
        QTest::newRow("kept off the top") << QRectF(400, 50, 40, 30) << true << plot << QRectF(174, 30, 200, 62);
        QTest::newRow("kept off the bottom") << QRectF(400, 440, 40, 40) << false << plot << QRectF(174, 408, 200, 62);
        // Keeping 30 px off both edges would need a top of at least 30 and at most 100 - 62 - 30 =
        // 8. The upper limit of the plot wins and the card starts at 30.
        QTest::newRow("a low plot") << QRectF(400, 40, 40, 20) << false << QRectF(0, 0, 800, 100)
                                    << QRectF(174, 30, 200, 62);
    }
    void placesTheHuntCard()
    {
        QFETCH(QRectF, box);
        QFETCH(bool, high);
        QFETCH(QRectF, plot);
        QFETCH(QRectF, card);
        const auto placed = velk::order_flow::flowPlaceHuntCard(box, 200, high, plot, 740);
        QCOMPARE(placed.card, card);
        // The connector leaves the card's facing side at its middle and ends
        // on the box's facing side 8 px inside its extreme edge.
        QCOMPARE(placed.connector.front().y(), card.top() + 31);
        // The side is worked out from the placed card, so the over-wide box, where the card is not
        // wholly to its left, counts as a card on the right.
        const bool left = card.right() <= box.left();
        QCOMPARE(placed.connector.front().x(), left ? card.right() : card.left());
        QCOMPARE(placed.connector.back(), QPointF(left ? box.left() : box.right(),
                                                  high ? box.top() + 8 : box.bottom() - 8));
        // The bend lies 9 px outside the box, so the line arrives at the box level and not at a
        // slant.
        QCOMPARE(placed.connector[1].x(), left ? box.left() - 9 : box.right() + 9);
    }

    void movesCrowdedZoneLabels()
    {
        using velk::order_flow::flowZoneLabelLeft;
        // The numbers are the zone's start, its height and the label edge. The label normally
        // starts at 638, 102 px before the edge.
        QCOMPARE(flowZoneLabelLeft(100, 200, 740, {}, 0), std::optional<double>(638));
        // A label 15 px away is too close, so this one moves 190 px left to 448; one 19 px away is
        // no obstacle.
        QCOMPARE(flowZoneLabelLeft(100, 200, 740, {185}, 0), std::optional<double>(448));
        QCOMPARE(flowZoneLabelLeft(100, 200, 740, {181}, 0), std::optional<double>(638));
        // Moved to 448 the label would lie before its zone starts at 560, so it is left out. In
        // the next line even the normal place is before the start at 735.
        QCOMPARE(flowZoneLabelLeft(560, 200, 740, {200}, 0), std::optional<double>());
        QCOMPARE(flowZoneLabelLeft(735, 200, 740, {}, 0), std::optional<double>());
    }

    void writesTheHuntCard()
    {
        FlowStopZone zone = stopZone(true, 234'560, {3, 7}, FlowStopZone::State::hunting);
        // Two zones are grouped, so one more than the zone itself is named on the card.
        zone.groupSize = 2;
        zone.beyond = 85;
        zone.burst = 3.2;
        zone.takenAt = 10;
        const Json message{{"instrument", Json{{"tickSize", "0.01"}}}};
        auto lines = velk::order_flow::flowHuntCardLines(zone, &message, tf);
        QCOMPARE(lines[0], QStringLiteral("HUNT IN PROGRESS"));
        QCOMPARE(lines[1], QStringLiteral("Buy stops above 2345.60 \u00B7 2 highs + 1 more"));
        QCOMPARE(lines[2], QStringLiteral("0.85 beyond \u00B7 burst 3.2\u00D7 usual"));
        // Bars 10 to 18 are nine bars with both ends counted, and nine times 5 s gives the 45 s on
        // the card.
        zone.backAt = 18;
        zone.state = FlowStopZone::State::complete;
        lines = velk::order_flow::flowHuntCardLines(zone, &message, tf);
        QCOMPARE(lines[0], QStringLiteral("HUNT COMPLETE"));
        QCOMPARE(lines[2], QStringLiteral("0.85 beyond \u00B7 burst 3.2\u00D7 usual \u00B7 back inside in 45 s"));
    }

    // Both legends belong at the plot's bottom left: the heat legend stands
    // above the hunt legend's rows instead of covering them.
    void theHeatLegendLeavesTheHuntLegendReadable()
    {
        Scene scene;
        scene.bar(t0);
        auto study = flatStudy(100);
        const auto paint = [&](bool heat) {
            // The labels are cleared for each picture, so the legend's title can only come from
            // the second one, which has the heat.
            FlowLabels::reset();
            auto frame = scene.priced(QSizeF(900, 400), t0 + 99 * tf, 10);
            frame->hunt = study;
            if (heat) {
                auto image = std::make_shared<velk::order_flow::FlowHeatImage>();
                // The image has a scale but no pixels. That is enough for the legend and leaves
                // the plot's background as it was.
                image->floorQuantity = 1;
                image->ceilingQuantity = 12;
                frame->heat = image;
            }
            const QRectF plot = frame->layout.plot;
            QImage drawn = render(FlowPainter(frame), QSize(900, 400));
            return std::pair{drawn, plot};
        };
        const auto [bare, plot] = paint(false);
        const auto [withHeat, samePlot] = paint(true);
        QVERIFY(drawnKey(QStringLiteral("RESTING SIZE  \u00B7  XAU"), muted, 8));
        // The strip of the hunt legend's row at the plot's bottom left. The heat legend must not
        // change a single pixel in it.
        const QRect row(int(plot.left()), int(plot.bottom() - 20), 360, 16);
        QCOMPARE(withHeat.copy(row), bare.copy(row));
        // The box itself is drawn above the row.
        QVERIFY(withHeat.copy(row.translated(0, -28)) != bare.copy(row.translated(0, -28)));
    }

    void labelsTheHuntByPlotWidth()
    {
        Scene scene;
        scene.bar(t0);
        auto study = flatStudy(100);
        FlowStopZone zone = stopZone(true, 200'050, {40});
        zone.state = FlowStopZone::State::complete;
        zone.takenAt = 80;
        zone.backAt = 84;
        study->complete = {zone};
        // The card describes this copy, while the flags come from the list of complete hunts. The
        // zone with the card is left without a flag so that it is not named twice.
        study->lastComplete = zone;
        const QColor gold = velk::order_flow::flowTowardBlack(QColor::fromRgba(0xFFE8B04A), 0.38);
        const auto paintAt = [&](double width, qint64 rightAt) {
            FlowLabels::reset();
            auto frame = scene.priced(QSizeF(width, 400), rightAt, 10);
            frame->hunt = study;
            return render(FlowPainter(frame), QSize(int(width), 400));
        };
        paintAt(900, t0 + 99 * tf);
        QVERIFY(drawnKey(QStringLiteral("HUNT COMPLETE"), strong, 9.5, 700));
        QVERIFY(!drawnKey(QStringLiteral("Hunt complete"), gold, 10, 600)); // the card's zone has no flag
        FlowStopZone other = stopZone(true, 200'070, {50}, FlowStopZone::State::complete);
        // The second hunt has no return bar; it still gets a flag, since it is complete and the
        // card is not about it.
        other.takenAt = 85;
        study->complete.push_back(other);
        paintAt(900, t0 + 99 * tf);
        QVERIFY(drawnKey(QStringLiteral("Hunt complete"), gold, 10, 600));
        QVERIFY(drawnKey(QStringLiteral("STOP ZONES"), muted, 9.5, 600));
        // A pane of 560 px has a plot of 496, where neither the card nor the legend is written.
        paintAt(560, t0 + 99 * tf); // a plot under 520 px: the box without its card
        QVERIFY(!drawnKey(QStringLiteral("HUNT COMPLETE"), strong, 9.5, 700));
        QVERIFY(!drawnKey(QStringLiteral("STOP ZONES"), muted, 9.5, 600));
        // Scrolled so far that the hunt's first bar is left of the plot.
        paintAt(900, t0 + 99 * tf + 200 * tf);
        QVERIFY(!drawnKey(QStringLiteral("HUNT COMPLETE"), strong, 9.5, 700));
    }

    void readsOutTheHoveredBar()
    {
        Scene scene;
        scene.bar(t0);
        scene.bar(t0 + tf, 200'000, 201'000, QStringLiteral("unavailable"));
        // The painter is given the address of this object, so it has to live longer than the
        // painters made below.
        FlowHoverTime hover;
        const auto frame = scene.frame(QSizeF(900, 300), t0 + 10 * tf, 10);
        const auto texts = [&](const FlowCrosshairPainter& painter) {
            QStringList list;
            for (const auto& entry : painter.readout()) {
                list.append(entry.text);
            }
            return list;
        };
        // An empty slot: the newest priced bar.
        hover.setValue(double(t0 + 5 * tf + 100));
        QCOMPARE(texts(FlowCrosshairPainter(frame, &hover)),
                 QStringLiteral("Gold \u00B7 5s|1 Jan 00:00:00|O 2000.00|H 2010.00|L 2000.00|C 2010.00|Vol 8.00|\u0394 2.00|CVD 0")
                     .split(QLatin1Char('|')));
        // The last millisecond of the slot still belongs to its bar. That bar is unavailable,
        // which is said plainly, with no fallback to another bar.
        hover.setValue(double(t0 + tf + 4999));
        QCOMPARE(texts(FlowCrosshairPainter(frame, &hover)),
                 QStringLiteral("Gold \u00B7 5s|1 Jan 00:00:05|No recorded data").split(QLatin1Char('|')));
        // The flag is copied into a frame when it is made, so the check below builds a new one. An
        // extra pane leaves out the time, the volume and the CVD.
        scene.secondary = true;
        hover.setValue(double(t0));
        QCOMPARE(texts(FlowCrosshairPainter(scene.frame(QSizeF(900, 300), t0 + 10 * tf, 10), &hover)),
                 QStringLiteral("Gold \u00B7 5s|O 2000.00|H 2010.00|L 2000.00|C 2010.00|\u0394 2.00").split(QLatin1Char('|')));
    }

    void hintsTheNearestBubbleElseTheDepth()
    {
        Scene scene;
        FlowBar bar;
        bar.at = t0;
        bar.open = bar.low = 200'000;
        bar.high = bar.close = 201'000;
        bar.bubbles.push_back(FlowBubble{t0 + 1000, 200'500, 2500, true});
        scene.series.bars[t0] = std::make_shared<const FlowBar>(bar);
        scene.series.heatSpan = 1000;
        scene.series.heatGroup = 10;
        scene.settings.bubbles = true;
        FlowHoverTime hover;
        hover.setValue(double(t0 + 1000));
        auto frame = scene.frame(QSizeF(400, 300), t0 + 10 * tf, 10);
        const velk::order_flow::FlowViewport& v = frame->layout.viewport;
        // A bubble sits half of max(tf / 8, 100 ms) after its time.
        const QPointF centre(v.x(t0 + 1000 + 312.5), frame->layout.y(200'500.5));
        // The hint reaches just under 15 px from a bubble's centre: 14.9 px finds it and 15 px
        // does not.
        frame->pointer = centre + QPointF(14.9, 0);
        QCOMPARE(FlowCrosshairPainter(frame, &hover).hint(), std::optional<QString>(QStringLiteral("Buy \u2191 2.50 XAU at 2005.00")));
        // 15 px away, and no column in force: no hint.
        frame->pointer = centre + QPointF(15, 0);
        QCOMPARE(FlowCrosshairPainter(frame, &hover).hint(), std::nullopt);
        QByteArray bytes(200, char(108)); // 1 XAU a row
        // 200 rows of 10 ticks from 199'500 reach 201'500, so the pointer's price is inside the
        // column. The pointer has not moved, so this hint comes from the depth alone.
        scene.series.heat[t0] = FlowHeatColumn{t0, 199'500, bytes};
        QCOMPARE(FlowCrosshairPainter(frame, &hover).hint(), std::optional<QString>(QStringLiteral("Resting 1.00 XAU")));
    }

    void drawsTheLinesUpToTheRightEdge()
    {
        Scene scene;
        scene.bar(t0);
        FlowHoverTime hover;
        const auto frame = scene.frame(QSizeF(400, 300), t0 + 10 * tf, 10);
        // The hovered slot begins exactly at the right edge and its middle lies 5 px beyond the
        // plot. The line is still drawn there, which makes the edge itself part of the range; one
        // millisecond later it is not.
        hover.setValue(double(t0 + 10 * tf));
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        // The crosshair is painted by itself on plain white, so any ink in the strip is its own.
        image.fill(Qt::white);
        {
            QPainter p(&image);
            FlowCrosshairPainter(frame, &hover).paint(p, image.size());
        }
        // The slot starting at rightAt is half past the edge; its line is at x = right + 5.
        QVERIFY(inked(image, QRect(int(frame->layout.plot.right()) + 4, 100, 3, 1)));
        hover.setValue(double(t0 + 10 * tf + 1));
        image.fill(Qt::white);
        {
            QPainter p(&image);
            FlowCrosshairPainter(frame, &hover).paint(p, image.size());
        }
        QVERIFY(!inked(image, QRect(int(frame->layout.plot.right()) + 4, 100, 3, 1)));
    }
};

} // namespace

VELK_TEST_MAIN(TestFlowPainter)

#include "test_flow_painter.moc"
