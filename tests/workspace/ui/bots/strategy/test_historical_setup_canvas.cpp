/*
 * Shows the historical setup canvas in a window, sends it mouse, wheel, touch and key input, and
 * reads back its view state. A small fixture builds the canvas from setup JSON and, when there are
 * candles, waits for the opening focus, so that a test starts from a settled view. The checks
 * follow the data from the candles through the visible slot count, offset and price window to the
 * geometry made for the chart size. Wheel, drag and pinch tests read the state first and compare
 * the result with amounts worked out from it.
 */
#include "workspace/ui/bots/strategy/historical_setup_canvas.h"
#include "tests/support/historical_setup.h"
#include "tests/support/test_main.h"

#include <QLabel>
#include <QPushButton>
#include <QWheelEvent>
#include <QtTest>

using namespace Qt::StringLiterals;
using velk::Json;
namespace ui = velk::ui;

namespace {

using velk::testing::historicalSetup;
constexpr double setupFirstTime = velk::testing::historicalSetupFirstTime;

// A canvas laid out in a shown window of a fixed size.
struct CanvasFixture {
    std::unique_ptr<ui::HistoricalSetupCanvas> canvas;

    explicit CanvasFixture(const Json& setup, bool dark = false)
    {
        canvas = std::make_unique<ui::HistoricalSetupCanvas>(setup, dark);
        canvas->resize(900, 560);
        canvas->show();
        QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
        // The opening focus is still pending when the window appears, so it is waited for before a
        // test reads the view. Without candles there is no chart to focus, and the wait is left
        // out.
        if (!canvas->bars().isEmpty()) {
            QTRY_VERIFY(!canvas->focusPending());
        }
    }
    // Null when no candle passed the checks, so size() and wheel() need a canvas with bars.
    QWidget* chart() const { return canvas->chart(); }
    QSizeF size() const { return QSizeF(chart()->size()); }
    // A positive `dy` zooms out and a negative one zooms in. The sign is turned because Qt reports
    // a wheel rolled towards the user as a negative angle.
    void wheel(double dy) const
    {
        QWheelEvent event(QPointF(100, 100), chart()->mapToGlobal(QPointF(100, 100)), QPoint(),
                          QPoint(0, int(-dy)), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart(), &event);
    }
};

class TestHistoricalSetupCanvas : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected slots are the candles in the span, both ends counted, plus 10, but at least 20.
    // Candles 40 to 42 are 3, and 13 is raised to 20; 40 to 51 are 12, giving 22; 30 to 59 are 30,
    // giving 40.
    void focusShowsTheSetupSpan_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<double>("visible");
        QTest::newRow("3 candles") << 40 << 42 << 20.0;
        QTest::newRow("12 candles") << 40 << 51 << 22.0;
        QTest::newRow("30 candles") << 30 << 59 << 40.0;
    }
    void focusShowsTheSetupSpan()
    {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(double, visible);
        CanvasFixture c(historicalSetup(120, first, last));
        QCOMPARE(c.canvas->visible(), visible);
        const auto geometry = c.canvas->geometry(c.size());
        // `end()` is one past the last visible candle, so the focus stops at the setup's last
        // candle although more candles follow it.
        QCOMPARE(geometry.end() - 1, last);
        QVERIFY(!c.canvas->priceWindow());
        // The view moves away, and "Focus setup" brings it back.
        c.wheel(400);
        QVERIFY(c.canvas->visible() > visible);
        QTest::mouseClick(c.canvas->findChild<QPushButton*>(u"focusSetup"_s), Qt::LeftButton);
        // The retrying compare lets the event loop run until the new focus has been applied.
        QTRY_COMPARE(c.canvas->visible(), visible);
        c.wheel(400);
        QTest::mouseDClick(c.chart(), Qt::LeftButton, {}, QPoint(200, 200));
        QTRY_COMPARE(c.canvas->visible(), visible);
        QCOMPARE(c.canvas->geometry(c.size()).end() - 1, last);
    }

    void focusPriceWindow_data()
    {
        QTest::addColumn<Json>("low");
        QTest::addColumn<Json>("high");
        QTest::addColumn<bool>("set");
        // A price window needs two numbers with low below high; a missing bound, a reversed pair
        // or text leaves the range to the candles. Json() in a row means that the key is not
        // written.
        QTest::newRow("both") << Json(2300) << Json(2350) << true;
        QTest::newRow("no high") << Json(2300) << Json() << false;
        QTest::newRow("low above high") << Json(2350) << Json(2300) << false;
        QTest::newRow("text") << Json("2300") << Json(2350) << false;
    }
    void focusPriceWindow()
    {
        QFETCH(Json, low);
        QFETCH(Json, high);
        QFETCH(bool, set);
        Json setup = historicalSetup(80, 30, 40);
        if (!low.is_null()) {
            setup["focus"]["low"] = low;
        }
        if (!high.is_null()) {
            setup["focus"]["high"] = high;
        }
        CanvasFixture c(setup);
        QCOMPARE(c.canvas->priceWindow().has_value(), set);
        const auto geometry = c.canvas->geometry(c.size());
        if (set) {
            QCOMPARE(geometry.min(), 2300.0);
            QCOMPARE(geometry.max(), 2350.0);
        } else {
            QVERIFY(geometry.min() > 2300 - 10 && geometry.max() < 2400);
        }
    }

    // The focus ends 20 hours into day 31, which maps to the midnight of day 32. Days 20 to 32 are
    // 13 candles, and the 10 extra slots make 23.
    void dailyFocusCountsTheNextMidnight()
    {
        constexpr double day = 86'400;
        // Floored to a multiple of 86'400 seconds so that the candles open at UTC midnights, as
        // the expected day numbers assume.
        const double midnight = std::floor(setupFirstTime / day) * day;
        Json setup = historicalSetup(40, 0, 0, day);
        for (int i = 0; i < 40; ++i) {
            setup["candles"][std::size_t(i)]["time"] = midnight + i * day;
        }
        setup["timeframe"] = "D";
        setup["focus"] = Json{{"from", midnight + 20 * day}, {"to", midnight + 31 * day + 20 * 3'600}};
        CanvasFixture c(setup);
        QCOMPARE(c.canvas->time(Json(midnight + 31 * day + 20 * 3'600)), midnight + 32 * day);
        QCOMPARE(c.canvas->time(Json("soon")), 0.0);
        QCOMPARE(c.canvas->visible(), 23.0);
        QCOMPARE(c.canvas->geometry(c.size()).end() - 1, 32);
    }

    // The widest view is the candle count but at least 20, so 12 candles still allow 20 slots.
    void wheelKeepsItsBounds_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("most");
        QTest::newRow("many candles") << 120 << 120.0;
        QTest::newRow("few candles") << 12 << 20.0;
    }
    void wheelKeepsItsBounds()
    {
        QFETCH(int, count);
        QFETCH(double, most);
        CanvasFixture c(historicalSetup(count, 2, 5));
        c.canvas->tap(QPointF(50, 50));
        const double before = c.canvas->visible();
        c.wheel(100);
        // A step multiplies the slots by exp(0.0015 * delta). The focus on 4 candles starts at 20
        // slots, so a delta of 100 gives about 23.2 with 120 candles and is held at 20 with 12.
        QCOMPARE(c.canvas->visible(), std::clamp(before * std::exp(0.0015 * 100), 15.0, most));
        QVERIFY(!c.canvas->crosshair());
        for (int i = 0; i < 20; ++i) {
            c.wheel(600);
        }
        QCOMPARE(c.canvas->visible(), most);
        QVERIFY(c.canvas->offset() <= velk::ui::chart_terminal::ChartGeometry::maximumOffset(count, c.size(), most));
        for (int i = 0; i < 20; ++i) {
            c.wheel(-600);
        }
        QCOMPARE(c.canvas->visible(), 15.0);
    }

    // The steps build on each other. The body drag is compared with the offset read at the start,
    // which works because the axis drag before it changes the price window and leaves the offset
    // alone.
    void dragsAndTaps()
    {
        CanvasFixture c(historicalSetup(120, 60, 80));
        QWidget* chart = c.chart();
        const double visible = c.canvas->visible();
        const double offset = c.canvas->offset();
        const auto before = c.canvas->geometry(c.size()).prices();

        // Upward on the price axis: a narrower window, the same slots.
        const int axisX = chart->width() - 20;
        QTest::mousePress(chart, Qt::LeftButton, {}, QPoint(axisX, 300));
        QTest::mouseMove(chart, QPoint(axisX, 250));
        QTest::mouseMove(chart, QPoint(axisX, 200));
        QTest::mouseRelease(chart, Qt::LeftButton, {}, QPoint(axisX, 200));
        QVERIFY(c.canvas->priceWindow());
        // The plot leaves out 28 pixels at the bottom. The drag rises 100 pixels, so the factor is
        // exp(300 / plotHeight): on a plot 300 pixels high that is about 2.72, and a price range
        // of 27.2 shrinks to 10.
        const double plotHeight = chart->height() - 28.0;
        const double factor = std::exp(-3 * -100 / plotHeight);
        QCOMPARE(c.canvas->priceWindow()->max() - c.canvas->priceWindow()->min(),
                 (before.max() - before.min()) / factor);
        QCOMPARE(c.canvas->visible(), visible);
        QCOMPARE(c.canvas->offset(), offset);
        QVERIFY(!c.canvas->crosshair());

        // Rightward on the body: back in time by the dragged slots.
        const double slot = (chart->width() - 64.0) / visible;
        // A slot is the plot width divided by the visible slots. With 31 slots on 620 pixels it is
        // 20 wide, and dragging 60 pixels adds 3 to the offset.
        QTest::mousePress(chart, Qt::LeftButton, {}, QPoint(200, 200));
        QTest::mouseMove(chart, QPoint(230, 200));
        QTest::mouseMove(chart, QPoint(260, 200));
        QTest::mouseRelease(chart, Qt::LeftButton, {}, QPoint(260, 200));
        QCOMPARE(c.canvas->offset(), offset + 60 / slot);
        QCOMPARE(c.canvas->visible(), visible);

        // A click places the crosshair.
        QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(300, 150));
        QCOMPARE(c.canvas->crosshair(), std::optional<QPointF>(QPointF(300, 150)));
    }

    void pinchZoomsTheSlots()
    {
        CanvasFixture c(historicalSetup(120, 60, 80));
        QWidget* chart = c.chart();
        const double visible = c.canvas->visible();
        QPointingDevice* device = QTest::createTouchDevice();
        // Qt sends the touch points when the temporary sequence is destroyed at the end of the
        // statement, so each statement is one touch update.
        QTest::touchEvent(chart, device).press(0, QPoint(300, 200)).press(1, QPoint(400, 200));
        // The fingers go from 100 to 200 pixels apart. The focus on candles 60 to 80 shows 31
        // slots, so the view shrinks to 15.5, just above the lower limit of 15.
        QTest::touchEvent(chart, device).move(0, QPoint(250, 200)).move(1, QPoint(450, 200));
        // Twice the spread: half the slots.
        QCOMPARE(c.canvas->visible(), std::max(visible / 2, 15.0));
        QTest::touchEvent(chart, device).release(0, QPoint(250, 200)).release(1, QPoint(450, 200));
        QVERIFY(!c.canvas->crosshair());
    }

    // `changes` replaces whole top-level keys, and null removes one. A new `trade` therefore drops
    // the old prices: with just `stop` given, entry and TP show a dash.
    void headerAndFooter_data()
    {
        QTest::addColumn<Json>("changes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("footer");
        QTest::newRow("named") << Json::object() << u"Tessary Gold \u00b7 XAU/USD \u00b7 M5"_s
                               << u"Entry 1987.25 \u00b7 SL \u2014 \u00b7 TP 1990 \u00b7 Historical prices, no live orders"_s;
        QTest::newRow("missing")
            << Json{{"name", nullptr}, {"instrument", nullptr}, {"timeframe", nullptr}, {"trade", {{"stop", 1980.5}}}}
            << u"Quenzar Tessary For Life \u00b7 \u2014 \u00b7 \u2014"_s
            << u"Entry \u2014 \u00b7 SL 1980.5 \u00b7 TP \u2014 \u00b7 Historical prices, no live orders"_s;
        QTest::newRow("fill and markup")
            << Json{{"name", "<b>Bold</b>"}, {"trade", {{"entryFill", 1986.5}}}}
            << u"<b>Bold</b> \u00b7 XAU/USD \u00b7 M5"_s
            << u"Entry 1986.5 \u00b7 SL \u2014 \u00b7 TP \u2014 \u00b7 Historical prices, no live orders"_s;
    }
    void headerAndFooter()
    {
        QFETCH(Json, changes);
        QFETCH(QString, title);
        QFETCH(QString, footer);
        Json setup = historicalSetup(30, 5, 10);
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.value().is_null()) {
                setup.erase(it.key());
            } else {
                setup[it.key()] = it.value();
            }
        }
        CanvasFixture c(setup);
        auto* titleLabel = c.canvas->findChild<QLabel*>(u"setupTitle"_s);
        QCOMPARE(titleLabel->text(), title);
        // Plain text shows the markup in a name as typed; rich text would swallow the tags.
        QCOMPARE(titleLabel->textFormat(), Qt::PlainText);
        QCOMPARE(c.canvas->findChild<QLabel*>(u"setupFooter"_s)->text(), footer);
        QCOMPARE(c.canvas->findChild<QLabel*>(u"setupSubtitle"_s)->text(),
                 u"Historical simulation \u00b7 Pan, zoom and inspect \u00b7 Trading is off"_s);
        QVERIFY(!c.canvas->findChild<QLabel*>(u"setupEmpty"_s));
    }

    void withoutCandlesOnlyTheEmptyText()
    {
        Json setup = historicalSetup(3, 0, 2);
        // Rows that fail the candle checks are dropped: these all do.
        setup["candles"][0]["high"] = 1;
        setup["candles"][1]["volume"] = -1;
        setup["candles"][2]["time"] = "soon";
        CanvasFixture c(setup);
        QVERIFY(c.canvas->bars().isEmpty());
        QCOMPARE(c.canvas->findChild<QLabel*>(u"setupEmpty"_s)->text(),
                 u"This historical setup has no candles. Return to its report."_s);
        QVERIFY(!c.canvas->findChild<QLabel*>(u"setupTitle"_s));
        QVERIFY(!c.canvas->findChild<QLabel*>(u"setupFooter"_s));
        QVERIFY(!c.canvas->chart());
    }

    void paintsThroughTheTerminalPainter()
    {
        CanvasFixture c(historicalSetup(120, 60, 80));
        QCOMPARE(c.canvas->precision(), 3);
        Json other = historicalSetup(10, 2, 4);
        other["instrument"] = "EUR_USD";
        QCOMPARE(ui::HistoricalSetupCanvas(other, false).precision(), 5);
        const QImage image = c.canvas->renderChart(c.chart()->size());
        QCOMPARE(image.size(), c.chart()->size());
        // Candles drawn: the plot is not one colour.
        const QRgb corner = image.pixel(2, 2);
        bool varied = false;
        // The right 64 and bottom 28 pixels are left out, since axis labels there could pass the
        // check without a drawn plot. Both loops stop at the first pixel that differs from the
        // corner.
        for (int x = 0; x < image.width() - 64 && !varied; x += 3) {
            for (int y = 0; y < image.height() - 28 && !varied; y += 3) {
                varied = image.pixel(x, y) != corner;
            }
        }
        QVERIFY(varied);
    }

    void focusSetupIsReachableWithTab()
    {
        CanvasFixture c(historicalSetup(30, 5, 10));
        c.canvas->activateWindow();
        // Tab moves the keyboard focus within the active window, so the key is held back until
        // activation has happened.
        QVERIFY(QTest::qWaitForWindowActive(c.canvas.get()));
        c.canvas->setFocus();
        QTest::keyClick(c.canvas.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), c.canvas->findChild<QPushButton*>(u"focusSetup"_s));
    }
};

} // namespace

VELK_TEST_MAIN(TestHistoricalSetupCanvas)
#include "test_historical_setup_canvas.moc"
