#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"
#include "workspace/ui/chart_painter/chart_pixel_fill.h"

#include <QImage>
#include <QPainter>
#include <QtTest>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <span>
#include <utility>
#include <vector>

using velk::testing::largestChannelDifference;
using velk::ui::chart_terminal::ChartPixelFill;

namespace {

const QSize pixelFillTestSize(40, 40);
const QRectF pixelFillTestClip(2, 3, 30, 33);

// A painter set up as the chart's passes are: antialiased, clipped to the
// plot, shifted by `shift`.
QImage pixelFillTestPaint(const QImage& base, QPointF shift, const std::function<void(QPainter&)>& fill)
{
    QImage image = base;
    QPainter canvas(&image);
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.translate(shift);
    canvas.setClipRect(pixelFillTestClip);
    fill(canvas);
    canvas.end();
    return image;
}

QImage pixelFillTestBase(QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    QImage image(pixelFillTestSize, format);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor((x * 37) % 256, (y * 53) % 256, ((x + y) * 11) % 256, 128 + (x * y) % 128));
    }
    return image;
}

// The largest difference between a fill written directly and the painter's
// own fill of the same box.
int pixelFillTestDifference(const QImage& base, const QRectF& rect, const QColor& colour, QPointF shift = {},
                            bool* direct = nullptr)
{
    const QImage expected = pixelFillTestPaint(base, shift, [&](QPainter& canvas) { canvas.fillRect(rect, colour); });
    const QImage actual = pixelFillTestPaint(base, shift, [&](QPainter& canvas) {
        ChartPixelFill fill(canvas);
        if (direct)
            *direct = fill.direct();
        fill.fillRect(rect, colour);
    });
    return largestChannelDifference(expected, actual);
}

} // namespace

class TestChartPixelFill : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rasteriser's coverage of edges, corners, boxes thinner than a
    // pixel and boxes cut by the clip, blended as the engine blends: equal
    // but for a rare level of rounding.
    void fillsAsThePainterDoes_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QPointF>("shift");
        const QColor zone(20, 133, 108, 38);
        QTest::newRow("fractional edges") << QRectF(4.3, 5.25, 9.5, 7.6) << zone << QPointF();
        QTest::newRow("opaque") << QRectF(4.3, 5.25, 9.5, 7.6) << QColor(154, 215, 202) << QPointF();
        QTest::newRow("whole pixels") << QRectF(6, 7, 10, 4) << zone << QPointF();
        QTest::newRow("candle thinner than a pixel") << QRectF(10.27, 8.1, 0.92, 12.4) << QColor(154, 80, 200)
                                                     << QPointF();
        QTest::newRow("inside one pixel") << QRectF(8.38, 7.34, 0.3, 0.4) << QColor(250, 10, 10) << QPointF();
        QTest::newRow("flat box") << QRectF(5.5, 9.9, 20, 0.3) << zone << QPointF();
        QTest::newRow("cut by every clip edge") << QRectF(-3.7, -2.2, 50.1, 60.4) << zone << QPointF();
        QTest::newRow("cut on the right") << QRectF(27.69, 13.29, 14.68, 3.15) << QColor(200, 90, 30) << QPointF();
        QTest::newRow("outside the clip") << QRectF(33.2, 4.1, 5, 5) << zone << QPointF();
        QTest::newRow("negative size") << QRectF(20.6, 20.2, -8.3, -6.1) << zone << QPointF();
        QTest::newRow("shifted painter") << QRectF(1.4, 2.6, 12.2, 9.7) << zone << QPointF(3, -2);
        QTest::newRow("transparent") << QRectF(4.3, 5.25, 9.5, 7.6) << QColor(0, 0, 0, 0) << QPointF();
    }
    void fillsAsThePainterDoes()
    {
        QFETCH(QRectF, rect);
        QFETCH(QColor, colour);
        QFETCH(QPointF, shift);
        bool direct = false;
        QVERIFY(pixelFillTestDifference(pixelFillTestBase(), rect, colour, shift, &direct) <= 2);
        QVERIFY(direct);
    }

    // Eight pixels at a time where the processor can, or fewer: the same
    // pixels, byte for byte.
    void fillsAlikeInWideAndNarrowLanes_data()
    {
        fillsAsThePainterDoes_data();
        QTest::newRow("long rows") << QRectF(0.6, 3.3, 37.7, 11.2) << QColor(201, 79, 99, 51) << QPointF(2, 1);
    }
    void fillsAlikeInWideAndNarrowLanes()
    {
        QFETCH(QRectF, rect);
        QFETCH(QColor, colour);
        QFETCH(QPointF, shift);
        if (!ChartPixelFill::wideLanes())
            QSKIP("no wide lanes on this processor");
        const QImage base = pixelFillTestBase();
        const auto filled = [&](bool wide) {
            return pixelFillTestPaint(base, shift, [&](QPainter& canvas) {
                ChartPixelFill fill(canvas);
                fill.setWideLanes(wide);
                fill.fillRect(rect, colour);
            });
        };
        QCOMPARE(filled(true), filled(false));
    }

    void manyBoxesStayWithinRounding()
    {
        std::mt19937 random(5);
        std::uniform_real_distribution<double> place(-5, 45);
        std::uniform_real_distribution<double> extent(0.01, 20);
        std::uniform_int_distribution<int> channel(0, 255);
        const QImage base = pixelFillTestBase();
        int worst = 0;
        for (int i = 0; i < 400; ++i) {
            const QRectF rect(place(random), place(random), extent(random) / (i % 3 == 0 ? 10 : 1),
                              extent(random) / (i % 5 == 0 ? 10 : 1));
            const QColor colour(channel(random), channel(random), channel(random), i % 2 ? 255 : channel(random));
            worst = std::max(worst, pixelFillTestDifference(base, rect, colour));
        }
        QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));
    }

    // Painters the direct path does not know are left to the painter itself,
    // pixel for pixel.
    void handsOtherPaintersToThePainter_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QPointF>("shift");
        QTest::newRow("straight alpha") << int(QImage::Format_ARGB32) << QPointF();
        QTest::newRow("half-pixel shift") << int(QImage::Format_ARGB32_Premultiplied) << QPointF(0.5, 0);
    }
    void handsOtherPaintersToThePainter()
    {
        QFETCH(int, format);
        QFETCH(QPointF, shift);
        bool direct = true;
        const int difference = pixelFillTestDifference(pixelFillTestBase(QImage::Format(format)),
                                                       QRectF(4.3, 5.25, 9.5, 7.6), QColor(20, 133, 108, 38), shift,
                                                       &direct);
        QVERIFY(!direct);
        QCOMPARE(difference, 0);
    }

    // Thin horizontal and vertical lines as the painter's stroker draws them
    // with flat caps: the same pixels in a 1 px pen, within a level of
    // rounding in thinner ones.
    void drawsHairlinesAsThePainterDoes_data()
    {
        QTest::addColumn<QLineF>("line");
        QTest::addColumn<double>("width");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("tolerance");
        const QColor wick(56, 54, 51);
        QTest::newRow("candle wick") << QLineF(10.27, 4.6, 10.27, 30.3) << 1.0 << wick << 0;
        QTest::newRow("wick upwards") << QLineF(12.5, 30.3, 12.5, 4.6) << 1.0 << wick << 0;
        QTest::newRow("box edge") << QLineF(4.3, 9.41, 21.8, 9.41) << 1.0 << QColor(10, 132, 255) << 0;
        QTest::newRow("translucent edge") << QLineF(4.3, 9.41, 21.8, 9.41) << 1.0 << QColor(10, 132, 255, 90) << 0;
        QTest::newRow("inside one pixel") << QLineF(8.2, 11.1, 8.2, 11.7) << 1.0 << wick << 0;
        QTest::newRow("cut by the clip") << QLineF(-4.2, 2.8, 44.1, 2.8) << 1.0 << wick << 0;
        QTest::newRow("thin pen") << QLineF(5.25, 4.3, 26.6, 4.3) << 0.7 << QColor(200, 90, 30) << 2;
        QTest::newRow("thin pen inside one pixel") << QLineF(4.3, 2.2, 4.3, 2.9) << 0.7 << QColor(200, 90, 30) << 2;
    }
    void drawsHairlinesAsThePainterDoes()
    {
        QFETCH(QLineF, line);
        QFETCH(double, width);
        QFETCH(QColor, colour);
        QFETCH(int, tolerance);
        const QImage base = pixelFillTestBase();
        const QImage expected = pixelFillTestPaint(base, QPointF(), [&](QPainter& canvas) {
            QPen pen(colour, width);
            pen.setCapStyle(Qt::FlatCap);
            canvas.setPen(pen);
            canvas.drawLine(line);
        });
        bool drawn = false;
        const QImage actual = pixelFillTestPaint(base, QPointF(), [&](QPainter& canvas) {
            drawn = ChartPixelFill(canvas).hairline(line, colour, width);
        });
        QVERIFY(drawn);
        QVERIFY(largestChannelDifference(expected, actual) <= tolerance);
    }

    // Slanted lines, frames, polylines and dashes written directly look as
    // the painter's thin-line stroker draws them: within a few levels of
    // coverage, and a frame's corners blended once, not once per side. Small
    // filled triangles look as the painter fills them, also where the clip
    // cuts them.
    void drawsFiguresAsThePainterDoes_data()
    {
        QTest::addColumn<int>("figure");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("tolerance");
        const QColor ink(10, 132, 255);
        const QColor translucent(20, 133, 108, 150);
        QTest::newRow("shallow line") << 0 << ink << 4;
        QTest::newRow("steep translucent line") << 1 << translucent << 4;
        QTest::newRow("frame") << 2 << translucent << 12;
        // Joins are covered whole where the stroker rounds them off a little.
        QTest::newRow("polyline") << 3 << ink << 40;
        QTest::newRow("dashes") << 4 << translucent << 0;
        QTest::newRow("triangle") << 5 << ink << 8;
        QTest::newRow("translucent triangle across the clip") << 6 << translucent << 8;
    }
    void drawsFiguresAsThePainterDoes()
    {
        QFETCH(int, figure);
        QFETCH(QColor, colour);
        QFETCH(int, tolerance);
        const QImage base = pixelFillTestBase();
        const QLineF shallow(3.3, 8.6, 29.2, 17.1);
        const QLineF steep(25.7, 4.2, 14.1, 33.8);
        const QRectF box(6.3, 7.6, 18.2, 11.7);
        const std::array<QPointF, 4> points { QPointF(4.2, 30.5), QPointF(12.6, 12.3), QPointF(20.1, 26.8),
            QPointF(30.4, 9.2) };
        const std::array<QPointF, 3> triangle { QPointF(14.37, 9.71), QPointF(19.37, 18.71), QPointF(9.37, 18.71) };
        const std::array<QPointF, 3> cut { QPointF(0.6, 21.3), QPointF(8.2, 14.55), QPointF(7.1, 29.9) };
        const QImage expected = pixelFillTestPaint(base, QPointF(), [&](QPainter& canvas) {
            QPen pen(colour, 1);
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            canvas.setPen(pen);
            switch (figure) {
            case 0:
                canvas.drawLine(shallow);
                break;
            case 1:
                canvas.drawLine(steep);
                break;
            case 2:
                canvas.drawRect(box);
                break;
            case 3:
                canvas.drawPolyline(points.data(), int(points.size()));
                break;
            case 4:
                for (double x = 4.4; x < 30; x += 8)
                    canvas.drawLine(QLineF(x, 12.3, std::min(x + 4, 30.0), 12.3));
                break;
            default:
                canvas.setPen(Qt::NoPen);
                canvas.setBrush(colour);
                canvas.drawPolygon(figure == 5 ? triangle.data() : cut.data(), 3);
            }
        });
        bool drawn = false;
        const QImage actual = pixelFillTestPaint(base, QPointF(), [&](QPainter& canvas) {
            ChartPixelFill fill(canvas);
            const double h = 0.5;
            const std::array<QLineF, 4> sides { QLineF(box.left() - h, box.top(), box.right() + h, box.top()),
                QLineF(box.left() - h, box.bottom(), box.right() + h, box.bottom()),
                QLineF(box.left(), box.top() - h, box.left(), box.bottom() + h),
                QLineF(box.right(), box.top() - h, box.right(), box.bottom() + h) };
            switch (figure) {
            case 0:
                drawn = fill.lines(std::span<const QLineF>(&shallow, 1), colour, 1);
                break;
            case 1:
                drawn = fill.lines(std::span<const QLineF>(&steep, 1), colour, 1);
                break;
            case 2:
                drawn = fill.shape(sides, colour, 1);
                break;
            case 3:
                drawn = fill.polyline(points, colour, 1);
                break;
            case 4:
                drawn = fill.dashes(12.3, 4.4, 30, 4, 8, colour, 1);
                break;
            default:
                drawn = fill.polygon(figure == 5 ? triangle : cut, colour);
            }
        });
        QVERIFY(drawn);
        const int difference = largestChannelDifference(expected, actual);
        QVERIFY2(difference <= tolerance, qPrintable(QString::number(difference)));
    }

    // A polyline of one leg gathers its pixels in a mask and blends them row
    // by row, several at a time; a line blends them one by one. Over a
    // varied background both must give the very same pixels.
    void blendsAOneLegPolylineAsItsLine_data()
    {
        QTest::addColumn<QLineF>("line");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<double>("width");
        const QColor translucent(20, 133, 108, 150);
        QTest::newRow("level, translucent") << QLineF(3.3, 9.41, 30.8, 9.41) << translucent << 1.0;
        QTest::newRow("shallow, opaque") << QLineF(3.3, 8.6, 29.2, 17.1) << QColor(10, 132, 255) << 1.0;
        QTest::newRow("shallow, translucent") << QLineF(29.2, 17.1, 3.3, 8.6) << translucent << 1.0;
        QTest::newRow("steep, thin pen") << QLineF(25.7, 4.2, 14.1, 33.8) << translucent << 0.6;
        QTest::newRow("cut by the clip") << QLineF(-6.2, 30.7, 44.6, 21.1) << translucent << 1.0;
        // The two pixels across a step lie either side of the clip's edge.
        QTest::newRow("steep, along the clip's left side") << QLineF(2.2, 0.4, 1.7, 39.1) << translucent << 1.0;
        QTest::newRow("steep, along the clip's right side") << QLineF(31.3, 1.2, 31.9, 38.6) << translucent << 0.8;
        QTest::newRow("shallow, along the clip's bottom") << QLineF(0.5, 35.7, 38.2, 36.3) << translucent << 1.0;
        QTest::newRow("shallow, along the clip's top") << QLineF(38.2, 2.6, 0.5, 3.4) << QColor(10, 132, 255) << 1.0;
        // Legs of a few steps, as a dashed line's dashes, inside the clip and
        // reaching out of it; the longest that still counts as short, and
        // one step longer.
        QTest::newRow("dash, shallow") << QLineF(10.3, 12.6, 14.1, 13.9) << translucent << 1.0;
        QTest::newRow("dash, steep, thin pen") << QLineF(20.7, 8.2, 19.4, 11.9) << translucent << 0.6;
        QTest::newRow("dash, drawn leftwards") << QLineF(14.8, 20.1, 11.2, 21.7) << QColor(10, 132, 255) << 1.0;
        QTest::newRow("dash across the clip's right side") << QLineF(29.6, 17.2, 33.4, 18.5) << translucent << 1.0;
        QTest::newRow("dash across the clip's bottom") << QLineF(12.2, 35.3, 15.9, 35.9) << translucent << 1.0;
        QTest::newRow("dash in the clip's corner") << QLineF(1.4, 2.8, 4.9, 4.1) << translucent << 1.0;
        QTest::newRow("dash of five steps") << QLineF(10.05, 20.3, 14.95, 21.1) << translucent << 1.0;
        QTest::newRow("dash of six steps") << QLineF(10.05, 25.3, 15.2, 26.4) << translucent << 1.0;
    }
    void blendsAOneLegPolylineAsItsLine()
    {
        QFETCH(QLineF, line);
        QFETCH(QColor, colour);
        QFETCH(double, width);
        const QImage base = pixelFillTestBase();
        const std::array<QPointF, 2> points { line.p1(), line.p2() };
        bool drawn = false;
        const QImage expected = pixelFillTestPaint(base, QPointF(), [&](QPainter& canvas) {
            drawn = ChartPixelFill(canvas).lines(std::span<const QLineF>(&line, 1), colour, width);
        });
        QVERIFY(drawn);
        const QImage actual = pixelFillTestPaint(
            base, QPointF(), [&](QPainter& canvas) { drawn = ChartPixelFill(canvas).polyline(points, colour, width); });
        QVERIFY(drawn);
        QCOMPARE(actual, expected);
        QVERIFY(actual != base);
    }

    // Slanted lines laid eight steps a register where the processor can, or
    // a step at a time: the same pixels, byte for byte, for dashes, lines of
    // several registers, lines ending where a register would reach past the
    // clip, thin pens and a shifted painter.
    void drawsLinesAlikeInWideAndNarrowLanes_data()
    {
        QTest::addColumn<double>("longest");
        QTest::addColumn<double>("width");
        QTest::addColumn<QPointF>("shift");
        QTest::newRow("dashes") << 4.5 << 1.0 << QPointF();
        QTest::newRow("long lines") << 40.0 << 1.0 << QPointF();
        QTest::newRow("thin pen") << 16.0 << 0.4 << QPointF();
        QTest::newRow("cosmetic pen, shifted") << 12.0 << 0.0 << QPointF(3, -2);
    }
    void drawsLinesAlikeInWideAndNarrowLanes()
    {
        QFETCH(double, longest);
        QFETCH(double, width);
        QFETCH(QPointF, shift);
        if (!ChartPixelFill::wideLanes())
            QSKIP("no wide lanes on this processor");
        std::mt19937 random(17);
        std::uniform_real_distribution<double> place(-3, 43);
        std::uniform_real_distribution<double> length(0.3, longest);
        std::uniform_real_distribution<double> turn(0, 2 * std::numbers::pi);
        std::uniform_int_distribution<int> channel(0, 255);
        std::vector<std::pair<QLineF, QColor>> lines;
        for (int i = 0; i < 300; ++i) {
            const QPointF from(place(random), place(random));
            const double reach = length(random);
            const double angle = turn(random);
            lines.emplace_back(QLineF(from, from + reach * QPointF(std::cos(angle), std::sin(angle))),
                QColor(channel(random), channel(random), channel(random), channel(random)));
        }
        const QImage base = pixelFillTestBase();
        const auto drawn = [&](bool wide) {
            return pixelFillTestPaint(base, shift, [&](QPainter& canvas) {
                ChartPixelFill fill(canvas);
                fill.setWideLanes(wide);
                for (const auto& [line, colour] : lines)
                    QVERIFY(fill.lines(std::span<const QLineF>(&line, 1), colour, width));
            });
        };
        const QImage wide = drawn(true);
        QCOMPARE(wide, drawn(false));
        QVERIFY(wide != base);
    }

    // A polyline's mask blended eight cells a register where the processor
    // can, or its cells a pair at a time: the same pixels, byte for byte,
    // for the short legs of a chart's paths, long legs cut into several
    // masks and crossing the clip, and a thin pen on a shifted painter.
    void laysPolylinesAlikeInWideAndNarrowLanes_data()
    {
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("width");
        QTest::addColumn<QPointF>("shift");
        QTest::newRow("short legs") << 1.5 << 1.0 << QPointF();
        QTest::newRow("long legs") << 30.0 << 1.0 << QPointF();
        QTest::newRow("thin pen, shifted") << 4.0 << 0.6 << QPointF(3, -2);
    }
    void laysPolylinesAlikeInWideAndNarrowLanes()
    {
        QFETCH(double, step);
        QFETCH(double, width);
        QFETCH(QPointF, shift);
        if (!ChartPixelFill::wideLanes())
            QSKIP("no wide lanes on this processor");
        std::mt19937 random(29);
        std::uniform_real_distribution<double> place(-3, 43);
        std::uniform_real_distribution<double> turn(-step, step);
        std::uniform_int_distribution<int> channel(0, 255);
        std::vector<std::pair<std::vector<QPointF>, QColor>> paths;
        for (int i = 0; i < 40; ++i) {
            std::vector<QPointF> points { QPointF(place(random), place(random)) };
            for (int k = 0; k < 24; ++k)
                points.push_back(points.back() + QPointF(turn(random), turn(random)));
            paths.emplace_back(
                std::move(points), QColor(channel(random), channel(random), channel(random), channel(random)));
        }
        const QImage base = pixelFillTestBase();
        const auto drawn = [&](bool wide) {
            return pixelFillTestPaint(base, shift, [&](QPainter& canvas) {
                ChartPixelFill fill(canvas);
                fill.setWideLanes(wide);
                for (const auto& [points, colour] : paths)
                    QVERIFY(fill.polyline(points, colour, width));
            });
        };
        const QImage wide = drawn(true);
        QCOMPARE(wide, drawn(false));
        QVERIFY(wide != base);
    }

    // A row of a repeating pattern blended straight into the image lays the
    // pixels the painter's fill of a tiled brush lays, in either lanes, for
    // patterns shorter and longer than a register, phases other than the
    // row's start and rows the clip cuts.
    void blendsAPatternAsATiledFill_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("origin");
        QTest::addColumn<int>("y");
        QTest::newRow("dash period, from its start") << 8 << 4 << 30 << 4 << 9;
        QTest::newRow("dash period, started before the row") << 8 << 5 << 31 << 2 << 9;
        QTest::newRow("shorter than four pixels") << 3 << 3 << 29 << 1 << 12;
        QTest::newRow("longer than a register") << 11 << 2 << 38 << 7 << 20;
        QTest::newRow("cut by the clip at both ends") << 8 << -6 << 40 << -3 << 14;
        QTest::newRow("row outside the clip") << 8 << 4 << 30 << 4 << 38;
    }
    void blendsAPatternAsATiledFill()
    {
        QFETCH(int, period);
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(int, origin);
        QFETCH(int, y);
        // Opaque, translucent and empty pixels, as a dash pattern has them.
        QImage tile(period, 1, QImage::Format_ARGB32_Premultiplied);
        for (int x = 0; x < period; ++x) {
            const int alpha = x % 4 == 3 ? 0 : x % 4 == 0 ? 255 : 40 + 70 * x % 200;
            tile.setPixel(x, 0, qPremultiply(qRgba(200, 90 + x * 13 % 160, 30, alpha)));
        }
        const QImage base = pixelFillTestBase();
        const QImage expected = pixelFillTestPaint(base, QPointF(), [&](QPainter& canvas) {
            QBrush pattern(tile);
            pattern.setTransform(QTransform::fromTranslate(origin, 0));
            canvas.fillRect(QRect(left, y, right - left, 1), pattern);
        });
        const std::span<const quint32> pixels(reinterpret_cast<const quint32*>(tile.constBits()), std::size_t(period));
        for (const bool wide : { false, true }) {
            if (wide && !ChartPixelFill::wideLanes())
                continue;
            const QImage actual = pixelFillTestPaint(base, QPointF(), [&](QPainter& canvas) {
                ChartPixelFill fill(canvas);
                QVERIFY(fill.direct());
                fill.blendPattern(y, left, right, origin, pixels, wide);
            });
            QCOMPARE(actual, expected);
        }
    }

    // A polyline folding back over itself, across the clip, covers each
    // pixel once at the larger share of its legs. With whole-pixel points a
    // join covers what an end does, so over nothing each channel comes out
    // as the largest of its legs drawn one by one as lines.
    void laysEachPixelOfAPolylineOnceAtItsLargestShare_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<double>("width");
        QTest::addColumn<QPointF>("shift");
        QTest::newRow("opaque") << QColor(10, 132, 255) << 1.0 << QPointF();
        QTest::newRow("translucent") << QColor(20, 133, 108, 150) << 1.0 << QPointF();
        QTest::newRow("translucent, thin pen") << QColor(201, 79, 99, 200) << 0.6 << QPointF();
        QTest::newRow("translucent, shifted") << QColor(20, 133, 108, 150) << 1.0 << QPointF(3, -2);
    }
    void laysEachPixelOfAPolylineOnceAtItsLargestShare()
    {
        QFETCH(QColor, colour);
        QFETCH(double, width);
        QFETCH(QPointF, shift);
        const std::array<QPointF, 9> points { QPointF(3, 30), QPointF(12, 5), QPointF(14, 33), QPointF(20, 8),
            QPointF(35, 12), QPointF(8, 20), QPointF(8, 37), QPointF(30, 37), QPointF(0, 2) };
        QImage nothing(pixelFillTestSize, QImage::Format_ARGB32_Premultiplied);
        nothing.fill(Qt::transparent);
        bool drawn = false;
        const QImage actual = pixelFillTestPaint(
            nothing, shift, [&](QPainter& canvas) { drawn = ChartPixelFill(canvas).polyline(points, colour, width); });
        QVERIFY(drawn);
        QImage expected = nothing;
        for (std::size_t i = 1; i < points.size(); ++i) {
            const QLineF leg(points[i - 1], points[i]);
            const QImage alone = pixelFillTestPaint(nothing, shift, [&](QPainter& canvas) {
                drawn = ChartPixelFill(canvas).lines(std::span<const QLineF>(&leg, 1), colour, width);
            });
            QVERIFY(drawn);
            for (int y = 0; y < expected.height(); ++y) {
                auto* largest = reinterpret_cast<QRgb*>(expected.scanLine(y));
                const auto* one = reinterpret_cast<const QRgb*>(alone.constScanLine(y));
                for (int x = 0; x < expected.width(); ++x)
                    largest[x] = qRgba(std::max(qRed(largest[x]), qRed(one[x])),
                        std::max(qGreen(largest[x]), qGreen(one[x])), std::max(qBlue(largest[x]), qBlue(one[x])),
                        std::max(qAlpha(largest[x]), qAlpha(one[x])));
            }
        }
        QCOMPARE(actual, expected);
        QVERIFY(actual != nothing);
    }

    void leavesOtherLinesToThePainter()
    {
        QImage image = pixelFillTestBase();
        QPainter canvas(&image);
        canvas.setRenderHint(QPainter::Antialiasing);
        ChartPixelFill fill(canvas);
        QVERIFY(!fill.hairline(QLineF(2, 3, 20, 9), Qt::black, 1));
        QVERIFY(!fill.hairline(QLineF(2, 3, 20, 3), Qt::black, 1.5));
        QVERIFY(!fill.hairline(QLineF(2, 3, 20, 3), Qt::black, 0));
        canvas.end();
        QCOMPARE(image, pixelFillTestBase());
    }

    // A clip that is not one rectangle of whole pixels.
    void handsShapedClipsToThePainter()
    {
        QImage image = pixelFillTestBase();
        QPainter canvas(&image);
        canvas.setRenderHint(QPainter::Antialiasing);
        canvas.setClipRect(QRectF(2.5, 3, 30, 33));
        QVERIFY(!ChartPixelFill(canvas).direct());
        QPainterPath round;
        round.addEllipse(QRectF(2, 2, 30, 30));
        canvas.setClipPath(round);
        QVERIFY(!ChartPixelFill(canvas).direct());
    }
};

VELK_TEST_MAIN(TestChartPixelFill)
#include "test_chart_pixel_fill.moc"
