/*
 * Tests the long and short position drawing from its numbers up to its pixels: label texts,
 * geometry, refusals, colours, label places, dashes, strokes and selection handles. The helpers
 * build a drawing from a left and right edge and three prices, project it through a linear
 * viewport and paint it on a 600 × 300 image. Pure functions are checked by value. Painted results
 * are sampled at known pixels or compared with a reference image that a plain QPainter strokes
 * from the same contours.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/drawings/drawing_projection.h"
#include "workspace/core/native_chart/drawings/drawings.h"
#include "workspace/ui/native_chart_appearance_painter/native_chart_appearance_painter.h"
#include "workspace/ui/native_position_drawing/native_position_drawing.h"

#include <QImage>
#include <QPainter>
#include <QtTest>
#include <array>
#include <cmath>
#include <limits>
#include <span>

using namespace velk::ui;
using namespace Qt::StringLiterals;
using velk::workspace::NativeAnchor;
using velk::workspace::NativeDrawing;
using velk::workspace::NativeDrawingOptions;
using velk::workspace::NativeDrawingRef;
using velk::workspace::NativeDrawingViewport;
using velk::workspace::NativeDrawingViewportFields;

namespace {

constexpr int positionPlotWidth = 600;
constexpr int positionPlotHeight = 300;
const QColor positionCanvas(0x0F, 0x17, 0x20);

// x = time; y = (1.12 − price) × 5,000, so entry 1.1000 is y 100, stop
// 1.1050 y 75 and target 1.0900 y 150.
NativeDrawingViewport positionViewport(double width = positionPlotWidth)
{
    NativeDrawingViewportFields fields;
    fields.width = width;
    fields.height = positionPlotHeight;
    // Time passes straight through, so the tests can give anchor times as pixel columns.
    fields.timeToX = [](double time) { return time; };
    fields.priceToY = [](double price) { return (1.12 - price) * 5000; };
    return NativeDrawingViewport(std::move(fields));
}

// The first anchor carries the left edge and the entry price; the stop and target anchors share
// the right edge. The default prices risk 0.005 to gain 0.010, a ratio of 2.00, and suit a short:
// stop above the entry, target below.
NativeDrawingRef positionDrawing(double left, double right, NativeDrawingOptions options = {},
                                 QString tool = QStringLiteral("short_position"), double entry = 1.1,
                                 double stop = 1.105, double target = 1.09)
{
    return NativeDrawing::create(QStringLiteral("p1"), tool,
                                 {NativeAnchor(left, entry), NativeAnchor(right, stop), NativeAnchor(right, target)},
                                 options);
}

// The transparent default lets a test tell painted from untouched pixels by alpha alone.
QImage positionImage(QColor fill = Qt::transparent)
{
    QImage image(positionPlotWidth, positionPlotHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// Returns the painter's verdict, false when the drawing is refused. The QPainter is local, so it
// has ended by the time the caller reads the image.
bool positionPaint(QImage& image, const NativeDrawing& drawing, bool selected = false, bool showLabels = true,
                   QColor canvas = positionCanvas, bool dark = true)
{
    QPainter painter(&image);
    return paintNativePositionDrawing(painter, drawing, positionViewport(), canvas, dark, 4, selected, showLabels);
}

// Pixels of roughly `colour` (opaque) in the rows [top, bottom) between the
// columns [left, right).
int positionCount(const QImage& image, QRgb colour, int left, int right, int top, int bottom)
{
    // The alpha floor of 200 keeps out the zone outlines, whose alpha of 0.7 comes to about 178.
    // Label text and the opaque entry line can pass it, so callers choose rows clear of that line.
    // The row and column limits are clamped because reading a pixel outside the image is invalid.
    int count = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y) {
        for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) > 200 && std::abs(qRed(pixel) - qRed(colour)) < 40
                && std::abs(qGreen(pixel) - qGreen(colour)) < 40 && std::abs(qBlue(pixel) - qBlue(colour)) < 40) {
                ++count;
            }
        }
    }
    return count;
}

// Order matters: pieces and their points are compared index by index, with 1e-6 px of slack for
// rounding along different calculation paths.
bool positionSamePieces(const QList<QPolygonF>& a, const QList<QPolygonF>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) {
            return false;
        }
        for (qsizetype j = 0; j < a[i].size(); ++j) {
            if (QLineF(a[i][j], b[i][j]).length() > 1e-6) {
                return false;
            }
        }
    }
    return true;
}

bool positionInside(const QRectF& clip, const QPolygonF& piece)
{
    // Points on the clip's edge count as inside, and a piece without points passes.
    return std::all_of(piece.cbegin(), piece.cend(), [&](QPointF point) { return clip.contains(point); });
}

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name, which runs once per row
// and fetches the columns by name and type.
class TestNativePositionDrawing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void labelTexts_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<double>("entry");
        QTest::addColumn<double>("stop");
        QTest::addColumn<double>("target");
        QTest::addColumn<int>("precision");
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // The ratio is the target distance over the stop distance, 0.0100 / 0.0050 = 2.00.
        // Percentages are relative to the entry: 0.0100 / 1.1000 gives 0.91% and 0.0050 / 1.1000
        // gives 0.45%.
        QTest::newRow("short, 400 px")
            << u"short_position"_s << 1.1 << 1.105 << 1.09 << 4 << 400.0 << QString()
            << QStringList{u"Target 1.0900 · +0.0100 (0.91%)"_s, u"Entry 1.1000 · R:R 1:2.00"_s,
                           u"Stop 1.1050 · \u22120.0050 (0.45%)"_s};
        // 259 px is one short of the width that earns the full texts; the 260 px row below sits
        // exactly on it.
        QTest::newRow("short, 259 px") << u"short_position"_s << 1.1 << 1.105 << 1.09 << 4 << 259.0 << QString()
                                       << QStringList{u"TP 1.0900"_s, u"1.1000 · 2.00R"_s, u"SL 1.1050"_s};
        // The spaces around the text must be trimmed before it joins the entry label, in the
        // compact form too.
        QTest::newRow("short, 259 px, text") << u"short_position"_s << 1.1 << 1.105 << 1.09 << 4 << 259.0
                                             << u" Plan A "_s
                                             << QStringList{u"TP 1.0900"_s, u"Plan A · 1.1000 · 2.00R"_s,
                                                            u"SL 1.1050"_s};
        QTest::newRow("short, 260 px, text")
            << u"short_position"_s << 1.1 << 1.105 << 1.09 << 4 << 260.0 << u"Plan A"_s
            << QStringList{u"Target 1.0900 · +0.0100 (0.91%)"_s, u"Plan A · Entry 1.1000 · R:R 1:2.00"_s,
                           u"Stop 1.1050 · \u22120.0050 (0.45%)"_s};
        // Text made of spaces counts as none, so the entry label must not start with a stray
        // separator.
        QTest::newRow("long, spaces only")
            << u"long_position"_s << 2350.0 << 2345.0 << 2360.0 << 2 << 500.0 << u"   "_s
            << QStringList{u"Target 2360.00 · +10.00 (0.43%)"_s, u"Entry 2350.00 · R:R 1:2.00"_s,
                           u"Stop 2345.00 · \u22125.00 (0.21%)"_s};
        QTest::newRow("long, 200 px") << u"long_position"_s << 2350.0 << 2345.0 << 2360.0 << 2 << 200.0 << QString()
                                      << QStringList{u"TP 2360.00"_s, u"2350.00 · 2.00R"_s, u"SL 2345.00"_s};
    }

    void labelTexts()
    {
        QFETCH(QString, tool);
        QFETCH(double, entry);
        QFETCH(double, stop);
        QFETCH(double, target);
        QFETCH(int, precision);
        QFETCH(double, width);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        NativeDrawingOptions options;
        options.text = text;
        // The box starts at x 100 and the viewport is 2000 px wide, so it lies wholly in view and
        // the row's width alone decides between compact and full.
        const NativeDrawingRef drawing = positionDrawing(100, 100 + width, options, tool, entry, stop, target);
        const auto plan = nativePositionDrawingPlan(*drawing);
        // The plan is optional and is dereferenced below, so an empty one has to stop the test
        // here.
        QVERIFY(plan);
        const NativePositionGeometry g = nativePositionGeometry(*drawing, positionViewport(2000));
        const bool compact = nativePositionLabelsCompact(g.left, g.right, 2000);
        const NativePositionLabelTexts texts = nativePositionLabelTexts(*plan, drawing->text(), precision, compact);
        QCOMPARE((QStringList{texts.target, texts.entry, texts.stop}), expected);
    }

    void geometryAndVisibleWidth()
    {
        // The right edge follows the latest anchor time and never falls left
        // of left + 1.
        const NativeDrawingRef backwards = positionDrawing(300, 100);
        // The anchor times are 300, 100 and 100. The latest is 300, the left edge itself, so the
        // minimum width pushes the right edge to 301.
        NativePositionGeometry g = nativePositionGeometry(*backwards, positionViewport());
        QCOMPARE(g.left, 300.0);
        QCOMPARE(g.right, 301.0);
        QCOMPARE(g.entryY, 100.0);
        QCOMPARE(g.stopY, 75.0);
        QCOMPARE(g.targetY, 150.0);
        QCOMPARE(g.handles.size(), 4);

        // Only the part inside the plot counts towards the compact width.
        QVERIFY(nativePositionLabelsCompact(-200, 250, 600));
        QVERIFY(!nativePositionLabelsCompact(-200, 260, 600));
        QVERIFY(nativePositionLabelsCompact(400, 2000, 600));

        // The label room leaves 2 px at the plot edges and needs 36 px.
        QCOMPARE(nativePositionLabelSpan(-50, 1000, 600), (std::optional<std::pair<double, double>>{{2, 598}}));
        // From 570 to the inset edge at 598 leaves 28 px, too few. Starting at 562 leaves exactly
        // 36, which is still enough.
        QVERIFY(nativePositionLabelSpan(570, 700, 600).has_value() == false);
        QVERIFY(nativePositionLabelSpan(562, 700, 600).has_value());
        // Centred between 100 and 300, a 50 px wide label starts at 200 - 25 = 175. Below the line
        // it starts 4 px down, at 150 + 4 = 154. Above, its bottom keeps the same 4 px gap: 75 -
        // 12 - 4 = 59.
        QCOMPARE(nativePositionLabelOrigin({100, 300}, QSizeF(50, 12), 150, true), QPointF(175, 154));
        QCOMPARE(nativePositionLabelOrigin({100, 300}, QSizeF(50, 12), 75, false), QPointF(175, 59));
    }

    void refusalsLeaveTheImageUntouched_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QList<double>>("prices");
        // Prices are listed as entry, stop, target. The stop at 1.105 is valid for a short here,
        // so the target on the wrong side is what causes the refusal.
        QTest::newRow("short, target above entry") << u"short_position"_s << QList<double>{1.1, 1.105, 1.11};
        QTest::newRow("long, stop above entry") << u"long_position"_s << QList<double>{1.1, 1.105, 1.12};
        QTest::newRow("long, two anchors") << u"long_position"_s << QList<double>{1.1, 1.09};
        QTest::newRow("trend line") << u"trend_line"_s << QList<double>{1.1, 1.09};
    }

    void refusalsLeaveTheImageUntouched()
    {
        QFETCH(QString, tool);
        QFETCH(QList<double>, prices);
        QList<NativeAnchor> anchors;
        for (qsizetype i = 0; i < prices.size(); ++i) {
            anchors.append(NativeAnchor(100 + 100 * double(i), prices[i]));
        }
        const NativeDrawingRef drawing = NativeDrawing::create(u"p"_s, tool, anchors);
        QImage image = positionImage();
        // The copy shares its pixels with `image` until a painter opens on that one and detaches
        // it, so `before` keeps the blank state.
        const QImage before = image;
        // Painted as selected, so handles drawn ahead of the refusal would show up as a
        // difference.
        QVERIFY(!positionPaint(image, *drawing, true));
        QCOMPARE(image, before);
    }

    void zoneColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("profit");
        QTest::addColumn<QColor>("loss");
        QTest::newRow("dark") << true << QColor(0x53, 0xD9, 0xB5) << QColor(0xFF, 0x89, 0x96);
        QTest::newRow("light") << false << QColor(0x08, 0x79, 0x63) << QColor(0xBB, 0x3B, 0x51);
    }

    void zoneColours()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, profit);
        QFETCH(QColor, loss);
        NativeDrawingOptions options;
        // At full opacity the canvas cannot tint the zones, so their colours can be compared
        // almost exactly. Labels are off to keep text away from the sampled pixels.
        options.fillOpacity = 1;
        options.showLabels = false;
        QImage image = positionImage();
        QVERIFY(positionPaint(image, *positionDrawing(100, 400, options), false, true, positionCanvas, dark));
        // The target lies below a short entry, the stop above it.
        QVERIFY(velk::testing::nearColour(image.pixel(250, 125), profit.rgba(), 1));
        // The stop zone spans y 75 to 100 and the target zone 100 to 150, so rows 87 and 125 lie
        // inside them and row 200 below both.
        QVERIFY(velk::testing::nearColour(image.pixel(250, 87), loss.rgba(), 1));
        QCOMPARE(qAlpha(image.pixel(250, 200)), 0);

        // Without the background only the outlines remain, at alpha 0.7.
        options.showBackground = false;
        // Two pixels centred on y 150 cover rows 149 and 150 completely, so the sampled pixel
        // shows the pen's alpha without an antialiased edge.
        options.lineWidth = 2;
        image = positionImage();
        QVERIFY(positionPaint(image, *positionDrawing(100, 400, options), false, true, positionCanvas, dark));
        QCOMPARE(qAlpha(image.pixel(250, 125)), 0);
        // pixel() returns the stored premultiplied value, in which the dark profit red of 83 would
        // read about 58. It has to be divided by the alpha before comparing.
        const QRgb outline = qUnpremultiply(image.pixel(250, 150));
        QVERIFY2(std::abs(qAlpha(outline) - 178) <= 2, qPrintable(QString::number(qAlpha(outline))));
        QVERIFY(std::abs(qRed(outline) - profit.red()) <= 2);
    }

    void labelsSitBesideTheirLines()
    {
        // Wide: the target label below its line, the entry label below the
        // entry line, the stop label above its line; each in its colour.
        QImage image = positionImage();
        NativeDrawingOptions options;
        options.showBackground = false;
        options.color = u"#5679EF"_s;
        QVERIFY(positionPaint(image, *positionDrawing(100, 500, options)));
        velk::testing::saveScreenshot(image, u"position_drawing_labels"_s);
        const QRgb profit = qRgb(0x53, 0xD9, 0xB5);
        const QRgb loss = qRgb(0xFF, 0x89, 0x96);
        const QRgb ink = qRgb(0x56, 0x79, 0xEF);
        // The target label starts 4 px below its line at y 150, so its rows begin at 154. The next
        // check looks at the other side of the line, where no label may be.
        QVERIFY(positionCount(image, profit, 110, 490, 154, 174) > 20);
        QCOMPARE(positionCount(image, profit, 110, 490, 126, 148), 0);
        QVERIFY(positionCount(image, loss, 110, 490, 50, 71) > 20);
        QCOMPARE(positionCount(image, loss, 110, 490, 77, 99), 0);
        // Rows start at 104 to leave out the entry line at y 100, which is opaque and has the same
        // colour as its label.
        QVERIFY(positionCount(image, ink, 110, 490, 104, 124) > 20);

        // The chart's switch or the drawing's own takes every label away.
        for (const bool chart : {false, true}) {
            NativeDrawingOptions quiet = options;
            quiet.showLabels = chart;
            QImage bare = positionImage();
            QVERIFY(positionPaint(bare, *positionDrawing(100, 500, quiet), false, !chart));
            QCOMPARE(positionCount(bare, profit, 110, 490, 154, 174), 0);
            QCOMPARE(positionCount(bare, ink, 110, 490, 104, 124), 0);
            QVERIFY(qAlpha(bare.pixel(300, 150)) > 0);
        }

        // Too little room: lines and zones, no labels.
        QImage narrow = positionImage();
        // From x 570 there are 28 px of label room, under the 36 needed, while the target line
        // still crosses x 585.
        QVERIFY(positionPaint(narrow, *positionDrawing(570, 700, options)));
        QCOMPARE(positionCount(narrow, profit, 572, 598, 154, 174), 0);
        QVERIFY(qAlpha(narrow.pixel(585, 150)) > 0);
    }

    void dashedContoursRun5On4Off()
    {
        NativeDrawingOptions options;
        options.dashed = true;
        options.showBackground = false;
        options.showLabels = false;
        // A 1 px line centred on y 75 covers half of row 74 and half of row 75, so its dashes can
        // be read from either row.
        options.lineWidth = 1;
        QImage image = positionImage();
        QVERIFY(positionPaint(image, *positionDrawing(100, 400, options)));
        // Row 74 carries the upper half of the stop zone's top edge at y 75,
        // whose contour starts at x 100.
        const auto runs = velk::testing::paintedRuns(image, 74);
        // 300 px in periods of 9 give about 33 dashes, so the loop below has plenty to check.
        QVERIFY(runs.size() > 20);
        for (qsizetype i = 1; i + 1 < runs.size(); ++i) {
            // Runs at either end can merge with the strokes of the zone's vertical sides, so their
            // length says nothing about the dash.
            if (runs[i].first <= 101 || runs[i].second >= 399) {
                continue;
            }
            QCOMPARE(runs[i].second - runs[i].first, 5);
            // A run's end is the column after its last pixel, so the distance to the next start is
            // the gap itself.
            QCOMPARE(runs[i + 1].first - runs[i].second, 4);
        }
    }

    void clippedDashesKeepTheirPhase()
    {
        // A contour leaving the plot far to the right and coming back: the
        // pieces inside the plot are exactly those of the uncut contour.
        const QRectF clip(-1, -1, 602, 302);
        // The way back enters the clip at x 601 after 99,900 + 25 + 99,399 = 199,324 px, which is
        // 1 px into a dash of the 9 px period. Restarting the pattern at the clip's edge would
        // shift the whole returning line by that pixel.
        const QPointF contour[5] = {{100, 75}, {100'000, 75}, {100'000, 100}, {100, 100}, {100, 75}};
        const QList<QPolygonF> clipped = nativeClippedDashPieces(contour, clip, 5, 4);
        // Compared inside the plot: pieces that cross the clip's edge are cut.
        const QRectF plot(0, 0, 600, 300);
        QList<QPolygonF> inside;
        for (const QPolygonF& piece : nativeDashPieces(contour, 5, 4)) {
            if (positionInside(plot, piece)) {
                inside.append(piece);
            }
        }
        // Two empty lists would match below, so the uncut contour must have pieces in the plot.
        QVERIFY(!inside.isEmpty());
        QList<QPolygonF> clippedInside;
        for (const QPolygonF& piece : clipped) {
            if (positionInside(plot, piece)) {
                clippedInside.append(piece);
            }
        }
        QVERIFY(positionSamePieces(clippedInside, inside));
        // Pieces that bend round a corner stay one piece.
        const QPointF corner[3] = {{0, 3}, {3, 3}, {3, 20}};
        QVERIFY(positionSamePieces(nativeClippedDashPieces(corner, clip, 5, 4), nativeDashPieces(corner, 5, 4)));
        // Solid: one run per stretch inside.
        const QList<QPolygonF> solid =
            nativeClippedDashPieces(contour, clip, std::numeric_limits<double>::infinity(), 0);
        QCOMPARE(solid.size(), 2);
        QCOMPARE(solid[0].first(), QPointF(100, 75));
        QCOMPARE(solid[0].last(), QPointF(601, 75));
        QCOMPARE(solid[1].first(), QPointF(601, 100));
        QCOMPARE(solid[1].last(), QPointF(100, 75));
    }

    void farAnchorsPaintAsTheSmallDrawing()
    {
        // A drawing whose right edge projects 1e9 px away paints inside the
        // plot the dashes of the same contours cut without clipping.
        NativeDrawingOptions options;
        options.dashed = true;
        options.showBackground = false;
        options.showLabels = false;
        QImage far = positionImage();
        // Dashing the whole edge would mean over 100 million periods of 9 px, so this relies on
        // the contour being clipped before it is cut into pieces.
        QVERIFY(positionPaint(far, *positionDrawing(100, 1e9, options)));
        // The top edge of the stop zone, at y 75, starts its pattern at x 100.
        const auto runs = velk::testing::paintedRuns(far, 74);
        // 500 visible pixels hold about 55 periods. The second dash has to start one full period,
        // 5 + 4 px, after the first.
        QVERIFY(runs.size() > 40);
        QCOMPARE(runs[1].first, 100 + 9);

        // A small drawing painted by the painter and by the plain cut match.
        QImage painted = positionImage();
        QVERIFY(positionPaint(painted, *positionDrawing(100, 400, options)));
        QImage reference = positionImage();
        {
            // The block ends the painter before the reference image is compared.
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::Antialiasing, true);
            const auto stroke = [&](std::span<const QPointF> contour, QColor colour) {
                // The options above leave width and colour at their defaults, so the comparison
                // also ties those to 1.5 px and, for the entry line, #5679EF.
                QPen pen(colour, 1.5);
                // Square or round caps would lengthen each dash by half the pen width at both ends
                // and eat into the 4 px gaps.
                pen.setCapStyle(Qt::FlatCap);
                pen.setJoinStyle(Qt::MiterJoin);
                painter.setPen(pen);
                for (const QPolygonF& piece : nativeDashPieces(contour, 5, 4)) {
                    painter.drawPolyline(piece);
                }
            };
            QColor profit(0x53, 0xD9, 0xB5);
            profit.setAlphaF(0.7f);
            QColor loss(0xFF, 0x89, 0x96);
            loss.setAlphaF(0.7f);
            const QPointF target[5] = {{100, 100}, {400, 100}, {400, 150}, {100, 150}, {100, 100}};
            const QPointF stop[5] = {{100, 75}, {400, 75}, {400, 100}, {100, 100}, {100, 75}};
            const QPointF entry[2] = {{100, 100}, {400, 100}};
            stroke(target, profit);
            stroke(stop, loss);
            // The entry line goes last because both zones have an edge on y 100, and the opaque
            // line must cover their translucent strokes.
            stroke(entry, QColor(0x56, 0x79, 0xEF));
        }
        // Same dashes at the same places; the batched stroke may round its
        // coverage one level apart from piece-by-piece strokes.
        QVERIFY(velk::testing::solidBounds(painted) == velk::testing::solidBounds(reference));
        QVERIFY(velk::testing::largestChannelDifference(painted, reference) <= 2);
    }

    void strokesEqualThePaintersOwn_data()
    {
        QTest::addColumn<QRectF>("span");
        QTest::addColumn<double>("lineWidth");
        QTest::addColumn<bool>("dashed");
        // Entry 1.1000 at y 100, stop 1.1050 at y 75, target 1.0900 at y
        // 150; `span` moves and squeezes the drawing.
        QTest::newRow("whole pixels") << QRectF(100, 0, 300, 1) << 1.5 << false;
        QTest::newRow("fractions") << QRectF(100.3, 0.37, 211.55, 1) << 1.5 << false;
        QTest::newRow("fractions, dashed") << QRectF(100.3, 0.37, 211.55, 1) << 1.5 << true;
        QTest::newRow("wide line") << QRectF(60.6, 0.81, 97.2, 1) << 3.0 << false;
        QTest::newRow("wide line, dashed") << QRectF(60.6, 0.81, 97.2, 1) << 3.0 << true;
        QTest::newRow("width off the quarter pixel") << QRectF(60.6, 0.81, 97.2, 1) << 1.7 << true;
        QTest::newRow("thin line") << QRectF(100.3, 0.37, 211.55, 1) << 1.0 << true;
        // A height of 0.02 makes the zones 0.5 and 1 px high under a 2 px line, so opposite edges
        // of an outline overlap.
        QTest::newRow("zones thinner than the line") << QRectF(80.45, 0.2, 150.1, 0.02) << 2.0 << false;
        // The right edge lands at 820.7, beyond the 600 px plot, so the outline is cut and has
        // open ends.
        QTest::newRow("leaving the plot") << QRectF(420.7, 0.6, 400, 1) << 1.5 << false;
        QTest::newRow("leaving the plot, dashed") << QRectF(420.7, 0.6, 400, 1) << 1.5 << true;
    }

    void strokesEqualThePaintersOwn()
    {
        // Outlines and entry line give exactly the pixels of the painter's
        // own strokes of their pieces, however each is laid down.
        QFETCH(QRectF, span);
        QFETCH(double, lineWidth);
        QFETCH(bool, dashed);
        NativeDrawingOptions options;
        options.showBackground = false;
        options.showLabels = false;
        options.dashed = dashed;
        options.lineWidth = lineWidth;
        options.color = u"#5679EF"_s;
        // Prices chosen so the zones lie `span.height()` × 25 and × 50 px
        // from the entry, shifted down by `span.top()`.
        const double entry = 1.1 - span.top() / 5000;
        const double step = span.height() * 0.005;
        const NativeDrawingRef drawing = positionDrawing(
            span.left(), span.right(), options, u"short_position"_s, entry, entry + step, entry - 2 * step);
        QImage painted = positionImage(positionCanvas);
        QVERIFY(positionPaint(painted, *drawing));
        // The reference takes its coordinates from the same geometry function, because recomputing
        // them could differ in the last bits and break the exact comparison.
        const NativePositionGeometry g = nativePositionGeometry(*drawing, positionViewport());
        QImage reference = positionImage(positionCanvas);
        {
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::Antialiasing, true);
            // The clip is wider than the plot by the line width on each side, so cut ends fall out
            // of sight and a stroke centred just outside still paints the part that reaches in.
            const QRectF plot = QRectF(0, 0, positionPlotWidth, positionPlotHeight)
                                    .adjusted(-lineWidth, -lineWidth, lineWidth, lineWidth);
            const auto stroke = [&](std::span<const QPointF> contour, QColor colour) {
                QPen pen(colour, lineWidth);
                pen.setCapStyle(Qt::FlatCap);
                pen.setJoinStyle(Qt::MiterJoin);
                painter.setPen(pen);
                // Solid lines go through the same cutting function as dashed ones, with an endless
                // dash and no gap.
                const double on = dashed ? 5 : std::numeric_limits<double>::infinity();
                const QList<QPolygonF> pieces = nativeClippedDashPieces(contour, plot, on, dashed ? 4 : 0);
                // Pieces round corners first, then the straight ones: where
                // two pieces meet, as a cut outline's ends do, the order
                // shows in the rounding.
                for (const QPolygonF& piece : pieces) {
                    if (piece.size() > 2) {
                        painter.drawPolyline(piece);
                    }
                }
                for (const QPolygonF& piece : pieces) {
                    if (piece.size() == 2) {
                        painter.drawLine(piece[0], piece[1]);
                    }
                }
            };
            QColor profit(0x53, 0xD9, 0xB5);
            profit.setAlphaF(0.7f);
            QColor loss(0xFF, 0x89, 0x96);
            loss.setAlphaF(0.7f);
            const auto box = [&](double y) {
                // Sorting the two heights starts the contour at the top left and runs it clockwise
                // whichever side of the entry the zone lies on. The dash pattern counts from that
                // first point, so another start would move the dashes.
                const double top = std::min(g.entryY, y);
                const double bottom = std::max(g.entryY, y);
                return std::array<QPointF, 5> { QPointF(g.left, top), QPointF(g.right, top), QPointF(g.right, bottom),
                    QPointF(g.left, bottom), QPointF(g.left, top) };
            };
            stroke(box(g.targetY), profit);
            stroke(box(g.stopY), loss);
            const QPointF entryLine[2] = { { g.left, g.entryY }, { g.right, g.entryY } };
            stroke(entryLine, QColor(0x56, 0x79, 0xEF));
        }
        // Proves that something clearly visible was painted; otherwise two blank images could pass
        // the equality check.
        QVERIFY(velk::testing::largestChannelDifference(painted, positionImage(positionCanvas)) > 50);
        QCOMPARE(painted, reference);
    }

    void selectedDrawingShowsHandles_data()
    {
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QColor>("canvas");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("own colour, dark") << u"#5679ef"_s << positionCanvas << true << QColor(0x56, 0x79, 0xEF)
                                          << QColor(0x19, 0x23, 0x2D);
        // White ink would vanish on a white canvas, so the handles are expected in a dark
        // replacement colour instead of the drawing's own.
        QTest::newRow("white on white") << u"#ffffff"_s << QColor(Qt::white) << false << QColor(0x11, 0x18, 0x20)
                                        << QColor(Qt::white);
    }

    void selectedDrawingShowsHandles()
    {
        QFETCH(QString, colour);
        QFETCH(QColor, canvas);
        QFETCH(bool, dark);
        QFETCH(QColor, ink);
        QFETCH(QColor, fill);
        NativeDrawingOptions options;
        options.color = colour;
        options.showBackground = false;
        options.showLabels = false;
        const NativeDrawingRef drawing = positionDrawing(100, 400, options);
        // The left edge has one handle, at the entry. The right edge has three, at stop, target
        // and entry.
        const QList<QPointF> handles = {{100, 100}, {400, 75}, {400, 150}, {400, 100}};
        QImage selected = positionImage(canvas);
        QVERIFY(positionPaint(selected, *drawing, true, true, canvas, dark));
        QImage plain = positionImage(canvas);
        QVERIFY(positionPaint(plain, *drawing, false, true, canvas, dark));
        for (const QPointF& handle : handles) {
            const int x = int(handle.x());
            const int y = int(handle.y());
            // Two points on the rim, about 4 px from the centre, must show the ink.
            QVERIFY(velk::testing::nearColour(selected.pixel(x + 4, y - 4), ink.rgba(), 2));
            QVERIFY(velk::testing::nearColour(selected.pixel(x + 3, y + 4), ink.rgba(), 2));
            // The centre lies on the drawing's own lines, so finding the fill there shows that the
            // handle is painted over them.
            QVERIFY(velk::testing::nearColour(selected.pixel(x, y), fill.rgba(), 2));
            // The loose tolerance of 30 makes this negative check stricter: even a faint trace
            // close to the ink fails an unselected drawing.
            QVERIFY(!velk::testing::nearColour(plain.pixel(x + 4, y - 4), ink.rgba(), 30));
        }
    }
};

// The class with Q_OBJECT lives in this source file, so its generated .moc has to be included
// here, after the class.
VELK_TEST_MAIN(TestNativePositionDrawing)
#include "test_native_position_drawing.moc"
