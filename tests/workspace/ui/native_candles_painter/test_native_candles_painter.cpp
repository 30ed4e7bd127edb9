/*
 * Paints small sets of bars through paintNativeCandles and reads pixels back, to pin down where
 * wicks, bodies and borders land and which colour each takes. Hand-written bars mostly go through
 * paintCandles, which uses a price directly as its row, so the numbers in a Bar can be read as y
 * positions; candlePixel and candleInk then sample the picture. candleAppearance gives the parts
 * colours of their own, so a part painted in the wrong place shows as a wrong colour. One test
 * works differently: it paints a long walk of bars on an image and on a pixmap and expects equal
 * pictures.
 */
#include "tests/support/image_checks.h"
#include "tests/support/offset_paint.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/ui/native_candles_painter/native_candles_painter.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

using namespace velk::ui;
using velk::Json;
using velk::workspace::Bar;
using velk::workspace::BarList;
using velk::workspace::NativeChartAppearance;

namespace {

// These six must stay equal to the hex strings in candleAppearance (200 is c8, 100 is 64) and
// different from each other, or a sampled pixel no longer tells which part was painted there.
const QColor candleBull(0, 200, 0);
const QColor candleBear(200, 0, 0);
const QColor candleBullWick(0, 0, 200);
const QColor candleBearWick(200, 0, 200);
const QColor candleBullBorder(0, 100, 100);
const QColor candleBearBorder(100, 100, 0);

// Candle i sits at x = 20 i + 10.5 (the middle of pixel column 20 i + 10) in
// slots 20 px wide; a price is its own y.
double candleX(int index)
{
    // The half pixel keeps x inside its column when it is cut to an int: index 1 gives 30.5, which
    // is column 30.
    return 20.0 * index + 10.5;
}

// Starts from fixed defaults and lets the given keys replace them, so a test names only what it
// changes. Borders are off by default, and wicks keep their own colours because matchWicks is
// false.
NativeChartAppearance candleAppearance(Json settings)
{
    Json all{{"bullColor", "#00c800"},       {"bearColor", "#c80000"},       {"bullWickColor", "#0000c8"},
             {"bearWickColor", "#c800c8"},   {"bullBorderColor", "#006464"}, {"bearBorderColor", "#646400"},
             {"matchWicks", false},          {"showBorders", false}};
    for (const auto& [key, value] : settings.items()) {
        all[key] = value;
    }
    return NativeChartAppearance(all);
}

QImage paintCandles(const BarList& bars, const NativeChartAppearance& appearance, const NativeBarColors& colours = {})
{
    QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
    // On a transparent ground, alpha 0 means that nothing was painted at that pixel.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The x mapping must agree with candleX, which the tests use to find the candles again.
    paintNativeCandles(
        painter, bars, appearance, colours, 0, bars.size(), 20, [](double i) { return 20 * i + 10.5; },
        [](double price) { return price; });
    return image;
}

QColor candlePixel(const QImage& image, double x, int y)
{
    // Comparing with an opaque colour also checks the coverage, since a partly covered pixel has
    // an alpha below 255.
    return QColor::fromRgba(image.pixel(int(x), y));
}

// The colour of a pixel without its coverage: borders are 0.8 px wide.
QRgb candleInk(const QImage& image, int x, int y)
{
    // QImage::pixel returns this format's premultiplied value as stored, so the colour has to be
    // divided by alpha first. At 0.8 coverage alpha is 204 and a channel of 100 is stored as 80;
    // 80 × 255 / 204 gives 100 again. The result is made opaque so that it compares equal to
    // QColor::rgb().
    const QRgb pixel = qUnpremultiply(image.pixel(x, y));
    return qAlpha(pixel) == 0 ? 0 : qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel));
}

// Bars that wander up and down, every seventh with a price `far` off.
BarList candleWalk(int count, double far)
{
    BarList bars;
    double close = 100;
    for (int i = 0; i < count; ++i) {
        // Each bar opens at the previous close. The walk uses only sines of the index, so every
        // run paints the same bars.
        const double open = close;
        close = open + 9 * std::sin(i * 1.7) + 4 * std::cos(i * 0.31);
        // The margin is 3 give or take 2, so an ordinary wick sticks out of the body by 1 to 5 on
        // either side.
        const double high = std::max(open, close) + 3 + 2 * std::sin(i * 2.3);
        const double low = std::min(open, close) - 3 - 2 * std::cos(i * 1.1);
        // The far price replaces the high of bars 3, 10, 17 and so on, whatever their open and
        // close are.
        bars.append(Bar(i, open, i % 7 == 3 ? far : high, low, close, 1));
    }
    return bars;
}

class TestNativeCandlesPainter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A rising candle: wick above and below, a body 60 % of the slot.
    void risingCandle()
    {
        // Open 40, high 100, low 20, close 70: the body covers rows 40 to 70, with wick from 20 to
        // 40 and from 70 to 100.
        const QImage image = paintCandles({Bar(1, 40, 100, 20, 70, 1)}, candleAppearance({}));
        QCOMPARE(candlePixel(image, candleX(0), 30), candleBullWick);
        QCOMPARE(candlePixel(image, candleX(0), 90), candleBullWick);
        QCOMPARE(candlePixel(image, candleX(0) + 5, 55), candleBull);
        QCOMPARE(candlePixel(image, candleX(0) - 5, 55), candleBull);
        // The body is 12 px wide, about 6 on either side of the middle, so 5 columns out is
        // painted and 7 columns out is clear.
        QCOMPARE(qAlpha(image.pixel(int(candleX(0)) + 7, 55)), 0);
        QCOMPARE(qAlpha(image.pixel(int(candleX(0)), 15)), 0);
    }

    void dojiIsOnePixelAndItsWickIsSplit_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("wickThroughBody");
        QTest::newRow("version 1") << 1 << true;
        QTest::newRow("version 2") << 2 << false;
    }

    void dojiIsOnePixelAndItsWickIsSplit()
    {
        QFETCH(int, version);
        QFETCH(bool, wickThroughBody);
        // Open and close are both 50, which counts as rising, hence the bull colours below. The
        // wick runs from row 30 to row 70.
        const BarList doji = {Bar(1, 50, 30, 70, 50, 1)};
        const QImage bodies = paintCandles(doji, candleAppearance({{"appearanceVersion", version}}));
        QCOMPARE(candlePixel(bodies, candleX(0) + 4, 50), candleBull);
        QCOMPARE(qAlpha(bodies.pixel(int(candleX(0)) + 4, 49)), 0);
        QCOMPARE(qAlpha(bodies.pixel(int(candleX(0)) + 4, 51)), 0);

        // Without the body nothing hides row 50, so it shows whether the wick passes through
        // (version 1) or leaves a gap there (version 2).
        const QImage wicks =
            paintCandles(doji, candleAppearance({{"appearanceVersion", version}, {"showBodies", false}}));
        QCOMPARE(candlePixel(wicks, candleX(0), 40), candleBullWick);
        QCOMPARE(candlePixel(wicks, candleX(0), 60), candleBullWick);
        QCOMPARE(qAlpha(wicks.pixel(int(candleX(0)), 50)) != 0, wickThroughBody);
    }

    void hollowCandles()
    {
        // Open 80 and close 30 make a falling candle with a body from row 30 to 80; row 55 is well
        // inside it.
        const QImage image = paintCandles({Bar(1, 80, 90, 10, 30, 1)},
                                          candleAppearance({{"showBodies", false}, {"showBorders", true}}));
        QCOMPARE(qAlpha(image.pixel(int(candleX(0)) + 3, 55)), 0);
        bool border = false;
        // Looks for the right-hand border over a few columns, because its exact column is not part
        // of what is tested.
        for (int x = int(candleX(0)) + 3; x < int(candleX(0)) + 9; ++x) {
            border = border || candleInk(image, x, 55) == candleBearBorder.rgb();
        }
        QVERIFY(border);

        // Borders are already off in the defaults, so with bodies and wicks off too no part is
        // left to paint.
        const QImage none = paintCandles({Bar(1, 80, 90, 10, 30, 1)},
                                         candleAppearance({{"showBodies", false}, {"showWicks", false}}));
        for (int x = 0; x < none.width(); ++x) {
            for (int y = 0; y < none.height(); ++y) {
                QCOMPARE(qAlpha(none.pixel(x, y)), 0);
            }
        }
    }

    void barColourReplacesEveryPart()
    {
        const QColor magenta(255, 0, 255);
        const BarList bars = {Bar(1, 40, 100, 20, 80, 1), Bar(2, 40, 100, 20, 80, 1)};
        // The key of a bar colour is the bar's index, not its time: key 1 recolours the second
        // bar, whose time is 2, and leaves the bar with time 1 alone.
        const QImage image = paintCandles(bars, candleAppearance({}), {{1, magenta}});
        QCOMPARE(candlePixel(image, candleX(1), 30), magenta);
        QCOMPARE(candlePixel(image, candleX(1) + 2, 60), magenta);
        QCOMPARE(candlePixel(image, candleX(0), 30), candleBullWick);
        QCOMPARE(candlePixel(image, candleX(0) + 2, 60), candleBull);

        const QImage borders =
            paintCandles(bars, candleAppearance({{"showBodies", false}, {"showBorders", true}}), {{1, magenta}});
        // Row 60 crosses each hollow body once, giving a left and a right border pixel per candle.
        // A magenta wick running through the body would raise the first count above 2.
        int magentaBorder = 0;
        int ownBorder = 0;
        for (int x = 0; x < borders.width(); ++x) {
            magentaBorder += candleInk(borders, x, 60) == magenta.rgb();
            ownBorder += candleInk(borders, x, 60) == candleBullBorder.rgb();
        }
        QCOMPARE(magentaBorder, 2);
        QCOMPARE(ownBorder, 2);
    }

    void risingAgainstThePreviousClose_data()
    {
        QTest::addColumn<bool>("byPreviousClose");
        QTest::addColumn<QColor>("body");
        QTest::newRow("own open") << false << candleBear;
        QTest::newRow("previous close") << true << candleBull;
    }

    // Prices grow downwards here, so "above" is a larger number.
    void risingAgainstThePreviousClose()
    {
        QFETCH(bool, byPreviousClose);
        QFETCH(QColor, body);
        // The second bar closes at 55, below its own open of 60 but above the previous close of
        // 50, so the two rules give opposite colours. Row 57 lies inside its body.
        const BarList bars = {Bar(1, 40, 60, 30, 50, 1), Bar(2, 60, 70, 40, 55, 1)};
        const QImage image = paintCandles(bars, candleAppearance({{"colorByPreviousClose", byPreviousClose}}));
        QCOMPARE(candlePixel(image, candleX(1) + 3, 57), body);
    }

    void aliasedCandlesLaidStraightInMatchTheEngine_data()
    {
        QTest::addColumn<double>("slot");
        QTest::addColumn<QPoint>("shift");
        QTest::addColumn<QRectF>("clip");
        QTest::addColumn<double>("far");
        QTest::addColumn<QString>("settings");
        QTest::newRow("under a pixel a bar") << 0.93 << QPoint() << QRectF() << 120.0 << QString();
        QTest::newRow("under a pixel a bar with borders")
            << 0.93 << QPoint(0, 1) << QRectF(0, 0, 400, 190) << 120.0 << QStringLiteral(R"({"showBorders": true})");
        QTest::newRow("wide, shifted and clipped")
            << 4.7 << QPoint(7, 3) << QRectF(20, 10, 300, 150) << 120.0 << QStringLiteral(R"({"showBorders": true})");
        // At 1e12 the y mapping gives about -8e11, far beyond the range of a 32-bit int, so these
        // wicks test how coordinates are limited before pixels are filled.
        QTest::newRow("far prices with borders")
            << 1.9 << QPoint(0, 2) << QRectF(0, 0, 400, 180) << 1e12 << QStringLiteral(R"({"showBorders": true})");
        QTest::newRow("see-through colours")
            << 2.3 << QPoint() << QRectF() << 120.0
            << QStringLiteral(R"({"bullColor": "#00c80080", "bearColor": "#c8000033", "bullWickColor": "#0000c8c0"})");
        QTest::newRow("one wick through the body")
            << 3.1 << QPoint(-5, 0) << QRectF() << 120.0 << QStringLiteral(R"({"appearanceVersion": 1})");
    }

    // Aliased candles on an image are laid straight into its pixels: the
    // same pixels as the engine fills on a pixmap.
    void aliasedCandlesLaidStraightInMatchTheEngine()
    {
        QFETCH(double, slot);
        QFETCH(QPoint, shift);
        QFETCH(QRectF, clip);
        QFETCH(double, far);
        QFETCH(QString, settings);
        const BarList bars = candleWalk(400, far);
        const NativeChartAppearance appearance =
            candleAppearance(settings.isEmpty() ? Json::object() : Json::parse(settings.toStdString()));
        // One opaque and one translucent bar colour, so that both replacing and blending are
        // compared in every row.
        const NativeBarColors colours{{5, QColor(255, 0, 255)}, {6, QColor(0, 255, 255, 90)}};
        const QColor background(0x20, 0x30, 0x40);
        const auto paint = [&](QPainter& painter) {
            // The clip is set after the shift and moves with it: a clip from x 20 to 320 under a
            // shift of 7 covers device columns 27 to 327.
            painter.translate(shift);
            if (!clip.isNull()) {
                painter.setClipRect(clip);
            }
            paintNativeCandles(
                painter, bars, appearance, colours, 0, bars.size(), slot,
                [slot](double i) { return slot * i + 2.2; }, [](double price) { return 200 - 0.8 * price; });
        };
        const auto [image, engine] = velk::testing::paintedOnImageAndPixmap({400, 200}, background, paint);
        // Two empty pictures would be equal too, so more than 1,000 of the 80,000 pixels must
        // differ from the background.
        QVERIFY(400 * 200 - velk::testing::pixelsNear(image, background.rgb(), 0) > 1'000);
        QCOMPARE(image, engine);
    }

    void unusableBarsAreSkipped()
    {
        // The bar without a usable open still keeps its slot: the third bar is expected at index
        // 2, not moved up into the gap.
        const BarList bars = {Bar(1, 40, 60, 30, 50, 1), Bar(2, qQNaN(), 60, 30, 50, 1), Bar(3, 40, 60, 30, 50, 1)};
        const QImage image = paintCandles(bars, candleAppearance({}));
        QCOMPARE(candlePixel(image, candleX(0) + 3, 45), candleBull);
        QCOMPARE(qAlpha(image.pixel(int(candleX(1)) + 3, 45)), 0);
        QCOMPARE(candlePixel(image, candleX(2) + 3, 45), candleBull);

        QImage nothing(50, 50, QImage::Format_ARGB32_Premultiplied);
        nothing.fill(Qt::transparent);
        QPainter painter(&nothing);
        // An infinite slot width gives no usable body width, so nothing may be painted even though
        // the bars themselves are valid.
        paintNativeCandles(
            painter, bars, candleAppearance({}), {}, 0, 3, qInf(), [](double i) { return i; },
            [](double p) { return p; });
        painter.end();
        QCOMPARE(qAlpha(nothing.pixel(0, 45)), 0);
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeCandlesPainter)
#include "test_native_candles_painter.moc"
