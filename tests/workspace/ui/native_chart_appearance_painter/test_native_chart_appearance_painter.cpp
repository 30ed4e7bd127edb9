/*
 * Checks the painting helpers for chart lines, dashes, colours, the watermark and the background
 * by drawing on small transparent canvases and measuring the ink. Lines are read back as runs of
 * painted columns in one row, larger shapes as the bounds of what was painted. Each painter is
 * ended, by scope or by end(), before its image is examined. Dash geometry, colour parsing and
 * font size are also tested directly, without a canvas, and text that cannot be used is expected
 * to raise ChartFormatError.
 */
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/ui/native_chart_appearance_painter/native_chart_appearance_painter.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace velk::ui;
using velk::Json;
using velk::workspace::ChartFormatError;
using velk::workspace::NativeChartAppearance;
using velk::workspace::NativeChartSetting;

namespace {

// Starts fully transparent, so that any ink found later comes from the helper under test.
QImage appearanceCanvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Returns the message of a ChartFormatError, or an empty string when the action throws nothing, so
// a missing error fails the comparison. Other exception types are not caught here.
QString appearanceFormatError(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ChartFormatError& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

class TestNativeChartAppearancePainter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dashesScaleWithTheWidth_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("on");
        QTest::addColumn<int>("period");
        // Both lengths grow with the width: a dot is 1 width long with a gap of 3, a dash 5 widths
        // with a gap of 4. At width 2 a dash is therefore 10 px and its period 18.
        QTest::newRow("dotted 1") << QStringLiteral("dotted") << 1.0 << 1 << 4;
        QTest::newRow("dotted 2") << QStringLiteral("dotted") << 2.0 << 2 << 8;
        QTest::newRow("dashed 2") << QStringLiteral("dashed") << 2.0 << 10 << 18;
    }

    void dashesScaleWithTheWidth()
    {
        QFETCH(QString, style);
        QFETCH(double, width);
        QFETCH(int, on);
        QFETCH(int, period);
        QImage image = appearanceCanvas(100, 20);
        {
            QPainter painter(&image);
            // Row 10 holds a line 1 px wide at 10.5, and one 2 px wide at 10.
            const double y = width == 1 ? 10.5 : 10;
            paintNativeChartLine(painter, QPointF(0, y), QPointF(100, y), Qt::black, style, width);
        }
        const QList<QPair<int, int>> runs = velk::testing::paintedRuns(image, 10);
        // Without a minimum the loop below could pass on an empty row. The longest period, 18,
        // still gives six runs on 100 px, starting at 0, 18, 36, 54, 72 and 90.
        QVERIFY(runs.size() >= 5);
        for (qsizetype i = 0; i < runs.size(); ++i) {
            QCOMPARE(runs[i].first, int(i) * period);
            // Runs end one past their last column, and none may go beyond the line's end at 100.
            QCOMPARE(runs[i].second, std::min(int(i) * period + on, 100));
        }
    }

    void solidLineAndWhatIsSkipped()
    {
        QImage image = appearanceCanvas(50, 20);
        {
            QPainter painter(&image);
            // Style and width are left at their defaults, which must give one unbroken run.
            paintNativeChartLine(painter, QPointF(0, 10.5), QPointF(50, 10.5), Qt::black);
            // This line and the next two are skipped without an error: an infinite end point, a
            // width that is not a number, and a line of zero length. Each has a row of its own, so
            // a failure shows which one was painted.
            paintNativeChartLine(painter, QPointF(0, 3), QPointF(qInf(), 3), Qt::black);
            paintNativeChartLine(painter, QPointF(0, 5), QPointF(50, 5), Qt::black, u"dashed", qQNaN());
            paintNativeChartLine(painter, QPointF(0, 15), QPointF(0, 15), Qt::black, u"dotted", 1);
        }
        QCOMPARE(velk::testing::paintedRuns(image, 10), (QList<QPair<int, int>>{{0, 50}}));
        QVERIFY(velk::testing::paintedRuns(image, 3).isEmpty());
        QVERIFY(velk::testing::paintedRuns(image, 5).isEmpty());
        QVERIFY(velk::testing::paintedRuns(image, 15).isEmpty());
    }

    void unknownStyleDrawsNothing()
    {
        QImage image = appearanceCanvas(20, 20);
        QPainter painter(&image);
        // Unlike unusable numbers, an unknown style is an error, and it must be raised before any
        // ink reaches the canvas.
        QCOMPARE(appearanceFormatError([&] {
                     paintNativeChartLine(painter, QPointF(0, 10), QPointF(20, 10), Qt::black, u"wavy", 1);
                 }),
                 QStringLiteral("Unknown chart line style."));
        painter.end();
        QVERIFY(velk::testing::solidBounds(image).isEmpty());
    }

    // Pieces run on round corners and restart on each new contour.
    void dashPiecesFollowTheContour()
    {
        const std::array<QPointF, 3> corner = {QPointF(0, 0), QPointF(7, 0), QPointF(7, 13)};
        // The path is 7 + 13 = 20 long, so dashes of 5 with gaps of 4 cover 0 to 5, 9 to 14 and 18
        // to 20. Distance 9 lies 2 below the corner, which gives (7, 2).
        const QList<QPolygonF> pieces = nativeDashPieces(corner, 5, 4);
        QCOMPARE(pieces.size(), 3);
        QCOMPARE(pieces[0], QPolygonF({QPointF(0, 0), QPointF(5, 0)}));
        QCOMPARE(pieces[1], QPolygonF({QPointF(7, 2), QPointF(7, 7)}));
        const std::array<QPointF, 2> straight = {QPointF(0, 0), QPointF(20, 0)};
        const QList<QPolygonF> line = nativeDashPieces(straight, 5, 4);
        QCOMPARE(line.size(), 3);
        // The last dash starts at 18 and is cut short where the line ends, instead of being
        // dropped.
        QCOMPARE(line[2], QPolygonF({QPointF(18, 0), QPointF(20, 0)}));
        const std::array<QPointF, 3> bend = {QPointF(0, 0), QPointF(3, 0), QPointF(3, 10)};
        // A dash that crosses a corner keeps the corner as a point: 3 along the first side, then
        // the remaining 2 down the second.
        QCOMPARE(nativeDashPieces(bend, 5, 4)[0], QPolygonF({QPointF(0, 0), QPointF(3, 0), QPointF(3, 2)}));
    }

    void chartColours()
    {
        // Alpha comes last here, whereas Qt's own eight-digit form puts it first, so these strings
        // cannot be handed to QColor unchanged.
        QCOMPARE(nativeChartColor(u"#11223344"), QColor(0x11, 0x22, 0x33, 0x44));
        QCOMPARE(nativeChartColor(u"#ABCDEF"), QColor(0xAB, 0xCD, 0xEF, 0xFF));
        // Colour names that QColor would accept are refused as well.
        QCOMPARE(appearanceFormatError([] { nativeChartColor(u"red"); }), QStringLiteral("Use #RRGGBB or #RRGGBBAA."));
    }

    void watermarkSizeAndPlace()
    {
        // The size depends on the pane and on the number of lines; a very large pane gives 96 and
        // a very small one 8.
        QCOMPARE(nativeChartWatermarkFontSize(QSizeF(400, 300), 3), 50.0);
        QCOMPARE(nativeChartWatermarkFontSize(QSizeF(2000, 2000), 1), 96.0);
        QCOMPARE(nativeChartWatermarkFontSize(QSizeF(30, 30), 1), 8.0);

        QImage image = appearanceCanvas(400, 300);
        {
            QPainter painter(&image);
            paintNativeChartWatermark(painter, QRectF(0, 0, 400, 300), Qt::black,
                                      {QStringLiteral("XAUUSD, H1"), QStringLiteral("Gold"), QStringLiteral("Spot")});
        }
        const QRect ink = velk::testing::solidBounds(image);
        QVERIFY(!ink.isEmpty());
        // Centred as laid out; the glyphs' own bearings move the ink a little.
        QVERIFY(qAbs(ink.center().x() - 200) <= 8);
        QVERIFY(qAbs(ink.center().y() - 150) <= 15);
        // Three lines of 50 px text.
        QVERIFY(ink.height() > 100);

        // A fully transparent colour, an empty list of lines and an area without width must each
        // paint nothing. They share one canvas, so a single check covers all three.
        QImage none = appearanceCanvas(100, 100);
        {
            QPainter painter(&none);
            paintNativeChartWatermark(painter, QRectF(0, 0, 100, 100), QColor(0, 0, 0, 0), {QStringLiteral("X")});
            paintNativeChartWatermark(painter, QRectF(0, 0, 100, 100), Qt::black, {});
            paintNativeChartWatermark(painter, QRectF(0, 0, 0, 100), Qt::black, {QStringLiteral("X")});
        }
        QVERIFY(velk::testing::solidBounds(none).isEmpty());
    }

    void background_data()
    {
        QTest::addColumn<bool>("gradient");
        QTest::newRow("flat") << false;
        QTest::newRow("gradient") << true;
    }

    void background()
    {
        QFETCH(bool, gradient);
        const NativeChartAppearance appearance(
            Json{{"gradient", gradient}, {"background", "#204060"}, {"backgroundBottom", "#a0c0e0"}});
        // With 101 rows the last one is row 100.
        QImage image = appearanceCanvas(10, 101);
        {
            QPainter painter(&image);
            paintNativeChartBackground(painter, QRectF(0, 0, 10, 101), false, appearance);
        }
        // The expected colours come from the appearance, since gradientTop is not among the
        // settings above. The false passed to these lookups must match the one given to the
        // painter.
        const QColor top = nativeChartColor(gradient ? appearance.resolvedColor(NativeChartSetting::gradientTop, false)
                                                     : appearance.canvas(false));
        const QColor bottom =
            gradient ? nativeChartColor(appearance.resolvedColor(NativeChartSetting::backgroundBottom, false)) : top;
        // Pixel centres lie half a pixel inside the ends of the gradient. Over 101 rows that
        // shifts a channel by at most 255 × 0.5 / 101, about 1.3, which the tolerance of 3 allows
        // for.
        QVERIFY(velk::testing::nearColour(image.pixel(5, 0), top.rgba(), 3));
        QVERIFY(velk::testing::nearColour(image.pixel(5, 100), bottom.rgba(), 3));
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeChartAppearancePainter)
#include "test_native_chart_appearance_painter.moc"
