/*
 * Paints compact charts into off-screen images and checks their pixels, along with the position
 * cards and lines the painter works out. Tests start from a PainterCase, change some of its
 * inputs, and ask it for a geometry, a painter or a finished image. Single overlays are drawn
 * alone on white so that their ink can be tested, while whole frames go through paint. Sample
 * points mostly come from the same geometry the painter is given, so they follow the layout.
 */
#include "app/terminal_ui/compact_chart_painter.h"
#include "tests/support/image_checks.h"
#include "tests/support/offset_paint.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QtTest>

using velk::Json;
using velk::app::Bar;
using velk::app::ChartGeometry;
using velk::app::NativeChartPainter;
using velk::app::PositionCard;
using velk::models::JsonList;

constexpr double painterFirst = 1'700'000'000;
const QSize painterCanvas(664, 400);

// 100 five-minute bars between `low` and `high`, the newest closing at `close`.
velk::app::BarSeries painterBars(double low = 1870, double high = 1930, std::optional<double> close = std::nullopt)
{
    std::vector<Bar> bars;
    for (int i = 0; i < 100; ++i) {
        const double mid = (low + high) / 2;
        // Open is the midpoint and close lies 1 above or below it, so bodies are short while wicks
        // span the whole range from low to high. Pixel checks on full frames therefore sample 5
        // pixels beside a bar's centre, in the gap between two candles.
        bars.push_back(Bar{painterFirst + 300.0 * i, mid, high, low, i % 2 ? mid + 1 : mid - 1});
    }
    if (close) {
        // Widens the newest bar so that its close stays between its low and high: a close of 2100
        // lifts the high from 1930 to 2100.
        bars.back().close = *close;
        bars.back().high = std::max(bars.back().high, *close);
        bars.back().low = std::min(bars.back().low, *close);
    }
    return std::make_shared<const std::vector<Bar>>(std::move(bars));
}

// Must keep the start and the 300-second spacing of painterBars, so that an index lands on the
// centre of that bar. At the live edge bar 60 is drawn at x = (60 - 54 + 0.5) * 10 = 65.
double painterTime(int bar)
{
    return painterFirst + 300.0 * bar;
}

// The inputs of one chart, open for a test to edit. Nothing is cached: geometry, painter and image
// are built from the current fields at each call, so a painter taken earlier doesn't see later
// edits. A copied case shares the bar series but has its own JSON.
struct PainterCase {
    velk::app::BarSeries bars = painterBars();
    double offset = 0;
    Json payload = Json{{"receivedAt", 1}, {"overlays", Json::array()}, {"shapes", Json::array()}};
    Json preferences = Json{{"quenzar", {{"ema", true}}}, {"quenzarEnabled", true}, {"tolvernEnabled", true}};
    std::optional<QPointF> crosshair;
    JsonList positions;

    ChartGeometry geometry() const { return ChartGeometry(bars, QSizeF(painterCanvas), 60, offset); }
    NativeChartPainter painter() const
    {
        // Each painter gets fresh copies of the payload, preferences and positions. Two painters
        // of an unchanged case thus hold equal JSON at different addresses, which the repaint test
        // relies on.
        return NativeChartPainter(geometry(), std::make_shared<const Json>(payload),
                                  std::make_shared<const Json>(preferences), crosshair, 3,
                                  std::make_shared<const JsonList>(positions));
    }
    QImage image() const
    {
        QImage canvas(painterCanvas, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory, so it has to be filled before anything is
        // painted or compared.
        canvas.fill(Qt::transparent);
        QPainter painting(&canvas);
        painter().paint(painting, painterCanvas);
        return canvas;
    }
};

// One overlay drawn alone on a white image.
QImage painterOverlay(const PainterCase& chart, const Json& record)
{
    QImage canvas(painterCanvas, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painting(&canvas);
    // Keeps the overlay inside the 600 by 372 plot; a line that runs on to the right would
    // otherwise ink the price strip too.
    painting.setClipRect(QRectF(0, 0, chart.geometry().width(), chart.geometry().height()));
    chart.painter().overlay(painting, record);
    return canvas;
}

// A sell that gains 400 at its target: (1900 - 1880) / 0.01 = 2000 ticks, times 1 per tick, times
// a volume of 0.2. It has no stop loss, which is why a card offers to add one.
Json painterSell()
{
    return Json{{"side", "sell"},   {"openPrice", 1900},  {"takeProfit", 1880},
                {"volume", 0.2},    {"profit", -4},       {"currency", "USD"},
                {"tickValueCurrency", "USD"}, {"tickSize", 0.01}, {"profitTickValue", 1}};
}

// One channel below 200 is enough, so strong colours on white count and faint antialiased edges
// don't. toPoint rounds to the nearest integer, so a coordinate of 10.5 reads pixel 11.
bool painterInked(const QImage& image, QPointF at)
{
    const QColor colour = image.pixelColor(at.toPoint());
    return colour.red() < 200 || colour.green() < 200 || colour.blue() < 200;
}

void painterShot(const QImage& image, const QString& name)
{
    velk::testing::saveScreenshot(image, name);
}

// Each test builds its own PainterCase, so they can run alone or in any order. Q_OBJECT in a
// source file needs the .moc include at the end, or the class's meta-object code is never compiled
// in.
class CompactChartPainterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Right of an open sidebar and low in the window, the grid, the last
    // price, the crosshair and a position's levels still run the whole width.
    void paintsTheSameAnywhereInItsWindow()
    {
        PainterCase chart;
        chart.crosshair = QPointF(300, 200);
        chart.positions = {painterSell()};
        const auto paint = [&chart](QPainter& painting) { chart.painter().paint(painting, painterCanvas); };
        const QImage atCorner = velk::testing::paintedInWindowAt({0, 0}, painterCanvas, paint);
        const QImage aside = velk::testing::paintedInWindowAt({180, 260}, painterCanvas, paint);
        QVERIFY(!atCorner.isNull());
        // The raster engine blends a translucent span a level apart
        // depending on where in memory its row starts.
        QVERIFY(velk::testing::largestChannelDifference(aside, atCorner) <= 1);
    }

    void positionsShowTheirLevelsAndCards()
    {
        PainterCase chart;
        Json second = painterSell();
        // At roughly 5.3 pixels per price unit, 1921 lies about 112 pixels above the first
        // position's 1900, far enough for a card of its own, while 1901 lies about 5 above it.
        second["openPrice"] = 1921;
        second.erase("takeProfit");
        Json close = painterSell();
        close["openPrice"] = 1901;
        chart.positions = {painterSell(), second, close};
        const NativeChartPainter painter = chart.painter();
        const std::vector<PositionCard> cards = painter.cards();
        // A failed QVERIFY returns from the test, so the indexing below can't run past the end of
        // the list.
        QVERIFY(cards.size() >= 3);
        QCOMPARE(cards[0].field, QStringLiteral("openPrice"));
        QCOMPARE(cards[0].text, QStringLiteral("SELL 0.2 \u00B7 -4.00 USD"));
        QCOMPARE(cards[1].field, QStringLiteral("stopLoss"));
        // A sell loses when the price rises, so the suggested stop has to lie above the open
        // price.
        QVERIFY(cards[1].price > 1900);
        QVERIFY2(cards[1].text.startsWith(QStringLiteral("+ Add SL ")), qPrintable(cards[1].text));
        QVERIFY(cards[1].text.contains(QString::number(cards[1].price, 'f', 3)));
        QCOMPARE(cards[2].field, QStringLiteral("takeProfit"));
        QCOMPARE(cards[2].text, QStringLiteral("TP est. +400.00 USD  \u283F"));
        // The third position's open price is 1 away from the first's: its
        // line is drawn, its card is not.
        for (const PositionCard& card : cards) {
            QVERIFY(card.position != 2 || card.field != u"openPrice");
            QVERIFY(card.position != 1 || card.field != u"stopLoss");
        }

        int stops = 0;
        int opens = 0;
        for (const Json& line : painter.workingList()) {
            const std::string key = line["key"].get<std::string>();
            const double style = line["properties"]["linestyle"].get<double>();
            // The end of the key names the level. Open prices must be solid (0) and the other
            // levels dashed (2). None of the three positions has a stop loss, yet a line for one
            // is expected for the first position alone.
            if (key.ends_with("stopLoss")) {
                ++stops;
                QCOMPARE(style, 2.0);
                QCOMPARE(key, std::string("position:0:stopLoss"));
            } else if (key.ends_with("openPrice")) {
                ++opens;
                QCOMPARE(style, 0.0);
            } else {
                QCOMPARE(style, 2.0);
            }
        }
        QCOMPARE(stops, 1);
        QCOMPARE(opens, 3);
        painterShot(chart.image(), QStringLiteral("compact_chart_positions"));
    }

    void aLevelNearThePlotEdgeHasALineButNoCard()
    {
        PainterCase chart;
        const ChartGeometry geometry = chart.geometry();
        Json position = painterSell();
        // Runs the price-to-pixel mapping backwards to find the price 10 pixels above the plot's
        // bottom edge, about 1867 here. That is too near the edge for a card, but the line must
        // stay in the list.
        position["openPrice"] = geometry.min() + 10 / geometry.height() * (geometry.max() - geometry.min());
        position["stopLoss"] = 1920;
        chart.positions = {position};
        const std::vector<PositionCard> cards = chart.painter().cards();
        for (const PositionCard& card : cards) {
            QVERIFY(card.field != u"openPrice");
        }
        QCOMPARE(chart.painter().workingList().front()["properties"]["linecolor"], Json("#3987ef"));
    }

    void linesAreDashedOrSolid()
    {
        PainterCase chart;
        const Json solid{{"key", "a"}, {"type", "horizontal_line"}, {"points", {{{"time", painterTime(60)}, {"price", 1900}}}},
                         {"properties", {{"linecolor", "#da5474"}, {"linestyle", 0}}}};
        Json dashed = solid;
        dashed["properties"]["linestyle"] = 2;
        const double y = chart.geometry().y(1900);
        const QImage whole = painterOverlay(chart, solid);
        const QImage cut = painterOverlay(chart, dashed);
        int wholeInk = 0;
        int cutInk = 0;
        // 96 columns hold twelve dash periods of 8 pixels, so a pattern that is half dash and half
        // gap inks about 48. The range of 40 to 56 leaves room for soft dash ends. Since x + 0.5
        // rounds up, columns 1 to 96 are read.
        for (int x = 0; x < 96; ++x) {
            wholeInk += painterInked(whole, QPointF(x + 0.5, y)) ? 1 : 0;
            cutInk += painterInked(cut, QPointF(x + 0.5, y)) ? 1 : 0;
        }
        QCOMPARE(wholeInk, 96);
        QVERIFY2(cutInk >= 40 && cutInk <= 56, qPrintable(QString::number(cutInk)));
    }

    void aFarAwayDashedLineDrawsTheSameDashesInsideThePlot()
    {
        PainterCase chart;
        const ChartGeometry geometry = chart.geometry();
        const auto line = [](double from, double to) {
            return Json{{"key", "far"},
                        {"type", "trend_line"},
                        {"points", {{{"time", from}, {"price", 1900}}, {{"time", to}, {"price", 1900}}}},
                        {"properties", {{"linecolor", "#12a58b"}, {"linestyle", 2}, {"linewidth", 1}}}};
        };
        const double far = 1e12;
        // Around 33 billion pixels to the right: some 3.3 billion slots of 300 seconds, 10 pixels
        // each. Dashing the full length would take billions of dashes, so the line has to be cut
        // short without shifting its pattern.
        const double farX = geometry.x(far);
        QVERIFY(farX > 1e9);
        // A point on the line a whole number of dash periods from the far
        // one, just right of the plot: the same pattern starts there.
        const double periods = std::floor((farX - (geometry.width() + 6)) / 8);
        // Taking off whole periods keeps the dash phase and leaves cutX between 606 and 614. The
        // check below is a little wider to allow for rounding at such large values.
        const double cutX = farX - periods * 8;
        QVERIFY(cutX > geometry.width() + 2 && cutX < geometry.width() + 16);
        const std::vector<Bar>& bars = *geometry.bars();
        // The inverse of geometry.x for times past the newest bar, index 99. For cutX = 610 it
        // gives 61 + 54 - 0.5 - 99 = 15.5 slots, or 4650 seconds after that bar.
        const double cutTime = bars.back().time + 300 * (cutX / geometry.step() + geometry.start() - 0.5 - 99);
        const QImage fromFar = painterOverlay(chart, line(far, painterTime(60)));
        const QImage fromEdge = painterOverlay(chart, line(cutTime, painterTime(60)));
        int differing = 0;
        for (int y = 0; y < painterCanvas.height(); ++y) {
            for (int x = 0; x < int(geometry.width()); ++x) {
                const QColor a = fromFar.pixelColor(x, y);
                const QColor b = fromEdge.pixelColor(x, y);
                // A summed difference of up to 6 passes as blending noise. A dash out of place
                // would turn white into the line's colour and change red alone by more than 200.
                differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) > 6 ? 1 : 0;
            }
        }
        QCOMPARE(differing, 0);
        const double y = geometry.y(1900);
        // Two blank images would also be equal, so this makes sure a line was drawn. The samples
        // are 4 pixels apart, half a period, so that one of them should meet a dash.
        QVERIFY(painterInked(fromFar, QPointF(geometry.width() - 20, y)) || painterInked(fromFar, QPointF(geometry.width() - 16, y)));
    }

    void glyphsPointUpOnlyFor61656_data()
    {
        QTest::addColumn<double>("icon");
        QTest::addColumn<bool>("up");
        QTest::newRow("61656") << 61656.0 << true;
        QTest::newRow("57606") << 57606.0 << false;
    }

    void glyphsPointUpOnlyFor61656()
    {
        QFETCH(double, icon);
        QFETCH(bool, up);
        PainterCase chart;
        const Json glyph{{"key", "g"}, {"type", "icon"}, {"icon", icon}, {"points", {{{"time", painterTime(80)}, {"price", 1900}}}},
                         {"properties", {{"color", "#000000"}}}};
        const QImage image = painterOverlay(chart, glyph);
        const QPointF at(chart.geometry().x(painterTime(80)), chart.geometry().y(1900));
        // The glyph's tip is at its anchor. One pointing up widens downwards, so the pixel to the
        // lower left is inked and the one to the upper left is not; pointing down swaps the two.
        QCOMPARE(painterInked(image, at + QPointF(-3.5, 3)), up);
        QCOMPARE(painterInked(image, at + QPointF(-3.5, -3)), !up);
    }

    void shapesOnlyWithoutOverlays()
    {
        PainterCase chart;
        chart.payload["shapes"] = Json::array({Json{{"kind", "box"}, {"from", painterTime(70)}, {"to", painterTime(90)},
                                                    {"top", 1925}, {"bottom", 1875}, {"color", "#000000"},
                                                    {"transparency", 30}}});
        // This point at 1928 lies above the box, whose top is 1925, and the next one at 1920 lies
        // inside it. The first must look the same in both frames, which shows that the position
        // removes the box and doesn't repaint the whole plot.
        const QPointF between(chart.geometry().x(painterTime(80)) + 5, chart.geometry().y(1928));
        const QPointF inside(chart.geometry().x(painterTime(80)) + 5, chart.geometry().y(1920));
        const QImage plain = chart.image();
        QVERIFY(plain.pixelColor(inside.toPoint()).lightness() < 150);
        // The payload's overlays array is still empty here; having a position is enough to keep
        // the shapes from being drawn.
        chart.positions = {painterSell()};
        const QImage covered = chart.image();
        QVERIFY(covered.pixelColor(inside.toPoint()).lightness() > 180);
        QCOMPARE(covered.pixelColor(between.toPoint()), plain.pixelColor(between.toPoint()));
    }

    void profileRowsNeedTheNewestBar_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("live edge") << 0.0 << true;
        // An offset of 30 moves the window to bars 24 to 83, so the newest bar, 99, is out of
        // view.
        QTest::newRow("scrolled back") << 30.0 << false;
    }

    void profileRowsNeedTheNewestBar()
    {
        QFETCH(double, offset);
        QFETCH(bool, drawn);
        PainterCase chart;
        chart.offset = offset;
        // The row's own times end at bar 60, x = 65 at the live edge, yet the ink is looked for 6
        // pixels from the plot's right edge. A key starting with profile: makes the line a row
        // placed at that edge.
        const Json row{{"key", "profile:1"}, {"type", "trend_line"},
                       {"points", {{{"time", painterTime(40)}, {"price", 1900}}, {{"time", painterTime(60)}, {"price", 1900}}}},
                       {"properties", {{"linecolor", "#000000"}, {"linewidth", 1}}}};
        const QImage image = painterOverlay(chart, row);
        const ChartGeometry geometry = chart.geometry();
        QCOMPARE(painterInked(image, QPointF(geometry.width() - 6, geometry.y(1900))), drawn);
    }

    void theLastPriceTagFollowsTheNewestClose_data()
    {
        QTest::addColumn<double>("close");
        QTest::addColumn<bool>("tag");
        QTest::newRow("inside the window") << 1910.0 << true;
        QTest::newRow("above the window") << 2100.0 << false;
    }

    void theLastPriceTagFollowsTheNewestClose()
    {
        QFETCH(double, close);
        QFETCH(bool, tag);
        PainterCase chart;
        chart.bars = painterBars(1870, 1930, close);
        chart.offset = 30;
        const ChartGeometry geometry = chart.geometry();
        // The newest bar has to be out of view. If it were visible, its high of 2100 would stretch
        // the price window, and the second row would no longer test a close above it.
        QVERIFY(geometry.end() < 100);
        const QImage image = chart.image();
        const double y = geometry.y(close);
        if (tag) {
            QCOMPARE(image.pixelColor(QPoint(int(geometry.width()) + 50, int(y))), NativeChartPainter::priceBlue);
        } else {
            // Searches the whole price strip and not just one height, so a tag pushed to the top
            // edge would fail as well.
            for (int x = int(geometry.width()) + 1; x < painterCanvas.width(); ++x) {
                for (int row = 0; row < int(geometry.height()); ++row) {
                    QVERIFY(image.pixelColor(x, row) != NativeChartPainter::priceBlue);
                }
            }
        }
    }

    void aFrameWithoutBarsPaintsOnlyTheFrame()
    {
        PainterCase chart;
        // With no bars the price window falls back to -0.08 to 1.08 and every time maps to x = 0.
        // The position and crosshair are set anyway, to show that they don't break the frame or
        // leave ink at (100, 100).
        chart.bars = std::make_shared<const std::vector<Bar>>();
        chart.positions = {painterSell()};
        chart.crosshair = QPointF(100, 100);
        const QImage image = chart.image();
        painterShot(image, QStringLiteral("compact_chart_empty"));
        const ChartGeometry geometry = chart.geometry();
        // The time strip holds no text, and the plot between grid lines
        // only the background.
        for (int x = 0; x < int(geometry.width()); x += 3) {
            for (int y = int(geometry.height()) + 3; y < painterCanvas.height(); ++y) {
                const QColor colour = image.pixelColor(x, y);
                QVERIFY(colour.red() > 240 && colour.green() > 220 && colour.blue() > 170);
            }
        }
        QVERIFY(!painterInked(image, QPointF(100, 100)));
        // The price texts stand in the price strip.
        int inked = 0;
        for (int y = 0; y < int(geometry.height()); ++y) {
            for (int x = int(geometry.width()) + 5; x < painterCanvas.width(); ++x) {
                inked += image.pixelColor(x, y).lightness() < 200 ? 1 : 0;
            }
        }
        QVERIFY(inked > 0);
    }

    void aBusyFrameLooksRight()
    {
        // Puts a zone, labels, a dashed trend line with a far end, a glyph, an average, a position
        // and a crosshair into one frame and saves the picture to be looked at. The overlay times
        // start at bar 56, because the window begins at bar 54.
        PainterCase chart;
        Json overlays = Json::array();
        overlays.push_back(Json{{"key", "orders:zone"}, {"type", "rectangle"},
                                {"points", {{{"time", painterTime(70)}, {"price", 1905}}, {{"time", painterTime(85)}, {"price", 1912}}}},
                                {"properties", {{"backgroundColor", "rgba(55, 189, 160, 0.5)"}, {"transparency", 70}}}});
        overlays.push_back(Json{{"key", "orders:zonelabel"}, {"type", "text"}, {"text", "Buyers: 120 | Sellers: 80"},
                                {"points", {{{"time", painterTime(78)}, {"price", 1908}}}},
                                {"properties", {{"color", "#37bda0"}}}});
        overlays.push_back(Json{{"key", "trend"}, {"type", "trend_line"},
                                {"points", {{{"time", painterTime(56)}, {"price", 1880}}, {{"time", 1e12}, {"price", 1926}}}},
                                {"properties", {{"linecolor", "#d6b76b"}, {"linestyle", 2}, {"linewidth", 1.5}}}});
        overlays.push_back(Json{{"key", "note"}, {"type", "text"}, {"text", "Weekly open"},
                                {"points", {{{"time", painterTime(62)}, {"price", 1890}}}}, {"properties", {{"color", "#ff3d71"}}}});
        overlays.push_back(Json{{"key", "sig"}, {"type", "icon"}, {"icon", 61656},
                                {"points", {{{"time", painterTime(75)}, {"price", 1874}}}}, {"properties", {{"color", "#1ad8c2"}}}});
        chart.payload["overlays"] = overlays;
        Json e200 = Json::array();
        for (int i = 0; i < 100; ++i) {
            // One value per bar, rising from 1890 to 1909.8, so the average stays inside the price
            // window throughout.
            e200.push_back(1890 + i * 0.2);
        }
        chart.payload["e200"] = e200;
        chart.positions = {painterSell()};
        chart.crosshair = QPointF(300, 150);
        painterShot(chart.image(), QStringLiteral("compact_chart_busy"));
    }

    void repaintsOnlyWhenTheInputsChange()
    {
        PainterCase chart;
        const NativeChartPainter first = chart.painter();
        // The JSON copies differ in address here, so a painter that compared pointers to them
        // would repaint each time.
        QVERIFY(!chart.painter().shouldRepaint(first));
        PainterCase overlaysChanged = chart;
        overlaysChanged.payload["overlays"] = Json::array({Json{{"key", "x"}, {"type", "text"}}});
        // New overlays alone don't cause a repaint: a payload counts as new when its receivedAt
        // changes, as in the framed case below. Code that edits a payload in place must change
        // that value too.
        QVERIFY(!overlaysChanged.painter().shouldRepaint(first));
        PainterCase moved = chart;
        moved.crosshair = QPointF(10, 10);
        QVERIFY(moved.painter().shouldRepaint(first));
        PainterCase framed = chart;
        framed.payload["receivedAt"] = 2;
        QVERIFY(framed.painter().shouldRepaint(first));
        PainterCase newBars = chart;
        // These bars equal the old ones value for value but are a new series object, and that is
        // enough to repaint. Reusing the same object is what avoids the work.
        newBars.bars = painterBars();
        QVERIFY(newBars.painter().shouldRepaint(first));
        PainterCase average = chart;
        average.preferences["quenzar"]["ema"] = false;
        QVERIFY(average.painter().shouldRepaint(first));
    }

    void badRecordsAreSkippedOneByOne()
    {
        PainterCase chart;
        // Points that are a string, a time that isn't a number, and a line with a single point at
        // a huge price each have to be passed over without stopping the loop. The last record is
        // good apart from its colour, so its box proves that drawing went on.
        chart.payload["overlays"] = Json::array({Json{{"type", "rectangle"}, {"points", "none"}},
                                                 Json{{"type", "polyline"}, {"points", {{{"time", "x"}}}}},
                                                 Json{{"type", "trend_line"}, {"points", {{{"time", painterTime(60)}, {"price", 1e300}}}}},
                                                 Json{{"type", "rectangle"}, {"properties", {{"backgroundColor", "nonsense"}}},
                                                      {"points", {{{"time", painterTime(70)}, {"price", 1880}}, {{"time", painterTime(72)}, {"price", 1920}}}}}});
        chart.payload["shapes"] = "none";
        chart.payload["e200"] = Json::array({"a", nullptr});
        chart.positions = {Json{{"openPrice", "1900"}}, Json::object()};
        const QImage image = chart.image();
        // Samples inside that box, between the candles of bars 71 and 72. An unreadable colour
        // must still give a bluish fill and not drop the record.
        const QColor fill = image.pixelColor(QPointF(chart.geometry().x(painterTime(71)) + 5, chart.geometry().y(1915)).toPoint());
        QVERIFY(fill.blue() > fill.red());
        // A time without a zone is read as UTC, so the result doesn't depend on the machine's time
        // zone.
        QCOMPARE(NativeChartPainter::utc(Json("2026-01-01T00:00:00")), std::optional<double>(1'767'225'600));
    }
};

VELK_TEST_MAIN(CompactChartPainterTest)

#include "test_compact_chart_painter.moc"
