/*
 * Checks the chart painter by rendering small charts into images and reading single pixels, and by
 * asking the painter for its labels, overlay lines, position cards and visible shapes. Helpers
 * build bars, a geometry whose coordinates can be worked out by hand, and position records; the
 * tests feed these to a painter and compare the result with known colours, texts or a bare render.
 * Many of the expected pixels follow from that shared geometry, so a change to its size, slot
 * count or price window shifts them all. Slots ending in _data supply rows to the slot of the same
 * name without the suffix.
 */
#include "workspace/ui/chart_painter/chart_geometry.h"
#include "workspace/ui/chart_painter/native_chart_painter.h"
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

// Registers the type with Qt's meta-object system, so that JSON values can be held in test table
// columns and read back with QFETCH.
Q_DECLARE_METATYPE(velk::Json)

using velk::Json;
using velk::models::JsonList;
using velk::testing::nearColour;
using velk::ui::chart_terminal::ChartGeometry;
using velk::ui::chart_terminal::NativeChartPainter;
using velk::ui::chart_terminal::PriceRange;
using velk::ui::chart_terminal::positionChartPrice;
using velk::ui::chart_terminal::positionProtectionPnl;
using velk::workspace::Bar;
using velk::workspace::BarList;

namespace {

// This is 2023-11-14 22:13:20 UTC. The trade tests spell out clock times counted from it, so
// changing it means changing those strings too.
constexpr double painterTestStart = 1'700'000'000;
// The axes take 64 px on the right and 28 px at the bottom, which leaves the 200 × 100 plot that
// the pixel positions below assume.
const QSize painterTestSize(264, 128);

// The index is fractional and may be negative or past the last bar, so that tests can place things
// between bars and outside the data: -0.5 is 30 seconds before the first bar.
double painterTestTime(double i)
{
    return painterTestStart + 60 * i;
}

// Bars are one minute apart with open 50, high 60 and low 40. The close is stored as given, even
// beyond the high, which lets a test push the last price out of the window without touching the
// geometry.
BarList painterTestBars(int count, double close = 55)
{
    BarList bars;
    for (int i = 0; i < count; ++i)
        bars.append(Bar(painterTestTime(i), 50, 60, 40, close, 1));
    return bars;
}

// A plot 200 × 100 with prices 0..100 (y = 100 − price); 20 bars in 20
// slots, scrolled to the oldest, put bar i at x = 10 i + 5.
ChartGeometry painterTestGeometry(BarList bars = painterTestBars(20))
{
    // The offset has to be worked out before the bars are moved into the geometry on the next
    // line, because it needs their count.
    const double offset = ChartGeometry::maximumOffset(bars.size(), painterTestSize, 20);
    return ChartGeometry(std::move(bars), painterTestSize, 20, offset, PriceRange(0, 100));
}

// The image starts transparent, so a pixel with alpha 255 shows that the painter covered it.
QImage painterTestPaint(const NativeChartPainter& painter, QSize size = painterTestSize)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    painter.paint(canvas, size);
    return image;
}

// Renders at the shared size with no pointer position and three decimals. Tests that compare
// against a bare chart call it twice with the same geometry, so the only differences come from the
// arguments they add.
QImage painterTestRender(const ChartGeometry& geometry, Json data = Json::object(), Json preferences = Json::object(),
                         JsonList drawings = {}, JsonList trades = {}, JsonList positions = {}, bool dark = false)
{
    NativeChartPainter painter(geometry, std::move(data), std::move(preferences), std::move(drawings), std::nullopt,
                               dark, QStringLiteral("Roboto"), {}, 3, std::move(trades), std::move(positions));
    return painterTestPaint(painter);
}

// If the resource can't be opened the result is an empty object, and the test that uses it then
// stops at its check for "positions".
Json painterTestFixture()
{
    QFile file(QStringLiteral(":/terminal_chart/trading.json"));
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    return Json::parse(file.readAll().toStdString());
}

JsonList painterTestList(const Json& value)
{
    return JsonList(value.begin(), value.end());
}

// Stop loss and take profit are left out, so a test adds them itself when it wants real levels
// rather than placeholders. The side is kept exactly as written, since its letter case matters to
// some of the functions under test.
Json painterTestPosition(const char* side, double open)
{
    return Json{{"ticket", 1}, {"side", side}, {"volume", 0.1}, {"openPrice", open}};
}

} // namespace

// Qt Test runs each private slot as a test, and repeats a slot once per row when a matching _data
// slot exists. The rows are fetched by column name, so a renamed column must change in both slots.
class TestNativeChartPainter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withoutBarsOnlyTheAxesShow()
    {
        // The window from 1.0 to 2.2 gives a label every 0.2, listed from the top down. Over 100
        // px that puts lines near y 0, 16.7 and 33.3, so rows 5 and 30, read below, fall between
        // them.
        const ChartGeometry geometry({}, painterTestSize, 20, 0, PriceRange(1.0, 2.2));
        NativeChartPainter painter(geometry, Json::object(), Json::object(), {}, std::nullopt, false, QString());
        QCOMPARE(painter.priceLabels(),
                 QStringLiteral("2.200 2.000 1.800 1.600 1.400 1.200 1.000").split(QLatin1Char(' ')));
        QVERIFY(painter.timeLabels().empty());
        const QImage image = painterTestPaint(painter);
        // Between grid lines the plot is the bare background.
        QCOMPARE(qAlpha(image.pixel(30, 30)), 255);
        QVERIFY(nearColour(image.pixel(30, 5), qRgb(255, 255, 254), 3));
    }

    void timeLabelsFollowBarsAndFutureSlots()
    {
        BarList bars;
        for (int i = 0; i < 60; ++i)
            bars.append(Bar(painterTestStart + 900.0 * i, 1, 2, 0.5, 1.5, 1));
        // 2064 px less the 64 px price axis leaves 2000 px for 40 slots, so a slot is 50 px wide.
        const ChartGeometry geometry(bars, QSizeF(2064, 400), 40, 0);
        NativeChartPainter painter(geometry, Json::object(), Json::object(), {}, std::nullopt, false, QString());
        const auto labels = painter.timeLabels();
        QCOMPARE(labels.size(), size_t(5));
        // The labels stand ten bars apart, at bars 28, 38, 48 and 58. The next step is index 68,
        // nine places after the last bar (59), so its time is extrapolated with the 900-second
        // interval.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(labels[size_t(i)].time, bars[28 + 10 * i].time());
        QCOMPARE(labels[4].time, bars.last().time() + 9 * 900);
        // 1'700'000'000 is 22:13:20 UTC, 05:13 in the broker's zone.
        QCOMPARE(labels[0].text, QStringLiteral("%1").arg(QDateTime::fromSecsSinceEpoch(qint64(bars[28].time()),
                                                                                         QTimeZone(25'200))
                                                                  .toString(QStringLiteral("HH:mm"))));
        // The last label starts 35 px left of the plot's right edge at 2000.
        QCOMPARE(labels[4].x, 2000.0 - 35);

        // A plot narrower than the label keeps every label at the left edge.
        const ChartGeometry narrow(bars, QSizeF(20, 400), 40, 0);
        NativeChartPainter small(narrow, Json::object(), Json::object(), {}, std::nullopt, false, QString());
        for (const auto& label : small.timeLabels())
            QCOMPARE(label.x, 0.0);
        const QImage image = painterTestPaint(small, QSize(20, 400));
        QCOMPARE(qAlpha(image.pixel(10, 10)), 255);
    }

    void shapesFollowTheRules()
    {
        const ChartGeometry geometry = painterTestGeometry();
        const Json shape{{"kind", "line"}, {"time", painterTestTime(5)}, {"price", 50}};
        const Json data{{"shapes", Json::array({shape})}};
        const JsonList drawings{Json{{"kind", "box"}, {"from", painterTestTime(2)}, {"to", painterTestTime(4)},
                                    {"top", 80}, {"bottom", 70}}};
        // With no position open, both the reply's line and the member's box count as visible,
        // hence two.
        NativeChartPainter none(geometry, data, Json::object(), drawings, std::nullopt, false, QString());
        QCOMPARE(none.visibleShapes(none.overlayList()).size(), size_t(2));

        // An open position's lines suppress the reply's shapes, not the member's drawings.
        NativeChartPainter open(geometry, data, Json::object(), drawings, std::nullopt, false, QString(), {}, 3, {},
                                {painterTestPosition("buy", 50)});
        const auto shapes = open.visibleShapes(open.overlayList());
        QCOMPARE(shapes.size(), size_t(1));
        QVERIFY(velk::models::isText((*shapes[0])["kind"], "box"));

        // The view test: 20 intervals after the last bar in view, not beyond;
        // nothing ending before the first bar; nothing past the first 4,000.
        JsonList culled{
            Json{{"kind", "line"}, {"time", painterTestTime(19 + 20)}, {"price", 50}},
            Json{{"kind", "line"}, {"time", painterTestTime(19 + 20.5)}, {"price", 50}},
            Json{{"kind", "line"}, {"from", painterTestTime(-9)}, {"to", painterTestTime(-0.5)}, {"price", 50}},
            Json{{"kind", "line"}, {"time", painterTestTime(3)}},
        };
        // The list now holds 4,004 entries. The limit counts entries before the view test drops
        // any, so the four above use up places and the labelled lines get 3,996 of them, 0 to
        // 3,995.
        for (int i = 0; i < 4'000; ++i)
            culled.push_back(Json{{"kind", "line"}, {"time", painterTestTime(3)}, {"price", 50}, {"label", i}});
        // A "shapes" value that isn't an array counts as no shapes and leaves the drawings
        // unaffected.
        NativeChartPainter many(geometry, Json{{"shapes", "not a list"}}, Json::object(), culled, std::nullopt, false,
                                QString());
        const auto kept = many.visibleShapes(many.overlayList());
        QCOMPARE(kept.size(), size_t(1 + 3'996));
        QCOMPARE((*kept.back())["label"].get<int>(), 3'995);
    }

    // The opacity is 1 − transparency / 100, held between 0.02 and 0.7. A transparency of 60 gives
    // 0.4 unchanged, while 0 would give 1 and 100 would give 0, so both are pulled to a limit.
    void boxFillIsClamped_data()
    {
        QTest::addColumn<double>("transparency");
        QTest::addColumn<double>("opacity");
        QTest::newRow("0 fills at 70 %") << 0.0 << 0.7;
        QTest::newRow("100 fills at 2 %") << 100.0 << 0.02;
        QTest::newRow("60 fills at 40 %") << 60.0 << 0.4;
    }

    void boxFillIsClamped()
    {
        QFETCH(double, transparency);
        QFETCH(double, opacity);
        const ChartGeometry geometry = painterTestGeometry();
        const QImage bare = painterTestRender(geometry);
        // The box spans x 55 to 95 and y 2 to 14, which makes (75, 8) its centre, clear of the
        // borders and of the candles at y 40 to 60.
        const JsonList box{Json{{"kind", "box"}, {"from", painterTestTime(5)}, {"to", painterTestTime(9)},
                                {"top", 98}, {"bottom", 86}, {"color", "#ff0000"}, {"transparency", transparency}}};
        const QImage image = painterTestRender(geometry, Json::object(), Json::object(), box);
        const QRgb under = bare.pixel(75, 8);
        const QRgb filled = image.pixel(75, 8);
        // Pure red adds no blue, so the blue that remains measures the opacity: at 0.7 a
        // background blue of 254 falls to about 76. The tolerance of 2 absorbs 8-bit rounding.
        QVERIFY(std::abs(qBlue(filled) - qBlue(under) * (1 - opacity)) <= 2);
        QCOMPARE(qRed(filled), 255);
    }

    void dashedLinesLeaveGaps()
    {
        const ChartGeometry geometry = painterTestGeometry();
        const QImage bare = painterTestRender(geometry);
        // A price of 79.5 maps to y 20.5, the middle of pixel row 20, so a one-pixel line fills
        // that row rather than blending over two. Both ends lie outside the plot.
        const JsonList line{Json{{"kind", "line"}, {"dashed", true}, {"from", painterTestTime(-10)},
                                 {"to", painterTestTime(30)}, {"price", 79.5}, {"color", "#000000"}}};
        const QImage image = painterTestRender(geometry, Json::object(), Json::object(), line);
        // Dashes run from x 0 in 4 px on, 4 px off.
        QVERIFY(qRed(image.pixel(58, 20)) < 40);
        QCOMPARE(image.pixel(62, 20), bare.pixel(62, 20));
        // A dashed line whose start is later than its end paints nothing, so the image must equal
        // the bare one exactly.
        const JsonList backwards{Json{{"kind", "line"}, {"dashed", true}, {"from", painterTestTime(12)},
                                      {"to", painterTestTime(2)}, {"price", 79.5}, {"color", "#000000"}}};
        QCOMPARE(painterTestRender(geometry, Json::object(), Json::object(), backwards), bare);
    }

    void candlesHaveBodies()
    {
        BarList bars = painterTestBars(20);
        // Bar 4 rises from 30 to 70 and bar 6 falls from 70 to 30, so the two bodies cover the
        // same rows and differ only in colour.
        bars[4] = Bar(painterTestTime(4), 30, 80, 20, 70, 1);
        bars[6] = Bar(painterTestTime(6), 70, 80, 20, 30, 1);
        const QImage image = painterTestRender(painterTestGeometry(bars));
        // Bodies are 6 px wide around x = 45 and 65, from y 30 to 70.
        QVERIFY(nearColour(image.pixel(43, 50), qRgb(0x9A, 0xD7, 0xCA), 2));
        QVERIFY(nearColour(image.pixel(63, 50), qRgb(0x9A, 0x50, 0xC8), 2));
        QVERIFY(!nearColour(image.pixel(40, 50), qRgb(0x9A, 0xD7, 0xCA), 30));
    }

    // Only a boolean false in "quenzarEnabled" turns the line off; a missing value or a text such
    // as "no" leaves it on. The "ema" flag is the stricter one: it must be a boolean true, and the
    // text "true" doesn't count.
    void averageLineNeedsTheEmaFlag_data()
    {
        QTest::addColumn<Json>("preferences");
        QTest::addColumn<bool>("shown");
        QTest::newRow("enabled missing") << Json{{"quenzar", {{"ema", true}}}} << true;
        QTest::newRow("enabled as text") << Json{{"quenzarEnabled", "no"}, {"quenzar", {{"ema", true}}}} << true;
        QTest::newRow("disabled") << Json{{"quenzarEnabled", false}, {"quenzar", {{"ema", true}}}} << false;
        QTest::newRow("without ema") << Json{{"quenzar", {{"ema", "true"}}}} << false;
    }

    void averageLineNeedsTheEmaFlag()
    {
        QFETCH(Json, preferences);
        QFETCH(bool, shown);
        const ChartGeometry geometry = painterTestGeometry();
        Json series = Json::array();
        for (int i = 0; i < 20; ++i)
            series.push_back(i == 7 ? Json() : Json(79.5));
        const QImage image = painterTestRender(geometry, Json{{"e200", series}}, preferences);
        QCOMPARE(nearColour(image.pixel(75, 20), qRgb(0x96, 0x73, 0x26), 8), shown);
    }

    void lastPriceShowsOnlyInsideTheWindow()
    {
        const QImage inside = painterTestRender(painterTestGeometry(painterTestBars(20, 55)));
        // The close of 55 maps to y 45, and x 250 lies in the price axis, which begins at 200.
        QVERIFY(nearColour(inside.pixel(250, 45), qRgb(0x28, 0x64, 0xED), 2));
        const QImage outside = painterTestRender(painterTestGeometry(painterTestBars(20, 150)));
        QVERIFY(!nearColour(outside.pixel(250, 45), qRgb(0x28, 0x64, 0xED), 40));
        // A close of 150 would map to y −50. The strip just below the plot is searched as well, so
        // a tag drawn there instead of being left out is noticed.
        for (int x = 201; x < 264; ++x)
            QVERIFY(!nearColour(outside.pixel(x, 105), qRgb(0x28, 0x64, 0xED), 40));
    }

    void placeholdersBelongToTheFirstPosition()
    {
        BarList bars;
        for (int i = 0; i < 20; ++i)
            bars.append(Bar(painterTestTime(i), 1.25, 1.251, 1.249, 1.25, 1));
        const ChartGeometry geometry(bars, QSizeF(400, 300), 20, 0, PriceRange(1.24, 1.26));
        // A stop loss of 0 counts as not set, just like the missing take profit, so both become
        // placeholders.
        const Json sell{{"ticket", 9}, {"side", "sell"}, {"volume", 0.1}, {"openPrice", 1.25}, {"stopLoss", 0}};
        NativeChartPainter first(geometry, Json::object(), Json::object(), {}, std::nullopt, false, QString(), {}, 5,
                                 {}, {sell});
        const auto cards = first.positionCards();
        QCOMPARE(cards.size(), size_t(3));
        // A placeholder stands 12 % of the price window away from the open price: 0.12 × 0.02 =
        // 0.0024. For a sell the stop loss goes above, to 1.25240, and the take profit below, to
        // 1.24760.
        QCOMPARE(cards[1].text, QStringLiteral("+ Add SL 1.25240  \u283f"));
        QCOMPARE(cards[2].text, QStringLiteral("+ Add TP 1.24760  \u283f"));
        QCOMPARE(cards[0].text, QStringLiteral("SELL 0.1 \u00b7 "));
        const JsonList lines = first.overlayList();
        QCOMPARE(lines.size(), size_t(3));
        // Keys are made of the ticket and the field name. The cards and lines share one order:
        // open, stop loss, take profit.
        QCOMPARE(QString::fromStdString(lines[1]["key"].get<std::string>()), QStringLiteral("position:9:stopLoss"));
        QCOMPARE(lines[1]["properties"]["linestyle"].get<int>(), 2);

        // As a later position: only the open line and card; a fourth position
        // gets its line but no card.
        Json other = painterTestPosition("buy", 1.2450);
        other["stopLoss"] = 1.2420;
        other["takeProfit"] = 1.2475;
        // Six lines come from three for the first position and one for each of the other three, so
        // index 3 is the sell's open line. Five cards come from three, one and one; the fourth
        // position adds none.
        NativeChartPainter later(geometry, Json::object(), Json::object(), {}, std::nullopt, false, QString(), {}, 5,
                                 {}, {other, sell, painterTestPosition("buy", 1.2560), sell});
        QCOMPARE(later.overlayList().size(), size_t(6));
        QCOMPARE(QString::fromStdString(later.overlayList()[3]["key"].get<std::string>()),
                 QStringLiteral("position:9:openPrice"));
        const auto laterCards = later.positionCards();
        QCOMPARE(laterCards.size(), size_t(5));
        QCOMPARE(laterCards[0].text, QStringLiteral("BUY 0.1 \u00b7 "));
        QCOMPARE(laterCards[1].text, QStringLiteral("SL 1.24200  \u283f"));
        for (size_t i = 3; i < laterCards.size(); ++i) {
            QCOMPARE(laterCards[i].field, QStringLiteral("openPrice"));
            QVERIFY(laterCards[i].position < 3);
        }

        // With the flag set, an absent level gets a placeholder: 12 % of the window of 20 is 2.4,
        // below the open price for a buy. The comparison is exact, so "BUY" is placed like a sell,
        // at 2002.4.
        QCOMPARE(*positionChartPrice(painterTestPosition("buy", 2000), "stopLoss", true, 1990, 2010), 1997.6);
        QCOMPARE(*positionChartPrice(painterTestPosition("buy", 2000), "openPrice", false, 1990, 2010), 2000.0);
        QCOMPARE(*positionChartPrice(painterTestPosition("BUY", 2000), "stopLoss", true, 1990, 2010), 2002.4);
    }

    // The cards that don't fit are dropped while their lines stay: one card remains, but the
    // overlay list still has three entries.
    void cardsAreSpacedAndKeptInside()
    {
        BarList bars = painterTestBars(20);
        const ChartGeometry geometry = painterTestGeometry(bars);
        Json position = painterTestPosition("buy", 50);
        position["takeProfit"] = 52; // 2 px from the open card
        position["stopLoss"] = 95;   // 5 px from the top edge
        NativeChartPainter painter(geometry, Json::object(), Json::object(), {}, std::nullopt, false, QString(), {}, 3,
                                   {}, {position});
        const auto cards = painter.positionCards();
        QCOMPARE(cards.size(), size_t(1));
        QCOMPARE(painter.overlayList().size(), size_t(3));
        // The card's border: left at max(200 − 192, 3) = 8, centred on y 50.
        const QImage image = painterTestPaint(painter);
        const QRgb border = image.pixel(8, 50);
        // A buy's border is clearly bluer than it is red, which the near-white background could
        // not satisfy.
        QVERIFY(qBlue(border) > qRed(border) + 40);
    }

    // The estimate is the number of ticks times the tick value times the volume: (2000 − 1990) /
    // 0.01 = 1,000 ticks, × 1 × 0.1 = +100.00. When the tick value is in another currency than the
    // account, the card shows the price instead.
    void estimatesNeedTickDataInTheAccountCurrency_data()
    {
        QTest::addColumn<QString>("tickCurrency");
        QTest::addColumn<QString>("text");
        QTest::newRow("same currency") << QStringLiteral("USD") << QStringLiteral("TP est. +100.00 USD  \u283f");
        QTest::newRow("other currency") << QStringLiteral("EUR") << QStringLiteral("TP 1990.000  \u283f");
    }

    void estimatesNeedTickDataInTheAccountCurrency()
    {
        QFETCH(QString, tickCurrency);
        QFETCH(QString, text);
        BarList bars;
        for (int i = 0; i < 20; ++i)
            bars.append(Bar(painterTestTime(i), 2000, 2001, 1999, 2000, 1));
        const ChartGeometry geometry(bars, QSizeF(400, 300), 20, 0, PriceRange(1980, 2020));
        const Json sell{{"ticket", 1},
                        {"side", "sell"},
                        {"volume", 0.1},
                        {"openPrice", 2000},
                        {"takeProfit", 1990},
                        {"tickSize", 0.01},
                        {"profitTickValue", 1},
                        {"currency", "USD"},
                        {"tickValueCurrency", tickCurrency.toStdString()}};
        NativeChartPainter painter(geometry, Json::object(), Json::object(), {}, std::nullopt, false, QString(), {}, 3,
                                   {}, {sell});
        const auto cards = painter.positionCards();
        QCOMPARE(cards.size(), size_t(3));
        // Card 1 is the stop loss placeholder, so the take profit is card 2.
        QCOMPARE(cards[2].text, text);

        // This position has only a loss tick value, where the sell above has only a profit one, so
        // together they cover both signs. Here 0.005 / 0.00001 = 500 ticks, × 1 × 0.5 = −250;
        // rounding removes the floating-point remainder.
        Json buy{{"side", "buy"},          {"volume", 0.5},       {"openPrice", 1.1},     {"tickSize", 0.00001},
                 {"lossTickValue", 1},     {"currency", "USD"}, {"tickValueCurrency", "USD"}};
        QCOMPARE(std::round(*positionProtectionPnl(buy, 1.095)), -250.0);
        buy["side"] = "Buy"; // only the exact "buy" is a buy here
        QVERIFY(!positionProtectionPnl(buy, 1.095).has_value());
    }

    // A close equal to the open is a win for a buy and a loss for a sell. Unlike the open-position
    // functions, closed trades accept "BUY" as a buy.
    void closedTradesShowWinsAndLosses_data()
    {
        QTest::addColumn<QString>("side");
        QTest::addColumn<double>("close");
        QTest::addColumn<bool>("won");
        QTest::newRow("buy at its open wins") << QStringLiteral("buy") << 80.0 << true;
        QTest::newRow("BUY counts as a buy") << QStringLiteral("BUY") << 80.0 << true;
        QTest::newRow("sell at its open loses") << QStringLiteral("sell") << 80.0 << false;
        QTest::newRow("sell lower wins") << QStringLiteral("sell") << 79.0 << true;
    }

    void closedTradesShowWinsAndLosses()
    {
        QFETCH(QString, side);
        QFETCH(double, close);
        QFETCH(bool, won);
        const ChartGeometry geometry = painterTestGeometry();
        // Bar 5 opens at 22:18:20 and bar 10 at 22:23:20 (x 55 and 105).
        const Json trade{{"side", side.toStdString()},
                         {"openAt", "2023-11-14T22:18:20"},
                         {"closedAt", "2023-11-14T22:23:20Z"},
                         {"open", 80},
                         {"close", close}};
        const QImage image = painterTestRender(geometry, Json::object(), Json::object(), {}, {trade});
        // The marker is centred on the closing price, so three pixels above the centre hits its
        // ring: for a close of 80 that is y 17. More green than red means a win.
        const QRgb ring = image.pixel(105, int(geometry.y(close)) - 3);
        QCOMPARE(qGreen(ring) > qRed(ring), won);
    }

    // Each row has a single reason to be skipped and is otherwise complete. In the last one the
    // trade ended at 21:00, over an hour before the first bar at 22:13:20.
    void closedTradesThatCannotHappenAreSkipped_data()
    {
        QTest::addColumn<Json>("trade");
        QTest::newRow("closed before it opened") << Json{{"side", "buy"}, {"openAt", "2023-11-14T22:23:20"},
                                                         {"closedAt", "2023-11-14T22:18:20"}, {"open", 50}, {"close", 60}};
        QTest::newRow("open 0") << Json{{"side", "buy"}, {"openAt", "2023-11-14T22:18:20"},
                                        {"closedAt", "2023-11-14T22:23:20"}, {"open", 0}, {"close", 60}};
        QTest::newRow("no close time") << Json{{"side", "buy"}, {"openAt", "2023-11-14T22:18:20"}, {"closedAt", ""},
                                               {"open", 50}, {"close", 60}};
        QTest::newRow("before the view") << Json{{"side", "buy"}, {"openAt", "2023-11-14T20:00:00"},
                                                 {"closedAt", "2023-11-14T21:00:00"}, {"open", 50}, {"close", 60}};
    }

    void closedTradesThatCannotHappenAreSkipped()
    {
        QFETCH(Json, trade);
        const ChartGeometry geometry = painterTestGeometry();
        // The image must match a chart without trades pixel for pixel, so even a partly drawn
        // marker fails the test.
        QCOMPARE(painterTestRender(geometry, Json::object(), Json::object(), {}, {trade}), painterTestRender(geometry));
    }

    // −1 stands for no result. A number is refused even when it is the right count of seconds,
    // because only text is read as a time. 17:00 at +07:00 is the same instant as 10:00 UTC.
    void timesAreReadAsUtc_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<double>("seconds");
        QTest::newRow("no zone is UTC") << Json("2024-05-01T10:00:00") << 1'714'557'600.0;
        QTest::newRow("offset") << Json("2024-05-01T17:00:00+07:00") << 1'714'557'600.0;
        QTest::newRow("lower-case z") << Json("2024-05-01T10:00:00z") << 1'714'557'600.0;
        QTest::newRow("milliseconds") << Json("2024-05-01T10:00:00.250Z") << 1'714'557'600.25;
        QTest::newRow("empty") << Json("") << -1.0;
        QTest::newRow("number") << Json(1'714'557'600) << -1.0;
        QTest::newRow("not a date") << Json("tomorrow") << -1.0;
        QTest::newRow("null") << Json() << -1.0;
    }

    void timesAreReadAsUtc()
    {
        QFETCH(Json, value);
        QFETCH(double, seconds);
        const auto read = NativeChartPainter::utc(value);
        QCOMPARE(read.value_or(-1), seconds);
    }

    void failuresPaintOnlyTheBackground()
    {
        // A geometry that fails half-way through a painting.
        class FailingGeometry : public ChartGeometry {
        public:
            using ChartGeometry::ChartGeometry;
            // Painting has to map times to x, so this throws once drawing is under way. The
            // exception must not leave paint, or the test itself would fail.
            double x(double) const override { throw std::runtime_error("mapping failed"); }
        };
        const FailingGeometry geometry(painterTestBars(20), painterTestSize,
                                       20, ChartGeometry::maximumOffset(20, painterTestSize, 20), PriceRange(0, 100));
        NativeChartPainter painter(geometry, Json::object(), Json::object(), {}, std::nullopt, false, QString());
        const QImage image = painterTestPaint(painter);
        // No grid line: the background alone.
        QCOMPARE(image.pixel(0, 50), image.pixel(30, 50));
    }

    // Labels sit at their top-left corner, one line when they fit and up to
    // three lines of at most 110 px when they do not, whatever their script.
    void labelsFitTheirBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("plain") << QStringLiteral("Zone 1070") << false;
        QTest::newRow("accented") << QStringLiteral("Z\u00f4ne 1070") << false;
        QTest::newRow("too wide for a line") << QStringLiteral("Level 1234 Level 1234 Level 1234 Level 1234") << true;
    }
    void labelsFitTheirBox()
    {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        const ChartGeometry geometry = painterTestGeometry();
        NativeChartPainter painter(
            geometry, Json::object(), Json::object(), {}, std::nullopt, false, QStringLiteral("Roboto"));
        QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter canvas(&image);
        painter.label(canvas, text, QPointF(20.5, 10), Qt::black);
        // Painting is ended before the pixels are measured, so that everything drawn has reached
        // the image.
        canvas.end();
        const QRect drawn = velk::testing::solidBounds(image);
        QVERIFY(!drawn.isEmpty());
        // The text starts at x 20.5, and the first glyph's own margin may push the ink a little to
        // the right, up to 23. The right limit is 20.5 + 110, rounded up to 131.
        QVERIFY2(drawn.left() >= 20 && drawn.left() <= 23 && drawn.top() >= 10 && drawn.right() <= 131,
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height())));
        // Ink below y 24, more than 14 px under the top of the label, means that there is a second
        // line.
        QCOMPARE(drawn.bottom() > 24, wraps);
    }

    void fixtureRendersInBothThemes()
    {
        const Json fixture = painterTestFixture();
        QVERIFY(fixture.contains("positions"));
        // The sample payload paints whole.
        const Json sample = velk::workspace::sampleChart(QStringLiteral("M1"));
        const ChartGeometry sampleGeometry(velk::workspace::chartBars(sample), QSizeF(900, 500), 60, 0);
        QVERIFY(!sampleGeometry.visible().empty());
        NativeChartPainter samplePainter(sampleGeometry, sample, Json::object(), {}, std::nullopt, false, QString());
        QCOMPARE(qAlpha(painterTestPaint(samplePainter, QSize(900, 500)).pixel(450, 250)), 255);

        // The trading fixture over varied candles.
        BarList bars;
        // Each bar opens where the one before it closed. Opens and closes stay within 42 to 58 and
        // wicks within 40 to 60, well inside the 15 to 100 window.
        for (int i = 0; i < 40; ++i) {
            const double open = 50 + 8 * std::sin(i / 4.0);
            const double close = 50 + 8 * std::sin((i + 1) / 4.0);
            bars.append(Bar(painterTestTime(i), open, std::max(open, close) + 2, std::min(open, close) - 2, close, 1));
        }
        Json e200 = Json::array();
        for (int i = 0; i < 40; ++i)
            e200.push_back(48 + i * 0.1);
        const Json data{{"overlays", fixture["overlays"]}, {"e200", e200}};
        const ChartGeometry geometry(bars, QSizeF(900, 500), 40, 0, PriceRange(15, 100));
        // This is the one test that sets a pointer position and a reserved rectangle, together
        // with overlays, trades, positions and the average line. The screenshots are saved for
        // people to look at and aren't compared with anything here.
        for (bool dark : {false, true}) {
            NativeChartPainter painter(geometry, data, Json{{"quenzar", {{"ema", true}}}}, {}, QPointF(300, 200),
                                       dark, QStringLiteral("Roboto"), {QRectF(0, 0, 180, 60)}, 3,
                                       painterTestList(fixture["trades"]), painterTestList(fixture["positions"]));
            const QImage image = painterTestPaint(painter, QSize(900, 500));
            QCOMPARE(qAlpha(image.pixel(450, 250)), 255);
            velk::testing::saveScreenshot(image, dark ? QStringLiteral("painter_dark") : QStringLiteral("painter_light"));
        }
    }
};

// The .moc file is included after the class because it holds the generated meta-object code for a
// class declared in this source file, and needs the full declaration.
VELK_TEST_MAIN(TestNativeChartPainter)
#include "test_native_chart_painter.moc"
