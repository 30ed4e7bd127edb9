/*
 * Checks where labels end up once they are laid out over a price chart. The helpers build a fixed
 * run of bars and JSON overlays whose times and prices fall on known pixels. The tests hand both
 * to chartAnnotations and compare the returned rectangles, fonts, anchors and order with positions
 * read from the same geometry. Labels are placed one after another, so an earlier one takes its
 * spot and a later one on the same anchor has to move or is dropped.
 */
#include "app/terminal_ui/compact_chart_annotations.h"
#include "tests/support/test_main.h"

#include <QTextLayout>
#include <QtTest>

using velk::Json;
using velk::app::Bar;
using velk::app::ChartAnnotation;
using velk::app::ChartGeometry;
using velk::models::JsonList;

// Times are in seconds from this base, so a bar can be named by its index: bar 80 is the base plus
// 24,000.
constexpr double annotationFirst = 1'700'000'000;

// 100 bars five minutes apart between 10 and 20; on a 664 × 400 canvas with
// 60 slots the plot is 600 × 372 and the newest bar is in view at offset 0.
ChartGeometry annotationGeometry(double width = 664, double offset = 0)
{
    std::vector<Bar> bars;
    for (int i = 0; i < 100; ++i) {
        // The same high and low on every bar keep the price range independent of which bars are in
        // view.
        bars.push_back(Bar{annotationFirst + 300.0 * i, 15, 20, 10, 15.5});
    }
    return ChartGeometry(std::make_shared<const std::vector<Bar>>(std::move(bars)), QSizeF(width, 400), 60, offset);
}

double annotationTime(int bar)
{
    return annotationFirst + 300.0 * bar;
}

Json annotationPoint(double time, double price)
{
    return Json{{"time", time}, {"price", price}};
}

Json annotationLabel(const std::string& key, double time, double price, const std::string& text = "Label",
                     const char* type = "text")
{
    // Json::array keeps the lone point inside a one-element array; plain braces around a single
    // value could be read as a copy of that value.
    return Json{{"key", key},
                {"type", type},
                {"text", text},
                {"points", Json::array({annotationPoint(time, price)})},
                {"properties", Json{{"color", "#d6b76b"}, {"fontsize", 10}}}};
}

Json annotationZone(const std::string& key, double t0, double p0, double t1, double p1)
{
    // The points are two opposite corners. A zone is matched to its label by key: "orders:fits"
    // goes with "orders:fitslabel".
    return Json{{"key", key},
                {"type", "rectangle"},
                {"points", Json::array({annotationPoint(t0, p0), annotationPoint(t1, p1)})},
                {"properties", Json::object()}};
}

// The price `pixels` px above the plot's bottom edge.
double annotationPrice(const ChartGeometry& geometry, double pixels)
{
    // Runs the price axis backwards: 0 px gives min(), the full height gives max(), and 186 of 372
    // px gives the price halfway between.
    return geometry.min() + pixels / geometry.height() * (geometry.max() - geometry.min());
}

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot it is named after. The class holds no fields, so the tests do not depend on their order.
class CompactChartAnnotationsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSecondLabelOnOneAnchorMovesUpClearOfTheFirst()
    {
        const ChartGeometry geometry = annotationGeometry();
        const JsonList overlays{annotationLabel("a", annotationTime(80), 15), annotationLabel("b", annotationTime(80), 15)};
        const std::vector<ChartAnnotation> placed = velk::app::chartAnnotations(geometry, overlays);
        // QCOMPARE leaves the test function when it fails, so the size check also guards the
        // indexing that follows.
        QCOMPARE(placed.size(), std::size_t(2));
        // A line of text is 1.15 times its font size: 10 × 1.15 = 11.5.
        QCOMPARE(placed[0].rect.height(), 11.5);
        QCOMPARE(placed[0].rect.bottom(), geometry.y(15) - 3);
        // Shifts go in steps of 24 px, more than the 11.5 px of the text, so the two labels end
        // with a gap between them.
        QCOMPARE(placed[0].rect.top() - placed[1].rect.top(), 24.0);
        // The overlay asked for #d6b76b; the placed label carries a darker colour, so the
        // overlay's colour is mapped before use.
        QCOMPARE(placed[0].colour, QColor(0x96, 0x73, 0x26));
        QCOMPARE(placed[0].anchor, QPointF(geometry.x(annotationTime(80)), geometry.y(15)));
    }

    void nearTheTopOnlyDownwardShiftsAreLeft()
    {
        const ChartGeometry geometry = annotationGeometry();
        // Two pixels below the plot's top, where 11.5 px of text cannot fit above its point.
        const double top = annotationPrice(geometry, geometry.height() - 2);
        JsonList overlays;
        for (const char* key : {"a", "b", "c", "d"}) {
            overlays.push_back(annotationLabel(key, annotationTime(80), top));
        }
        const std::vector<ChartAnnotation> placed = velk::app::chartAnnotations(geometry, overlays);
        // Four labels share the anchor, but the upward shifts would leave the plot. Only the start
        // and two downward shifts remain, so the fourth label is dropped.
        QCOMPARE(placed.size(), std::size_t(3));
        // The first label is held 3 px inside the top edge; the others follow at 3 + 24 and 3 +
        // 48.
        QCOMPARE(placed[0].rect.top(), 3.0);
        QCOMPARE(placed[1].rect.top(), 27.0);
        QCOMPARE(placed[2].rect.top(), 51.0);
    }

    void zoneLabelsFitTheirZones()
    {
        const ChartGeometry geometry = annotationGeometry();
        // The zones are 16 px high, from 100 to 116 px above the bottom edge. At 10 px a bar the
        // first is 100 px wide and the narrow one 6.4 × 10 = 64 px, which is too little for its
        // label.
        const double low = annotationPrice(geometry, 100);
        const double high = annotationPrice(geometry, 116);
        const JsonList overlays{
            annotationZone("orders:fits", annotationTime(60), low, annotationTime(70), high),
            annotationLabel("orders:fitslabel", annotationTime(65), (low + high) / 2, "Buyers: 120 | Sellers: 80"),
            annotationZone("orders:narrow", annotationTime(75), low, annotationTime(75) + 6.4 * 300, high),
            annotationLabel("orders:narrowlabel", annotationTime(76), (low + high) / 2, "Narrow"),
        };
        const std::vector<ChartAnnotation> placed = velk::app::chartAnnotations(geometry, overlays);
        QCOMPARE(placed.size(), std::size_t(1));
        const ChartAnnotation& label = placed.front();
        // 14 / 2.3 is about 6.09, well under the 10 asked for: the font shrinks to suit the 16 px
        // zone. The tolerance absorbs rounding from turning pixels into prices and back.
        QVERIFY(std::abs(label.fontSize - 14 / 2.3) < 0.01);
        // Inside a zone the buyers and sellers text is also shortened.
        QCOMPARE(label.layout->text(), QStringLiteral("Buy 120 \u00B7 Sell 80"));
        const QRectF zone(QPointF(geometry.x(annotationTime(60)), geometry.y(high)),
                          QPointF(geometry.x(annotationTime(70)), geometry.y(low)));
        // The text is set against the right side of the zone, 6 px in, and not centred on its own
        // point.
        QVERIFY(std::abs(label.rect.right() - (zone.right() - 6)) < 0.01);
        QVERIFY(label.rect.top() >= zone.top() && label.rect.bottom() <= zone.bottom());
    }

    void aBuyOrSellRectangleIsNoZone()
    {
        const ChartGeometry geometry = annotationGeometry();
        // Key and shape would match as for a zone, but the name ends in "buy", so the label is
        // placed like a free one: centred on its point and 3 px above it.
        const JsonList overlays{annotationZone("orders:wallbuy", annotationTime(60), 14, annotationTime(70), 16),
                                annotationLabel("orders:wallbuylabel", annotationTime(65), 15, "Wall")};
        const std::vector<ChartAnnotation> placed = velk::app::chartAnnotations(geometry, overlays);
        QCOMPARE(placed.size(), std::size_t(1));
        QCOMPARE(placed[0].rect.bottom(), geometry.y(15) - 3);
        QCOMPARE(placed[0].rect.center().x(), geometry.x(annotationTime(65)));
    }

    void arrowsHangBelowTheirGlyphAndAreDroppedAtTheEdge()
    {
        const ChartGeometry geometry = annotationGeometry();
        // The icon shares the arrow's key plus "triangle". Its own text is empty, so it yields no
        // label itself.
        Json glyph = annotationLabel("sig:1triangle", annotationTime(70), 12, "", "icon");
        const JsonList overlays{annotationLabel("sig:1", annotationTime(80), 18, "Sell", "arrow_down"), glyph,
                                annotationLabel("sig:2", annotationTime(99), 18,
                                                "Sell signal confirmed by momentum and order flow at resistance",
                                                "arrow_up")};
        const std::vector<ChartAnnotation> placed = velk::app::chartAnnotations(geometry, overlays);
        // The long text of "sig:2" sits on the newest bar, at the right edge, and is dropped
        // there.
        QCOMPARE(placed.size(), std::size_t(1));
        // The label takes the glyph's point at bar 70 and price 12, not its own at bar 80 and
        // price 18.
        QCOMPARE(placed[0].anchor, QPointF(geometry.x(annotationTime(70)), geometry.y(12)));
        QCOMPARE(placed[0].rect.top(), geometry.y(12) + 7);
    }

    void narrowCanvasesCapFontsAtNine_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("font");
        // The two rows sit on either side of the limit, which is measured on the whole canvas and
        // not on the plot.
        QTest::newRow("600 wide") << 600.0 << 10.0;
        QTest::newRow("599 wide") << 599.0 << 9.0;
    }

    void narrowCanvasesCapFontsAtNine()
    {
        QFETCH(double, width);
        QFETCH(double, font);
        const ChartGeometry geometry = annotationGeometry(width);
        Json big = annotationLabel("a", annotationTime(80), 15);
        // Asking for 14 shows that the wider canvas has a cap as well, at 10.
        big["properties"]["fontsize"] = 14;
        const std::vector<ChartAnnotation> placed = velk::app::chartAnnotations(geometry, {big});
        QCOMPARE(placed.size(), std::size_t(1));
        QCOMPARE(placed[0].fontSize, font);
        QCOMPARE(placed[0].rect.height(), font * 1.15);
    }

    void futureLabelsShowOnlyAtTheLiveEdge()
    {
        // 3,000 seconds is ten bars past the newest one.
        const JsonList overlays{annotationLabel("future", annotationTime(99) + 3000, 15, "Target")};
        const ChartGeometry live = annotationGeometry();
        const std::vector<ChartAnnotation> shown = velk::app::chartAnnotations(live, overlays);
        QCOMPARE(shown.size(), std::size_t(1));
        // The label is not put at its own time but two slots to the right of the newest bar.
        QCOMPARE(shown[0].rect.left(), live.x(annotationTime(99)) + 2 * live.step());
        // Scrolled back by 30 the newest bar is out of view, and the label goes with it.
        QVERIFY(velk::app::chartAnnotations(annotationGeometry(664, 30), overlays).empty());
    }

    void unusableLabelsAreSkippedOneByOne()
    {
        const ChartGeometry geometry = annotationGeometry();
        Json noText = annotationLabel("a", annotationTime(80), 15, "");
        Json noPoints = annotationLabel("b", annotationTime(80), 15);
        noPoints["points"] = Json::array();
        Json textPrice = annotationLabel("c", annotationTime(80), 15);
        textPrice["points"][0]["price"] = "15";
        // Bar 10 lies left of the 60 slots that end at bar 99.
        Json outside = annotationLabel("d", annotationTime(10), 15);
        const JsonList overlays{noText, noPoints, textPrice, outside, annotationLabel("e", annotationTime(80), 15)};
        const std::vector<ChartAnnotation> placed = velk::app::chartAnnotations(geometry, overlays);
        QCOMPARE(placed.size(), std::size_t(1));
        QCOMPARE(placed[0].overlay["key"], Json("e"));
        // A geometry without bars must give an empty result, even for the label that was usable
        // above.
        const ChartGeometry empty(std::make_shared<const std::vector<Bar>>(), QSizeF(664, 400), 60, 0);
        QVERIFY(velk::app::chartAnnotations(empty, overlays).empty());
    }

    void ordersComeFirstThenLevels()
    {
        const ChartGeometry geometry = annotationGeometry();
        // Listed in the reverse of the expected order, so keeping the input order would fail. The
        // order matters because the first label placed gets the spot nearest the shared anchor.
        const JsonList overlays{annotationLabel("x", annotationTime(80), 15), annotationLabel("levels:a", annotationTime(80), 15),
                                annotationLabel("orders:b", annotationTime(80), 15)};
        const std::vector<ChartAnnotation> placed = velk::app::chartAnnotations(geometry, overlays);
        QCOMPARE(placed.size(), std::size_t(3));
        QCOMPARE(placed[0].overlay["key"], Json("orders:b"));
        QCOMPARE(placed[1].overlay["key"], Json("levels:a"));
        QCOMPARE(placed[2].overlay["key"], Json("x"));
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included after it or the
// test will not link.
VELK_TEST_MAIN(CompactChartAnnotationsTest)

#include "test_compact_chart_annotations.moc"
