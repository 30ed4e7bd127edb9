/*
 * Paints chart overlays onto a transparent image and checks where ink lands and in which colour.
 * Records built as Json go with a ChartGeometry to overlay(), or to the separate passes for icons
 * and accelerator markers, and the image is read back pixel by pixel or as the bounds of its ink.
 * A shared default scale puts bar i at x = 10 i + 5 and price p at y = 100 − p, so expected pixels
 * can be worked out by hand. The canvas is larger than the 200 × 100 plot, which lets ink right of
 * or below the plot show up.
 */
#include "workspace/ui/chart_painter/chart_geometry.h"
#include "workspace/ui/chart_painter/chart_overlays.h"
#include "workspace/ui/chart_painter/chart_pixel_fill.h"
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

// Test tables keep their values as Qt meta types, so Json must be declared as one before a column
// can hold it. The macro has to stand outside every namespace.
Q_DECLARE_METATYPE(velk::Json)

using velk::Json;
using velk::testing::solidBounds;
using velk::ui::chart_terminal::ChartGeometry;
using velk::ui::chart_terminal::PriceRange;
using velk::ui::chart_terminal::overlay;
using velk::ui::chart_terminal::overlayColor;
using velk::ui::chart_terminal::overlayInk;
using velk::ui::chart_terminal::paintChartAcceleratorMarker;
using velk::ui::chart_terminal::paintChartIcons;
using velk::workspace::Bar;
using velk::workspace::BarList;

namespace {

constexpr double overlayTestStart = 1'700'000'000;

// The time of bar i (a minute apart; fractional and negative i extrapolate).
double overlayTestTime(double i)
{
    return overlayTestStart + 60 * i;
}

BarList overlayTestBars(int count)
{
    BarList bars;
    for (int i = 0; i < count; ++i)
        bars.append(Bar(overlayTestTime(i), 50, 60, 40, 55, 1));
    return bars;
}

// A plot 200 × 100 with prices 0..100 (y = 100 − price). With the default
// 20 slots over 20 bars scrolled to the oldest, bar i sits at x = 10 i + 5.
ChartGeometry overlayTestGeometry(double slots = 20, int bars = 20, bool oldestFirst = true)
{
    const QSizeF size(264, 128);
    // At 10 px a slot, 42 % of the plot is 8.4 slots, rounded up to 9 future slots. The largest
    // offset is therefore 20 − 20 + 9 = 9, which puts bar 0 in the first slot; at offset 0 the
    // view would begin at bar 9.
    const double offset = oldestFirst ? ChartGeometry::maximumOffset(bars, size, slots) : 0;
    // The fixed price range keeps the scale at 1 px per unit; the automatic window would follow
    // the bars' own 40..60.
    return ChartGeometry(overlayTestBars(bars), size, slots, offset, PriceRange(0, 100));
}

// The time at a pixel of the default geometry.
double overlayTestTimeAt(double x)
{
    // Solves x = 10 i + 5 for i, so x 150 is bar position 14.5. This holds only for 20 slots
    // scrolled to the oldest bar.
    return overlayTestTime(x / 10 - 0.5);
}

Json overlayTestPoint(double time, double price)
{
    return Json{{"time", time}, {"price", price}};
}

// The default key is a neutral one. Tests of profile rows and accelerator markers pass their own,
// because the start of the key changes what is drawn.
Json overlayTestRecord(const char* type, Json points, Json properties = Json::object(), const char* key = "study:1")
{
    return Json{{"key", key}, {"type", type}, {"points", std::move(points)}, {"properties", std::move(properties)}};
}

QImage overlayTestCanvas()
{
    // A new QImage has undefined pixels. It is cleared so that whatever alpha is found afterwards
    // was painted by the code under test.
    QImage image(264, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage overlayTestPaint(const ChartGeometry& geometry, const Json& record, bool dark = false)
{
    QImage image = overlayTestCanvas();
    QPainter painter(&image);
    overlay(painter, geometry, record, dark);
    return image;
}

// A geometry that draws higher prices lower down, as an inverted chart does.
class InvertedOverlayGeometry : public ChartGeometry {
public:
    using ChartGeometry::ChartGeometry;
    // Prices 0..100 serve directly as pixels of the 100 px plot: price 96 is at y 96 here, but at
    // y 4 on the default scale.
    double y(double price) const override { return price; }
};

} // namespace

class TestChartOverlays : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void coloursAreRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRgb>("argb");
        QTest::newRow("#AARRGGBB keeps its alpha") << QStringLiteral("#80ff0000") << QRgb(0x80FF0000);
        QTest::newRow("#RRGGBB is opaque") << QStringLiteral("#12a58b") << QRgb(0xFF12A58B);
        // The digits are read as one hexadecimal number, and without the # nothing fills the top
        // byte, which is the alpha.
        QTest::newRow("without # the alpha is 0") << QStringLiteral("12a58b") << QRgb(0x0012A58B);
        // The result equals FF put before the three digits and read as one number, FFABC. The FF
        // thus lands in red and green instead of alpha, and the colour is fully transparent.
        QTest::newRow("three digits") << QStringLiteral("#abc") << QRgb(0x000FFABC);
        // 0.5 × 255 = 127.5, which rounds up to 128, or 0x80.
        QTest::newRow("rgba at half") << QStringLiteral("rgba(255, 0, 0, 0.5)") << QRgb(0x80FF0000);
        QTest::newRow("alpha above 1 is opaque") << QStringLiteral("rgba(0,0,255,2)") << QRgb(0xFF0000FF);
        QTest::newRow("alpha below 0 is clear") << QStringLiteral("rgba(0,0,255,-1)") << QRgb(0x000000FF);
        // Unlike the 2 above, inf is not limited to 1 but gives an alpha of 0.
        QTest::newRow("alpha not a number is clear") << QStringLiteral("rgba(0,0,255,inf)") << QRgb(0x000000FF);
        // 300 is 0x12C and keeps 0x2C, −1 becomes 0xFF, and 7.6 is rounded to 8 first.
        QTest::newRow("channels keep their low 8 bits") << QStringLiteral("rgb(300, -1, 7.6)") << QRgb(0xFF2CFF08);
        QTest::newRow("parts that are not numbers are 0") << QStringLiteral("rgb(x, 20, 30)") << QRgb(0xFF00141E);
        QTest::newRow("inside other text") << QStringLiteral("fill: rgb(1,2,3);") << QRgb(0xFF010203);
        QTest::newRow("two parts are no list") << QStringLiteral("rgb(1,2)") << QRgb(0xFF0A84FF);
        // Colour names are not looked up. Text in none of the accepted forms gets the same
        // fallback blue as a list with too few parts.
        QTest::newRow("a name") << QStringLiteral("teal") << QRgb(0xFF0A84FF);
        QTest::newRow("empty") << QString() << QRgb(0xFF0A84FF);
    }

    void coloursAreRead()
    {
        QFETCH(QString, text);
        QFETCH(QRgb, argb);
        const QColor colour = overlayColor(text);
        QVERIFY(colour.isValid());
        // Comparing hexadecimal text makes a failure show readable colours; a QRgb is a plain
        // unsigned integer and would be printed in decimal.
        QCOMPARE(QString::number(colour.rgba(), 16), QString::number(argb, 16));
    }

    void inksFollowTheTheme_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QRgb>("rgb");
        QTest::newRow("dark red") << QStringLiteral("#c94f63") << true << QRgb(0xFFED7C86);
        QTest::newRow("light pink") << QStringLiteral("#ff3d71") << false << QRgb(0xFFC93B5F);
        QTest::newRow("gold, light") << QStringLiteral("#d6b76b") << false << QRgb(0xFF967326);
        // The two themes replace different colours: this gold is darkened on the light theme, as
        // the row above shows, and left alone on the dark one.
        QTest::newRow("gold, dark") << QStringLiteral("#d6b76b") << true << QRgb(0xFFD6B76B);
        QTest::newRow("in no table, dark") << QStringLiteral("#123456") << true << QRgb(0xFF123456);
        QTest::newRow("in no table, light") << QStringLiteral("#123456") << false << QRgb(0xFF123456);
        // The text is matched as written, so with a capital C it finds no replacement and keeps
        // its own colour.
        QTest::newRow("letter case counts") << QStringLiteral("#14856C") << true << QRgb(0xFF14856C);
    }

    void inksFollowTheTheme()
    {
        QFETCH(QString, text);
        QFETCH(bool, dark);
        QFETCH(QRgb, rgb);
        QCOMPARE(QString::number(overlayInk(text, dark).rgba(), 16), QString::number(rgb, 16));
    }

    void rectangleFillsAtItsTransparency_data()
    {
        QTest::addColumn<Json>("properties");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<bool>("border");
        const Json half{{"backgroundColor", "#20ff0000"}, {"transparency", 50}};
        // The transparency property alone sets the fill's alpha: 50 % of 255 is 127.5, rounded to
        // 128. The 20 at the front of the colour has no effect.
        QTest::newRow("50: half, whatever the colour's alpha") << half << 128 << false;
        // A transparency of 87 leaves 13 % of 255, about 33.
        QTest::newRow("87 by default") << Json{{"backgroundColor", "#ff0000"}} << 33 << false;
        QTest::newRow("120 is invisible") << Json{{"backgroundColor", "#ff0000"}, {"transparency", 120}} << 0 << false;
        Json bordered = half;
        bordered["color"] = "#00ff00";
        QTest::newRow("#RRGGBB colour: border") << bordered << 128 << true;
        bordered["color"] = "#0f0";
        QTest::newRow("three digits: no border") << bordered << 128 << false;
        // In many pattern languages a closing $ also matches before a final line break. This row
        // holds the colour test to the whole text.
        bordered["color"] = "#00ff00\n";
        QTest::newRow("a line break after it: no border") << bordered << 128 << false;
    }

    void rectangleFillsAtItsTransparency()
    {
        QFETCH(Json, properties);
        QFETCH(int, alpha);
        QFETCH(bool, border);
        const Json record = overlayTestRecord(
            "rectangle", Json::array({overlayTestPoint(overlayTestTime(2), 80), overlayTestPoint(overlayTestTime(8), 20)}),
            properties);
        const QImage image = overlayTestPaint(overlayTestGeometry(), record);
        // The box spans x 25..85, y 20..80.
        const QRgb inside = image.pixel(55, 50);
        QVERIFY2(std::abs(qAlpha(inside) - alpha) <= 2, qPrintable(QString::number(qAlpha(inside))));
        if (alpha > 0)
            QCOMPARE(qGreen(inside), 0);
        // Pixel 24 lies just left of the box, which begins at x 25. The fill cannot reach it, so
        // ink here comes from the border.
        const QRgb edge = image.pixel(24, 50);
        if (border)
            QVERIFY(qGreen(edge) > 60 && qRed(edge) == 0);
        else
            QCOMPARE(qAlpha(edge), 0);
        // Price 80 is y 20, so this pixel is 5 px above the box and stays clear with or without a
        // border.
        QCOMPARE(qAlpha(image.pixel(55, 15)), 0);
    }

    void profileRowsGrowFromTheRightEdge_data()
    {
        QTest::addColumn<double>("slots");
        QTest::addColumn<double>("share");
        // The shares follow 0.018 per slot, capped at 1: 56 × 0.018 = 1.008 is cut to 1, 55 gives
        // 0.99 and 30 gives 0.54.
        QTest::newRow("100 slots: full") << 100.0 << 1.0;
        QTest::newRow("56 slots: full") << 56.0 << 1.0;
        QTest::newRow("55 slots: shorter") << 55.0 << 0.99;
        QTest::newRow("30 slots: 54 %") << 30.0 << 0.54;
    }

    void profileRowsGrowFromTheRightEdge()
    {
        QFETCH(double, slots);
        QFETCH(double, share);
        const ChartGeometry geometry = overlayTestGeometry(slots, 200, false);
        // Rows are drawn only while the newest bar is in view, so this has to hold before anything
        // else is checked.
        QCOMPARE(geometry.end(), 200);
        // A row given 10 bars long.
        const Json row = overlayTestRecord(
            "trend_line", Json::array({overlayTestPoint(overlayTestTime(185), 50), overlayTestPoint(overlayTestTime(195), 50)}),
            Json{{"color", "#000000"}, {"linewidth", 1}}, "profile:poc");
        const QRect drawn = solidBounds(overlayTestPaint(geometry, row));
        const double length = 10 * geometry.step() * share;
        // Rows end 3 px inside the plot's right edge at 200. QRect::right() is the last inked
        // pixel, hence the + 1. With 100 slots a step is 2 px, so the row runs from 177 to 197.
        QVERIFY2(std::abs(drawn.right() + 1 - 197) <= 1, qPrintable(QString::number(drawn.right())));
        QVERIFY2(std::abs(drawn.left() - (197 - length)) <= 1,
                 qPrintable(QStringLiteral("%1 for %2").arg(drawn.left()).arg(197 - length)));

        // A wider row keeps its own start.
        Json thick = row;
        // A width of 2 turns the record back into an ordinary line drawn from its own first point.
        // With 100 slots the view starts at bar 142, so bar 185 is at 43.5 × 2 = 87, far from the
        // 177 of the row.
        thick["properties"]["linewidth"] = 2;
        const QRect kept = solidBounds(overlayTestPaint(geometry, thick));
        QVERIFY(std::abs(kept.left() - geometry.x(overlayTestTime(185))) <= 1);

        // Scrolled back from the newest bar: no rows.
        const ChartGeometry back(overlayTestBars(200), QSizeF(264, 128), slots, 80, PriceRange(0, 100));
        QVERIFY(solidBounds(overlayTestPaint(back, row)).isEmpty());
    }

    void linesOutsideThePlotAreCulled_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<bool>("drawn");
        // Bars 25 and 30 are extrapolated to x 255 and 305. The first is past the plot but still
        // on the 264 px canvas, so an uncut line would leave ink there.
        QTest::newRow("wholly right") << 25.0 << 30.0 << false;
        QTest::newRow("wholly left") << -30.0 << -2.0 << false;
        QTest::newRow("crossing") << -30.0 << 30.0 << true;
    }

    void linesOutsideThePlotAreCulled()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(bool, drawn);
        const Json line = overlayTestRecord(
            "trend_line", Json::array({overlayTestPoint(overlayTestTime(from), 30), overlayTestPoint(overlayTestTime(to), 70)}));
        QCOMPARE(!solidBounds(overlayTestPaint(overlayTestGeometry(), line)).isEmpty(), drawn);

        // A horizontal line spans the plot whatever its point's time.
        Json level = line;
        level["type"] = "horizontal_line";
        const QRect across = solidBounds(overlayTestPaint(overlayTestGeometry(), level));
        QCOMPARE(across.left(), 0);
        QCOMPARE(across.right(), 199);
        QVERIFY(std::abs(across.center().y() - 70) <= 1);
    }

    void farDashedLineIsCutAtThePlot_data()
    {
        QTest::addColumn<double>("far");
        // With dashes every 8 px, walking this line from its far end would take 125 million steps,
        // so it has to be cut at the plot first.
        QTest::newRow("1e9 px left") << -1e9;
        QTest::newRow("1e300 s before") << -1e300;
    }

    void farDashedLineIsCutAtThePlot()
    {
        QFETCH(double, far);
        const Json dashed{{"linestyle", 2}, {"color", "#000000"}};
        // The column holds two units: values below −1e10 are times in seconds as they stand, the
        // others are pixels to convert.
        const double farTime = far < -1e10 ? far : overlayTestTimeAt(far);
        const Json longLine = overlayTestRecord(
            "trend_line", Json::array({overlayTestPoint(farTime, 50), overlayTestPoint(overlayTestTimeAt(150), 50)}), dashed);
        const QImage image = overlayTestPaint(overlayTestGeometry(), longLine);
        const QRect drawn = solidBounds(image);
        // This holds for both rows: nothing may be painted past the line's near end at x 150.
        QVERIFY(drawn.right() <= 151);
        if (far < -1e10)
            return; // this far out doubles hold no pixel: only the loop's end is asked for
        QVERIFY(!drawn.isEmpty());

        // What the same line started at the plot's edge paints.
        const Json cut = overlayTestRecord(
            "trend_line", Json::array({overlayTestPoint(overlayTestTimeAt(0), 50), overlayTestPoint(overlayTestTimeAt(150), 50)}),
            dashed);
        const QImage expected = overlayTestPaint(overlayTestGeometry(), cut);
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 200; ++x) {
                QVERIFY2(velk::testing::nearColour(image.pixel(x, y), expected.pixel(x, y), 2),
                         qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
            }
        }
        // Dashes of 4 px every 8 px.
        QVERIFY(qAlpha(image.pixel(2, 50)) > 100 || qAlpha(image.pixel(2, 49)) > 100);
        QCOMPARE(qAlpha(image.pixel(6, 50)) + qAlpha(image.pixel(6, 49)), 0);
    }

    void iconsPointByTheirGlyph_data()
    {
        QTest::addColumn<Json>("icon");
        QTest::addColumn<QRect>("triangle");
        // At (105, 50): 10 px wide, tip 5 px away, base 4 px the other way.
        QTest::newRow("61656 points up") << Json(61656) << QRect(QPoint(100, 45), QPoint(109, 53));
        QTest::newRow("61656.0 points up") << Json(61656.0) << QRect(QPoint(100, 45), QPoint(109, 53));
        QTest::newRow("any other points down") << Json(61655) << QRect(QPoint(100, 46), QPoint(109, 54));
        // The glyph is compared as a number. 61656.0 counts as equal, the same digits as text do
        // not.
        QTest::newRow("a text points down") << Json("61656") << QRect(QPoint(100, 46), QPoint(109, 54));
    }

    void iconsPointByTheirGlyph()
    {
        QFETCH(Json, icon);
        QFETCH(QRect, triangle);
        Json record = overlayTestRecord("icon", Json::array({overlayTestPoint(overlayTestTime(10), 50)}),
                                        Json{{"color", "#000000"}});
        // The glyph belongs to the record itself, beside "type" and "points", and not to its
        // properties.
        record["icon"] = icon;
        const QRect bounds = solidBounds(overlayTestPaint(overlayTestGeometry(), record));
        QVERIFY2(std::abs(bounds.left() - triangle.left()) <= 1 && std::abs(bounds.right() - triangle.right()) <= 1
                     && std::abs(bounds.top() - triangle.top()) <= 1 && std::abs(bounds.bottom() - triangle.bottom()) <= 1,
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(bounds.x()).arg(bounds.y()).arg(bounds.width()).arg(bounds.height())));
    }

    void otherRecordsDrawNothing_data()
    {
        QTest::addColumn<Json>("record");
        // Both points are valid and inside the plot, so a row that paints nothing does so because
        // of its kind or of the damage done to it.
        const Json points = Json::array({overlayTestPoint(overlayTestTime(5), 50), overlayTestPoint(overlayTestTime(9), 60)});
        Json text = overlayTestRecord("text", points);
        text["text"] = "POC";
        QTest::newRow("a text") << text;
        QTest::newRow("an arrow") << overlayTestRecord("arrow_up", points);
        QTest::newRow("no points") << overlayTestRecord("trend_line", Json::array());
        QTest::newRow("points not a list") << overlayTestRecord("trend_line", Json("x"));
        // A record needs a price at its first point, though the second is complete. A later point
        // may lack one, as the polyline test shows.
        QTest::newRow("first point without price")
            << overlayTestRecord("trend_line", Json::array({Json{{"time", overlayTestTime(5)}}, points[1]}));
        QTest::newRow("first price a text") << overlayTestRecord(
            "trend_line", Json::array({Json{{"time", overlayTestTime(5)}, {"price", "50"}}, points[1]}));
    }

    void otherRecordsDrawNothing()
    {
        QFETCH(Json, record);
        QVERIFY(solidBounds(overlayTestPaint(overlayTestGeometry(), record)).isEmpty());
    }

    void sharedWriterLaysTheSamePixels_data()
    {
        QTest::addColumn<QPoint>("shift");
        QTest::addColumn<QRect>("clip");
        // The clip is set after the shift and so moves with it: on the image it begins at (23,
        // 12).
        QTest::newRow("plain") << QPoint() << QRect();
        QTest::newRow("shifted and clipped") << QPoint(3, 2) << QRect(20, 10, 200, 90);
    }

    // Many overlays through one writer, some stroked by the painter in
    // between (a wide pen), lay the pixels each lays with its own.
    void sharedWriterLaysTheSamePixels()
    {
        using velk::ui::chart_terminal::ChartPixelFill;
        using velk::ui::chart_terminal::OverlayDrawing;
        using velk::ui::chart_terminal::OverlayInks;
        using velk::ui::chart_terminal::OverlayKind;
        using velk::ui::chart_terminal::OverlayPlace;
        QFETCH(QPoint, shift);
        QFETCH(QRect, clip);
        const ChartGeometry geometry = overlayTestGeometry();
        const std::vector<OverlayPlace> path{{overlayTestTime(1), 30}, {overlayTestTime(6), 75}, {overlayTestTime(13), 40}};
        const auto drawing = [&](OverlayKind kind, double from, double to, double width, bool dashed) {
            OverlayDrawing d;
            d.kind = kind;
            // Prices that are not whole put edges inside a pixel: a rectangle from bar 2.3 has
            // price 20 + 3 × 2.3 = 26.9, which is y 73.1.
            d.first = {overlayTestTime(from), 20 + 3 * from};
            d.last = {overlayTestTime(to), 90 - 2 * to};
            d.lineWidth = width;
            d.dashed = dashed;
            d.colour = "#1e88e5";
            d.backgroundColour = "rgba(255, 82, 82, 0.5)";
            if (kind == OverlayKind::polyline)
                d.path = path;
            return d;
        };
        // The order matters. Lines of width 3 and 2 stand between the thin shapes, and the half
        // transparent rectangles overlap others, so a shape laid too early or too late would
        // change the mixed colours.
        const std::vector<OverlayDrawing> drawings{drawing(OverlayKind::rectangle, 2.3, 7.6, 1, false),
            drawing(OverlayKind::trendLine, 1, 17, 1, false), drawing(OverlayKind::trendLine, 3, 15, 3, false),
            drawing(OverlayKind::rectangle, 9.1, 12.4, 1, false), drawing(OverlayKind::trendLine, 0, 19, 1, true),
            drawing(OverlayKind::horizontalLine, 4, 4, 1, false), drawing(OverlayKind::polyline, 0, 0, 1, false),
            drawing(OverlayKind::icon, 11, 11, 1, false), drawing(OverlayKind::polyline, 0, 0, 2, false),
            drawing(OverlayKind::rectangle, 14, 18.5, 1, false)};
        const auto paint = [&](bool shared) {
            QImage image = overlayTestCanvas();
            QPainter painter(&image);
            // Shift, clip and antialiasing are all set before the writer is created, so it is
            // handed a painter in its final state. Both runs share this setup and differ only in
            // the overload called.
            painter.translate(shift);
            if (!clip.isNull())
                painter.setClipRect(clip);
            painter.setRenderHint(QPainter::Antialiasing);
            OverlayInks inks(false);
            ChartPixelFill pixels(painter);
            for (const OverlayDrawing& d : drawings) {
                if (shared)
                    overlay(painter, geometry, d, inks, pixels);
                else
                    overlay(painter, geometry, d, inks);
            }
            painter.end();
            return image;
        };
        const QImage alone = paint(false);
        // Two empty images would also be equal, so the reference must have ink for the comparison
        // to mean something.
        QVERIFY(!solidBounds(alone).isEmpty());
        QCOMPARE(paint(true), alone);
    }

    void polylineRunsThroughItsPoints()
    {
        // "linecolor" is given next to "color" to check which one a polyline uses: the ink has to
        // be blue, without any red.
        const Json record = overlayTestRecord(
            "polyline",
            Json::array({overlayTestPoint(overlayTestTime(2), 20), Json{{"time", overlayTestTime(10)}},
                         overlayTestPoint(overlayTestTime(18), 80)}),
            Json{{"linecolor", "#0000ff"}, {"color", "#ff0000"}, {"linewidth", 2}});
        const QImage image = overlayTestPaint(overlayTestGeometry(), record);
        // The middle point takes the first price: a flat run at y 80 to x 105.
        const QRgb middle = image.pixel(65, 80);
        QVERIFY(qBlue(middle) > 150 && qRed(middle) == 0);
        // The second run goes from (105, 80) to (185, 20), so its midpoint is (145, 50), on the
        // border between two pixel rows.
        QVERIFY(qAlpha(image.pixel(145, 50)) > 100 || qAlpha(image.pixel(145, 49)) > 100);
    }

    void iconPassLeavesAcceleratedGlyphsToTheirMarker()
    {
        const Json at = Json::array({overlayTestPoint(overlayTestTime(5), 50)});
        // The second line of the text is what gives a signal its caption; the plain signal below
        // has the first line only.
        Json signal = overlayTestRecord("arrow_up", at, Json::object(), "tolvernBullZel:7");
        signal["text"] = "BuZel+\nD:1.2K";
        // A glyph belongs to the signal whose key it repeats with "triangle" added. This link lets
        // the icon pass tell which glyphs to leave out.
        Json glyph = overlayTestRecord("icon", at, Json{{"color", "#000000"}}, "tolvernBullZel:7triangle");
        glyph["icon"] = 61656;
        // The plain signal stays at bar 5, x 55, while its glyph moves to bar 15. Ink near x 55
        // would therefore mean that the pass drew a signal or the captioned glyph.
        Json plainSignal = signal;
        plainSignal["key"] = "tolvernBullZel:8";
        plainSignal["text"] = "BuZel+";
        Json plainGlyph = glyph;
        plainGlyph["key"] = "tolvernBullZel:8triangle";
        plainGlyph["points"] = Json::array({overlayTestPoint(overlayTestTime(15), 50)});

        QImage image = overlayTestCanvas();
        {
            QPainter painter(&image);
            paintChartIcons(painter, overlayTestGeometry(), {signal, glyph, plainSignal, plainGlyph}, false);
        }
        const QRect bounds = solidBounds(image);
        // Only the glyph at bar 15 (x 155): the other signal carries a caption.
        QVERIFY2(bounds.left() >= 149 && bounds.right() <= 161, qPrintable(QString::number(bounds.left())));
    }

    void acceleratorMarkerSitsBesideItsSignal_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("price");
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<int>("side"); // +1 below the anchor, -1 above, 0 none
        QTest::newRow("bullish: below") << "tolvernBullZel:1" << "arrow_up" << 50.0 << false << 1;
        QTest::newRow("bearish: above") << "tolvernBearZel:1" << "arrow_down" << 50.0 << false << -1;
        // The marker keeps to the side of lower prices, which is up when the axis is inverted.
        // Price 50 is y 50 on both scales, so only the side changes.
        QTest::newRow("bullish, inverted axis: above") << "tolvernBullZel:1" << "arrow_up" << 50.0 << true << -1;
        // Price 97 is y 3 and price 96 is y 4, so these two rows stand on either side of the
        // limit.
        QTest::newRow("3 px from the top: none") << "tolvernBullZel:1" << "arrow_up" << 97.0 << false << 0;
        QTest::newRow("4 px from the top: drawn") << "tolvernBullZel:1" << "arrow_up" << 96.0 << false << 1;
        // The text is the same as in the bullish rows, so the key alone decides that this record
        // has no caption.
        QTest::newRow("no caption: none") << "levels:1" << "arrow_up" << 50.0 << false << 0;
    }

    void acceleratorMarkerSitsBesideItsSignal()
    {
        QFETCH(QString, key);
        QFETCH(QString, type);
        QFETCH(double, price);
        QFETCH(bool, inverted);
        QFETCH(int, side);
        // The text follows the type, so that an upward arrow has the bullish wording and a
        // downward one the bearish.
        Json record{{"key", key.toStdString()},
                    {"type", type.toStdString()},
                    {"text", type == QStringLiteral("arrow_up") ? "BuZel+\nD:12" : "BeZel-\nD:12"},
                    {"points", Json::array({overlayTestPoint(overlayTestTime(10), price)})}};
        const ChartGeometry plain = overlayTestGeometry();
        // Built with the same bars, size, offset and range as the default geometry, so y() is the
        // only difference between the two.
        const InvertedOverlayGeometry flipped(overlayTestBars(20), QSizeF(264, 128), 20,
                                              ChartGeometry::maximumOffset(20, QSizeF(264, 128), 20), PriceRange(0, 100));
        // Binding a reference keeps the real type, so the overridden y() is still called; a copy
        // into a plain ChartGeometry would lose the inversion.
        const ChartGeometry& geometry = inverted ? static_cast<const ChartGeometry&>(flipped) : plain;
        QImage image = overlayTestCanvas();
        {
            QPainter painter(&image);
            paintChartAcceleratorMarker(painter, geometry, record, true);
        }
        const QRect bounds = solidBounds(image);
        if (side == 0) {
            QVERIFY(bounds.isEmpty());
            return;
        }
        const double anchorY = geometry.y(price);
        QVERIFY(!bounds.isEmpty());
        QVERIFY(std::abs(bounds.center().x() - 105) <= 1);
        // The marker stays at least 2 px clear of the anchor. For an anchor at y 50 it must fit
        // within 52..59 below or 40..48 above.
        if (side > 0)
            QVERIFY(bounds.top() >= anchorY + 2 && bounds.bottom() <= anchorY + 9);
        else
            QVERIFY(bounds.bottom() <= anchorY - 2 && bounds.top() >= anchorY - 10);
    }
};

VELK_TEST_MAIN(TestChartOverlays)
#include "test_chart_overlays.moc"
