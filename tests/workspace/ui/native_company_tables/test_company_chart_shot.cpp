// One chart-sized frame of the maker's indicators as the chart view composes
// it: background bands, candles, the EMA line, overlays with their labels and
// countdown, order zones, one pane below and the tables over the plot. The
// checks are coarse; with VELK_SCREENSHOT_DIR set the frame is also written there
// as company_chart.png, to be looked at.

#include "workspace/ui/native_company_overlays/native_company_overlays.h"
#include "workspace/ui/native_company_pane/native_company_pane_painter.h"
#include "workspace/ui/native_company_tables/native_company_tables.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QImage>
#include <QTimeZone>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <string>

using namespace velk::ui;
using velk::Json;
using velk::models::JsonList;
using velk::workspace::Bar;
using velk::workspace::BarList;

namespace {

// Times, prices and pixel sizes are fixed here and the helpers below derive positions from them,
// so each run draws the same frame. The price range of 54 over 540 pixels gives 10 pixels per unit
// of price, which makes expected positions easy to work out by hand.
constexpr double shotStart = 1'714'000'000;
constexpr int shotBars = 120;
constexpr double shotPlotWidth = 1136;
constexpr double shotPlotHeight = 540;
constexpr double shotAxis = 64;
constexpr double shotPaneHeight = 170;
constexpr double shotLow = 2318;
constexpr double shotHigh = 2372;

// Bars are 900 seconds apart, which has to agree with the timeframe "15" in the payload and with
// the division by 900 in shotX. The argument may be fractional or negative: the trend line below
// starts at bar -20, before the first candle.
double shotTime(double bar)
{
    return shotStart + 900 * bar;
}

// The plot is divided into 132 slots, 120 for bars and 12 left empty on the right, so one slot is
// 1136 / 132, about 8.6 pixels.
double shotSpacing()
{
    return shotPlotWidth / (shotBars + 12);
}

// Adding 0.5 puts a bar in the middle of its slot. Bar 0 lands at about x 4.3 and bar 119 at about
// x 1028, which leaves roughly 100 pixels free before the price axis.
double shotX(double time)
{
    return ((time - shotStart) / 900 + 0.5) * shotSpacing();
}

// Pixels grow downwards while prices grow upwards, so the price is subtracted from the top of the
// range: 2366 gives (2372 - 2366) / 54 * 540 = 60, and 2322 gives 500. Prices outside the range
// are not clamped.
double shotY(double price)
{
    return (shotHigh - price) / (shotHigh - shotLow) * shotPlotHeight;
}

// The walk is built from sines rather than random numbers, so it repeats exactly. Each bar opens
// at the previous close, and the drift turns from -0.1 to +0.35 after bar 70. Bar 0 opens at 2340
// and closes at 2340 + 0 + 2.5 - 0.1 = 2342.4.
BarList shotCandles()
{
    BarList bars;
    double close = 2340;
    for (int i = 0; i < shotBars; ++i) {
        const double open = close;
        close = open + 4 * std::sin(i * 0.37) + 2.5 * std::cos(i * 1.91) + (i > 70 ? 0.35 : -0.1);
        // The constant parts keep the high at least 1.2 above the body and the low at least 1.1
        // below it, so high and low enclose open and close on every bar and each candle shows both
        // wicks.
        const double high = std::max(open, close) + 1.2 + std::abs(std::sin(i * 2.3)) * 2;
        const double low = std::min(open, close) - 1.1 - std::abs(std::cos(i * 1.7)) * 2;
        bars.append(Bar(shotTime(i), open, high, low, close, 100));
    }
    return bars;
}

Json shotPoint(double bar, double price)
{
    return Json{{"time", shotTime(bar)}, {"price", price}};
}

// The "text" key is left out when the text is empty, so an overlay without a label differs from
// one with an empty label. Points and properties are taken by value and moved into the result.
Json shotOverlay(const std::string& key, const std::string& type, Json points, Json properties,
                 const std::string& text = std::string())
{
    Json overlay{{"key", key}, {"type", type}, {"points", std::move(points)}, {"properties", std::move(properties)}};
    if (!text.empty())
        overlay["text"] = text;
    return overlay;
}

Json shotPayload(const BarList& bars)
{
    // The list mixes cases on purpose of coverage: session bands whose corners both have price 0,
    // which shotY would put at 23720, so they convey just a time span; a line that starts left of
    // the plot; a label of three lines; null properties; and an icon entry written out by hand
    // because shotOverlay has no "icon" field. The countdown ends 3725 seconds after bar 119, the
    // moment the test passes as now, so 1 h 2 min 5 s remain.
    Json overlays = Json::array({
        shotOverlay("session:asia", "rectangle", Json::array({shotPoint(8, 0), shotPoint(30, 0)}),
                    Json{{"background", true}, {"backgroundColor", "#2962ff"}, {"transparency", 88}}),
        shotOverlay("session:london", "rectangle", Json::array({shotPoint(52, 0), shotPoint(76, 0)}),
                    Json{{"background", true}, {"backgroundColor", "#006400"}, {"transparency", 85}}),
        shotOverlay("levels:pdh", "horizontal_line", Json::array({shotPoint(0, 2366)}),
                    Json{{"linecolor", "#c94f63"}, {"linestyle", 2}, {"linewidth", 1}}),
        shotOverlay("levels:pdhlabel", "text", Json::array({shotPoint(96, 2366)}), Json{{"color", "#c94f63"}},
                    "PDH 2366.00"),
        shotOverlay("levels:pdl", "horizontal_line", Json::array({shotPoint(0, 2322)}),
                    Json{{"linecolor", "#14856c"}, {"linestyle", 2}}),
        shotOverlay("levels:pdllabel", "text", Json::array({shotPoint(96, 2322)}), Json{{"color", "#14856c"}},
                    "PDL 2322.00"),
        shotOverlay("toolkit:trend", "trend_line", Json::array({shotPoint(-20, 2326), shotPoint(110, 2352)}),
                    Json{{"color", "#967326"}, {"linestyle", 2}, {"linewidth", 1.5}}),
        shotOverlay("toolkit:vwap", "polyline",
                    Json::array({shotPoint(40, 2336), shotPoint(60, 2338), shotPoint(80, 2343), shotPoint(100, 2349)}),
                    Json{{"color", "#8e7cc3"}, {"linewidth", 1.5}}),
        shotOverlay("toolkit:target", "text", Json::array({shotPoint(104, 2358)}), Json{{"color", "#f0b90b"}},
                    "Target zone"),
        shotOverlay("gaps:eh1", "rectangle", Json::array({shotPoint(33, 2333), shotPoint(45, 2330.5)}),
                    Json{{"backgroundColor", "#ff9800"}, {"transparency", 75}, {"color", "#ff9800"}},
                    "Event Horizon"),
        shotOverlay("gaps:eh1label", "text", Json::array({shotPoint(39, 2333)}), Json{{"color", "#ff9800"}},
                    "Event Horizon"),
        shotOverlay("signal:up", "arrow_up", Json::array({shotPoint(64, 2331)}), Json{{"color", "#37bda0"}}, "Long"),
        shotOverlay("signal:down", "arrow_down", Json::array({shotPoint(90, 2362)}), Json{{"color", "#ff3d71"}},
                    "Short"),
        shotOverlay("tolvernBullZel:7", "arrow_up", Json::array({shotPoint(82, 2337)}), Json(), "BuZel+\nD:+1.2K\nR:2.5x"),
        Json{{"key", "tolvernBullZel:7triangle"}, {"type", "icon"}, {"icon", 61656},
             {"points", Json::array({shotPoint(82, 2337)})}, {"properties", Json{{"color", "#37bda0"}}}},
        shotOverlay("toolkit:close", "text", Json::array({shotPoint(116, 2344)}),
                    Json{{"color", "#9aa4b2"}, {"countdownAt", shotTime(119) + 3725}}, "close"),
        shotOverlay("orders:z1", "rectangle", Json::array({shotPoint(20, 2329), shotPoint(80, 2325)}),
                    Json{{"backgroundColor", "#37bda0"}}),
        shotOverlay("orders:z2", "rectangle", Json::array({shotPoint(60, 2363), shotPoint(115, 2358)}),
                    Json{{"backgroundColor", "#ff3d71"}}),
    });
    // Each box repeats the start time and the price bounds of one "orders" rectangle above: z1
    // runs from bar 20 between 2325 and 2329, z2 from bar 60 between 2358 and 2363. Change them in
    // pairs, and keep two of them, as the test expects two order blocks.
    Json shapes = Json::array({
        Json{{"group", "orders"}, {"kind", "box"}, {"from", shotTime(20)}, {"bottom", 2325}, {"top", 2329}, {"buy", 76}},
        Json{{"group", "orders"}, {"kind", "box"}, {"from", shotTime(60)}, {"bottom", 2358}, {"top", 2363}, {"buy", 28}},
    });
    Json ema = Json::array();
    // Seeding with the first close makes the first step add zero, so the line starts on the price
    // instead of climbing from 0. The factor 0.08 equals 2 / (24 + 1), the weight of a 24-bar
    // average. One value is pushed per bar, which keeps the array index equal to the bar index.
    double average = bars.first().close();
    for (const Bar& bar : bars) {
        average += (bar.close() - average) * 0.08;
        ema.push_back(average);
    }
    // Values come both as numbers and as ready text, so the table reader meets both kinds.
    Json rows = Json::array({Json{{"label", "Range high"}, {"value", 2366.0}}, Json{{"label", "Range low"}, {"value", 2322.0}},
                             Json{{"label", "Width"}, {"value", "44.0 pts"}}, Json{{"label", "State"}, {"value", "Sideways"}}});
    Json tables = Json::array({
        Json{{"id", "sideway-range"}, {"title", "Sideway range (M15)"}, {"position", "top_right"}, {"color", "#F0B90B"},
             {"rows", rows}},
        Json{{"id", "sideway-range"}, {"title", "Session map"}, {"position", "bottom_left"}, {"plain", true},
             {"rows", Json::array({Json{{"label", "Asia"}, {"value", "Closed"}}, Json{{"label", "London"}, {"value", "Open"}}})}},
    });
    return Json{{"overlays", overlays}, {"shapes", shapes}, {"nativeShowEma", true}, {"e200", ema},
                {"companyTables", tables}, {"timeframe", "15"}};
}

// The pane is built directly instead of being read from the payload, with one value per bar in
// each series so that they line up with the candles above.
NativeCompanyPane shotPane()
{
    std::vector<double> histogram;
    std::vector<qint16> shades;
    std::vector<double> signal;
    std::vector<double> fast;
    for (int i = 0; i < shotBars; ++i) {
        const double value = 18 * std::sin(i * 0.16) + 6 * std::sin(i * 0.9);
        histogram.push_back(value);
        // The shade is an index into the four histogram colours: 0 for a rising and 1 for a
        // non-rising value at or above zero, 2 for a falling and 3 for a non-falling value below
        // zero. The value has to be pushed first, because bar 0 compares with itself: it is 0, not
        // greater than 0, and gets shade 1.
        shades.push_back(qint16(value >= 0 ? (value > histogram[std::size_t(std::max(i - 1, 0))] ? 0 : 1)
                                           : (value < histogram[std::size_t(std::max(i - 1, 0))] ? 2 : 3)));
        signal.push_back(16 * std::sin((i - 3) * 0.16));
        // Bars 36, 73 and 110 hold NaN, so the painter has to cope with holes inside a line.
        fast.push_back(i % 37 == 36 ? std::nan("") : 16 * std::sin((i - 3) * 0.16) + 5 * std::cos(i * 0.4));
    }
    QList<NativeCompanyPlot> plots{
        NativeCompanyPlot(QStringLiteral("hist"), NativeCompanyPlotStyle::histogram, QColor(0x78, 0x7b, 0x86), 1,
                          {QColor(0x26, 0xa6, 0x9a), QColor(0xb2, 0xdf, 0xdb), QColor(0xff, 0x52, 0x52),
                           QColor(0xff, 0xcd, 0xd2)},
                          histogram, shades),
        NativeCompanyPlot(QStringLiteral("signal"), NativeCompanyPlotStyle::line, QColor(0xff, 0x98, 0x00), 1.5, {},
                          signal, std::nullopt),
        NativeCompanyPlot(QStringLiteral("fast"), NativeCompanyPlotStyle::line, QColor(0x29, 0x62, 0xff), 1.5, {}, fast,
                          std::nullopt),
    };
    return NativeCompanyPane(QStringLiteral("momentum"), QStringLiteral("Momentum Wave (12, 26, 9)"), plots,
                             {{QColor(0x78, 0x7b, 0x86, 0x80), 20}, {QColor(0x78, 0x7b, 0x86, 0x80), -20}},
                             {NativeCompanyFill{QColor(0x29, 0x62, 0xff, 0x40), 2, 1}});
}

void shotCandlesPaint(QPainter& painter, const BarList& bars)
{
    painter.save();
    // Without antialiasing the thin wicks and body edges stay sharp. The surrounding save and
    // restore give the caller its pen and render hints back.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const double body = shotSpacing() * 0.6;
    for (const Bar& bar : bars) {
        const bool up = bar.close() >= bar.open();
        const QColor colour = up ? QColor(0x26, 0xa6, 0x9a) : QColor(0xef, 0x53, 0x50);
        const double x = shotX(bar.time());
        painter.setPen(colour);
        painter.drawLine(QLineF(x, shotY(bar.high()), x, shotY(bar.low())));
        const double top = shotY(std::max(bar.open(), bar.close()));
        const double bottom = shotY(std::min(bar.open(), bar.close()));
        // A body is about 5.2 pixels wide. When open and close are equal its height would be 0 and
        // nothing would be filled, so at least one pixel is drawn.
        painter.fillRect(QRectF(x - body / 2, top, body, std::max(bottom - top, 1.0)), colour);
    }
    painter.restore();
}

} // namespace

class TestCompanyChartShot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Painting goes from back to front on one image, so the order of the calls decides what covers
    // what: bands, candles, overlays, axis strips, pane, tables.
    void frameComposes()
    {
        const BarList bars = shotCandles();
        const NativeCompanyChartData data = NativeCompanyChartData::read(shotPayload(bars), bars);
        QVERIFY(!data.incomplete());
        QCOMPARE(data.orderBlocks().size(), 2);
        // The payload yields no panes, which is why the one below the plot comes from shotPane.
        QCOMPARE(data.panes().size(), 0);

        // The image measures 1136 + 64 = 1200 by 540 + 28 + 170 = 738 pixels, where 28 is the
        // height of the time axis strip between plot and pane.
        const QSize chartSize(int(shotPlotWidth + shotAxis), int(shotPlotHeight + 28 + shotPaneHeight));
        QImage image(chartSize, QImage::Format_ARGB32_Premultiplied);
        const QColor canvas(0x0f, 0x17, 0x20);
        image.fill(canvas);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);

        // This repeats the slot count from shotSpacing. If the two differ, the geometry no longer
        // matches the positions that shotX returns.
        const double visible = shotBars + 12;
        paintNativeCompanyBackgrounds(painter, data, true, shotX, shotPlotHeight, shotPlotWidth);
        shotCandlesPaint(painter, bars);
        const NativeCompanyGeometry geometry(bars, 0, shotX, shotY, visible, shotPlotHeight, shotHigh, shotLow,
                                             shotPlotWidth);
        QList<QRectF> occupied;
        // A fixed time, that of the last bar, is used instead of the clock, so the countdown reads
        // the same in every run.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(qint64(shotTime(119)), QTimeZone::utc());
        paintNativeCompanyData(painter, data, geometry, true, now, occupied, true, {});
        QCOMPARE(occupied.size(), 2);

        // The price axis and the time axis strip, as plain separators.
        painter.fillRect(QRectF(shotPlotWidth, 0, shotAxis, shotPlotHeight + 28), QColor(0x13, 0x1c, 0x27));
        painter.fillRect(QRectF(0, shotPlotHeight, shotPlotWidth, 28), QColor(0x13, 0x1c, 0x27));

        painter.save();
        // The pane painter works from its own origin, so the painter is moved to y 568, below the
        // plot and the time strip. The 170 pixels of the pane then end exactly at the bottom of
        // the image.
        painter.translate(0, shotPlotHeight + 28);
        NativeCompanyPaneFrame frame;
        frame.size = QSizeF(chartSize.width(), shotPaneHeight);
        frame.background = canvas;
        frame.ink = QColor(0xc9, 0xd1, 0xd9);
        frame.first = 0;
        frame.end = shotBars;
        frame.axisWidth = shotAxis;
        frame.axisX = shotPlotWidth;
        frame.barSpacing = shotSpacing();
        frame.plotWidth = shotPlotWidth;
        frame.textSize = 11;
        // This is shotX for a bar index instead of a time: index 10 gives 10.5 * 8.6, about 90,
        // the same as shotX(shotTime(10)). The histogram columns therefore stand under their
        // candles.
        frame.xIndex = [](double index) { return (index + 0.5) * shotSpacing(); };
        paintNativeCompanyPane(painter, shotPane(), frame);
        painter.restore();

        NativeCompanyTables tables(data.tables(), true);
        tables.resize(int(shotPlotWidth), int(shotPlotHeight));
        // Passing DrawChildren alone leaves out DrawWindowBackground, which is among the default
        // flags. With it the widget would fill the whole plot and hide the chart already painted.
        tables.render(&painter, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
        painter.end();

        // The first table sits top right over the plot, the second bottom left.
        QVERIFY(image.pixel(int(shotPlotWidth) - 20, 14) != canvas.rgb());
        // Groups keep 6 pixels from the edges, so this point lies inside the lower left card, as
        // the point before lies inside the upper right one. No candle reaches that upper point,
        // since the last is centred near x 1028.
        QVERIFY(image.pixel(16, int(shotPlotHeight) - 14) != canvas.rgb());
        // Around the cards the chart shows through: a plain card is the dark
        // base at 0.7 over the chart, never over a widget's own background.
        const QColor plainCard = image.pixelColor(120, int(shotPlotHeight) - 16);
        // A light widget background of 240 showing through at 0.3 would add 72 by itself and
        // exceed the limit of 60.
        QVERIFY2(plainCard.lightness() < 60, qPrintable(plainCard.name()));

        velk::testing::saveScreenshot(image, QStringLiteral("company_chart"));
    }
};

VELK_TEST_MAIN(TestCompanyChartShot)

#include "test_company_chart_shot.moc"
