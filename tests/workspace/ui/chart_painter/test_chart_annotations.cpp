/*
 * Feeds JSON overlay records to chartAnnotations and checks which become labels, where their boxes
 * land and in which font, then paints some of them and reads the pixels. The helpers set up a
 * chart where one price unit is one pixel and one bar is ten, so expected positions can be worked
 * out by hand. A test gives the geometry, the records and, where needed, areas to keep clear, and
 * gets back the labels that found a place. Records are told apart by their key, whose prefix or
 * ending also decides how several of them are treated.
 */
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"
#include "workspace/ui/chart_painter/chart_annotations.h"
#include "workspace/ui/chart_painter/chart_geometry.h"
#include "workspace/ui/theme/theme.h"

#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QtTest>
#include <cmath>
#include <functional>
#include <optional>

// Lets QTest::addColumn and QFETCH carry Json values in a QVariant. It has to stand at global
// scope and before the first such use.
Q_DECLARE_METATYPE(velk::Json)

using velk::Json;
using velk::models::JsonList;
using velk::ui::chart_terminal::ChartAnnotation;
using velk::ui::chart_terminal::ChartGeometry;
using velk::ui::chart_terminal::PriceRange;
using velk::ui::chart_terminal::chartAnnotations;
using velk::workspace::Bar;
using velk::workspace::BarList;

namespace {

// In seconds, as the 60 added per bar below makes one minute.
constexpr double annotationTestStart = 1'700'000'000;

// Takes fractions and bars past the last one: bar 125 gives the start plus 7500 s, six minutes
// after the newest bar.
double annotationTestTime(double bar)
{
    return annotationTestStart + 60 * bar;
}

// 120 bars a minute apart in 60 slots, prices 0..400 on a plot 400 px high
// (y = 400 − price). At the live edge (offset 0) the first bar in view is 74,
// so bar i sits at x = 10 (i − 74) + 5 and the newest (119) at 455.
ChartGeometry annotationTestGeometry(double offset = 0, double chartWidth = 664)
{
    // The 60 slots of 10 px take 600 of the 664 px of width. Bars 74 to 119 fill 46 of them, which
    // leaves 14 empty slots on the right for texts in the future.
    BarList bars;
    for (int i = 0; i < 120; ++i)
        bars.append(Bar(annotationTestTime(i), 200, 210, 190, 205, 1));
    return ChartGeometry(bars, QSizeF(chartWidth, 428), 60, offset, PriceRange(0, 400));
}

// The time under pixel x of the live-edge geometry.
double annotationTestTimeAt(double x)
{
    // Solves x = 10 (i − 74) + 5 for i. For x = 230 that is 74 + 23 − 0.5 = 96.5, a time between
    // two bars. It holds only for offset 0 and the default width.
    return annotationTestTime(74 + x / 10 - 0.5);
}

// A record with one point. Text may be empty but not null, as it goes into the JSON as a C string;
// properties default to an empty object.
Json annotationTestRecord(const char* key, const char* type, const char* text, double time, double price,
                          Json properties = Json::object())
{
    return Json{{"key", key},
                {"type", type},
                {"text", text},
                {"points", Json::array({Json{{"time", time}, {"price", price}}})},
                {"properties", std::move(properties)}};
}

// The two points are opposite corners, top left and bottom right. Left and right are pixels, which
// become times, while bottom and top are prices, so the larger price is the upper edge.
Json annotationTestZone(const char* key, double left, double right, double bottom, double top)
{
    return Json{{"key", key},
                {"type", "rectangle"},
                {"points", Json::array({Json{{"time", annotationTestTimeAt(left)}, {"price", top}},
                                        Json{{"time", annotationTestTimeAt(right)}, {"price", bottom}}})}};
}

const char* const annotationTestBullText = "BuZel+\nD:1.2K\nR:2.5x";

// Each label carries the record it came from, which is how a test finds out which of several
// records survived.
QString annotationTestKey(const ChartAnnotation& annotation)
{
    return velk::models::textValue(annotation.overlay, "key", QString());
}

// Taken from the theme, so that labels are measured with the same family the font test compares
// against.
QString annotationTestFamily()
{
    return velk::ui::velkTheme(false).fontFamily;
}

} // namespace

// Holds no state between tests: each one builds its own geometry and records.
class TestChartAnnotations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Both list orders must give the same winner, so the choice cannot rest on which record comes
    // first.
    void acceleratedSignalBeatsAnOrdersLabel_data()
    {
        QTest::addColumn<bool>("signalFirst");
        QTest::newRow("signal listed first") << true;
        QTest::newRow("signal listed last") << false;
    }

    void acceleratedSignalBeatsAnOrdersLabel()
    {
        QFETCH(bool, signalFirst);
        // Bar 104 lies at x = 10 × 30 + 5 = 305, and price 200 at y = 200. Many tests below use
        // this anchor.
        const double at = annotationTestTime(104);
        // The card hangs 17 px below the anchor, the arrow's text 7 px below it.
        const Json signal = annotationTestRecord("tolvernBullZel:1", "arrow_up", annotationTestBullText, at, 200);
        // Shares the signal's anchor, and is the one that has to give way.
        const Json orders = annotationTestRecord("orders:flow", "arrow_down", "Buyers: 12", at, 200);
        const JsonList overlays = signalFirst ? JsonList{signal, orders} : JsonList{orders, signal};
        const std::vector<ChartAnnotation> placed = chartAnnotations(annotationTestGeometry(), overlays, true,
                                                                     annotationTestFamily());
        QCOMPARE(placed.size(), std::size_t(1));
        QCOMPARE(annotationTestKey(placed[0]), QStringLiteral("tolvernBullZel:1"));
        QVERIFY(placed[0].caption);
        QCOMPARE(placed[0].direction, 1);
        // The card: 44 high, at least 136 wide, 17 px below its anchor, centred.
        const QRectF card = placed[0].rect;
        QCOMPARE(card.height(), 44.0);
        QVERIFY(card.width() >= 136);
        // The anchor's 200 plus the gap of 17.
        QCOMPARE(card.top(), 217.0);
        QCOMPARE(card.center().x(), 305.0);
    }

    // The anchors are at x = 265 and 305, only 40 px apart, while a card is at least 136 wide. The
    // older one is listed first, so winning by list order would leave the wrong one.
    void newestAcceleratedSignalWins()
    {
        // Two cards that would overlap: the newer one is placed, whatever the order.
        const Json older = annotationTestRecord("tolvernBearZel:1", "arrow_down", "BeZel-\nD:3", annotationTestTime(100), 200);
        const Json newer = annotationTestRecord("tolvernBearZel:2", "arrow_down", "BeZel-\nD:4", annotationTestTime(104), 200);
        const std::vector<ChartAnnotation> placed =
            chartAnnotations(annotationTestGeometry(), {older, newer}, false, annotationTestFamily());
        QCOMPARE(placed.size(), std::size_t(1));
        QCOMPARE(annotationTestKey(placed[0]), QStringLiteral("tolvernBearZel:2"));
        // Bearish: above the anchor.
        QCOMPARE(placed[0].direction, -1);
        // A card above its anchor keeps the same 17 px gap, now measured from its lower edge: 183.
        QCOMPARE(placed[0].rect.bottom(), 200.0 - 17);
    }

    // The box moves in steps of 12 px. In the first row 24 down is free as well, yet 24 up is
    // chosen. A gap of half a pixel, as after 12 up, is not enough, while the 2 px left after 12
    // down in the second row are. In the fourth row 96 down would be free, so the drop shows that
    // the search has a limit.
    void freeTextSlidesToFindRoom_data()
    {
        QTest::addColumn<double>("above");  // exclusion from own top − above …
        QTest::addColumn<double>("below");  // … to own top + below
        QTest::addColumn<std::optional<double>>("offset");
        QTest::newRow("own place taken: 24 up (12 up and down touch it)") << 0.0 << 11.5 << std::optional<double>(-24);
        QTest::newRow("own place and all above taken: 12 down") << 61.0 << 10.0 << std::optional<double>(12);
        QTest::newRow("up to 60 above and 48 below taken: 60 down") << 61.0 << 58.0 << std::optional<double>(60);
        QTest::newRow("everything taken: dropped") << 61.0 << 90.0 << std::optional<double>();
        QTest::newRow("a box that only touches leaves room") << 20.0 << -13.5 << std::optional<double>(0);
    }

    void freeTextSlidesToFindRoom()
    {
        QFETCH(double, above);
        QFETCH(double, below);
        QFETCH(std::optional<double>, offset);
        const ChartGeometry geometry = annotationTestGeometry();
        const JsonList text{annotationTestRecord("note:1", "text", "Session high", annotationTestTime(104), 200)};
        // Placed once with nothing in the way, to learn the box the exclusion is then built
        // around.
        const std::vector<ChartAnnotation> free = chartAnnotations(geometry, text, false, annotationTestFamily());
        QCOMPARE(free.size(), std::size_t(1));
        const QRectF own = free[0].rect;
        // Just above its anchor: one line of 10 px at 1.15.
        QCOMPARE(own.height(), 11.5);
        QCOMPARE(own.bottom(), 200.0 - 3);

        // Spans the full 600 px of slots, so moving sideways could not help. With the box top at
        // 185.5, the third row blocks y from 124.5 to 243.5.
        const QRectF excluded(QPointF(0, own.top() - above), QPointF(600, own.top() + below));
        const std::vector<ChartAnnotation> moved =
            chartAnnotations(geometry, text, false, annotationTestFamily(), {excluded});
        if (!offset) {
            QVERIFY(moved.empty());
            return;
        }
        QCOMPARE(moved.size(), std::size_t(1));
        QCOMPARE(moved[0].rect.top() - own.top(), *offset);
        // Only the height changes. The anchor stays on the data point, so the moved text can still
        // be tied to it.
        QCOMPARE(moved[0].rect.left(), own.left());
        QCOMPARE(moved[0].anchor, QPointF(305, 200));
    }

    // Both arrows have the same point and text. The first in the list is kept.
    void secondArrowAtOnePointIsDropped()
    {
        const double at = annotationTestTime(104);
        const std::vector<ChartAnnotation> placed = chartAnnotations(
            annotationTestGeometry(),
            {annotationTestRecord("sig:1", "arrow_up", "Buy", at, 200), annotationTestRecord("sig:2", "arrow_up", "Buy", at, 200)},
            false, annotationTestFamily());
        QCOMPARE(placed.size(), std::size_t(1));
        QCOMPARE(annotationTestKey(placed[0]), QStringLiteral("sig:1"));
        // Below the anchor.
        QCOMPARE(placed[0].rect.top(), 207.0);
    }

    // An icon whose key is the arrow's key plus "triangle" lends the arrow its point. Bar 110 at
    // price 100 gives (365, 300), in place of the arrow's own (305, 200). The icon itself adds no
    // label, which is why one is counted.
    void arrowHangsOnItsGlyph()
    {
        Json glyph = annotationTestRecord("sig:1triangle", "icon", "", annotationTestTime(110), 100);
        const std::vector<ChartAnnotation> placed = chartAnnotations(
            annotationTestGeometry(),
            {annotationTestRecord("sig:1", "arrow_up", "Buy", annotationTestTime(104), 200), glyph}, false,
            annotationTestFamily());
        QCOMPARE(placed.size(), std::size_t(1));
        QCOMPARE(placed[0].anchor, QPointF(365, 300));
    }

    // The width limit lies between 64 and 65 px. A zone 20 px high still gets a label, but with
    // the font cut from 10 to 7 px so that it fits.
    void zoneLabelsSitInTheirZone_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("pixels"); // 0: no label
        QTest::newRow("64 px wide: none") << 64.0 << 100.0 << 0;
        QTest::newRow("65 px wide: label") << 65.0 << 100.0 << 10;
        QTest::newRow("13 px high: none") << 120.0 << 13.0 << 0;
        QTest::newRow("20 px high: font capped") << 120.0 << 20.0 << 7;
    }

    void zoneLabelsSitInTheirZone()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(int, pixels);
        const double left = 200;
        // A label belongs to a zone when its key is the zone's key plus "label". Prices equal
        // pixels here, so a height of 20 runs from price 190 to 210.
        const JsonList overlays{
            annotationTestZone("orders:z1", left, left + width, 200 - height / 2, 200 + height / 2),
            annotationTestRecord("orders:z1label", "text", "Buyers: 12 | Sellers: 8", annotationTestTimeAt(230), 200),
        };
        const std::vector<ChartAnnotation> placed =
            chartAnnotations(annotationTestGeometry(), overlays, false, annotationTestFamily());
        if (pixels == 0) {
            // A label without room in its zone is dropped, not placed elsewhere as free text.
            QVERIFY(placed.empty());
            return;
        }
        QCOMPARE(placed.size(), std::size_t(1));
        const ChartAnnotation& label = placed[0];
        // The record's longer wording is shortened for the zone.
        QCOMPARE(label.text(), QStringLiteral("Buy 12 \u00B7 Sell 8"));
        QCOMPARE(label.font().pixelSize(), pixels);
        // Right-aligned 6 px inside the zone, centred on its middle, inside it.
        QVERIFY(std::abs(label.rect.right() - (left + width - 6)) < 0.01);
        QVERIFY(std::abs(label.rect.center().y() - 200) < 0.01);
        QVERIFY(label.rect.left() >= left);
    }

    // The zone's key ends in "buy", so it does not claim the label. At 20 px wide it would be too
    // narrow, and treating it as a zone would drop the text instead of placing it with its bottom
    // at 200 − 3 = 197.
    void zonesOfBuyAndSellSidesAreNoZones()
    {
        const JsonList overlays{
            annotationTestZone("orders:z1buy", 200, 220, 190, 210),
            annotationTestRecord("orders:z1buylabel", "text", "Wide label", annotationTestTimeAt(210), 200),
        };
        // Not a zone label: a free text placed above its anchor, narrow zone or not.
        const std::vector<ChartAnnotation> placed =
            chartAnnotations(annotationTestGeometry(), overlays, false, annotationTestFamily());
        QCOMPARE(placed.size(), std::size_t(1));
        QCOMPARE(placed[0].rect.bottom(), 197.0);
    }

    // The key's prefix picks the rule. The levels row gets 11 although it asks for 14. For a note
    // the requested size counts only up to a cap, 9 on the narrow chart and 10 on the wide one, so
    // 8 is kept and 14 is cut. A size given as text counts as no request.
    void fontSizesFollowTheChartWidth_data()
    {
        QTest::addColumn<double>("chartWidth");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Json>("fontsize");
        QTest::addColumn<int>("pixels");
        QTest::newRow("toolkit, 500 px") << 500.0 << "toolkit:a" << Json() << 11;
        QTest::newRow("toolkit, 664 px") << 664.0 << "toolkit:a" << Json() << 12;
        QTest::newRow("levels, 500 px") << 500.0 << "levels:a" << Json(14) << 11;
        QTest::newRow("asks 8: stays 8") << 664.0 << "note:a" << Json(8) << 8;
        QTest::newRow("asks 14, 500 px: 9") << 500.0 << "note:a" << Json(14) << 9;
        QTest::newRow("asks 14, 664 px: 10") << 664.0 << "note:a" << Json(14) << 10;
        QTest::newRow("asks nothing: 10") << 664.0 << "note:a" << Json() << 10;
        QTest::newRow("asks a text: 10") << 664.0 << "note:a" << Json("8") << 10;
    }

    void fontSizesFollowTheChartWidth()
    {
        QFETCH(double, chartWidth);
        QFETCH(QString, key);
        QFETCH(Json, fontsize);
        QFETCH(int, pixels);
        Json properties = Json::object();
        // Null stands for a row without a request, so the property is left out and not stored as
        // null.
        if (!fontsize.is_null())
            properties["fontsize"] = fontsize;
        // Keeps the characters alive for the c_str() pointer used in the call below.
        const std::string keyText = key.toStdString();
        const std::vector<ChartAnnotation> placed = chartAnnotations(
            annotationTestGeometry(0, chartWidth),
            {annotationTestRecord(keyText.c_str(), "text", "Level", annotationTestTime(100), 200, properties)}, false,
            annotationTestFamily());
        QCOMPARE(placed.size(), std::size_t(1));
        QCOMPARE(placed[0].font().pixelSize(), pixels);
        QCOMPARE(placed[0].font().family(), annotationTestFamily());
    }

    // Bar 125 lies at x = 10 × 51 + 5 = 515. The anchor stays there, while the text starts at 455
    // + 20 = 475, near the newest bar.
    void futureTextsWaitRightOfTheNewestBar()
    {
        const JsonList overlays{annotationTestRecord("note:next", "text", "Next session", annotationTestTime(125), 200)};
        const std::vector<ChartAnnotation> live = chartAnnotations(annotationTestGeometry(), overlays, false,
                                                                   annotationTestFamily());
        QCOMPARE(live.size(), std::size_t(1));
        // Two slots right of the newest bar (x 455).
        QCOMPARE(live[0].rect.left(), 475.0);
        QCOMPARE(live[0].anchor.x(), 515.0);

        // Scrolled back by 30, the view ends before the newest bar. The text has nothing to wait
        // beside and is left out.
        const ChartGeometry back = annotationTestGeometry(30);
        QVERIFY(back.end() < back.bars().size());
        QVERIFY(chartAnnotations(back, overlays, false, annotationTestFamily()).empty());
    }

    // Each record but the last lacks one thing: usable points, a text, a place inside the plot, a
    // label type, or being an object at all. The good one comes last, so a bad record that stopped
    // the loop would be noticed.
    void candidatesWithoutWhatTheyNeedAreDropped()
    {
        const double at = annotationTestTime(104);
        Json pointless = annotationTestRecord("note:1", "text", "No points", at, 200);
        // The key is present but holds a string, which tests the kind of value and not just its
        // absence.
        pointless["points"] = "none";
        Json textless = annotationTestRecord("note:2", "text", "", at, 200);
        textless.erase("text");
        const JsonList overlays{
            pointless,
            textless,
            annotationTestRecord("note:3", "text", "", at, 200),
            annotationTestRecord("note:4", "text", "Above the plot", at, 450),
            annotationTestRecord("note:5", "text", "Left of the plot", annotationTestTime(10), 200),
            annotationTestRecord("note:6", "trend_line", "Not a label", at, 100),
            Json("not a map"),
            annotationTestRecord("note:7", "text", "Kept", at, 100),
        };
        const std::vector<ChartAnnotation> placed =
            chartAnnotations(annotationTestGeometry(), overlays, false, annotationTestFamily());
        QCOMPARE(placed.size(), std::size_t(1));
        QCOMPARE(annotationTestKey(placed[0]), QStringLiteral("note:7"));

        // Without bars no time can be turned into a position, so even the good record gives
        // nothing.
        const ChartGeometry empty(BarList(), QSizeF(664, 428), 60, 0);
        QVERIFY(chartAnnotations(empty, overlays, false).empty());
    }

    void labelsPaintInTheirBoxes()
    {
        const double at = annotationTestTime(104);
        const ChartGeometry geometry = annotationTestGeometry();
        // The text is pushed 60 px down by an exclusion, so it gets a leader.
        const JsonList overlays{annotationTestRecord("note:1", "text", "Pushed", at, 200, Json{{"color", "#ff0000"}}),
                                annotationTestRecord("tolvernBullZel:1", "arrow_up", annotationTestBullText,
                                                     annotationTestTime(90), 300)};
        // Blocks y from 124.5 to 243.5 around the text's anchor at x = 305. The text's own top is
        // 185.5, so 60 up and 48 down are both taken and 60 down is the first free place. The
        // block starts at x = 250, to the right of the card's anchor at 165.
        const QRectF excluded(QPointF(250, 124.5), QPointF(360, 243.5));
        std::vector<ChartAnnotation> placed = chartAnnotations(geometry, overlays, false, annotationTestFamily(), {excluded});
        QCOMPARE(placed.size(), std::size_t(2));
        QImage image(664, 428, QImage::Format_ARGB32_Premultiplied);
        // Starting from full transparency, any alpha above zero means that something was painted
        // there.
        image.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has finished with the image before
            // pixels are read.
            QPainter painter(&image);
            for (ChartAnnotation& annotation : placed) {
                annotation.paintLeader(painter);
                annotation.paint(painter);
                // Clears the label's painter member after use. The box and the caption flag are
                // still read further down.
                annotation.release();
                QVERIFY(!annotation.painter);
            }
        }
        // The card comes first in the result although its record is listed second.
        const ChartAnnotation& card = placed[0];
        const ChartAnnotation& text = placed[1];
        QVERIFY(card.caption);
        QCOMPARE(text.rect.top(), 185.5 + 60);
        // The card's fill at its centre; the text's red inside its box.
        QVERIFY(velk::testing::nearColour(image.pixel(card.rect.center().toPoint() + QPoint(30, 8)), 0xFFF0FAF6, 2)
                || qAlpha(image.pixel(card.rect.center().toPoint())) == 255);
        // Glyph edges are blended, so no single pixel is sure to be pure red. One clearly red
        // pixel anywhere in the box is enough.
        bool red = false;
        for (int y = int(text.rect.top()); y < int(text.rect.bottom()) && !red; ++y) {
            for (int x = int(text.rect.left()); x < int(text.rect.right()) && !red; ++x)
                red = qRed(image.pixel(x, y)) > 100 && qGreen(image.pixel(x, y)) < 60;
        }
        QVERIFY(red);
        // The leader: faint red between the anchor (305, 200) and the box top.
        const QRgb leader = image.pixel(305, 230);
        QVERIFY2(qAlpha(leader) > 0 && qRed(leader) >= qGreen(leader), qPrintable(QString::number(leader, 16)));
        QCOMPARE(qAlpha(image.pixel(320, 230)), 0);
    }

    // A one-line label of plain characters is drawn from its glyphs without
    // a layout: the pixels and the box are those of its text laid out.
    void plainLabelsPaintAsTheirLaidOutText_data()
    {
        QTest::addColumn<Json>("record");
        const double at = annotationTestTime(100);
        // The uneven prices put the labels between whole pixels, here at y = 400 − 200.37 =
        // 199.63, where a difference in rounding between the two ways of drawing would show.
        QTest::newRow("free text") << annotationTestRecord("note:1", "text", "Label 174", at, 200.37);
        QTest::newRow("level") << annotationTestRecord(
            "levels:1", "text", "Previous Day High 1.0850", at, 123.61, Json { { "color", "#14856c" } });
        QTest::newRow("arrow") << annotationTestRecord("signal:1", "arrow_down", "Sell 3", at, 301.2);
    }
    void plainLabelsPaintAsTheirLaidOutText()
    {
        QFETCH(Json, record);
        std::vector<ChartAnnotation> placed
            = chartAnnotations(annotationTestGeometry(), JsonList { record }, true, annotationTestFamily());
        QCOMPARE(placed.size(), std::size_t(1));
        const ChartAnnotation& label = placed[0];
        // Makes sure the short way is in use; otherwise two laid-out texts would be compared and
        // the test would prove nothing.
        QVERIFY(label.glyphs);
        QTextLayout layout(label.text(), label.font());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // Far wider than any of the texts, so the line cannot wrap and its natural width is that
        // of the whole text.
        line.setLineWidth(1e6);
        // Centres the line in the box's height, as the line may be taller or lower than the box.
        line.setPosition(QPointF(0, (label.rect.height() - line.height()) / 2));
        layout.endLayout();
        QCOMPARE(label.rect.width(), line.naturalTextWidth());

        // Both ways of drawing get the same size, background and antialiasing, so a difference can
        // come only from the drawing itself.
        const auto paint = [](const std::function<void(QPainter&)>& draw) {
            QImage image(664, 428, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            draw(painter);
            return image;
        };
        const QImage drawn = paint([&](QPainter& painter) { label.paint(painter); });
        const QImage expected = paint([&](QPainter& painter) {
            // QTextLayout draws with the painter's pen, so the label's colour has to be set here.
            painter.setPen(label.color);
            layout.draw(&painter, label.rect.topLeft());
        });
        // Two blank images would be equal too, so first make sure that the label left a mark.
        QVERIFY(drawn != paint([](QPainter&) {}));
        QCOMPARE(drawn, expected);
    }
};

VELK_TEST_MAIN(TestChartAnnotations)
#include "test_chart_annotations.moc"
