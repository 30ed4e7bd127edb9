/*
 * Checks the vector glyphs of the drawing tools at three levels. A tool id is turned into a glyph
 * key, the key looks up paths and circles whose coordinates are probed directly, and the finished
 * painting is read back from a transparent image. The glyph widget is tested last, through its
 * paint counter. The pixel probes use a 26 by 26 image, where a pixel matches a unit of the path
 * coordinates.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_glyph.h"

#include <QImage>
#include <algorithm>
#include <QPainter>
#include <QSet>
#include <QtTest>

using namespace velk::ui;

namespace {

// The transparent fill is needed because a new QImage holds undefined pixels. On a clear ground
// the alpha channel alone tells ink from background, whatever the ink colour.
QImage paintGlyphImage(QStringView toolId, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawNativeToolGlyph(painter, QSizeF(size), toolId, Qt::black);
    return image;
}

// The threshold of 100 out of 255 leaves out faint antialiased edges, so a probe has to sit on the
// stroke itself.
bool glyphInkAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) > 100;
}

// Tolerates 0.05 units, since points taken from flattened curves and percentages are seldom exact.
bool nearPoint(QPointF actual, QPointF expected)
{
    return QLineF(actual, expected).length() < 0.05;
}

// The class is defined in a source file, so its .moc file is included at the end; without it the
// Q_OBJECT members have no definitions.
class TestNativeDrawingGlyph : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyCatalogueToolHasGeometry()
    {
        QSet<QString> keys;
        int tools = 0;
        for (const auto& group : velk::workspace::nativeDrawingToolGroups) {
            for (const auto& tool : group.tools) {
                const QString key = nativeDrawingGlyphKey(tool.id);
                QVERIFY2(hasNativeDrawingGlyph(key), qPrintable(tool.id.toString()));
                // A glyph may consist of paths alone or circles alone, so one non-empty list is
                // enough.
                QVERIFY(!_glyphPaths(key).isEmpty() || !_glyphCircles(key).isEmpty());
                keys.insert(key);
                ++tools;
            }
        }
        // The set merges tools that share a glyph: 78 tools give 58 keys. Both counts have to
        // change when the catalogue does.
        QCOMPARE(tools, 78);
        QCOMPARE(keys.size(), qsizetype(58));
    }

    void unknownIdsPaintTheTrendLine()
    {
        const QImage trend = paintGlyphImage(u"trend_line", {26, 26});
        QVERIFY(glyphInkAt(trend, 12, 13));
        QVERIFY(!glyphInkAt(trend, 4, 4));
        // An unknown id and an empty one both have to match the trend line pixel for pixel. The
        // rectangle comparison then shows that known ids do not end up in the same fallback.
        QCOMPARE(paintGlyphImage(u"laser_line", {26, 26}), trend);
        QCOMPARE(paintGlyphImage(u"", {26, 26}), trend);
        QVERIFY(paintGlyphImage(u"rectangle", {26, 26}) != trend);
    }

    void circleGlyphsHaveCirclesOnly()
    {
        for (const QStringView tool : {QStringView(u"circle"), QStringView(u"fib_circles")}) {
            const QString key = nativeDrawingGlyphKey(tool);
            QVERIFY(_glyphPaths(key).isEmpty());
            QVERIFY(_glyphPaths(key, true).isEmpty());
            QVERIFY(!_glyphCircles(key).isEmpty());
        }
        // This lookup takes a glyph key directly, not a tool id.
        QCOMPARE(_glyphCircles(u"circles").size(), qsizetype(3));
        const QImage circle = paintGlyphImage(u"circle", {26, 26});
        // Ink at the top and none in the middle shows that the circle is stroked, not filled.
        QVERIFY(glyphInkAt(circle, 13, 3));
        QVERIFY(!glyphInkAt(circle, 13, 13));
    }

    void onlyEightKeysAreDashed()
    {
        // Collecting keys in a set lets tools with a shared glyph count once. Comparing whole sets
        // fails both for a missing dashed key and for an extra one.
        QSet<QString> dashed;
        for (const auto& group : velk::workspace::nativeDrawingToolGroups) {
            for (const auto& tool : group.tools) {
                const QString key = nativeDrawingGlyphKey(tool.id);
                if (!_glyphPaths(key, true).isEmpty()) {
                    dashed.insert(key);
                }
            }
        }
        QSet<QString> expected;
        for (const char* key : {"fibonacci", "channel", "disjoint_channel", "flat_channel", "long_position",
                                "short_position", "forecast", "sine_line"}) {
            expected.insert(QString::fromLatin1(key));
        }
        QCOMPARE(dashed, expected);
    }

    void dashesRestartAtEveryContourAndEndAtItsLength()
    {
        const QList<QPainterPath> paths = _glyphPaths(u"flat_channel", true);
        QCOMPARE(paths.size(), qsizetype(1));
        const QList<QPolygonF> pieces = nativeDashedPieces(paths.first());
        QCOMPARE(pieces.size(), qsizetype(6));
        const auto pieceLength = [](const QPolygonF& piece) {
            double length = 0;
            for (qsizetype i = 1; i < piece.size(); ++i) {
                length += QLineF(piece[i - 1], piece[i]).length();
            }
            return length;
        };
        // The line from (3,18) to (23,13) is sqrt(400 + 25), about 20.62 units long. Dashes of 2
        // with gaps of 2 start at 0, 4, 8, 12, 16 and 20, which makes six pieces, the last cut to
        // about 0.62.
        QVERIFY(std::abs(pieceLength(pieces.first()) - 2) < 1e-6);
        QVERIFY(std::abs(pieceLength(pieces.last()) - (std::sqrt(425.0) - 20)) < 1e-6);
        QVERIFY(nearPoint(pieces.first().first(), {3, 18}));
        QVERIFY(nearPoint(pieces.last().last(), {23, 13}));

        // Two contours of 3 units each: each starts with a full dash of its own.
        QPainterPath twoContours;
        twoContours.moveTo(0, 0);
        twoContours.lineTo(3, 0);
        twoContours.moveTo(0, 5);
        twoContours.lineTo(3, 5);
        const QList<QPolygonF> split = nativeDashedPieces(twoContours);
        QCOMPARE(split.size(), qsizetype(2));
        // If the pattern ran on from the first contour, one unit of its gap would be left and this
        // dash would start at (1,5). Starting at (0,5) proves the restart.
        QVERIFY(nearPoint(split[1].first(), {0, 5}));
        QVERIFY(nearPoint(split[1].last(), {2, 5}));
    }

    void arcsAndCurvesFollowTheirGeometry()
    {
        // A small clockwise arc from the bottom left to the top right bulges
        // towards the top left, round the centre (23,23).
        const QPainterPath arcs = _glyphPaths(u"arcs").first();
        // The middle of the arc lies 20 units from (23,23) along the diagonal, so both its
        // coordinates are 23 - 14.14, about 8.86.
        const double bulge = 23 - 20 * std::sqrt(0.5);
        // The sector's counter-clockwise arc turns round (4,22), so the sector
        // covers the side of its chord away from that corner.
        const QPainterPath sector = _glyphPaths(u"projection").first();
        QVERIFY(sector.contains(QPointF(16, 10)));
        QVERIFY(sector.boundingRect().top() > 2.95 && sector.boundingRect().right() < 23.05);

        const QPolygonF firstContour = arcs.toSubpathPolygons().first();
        // A straight segment flattens to two points, so more than three show that a real curve was
        // built.
        QVERIFY(firstContour.size() > 3);
        for (const QPointF& point : firstContour) {
            QVERIFY(std::abs(QLineF(point, {23, 23}).length() - 20) < 0.1);
        }
        QVERIFY(nearPoint(arcs.pointAtPercent(0), {3, 23}));
        // Flattening leaves gaps between vertices, so one has to come within 3 units of the
        // middle, not hit it.
        QVERIFY(std::any_of(firstContour.begin(), firstContour.end(),
                            [bulge](QPointF point) { return QLineF(point, {bulge, bulge}).length() < 3; }));

        const QRectF ellipse = _glyphPaths(u"ellipse").first().boundingRect();
        QVERIFY(std::abs(ellipse.left() - 3) < 0.05 && std::abs(ellipse.right() - 23) < 0.05);
        QVERIFY(std::abs(ellipse.top() - 6) < 0.05 && std::abs(ellipse.bottom() - 20) < 0.05);

        // The sine curve's control points leave the grid; the curve stays in it.
        const QRectF sine = _glyphPaths(u"sine_line").first().boundingRect();
        // boundingRect measures the curve itself, whereas controlPointRect would also take in the
        // control points.
        QVERIFY(std::abs(sine.top() - 2.5) < 0.05);
        QVERIFY(std::abs(sine.bottom() - 23.5) < 0.05);
    }

    void aWideSizeStretchesTheGlyph()
    {
        const QImage square = paintGlyphImage(u"vertical_line", {26, 26});
        const QImage wide = paintGlyphImage(u"vertical_line", {52, 26});
        QVERIFY(glyphInkAt(square, 13, 6));
        QVERIFY(glyphInkAt(wide, 26, 6));
        // The line moves from x 13 to x 26 when the width doubles. No ink at 13 rules out an
        // unscaled glyph, and none at 30 a stroke that spreads too far.
        QVERIFY(!glyphInkAt(wide, 13, 6));
        QVERIFY(!glyphInkAt(wide, 30, 6));
    }

    void theViewRepaintsOnlyOnAChange()
    {
        NativeDrawingGlyph glyph(QStringLiteral("ray"), Qt::red);
        QCOMPARE(glyph.size(), QSize(25, 25));
        glyph.show();
        QVERIFY(QTest::qWaitForWindowExposed(&glyph));
        QTRY_VERIFY(glyph.paintCount() > 0);
        // Lets late paints from showing the window finish before the count is taken as the
        // baseline.
        QTest::qWait(20);
        const int painted = glyph.paintCount();
        glyph.setToolId(QStringLiteral("ray"));
        glyph.setColor(Qt::red);
        // Gives an unwanted repaint time to arrive; comparing at once would pass even if one were
        // queued.
        QTest::qWait(20);
        QCOMPARE(glyph.paintCount(), painted);
        glyph.setColor(Qt::blue);
        // The colour's paint has to arrive before the tool changes, because Qt merges pending
        // updates and two changes in a row could give a single paint.
        QTRY_COMPARE(glyph.paintCount(), painted + 1);
        glyph.setToolId(QStringLiteral("arrow"));
        QTRY_COMPARE(glyph.paintCount(), painted + 2);
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeDrawingGlyph)
#include "test_native_drawing_glyph.moc"
