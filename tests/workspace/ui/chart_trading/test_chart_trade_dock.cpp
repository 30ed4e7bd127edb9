/*
 * Exercises the chart trade dock end to end: the real dock, client and stream talk to a loopback
 * service while the tests move a manual clock. A test scripts the snapshot and queues command
 * replies first, then open() builds the dock and waits for its first read, so anything scripted
 * later reaches the dock only with a later poll. Tests then click buttons or call setters on the
 * dock's state, advance the clock, and check state, label texts and the commands the service
 * recorded. The fixture and the recorder lists live across tests, so init() resets them before
 * each data row and cleanup() destroys the widgets.
 */
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "tests/support/trading_fixture.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/trading_quotes/trading_merge.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/ui/chart_trading/native_chart_trade_dock.h"
#include "workspace/ui/chart_tools/chart_tool_sheet.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/pending_orders/pending_orders.h"
#include "workspace/ui/trade_ticket/native_trade_ticket.h"
#include "workspace/ui/view/navigator.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::testing::TradingFixture;
using velk::ui::chart_trading::ChartTradeDockState;
using velk::ui::chart_trading::NativeChartTradeDock;
using velk::ui::chart_trading::NativeChartTradeDockInputs;

// A review the service holds for `side`, expiring `expiresIn` ms from the
// service clock (none without it).
static Json dockTestReview(const char* side, std::optional<qint64> expiresIn)
{
    // The id "rev-1" serves tests that only hold or cancel a review. Tests that confirm one take
    // dockTestSendableReview, which replaces the id.
    Json order = TradingFixture::order("rev-1", "preview", "check");
    order["input"] = Json{{"side", side}};
    // heldReview reads these numbers back from the labels: volume 0.5 gives "0.5 lots", stop
    // 2340.0 gives "SL 2340.0", target 0 gives "TP Not set" and risk 12.5 gives "Est. risk 12.5
    // USD". Change them together.
    order["plan"] = Json{{"volume", 0.5}, {"stop", 2340.0}, {"target", 0}, {"risk", 12.5}};
    // Without a value the key is left out altogether, which expiredReview uses to show that a
    // review with no expiry counts as expired.
    if (expiresIn) {
        order["expiresAt"] = velk::models::VelkTime::nowMillis() + *expiresIn;
    }
    return order;
}

// A review with the id the service gives one, a request id, as a confirmation must send.
static const std::string dockTestReviewId = "6f1c2b9e-0d4a-4c8e-9a51-3b7e2d4f8a10";
static Json dockTestSendableReview(const char* side)
{
    // Five minutes is far longer than the few seconds the confirming tests advance the clock, so
    // expiry never gets in the way of the confirmation.
    Json order = dockTestReview(side, 300'000);
    order["id"] = dockTestReviewId;
    return order;
}

// The ticket of the visible trade sheet, if one is open.
static velk::ui::NativeTradeTicket* dockTestSheetTicket()
{
    // The sheet is a window of its own and not a child of the dock, so it is searched for among
    // the top-level widgets. The visibility check skips a panel that has been closed but not yet
    // deleted, which lets tests wait for nullptr after pressing close.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<velk::ui::VelkPanel*>(widget); panel && panel->isVisible()) {
            if (auto* ticket = panel->findChild<velk::ui::NativeTradeTicket*>()) {
                return ticket;
            }
        }
    }
    return nullptr;
}

// A position of the fixture's symbol.
static Json dockTestPosition(const char* identifier)
{
    Json position{{"symbol", "XAUUSD"}, {"openPrice", 2340.5}, {"side", "buy"}, {"volume", 0.5}};
    // A null identifier leaves the key out instead of storing an empty string; positionShortcuts
    // needs such a row to see its shortcuts disabled.
    if (identifier) {
        position["identifier"] = identifier;
    }
    return position;
}

// The chart trade dock over the real client, stream, follower and loopback
// service, on the manual clock; the host records what the dock hands back.
class TestChartTradeDock : public QObject {
    Q_OBJECT

    TradingFixture t;
    // Empty between tests. open() or pendingOrdersPage() fills it, and find(), text() and press()
    // dereference it unchecked, so they may be called only after that.
    std::unique_ptr<NativeChartTradeDock> dock;
    // A window around the dock, for the tests that need one (goes after the dock).
    std::unique_ptr<QWidget> host;
    // Each callback from the dock appends one entry to these lists, so size() counts the calls and
    // the last entry is the newest. An empty entry is a real call that handed over nothing, unlike
    // an empty list, which means no call.
    QList<velk::models::JsonList> positions;
    QList<velk::models::JsonList> closedTrades;
    QList<Json> layouts;

    // Builds the common starting inputs. Tests that change them keep their own copy, edit it and
    // pass it to setInputs() again, so the unchanged fields stay equal between the two calls. No
    // move callback is set here, so a test that wants the dock floating or draggable adds one.
    NativeChartTradeDockInputs inputs(const QString& instrument = TradingFixture::instrument, Json layout = Json::object())
    {
        NativeChartTradeDockInputs in;
        in.store = t.f.store.get();
        in.trading = t.trading;
        in.instrument = instrument;
        in.layout = std::move(layout);
        in.onPositions = [this](const velk::models::JsonList& list) { positions.append(list); };
        in.onClosedTrades = [this](const velk::models::JsonList& list) { closedTrades.append(list); };
        in.onLayout = [this](const Json& layout) { layouts.append(layout); };
        in.maxHeight = 600;
        return in;
    }
    // Creates the dock and returns its state, a reference that is valid only until the dock is
    // reset or replaced. With settle the wait asks for a finished read, not just for loading to be
    // false, since that could also hold before the first read starts. A timeout only warns,
    // because QVERIFY returns void and can't be used here. Pass false where no read will come, or
    // the full five seconds are lost.
    ChartTradeDockState& open(NativeChartTradeDockInputs in, bool settle = true)
    {
        dock = std::make_unique<NativeChartTradeDock>(std::move(in));
        dock->show();
        if (settle && !QTest::qWaitFor([this] { return reads() > 0 && !dock->state().loading; }, 5000)) {
            qWarning("the dock's first read did not end");
        }
        return dock->state();
    }
    // Counts snapshot reads as the service saw them. A GET that carries a mode parameter is
    // another kind of request on the same path and is left out, so following an order does not
    // disturb the read counts.
    int reads() const
    {
        int count = 0;
        for (const auto& request : t.f.fake.requestsTo("/api/trading")) {
            count += request.method == "GET" && request.queryValue(QStringLiteral("mode")).isEmpty();
        }
        return count;
    }
    // Snapshot reads asking for `instrument`.
    int readsOf(const QString& instrument) const
    {
        int count = 0;
        for (const auto& request : t.f.fake.requestsTo("/api/trading")) {
            count += request.method == "GET" && request.queryValue(QStringLiteral("mode")).isEmpty()
                     && request.queryValue(QStringLiteral("instrument")) == instrument;
        }
        return count;
    }
    // Looks a widget up by its object name and type at any depth under the dock. It gives nullptr
    // when there is none, which some tests use to check that a row is absent.
    template <typename T = QWidget>
    T* find(const QString& key) const
    {
        return dock->findChild<T*>(key);
    }
    QString text(const QString& key) const
    {
        auto* label = find<QLabel>(key);
        return label ? label->text() : QStringLiteral("<none>");
    }
    // Presses a side and waits until the dock is no longer busy.
    bool press(const char* key)
    {
        // Clicking a disabled button does nothing in Qt and the dock then stays idle, so true
        // means only that nothing is running any more, not that a command went out. Callers check
        // the posted commands or the review for that. Don't use it where an order stays
        // unresolved, as the wait would time out.
        find<QPushButton>(QString::fromLatin1(key))->click();
        return QTest::qWaitFor([this] { return !dock->state().busy; }, 5000);
    }
    // The stream of this test: earlier tests' stream sockets must have closed
    // first, or the fixture could push into one of theirs.
    bool freshStream()
    {
        // Waits up to Qt's default of five seconds for every old stream socket to close. If one
        // stays open, watchStream() is not called and the caller's QVERIFY fails. Call this before
        // open(), so that the socket the dock opens is the one being watched.
        const bool closed = QTest::qWaitFor([this] {
            for (velk::testing::FakeSocket* socket : t.f.fake.sockets()) {
                if (socket->handshake().path == QLatin1String("/api/trading/stream") && socket->isOpen()) {
                    return false;
                }
            }
            return true;
        });
        return closed && t.watchStream();
    }
    void shoot(const QString& name)
    {
        // Running the event loop briefly lets pending layout and show or hide changes take effect
        // before the widget is rendered.
        QTest::qWait(20);
        velk::testing::saveScreenshot(dock->grab().toImage(), name);
    }

private Q_SLOTS:
    // The service is started once for the whole class; the individual tests only reset it.
    void initTestCase() { QVERIFY(t.start()); }
    void init()
    {
        // Qt Test calls init() before every data row, not just once per test function, so rows
        // can't see each other's requests or callbacks.
        t.reset();
        positions.clear();
        closedTrades.clear();
        layouts.clear();
    }
    void cleanup()
    {
        // The dock has to go first. In pendingOrdersPage it also sits under a page inside host,
        // and deleting host first would delete the dock with it and leave this pointer to be
        // deleted a second time.
        dock.reset();
        host.reset();
        // Socket scripts outlive the fixture's reset.
        t.f.fake.onSocket("/api/trading/stream", velk::testing::SocketScript());
    }

    // The chart asks for EUR_USD. One broker name with a suffix is accepted, the exact name EURUSD
    // wins even when it is listed second, and two suffixed names are ambiguous, so the symbol
    // stays empty.
    void symbolChoice_data()
    {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("the broker's own name") << QStringList{QStringLiteral("EURUSD.r")} << "EURUSD.r";
        QTest::newRow("the plain name first") << QStringList{QStringLiteral("EURUSDm"), QStringLiteral("EURUSD")}
                                              << "EURUSD";
        QTest::newRow("two other names") << QStringList{QStringLiteral("EURUSDm"), QStringLiteral("EURUSD.r")}
                                         << QString();
    }
    void symbolChoice()
    {
        QFETCH(QStringList, offered);
        QFETCH(QString, chosen);
        Json snapshot = t.snapshot();
        snapshot["symbols"] = Json::array();
        for (const QString& name : offered) {
            snapshot["symbols"].push_back(name.toStdString());
        }
        t.scriptSnapshot(snapshot);
        ChartTradeDockState& state = open(inputs(QStringLiteral("EUR_USD")));
        QCOMPARE(state.symbol, chosen);
        // A chosen symbol stays when a later read offers others.
        snapshot["symbols"] = Json::array({"EURUSD.x"});
        t.scriptSnapshot(snapshot);
        // The count is taken before the clock moves, because the poll is asynchronous: only a
        // higher count together with loading being false shows that the second snapshot was read
        // and applied.
        const int before = reads();
        t.f.clock->advance(3'000);
        QTRY_VERIFY(reads() > before && !state.loading);
        // In the ambiguous row the symbol is still open, so the single name EURUSD.x of the second
        // snapshot is taken. In the other rows EURUSD.r or EURUSD stays, although the new list no
        // longer contains it.
        QCOMPARE(state.symbol, chosen.isEmpty() ? QStringLiteral("EURUSD.x") : chosen);
    }

    // A quote 6 s old for another symbol is stale: no prices, no trading.
    void staleQuote()
    {
        Json snapshot = t.snapshot(6'000);
        snapshot["quote"]["symbol"] = "XAUUSD.x";
        t.scriptSnapshot(snapshot);
        ChartTradeDockState& state = open(inputs());
        // The unusable quote does not undo the symbol choice, so the dock still knows its market
        // while it shows dashes for both prices.
        QCOMPARE(state.symbol, TradingFixture::symbol);
        QVERIFY(!state.quoteFresh());
        QCOMPARE(find<QPushButton>(QStringLiteral("dock-sell"))->text(), QStringLiteral("Sell\n—"));
        QCOMPARE(find<QPushButton>(QStringLiteral("dock-buy"))->text(), QStringLiteral("Buy\n—"));
        QVERIFY(!find<QPushButton>(QStringLiteral("dock-buy"))->isEnabled());
        QCOMPARE(text(QStringLiteral("dock-status")), QStringLiteral("Waiting for broker quote"));
    }

    // A stop distance is in points and is measured from the side's closest entry price: a sell
    // uses the bid, 1.08412 + 25 × 0.00001 = 1.08437, and a buy uses the ask, 2345.678 − 100 ×
    // 0.001 = 2345.578, which becomes 2345.58 with two digits. An empty distance sends 0.
    void stopPrices_data()
    {
        QTest::addColumn<QString>("side");
        QTest::addColumn<double>("bid");
        QTest::addColumn<double>("ask");
        QTest::addColumn<double>("point");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("distance");
        QTest::addColumn<double>("stop");
        QTest::newRow("sell") << "sell" << 1.08412 << 1.08420 << 0.00001 << 5 << "25" << 1.08437;
        QTest::newRow("buy") << "buy" << 2345.5 << 2345.678 << 0.001 << 2 << "100" << 2345.58;
        QTest::newRow("no distance") << "buy" << 2345.5 << 2345.678 << 0.001 << 2 << "" << 0.0;
    }
    void stopPrices()
    {
        QFETCH(QString, side);
        QFETCH(double, bid);
        QFETCH(double, ask);
        QFETCH(double, point);
        QFETCH(int, digits);
        QFETCH(QString, distance);
        QFETCH(double, stop);
        Json snapshot = t.snapshot();
        snapshot["quote"]["bid"] = bid;
        snapshot["quote"]["ask"] = ask;
        snapshot[velk::trading::symbolTermsKey]["point"] = point;
        // The tick size follows the point, so in the buy row a tick of 0.001 would leave 2345.578
        // as it is. The expected 2345.58 therefore shows that the price is rounded to the symbol's
        // digits.
        snapshot[velk::trading::symbolTermsKey]["tickSize"] = point;
        snapshot[velk::trading::symbolTermsKey]["digits"] = digits;
        snapshot[velk::trading::symbolTermsKey]["stopsLevel"] = 0;
        t.scriptSnapshot(snapshot);
        // The temporary byte array behind constData() lives until the end of this statement, and
        // the side is copied into the Json before that. Keeping the pointer in a variable of its
        // own would leave it dangling.
        t.queue("preview", TradingFixture::orderReply(dockTestReview(side.toUtf8().constData(), 30'000)));
        // The size and the reward ratio come from the saved layout alone, so finding 0.2 and 3 in
        // the command below shows that the layout reached it.
        ChartTradeDockState& state = open(inputs(TradingFixture::instrument, Json{{"riskValue", 0.2}, {"rr", 3}}));
        state.setStopDistanceText(distance);
        QVERIFY(press(side == QStringLiteral("buy") ? "dock-buy" : "dock-sell"));
        const QList<Json> posted = t.postedCommands();
        QCOMPARE(posted.size(), 1);
        const Json& command = posted[0];
        // With one-tap off, the first press asks only for a preview with confirm false. The answer
        // then becomes the held review, which the last check of this test looks for.
        QCOMPARE(command["action"], Json("preview"));
        QCOMPARE(command["confirm"], Json(false));
        QCOMPARE(command["instrument"], Json("XAU_USD"));
        QCOMPARE(command["login"], Json(TradingFixture::login));
        const Json& input = command["input"];
        QCOMPARE(input["side"].get<std::string>(), side.toStdString());
        // QCOMPARE allows doubles a tiny relative difference, about one part in 10^12. That
        // absorbs the noise of adding point distances but not an unrounded price such as 2345.578.
        QCOMPARE(input["stop"].get<double>(), stop);
        QCOMPARE(input["riskValue"].get<double>(), 0.2);
        QCOMPARE(input["rr"].get<double>(), 3.0);
        QCOMPARE(input["slippage"].get<double>(), 20.0);
        QCOMPARE(input["protection"], Json("manual"));
        QCOMPARE(input["target"].get<double>(), 0.0);
        QVERIFY(!state.review.empty());
    }

    // The held review: countdown, cancel sending nothing, and a review held
    // while another order went unresolved cannot be confirmed.
    void heldReview()
    {
        t.scriptSnapshot(t.snapshot());
        // With 300 ms left the countdown reads "1s": a started second is rounded up, so a review
        // that can still be confirmed does not show zero.
        t.queue("preview", TradingFixture::orderReply(dockTestReview("buy", 300)));
        QVERIFY(freshStream());
        ChartTradeDockState& state = open(inputs());
        QVERIFY(press("dock-buy"));
        QVERIFY(find(QStringLiteral("dock-review"))->isVisibleTo(dock.get()));
        QCOMPARE(text(QStringLiteral("dock-review-title")), QStringLiteral("BUY · 0.5 lots"));
        QCOMPARE(text(QStringLiteral("dock-review-account")), QStringLiteral("#5001 · XAUUSD"));
        QCOMPARE(text(QStringLiteral("dock-review-protection")), QStringLiteral("SL 2340.0 · TP Not set"));
        QCOMPARE(text(QStringLiteral("dock-review-risk")), QStringLiteral("Est. risk 12.5 USD"));
        QCOMPARE(text(QStringLiteral("dock-review-countdown")), QStringLiteral("Review expires in 1s"));
        auto* confirm = find<QPushButton>(QStringLiteral("dock-confirm"));
        QCOMPARE(confirm->text(), QStringLiteral("Confirm buy"));
        QVERIFY(confirm->isEnabled());
        shoot(QStringLiteral("dock_floating_review"));

        // Another order of the account goes unresolved meanwhile.
        Json history = Json::array({TradingFixture::order("other-1", "submitted")});
        // The change arrives over the stream and without a clock step, so the lock on the confirm
        // button does not have to wait for the next poll.
        t.pushExecution(Json{{"history", history}});
        QTRY_VERIFY(state.orderInFlight());
        QVERIFY(!confirm->isEnabled());
        QCOMPARE(t.postedCommands().size(), 1);
        // Calling the state directly goes past the disabled button. The refusal must therefore
        // also sit in _trade() itself, and it keeps the review instead of dropping it.
        velk::testing::awaitTask(state._trade());
        QCOMPARE(t.postedCommands().size(), 1);
        QVERIFY(!state.review.empty());

        find<QToolButton>(QStringLiteral("dock-review-cancel"))->click();
        QVERIFY(state.review.empty());
        QCOMPARE(t.postedCommands().size(), 1);
    }

    void expiredReview()
    {
        t.scriptSnapshot(t.snapshot());
        // The reply has no expiresAt. The dock treats that as already expired and not as valid
        // without limit, so confirming is blocked in both the button and the state.
        t.queue("preview", TradingFixture::orderReply(dockTestReview("sell", std::nullopt)));
        ChartTradeDockState& state = open(inputs());
        QVERIFY(press("dock-sell"));
        QCOMPARE(text(QStringLiteral("dock-review-countdown")),
                 QStringLiteral("Review expired · cancel and review fresh prices"));
        QVERIFY(!find<QPushButton>(QStringLiteral("dock-confirm"))->isEnabled());
        QVERIFY(!state.canConfirm());
    }

    // Each percent row breaks one condition and keeps the others valid: size 0 with a stop of 50,
    // size 1 without a stop, and size 5.5 above the limit of 5. The lots rows have no stop and are
    // still ready, since only risk sizing needs the distance.
    void statusLine_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<bool>("instant");
        QTest::addColumn<QString>("status");
        QTest::newRow("percent, size 0") << "percent" << "0" << "50" << false << "Enter a valid trade size";
        QTest::newRow("percent, no stop") << "percent" << "1" << "" << false << "Enter stop distance for risk sizing";
        QTest::newRow("percent above 5") << "percent" << "5.5" << "50" << false << "Maximum balance risk is 5%";
        QTest::newRow("ready, one-tap") << "lots" << "0.1" << "" << true << "XAUUSD · live · one-tap on";
        QTest::newRow("ready, review") << "lots" << "0.1" << "" << false << "XAUUSD · live · review on";
    }
    void statusLine()
    {
        QFETCH(QString, mode);
        QFETCH(QString, size);
        QFETCH(QString, stop);
        QFETCH(bool, instant);
        QFETCH(QString, status);
        Json snapshot = t.snapshot();
        snapshot["manual"]["instantEnabled"] = instant;
        t.scriptSnapshot(snapshot);
        ChartTradeDockState& state = open(inputs());
        // The mode goes first, because changing it puts a default into the size field
        // (settingsSave sees 0.3 become 1) and would overwrite a size set earlier.
        state.setRiskMode(mode);
        state.setSizeText(size);
        state.setStopDistanceText(stop);
        QCOMPARE(state.statusText(), status);
        QCOMPARE(text(QStringLiteral("dock-status")), status);
    }

    // The trade message outranks the read problem; a stale quote outranks an order in flight.
    void statusOrder()
    {
        // Both lower conditions hold at once here, a quote 20 s old and an order still being
        // checked, so the text shows which one wins.
        Json snapshot = t.snapshot(20'000);
        snapshot["history"] = Json::array({TradingFixture::order("o-1", "checking")});
        t.scriptSnapshot(snapshot);
        ChartTradeDockState& state = open(inputs());
        QCOMPARE(state.statusText(), QStringLiteral("Waiting for broker quote"));
        // These messages are written straight into the state without telling the widget, so only
        // statusText() is checked and not the label. Once the trade message is cleared, the read
        // problem shows even though the quote is still stale, which gives the order trade message,
        // read problem, stale quote, order in flight.
        state.loadMessage = ChartTradeDockState::reconnectingSentence();
        state.tradeMessage = QStringLiteral("Check broker result");
        QCOMPARE(state.statusText(), QStringLiteral("Check broker result"));
        state.tradeMessage.clear();
        QCOMPARE(state.statusText(), QStringLiteral("Trade channel reconnecting"));
    }

    // Three edits within 400 ms reach the host once; an invalid target saves nothing.
    void settingsSave()
    {
        t.scriptSnapshot(t.snapshot());
        ChartTradeDockState& state
            = open(inputs(TradingFixture::instrument, Json{{"showPositions", false}, {"rr", 2.5}, {"riskValue", 0.3}}));
        QCOMPARE(state.sizeText, QStringLiteral("0.3"));
        state.setRiskMode(QStringLiteral("percent"));
        // Switching to percent replaces the 0.3 lots with 1, so a lot size is not taken over as a
        // percentage of the balance.
        QCOMPARE(state.sizeText, QStringLiteral("1"));
        t.f.clock->advance(100);
        state.setStopDistanceText(QStringLiteral("40"));
        t.f.clock->advance(100);
        state.setTargetText(QStringLiteral("buy"), QStringLiteral("2400"));
        // Every edit restarts the 400 ms wait. The edits fall at 0, 100 and 200 ms, so the save is
        // due at 600: at 599 nothing has been handed over, and one more millisecond brings a
        // single save holding all three edits.
        t.f.clock->advance(399);
        QCOMPARE(layouts.size(), 0);
        t.f.clock->advance(1);
        QCOMPARE(layouts.size(), 1);
        const Json& saved = layouts[0];
        QCOMPARE(saved["riskMode"], Json("percent"));
        QCOMPARE(saved["riskValue"].get<double>(), 1.0);
        QCOMPARE(saved["stopDistance"].get<double>(), 40.0);
        QCOMPARE(saved["buyTargetPrice"].get<double>(), 2400.0);
        QCOMPARE(saved["sellTargetPrice"].get<double>(), 0.0);
        // The save is a whole layout and not just the edited fields. Values that no edit touched,
        // showPositions and rr, must come back unchanged or the host would lose them.
        QCOMPARE(saved["showPositions"], Json(false));
        QCOMPARE(saved["rr"].get<double>(), 2.5);

        // Too large, negative and not a number. The clock runs 1,000 ms after each, well past the
        // 400 ms wait, so an unchanged count means the save was refused and not merely late.
        for (const char* refused : {"120000000", "-1", "abc"}) {
            state.setTargetText(QStringLiteral("buy"), QString::fromLatin1(refused));
            t.f.clock->advance(1'000);
            QCOMPARE(layouts.size(), 1);
        }
    }

    // Reads every 3 s without a stream; with a connected stream only once the
    // last read is 15 s old. Another provider empties the snapshot.
    void readPace()
    {
        velk::testing::SocketScript refused;
        // Refusing the handshake keeps the stream down for the whole test, which holds the dock to
        // its fast pace of one read every 3 s.
        refused.rejectStatus = 503;
        t.f.fake.onSocket("/api/trading/stream", refused);
        t.scriptSnapshot(t.snapshot());
        ChartTradeDockState& state = open(inputs());
        QCOMPARE(reads(), 1);
        // open() already made read 1, so the three steps bring the count to 2, 3 and 4. Waiting
        // for loading to end keeps the next clock step from falling into a read still under way.
        for (int tick = 2; tick <= 4; ++tick) {
            t.f.clock->advance(3'000);
            QTRY_COMPARE(reads(), tick);
            QTRY_VERIFY(!state.loading);
        }
        QVERIFY(!state.streamConnected);

        Json other = t.snapshot();
        other["provider"] = "metaapi";
        t.scriptSnapshot(other);
        // Clearing the list first makes the checks below see only what the foreign snapshot
        // caused: one call with an empty list, which tells the host that the earlier positions are
        // gone.
        positions.clear();
        t.f.clock->advance(3'000);
        QTRY_VERIFY(state.snapshot().entries().empty());
        QCOMPARE(positions.size(), 1);
        QVERIFY(positions[0].empty());
    }

    void readPaceWithStream()
    {
        t.scriptSnapshot(t.snapshot());
        QVERIFY(freshStream());
        ChartTradeDockState& state = open(inputs());
        // The subscription has to exist before a quote is pushed. The pushed quote then brings
        // streamConnected to true, and the slow pace depends on that flag.
        QTRY_VERIFY(!state.watchKey.isEmpty());
        t.pushQuote();
        QTRY_VERIFY(state.streamConnected);
        const int first = reads();
        // Four steps of 3 s make the last read 12 s old, still under 15, so no poll may go out.
        // The fifth step below reaches 15 s and brings exactly one read.
        t.f.clock->advance(3'000);
        t.f.clock->advance(3'000);
        t.f.clock->advance(3'000);
        t.f.clock->advance(3'000);
        // A read that should not happen would take a moment of real time to reach the service.
        // Without this wait the unchanged count would prove nothing.
        QTest::qWait(50);
        QCOMPARE(reads(), first);
        t.f.clock->advance(3'000);
        QTRY_COMPARE(reads(), first + 1);
    }

    // A reply of another login drops the review and busy; the abandoned
    // follow leaves no message.
    void accountChange()
    {
        t.scriptSnapshot(t.snapshot());
        t.queue("preview", TradingFixture::orderReply(dockTestReview("buy", 30'000)));
        ChartTradeDockState& state = open(inputs());
        QVERIFY(press("dock-buy"));
        QVERIFY(!state.review.empty());
        Json other = t.snapshot();
        // Only the login differs from the first snapshot, so the next poll alone has to make the
        // dock let go of the review, which belongs to the earlier account.
        other["login"] = "6001";
        t.scriptSnapshot(other);
        t.f.clock->advance(3'000);
        QTRY_VERIFY(state.review.empty());
        QVERIFY(!state.busy);
        QVERIFY(state.tradeMessage.isEmpty());
    }

    void positionsHandedBack_data()
    {
        QTest::addColumn<bool>("bookReady");
        QTest::newRow("book ready") << true;
        QTest::newRow("book not ready") << false;
    }
    void positionsHandedBack()
    {
        QFETCH(bool, bookReady);
        Json snapshot = t.snapshot();
        snapshot["bookReady"] = bookReady;
        // Only the first entry reaches the host. The second has its open price as a string instead
        // of a number, and the third is for another symbol. The dock's own list still shows all
        // three, which the last check confirms by looking for index 2.
        snapshot["positions"] = Json::array(
            {Json{{"symbol", "XAUUSD"}, {"openPrice", 2340.5}, {"identifier", "1"}, {"side", "buy"}, {"volume", 0.5}},
             Json{{"symbol", "XAUUSD"}, {"openPrice", "2340"}, {"identifier", "2"}},
             Json{{"symbol", "EURUSD"}, {"openPrice", 1.08}, {"identifier", "3"}}});
        snapshot["closedTrades"] = Json::array({Json{{"ticket", "c1"}}});
        t.scriptSnapshot(snapshot);
        open(inputs());
        QTRY_VERIFY(!positions.isEmpty());
        const velk::models::JsonList& handed = positions.back();
        QCOMPARE(handed.size(), size_t(1));
        const Json& position = handed[0];
        // The snapshot's position carries none of the fields checked from here on; the dock adds
        // them from the account and the chart before handing it over. The observation time is the
        // current time when the book is ready and 0 when it is not.
        QCOMPARE(position["login"], Json(TradingFixture::login));
        QCOMPARE(position["chartInstrument"], Json("XAU_USD"));
        QCOMPARE(position["currency"], Json("USD"));
        QCOMPARE(position["lossTickValue"].get<double>(), 1.0);
        QCOMPARE(position["chartBookObservedAt"], bookReady ? Json(t.now()) : Json(0));
        QCOMPARE(closedTrades.size(), 1);
        QCOMPARE(closedTrades[0].size(), size_t(1));
        // Every listed position gets its shortcuts; only the first five are listed.
        QVERIFY(find(QStringLiteral("dock-position-2")));
    }

    // How the dock looks floating (open and collapsed) and docked.
    void placements()
    {
        t.scriptSnapshot(t.snapshot());
        NativeChartTradeDockInputs in = inputs();
        // An empty callback is enough: that it is set makes the dock show its grip, and nothing in
        // this test drags it.
        in.move = [](QPointF) {};
        ChartTradeDockState& state = open(in);
        QCOMPARE(dock->width(), NativeChartTradeDock::floatingWidth);
        QVERIFY(find(QStringLiteral("dock-grip"))->isVisibleTo(dock.get()));
        QCOMPARE(text(QStringLiteral("dock-title")), QStringLiteral("XAUUSD"));
        state.setSettingsOpen(true);
        shoot(QStringLiteral("dock_floating_settings"));
        state.setSettingsOpen(false);
        in.collapsed = true;
        // setInputs() changes the same dock in place, so this also covers going from open to
        // collapsed to docked without building a new one.
        dock->setInputs(in);
        QCOMPARE(dock->width(), NativeChartTradeDock::collapsedWidth);
        QCOMPARE(text(QStringLiteral("dock-title")), QStringLiteral("Quick trade"));
        QCOMPARE(find(QStringLiteral("dock-toggle"))->accessibleName(), QStringLiteral("Show Quick Trade panel"));
        shoot(QStringLiteral("dock_floating_collapsed"));
        in.collapsed = false;
        in.docked = true;
        in.move = nullptr;
        dock->setInputs(in);
        // The widths checked above are set by the dock itself. Docked, it gets its size from
        // outside, which the test does here in place of a host.
        dock->resize(320, 600);
        QVERIFY(!find(QStringLiteral("dock-grip"))->isVisibleTo(dock.get()));
        shoot(QStringLiteral("dock_docked"));
    }

    // Switching the instrument while an order is followed abandons the
    // follow: the new instrument's dock shows nothing of that order.
    void instrumentChangeDuringFollow()
    {
        t.scriptSnapshot(t.snapshot());
        t.queue("preview", TradingFixture::orderReply(TradingFixture::order("rev-9", "checking", "check"), true));
        NativeChartTradeDockInputs in = inputs();
        ChartTradeDockState& state = open(in);
        // A plain click and not press(): the order stays in "checking", so the dock remains busy
        // and press() would wait for its whole timeout. Busy and the message are already set when
        // click() returns, before any reply.
        find<QPushButton>(QStringLiteral("dock-sell"))->click();
        QVERIFY(state.busy);
        QCOMPARE(state.tradeMessage, QStringLiteral("Checking broker…"));
        QTRY_COMPARE(t.postedCommands().size(), 1);

        // Cleared before the switch, so positions[0] is the first list handed over for the new
        // instrument. It must be empty, or the old market's positions would remain on the new
        // chart.
        positions.clear();
        in.instrument = QStringLiteral("EUR_USD");
        dock->setInputs(in);
        QVERIFY(!state.busy);
        QVERIFY(state.symbol.isEmpty());
        QVERIFY(state.snapshot().entries().empty());
        QTRY_VERIFY(!positions.isEmpty());
        QVERIFY(positions[0].empty());
        QTRY_COMPARE(readsOf(QStringLiteral("EUR_USD")), 1);

        // The abandoned order reaches its review meanwhile.
        Json held = dockTestReview("sell", 30'000);
        // The same id as the followed order, now with a review ready. A follow that survived the
        // switch would pick it up on a later execution read and show a sell review for the wrong
        // instrument.
        held["id"] = "rev-9";
        t.executionRead = velk::testing::ScriptedReply::json(
            200, velk::models::encodeJson(TradingFixture::executionReply(Json::array({held}))));
        // The clock moves in single seconds with a short real wait after each, so that timers fire
        // and their replies can arrive before the next step. One jump of 4 s would leave no room
        // for that.
        for (int second = 0; second < 4; ++second) {
            t.f.clock->advance(1'000);
            QTest::qWait(20);
        }
        QVERIFY(state.review.empty());
        QVERIFY(!state.busy);
        QVERIFY(state.tradeMessage.isEmpty());
        QCOMPARE(t.postedCommands().size(), 1);
    }

    // Hiding the dock while its order is followed (the order column closed)
    // keeps the follow: shown again, the dock holds the review and is free.
    void hiddenDuringFollow()
    {
        t.scriptSnapshot(t.snapshot());
        t.queue("preview", TradingFixture::orderReply(TradingFixture::order("rev-7", "checking", "check"), true));
        ChartTradeDockState& state = open(inputs());
        find<QPushButton>(QStringLiteral("dock-buy"))->click();
        // The command must have reached the service before the dock is hidden, so that hiding
        // falls into the follow and not into the sending.
        QTRY_COMPARE(t.postedCommands().size(), 1);
        dock->hide();
        Json held = dockTestReview("buy", 30'000);
        held["id"] = "rev-7";
        t.executionRead = velk::testing::ScriptedReply::json(
            200, velk::models::encodeJson(TradingFixture::executionReply(Json::array({held}))));
        // Stops as soon as the follow ends and gives up after 8 simulated seconds, so the 30 s
        // review cannot expire during the loop.
        for (int second = 0; second < 8 && state.busy; ++second) {
            t.f.clock->advance(1'000);
            QTest::qWait(50);
        }
        QTRY_VERIFY(!state.busy);
        dock->show();
        QCOMPARE(state.review["id"], Json("rev-7"));
        QVERIFY(find(QStringLiteral("dock-review"))->isVisibleTo(dock.get()));
        QVERIFY(find<QPushButton>(QStringLiteral("dock-confirm"))->isEnabled());
    }

    // Inactive, the dock drops its subscription and stops reading; active
    // again it forgets a trading refusal and resubscribes at once.
    void activeOffAndOn()
    {
        velk::testing::SocketScript refused;
        // Without a stream the dock polls every 3 s, so one clock step is enough to tell whether
        // it still reads.
        refused.rejectStatus = 503;
        t.f.fake.onSocket("/api/trading/stream", refused);
        t.scriptSnapshot(t.snapshot());
        NativeChartTradeDockInputs in = inputs();
        ChartTradeDockState& state = open(in);
        QVERIFY(!state.watchKey.isEmpty());
        // The 403 answers read 2. The service is scripted to succeed again right after it, so the
        // count staying at 2 shows that the client itself holds back and not that the service
        // refuses once more.
        t.refuseSnapshot(403);
        t.f.clock->advance(3'000);
        QTRY_COMPARE(reads(), 2);
        QTRY_VERIFY(!state.loading);
        t.scriptSnapshot(t.snapshot());
        // The refusal is remembered: the next read never leaves the client.
        t.f.clock->advance(3'000);
        QTest::qWait(50);
        QCOMPARE(reads(), 2);

        in.active = false;
        dock->setInputs(in);
        QVERIFY(state.watchKey.isEmpty());
        QVERIFY(!state.streamConnected);
        // Going inactive drops the subscription but keeps the chosen symbol, so the dock does not
        // have to choose again when it comes back.
        QCOMPARE(state.symbol, TradingFixture::symbol);
        t.f.clock->advance(3'000);
        QTest::qWait(50);
        QCOMPARE(reads(), 2);

        in.active = true;
        dock->setInputs(in);
        // The subscription is back before setInputs() returns, while the read waits for the next 3
        // s step. Its success also clears the message that the refusal left behind.
        QVERIFY(!state.watchKey.isEmpty());
        t.f.clock->advance(3'000);
        QTRY_COMPARE(reads(), 3);
        QTRY_VERIFY(!state.loading);
        QVERIFY(state.loadMessage.isEmpty());
    }

    // With one-tap on, a side sends "quick" confirmed at once and no review shows.
    void oneTap()
    {
        Json snapshot = t.snapshot();
        snapshot["manual"]["instantEnabled"] = true;
        t.scriptSnapshot(snapshot);
        t.queue("quick", TradingFixture::orderReply(TradingFixture::order("q-1", "filled")));
        ChartTradeDockState& state = open(inputs());
        QVERIFY(press("dock-sell"));
        const QList<Json> posted = t.postedCommands();
        // Exactly one command goes out: no preview precedes the order, so this press alone places
        // it.
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted[0]["action"], Json("quick"));
        QCOMPARE(posted[0]["confirm"], Json(true));
        QCOMPARE(posted[0]["input"]["side"], Json("sell"));
        QVERIFY(state.review.empty());
        QVERIFY(!find(QStringLiteral("dock-review"))->isVisibleTo(dock.get()));
        QVERIFY(state.tradeMessage.startsWith(QStringLiteral("Order accepted by the broker.")));
        QCOMPARE(text(QStringLiteral("dock-status")), state.tradeMessage);
    }

    // A Buy take-profit below the bid blocks Buy only, with its line and a
    // shortcut to the settings; pressing Buy only shows the sentence.
    void takeProfitLines()
    {
        t.scriptSnapshot(t.snapshot());
        ChartTradeDockState& state = open(inputs(TradingFixture::instrument, Json{{"buyTargetPrice", 2300}}));
        const QString error = state.targetError(QStringLiteral("buy"));
        QVERIFY(!error.isEmpty());
        QVERIFY(state.targetError(QStringLiteral("sell")).isEmpty());
        QVERIFY(find(QStringLiteral("dock-buy-target-error"))->isVisibleTo(dock.get()));
        QVERIFY(!find(QStringLiteral("dock-sell-target-error"))->isVisibleTo(dock.get()));
        QCOMPARE(text(QStringLiteral("dock-buy-target-error-text")), QStringLiteral("Buy: ") + error);
        QVERIFY(!find<QPushButton>(QStringLiteral("dock-buy"))->isEnabled());
        QVERIFY(find<QPushButton>(QStringLiteral("dock-sell"))->isEnabled());

        auto* edit = find<QPushButton>(QStringLiteral("dock-buy-protection"));
        QCOMPARE(edit->text(), QStringLiteral("Edit Buy protection"));
        edit->click();
        QVERIFY(state.settingsOpen);
        QVERIFY(find(QStringLiteral("dock-settings"))->isVisibleTo(dock.get()));

        // Goes past the disabled Buy button to check that the state refuses by itself. The
        // sentence shown is the plain error, without the "Buy: " that the line in the dock puts in
        // front, and nothing is posted.
        velk::testing::awaitTask(state._trade(QStringLiteral("buy")));
        QCOMPARE(state.tradeMessage, error);
        QVERIFY(t.postedCommands().isEmpty());

        // Risk sizing sends no take-profit, so there is nothing to refuse.
        state.setRiskMode(QStringLiteral("percent"));
        QVERIFY(state.targetError(QStringLiteral("buy")).isEmpty());
        QVERIFY(!find(QStringLiteral("dock-buy-target-error"))->isVisibleTo(dock.get()));
    }

    // The first five positions of the snapshot, with shortcuts only for a
    // position that has an identifier and while no order is open.
    void positionShortcuts()
    {
        Json snapshot = t.snapshot();
        // Six positions, of which indices 0 to 4 get a row and index 5 does not. Index 1 has no
        // identifier, so the order could not name its position and both of its shortcuts stay
        // disabled.
        snapshot["positions"] = Json::array({dockTestPosition("1"), dockTestPosition(nullptr), dockTestPosition("3"),
                                             dockTestPosition("4"), dockTestPosition("5"), dockTestPosition("6")});
        t.scriptSnapshot(snapshot);
        open(inputs());
        QVERIFY(find(QStringLiteral("dock-position-4")));
        QVERIFY(!find(QStringLiteral("dock-position-5")));
        QWidget* first = find(QStringLiteral("dock-position-0"));
        QWidget* second = find(QStringLiteral("dock-position-1"));
        // The rows reuse the same object names for their parts, so a part must be looked up inside
        // its row; a search from the dock could return that of another row.
        QCOMPARE(first->findChild<QLabel*>(QStringLiteral("dock-position-line"))->text(),
                 QStringLiteral("XAUUSD · buy · 0.5 lots"));
        QVERIFY(first->findChild<QPushButton*>(QStringLiteral("dock-position-modify"))->isEnabled());
        QVERIFY(!second->findChild<QPushButton*>(QStringLiteral("dock-position-modify"))->isEnabled());
        QVERIFY(!second->findChild<QPushButton*>(QStringLiteral("dock-position-close"))->isEnabled());

        first->findChild<QPushButton*>(QStringLiteral("dock-position-modify"))->click();
        velk::ui::NativeTradeTicket* ticket = nullptr;
        // The assignment inside the condition is repeated until the sheet is visible, and it
        // leaves the found ticket in the variable for the checks below.
        QTRY_VERIFY((ticket = dockTestSheetTicket()));
        QCOMPARE(ticket->state().inputs().action, QStringLiteral("modify"));
        QCOMPARE(ticket->state().inputs().login, QString::fromStdString(TradingFixture::login));
        QCOMPARE((*ticket->state().inputs().position)["identifier"], Json("1"));
        velk::ui::chart_tools::sheetOf(ticket)->closeButton()->click();
        QTRY_VERIFY(!dockTestSheetTicket());

        // An order of the account in flight disables every shortcut.
        snapshot["history"] = Json::array({TradingFixture::order("o-2", "submitted")});
        t.scriptSnapshot(snapshot);
        t.f.clock->advance(3'000);
        QTRY_VERIFY(dock->state().orderInFlight());
        // The row is looked up again on every try and not through `first`, so the check does not
        // depend on that widget outliving the new snapshot.
        QTRY_VERIFY(!find(QStringLiteral("dock-position-0"))
                         ->findChild<QPushButton*>(QStringLiteral("dock-position-close"))
                         ->isEnabled());
        QCOMPARE(t.postedCommands().size(), 0);
    }

    // The sample workspace never reads or subscribes: it hands the sample's
    // own book, the open positions of the dock's market and the month's
    // closed trades that its Positions and History pages show, once per
    // market, and asks the service for nothing.
    void sampleWorkspace()
    {
        t.f.store->startPreview();
        QVERIFY(t.f.store->preview());
        // Taken after the preview has started, so requests from before do not count. Every later
        // comparison with it shows that the dock itself asked for nothing.
        const qsizetype requestsBefore = t.f.fake.requests().size();
        // There is no read to wait for in the sample workspace, so settling is switched off.
        ChartTradeDockState& state = open(inputs(), false);
        QTest::qWait(50);
        t.f.clock->advance(3'000);
        t.f.clock->advance(3'000);
        QTest::qWait(50);
        QCOMPARE(t.f.fake.requests().size(), requestsBefore);
        QVERIFY(state.watchKey.isEmpty());
        QCOMPARE(text(QStringLiteral("dock-status")), QStringLiteral("Sample mode · Sign in to trade"));
        QVERIFY(!find<QPushButton>(QStringLiteral("dock-buy"))->isEnabled());
        QCOMPARE(text(QStringLiteral("dock-title")), QStringLiteral("Quick trade"));

        // Handed once, though the dock polled twice more.
        QCOMPARE(positions.size(), 1);
        QCOMPARE(positions[0].size(), std::size_t(1));
        const Json& open = positions[0][0];
        QCOMPARE(open["ticket"], Json("preview-open"));
        QCOMPARE(open["symbol"], Json("XAUUSD"));
        QCOMPARE(open["currency"], Json("USD"));
        QCOMPARE(open["chartInstrument"], Json("XAU_USD"));
        QCOMPARE(closedTrades.size(), 1);
        QCOMPARE(closedTrades[0].size(), std::size_t(12));
        // The copy comes from the store's own history resource. Comparing tickets index by index
        // shows that the dock hands over the same trades in the same order.
        const Json historyReply = *t.f.store->resource(t.f.store->historyKey())->data;
        for (std::size_t i = 0; i < 12; ++i) {
            QCOMPARE(closedTrades[0][i]["ticket"], historyReply["trades"][i]["ticket"]);
            QCOMPARE(closedTrades[0][i]["currency"], Json("USD"));
        }

        // Another market holds no open position of the sample; its trades stay.
        dock->setInputs(inputs(QStringLiteral("EUR_USD")));
        // The new market brings a second call for closed trades. The open position was for
        // XAU_USD, so the list for EUR_USD is empty, while the twelve trades are not filtered by
        // market.
        QTRY_COMPARE(closedTrades.size(), 2);
        QVERIFY(positions.last().empty());
        QCOMPARE(closedTrades.last().size(), std::size_t(12));
        QCOMPARE(t.f.fake.requests().size(), requestsBefore);
    }

    // The header's drag area hands the pointer to the drag callbacks, and
    // only when a move callback is given.
    void drag_data()
    {
        QTest::addColumn<bool>("movable");
        QTest::newRow("movable panel") << true;
        QTest::newRow("docked") << false;
    }
    void drag()
    {
        QFETCH(bool, movable);
        t.scriptSnapshot(t.snapshot());
        QList<QPair<QString, QPointF>> steps;
        NativeChartTradeDockInputs in = inputs();
        // Start and finish are set in both rows and only move differs. The empty list in the
        // docked row thus shows that a missing move callback switches off the whole drag, not just
        // its middle step.
        in.start = [&steps](QPointF at) { steps.append({QStringLiteral("start"), at}); };
        in.finish = [&steps](QPointF at) { steps.append({QStringLiteral("finish"), at}); };
        if (movable) {
            in.move = [&steps](QPointF at) { steps.append({QStringLiteral("move"), at}); };
        }
        open(in);
        QWidget* handle = find(QStringLiteral("quick-trade-drag-handle"));
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint(30, 12));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(30, 12));
        if (!movable) {
            QVERIFY(steps.isEmpty());
            return;
        }
        QCOMPARE(steps.size(), 3);
        QCOMPARE(steps[0].first, QStringLiteral("start"));
        QCOMPARE(steps[1].first, QStringLiteral("move"));
        QCOMPARE(steps[2].first, QStringLiteral("finish"));
        // Only the difference is compared, so the test holds in whatever coordinates the positions
        // are given, as long as start and move share them.
        QCOMPARE(steps[1].second - steps[0].second, QPointF(30, 12));
    }

    // A money command whose answer is lost leaves the outcome open: the dock
    // says so, as the full ticket does, and sends nothing more; a refusal of
    // the service shows its own sentence.
    void lostAnswer_data()
    {
        // A 502 does not tell whether the broker got the order, so both ways of sending must warn
        // of an unknown outcome. A 422 is a definite refusal, so its own text is shown.
        QTest::addColumn<bool>("oneTap");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("shown");
        const QString unknown = QStringLiteral("Outcome needs verification. Check MT5 before another order.");
        QTest::newRow("submit, bad gateway") << false << 502 << unknown;
        QTest::newRow("one-tap, bad gateway") << true << 502 << unknown;
        QTest::newRow("submit, refused") << false << 422 << QStringLiteral("Market closed");
    }
    void lostAnswer()
    {
        QFETCH(bool, oneTap);
        QFETCH(int, status);
        QFETCH(QString, shown);
        Json snapshot = t.snapshot();
        snapshot["manual"]["instantEnabled"] = oneTap;
        t.scriptSnapshot(snapshot);
        // Queued in both rows, though with one-tap on the dock goes straight to "quick" and never
        // asks for it.
        t.queue("preview", TradingFixture::orderReply(dockTestSendableReview("sell")));
        t.queue(oneTap ? "quick" : "submit", Json{{"error", status == 502 ? "Bad gateway" : "Market closed"}}, status);
        ChartTradeDockState& state = open(inputs());
        QVERIFY(press("dock-sell"));
        if (!oneTap) {
            QVERIFY(press("dock-confirm"));
        }
        // Counts only the commands that can place an order. In the review rows a preview was
        // posted as well, and it must not hide or imitate a second send.
        const auto sends = [this] {
            int count = 0;
            for (const Json& body : t.postedCommands()) {
                count += body["action"] == "submit" || body["action"] == "quick";
            }
            return count;
        };
        QCOMPARE(sends(), 1);
        QCOMPARE(state.statusText(), shown);
        QCOMPARE(text(QStringLiteral("dock-status")), shown);
        // Nothing is sent again by itself.
        for (int second = 0; second < 4; ++second) {
            t.f.clock->advance(1'000);
            QTest::qWait(10);
        }
        QCOMPARE(sends(), 1);
    }

    // The status line follows the order it told of: an open outcome stays
    // through edits of the form until a read shows the order settled; then
    // the broker's word shows, and the next edit gives the line back to the form.
    void statusFollowsOrder()
    {
        t.scriptSnapshot(t.snapshot());
        t.queue("preview", TradingFixture::orderReply(dockTestSendableReview("buy")));
        t.queue("submit", Json{{"error", "Bad gateway"}}, 502);
        ChartTradeDockState& state = open(inputs());
        QVERIFY(press("dock-buy"));
        QVERIFY(press("dock-confirm"));
        const QString unknown = QStringLiteral("Outcome needs verification. Check MT5 before another order.");
        QCOMPARE(state.statusText(), unknown);

        // The service lists the order as submitted: still open, trading locked.
        Json snapshot = t.snapshot();
        // The listed order has the id of the confirmed review, and this match lets the dock tie
        // the open outcome to the order in the history.
        snapshot["history"] = Json::array({TradingFixture::order(dockTestReviewId, "submitted")});
        t.scriptSnapshot(snapshot);
        const int before = reads();
        t.f.clock->advance(3'000);
        QTRY_VERIFY(reads() > before && !state.loading);
        QVERIFY(state.orderInFlight());
        QVERIFY(!find<QPushButton>(QStringLiteral("dock-buy"))->isEnabled());
        // A size of 0 would normally give "Enter a valid trade size". That the warning stays shows
        // that an edit does not hide an order whose outcome is still open.
        state.setSizeText(QStringLiteral("0"));
        QCOMPARE(state.statusText(), unknown);

        // It filled at the broker.
        Json filled = TradingFixture::order(dockTestReviewId, "filled", "send", 2);
        // This text becomes the status line, so the member reads the broker's own result instead
        // of the earlier warning.
        filled["result"]["message"] = "Filled 0.5 lots at 2350.2";
        snapshot = t.snapshot();
        snapshot["history"] = Json::array({filled});
        t.scriptSnapshot(snapshot);
        t.f.clock->advance(3'000);
        QTRY_COMPARE(state.statusText(), QStringLiteral("Filled 0.5 lots at 2350.2"));
        QCOMPARE(text(QStringLiteral("dock-status")), QStringLiteral("Filled 0.5 lots at 2350.2"));

        // The member types again: the line is the form's.
        state.setSizeText(QStringLiteral("abc"));
        QCOMPARE(state.statusText(), QStringLiteral("Enter a valid trade size"));
        state.setSizeText(QStringLiteral("0.2"));
        QCOMPARE(state.statusText(), QStringLiteral("XAUUSD · live · review on"));
    }

    // The ticket sheet opened from the dock starts on the dock's sizing, not on 1 lot.
    void ticketSheetSize_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("stop");
        QTest::newRow("lots") << "lots" << "0.03" << "";
        QTest::newRow("risk percent") << "percent" << "0.5" << "150";
    }
    void ticketSheetSize()
    {
        QFETCH(QString, mode);
        QFETCH(QString, size);
        QFETCH(QString, stop);
        Json snapshot = t.snapshot();
        // With manual trading not enabled the dock offers its setup button, which is the way to
        // the ticket sheet in this test.
        snapshot["manual"]["enabled"] = false;
        t.scriptSnapshot(snapshot);
        ChartTradeDockState& state = open(inputs());
        // The mode again comes before the size, which it would otherwise replace with a default.
        state.setRiskMode(mode);
        state.setSizeText(size);
        state.setStopDistanceText(stop);
        auto* setup = find<QPushButton>(QStringLiteral("dock-setup"));
        QVERIFY(setup && setup->isVisibleTo(dock.get()));
        setup->click();
        velk::ui::NativeTradeTicket* ticket = nullptr;
        QTRY_VERIFY((ticket = dockTestSheetTicket()));
        QCOMPARE(ticket->state()._riskMode, mode);
        QCOMPARE(ticket->state()._size.text(), size);
        QCOMPARE(ticket->state()._stop.text(), stop);
        velk::ui::chart_tools::sheetOf(ticket)->closeButton()->click();
        QTRY_VERIFY(!dockTestSheetTicket());
    }

    // "Limit & Stop orders" pushes the pending orders page on the navigator,
    // and only while access is ready and enabled.
    void pendingOrdersPage_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("access enabled") << true;
        QTest::newRow("access not enabled") << false;
    }
    void pendingOrdersPage()
    {
        QFETCH(bool, enabled);
        Json snapshot = t.snapshot();
        snapshot["manual"]["enabled"] = enabled;
        t.scriptSnapshot(snapshot);
        host = std::make_unique<QWidget>();
        host->resize(900, 700);
        auto* navigator = new velk::ui::Navigator(host.get());
        navigator->setAnimationsEnabled(false);
        navigator->resize(900, 700);
        auto* page = new QWidget();
        navigator->setHome(page);
        // Built here and not with open(), because the dock needs a parent: the inputs name no
        // navigator, and its place under this page is what ties it to the one above.
        dock = std::make_unique<NativeChartTradeDock>(inputs(), page);
        host->show();
        // The same settling condition that open() uses, which this test skips. The pending orders
        // button depends on the access data of the first snapshot.
        QTRY_VERIFY(reads() > 0 && !dock->state().loading);
        dock->state().setSettingsOpen(true);
        auto* pending = find<QPushButton>(QStringLiteral("dock-pending"));
        // Qt takes a single & in a button text as a shortcut mark, so the visible text doubles it
        // to show one. The accessible name is not read that way and keeps a single &.
        QCOMPARE(pending->text(), QStringLiteral("Limit && Stop orders"));
        QCOMPARE(pending->accessibleName(), QStringLiteral("Limit & Stop orders"));
        QCOMPARE(pending->isEnabled(), enabled);
        if (!enabled) {
            return;
        }
        pending->click();
        // The home page counts as depth 1, so the pushed page makes it 2 and pop() brings it back
        // to 1.
        QTRY_COMPARE(navigator->depth(), 2);
        // The orders widget may be the pushed page itself or sit somewhere inside it; findChild()
        // looks only at descendants, so the page is checked separately.
        QVERIFY(navigator->top()->page()->findChild<velk::ui::NativePendingOrders*>()
                || qobject_cast<velk::ui::NativePendingOrders*>(navigator->top()->page()));
        navigator->pop();
        QTRY_COMPARE(navigator->depth(), 1);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the code moc generates for it has to be included
// below, after the class is complete; without it the program would not link.
VELK_TEST_MAIN(TestChartTradeDock)

#include "test_chart_trade_dock.moc"
