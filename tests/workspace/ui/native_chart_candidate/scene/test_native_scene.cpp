/*
 * Renders chart scenes, crosshair rules and live strokes with known inputs and checks pixels,
 * texts and repaint decisions. Most scene tests take one path: a fixture builds a frame around its
 * own camera, clock and crosshair, the test adjusts the appearance or drawings, a renderer paints
 * into a transparent image, and the renderer's geometry says which pixels to sample. Expected
 * positions come from that geometry, so they follow the layout, while colours and offsets are
 * written out. The repaint tests show real widgets instead and compare paint counters before and
 * after a change. Frames point into the fixture, so it has to outlive them.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/drawings/drawing_edit.h"
#include "workspace/core/native_chart/series/chart_time.h"
#include "workspace/ui/native_chart_appearance_painter/native_chart_appearance_painter.h"
#include "workspace/ui/native_chart_candidate/scene/native_live_stroke.h"
#include "workspace/ui/native_chart_candidate/scene/native_scene.h"
#include "workspace/ui/native_drawing_style/native_drawing_style.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtTest>
#include <limits>
#include <memory>

using namespace velk::ui;
using namespace Qt::StringLiterals;
using velk::Json;
using velk::workspace::Bar;
using velk::workspace::BarList;
using velk::workspace::NativeAnchor;
using velk::workspace::NativeChartAppearance;
using velk::workspace::NativeDrawing;
using velk::workspace::NativeDrawingOptions;
using velk::workspace::NativeDrawingRef;
using velk::workspace::NativePlanSide;
using velk::workspace::NativePositionPlan;

namespace {

// Seconds since the epoch, 2023-11-14 22:13:20 UTC. Bar n of a default list starts at this value
// plus 300 * n, which is how the tests below turn bar numbers into anchor times.
constexpr double sceneStart = 1'700'000'000;

// Five-minute bars swinging between 40 and 60.
BarList sceneBars(int count, double start = sceneStart, double step = 300)
{
    // Each close uses the sine of i + 1, which is the next bar's open, so the series has no gaps.
    // Opens and closes stay within 42 to 58 and the half-point wicks widen that to 41.5 to 58.5;
    // the tests pick drawing prices inside this range so that they land in the plot.
    BarList bars;
    for (int i = 0; i < count; ++i) {
        const double open = 50 + 8 * std::sin(i / 9.0);
        const double close = 50 + 8 * std::sin((i + 1) / 9.0);
        bars.append(Bar(start + step * i, open, std::max(open, close) + 0.5, std::min(open, close) - 0.5, close,
                        100 + i));
    }
    return bars;
}

// Settings are taken by value and completed here, so a caller passes just the keys it cares about.
std::shared_ptr<const NativeChartAppearance> sceneAppearance(bool dark = true, Json settings = Json::object())
{
    // Written after the caller's settings and so overrides a time zone among them. Fixing it to
    // UTC keeps axis texts the same on every machine.
    settings["timezone"] = "Etc/UTC";
    return std::make_shared<const NativeChartAppearance>(NativeChartAppearance(settings).forRendering(dark));
}

// The chart view's side of a scene: camera, clock and crosshair.
struct SceneFixture {
    // The frames built below hold plain pointers to these three members. The fixture must
    // therefore stay alive and in place while a frame, renderer or layer made from it is in use,
    // and all frames of one fixture share one camera.
    NativeView view;
    NativeChartClock clock{QDateTime::fromSecsSinceEpoch(qint64(sceneStart) + 86'400, Qt::UTC)};
    NativeCrosshairPoint crosshair;
    QSizeF size{800, 500};

    // Gives a frame that is still mutable, so a test can replace its appearance, drawings or plan.
    // Calling it again updates the shared view and thereby also affects frames made earlier.
    std::shared_ptr<NativeSceneFrame> frame(BarList bars, bool dark = true)
    {
        // The size has to be read before the list is moved into the frame two lines on; afterwards
        // it would no longer be the caller's count.
        view.update(bars.size(), 100, 0, false);
        auto f = std::make_shared<NativeSceneFrame>();
        f->bars = std::move(bars);
        f->view = &view;
        f->size = size;
        f->dark = dark;
        f->appearance = sceneAppearance(dark);
        f->now = &clock;
        f->crosshair = &crosshair;
        f->timeframe = u"M5"_s;
        f->instrument = u"XAU_USD"_s;
        f->precision = 2;
        return f;
    }

    QImage render(NativeSceneRenderer& renderer)
    {
        QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        // Starting from transparent pixels lets the tests tell what the scene painted: an alpha of
        // 255 can only come from the renderer.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.paint(painter, size);
        return image;
    }
};

// Counts the pixels of `area` whose colour lies within `tolerance` of `colour`. Unpremultiplying
// first compares a translucent pixel by its own colour and not by one darkened by its alpha. The
// area is not clipped to the image, so callers keep it inside.
int sceneCount(const QImage& image, QRgb colour, QRect area, int tolerance = 12)
{
    int count = 0;
    // QRect's bottom and right are the last row and column inside the rectangle, hence `<=`; a
    // rectangle one pixel high still gets its one row.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (velk::testing::nearColour(qUnpremultiply(image.pixel(x, y)), colour, tolerance)) {
                ++count;
            }
        }
    }
    return count;
}


// Whether `image` shows the whole text `label`, uncut, at `topLeft`, laid out
// as the scene lays out axis texts: the pixels that differ from the row's
// background (taken just right of the text) are where the text's own glyphs
// are.
bool sceneShowsLabel(const QImage& image, const QString& label, QPointF topLeft, double size, QRgb ink)
{
    // The text is laid out through the drawing text helper and painted alone on a transparent
    // image, so the alpha of the reference tells exactly where glyphs belong.
    const NativeTextBlock block = nativeDrawingText(label, QColor::fromRgba(ink), size, 1'000);
    QImage reference(image.size(), QImage::Format_ARGB32_Premultiplied);
    reference.fill(Qt::transparent);
    {
        QPainter painter(&reference);
        block.paint(painter, topLeft);
    }
    // The two extra pixels on each side catch a text that is shifted or longer than expected; the
    // intersection keeps the scan inside the image for labels at an edge.
    const QRect area = QRectF(topLeft, block.size()).toAlignedRect().adjusted(-2, -2, 2, 2).intersected(image.rect());
    int wrong = 0;
    int glyphs = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Sampled anew for each row, so a background that changes from top to bottom does not
        // count as text. The column is held to the last one of the image when the label ends near
        // the right edge.
        const QRgb background = image.pixel(std::min(area.right() + 4, image.width() - 1), y);
        for (int x = area.left(); x <= area.right(); ++x) {
            const bool shown = !velk::testing::nearColour(image.pixel(x, y), background, 24);
            // Only pixels with a reference alpha above 48 have to be inked. Fainter glyph edges
            // may look like the background without being counted as wrong.
            const bool expected = qAlpha(reference.pixel(x, y)) > 24 * 2;
            glyphs += expected ? 1 : 0;
            // Together the two sums count a pixel once when what is shown differs from what is
            // expected: the first handles pixels the reference touches, the second ink where the
            // reference has none.
            wrong += shown != expected && qAlpha(reference.pixel(x, y)) != 0 ? 1 : 0;
            wrong += shown && qAlpha(reference.pixel(x, y)) == 0 ? 1 : 0;
        }
    }
    // The lower bound keeps an empty or nearly empty reference from passing. The upper one leaves
    // room for blending differences: 80 glyph pixels allow 20 wrong ones.
    return glyphs > 10 && wrong <= glyphs / 4;
}

} // namespace

// Qt Test runs each private slot as a test; one whose name ends in `_data` instead supplies the
// rows for the slot of the same name, which then runs once per row and reads its values with
// QFETCH.
class TestNativeScene : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void framePaintsAndSaves()
    {
        SceneFixture fixture;
        auto frame = fixture.frame(sceneBars(300));
        NativeDrawingOptions options;
        options.color = u"#f5a623"_s;
        // The time of bar 220. With 300 seconds a bar, the trend line ends 20 bars later at bar
        // 240, and the long position spans bars 250 to 270, all within the 300 bars of the frame.
        const double t0 = sceneStart + 300 * 220;
        frame->drawings = {
            NativeDrawing::create(u"trend"_s, u"trend_line"_s, {NativeAnchor(t0, 45), NativeAnchor(t0 + 6000, 56)},
                                  options),
            NativeDrawing::create(u"long"_s, u"long_position"_s,
                                  {NativeAnchor(t0 + 9000, 50), NativeAnchor(t0 + 15000, 47),
                                   NativeAnchor(t0 + 15000, 56)}),
        };
        frame->selectedId = u"long"_s;
        frame->positionPlan = std::make_shared<const NativePositionPlan>(NativePlanSide::long_, 50, 48, 56);
        NativeSceneRenderer renderer(frame);
        const QImage image = fixture.render(renderer);
        velk::testing::saveScreenshot(image, u"scene_frame"_s);
        // Candles in the plot, the plan between 0.34 w and 0.73 w.
        const auto g = renderer.geometry();
        // Halfway between entry and target, so the samples lie inside the plan's upper zone and
        // away from its level lines.
        const int planY = int((g->y(50) + g->y(56)) / 2);
        const QRgb tp = qRgb(0x00, 0x7F, 0x73);
        // Four pixels, from six to three left of the plan's start, must not carry the target
        // colour. The wide tolerance of 60 would also catch a blended shade of it.
        QCOMPARE(sceneCount(image, tp, QRect(int(0.34 * g->plotWidth()) - 6, planY, 4, 1), 60), 0);
        QVERIFY(qAlpha(image.pixel(int(0.5 * g->plotWidth()), planY)) == 255);
        QCOMPARE(renderer.statusText(renderer.statusBarIndex(*g, 300, std::nullopt)).startsWith(u"XAU_USD · O "_s),
                 true);
    }

    void statusLineFollowsTheCrosshair()
    {
        SceneFixture fixture;
        auto frame = fixture.frame(sceneBars(300));
        NativeSceneRenderer renderer(frame);
        const auto g = renderer.geometry();
        // Without a crosshair the status line describes the last bar: 300 bars give index 299.
        QCOMPARE(NativeSceneRenderer::statusBarIndex(*g, 300, std::nullopt), qsizetype(299));
        // Takes the x that the geometry gives for bar 250 and expects the lookup to lead back to
        // the same bar.
        const double x = g->xIndex(250);
        QCOMPARE(NativeSceneRenderer::statusBarIndex(*g, 300, QPointF(x, 10)), qsizetype(250));
        // Positions far past either side are held to the last or first bar, so the index can be
        // used on the list directly.
        QCOMPARE(NativeSceneRenderer::statusBarIndex(*g, 300, QPointF(g->plotWidth() * 5, 10)), qsizetype(299));
        QCOMPARE(NativeSceneRenderer::statusBarIndex(*g, 300, QPointF(-1e6, 10)), qsizetype(0));
        const QString text = renderer.statusText(250);
        const Bar& bar = frame->bars[250];
        // The expected text is built with the renderer's own price formatting, so this checks
        // which fields appear, their order and the double spaces between them, not the number of
        // decimals.
        QVERIFY2(text.contains(u"O "_s + renderer.priceText(bar.open()) + u"  H "_s + renderer.priceText(bar.high())
                               + u"  L "_s + renderer.priceText(bar.low()) + u"  C "_s
                               + renderer.priceText(bar.close())),
                 qPrintable(text));
        QVERIFY(text.startsWith(u"XAU_USD · "_s));
    }

    void noBarsStillPaintsTheFrame()
    {
        SceneFixture fixture;
        NativeSceneRenderer renderer(fixture.frame({}));
        const QImage image = fixture.render(renderer);
        // The background covers the pane and the axis texts are drawn.
        QCOMPARE(qAlpha(image.pixel(5, 5)), 255);
        // Taken from the plot's corner and used as the reference for the strip right of the plot;
        // every pixel there that differs counts towards the axis texts.
        const QRgb background = image.pixel(5, 5);
        int texts = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = int(renderer.geometry()->plotWidth()) + 2; x < image.width(); ++x) {
                texts += image.pixel(x, y) != background ? 1 : 0;
            }
        }
        QVERIFY(texts > 50);
    }

    void priceRows_data()
    {
        // The first two heights give more ticks than the seven rows allowed, so both expect 7. The
        // last is so low that only one tick fits.
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("rows");
        // Tall enough for 13 ticks; for about 9; for one.
        QTest::newRow("thirteen ticks") << 900.0 << 7;
        QTest::newRow("nine ticks") << 300.0 << 7;
        QTest::newRow("one tick") << 70.0 << 1;
    }

    // At most seven price rows, from the top edge to the bottom edge; a
    // single row sits at half height.
    void priceRows()
    {
        QFETCH(double, height);
        QFETCH(int, rows);
        SceneFixture fixture;
        fixture.size = QSizeF(600, height);
        // A frame without bars has no candles, so nothing but grid rows crosses the scanned
        // column.
        auto frame = fixture.frame({});
        // Solid, fully opaque rows on a background without gradient make each row stand out from
        // one single background colour.
        frame->appearance = sceneAppearance(true, Json{{"grid", "horizontal"}, {"gridOpacity", 1},
                                                       {"horizontalGridStyle", "solid"}, {"gradient", false}});
        NativeSceneRenderer renderer(frame);
        const QImage image = fixture.render(renderer);
        const auto g = renderer.geometry();
        // Checks the premise first: unless the geometry really offers more than seven ticks,
        // finding seven rows would not show that the count is capped.
        if (rows == 7) {
            QVERIFY(g->metrics().priceTicks > 7);
        } else {
            QCOMPARE(g->metrics().priceTicks, 1);
        }
        // The rows down one column of the plot, away from the watermark:
        // runs of pixels that differ from the background between rows.
        const double h = g->plotHeight();
        const int column = int(g->plotLeft() + g->plotWidth() / 10);
        // A quarter of the height is free of rows in either case. Seven rows lie h/6 apart, so h/4
        // falls midway between the rows at h/6 and h/3, and a single row lies at h/2.
        const QRgb background = image.pixel(column, int(h / 4));
        QList<int> found;
        // Runs one pixel past the plot's height because the last row lies on the bottom edge
        // itself.
        for (int y = 0; y <= int(h) + 1; ++y) {
            const bool line = !velk::testing::nearColour(image.pixel(column, y), background, 6);
            // Line pixels at most two apart belong to one row. The entry moves on to the latest of
            // them, so a row covering y = 10 and y = 11 is stored once, as 11.
            if (line && (found.isEmpty() || y - found.last() > 2)) {
                found.append(y);
            } else if (line) {
                found.last() = y;
            }
        }
        QCOMPARE(found.size(), rows);
        if (rows == 1) {
            QVERIFY(std::abs(found.first() - h / 2) <= 1.5);
        } else {
            QVERIFY(found.first() <= 1);
            QVERIFY(std::abs(found.last() - h) <= 1.5);
            // Index 3 is the middle one of seven, at 3 * h/6 = h/2, which shows that the rows are
            // evenly spread and not merely seven in number.
            QVERIFY(std::abs(found[3] - h / 2) <= 1.5);
        }
    }

    void timeTexts_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("step");
        QTest::addColumn<bool>("dates");
        QTest::addColumn<bool>("year");
        // 2023-12-28 00:00 UTC.
        const double december = 1'703'721'600;
        // One hundred hourly bars cover 99 * 3,600 = 356,400 seconds, from 28 December 00:00 to 1
        // January 03:00. Twenty days earlier the same span ends on 12 December. At 300 seconds a
        // bar it is 29,700 seconds, a little over eight hours.
        QTest::newRow("days into January") << december << 3'600.0 << true << true;
        QTest::newRow("days within December") << december - 86'400 * 20 << 3'600.0 << true << false;
        QTest::newRow("hours") << december << 300.0 << false << false;
    }

    // Visible bars spanning a day or more give dates, with the year when they
    // run from one year into the next; a shorter span gives times.
    void timeTexts()
    {
        QFETCH(double, start);
        QFETCH(double, step);
        QFETCH(bool, dates);
        QFETCH(bool, year);
        SceneFixture fixture;
        auto frame = fixture.frame(sceneBars(100, start, step));
        frame->appearance =
            sceneAppearance(true, Json{{"gradient", false}, {"dateFormat", "legacy"}, {"dayOfWeekLabels", false}});
        NativeSceneRenderer renderer(frame);
        const QImage image = fixture.render(renderer);
        const auto g = renderer.geometry();
        const NativeChartAppearance& a = *frame->appearance;
        // Measured between the first and last visible bar, because `end()` is one past the last.
        // The check after it makes sure that the row's data really falls on the intended side of a
        // day.
        const double span = frame->bars[g->end() - 1].time() - frame->bars[g->start()].time();
        QCOMPARE(span >= 86'400, dates);
        const auto zone = velk::workspace::nativeChartResolveTimeZone(u"Etc/UTC"_s);
        const auto& m = g->metrics();
        const double w = g->plotWidth();
        const int columns = m.timeTicks;
        QVERIFY(columns > 1);
        // A middle column is tested since its text has neighbours on both sides. Columns run from
        // 0 to w, so with 6 of them i is 3 and x is 0.6 w.
        const int i = columns / 2;
        const double columnX = w * i / (columns - 1);
        const auto at = zone.atSeconds(g->time(columnX));
        using S = velk::workspace::NativeChartSetting;
        const double size = a.real(S::textSize);
        const QString label = dates ? velk::workspace::nativeChartFormatDate(at, a.flag(S::dayOfWeekLabels),
                                                                             a.text(S::dateFormat), year)
                                    : velk::workspace::nativeChartFormatTime(at, a.text(S::timeHours));
        // The text that would appear if the wrong rule were applied: the same date with the year
        // switched, or for a short span a date in place of the time.
        const QString other = dates ? velk::workspace::nativeChartFormatDate(at, a.flag(S::dayOfWeekLabels),
                                                                             a.text(S::dateFormat), !year)
                                    : velk::workspace::nativeChartFormatDate(at, false, a.text(S::dateFormat), false);
        // If both texts were equal, the two checks at the end would contradict each other.
        QVERIFY(label != other);
        // The label's box is centred on its column and then pushed inside the plot. The inner
        // maximum keeps the upper limit from going below zero, since std::clamp is undefined when
        // its limits are reversed.
        const double left = std::clamp(columnX - m.timeLabelWidth / 2, 0.0, std::max(w - m.timeLabelWidth, 0.0));
        const QPointF topLeft(g->plotLeft() + left, g->plotHeight() + 6);
        const QRgb ink = nativeChartColor(a.ink(true)).rgba();
        QVERIFY2(sceneShowsLabel(image, label, topLeft, size, ink), qPrintable(label));
        QVERIFY2(!sceneShowsLabel(image, other, topLeft, size, ink), qPrintable(other));
    }

    void planLabelsFollowShowLabels_data()
    {
        QTest::addColumn<bool>("showLabels");
        QTest::newRow("labels") << true;
        QTest::newRow("no labels") << false;
    }

    // The plan keeps its zones and lines without labels; with them it writes
    // its levels with two decimals.
    void planLabelsFollowShowLabels()
    {
        QFETCH(bool, showLabels);
        SceneFixture fixture;
        // Twenty bars at the right edge leave the plan's span clear.
        auto frame = fixture.frame(sceneBars(20));
        frame->appearance = sceneAppearance(true, Json{{"gradient", false}, {"grid", "none"}});
        NativeSceneRenderer bare(frame);
        // Rendered before the plan is set, because the frame is shared with the renderer and
        // changed right after. It serves as the picture without a plan that the level lines are
        // compared with.
        const QImage without = fixture.render(bare);
        // Risk is 52 - 50 = 2 and reward 58 - 52 = 6, which gives the ratio of 3.00 in the entry
        // label.
        frame->positionPlan = std::make_shared<const NativePositionPlan>(NativePlanSide::long_, 52, 50, 58);
        frame->showLabels = showLabels;
        NativeSceneRenderer renderer(frame);
        const QImage image = fixture.render(renderer);
        const auto g = renderer.geometry();
        const double left = g->plotLeft() + 0.34 * g->plotWidth();
        const QList<std::pair<QString, double>> labels{
            {u"SL 50.00"_s, 50}, {u"TP 58.00"_s, 58}, {u"Entry 52.00 · R:R 3.00"_s, 52}};
        for (const auto& [label, price] : labels) {
            const QColor colour = price == 50 ? QColor(0xBD, 0x34, 0x53)
                                : price == 58 ? QColor(0x00, 0x7F, 0x73)
                                              : QColor(Qt::white);
            // Each label begins five pixels right of the plan's left edge and three below its
            // level. One comparison serves both rows: found when labels are on, not found when
            // they are off.
            QCOMPARE(sceneShowsLabel(image, label, {left + 5, g->y(price) + 3}, 10, colour.rgba()), showLabels);
            // The level's line is there either way.
            const int x = int(g->plotLeft() + 0.6 * g->plotWidth());
            // Sampled at 0.6 of the plot's width, inside the plan's span of 0.34 to 0.73.
            const int y = int(std::round(g->y(price)));
            QVERIFY(image.pixel(x, y) != without.pixel(x, y));
        }
    }

    void unpaintableGeometryLeavesTheBackground()
    {
        SceneFixture fixture;
        BarList bars = sceneBars(50);
        // Follows the series in time, but with a high and close of 1e16 against a low of 40, so
        // the price range becomes too large for a usable scale.
        bars.append(Bar(sceneStart + 300 * 50, 50, 1e16, 40, 1e16, 1));
        NativeSceneRenderer renderer(fixture.frame(bars));
        QImage image(fixture.size.toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The fixture's `render` is not used because the painter has to be examined after the
        // paint. The shift gives it a transform other than the default, so one that is reset and
        // not restored is noticed.
        painter.translate(3, 0);
        renderer.paint(painter, fixture.size);
        // The painter's state is as it was, and only the flat background is there.
        QCOMPARE(painter.worldTransform(), QTransform::fromTranslate(3, 0));
        QVERIFY(!painter.hasClipping());
        painter.end();
        // Three points far apart, one of them near the bottom right corner where axis texts would
        // be, must share one opaque colour.
        const QRgb background = image.pixel(400, 250);
        QCOMPARE(qAlpha(background), 255);
        QCOMPARE(image.pixel(100, 100), background);
        QCOMPARE(image.pixel(790, 480), background);
    }

    void drawingLayer()
    {
        SceneFixture fixture;
        auto frame = fixture.frame(sceneBars(300), false);
        frame->appearance = sceneAppearance(false, Json{{"background", "#FFFFFF"}, {"gradient", false}});
        // Bar 230; the lines end 9,000 seconds or 30 bars later, at bar 260.
        const double t0 = sceneStart + 300 * 230;
        NativeDrawingOptions white;
        white.color = u"#FFFFFF"_s;
        white.lineWidth = 4;
        NativeDrawingOptions hidden;
        hidden.visible = false;
        frame->drawings = {
            NativeDrawing::create(u"white"_s, u"trend_line"_s, {NativeAnchor(t0, 44), NativeAnchor(t0 + 9000, 44)},
                                  white),
            NativeDrawing::create(u"hidden"_s, u"trend_line"_s, {NativeAnchor(t0, 56), NativeAnchor(t0 + 9000, 56)},
                                  hidden),
        };
        // Selecting the hidden drawing makes the test stricter: selection alone must not bring out
        // its handles.
        frame->selectedId = u"hidden"_s;
        NativeSceneRenderer renderer(frame);
        const QImage image = fixture.render(renderer);
        velk::testing::saveScreenshot(image, u"scene_white_canvas"_s);
        const auto g = renderer.geometry();
        // The white line on the white canvas is drawn in #111820.
        const int lineY = int(g->y(44));
        const int middle = int((g->x(t0) + g->x(t0 + 9000)) / 2 + g->plotLeft());
        QVERIFY(sceneCount(image, qRgb(0x11, 0x18, 0x20), QRect(middle - 3, lineY - 1, 6, 3), 40) > 0);
        // The hidden drawing has neither line nor handles.
        const int hiddenY = int(g->y(56));
        QCOMPARE(sceneCount(image, qRgb(0x56, 0x79, 0xEF), QRect(middle - 40, hiddenY - 8, 80, 16), 40), 0);
        QCOMPARE(sceneCount(image, qRgb(0x19, 0x23, 0x2D), QRect(int(g->x(t0)) - 8, hiddenY - 8, 16, 16), 10), 0);
    }

    // A dashed polygon starts its pattern at its first point; a highlighter
    // ends round where a polyline over the same points ends flat.
    void dashesAndEnds()
    {
        SceneFixture fixture;
        auto frame = fixture.frame(sceneBars(300), false);
        frame->appearance = sceneAppearance(false, Json { { "background", "#FFFFFF" }, { "gradient", false } });
        const double t0 = sceneStart + 300 * 225;
        const double t1 = t0 + 300 * 30;
        NativeDrawingOptions dashed;
        dashed.color = u"#C03030"_s;
        dashed.lineWidth = 2;
        dashed.dashed = true;
        // Without a fill, the gaps in the outline show the white canvas and can be told from the
        // dashes.
        dashed.fillOpacity = 0;
        NativeDrawingOptions ink;
        ink.color = u"#C03030"_s;
        ink.lineWidth = 6;
        // Three points at one price form a straight level line, so its end is shaped by the cap
        // alone and not by a slope. The copy at 42 gives the polyline the same times.
        const QList<NativeAnchor> stroke { NativeAnchor(t0, 45), NativeAnchor(t0 + 4500, 45), NativeAnchor(t1, 45) };
        QList<NativeAnchor> lower;
        for (const NativeAnchor& anchor : stroke) {
            lower.append(NativeAnchor(anchor.time(), 42));
        }
        frame->drawings = {
            NativeDrawing::create(u"box"_s, u"rectangle"_s, { NativeAnchor(t0, 56), NativeAnchor(t1, 50) }, dashed),
            NativeDrawing::create(u"marker"_s, u"highlighter"_s, stroke, ink),
            NativeDrawing::create(u"line"_s, u"polyline"_s, lower, ink),
        };
        NativeSceneRenderer renderer(frame);
        const QImage image = fixture.render(renderer);
        velk::testing::saveScreenshot(image, u"scene_dashes_and_ends"_s);
        const auto g = renderer.geometry();
        const auto inked = [&](double x, double y) {
            return !velk::testing::nearColour(
                qUnpremultiply(image.pixel(int(std::floor(x)), int(std::floor(y)))), qRgb(0xFF, 0xFF, 0xFF), 40);
        };
        const double left = g->x(t0) + g->plotLeft();
        const double top = g->y(56);
        // 6 px on from the first corner, then the 4 px gap, then on again.
        QVERIFY(inked(left + 3, top));
        QVERIFY(!inked(left + 8, top));
        QVERIFY(inked(left + 13, top));

        const double right = g->x(t1) + g->plotLeft();
        // At a width of 6 a round cap reaches 3 px past the last point, so the pixel 2 px beyond
        // is inked for the highlighter but stays white for the flat-ended polyline.
        QVERIFY(inked(right - 2, g->y(45)));
        QVERIFY(inked(right + 2, g->y(45)));
        QVERIFY(inked(right - 2, g->y(42)));
        QVERIFY(!inked(right + 2, g->y(42)));
    }

    // Fills, box outlines and lines that the scene lays down itself look as
    // the raster engine paints the drawing's primitives: a few levels apart
    // at most, and only where antialiased edges meet.
    void drawingsLookAsTheEnginePaintsThem()
    {
        SceneFixture fixture;
        auto frame = fixture.frame(sceneBars(300), false);
        frame->appearance = sceneAppearance(false, Json{{"background", "#FFFFFF"}, {"gradient", false}});
        NativeSceneRenderer bare(frame);
        // The scene without drawings is the base on which the expected drawings are painted, so
        // both pictures share the same candles, axes and background.
        QImage reference = fixture.render(bare);
        // The fractional bar and the uneven prices put edges between pixels, where differences in
        // antialiasing would show.
        const double t0 = sceneStart + 300 * 221.3;
        const double t1 = t0 + 300 * 37;
        NativeDrawingOptions style;
        style.color = u"#C03030"_s;
        style.lineWidth = 2;
        style.fillOpacity = 0.3;
        auto drawn = std::make_shared<NativeSceneFrame>(*frame);
        drawn->drawings = {
            NativeDrawing::create(u"box"_s, u"rectangle"_s, {NativeAnchor(t0, 55.7), NativeAnchor(t1, 49.2)}, style),
            NativeDrawing::create(u"line"_s, u"trend_line"_s, {NativeAnchor(t0, 44.2), NativeAnchor(t1, 47.9)}, style),
            NativeDrawing::create(u"bent"_s, u"polyline"_s,
                                  {NativeAnchor(t0, 42), NativeAnchor(t0 + 300 * 12, 42.4), NativeAnchor(t1, 43.1)},
                                  style),
        };
        NativeSceneRenderer renderer(drawn);
        const QImage image = fixture.render(renderer);
        const auto g = renderer.geometry();
        {
            QPainter painter(&reference);
            // Projected points count from the plot's left edge, so the painter is moved there. The
            // clip then keeps the drawings off the axes, as in the scene.
            painter.translate(g->plotLeft(), 0);
            painter.setClipRect(QRectF(0, 0, g->plotWidth(), g->plotHeight()));
            painter.setRenderHint(QPainter::Antialiasing);
            // Goes through the same adjustment of a colour to its canvas that turns white ink dark
            // on white, so the expected colour is not simply the configured one.
            const QColor ink = nativeDrawingInk(QColor(0xC0, 0x30, 0x30), Qt::white);
            for (const NativeDrawingRef& drawing : drawn->drawings) {
                for (const velk::workspace::NativePrimitive& primitive :
                     velk::workspace::projectNativeDrawing(*drawing, renderer.drawingViewport(*g))) {
                    const velk::workspace::NativePrimitiveFields& p = primitive.fields();
                    QPainterPath path(p.points.first());
                    for (qsizetype i = 1; i < p.points.size(); ++i) {
                        path.lineTo(p.points[i]);
                    }
                    // Closing matters for the outline: a fill closes itself, but an open path
                    // would leave the last side of the box without a stroke.
                    if (p.kind == u"polygon") {
                        path.closeSubpath();
                    }
                    if (p.fill) {
                        QColor fill = ink;
                        fill.setAlphaF(0.3f);
                        painter.fillPath(path, fill);
                    }
                    if (p.stroke) {
                        painter.strokePath(path, QPen(ink, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
                    }
                }
            }
        }
        // Two limits work together. One channel more than 40 levels off fails at once, and
        // differences of 7 to 40 levels are allowed for at most 12 pixels in the whole image.
        // Anything up to 6 is ignored.
        int apart = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb a = image.pixel(x, y);
                const QRgb b = reference.pixel(x, y);
                const int most = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                           std::abs(qBlue(a) - qBlue(b))});
                QVERIFY2(most <= 40, qPrintable(u"pixel %1, %2 is %3 levels apart"_s.arg(x).arg(y).arg(most)));
                apart += most > 6 ? 1 : 0;
            }
        }
        QVERIFY2(apart <= 12, qPrintable(u"%1 pixels more than 6 levels apart"_s.arg(apart)));
    }

    // A selected text drawing shows its text frame and resize square, except
    // when it is locked: then only its handles.
    void lockedTextHasNoFrame_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("unlocked") << false;
        QTest::newRow("locked") << true;
    }
    void lockedTextHasNoFrame()
    {
        QFETCH(bool, locked);
        SceneFixture fixture;
        auto frame = fixture.frame(sceneBars(300), false);
        frame->appearance = sceneAppearance(false, Json { { "background", "#FFFFFF" }, { "gradient", false } });
        NativeDrawingOptions options;
        options.text = u"Breakout level"_s;
        options.locked = locked;
        const double t0 = sceneStart + 300 * 230;
        frame->drawings = { NativeDrawing::create(u"note"_s, u"text"_s, { NativeAnchor(t0, 52) }, options) };
        frame->selectedId = u"note"_s;
        NativeSceneRenderer renderer(frame);
        const QImage image = fixture.render(renderer);
        const auto g = renderer.geometry();
        const auto viewport = renderer.drawingViewport(*g);
        // Computed with the renderer's own viewport, so the box matches what was painted. Its
        // coordinates count from the plot's left edge, which `inked` adds back.
        const std::optional<QRectF> box = velk::workspace::nativeDrawingTextBox(*frame->drawings.first(), viewport);
        QVERIFY(box);
        const auto inked = [&](QPointF at) {
            return !velk::testing::nearColour(
                qUnpremultiply(image.pixel(int(std::floor(at.x() + g->plotLeft())), int(std::floor(at.y())))),
                qRgb(0xFF, 0xFF, 0xFF), 20);
        };
        const QList<QPointF> handles = velk::workspace::nativeDrawingScreenHandles(*frame->drawings.first(), viewport);
        QVERIFY(!handles.isEmpty());
        QVERIFY(inked(handles.first() + QPointF(5, 0)));
        // Two pixels above the text box is where the frame runs and glyphs do not reach. The first
        // handle is checked before this and must be there whether the drawing is locked or not.
        QCOMPARE(inked(QPointF(box->center().x(), box->top() - 2)), !locked);
        QCOMPARE(inked(velk::workspace::nativeDrawingTextResizeHandle(*box) + QPointF(5, 0)), !locked);
    }

    void forecastBarsMemo()
    {
        const BarList bars = sceneBars(10);
        const auto first = nativeForecastBars(bars, u"D"_s);
        // Comparing addresses and not contents shows that the same list and timeframe give back
        // the stored result and do not build it anew.
        QCOMPARE(nativeForecastBars(bars, u"D"_s).get(), first.get());
        QCOMPARE(first->size(), qsizetype(10));
        // The length comes from the timeframe, not from the distance between bars: these are 300
        // seconds apart, yet a "D" bar lasts 86,400 seconds. "W2" gives 2 * 7 * 86,400 =
        // 1,209,600.
        QCOMPARE(first->at(3).closeTime - first->at(3).openTime, 86'400.0);
        const auto weeks = nativeForecastBars(bars, u"W2"_s);
        QVERIFY(weeks.get() != first.get());
        QCOMPARE(weeks->at(0).closeTime - weeks->at(0).openTime, 1'209'600.0);
        // An unknown timeframe and an empty list both give an empty result that can still be
        // dereferenced, so callers need no null check for these.
        QVERIFY(nativeForecastBars(bars, u"X9"_s)->isEmpty());
        QVERIFY(nativeForecastBars({}, u"D"_s)->isEmpty());
        // A new list with equal values is a new source.
        const BarList copy = sceneBars(10);
        QVERIFY(nativeForecastBars(copy, u"D"_s).get() != nativeForecastBars(bars, u"D"_s).get());
    }

    void repaintRules()
    {
        SceneFixture fixture;
        auto first = fixture.frame(sceneBars(100));
        auto second = std::make_shared<NativeSceneFrame>(*first);
        second->drawings = {NativeDrawing::create(u"d"_s, u"trend_line"_s,
                                                  {NativeAnchor(sceneStart, 45), NativeAnchor(sceneStart + 900, 50)})};
        // Different drawings alone do not ask for a repaint. Whoever changes a frame's drawings
        // has to raise its revision too, or the old picture stays.
        QVERIFY(!second->shouldRepaint(*first));
        second->revision = first->revision + 1;
        QVERIFY(second->shouldRepaint(*first));
        auto third = std::make_shared<NativeSceneFrame>(*first);
        // An equal copy at another address. The appearance is compared by identity, so rebuilding
        // it without a change still costs a repaint.
        third->appearance = std::make_shared<const NativeChartAppearance>(*first->appearance);
        QVERIFY(third->shouldRepaint(*first));
        auto fourth = std::make_shared<NativeSceneFrame>(*first);
        // NaN equals nothing, itself included, so a frame of this size asks for a repaint even
        // against its own copy.
        fourth->size = QSizeF(std::numeric_limits<double>::quiet_NaN(), 500);
        auto fifth = std::make_shared<NativeSceneFrame>(*fourth);
        QVERIFY(fifth->shouldRepaint(*fourth));

        // The layer: camera and clock repaint it; an equal frame does not.
        NativeSceneLayer layer;
        layer.resize(fixture.size.toSize());
        layer.setFrame(first);
        layer.show();
        // Widgets paint only once they are exposed, so the counter means nothing before this.
        QVERIFY(QTest::qWaitForWindowExposed(&layer));
        QTRY_VERIFY(layer.renderCount() > 0);
        int paints = layer.renderCount();
        // By now the revision of `second` is one above that of `first`, so the condition is false
        // and the layer gets a fresh copy of `first`: another object with equal contents.
        layer.setFrame(second->revision == first->revision ? second : std::make_shared<NativeSceneFrame>(*first));
        // A missing repaint cannot be waited for, so the event loop gets 50 ms in which an
        // unwanted one would arrive. Expected repaints use QTRY_VERIFY, which goes on as soon as
        // they happen.
        QTest::qWait(50);
        QCOMPARE(layer.renderCount(), paints);
        // The crosshair moves over the scene without repainting it.
        fixture.crosshair.setPoint(QPointF(100, 100));
        QTest::qWait(50);
        QCOMPARE(layer.renderCount(), paints);
        fixture.clock.setNow(fixture.clock.now().addSecs(1));
        QTRY_VERIFY(layer.renderCount() > paints);
        paints = layer.renderCount();
        fixture.view.update(100, 80, 0, false);
        QTRY_VERIFY(layer.renderCount() > paints);
    }

    void crosshairRuleAgainstTheTable()
    {
        NativeView view;
        NativeCrosshairPoint point;
        const BarList bars = sceneBars(10);
        const auto appearance = sceneAppearance();
        // The last number differs between `old` and `same` and causes no repaint. `equal` keeps
        // that number but holds a copy of the appearance, and the new address alone is enough for
        // one.
        const NativeCrosshair old(NativeCrosshairConfig{&point, true, appearance, bars, &view, 2});
        const NativeCrosshair same(NativeCrosshairConfig{&point, true, appearance, bars, &view, 3});
        const NativeCrosshair equal(NativeCrosshairConfig{
            &point, true, std::make_shared<const NativeChartAppearance>(*appearance), bars, &view, 2});
        QVERIFY(!same.shouldRepaint(old));
        QVERIFY(equal.shouldRepaint(old));
    }

    void liveStroke()
    {
        // Two points: one straight segment; a brush 3 px wide at full opacity.
        auto points = std::make_shared<QList<QPointF>>(QList<QPointF>{{10, 20}, {110, 20}});
        // Declared before the frame and the widgets, which refer to it by pointer, so it is
        // destroyed after them.
        NativeRepaintSignal revision;
        auto frame = std::make_shared<NativeLiveStrokeFrame>(
            NativeLiveStrokeFrame{points, QColor(0x56, 0x79, 0xEF), 3, 1, &revision});
        QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            paintNativeLiveStroke(painter, *frame);
        }
        QCOMPARE(image.pixel(60, 20), qRgba(0x56, 0x79, 0xEF, 255));
        int rows = 0;
        for (int y = 0; y < 60; ++y) {
            rows += qAlpha(image.pixel(60, y)) > 0 ? 1 : 0;
        }
        // A 3 px stroke centred on y = 20 covers 18.5 to 21.5: rows 19 and 20 fully, 18 and 21 by
        // half, four in all. Three are accepted for a stroke that sits on whole pixels.
        QVERIFY(rows >= 3 && rows <= 4);
        // Round ends reach past the last point.
        QVERIFY(qAlpha(image.pixel(111, 20)) > 0);
        QCOMPARE(qAlpha(image.pixel(60, 40)), 0);
        // One point: nothing.
        QImage single(200, 60, QImage::Format_ARGB32_Premultiplied);
        single.fill(Qt::transparent);
        {
            QPainter painter(&single);
            paintNativeLiveStroke(painter, NativeLiveStrokeFrame{std::make_shared<QList<QPointF>>(QList<QPointF>{{5, 5}}),
                                                                 Qt::red, 3, 1, &revision});
        }
        QCOMPARE(velk::testing::solidBounds(single), QRect());

        // The layers: a bump repaints the stroke and not the scene; an equal
        // rebuild repaints nothing.
        SceneFixture fixture;
        // The pane owns both layers through Qt's parent link and deletes them. It is declared
        // after the fixture, so the layers go before the camera and clock that the scene's frame
        // points to.
        QWidget pane;
        pane.resize(fixture.size.toSize());
        auto scene = new NativeSceneLayer(&pane);
        scene->resize(pane.size());
        scene->setFrame(fixture.frame(sceneBars(100)));
        // Created after the scene and so stacked above it, which is why it has to let mouse events
        // through.
        auto stroke = new NativeLiveStrokeLayer(&pane);
        stroke->resize(pane.size());
        stroke->setFrame(frame);
        QVERIFY(stroke->testAttribute(Qt::WA_TransparentForMouseEvents));
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QTRY_VERIFY(stroke->paintCount() > 0 && scene->renderCount() > 0);
        // Lets paints left over from showing the window finish, so that the counts taken next are
        // a steady base.
        QTest::qWait(50);
        const int scenePaints = scene->renderCount();
        int strokePaints = stroke->paintCount();
        // The list is shared with the frame, so the new point is in it at once, but a plain list
        // tells nobody. The bump is what makes the layer paint again.
        points->append(QPointF(150, 40));
        revision.bump();
        QTRY_VERIFY(stroke->paintCount() > strokePaints);
        strokePaints = stroke->paintCount();
        stroke->setFrame(std::make_shared<NativeLiveStrokeFrame>(*frame));
        QTest::qWait(50);
        QCOMPARE(stroke->paintCount(), strokePaints);
        QCOMPARE(scene->renderCount(), scenePaints);
    }

    void liveStrokeMatchesARoundStroke_data()
    {
        QTest::addColumn<double>("opacity");
        QTest::newRow("brush") << 1.0;
        QTest::newRow("highlighter") << 0.5;
    }

    // The stroke is painted in pieces for speed: it must keep the shape of one
    // round-capped, round-joined stroke, sharp turns included, and a
    // translucent stroke must not darken where its pieces overlap.
    void liveStrokeMatchesARoundStroke()
    {
        QFETCH(double, opacity);
        // Sharp turns test the joins. The last point also lies about 5.5 px from the middle of the
        // third segment, less than the width of 8, so parts of the stroke that are not neighbours
        // overlap as well.
        const QList<QPointF> zigzag{{20, 80}, {60, 20}, {100, 80}, {140, 20}, {180, 50}, {120, 60}};
        const QColor colour(0x56, 0x79, 0xEF);
        // Both pictures go through the same canvas size, format and antialiasing, so a difference
        // can only come from the way the stroke is painted.
        const auto paintWith = [](auto paint) {
            QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            paint(painter);
            painter.end();
            return image;
        };
        const QImage pieces = paintWith([&](QPainter& painter) {
            paintNativeLiveStroke(painter, NativeLiveStrokeFrame{std::make_shared<QList<QPointF>>(zigzag), colour, 8,
                                                                 opacity, nullptr});
        });
        // One drawPolyline call lays the translucent colour down once per pixel, even where the
        // line meets itself, which is the look the pieces have to match.
        const QImage whole = paintWith([&](QPainter& painter) {
            QColor translucent = colour;
            translucent.setAlphaF(float(opacity));
            QPen pen(translucent, 8);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            painter.drawPolyline(zigzag.constData(), int(zigzag.size()));
        });
        // The alpha of a fully covered pixel: 255 for the brush and 128 for the highlighter.
        const int full = qRound(255 * opacity);
        int largest = 0;
        int mismatched = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                const int a = qAlpha(pieces.pixel(x, y));
                const int b = qAlpha(whole.pixel(x, y));
                largest = std::max(largest, a);
                // Compares which side of half coverage a pixel is on, so small differences along
                // soft edges do not count, but a changed outline does.
                mismatched += (a * 2 >= full) != (b * 2 >= full) ? 1 : 0;
            }
        }
        // Decisive for the highlighter: two layers of one half would give about 191, far above the
        // 129 allowed. The extra level is for rounding.
        QVERIFY2(largest <= full + 1, qPrintable(QString::number(largest)));
        QVERIFY2(mismatched <= 6, qPrintable(QString::number(mismatched)));
    }
};

// Supplies the program's entry point for this class. The include after it is needed because a
// Q_OBJECT class defined in a .cpp has its generated code compiled in the same place; without it
// the link fails.
VELK_TEST_MAIN(TestNativeScene)
#include "test_native_scene.moc"
