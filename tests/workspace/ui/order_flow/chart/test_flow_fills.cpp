#include "tests/support/test_main.h"
#include "workspace/core/order_flow/series.h"
#include "workspace/core/order_flow/settings.h"
#include "workspace/ui/order_flow/chart/flow_heat.h"
#include "workspace/ui/order_flow/chart/flow_labels.h"
#include "workspace/ui/order_flow/chart/flow_painter.h"
#include "workspace/ui/order_flow/chart/flow_strips.h"

#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QPixmap>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

using velk::Json;
using velk::order_flow::FlowBar;
using velk::order_flow::FlowBubble;
using velk::order_flow::CvdPainter;
using velk::order_flow::FlowFrame;
using velk::order_flow::FlowLabels;
using velk::order_flow::FlowLayout;
using velk::order_flow::FlowPainter;
using velk::order_flow::FlowSeries;
using velk::order_flow::FlowSettings;

namespace {

constexpr qint64 fillsStart = 1'767'225'600'000;
constexpr qint64 fillsFrame = 5000;

// Sixty bars of 2000.00 … 2004.00 with a VWAP, carrying small, medium and
// large bubbles over a heat image that reaches past the plot's edges.
struct FillsScene {
    FlowSeries series;
    FlowSettings settings;
    Json message{{"instrument", Json{{"tickSize", "0.01"}, {"quantityStep", "0.001"}}}};
    std::shared_ptr<FlowFrame> frame;

    FillsScene(QSizeF size, const QString& mode)
    {
        series.timeframe = fillsFrame;
        series.group = 1;
        series.heatGroup = 2;
        settings.walls = false;
        settings.hunt = false;
        settings.timezone = QStringLiteral("UTC");
        settings.bubbles = true;
        settings.bubbleFilter = QStringLiteral("all");
        settings.bubbleMinimum = 0;
        settings.vwap = true;
        settings.mode = mode;
        int n = 0;
        for (int b = 0; b < 60; ++b) {
            FlowBar bar;
            bar.at = fillsStart + qint64(b) * fillsFrame;
            bar.open = 200'100 + b % 7 * 10;
            bar.close = 200'150 - b % 5 * 10;
            bar.low = 200'050;
            bar.high = 200'250;
            // A VWAP wandering over the bars, with its bands.
            bar.vwap = 200'180 + 40 * std::sin(b * 0.3);
            bar.vwapSd = 30 + b % 4 * 5;
            for (int k = 0; k < 24; ++k, ++n) {
                // Sizes over the whole range, a few far larger than the rest.
                const double quantity = n % 50 == 3 ? 30'000 : 150 + (n * 379) % 9000;
                bar.bubbles.push_back(
                    FlowBubble{bar.at + (k * 211) % fillsFrame, 200'000 + (n * 53) % 400, quantity, n % 3 != 0});
            }
            series.bars.emplace(bar.at, std::make_shared<const FlowBar>(std::move(bar)));
        }
        frame = std::make_shared<FlowFrame>();
        frame->layout = FlowLayout::compute(false, false, {}, fillsStart + 60 * fillsFrame, series, settings,
                                            FlowLayout::plotWidthOf(size.width()) / 60, 0, 0, 1, size, {});
        frame->layout.low = 199'990;
        frame->layout.high = 200'410;
        frame->message = &message;
        frame->settings = &settings;
        frame->series = &series;
        frame->mode = mode;
        // No large bubbles: their texts are laid out afresh in a picture.
        frame->largeBubble = std::numeric_limits<double>::infinity();
        // Heat columns of 2.5 s and rows of two units: blocks of a few
        // pixels, with fractional edges, the first ones left of the plot.
        velk::order_flow::FlowHeatPixels pixels;
        pixels.width = 130;
        pixels.height = 230;
        pixels.from = fillsStart - 5 * 2500;
        pixels.bottomRow = 199'960 / 2;
        pixels.pixels.resize(pixels.width * pixels.height * 4);
        auto* bytes = reinterpret_cast<uchar*>(pixels.pixels.data());
        for (int i = 0; i < pixels.width * pixels.height; ++i) {
            const int alpha = (i * 7919) % 3 == 0 ? 0 : 40 + (i * 31) % 200;
            bytes[4 * i] = uchar(20 * alpha / 255);
            bytes[4 * i + 1] = uchar(90 * alpha / 255);
            bytes[4 * i + 2] = uchar(200 * alpha / 255);
            bytes[4 * i + 3] = uchar(alpha);
        }
        frame->heat = velk::order_flow::flowHeatImage(pixels, 2500, 2);
    }
};

// The frame as the painter's own fills draw it: recorded into a picture,
// whose engine is no raster engine, and played back into an image.
template <typename Painter>
QImage fillsByThePainter(const Painter& painter, QSize size, double ratio, QColor under = Qt::transparent)
{
    QPicture picture;
    {
        QPainter p(&picture);
        painter.paint(p, size);
    }
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(under);
    QPainter p(&image);
    p.drawPicture(0, 0, picture);
    return image;
}

template <typename Painter>
QImage fillsDirect(const Painter& painter, QSize size, double ratio, QColor under = Qt::transparent)
{
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(under);
    QPainter p(&image);
    painter.paint(p, size);
    return image;
}

// As fillsDirect(), but on a pixmap: the painter then paints here, on this
// thread, where the raster engine would hand large fills to its pool, and
// the fast fills take their other paths.
template <typename Painter>
QImage fillsOnPixmap(const Painter& painter, QSize size, double ratio)
{
    QPixmap pixmap((QSizeF(size) * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        painter.paint(p, size);
    }
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    return image;
}

struct FillsDifference {
    int largest = 0; // the largest difference of a channel, 0–255
    int beyond = 0;  // pixels with a channel more than 4 apart
    int far = 0;     // and more than 24
    double mean = 0; // over every channel of the pixels compared
};

int fillsApart(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

// The two images compared inside `area` (device pixels) but outside `skip`.
FillsDifference fillsCompare(const QImage& a, const QImage& b, const QRect& area, const QRect& skip = {})
{
    FillsDifference d;
    double sum = 0;
    qint64 compared = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if (skip.contains(x, y)) {
                continue;
            }
            const int apart = fillsApart(ra[x], rb[x]);
            d.largest = std::max(d.largest, apart);
            d.beyond += apart > 4 ? 1 : 0;
            d.far += apart > 24 ? 1 : 0;
            sum += std::abs(qRed(ra[x]) - qRed(rb[x])) + std::abs(qGreen(ra[x]) - qGreen(rb[x]))
                   + std::abs(qBlue(ra[x]) - qBlue(rb[x])) + std::abs(qAlpha(ra[x]) - qAlpha(rb[x]));
            ++compared;
        }
    }
    d.mean = compared > 0 ? sum / (4.0 * double(compared)) : 0;
    return d;
}

} // namespace

class TestFlowFills : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { FlowLabels::reset(); }

    // The frame's fast fills (bubbles, the VWAP, candles and grid lines
    // through the coverage layer, the heat image stretched once and copied
    // 1:1) look as the painter's own: only antialiased edges may differ a
    // little, where a circle's centre snaps to a quarter pixel, a medium
    // bubble's exact curve strays from the engine's flattened one or a line's
    // joins and ends are worked out otherwise. On a pixmap the frame is
    // painted on this thread, where candles take the coverage layer too.
    void drawsAsThePaintersOwnFills_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("pixmap");
        // Large bubbles in an extra pane, which draws no texts on them.
        QTest::addColumn<bool>("large");
        QTest::newRow("heatmap") << QStringLiteral("heatmap") << 1.0 << false << false;
        QTest::newRow("combined") << QStringLiteral("combined") << 1.0 << false << false;
        QTest::newRow("heatmap at twice the pixels") << QStringLiteral("heatmap") << 2.0 << false << false;
        QTest::newRow("heatmap at 1.5") << QStringLiteral("heatmap") << 1.5 << false << false;
        QTest::newRow("heatmap on a pixmap") << QStringLiteral("heatmap") << 1.0 << true << false;
        QTest::newRow("combined on a pixmap") << QStringLiteral("combined") << 1.0 << true << false;
        QTest::newRow("large bubbles") << QStringLiteral("heatmap") << 1.0 << false << true;
        QTest::newRow("large bubbles at twice the pixels") << QStringLiteral("heatmap") << 2.0 << false << true;
    }
    void drawsAsThePaintersOwnFills()
    {
        QFETCH(QString, mode);
        QFETCH(double, ratio);
        QFETCH(bool, pixmap);
        QFETCH(bool, large);
        const QSize size(900, 500);
        FillsScene scene(QSizeF(size), mode);
        FillsScene bare(QSizeF(size), mode);
        bare.settings.bubbles = false;
        for (FillsScene* s : {&scene, &bare}) {
            if (large) {
                s->frame->largeBubble = 20'000;
                s->frame->secondary = true;
            }
        }
        const QImage direct = pixmap ? fillsOnPixmap(FlowPainter(scene.frame), size, ratio)
                                     : fillsDirect(FlowPainter(scene.frame), size, ratio);
        // Inside the plot, where the only text is the heat legend's: a
        // played-back picture lays its texts out afresh.
        const QRectF plot = scene.frame->layout.plot;
        const QRect area = QRectF(plot.topLeft() * ratio, plot.bottomRight() * ratio).toAlignedRect()
                           & direct.rect().adjusted(0, 0, -1, -1);
        const QRect legend =
            QRectF(QPointF(plot.left(), plot.bottom() - 40) * ratio, QSizeF(260, 40) * ratio).toAlignedRect();
        // Something was drawn at all: the bubbles differ from the bare frame.
        QVERIFY(fillsCompare(direct, fillsDirect(FlowPainter(bare.frame), size, ratio), area).beyond
                > area.width() * area.height() / 20);
        const FillsDifference d =
            fillsCompare(direct, fillsByThePainter(FlowPainter(scene.frame), size, ratio), area, legend);
        // On a scaled painter a played-back picture rounds the edges of
        // filled rectangles (candle bodies) otherwise than a direct fill, so
        // there single pixel columns may differ outright.
        if (ratio == 1) {
            QVERIFY2(d.largest <= 16, qPrintable(QString::number(d.largest)));
        }
        QVERIFY2(d.beyond <= area.width() * area.height() / 150, qPrintable(QString::number(d.beyond)));
        // The medium bubbles' exact curves and the engine's flattened ones
        // differ by a few levels along every edge.
        QVERIFY2(d.mean < (ratio == 1 ? 0.15 : 0.2), qPrintable(QString::number(d.mean)));
    }

    // The cumulative delta's line over narrow bars, laid by the coverage
    // layer, looks as the painter's stroke of it (its band, below the texts).
    void drawsTheCvdLineAsThePaintersStroke()
    {
        FlowSeries series;
        series.timeframe = fillsFrame;
        double cvd = 0;
        for (int b = 0; b < 300; ++b) {
            FlowBar bar;
            bar.at = fillsStart + qint64(b) * fillsFrame;
            bar.open = bar.high = bar.low = bar.close = 200'000;
            bar.cvdOpen = cvd;
            cvd += 900 * std::sin(b * 0.17) + (b * 37 % 11 - 5) * 120;
            bar.cvd = cvd;
            series.bars.emplace(bar.at, std::make_shared<const FlowBar>(std::move(bar)));
        }
        const QSize size(1440, 80);
        const qint64 rightAt = fillsStart + 300 * fillsFrame;
        // 4.6 px bars: the line, not candles.
        const velk::order_flow::FlowViewport viewport{0, 1376, 1376.0 / 300, rightAt, fillsFrame};
        const Json message;
        const CvdPainter painter(&series, viewport, Qt::black, QColor(0x26, 0xa6, 0x9a), QColor(0xef, 0x53, 0x50),
                                 nullptr, &message, series.barRevision, true);
        // Over the surface the strip lies on.
        const QImage direct = fillsDirect(painter, size, 1, Qt::white);
        const QRect band(0, 18, 1376, 80 - 18);
        QImage blank(size, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::white);
        QVERIFY(fillsCompare(direct, blank, band).beyond > 1000);
        const FillsDifference d = fillsCompare(direct, fillsByThePainter(painter, size, 1, Qt::white), band);
        // Only at the joins and the line's ends (the painter's bevelled joins
        // and square ends, the layer's round joins and flat ends) may a pixel
        // differ much: at most one a join.
        QVERIFY2(d.far <= 300, qPrintable(QString::number(d.far)));
        QVERIFY2(d.beyond <= 600, qPrintable(QString::number(d.beyond)));
        QVERIFY2(d.mean < 0.1, qPrintable(QString::number(d.mean)));
    }
};

VELK_TEST_MAIN(TestFlowFills)

#include "test_flow_fills.moc"
