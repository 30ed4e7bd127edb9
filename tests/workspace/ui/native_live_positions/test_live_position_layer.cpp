/*
 * Exercises the widget that draws broker positions over a price plot: its layout, texts, position
 * picker, dragging of stop and target, and its turn to read-only when the data ages. The tests
 * build inputs with a linear price scale, put the layer on a shown host widget, and then drive it
 * by direct calls, mouse clicks or touch events. What the layer asks for comes back through three
 * callbacks that append to lists, and the tests count those entries. Time comes from a manual
 * clock, so records are stamped with its current time and go stale when a test moves it.
 */
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/native_live_positions/live_position_layer.h"

#include <QImage>
#include <QPainter>
#include <QPointingDevice>
#include <QToolButton>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::ui::NativeBrokerPosition;
using velk::ui::NativeLivePositionInputs;
using velk::ui::NativeLivePositionLayer;
using velk::ui::NativePositionLine;
using velk::ui::NativeProtectionDraft;
using velk::ui::NativeProtectionLevel;
using velk::ui::NativeProtectionReview;
using velk::workspace::NativeChartIdentity;

static NativeChartIdentity layerIdentity()
{
    return NativeChartIdentity(QStringLiteral("member-1"), QStringLiteral("acc-1"), QStringLiteral("EUR_USD"),
                               QStringLiteral("H1"), QStringLiteral("session-1"), QStringLiteral("98765"),
                               QStringLiteral("Demo-MT5"));
}

// The observation time is a parameter because freshness is measured against the manual clock.
// Passing clock->nowMillis() gives a position that can be edited.
static Json layerRecord(qint64 observedAt)
{
    return Json{{"login", "98765"},     {"server", "Demo-MT5"}, {"chartInstrument", "EUR_USD"},
                {"identifier", "p-1"},  {"ticket", "4401"},      {"side", "buy"},
                {"symbol", "EURUSD"},   {"openPrice", 1.23},     {"volume", 0.1},
                {"stopLoss", 1.22},     {"takeProfit", 1.25},    {"tickSize", 0.0001},
                {"currency", "USD"},    {"profit", 12.5},        {"chartBookObservedAt", observedAt}};
}

// Keeps the state shared by the tests: the clock, the host, the current layer and what its
// callbacks reported. The layer is a raw pointer with the host as its Qt parent, so either could
// delete it; make() and cleanup() delete it explicitly while the host is still alive.
class TestLivePositionLayer : public QObject {
    Q_OBJECT

    std::unique_ptr<velk::platform::ManualClock> clock;
    std::unique_ptr<QWidget> host;
    NativeLivePositionLayer* layer = nullptr;
    QList<NativeProtectionReview> reviews;
    QList<QString> edits;
    QList<QString> closes;

    NativeBrokerPosition read(const Json& record) const
    {
        // The optional is dereferenced without a check, so the record must be one that read()
        // accepts for layerIdentity().
        return *NativeBrokerPosition::read(record, layerIdentity());
    }

    // A linear plot: `high` at the top, `low` at the bottom.
    NativeLivePositionInputs inputs(std::vector<NativeBrokerPosition> positions, double low, double high,
                                    double width = 600, double height = 400)
    {
        NativeLivePositionInputs made(layerIdentity());
        made.brokerPositions = std::move(positions);
        made.width = width;
        made.height = height;
        made.low = low;
        made.high = high;
        // The lambdas are stored in the inputs and run after this function has returned, so they
        // copy low, high and height. With the range 1.21 to 1.26 on 400 pixels, a price of 1.22
        // gives (1.26 - 1.22) / 0.05 * 400 = 320.
        made.priceToY = [=](double price) { return (high - price) / (high - low) * height; };
        made.yToPrice = [=](double y) { return high - y / height * (high - low); };
        made.interactive = true;
        made.precision = 4;
        // The callbacks write into this test object's lists, which outlive the layer holding the
        // callbacks.
        made.onReviewProtection = [this](const NativeProtectionReview& review) { reviews.append(review); };
        made.onReviewEdit = [this](const NativeBrokerPosition& position) { edits.append(position.ticket()); };
        made.onReviewClose = [this](const NativeBrokerPosition& position) { closes.append(position.ticket()); };
        return made;
    }

    // Replaces the layer with a new one, so a selection or a drag from the earlier layer is lost.
    // Tests that need such state to survive a change call setInputs() instead.
    NativeLivePositionLayer* make(NativeLivePositionInputs made)
    {
        delete layer;
        // The same manual clock is passed for both arguments, so a test has one time to move.
        layer = new NativeLivePositionLayer(std::move(made), *clock, *clock, host.get());
        layer->move(0, 0);
        // A child added to a parent that is already visible stays hidden until it is shown itself.
        layer->show();
        return layer;
    }

    // Finds a child by its Qt object name and type. The result is null when nothing matches, and
    // the callers use it directly, so the key has to name a part that exists.
    template <typename T = QWidget>
    T* part(const char* key) const
    {
        return layer->findChild<T*>(QString::fromUtf8(key));
    }
    QString title(const char* key) const { return part(key)->property("title").toString(); }

    // Handle boxes are in layer coordinates, while the drag methods take global ones, hence the
    // mapping. A level without a handle gives the point (0, 0).
    QPointF handleCentre(NativeProtectionLevel level) const
    {
        for (const auto& [handleLevel, box] : layer->handles()) {
            if (handleLevel == level) {
                return layer->mapToGlobal(box.center());
            }
        }
        return {};
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and again for each data row, so the callback
    // lists start empty every time.
    void init()
    {
        clock = std::make_unique<velk::platform::ManualClock>();
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
        // isVisible() is true only when the ancestors are shown too, so the visibility checks
        // depend on this.
        host->show();
        layer = nullptr;
        reviews.clear();
        edits.clear();
        closes.clear();
    }

    void cleanup()
    {
        // The layer goes first. If the host went first it would delete its child, and this pointer
        // would then be deleted a second time. The clock is left alone until the next init(), so
        // it outlives the layer.
        delete layer;
        layer = nullptr;
        host.reset();
    }

    void smallPlotsShowNothing_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<double>("cardHeight");
        // A plot 149 wide or 169 high shows nothing, and the card height given in those two rows
        // is not compared. Between 209 and 210 high the cards grow from 34 to 40.
        QTest::newRow("149 wide") << 149.0 << 400.0 << false << 40.0;
        QTest::newRow("169 high") << 600.0 << 169.0 << false << 34.0;
        QTest::newRow("209 high") << 600.0 << 209.0 << true << 34.0;
        QTest::newRow("210 high") << 600.0 << 210.0 << true << 40.0;
        QTest::newRow("250 high") << 600.0 << 250.0 << true << 40.0;
    }

    void smallPlotsShowNothing()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(bool, shown);
        QFETCH(double, cardHeight);
        make(inputs({read(layerRecord(clock->nowMillis()))}, 1.21, 1.26, width, height));
        QCOMPARE(layer->laidOut(), shown);
        QCOMPARE(part<QToolButton>("native-broker-picker")->isVisible(), shown);
        QCOMPARE(part("native-broker-entry")->isVisible(), shown);
        if (shown) {
            // Clear of the drawing rail and below the price legend.
            QCOMPARE(part<QToolButton>("native-broker-picker")->pos(),
                     QPoint(NativeLivePositionLayer::pickerLeft, NativeLivePositionLayer::pickerTop));
            QCOMPARE(layer->cardHeight(), cardHeight);
            QCOMPARE(part("native-broker-entry")->height(), int(cardHeight));
            // The 34 high card carries no subtitle; the text appears from a plot height of 210,
            // where the card is 40 high.
            const QString subtitle = cardHeight == 40 ? QStringLiteral("Entry · floating P/L") : QString();
            QCOMPARE(part("native-broker-entry")->property("subtitle").toString(), subtitle);
        }
    }

    void placeholderLinesStandAtTheRangeDistance()
    {
        Json record = layerRecord(clock->nowMillis());
        record["openPrice"] = 60000;
        record.erase("stopLoss");
        record.erase("takeProfit");
        make(inputs({read(record)}, 59990, 60010));
        const NativeBrokerPosition position = *layer->position();
        // With no levels in the record, placeholders stand 9 on either side of the entry at 60000,
        // inside the visible range of 59990 to 60010. The stop of a buy goes below and its target
        // above.
        QCOMPARE(layer->levelPrice(position, NativeProtectionLevel::stopLoss), 59991.0);
        QCOMPARE(layer->levelPrice(position, NativeProtectionLevel::takeProfit), 60009.0);
        QCOMPARE(title("native-broker-stopLoss"), QStringLiteral("Add Stop loss"));
        QCOMPARE(title("native-broker-takeProfit"), QStringLiteral("Add Take profit"));
        int faded = 0;
        for (const NativePositionLine& line : layer->lines()) {
            faded += line.faded;
        }
        // The two placeholder lines are faded and the entry line is not.
        QCOMPARE(faded, 2);

        // A sell stands the other way round; a draft that removes the stop previews it there.
        record["side"] = "sell";
        const NativeBrokerPosition sell = read(record);
        NativeLivePositionInputs withDraft = inputs({sell}, 59990, 60010);
        // The draft is made from this same sell, so it matches. Its stop of 0.0 means removal and
        // earns the preview mark, while the empty target is not drafted and keeps its plain title.
        withDraft.brokerDraft = NativeProtectionDraft{sell, 0.0, std::nullopt};
        make(std::move(withDraft));
        QCOMPARE(layer->levelPrice(sell, NativeProtectionLevel::stopLoss), 60009.0);
        QCOMPARE(layer->levelPrice(sell, NativeProtectionLevel::takeProfit), 59991.0);
        QCOMPARE(title("native-broker-stopLoss"), QStringLiteral("Add Stop loss · Preview"));
        QCOMPARE(title("native-broker-takeProfit"), QStringLiteral("Add Take profit"));
    }

    void cardsStackAndStayInsideThePlot()
    {
        Json record = layerRecord(clock->nowMillis());
        // On this scale the three prices fall at y 398.4, 399.2 and 400, so cards placed at their
        // own lines would cover one another and run past the bottom edge.
        record["openPrice"] = 1.2101;
        record["stopLoss"] = 1.21;
        record["takeProfit"] = 1.2102;
        make(inputs({read(record)}, 1.21, 1.26));
        const double height = 400;
        const double card = layer->cardHeight();
        QList<int> tops;
        for (const char* key : {"native-broker-takeProfit", "native-broker-entry", "native-broker-stopLoss"}) {
            tops.append(part(key)->y());
        }
        // Cards are 40 high here with a gap of 4 between them and 4 to the bottom. The stop card
        // therefore starts at 400 - 4 - 40 = 356, the entry at 312 and the target at 268, in price
        // order from the top.
        QCOMPARE(tops[1] - tops[0], int(card + 4));
        QCOMPARE(tops[2] - tops[1], int(card + 4));
        QCOMPARE(tops[2] + card, height - 4);
    }

    void aLineAboveTheRangeShowsAnArrowAndNoDashes()
    {
        Json record = layerRecord(clock->nowMillis());
        record["takeProfit"] = 1.30;
        make(inputs({read(record)}, 1.21, 1.26));
        QCOMPARE(part("native-broker-takeProfit")->property("price").toString(), QStringLiteral("↑ 1.3000"));
        // The price 1.30 would lie at y -320, so the card is held at 38 inside the plot, and the
        // arrow tells which way the line lies.
        QCOMPARE(part("native-broker-takeProfit")->y(), 38);

        QImage above(600, 400, QImage::Format_ARGB32_Premultiplied);
        above.fill(Qt::transparent);
        QPainter painter(&above);
        velk::ui::paintNativePositionLines(painter, {NativePositionLine{-20, 58, Qt::red, false}}, 600, 400);
        velk::ui::paintNativePositionLines(painter, {NativePositionLine{200, 200, Qt::blue, true}}, 600, 400);
        painter.end();
        // Pixel 2 is painted and pixel 7 is empty on the same row, which shows that the line is
        // dashed. The line at y -20 must leave the point at 592, 30 untouched.
        QCOMPARE(qAlpha(above.pixel(2, 200)) > 0, true);
        QCOMPARE(qAlpha(above.pixel(7, 200)), 0);
        QCOMPARE(qAlpha(above.pixel(592, 30)), 0);
    }

    void moneyAndPicker()
    {
        Json record = layerRecord(clock->nowMillis());
        record["profit"] = -7.25;
        record["currency"] = "GBP";
        // A loss is written with the Unicode minus sign U+2212, not a hyphen, and zero takes a
        // plus. Without a currency no amount is shown, even though the record still has a profit.
        QCOMPARE(NativeLivePositionLayer::money(read(record)), QStringLiteral("\u22127.25 GBP"));
        record["profit"] = 0;
        QCOMPARE(NativeLivePositionLayer::money(read(record)), QStringLiteral("+0.00 GBP"));
        record.erase("currency");
        QCOMPARE(NativeLivePositionLayer::money(read(record)), QStringLiteral("P/L unavailable"));

        make(inputs({read(layerRecord(clock->nowMillis()))}, 1.21, 1.26));
        // With a single position there is nothing to choose, so the text has neither a count nor
        // an arrow.
        QCOMPARE(layer->pickerText(), QStringLiteral("Position #4401"));
        QCOMPARE(part<QToolButton>("native-broker-picker")->toolTip(), QStringLiteral("Select broker position"));

        std::vector<NativeBrokerPosition> many;
        for (int i = 0; i < 30; ++i) {
            Json each = layerRecord(clock->nowMillis());
            each["ticket"] = std::to_string(5000 + i);
            each["side"] = i == 1 ? "sell" : "buy";
            each["volume"] = i == 1 ? 0.25 : 1.0;
            many.push_back(read(each));
        }
        make(inputs(many, 1.21, 1.26));
        // Of the 30 positions 25 are offered, and the count in the text gives that number, not 30.
        QCOMPARE(layer->pickerText(), QStringLiteral("Position #5000 · 25 ▾"));
        const QStringList lines = layer->menuLines();
        QCOMPARE(lines.size(), 25);
        QCOMPARE(lines[0], QStringLiteral("BUY 1.0 · #5000"));
        QCOMPARE(lines[1], QStringLiteral("SELL 0.25 · #5001"));

        layer->selectTicket(QStringLiteral("5003"));
        QCOMPARE(layer->position()->ticket(), QStringLiteral("5003"));
        many.erase(many.begin() + 3);
        // setInputs() keeps the layer and with it the choice of 5003. Since that ticket has just
        // been removed, the choice falls back to the first position, 5000.
        layer->setInputs(inputs(many, 1.21, 1.26));
        QCOMPARE(layer->position()->ticket(), QStringLiteral("5000"));
    }

    void aDragHandsOverAnExactTickPrice()
    {
        make(inputs({read(layerRecord(clock->nowMillis()))}, 1.21, 1.26));
        const QPointF start = handleCentre(NativeProtectionLevel::stopLoss);
        QVERIFY(layer->beginFromGlobal(start));
        QCOMPARE(layer->dragLevel(), std::optional(NativeProtectionLevel::stopLoss));
        QCOMPARE(title("native-broker-stopLoss"), QStringLiteral("Stop loss · Preview"));
        // The stop line stands at y 320; 1.2345 is at y 204.
        layer->updateFromGlobal(start + QPointF(0, -116));
        QCOMPARE(layer->dragPrice(), std::optional<double>(1.2345));
        layer->finishManagedDrag();
        QCOMPARE(reviews.size(), 1);
        QCOMPARE(reviews[0].level, NativeProtectionLevel::stopLoss);
        // QCOMPARE treats doubles as equal within a tolerance. The plain comparison demands
        // exactly 1.2345, so a price left as the pixel arithmetic produced it, with a rounding
        // error, would fail.
        QVERIFY(reviews[0].price == 1.2345);
        QCOMPARE(reviews[0].position.ticket(), QStringLiteral("4401"));
        QVERIFY(!layer->dragLevel());

        // Back where it began: no review.
        QVERIFY(layer->beginFromGlobal(start));
        layer->updateFromGlobal(start + QPointF(0, -40));
        // The pointer has moved and come back, so the final price decides whether there is a
        // review, not the fact that a drag took place. The same start point still works because
        // the earlier review did not move the stop in the inputs.
        layer->updateFromGlobal(start);
        layer->finishManagedDrag();
        QCOMPARE(reviews.size(), 1);

        // The entry card is never a handle, and a position that changed mid-drag gives no review.
        QVERIFY(!layer->beginFromGlobal(part("native-broker-entry")->mapToGlobal(QPointF(20, 10))));
        QVERIFY(layer->beginFromGlobal(start));
        layer->updateFromGlobal(start + QPointF(0, -116));
        Json moved = layerRecord(clock->nowMillis());
        // The volume is part of the trade terms, so this is a changed position although its ticket
        // and stop are the same. The drag ends as soon as the new inputs arrive, and the later
        // finish has nothing left to hand over.
        moved["volume"] = 0.05;
        NativeLivePositionInputs changed = inputs({read(moved)}, 1.21, 1.26);
        layer->setInputs(std::move(changed));
        QVERIFY(!layer->dragLevel());
        layer->finishManagedDrag();
        QCOMPARE(reviews.size(), 1);
    }

    void aSecondFingerCancelsTheDrag()
    {
        make(inputs({read(layerRecord(clock->nowMillis()))}, 1.21, 1.26));
        QPointingDevice* device = QTest::createTouchDevice();
        QWidget* window = host.get();
        // The touch events below are given in the host window's coordinates, so the global handle
        // centre is mapped back to it.
        const QPoint start = window->mapFromGlobal(handleCentre(NativeProtectionLevel::stopLoss)).toPoint();
        QTest::touchEvent(window, device).press(0, start, window);
        QTest::touchEvent(window, device).move(0, start + QPoint(0, -30), window);
        QTest::touchEvent(window, device).move(0, start + QPoint(0, -60), window);
        QVERIFY(layer->dragLevel());
        // A QTest touch sequence is sent as one event when its statement ends. Reporting finger 0
        // as stationary along with the press of finger 1 makes both fingers down at once, and that
        // cancels the drag before any release.
        QTest::touchEvent(window, device).stationary(0).press(1, QPoint(100, 100), window);
        QVERIFY(!layer->dragLevel());
        QTest::touchEvent(window, device).release(0, start + QPoint(0, -60), window).release(1, QPoint(100, 100), window);
        QVERIFY(reviews.isEmpty());

        // One finger alone drags and releases into a review.
        QTest::touchEvent(window, device).press(0, start, window);
        QTest::touchEvent(window, device).move(0, start + QPoint(0, -30), window);
        QTest::touchEvent(window, device).move(0, start + QPoint(0, -60), window);
        QTest::touchEvent(window, device).release(0, start + QPoint(0, -60), window);
        // The same movement without a second finger gives a review. This also shows that the
        // cancelled drag left nothing behind that blocks the next one.
        QCOMPARE(reviews.size(), 1);
    }

    void tapsAndButtonsRecheckAtThePress()
    {
        make(inputs({read(layerRecord(clock->nowMillis()))}, 1.21, 1.26));
        QWidget* stop = part("native-broker-stopLoss");
        // A press and release without movement on the stop card asks for an edit, just as the edit
        // button does, and does not start a review of a price.
        QTest::mouseClick(stop, Qt::LeftButton, {}, QPoint(30, 10));
        QCOMPARE(edits, QList<QString>{QStringLiteral("4401")});
        auto* edit = part<QToolButton>("native-broker-edit");
        auto* close = part<QToolButton>("native-broker-close");
        QCOMPARE(edit->toolTip(), QStringLiteral("Edit stop loss and take profit #4401"));
        QCOMPARE(close->toolTip(), QStringLiteral("Review close position #4401"));
        edit->click();
        close->click();
        QCOMPARE(edits.size(), 2);
        QCOMPARE(closes.size(), 1);

        // Stale now, though the last build still shows the buttons enabled.
        clock->setNowMillis(clock->nowMillis() + 20'000);
        // A disabled button ignores click(), so the buttons must still be enabled for the next two
        // clicks to prove anything. The counts then stay at 2 and 1 because freshness is checked
        // again at the press.
        QVERIFY(edit->isEnabled());
        edit->click();
        close->click();
        QCOMPARE(edits.size(), 2);
        QCOMPARE(closes.size(), 1);
    }

    void agingPastTwentySecondsMakesItReadOnly()
    {
        make(inputs({read(layerRecord(clock->nowMillis()))}, 1.21, 1.26));
        // The drag is started while the position is fresh, so that the ageing has one to
        // interrupt.
        QVERIFY(layer->beginFromGlobal(handleCentre(NativeProtectionLevel::takeProfit)));
        QVERIFY(part("native-broker-stopLoss")->property("dragIcon").toBool());
        // advance() is used here, where the previous test only set the time, because the layer has
        // to notice the ageing by itself with no new inputs. The first step reaches the 20,000 ms
        // at which a position is stale.
        clock->advance(20'000);
        clock->advance(2'000);
        QVERIFY(!layer->dragLevel());
        QVERIFY(!layer->editable());
        QVERIFY(!part<QToolButton>("native-broker-edit")->isEnabled());
        QVERIFY(!part<QToolButton>("native-broker-close")->isEnabled());
        QVERIFY(!part("native-broker-stopLoss")->property("dragIcon").toBool());
        // The cards stay on screen with the last known figures, and their subtitles say that these
        // are no longer live.
        QCOMPARE(part("native-broker-stopLoss")->property("subtitle").toString(),
                 QStringLiteral("Broker snapshot · reconnecting"));
        QCOMPARE(part("native-broker-entry")->property("subtitle").toString(),
                 QStringLiteral("Last broker P/L · reconnecting"));
        QVERIFY(!layer->beginFromGlobal(handleCentre(NativeProtectionLevel::takeProfit)));
    }

    void screenshot()
    {
        // The pictures are made only on request; an ordinary run skips this test.
        if (qEnvironmentVariable("VELK_SCREENSHOT_DIR").isEmpty()) {
            QSKIP("VELK_SCREENSHOT_DIR is not set");
        }
        for (const bool dark : {false, true}) {
            QWidget plot;
            plot.resize(700, 420);
            plot.setStyleSheet(dark ? QStringLiteral("background: #0E141B;") : QStringLiteral("background: #F4F6F9;"));
            plot.setAttribute(Qt::WA_StyledBackground);
            plot.show();
            NativeLivePositionInputs made = inputs({read(layerRecord(clock->nowMillis()))}, 1.21, 1.26, 700, 420);
            made.dark = dark;
            // This layer belongs to the local plot widget and is deleted with it at the end of
            // each pass, so it is kept out of the layer member that cleanup() deletes.
            auto* shown = new NativeLivePositionLayer(std::move(made), *clock, *clock, &plot);
            shown->show();
            QVERIFY(shown->beginFromGlobal(shown->mapToGlobal(shown->handles().front().second.center())));
            // The drag is moved 40 pixels down and left unfinished, so the picture shows the
            // preview state.
            shown->updateFromGlobal(shown->mapToGlobal(shown->handles().front().second.center()) + QPointF(0, 40));
            // Runs the event loop briefly so that pending updates are handled before the grab.
            QTest::qWait(20);
            velk::testing::saveScreenshot(plot.grab().toImage(),
                                          dark ? QStringLiteral("live_position_layer_dark")
                                               : QStringLiteral("live_position_layer_light"));
        }
    }
};

VELK_TEST_MAIN(TestLivePositionLayer)
#include "test_live_position_layer.moc"
