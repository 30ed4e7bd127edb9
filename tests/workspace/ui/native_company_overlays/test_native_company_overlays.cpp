/*
 * Checks how overlays given as JSON are read, filtered, projected and painted. The helpers turn
 * overlays into chart data over twenty generated bars and paint them on a transparent image of 200
 * by 100, with a projection simple enough to work out pixel positions by hand. Some tests look for
 * colours at such positions, others paint the same records a second time through the
 * chart_terminal routines and expect identical images. The geometry, the visibility filter, the
 * countdown and the segment clipping are called directly, without painting.
 */
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/chart_painter/chart_annotations.h"
#include "workspace/ui/chart_painter/chart_overlays.h"
#include "workspace/ui/native_accelerator/native_accelerator.h"
#include "workspace/ui/native_company_overlays/native_company_overlays.h"

#include <QImage>
#include <QPainter>
#include <QTimeZone>
#include <QtTest>
#include <cmath>
#include <limits>
#include <string>

using namespace velk::ui;
using namespace Qt::StringLiterals;
using velk::Json;
using velk::models::JsonList;
using velk::testing::nearColour;
using velk::testing::paintedRuns;
using velk::workspace::Bar;
using velk::workspace::BarList;
using velk::workspace::NativeCompanyVisibility;

namespace {

// Twenty one-minute bars; the stub projection puts bar i at x = 10 i + 5 and
// price p at y = 100 − p on a plot 200 × 100.
constexpr double paintStart = 1'700'000'000;
constexpr int paintPlotWidth = 200;
constexpr int paintPlotHeight = 100;

// Bars may be fractional or negative, which is how the tests place points between bars or left of
// the plot: −5.5 lies 330 seconds before the first bar.
double paintTime(double bar)
{
    return paintStart + 60 * bar;
}

// Undoes paintTime and scales to pixels: bar 10 is 600 seconds in and lands at x 105. Nothing is
// clamped, so bar 25 gives x 255, beyond the plot's right edge.
double paintX(double time)
{
    return (time - paintStart) / 60 * 10 + 5;
}

// Higher prices lie higher up, at smaller y: price 90 is at y 10, price 10 at y 90.
double paintY(double price)
{
    return 100 - price;
}

// The bars differ in their times alone, so no test result depends on the prices of a particular
// bar.
BarList paintBars(int count = 20)
{
    BarList bars;
    for (int i = 0; i < count; ++i)
        bars.append(Bar(paintTime(i), 50, 60, 40, 55, 1));
    return bars;
}

// The arguments after the projections are the visible bar count, the plot height, the highest and
// lowest price and the plot width. They must agree with paintY, which puts 100 at the top edge and
// 0 at the bottom edge.
NativeCompanyGeometry paintGeometry(const BarList& bars = paintBars())
{
    return NativeCompanyGeometry(bars, 0, paintX, paintY, 20, paintPlotHeight, 100, 0, paintPlotWidth);
}

Json paintPoint(double bar, double price)
{
    return Json{{"time", paintTime(bar)}, {"price", price}};
}

// Leaving out the properties gives an empty object, so the overlay falls back on default colours
// and widths.
Json paintOverlay(const std::string& key, const std::string& type, Json points, Json properties = Json::object())
{
    return Json{{"key", key}, {"type", type}, {"points", std::move(points)}, {"properties", std::move(properties)}};
}

// Fields in extra stand beside the overlays at the top level of the payload, as the EMA values do.
// An "overlays" field in extra would be replaced.
NativeCompanyChartData paintData(Json overlays, Json extra = Json::object(), const BarList& bars = paintBars())
{
    Json payload = std::move(extra);
    payload["overlays"] = std::move(overlays);
    return NativeCompanyChartData::read(payload, bars);
}

QImage paintCanvas()
{
    // Not premultiplied, so that pixel() reads colours as painted.
    QImage image(paintPlotWidth, paintPlotHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// A caller that passes occupied can start the painter with rectangles already in the list and see
// what it adds; without it a throwaway list is used, so renders do not influence one another.
QImage paintRender(const NativeCompanyChartData& data, bool showLabels = true, bool dark = false,
                   NativeCompanyVisibility visibility = {}, QList<QRectF>* occupied = nullptr)
{
    QImage image = paintCanvas();
    QPainter painter(&image);
    const NativeCompanyGeometry geometry = paintGeometry();
    QList<QRectF> frame;
    paintNativeCompanyData(painter, data, geometry, dark, std::nullopt, occupied ? *occupied : frame, showLabels,
                           visibility);
    return image;
}

// Bands have a painter of their own that takes no price projection, since they fill the whole plot
// height.
QImage paintBands(const NativeCompanyChartData& data, bool dark)
{
    QImage image = paintCanvas();
    QPainter painter(&image);
    paintNativeCompanyBackgrounds(painter, data, dark, paintX, paintPlotHeight, paintPlotWidth);
    return image;
}

// Pixels close to `colour` (any alpha above a third of it) in `area`.
int paintCount(const QImage& image, QRgb colour, QRect area = QRect(0, 0, paintPlotWidth, paintPlotHeight))
{
    int count = 0;
    // Cutting the area to the image keeps pixel() within its valid range. An area wholly outside
    // becomes empty and counts as 0.
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // The limits are exclusive: for a wanted red of 255 a pixel with 216 counts and one
            // with 215 does not.
            if (qAlpha(pixel) > 80 && std::abs(qRed(pixel) - qRed(colour)) < 40
                && std::abs(qGreen(pixel) - qGreen(colour)) < 40 && std::abs(qBlue(pixel) - qBlue(colour)) < 40)
                ++count;
        }
    }
    return count;
}

// Pixels of `colour` at any alpha in `area` (thin antialiased strokes).
int paintTinted(const QImage& image, QRgb colour, QRect area)
{
    int count = 0;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // The colour limit is wider than in paintCount, because a nearly transparent pixel
            // keeps its colour less exactly.
            if (qAlpha(pixel) > 0 && std::abs(qRed(pixel) - qRed(colour)) < 60
                && std::abs(qGreen(pixel) - qGreen(colour)) < 60 && std::abs(qBlue(pixel) - qBlue(colour)) < 60)
                ++count;
        }
    }
    return count;
}

// The texts come in the order of the overlays, so comparing lists checks both what was kept and
// its order. The same holds for paintKeys.
QStringList paintTexts(const JsonList& overlays)
{
    QStringList texts;
    for (const Json& overlay : overlays)
        texts.append(nativeCompanyKeyText(velk::models::field(overlay, "text")));
    return texts;
}

QStringList paintKeys(const JsonList& overlays)
{
    QStringList keys;
    for (const Json& overlay : overlays)
        keys.append(nativeCompanyKeyText(velk::models::field(overlay, "key")));
    return keys;
}

} // namespace

Q_DECLARE_METATYPE(NativeCompanyVisibility)

class TestNativeCompanyOverlays : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void geometryFollowsTheView_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<double>("visible");
        QTest::newRow("oldest bars") << 0 << 20.0;
        QTest::newRow("fractional count") << 7 << 33.7;
        QTest::newRow("deep history") << 812 << 120.25;
        // 80 bars from 960 on reach to 1040, forty past the last of the 1000 bars; the first bar
        // must still be reported as given.
        QTest::newRow("live edge") << 960 << 80.0;
    }
    void geometryFollowsTheView()
    {
        QFETCH(int, first);
        QFETCH(double, visible);
        const BarList bars = paintBars(1000);
        // Any functions will do here, as the test only asks that the geometry hands times and
        // prices to them and returns the results unchanged.
        const auto x = [](double time) { return time * 0.5 - 3; };
        const auto y = [](double price) { return 1234.5 - price; };
        const NativeCompanyGeometry geometry(bars, first, x, y, visible, 300, 90, 10, 700);
        QCOMPARE(geometry.start(), first);
        // The whole size exceeds the plot of 700 by 300 by 64 across and 28 down, whatever the
        // first bar and the visible count.
        QCOMPARE(geometry.size(), QSizeF(764, 328));
        QCOMPARE(geometry.width(), 700.0);
        QCOMPARE(geometry.height(), 300.0);
        QCOMPARE(geometry.min(), 10.0);
        QCOMPARE(geometry.max(), 90.0);
        // Fractions in the time and the price would show up any rounding on the way to the
        // projection.
        QCOMPARE(geometry.x(1'700'000'123.25), x(1'700'000'123.25));
        QCOMPARE(geometry.y(77.125), y(77.125));
    }

    void visibilityFiltersGroups()
    {
        // The gap records test how a group is recognised. "gaps:eh" counts as an event horizon by
        // its text, despite odd case and spacing. "gaps:ehlabel" says only a number and has to
        // follow the box whose key it extends. "gaps:openlabel" mentions event horizons, yet still
        // belongs to the opening gap beside it.
        const JsonList overlays{
            Json{{"key", "levels:pdl"}, {"type", "text"}, {"text", "PDL 1.0850"}},
            Json{{"key", "levels:pdh"}, {"type", "text"}, {"text", "pdh 1.2"}},
            Json{{"key", "levels:pdhx"}, {"type", "text"}, {"text", "PDHX 1.3"}},
            Json{{"key", "structure:bos"}, {"type", "text"}, {"text", "BOS"}},
            Json{{"key", "sessions:asia"}, {"type", "rectangle"}},
            Json{{"key", "gaps:eh"}, {"type", "rectangle"}, {"text", "  event   HORIZON  "}},
            Json{{"key", "gaps:ehlabel"}, {"type", "text"}, {"text", "2351.5"}},
            Json{{"key", "gaps:open"}, {"type", "rectangle"}, {"text", "Opening gap"}},
            Json{{"key", "gaps:openlabel"}, {"type", "text"}, {"text", "Event horizons ahead"}},
            Json{{"key", "toolkit:any"}, {"type", "text"}, {"text", "PDH 3"}},
        };
        // By default the prior day levels and event horizons show, while structure, sessions and
        // opening gaps stay hidden.
        const JsonList defaults = visibleNativeCompanyOverlays(overlays, NativeCompanyVisibility());
        QCOMPARE(paintKeys(defaults), QStringList({u"levels:pdl"_s, u"levels:pdh"_s, u"levels:pdhx"_s, u"gaps:eh"_s,
                                                   u"gaps:ehlabel"_s, u"toolkit:any"_s}));
        // The shorthand is spelled out only as a whole word in capitals within the levels group:
        // "pdh", "PDHX" and the toolkit's "PDH 3" keep their text.
        QCOMPARE(paintTexts(defaults), QStringList({u"Previous Day Low 1.0850"_s, u"pdh 1.2"_s, u"PDHX 1.3"_s,
                                                    u"  event   HORIZON  "_s, u"2351.5"_s, u"PDH 3"_s}));
        // The chart data's own maps stay as they came.
        QCOMPARE(velk::models::textValue(overlays[0], "text"), QStringLiteral("PDL 1.0850"));

        // All five switches are now the reverse of their defaults. Turning off the prior day
        // removes the three level records, "PDHX" among them, while the toolkit record answers to
        // none of the switches and stays.
        const JsonList switched = visibleNativeCompanyOverlays(
            overlays, NativeCompanyVisibility({.structure = true, .sessions = true, .priorDay = false,
                                               .eventHorizon = false, .openingGaps = true}));
        QCOMPARE(paintKeys(switched), QStringList({u"structure:bos"_s, u"sessions:asia"_s, u"gaps:open"_s, u"gaps:openlabel"_s,
                                                   u"toolkit:any"_s}));
    }

    void countdownReadsTimeLeft_data()
    {
        QTest::addColumn<double>("ahead");
        QTest::addColumn<bool>("clock");
        QTest::addColumn<QString>("text");
        // 3725 seconds are one hour (3600), two minutes (120) and five seconds.
        QTest::newRow("hour and more") << 3725.0 << true << "01:02:05";
        // Part of a second rounds up, so the countdown does not read zero while time is left.
        QTest::newRow("part of a second") << 0.4 << true << "00:00:01";
        QTest::newRow("ninety seconds") << 90.0 << true << "00:01:30";
        // The limit of one day is inclusive: exactly 86400 seconds still show, as 24 hours, and
        // one second more gives an empty text.
        QTest::newRow("a whole day") << 86400.0 << true << "24:00:00";
        QTest::newRow("beyond a day") << 86401.0 << true << "";
        QTest::newRow("past") << -5.0 << true << "";
        QTest::newRow("no clock") << 60.0 << false << "";
        // A number this large fits no integer type, so it has to be ruled out before any
        // conversion to whole seconds.
        QTest::newRow("far future") << 1e300 << true << "";
    }
    void countdownReadsTimeLeft()
    {
        QFETCH(double, ahead);
        QFETCH(bool, clock);
        QFETCH(QString, text);
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, QTimeZone::utc());
        // The quarter second matches the 250 milliseconds in now, so ahead is exactly the time
        // left. A quarter is exact in a double, so the whole-second rows carry no stray fraction
        // that would round up to the next second.
        const double at = 1'700'000'000.25 + ahead;
        QCOMPARE(nativeCompanyCountdown(at, clock ? std::optional<QDateTime>(now) : std::nullopt), text);
    }

    void segmentsClipToThePlot_data()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::addColumn<QPointF>("a");
        QTest::addColumn<QPointF>("b");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        // The plot in this test is the square from 0 to 100, so the ends at −10 and 110 move to
        // its left and right edges while y stays 50.
        QTest::newRow("across") << QPointF(-10, 50) << QPointF(110, 50) << true << QPointF(0, 50) << QPointF(100, 50);
        QTest::newRow("inside") << QPointF(10, 20) << QPointF(30, 40) << true << QPointF(10, 20) << QPointF(30, 40);
        QTest::newRow("diagonal out both ends")
            << QPointF(-50, -50) << QPointF(150, 150) << true << QPointF(0, 0) << QPointF(100, 100);
        // The line x + y = 0 meets the square in its corner alone. It is kept, as a segment of no
        // length.
        QTest::newRow("corner touch") << QPointF(-10, 10) << QPointF(10, -10) << true << QPointF(0, 0) << QPointF(0, 0);
        // With x the same at both ends there is no crossing of the left edge to solve for;
        // dividing by the difference in x would divide by zero.
        QTest::newRow("parallel outside") << QPointF(-5, 10) << QPointF(-5, 90) << false << QPointF() << QPointF();
        QTest::newRow("wholly right") << QPointF(120, 10) << QPointF(150, 90) << false << QPointF() << QPointF();
        // Comparisons with a NaN are false, so a point like this can slip through checks that only
        // look for values outside the plot.
        QTest::newRow("not a number") << QPointF(nan, 50) << QPointF(110, 50) << false << QPointF() << QPointF();
        // The segment does cross the plot, but the difference of its ends, 2e308, overflows a
        // double to infinity. It is dropped rather than cut at meaningless points.
        QTest::newRow("infinite span") << QPointF(-1e308, 50) << QPointF(1e308, 50) << false << QPointF() << QPointF();
    }
    void segmentsClipToThePlot()
    {
        QFETCH(QPointF, a);
        QFETCH(QPointF, b);
        QFETCH(bool, kept);
        const auto clipped = clipNativeCompanySegment(a, b, QRectF(0, 0, 100, 100));
        QCOMPARE(clipped.has_value(), kept);
        // Rows for dropped segments hold empty points as placeholders, so the ends are compared
        // only where a segment is expected.
        if (kept) {
            QFETCH(QPointF, from);
            QFETCH(QPointF, to);
            QCOMPARE(clipped->first, from);
            QCOMPARE(clipped->second, to);
        }
    }

    void backgroundBandsFillThePlotHeight()
    {
        const NativeCompanyChartData data = paintData(Json::array({
            // x −50 .. 40: drawn from 0 to 40.
            paintOverlay("band:one", "rectangle", Json::array({paintPoint(-5.5, 10), paintPoint(3.5, 20)}),
                         Json{{"background", true}, {"transparency", 40}, {"backgroundColor", "#006400"}}),
            // Right of the plot, and one with three points: never drawn.
            paintOverlay("band:right", "rectangle", Json::array({paintPoint(25, 10), paintPoint(30, 20)}),
                         Json{{"background", true}, {"backgroundColor", "#ff0000"}}),
            paintOverlay("band:three", "rectangle",
                         Json::array({paintPoint(12, 10), paintPoint(14, 20), paintPoint(16, 20)}),
                         Json{{"background", true}, {"transparency", 0}, {"backgroundColor", "#ff0000"}}),
            paintOverlay("band:grey", "rectangle", Json::array({paintPoint(8.5, 10), paintPoint(10.5, 20)}),
                         Json{{"background", true}}),
        }));
        // Transparency is a percentage: 40 leaves 60 percent of 255, which is alpha 153, and the
        // grey band's 87 leaves 13 percent, which is 33. In the dark theme the written #006400 is
        // replaced by a lighter green.
        const QImage dark = paintBands(data, true);
        QVERIFY2(nearColour(dark.pixel(20, 5), qRgba(0x68, 0xdf, 0xb9, 153), 2), qPrintable(QString::number(dark.pixel(20, 5), 16)));
        // The band's points lie at y 90 and 80, so a painted pixel at y 95, like the one at y 5,
        // shows that the prices of a band are ignored.
        QVERIFY(nearColour(dark.pixel(0, 95), qRgba(0x68, 0xdf, 0xb9, 153), 2));
        // The band ends at x 40, so the column just right of it must be untouched.
        QCOMPARE(qAlpha(dark.pixel(41, 50)), 0);
        // The first red band starts at x 255, right of the plot; the second lies within it and is
        // left out because a band needs exactly two points here.
        QCOMPARE(paintCount(dark, qRgb(255, 0, 0)), 0);
        // The default grey at the reader's default transparency (87).
        QVERIFY2(nearColour(dark.pixel(100, 50), qRgba(0x78, 0x7b, 0x86, 33), 8), qPrintable(QString::number(dark.pixel(100, 50), 16)));
        // The light theme keeps the colour as written.
        QVERIFY(nearColour(paintBands(data, false).pixel(20, 5), qRgba(0x00, 0x64, 0x00, 153), 2));

        // A band is only ever a band: the overlay painter leaves it alone.
        QCOMPARE(velk::testing::solidBounds(paintRender(data)), QRect());
        QCOMPARE(paintCount(paintRender(data), qRgb(0x00, 0x64, 0x00)), 0);
    }

    void dashedLinesStartAtTheirClippedStart()
    {
        // From x −45 to x 155 along y 50, dashed, 2 px wide.
        const NativeCompanyChartData data = paintData(Json::array({
            paintOverlay("trend:dash", "trend_line", Json::array({paintPoint(-5, 50), paintPoint(15, 50)}),
                         Json{{"linestyle", 2}, {"linewidth", 2}, {"color", "#ff0000"}}),
            paintOverlay("level:dash", "horizontal_line", Json::array({paintPoint(3, 20)}),
                         Json{{"linestyle", 2}, {"linewidth", 2}, {"linecolor", "#0000ff"}, {"color", "#ff0000"}}),
        }));
        const QImage image = paintRender(data);
        // Dashes and gaps are both 4 pixels long, a period of 8. Had the pattern begun at the
        // line's true start, x −45, the left edge would be 45 pixels in, 5 into a period and so
        // within a gap. A first run from 0 to 4 shows that it begins at the clipped end.
        const QList<QPair<int, int>> runs = paintedRuns(image, 50);
        QVERIFY(runs.size() >= 3);
        QCOMPARE(runs.at(0), qMakePair(0, 4));
        QCOMPARE(runs.at(1), qMakePair(8, 12));
        QCOMPARE(runs.at(2), qMakePair(16, 20));
        QVERIFY(nearColour(image.pixel(1, 50), qRgb(255, 0, 0), 2));
        // The horizontal line spans the plot in its line colour.
        const QList<QPair<int, int>> level = paintedRuns(image, 80);
        QCOMPARE(level.first(), qMakePair(0, 4));
        // Dashes start at multiples of 8, so the last one in the plot starts at 192; the next
        // would begin at 200, the right edge.
        QCOMPARE(level.last(), qMakePair(192, 196));
        QVERIFY(nearColour(image.pixel(1, 80), qRgb(0, 0, 255), 2));
    }

    void arrowsGetCaretsUnlessTheyHaveGlyphs()
    {
        const QRgb arrowColour = qRgb(0xff, 0x00, 0xff);
        const QRgb glyphColour = qRgb(0x00, 0xc8, 0x00);
        const Json arrowColourProperty{{"color", "#ff00ff"}};
        const QRect around(40, 40, 30, 30); // bar 5 (x 55), price 45 (y 55)

        // Labels are off, so the pixels counted belong to the arrow's own shape.
        const QImage alone = paintRender(
            paintData(Json::array({paintOverlay("toolkit:a", "arrow_down", Json::array({paintPoint(5, 45)}),
                                                arrowColourProperty)})),
            false);
        // A caret pointing down: its wide side above the point, its tip below.
        QVERIFY(paintCount(alone, arrowColour, around) > 10);
        // Eleven columns centred on the point are read, near the top of the caret and again near
        // its tip: at least 8 painted pixels at y 51 and at most 3 at y 59 mean that it narrows
        // downwards.
        QVERIFY(paintCount(alone, arrowColour, QRect(50, 51, 11, 1)) >= 8);
        QVERIFY(paintCount(alone, arrowColour, QRect(50, 59, 11, 1)) <= 3);

        // The icon's key is the arrow's key with "triangle" added, which makes the two a pair. The
        // arrow then gives up its caret and only the icon is painted, in its own colour.
        const QImage paired = paintRender(
            paintData(Json::array({
                paintOverlay("toolkit:a", "arrow_down", Json::array({paintPoint(5, 45)}), arrowColourProperty),
                Json{{"key", "toolkit:atriangle"}, {"type", "icon"}, {"icon", 61655},
                     {"points", Json::array({paintPoint(5, 45)})}, {"properties", Json{{"color", "#00c800"}}}},
            })),
            false);
        QCOMPARE(paintCount(paired, arrowColour), 0);
        QVERIFY(paintCount(paired, glyphColour, around) > 10);
    }

    // The painter draws each overlay from what the data read of it once;
    // the overlay routine draws the same record from its map. Both must
    // give the same pixels, whatever kind, colours, points and theme.
    void overlaysPaintAsTheirMaps_data()
    {
        QTest::addColumn<Json>("overlays");
        QTest::addColumn<bool>("dark");
        // Takes two bars and then two prices: the first point is at from and top, the second at to
        // and bottom.
        const auto line = [](double from, double to, double top, double bottom) {
            return Json::array({ paintPoint(from, top), paintPoint(to, bottom) });
        };
        QTest::newRow("boxes, own and default colours") << Json::array({
            paintOverlay("toolkit:box", "rectangle", line(2, 9, 80, 60),
                Json { { "color", "#14856c" }, { "backgroundColor", "rgba(10, 20, 200, 0.5)" }, { "transparency", 40 },
                    { "linewidth", 2 } }),
            paintOverlay("toolkit:plain", "rectangle", line(12, 30, 30, 5)),
        }) << false;
        // The first line starts at bar −3, x −25, so both routes have to cut it at the left edge
        // alike. It also names its colour as linecolor, the second as color.
        QTest::newRow("lines in theme colours, one level") << Json::array({
            paintOverlay("toolkit:a", "trend_line", line(-3, 14, 90, 20), Json { { "linecolor", "#c94f63" } }),
            paintOverlay(
                "toolkit:b", "trend_line", line(4, 6, 10, 70), Json { { "color", "#c94f63" }, { "linewidth", 0.5 } }),
            paintOverlay("levels:c", "horizontal_line", line(1, 1, 33, 33), Json { { "color", "#967326" } }),
        }) << true;
        // One polyline runs on to bar 25, x 255, past the right edge. The other has a single point
        // and so no segment to draw.
        QTest::newRow("polylines and a row of the profile") << Json::array({
            paintOverlay("sessions:path", "polyline",
                Json::array({ paintPoint(0, 10), paintPoint(3, 40), paintPoint(7, 35), paintPoint(25, 90) }),
                Json { { "color", "#ff7c87" } }),
            paintOverlay(
                "sessions:short", "polyline", Json::array({ paintPoint(9, 60) }), Json { { "color", "#ff7c87" } }),
            paintOverlay("profile:row", "trend_line", line(4, 8, 50, 50), Json { { "color", "#37bda0" } }),
        }) << false;
        // The two icons differ in their glyph and in the property that holds the colour, color for
        // one and linecolor for the other.
        QTest::newRow("icons both ways") << Json::array({
            Json { { "key", "signal:up" }, { "type", "icon" }, { "icon", 61656 },
                { "points", Json::array({ paintPoint(4, 30) }) }, { "properties", Json { { "color", "#d6b76b" } } } },
            Json { { "key", "signal:down" }, { "type", "icon" }, { "icon", 61655 },
                { "points", Json::array({ paintPoint(14, 70) }) },
                { "properties", Json { { "linecolor", "#66d99f" } } } },
        }) << false;
    }

    void overlaysPaintAsTheirMaps()
    {
        QFETCH(Json, overlays);
        QFETCH(bool, dark);
        const NativeCompanyChartData data = paintData(overlays);
        // A record lost in reading would be missing from both images, which would then still
        // match; the count rules that out.
        QCOMPARE(data.overlays().size(), overlays.size());
        // The expected image draws the records without any filter, so the groups hidden by default
        // have to be switched on for the painter.
        const NativeCompanyVisibility all({ .structure = true, .sessions = true });
        const QImage painted = paintRender(data, false, dark, all);

        QImage expected = paintCanvas();
        QPainter painter(&expected);
        // The overlay routine is handed this painter as it is, so smoothing has to be set here for
        // the edges to come out equal.
        painter.setRenderHint(QPainter::Antialiasing);
        const NativeCompanyGeometry geometry = paintGeometry();
        // Records are drawn in the order of the data, which decides what lies on top where they
        // overlap.
        for (const Json& record : data.overlays())
            chart_terminal::overlay(painter, geometry, record, dark);
        painter.end();
        // Two blank images would be equal as well, so something must have been drawn.
        QVERIFY(velk::testing::solidBounds(expected).isValid());
        QCOMPARE(painted, expected);
    }

    // A level labelled with the prior-day shorthand paints as if the words
    // had been written out.
    void levelsPaintSpelledOut_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("spelled");
        QTest::newRow("high") << u"PDH 2351.20"_s << u"Previous Day High 2351.20"_s;
        QTest::newRow("low") << u"PDL"_s << u"Previous Day Low"_s;
    }

    void levelsPaintSpelledOut()
    {
        QFETCH(QString, written);
        QFETCH(QString, spelled);
        // Builds the same scene for either text: a label and a level line, both at price 50 and
        // both blue.
        const auto level = [](const QString& text) {
            return paintData(Json::array({
                Json { { "key", "levels:pd" }, { "type", "text" }, { "text", text.toStdString() },
                    { "points", Json::array({ paintPoint(4, 50) }) },
                    { "properties", Json { { "color", "#0000ff" } } } },
                paintOverlay("levels:line", "horizontal_line", Json::array({ paintPoint(4, 50) }),
                    Json { { "color", "#0000ff" } }),
            }));
        };
        const QImage painted = paintRender(level(written));
        // Rows 30 to 47 lie above the line at y 50, so the blue counted there comes from the
        // label. Without this check two renders that both lost their label would pass.
        QVERIFY(paintCount(painted, qRgb(0, 0, 255), QRect(0, 30, paintPlotWidth, 18)) > 10);
        QCOMPARE(painted, paintRender(level(spelled)));
    }

    void accelerationArrowsShowOnlyTheirMarker()
    {
        // The arrow and its icon form a pair by their keys, as for ordinary arrows, but the
        // arrow's key and text also make it an acceleration. The bright colours are there to show
        // that neither shape is painted.
        const NativeCompanyChartData data = paintData(Json::array({
            Json{{"key", "tolvernBullZel:1"}, {"type", "arrow_up"}, {"text", "BuZel+\nD:+1.2K"},
                 {"points", Json::array({paintPoint(10, 50)})}, {"properties", Json{{"color", "#ff00ff"}}}},
            Json{{"key", "tolvernBullZel:1triangle"}, {"type", "icon"}, {"icon", 61656},
                 {"points", Json::array({paintPoint(10, 50)})}, {"properties", Json{{"color", "#ff0000"}}}},
        }));
        // The rest of the test means something only if the record is recognised as an
        // acceleration, so that is settled first.
        QVERIFY(NativeAcceleratorCaption::read(data.overlays().front()).has_value());
        const QImage image = paintRender(data, false);
        QCOMPARE(paintCount(image, qRgb(255, 0, 0)), 0);
        QCOMPARE(paintCount(image, qRgb(255, 0, 255)), 0);
        const QColor accent = NativeAcceleratorPalette(true, false).accent;
        // Bullish: the marker sits below the point (y 50), pointing up at it.
        QVERIFY(paintCount(image, accent.rgb(), QRect(100, 52, 11, 8)) > 8);
        // Rows 30 to 47 around x 105 lie above the point; a marker for the other direction would
        // show here.
        QCOMPARE(paintCount(image, accent.rgb(), QRect(95, 30, 21, 18)), 0);
    }

    void labelsFollowTheSwitch()
    {
        // The scene holds two shapes, a line at y 90 and an icon at x 35, y 70, and two labels of
        // one colour only 2 pixels apart in height, at y 50 and 48.
        const NativeCompanyChartData data = paintData(Json::array({
            paintOverlay("toolkit:line", "trend_line", Json::array({paintPoint(1, 10), paintPoint(18, 10)}),
                         Json{{"color", "#0000ff"}, {"linewidth", 2}}),
            Json{{"key", "toolkit:icon"}, {"type", "icon"}, {"icon", 61656},
                 {"points", Json::array({paintPoint(3, 30)})}, {"properties", Json{{"color", "#00c800"}}}},
            Json{{"key", "toolkit:note"}, {"type", "text"}, {"text", "Note here"},
                 {"points", Json::array({paintPoint(10, 50)})}, {"properties", Json{{"color", "#ff00ff"}}}},
            Json{{"key", "levels:far"}, {"type", "text"}, {"text", "Level far"},
                 {"points", Json::array({paintPoint(10, 52)})}, {"properties", Json{{"color", "#ff00ff"}}}},
        }));
        const QImage with = paintRender(data, true);
        const QImage without = paintRender(data, false);
        QVERIFY(paintCount(with, qRgb(255, 0, 255)) > 10);
        // With labels off no text is left, nor a connector, as these share the label's colour.
        QCOMPARE(paintCount(without, qRgb(255, 0, 255)), 0);
        // The switch concerns labels alone, so the line and the icon must be there in both images.
        for (const QImage* image : {&with, &without}) {
            QVERIFY(nearColour(image->pixel(100, 90), qRgb(0, 0, 255), 2));
            QVERIFY(paintCount(*image, qRgb(0, 200, 0), QRect(25, 60, 11, 14)) > 10);
        }
        // The two labels crowd each other, so one slides away from its point:
        // a thin, half-transparent connector ties it back.
        const NativeCompanyGeometry geometry = paintGeometry();
        // The layout is run again on the same records to learn where the labels went, since the
        // image does not tell. labelsPlaceAsTheirMaps checks that the painter places them in the
        // same way.
        const std::vector<velk::ui::chart_terminal::ChartAnnotation> laid =
            velk::ui::chart_terminal::chartAnnotations(geometry, data.overlays(), false, QStringLiteral("Roboto"));
        bool connected = false;
        for (const auto& label : laid) {
            // Clamping the anchor to the rectangle gives the label's nearest point. An anchor
            // inside the rectangle is its own nearest point, at distance 0.
            const QPointF nearest(std::clamp(label.anchor.x(), label.rect.left(), label.rect.right()),
                                  std::clamp(label.anchor.y(), label.rect.top(), label.rect.bottom()));
            // A label no more than 8 pixels from its anchor is not expected to have a connector.
            if (QLineF(label.anchor, nearest).length() <= 8)
                continue;
            connected = true;
            const QPointF middle = (label.anchor + nearest) / 2;
            // Looks at three by three pixels around the middle of the connector, which allows for
            // rounding the position to whole pixels.
            const QRect spot(int(middle.x()) - 1, int(middle.y()) - 1, 3, 3);
            QVERIFY(paintTinted(with, qRgb(255, 0, 255), spot) > 0);
            QCOMPARE(paintTinted(without, qRgb(255, 0, 255), spot), 0);
        }
        // If no label had moved, the loop would have checked nothing.
        QVERIFY(connected);
    }

    // The labels are placed from what the data read of each overlay once;
    // the label layout places the same records from their maps. Both must
    // give the same labels in the same places and colours.
    void labelsPlaceAsTheirMaps_data()
    {
        QTest::addColumn<Json>("overlays");
        QTest::addColumn<bool>("dark");
        // Extends paintOverlay, which has no text, for records with a single point.
        const auto text = [](const std::string& key, const std::string& type, const std::string& written, double bar,
                              double price, Json properties = Json::object()) {
            Json record = paintOverlay(key, type, Json::array({ paintPoint(bar, price) }), std::move(properties));
            record["text"] = written;
            return record;
        };
        // Labels carry the key of their zone with "label" added. The second zone's key ends in
        // "buy", which marks it as a zone of one side.
        QTest::newRow("a zone's label, a zone of one side and its label") << Json::array({
            paintOverlay("orders:z", "rectangle", Json::array({ paintPoint(2, 60), paintPoint(18, 20) })),
            text("orders:zlabel", "text", "Buyers: 3 | Sellers: 1", 10, 40, Json { { "color", "#14856c" } }),
            paintOverlay("orders:ybuy", "rectangle", Json::array({ paintPoint(2, 95), paintPoint(9, 75) })),
            text("orders:ybuylabel", "text", "Side", 5, 85),
        }) << false;
        // The icon belongs to the first arrow but sits at another point, bar 8 and price 30
        // instead of bar 5 and price 50, so taking the wrong one of the two would move the label.
        // The second arrow has a number for a colour where text is usual.
        QTest::newRow("arrows, one on its glyph") << Json::array({
            text("signal:a", "arrow_up", "Buy", 5, 50, Json { { "color", "#c94f63" } }),
            Json { { "key", "signal:atriangle" }, { "type", "icon" }, { "icon", 61656 },
                { "points", Json::array({ paintPoint(8, 30) }) }, { "properties", Json { { "color", "#d6b76b" } } } },
            text("signal:b", "arrow_down", "Sell", 14, 70, Json { { "color", 255 } }),
        }) << true;
        // The first three texts share bar 10 and nearly the same price, so they must make way for
        // one another. Bar 25 comes after the last of the twenty bars and projects to x 255, right
        // of the plot.
        QTest::newRow("crowded texts, one in the future") << Json::array({
            text("signal:c", "text", "First", 10, 50),
            text("signal:d", "text", "Second", 10, 50, Json { { "color", "#967326" }, { "fontsize", 7 } }),
            text("signal:e", "text", "Third", 10, 48, Json { { "color", "rgba(120, 123, 134, 0.6)" } }),
            text("signal:f", "text", "Later", 25, 20),
        }) << false;
        // These texts vary what measuring a label has to cope with: a line break, a space at the
        // end, a character outside ASCII, and punctuation, digits and letters.
        QTest::newRow("texts the layout places, texts of every printable kind") << Json::array({
            text("signal:g", "text", "Two\nlines", 3, 80),
            text("signal:h", "text", "Space after ", 12, 80),
            text("signal:i", "text", "1.5 \u00B7 2", 4, 30),
            text("signal:j", "text", "W@gy_|{}~ !\"#$%&'()*+", 15, 55),
            text("signal:k", "text", ",-./:;<=>?[\\]^`", 15, 15),
            text("signal:l", "text", "0189 AXZ abxyz", 5, 5),
        }) << false;
    }

    void labelsPlaceAsTheirMaps()
    {
        QFETCH(Json, overlays);
        QFETCH(bool, dark);
        const NativeCompanyChartData data = paintData(overlays);
        QCOMPARE(data.overlays().size(), overlays.size());
        const QImage painted = paintRender(data, true, dark);

        // Starts from the same scene without labels and adds them on top, so any difference
        // between the images comes from the labels.
        QImage expected = paintRender(data, false, dark);
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        const std::vector<chart_terminal::ChartAnnotation> laid
            = chart_terminal::chartAnnotations(paintGeometry(), data.overlays(), dark, QStringLiteral("Roboto"));
        // Each row has at least two labels; with none laid out, the comparison would say nothing
        // about their placing.
        QVERIFY(laid.size() >= 2);
        // Labels are painted in the order of the layout, which matters where two of them touch or
        // overlap.
        for (const chart_terminal::ChartAnnotation& label : laid)
            label.paint(painter);
        painter.end();
        QCOMPARE(painted, expected);
    }

    void emaRunsOverPresentValues()
    {
        Json ema = Json::array();
        // One value for each of the twenty bars, with nulls at bars 8 to 11. Price 70 puts the
        // line at y 30.
        for (int i = 0; i < 20; ++i)
            ema.push_back(i >= 8 && i <= 11 ? Json() : Json(70.0));
        const QImage image =
            paintRender(paintData(Json::array(), Json{{"nativeShowEma", true}, {"e200", ema}}), false, true);
        const QRgb gold = qRgb(0xD6, 0xB7, 0x6B);
        // Bar 0 is at x 5 and bar 7, the last before the gap, at x 75. The area covers 70 columns
        // and three rows around y 30, so more than 60 gold pixels mean a line nearly without
        // breaks.
        QVERIFY(paintCount(image, gold, QRect(5, 29, 70, 3)) > 60);
        // Bars 8..11 (x 85..115) have no value: the gap stays open.
        QCOMPARE(paintCount(image, gold, QRect(80, 25, 40, 10)), 0);
        // The line resumes at bar 12, x 125, and runs to bar 19, x 195.
        QVERIFY(paintCount(image, gold, QRect(125, 29, 70, 3)) > 60);

        // More EMA values than bars: the reader refuses the series, and no line is drawn.
        Json longer = ema;
        // This makes 21 values for 20 bars, so values and bars can no longer be matched one to
        // one.
        longer.push_back(70.0);
        QCOMPARE(velk::testing::solidBounds(
                     paintRender(paintData(Json::array(), Json{{"nativeShowEma", true}, {"e200", longer}}))),
                 QRect());
    }

    void orderZonesTakeTheirLabelSlot()
    {
        Json payload = Json::object();
        payload["overlays"] = Json::array({paintOverlay(
            "orders:z1", "rectangle", Json::array({paintPoint(2, 80), paintPoint(17, 20)}), Json{{"color", "#123456"}})});
        // The shape describes the same zone as the overlay, from bar 2 between prices 20 and 80,
        // and is what the reader turns into an order block.
        payload["shapes"] = Json::array({Json{{"group", "orders"}, {"kind", "box"}, {"from", paintTime(2)},
                                              {"bottom", 20}, {"top", 80}, {"buy", 70}}});
        const NativeCompanyChartData data = NativeCompanyChartData::read(payload, paintBars());
        QCOMPARE(data.orderBlocks().size(), 1);
        // The list starts with a rectangle far outside the plot, which cannot get in the label's
        // way but shows whether the painter keeps the entries it finds.
        QList<QRectF> occupied{QRectF(500, 500, 10, 10)};
        const QImage labelled = paintRender(data, true, true, {}, &occupied);
        // One rectangle was there before and the zone's label adds one: the painter appends to the
        // list and does not clear it.
        QCOMPARE(occupied.size(), 2);
        QVERIFY(velk::testing::solidBounds(labelled).isValid());
        // With labels off no place is taken, so later labels would not have to avoid an empty
        // spot.
        QList<QRectF> none;
        paintRender(data, false, true, {}, &none);
        QVERIFY(none.isEmpty());
    }
};

VELK_TEST_MAIN(TestNativeCompanyOverlays)

#include "test_native_company_overlays.moc"
