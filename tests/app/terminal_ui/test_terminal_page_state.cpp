/*
 * Tests the terminal page's state without its widgets: when it loads the book and the chart, how
 * refusals, the live stream and a held request change the pace of refreshes, and what makes it
 * drop or turn down work. A desk joins the state to a scripted account whose device clock and
 * lifecycle are moved by hand. A typical test scripts the service, opens the state, and then
 * alternates between advancing the clock, which starts the requests that are due, and waiting for
 * settled(), because replies come in through the event loop. The service's request log then shows
 * how many loads really took place.
 */
#include "app/terminal_ui/terminal_page_state.h"
#include "tests/support/terminal_account.h"
#include "tests/support/test_main.h"

#include <QSignalSpy>
#include <QtTest>


using velk::Json;
using velk::app::AccountCatalog;
using velk::app::TerminalPageInputs;
using velk::app::TerminalPageServices;
using velk::app::TerminalPageState;
using velk::app::TradeIntent;
using velk::app::VelkAccount;
using velk::platform::AppLifecycle;
using velk::testing::FakeService;
using velk::testing::FakeSocket;
using velk::testing::RecordedRequest;
using velk::testing::TerminalAccount;

// Each book load reads this path once, so counting its GETs counts the loads.
const QString tradingPath = QStringLiteral("/api/trading");
// GET returns the presets that seed the chart and POST returns a chart, so the two methods are
// counted apart.
const QString chartPath = QStringLiteral("/api/mobile/chart");
const QString reviewId = QStringLiteral("5b7e1c2d-3e4f-4a5b-9c6d-7e8f9a0b1c2d");

// The account, the page state over it on the account's manual clock, and the
// lifecycle both of them follow.
struct StateDesk {
    TerminalAccount account;
    std::unique_ptr<TerminalPageState> state;

    explicit StateDesk(FakeService& fake) : account(fake) {}
    // The state holds pointers to the account's lifecycle and device, so it has to go before the
    // account does.
    ~StateDesk() { state.reset(); }

    AppLifecycle& lifecycle() { return account.service.lifecycle; }
    FakeService& fake() { return account.service.fake; }
    TerminalPageInputs inputs(std::optional<VelkAccount> chosen = std::nullopt, std::optional<AccountCatalog> catalog = std::nullopt)
    {
        return TerminalPageInputs{account.session(), catalog.value_or(account.catalog()),
                                  chosen.value_or(account.rig().account), {}, {}};
    }
    // Kept apart from the constructor so that a test can script refusals, delays and preferences
    // before the first request goes out.
    void open()
    {
        state = std::make_unique<TerminalPageState>(account.api(), inputs(),
                                                    TerminalPageServices{&lifecycle(), &account.rig().device});
    }
    bool settled() const { return !state->bookLoading() && !state->chartLoading(); }
    // Opens and waits for the first snapshot and the live stream.
    bool openLoaded()
    {
        open();
        // Runs the event loop while it polls and gives up after 5 seconds of real time. The
        // callers wrap it in QVERIFY, since false means that the snapshot, a load or the stream is
        // still missing.
        return QTest::qWaitFor([this] { return state->terminalState() && settled() && account.stream(); }, 5000);
    }
    int count(const QString& path, const QByteArray& method = "GET") const
    {
        int found = 0;
        for (const RecordedRequest& request : account.service.fake.requestsTo(path)) {
            found += request.method == method ? 1 : 0;
        }
        return found;
    }
    QList<Json> chartBodies() const
    {
        QList<Json> bodies;
        for (const RecordedRequest& request : account.service.fake.requestsTo(chartPath)) {
            if (request.method == "POST") {
                bodies.append(velk::models::decodeJson(request.body));
            }
        }
        return bodies;
    }
    // Timers that fall due fire within this call, so their signals can be counted right after it.
    // Replies to the requests they start still need the event loop.
    void advance(qint64 ms) { account.rig().device.advance(ms); }
    // The review fixture as the service lists it, awaiting confirmation.
    Json review(const char* status = "preview")
    {
        Json request = velk::testing::terminalFixture(QStringLiteral("review"));
        request["status"] = status;
        // The expiry is counted from the service's time and lies far beyond the few seconds that
        // the tests using it advance, so the request does not run out on the way.
        request["expiresAt"] = account.serviceNow() + 600'000;
        return request;
    }
    TradeIntent intent(const char* status = "preview")
    {
        // Needs a loaded snapshot, because the request is parsed against the current terminal
        // state; before one has arrived there is nothing to dereference.
        return TradeIntent::parse(review(status), *state->terminalState(), reviewId);
    }
};

class TerminalPageStateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> _fake;

private Q_SLOTS:
    void init()
    {
        _fake = std::make_unique<FakeService>();
        QVERIFY(_fake->start());
    }

    void cleanup() { _fake.reset(); }

    void startsOnGoldM1WithTheInitialFields()
    {
        StateDesk desk(*_fake);
        desk.open();
        TerminalPageState& state = *desk.state;
        QCOMPARE(state.market(), QStringLiteral("XAU_USD"));
        QCOMPARE(state.timeframe(), QStringLiteral("M1"));
        QCOMPARE(state.lots(), QStringLiteral("0.01"));
        QCOMPARE(state.takeProfitMultiple(), QStringLiteral("2"));
        QCOMPARE(state.executionAllowance(), QStringLiteral("20"));
        QCOMPARE(state.visibleBars(), 90.0);
        QCOMPARE(state.tabIndex(), 0);
        QVERIFY(state.active() && !state.busy() && !state.pending() && !state.connected());
        // Gold and the yen pair are given 3 decimals, the other two markets 5.
        QCOMPARE(velk::app::terminalPrecision(QStringLiteral("XAU_USD")), 3);
        QCOMPARE(velk::app::terminalPrecision(QStringLiteral("USD_JPY")), 3);
        QCOMPARE(velk::app::terminalPrecision(QStringLiteral("EUR_USD")), 5);
        QCOMPARE(velk::app::terminalPrecision(QStringLiteral("GBP_USD")), 5);
        QTRY_VERIFY(state.terminalState() && state.frame() && desk.settled());
        QCOMPARE(state.chartDelay(), std::optional<qint64>(60'000));
    }

    void theSeedIsMergedIntoEveryChartBody()
    {
        StateDesk desk(*_fake);
        // Saves just one quenzar setting, to show a merge within the key: the body below has
        // length 50 from here and still carries ema from the presets.
        desk.account.preferences = Json{{"quenzar", {{"length", 50}}}};
        desk.open();
        QTRY_VERIFY(desk.state->frame() && desk.settled());
        QList<Json> bodies = desk.chartBodies();
        QCOMPARE(bodies.size(), 1);
        std::vector<std::string> keys;
        for (auto item = bodies[0].begin(); item != bodies[0].end(); ++item) {
            keys.push_back(item.key());
        }
        // The order of the keys is compared too, which works because Json keeps them in insertion
        // order.
        QCOMPARE(keys, (std::vector<std::string>{"instrument", "timeframe", "theme", "quenzarEnabled",
                                                 "tolvernEnabled", "quenzar", "tolvern", "strategy"}));
        QCOMPARE(bodies[0]["instrument"], Json("XAU_USD"));
        QCOMPARE(bodies[0]["timeframe"], Json("M1"));
        QCOMPARE(bodies[0]["theme"], Json("light"));
        QCOMPARE(bodies[0]["quenzar"], (Json{{"ema", true}, {"length", 50}}));
        QCOMPARE(bodies[0]["tolvern"], desk.account.chartDefaults["tolvern"]);
        QCOMPARE(bodies[0]["quenzarEnabled"], Json(true));

        desk.state->setIndicatorShown(true, false);
        (void)desk.state->changeFrame(QStringLiteral("M5"));
        // The old chart goes as soon as the frame changes, before the new one arrives. The
        // indicator switch made just before travels in the same body, so both changes cost one
        // fetch.
        QVERIFY(!desk.state->frame());
        QTRY_COMPARE(desk.chartBodies().size(), 2);
        bodies = desk.chartBodies();
        QCOMPARE(bodies[1]["timeframe"], Json("M5"));
        QCOMPARE(bodies[1]["quenzarEnabled"], Json(false));
        QCOMPARE(bodies[1]["tolvernEnabled"], Json(true));
        QTRY_VERIFY(desk.state->frame() && desk.settled());
        // The chart is fetched once more only when its timer comes round.
        desk.advance(59'999);
        // One millisecond short of the minute nothing may be sent; the next advance completes it.
        QCOMPARE(desk.chartBodies().size(), 2);
        desk.advance(1);
        QTRY_COMPARE(desk.chartBodies().size(), 3);
    }

    void aSeedThatCannotBeUsedLeavesAChartErrorAndNoChart_data()
    {
        QTest::addColumn<Json>("preferences");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a saved tolvern that is text") << Json{{"tolvern", "x"}} << false;
        QTest::newRow("preferences that are not a map") << Json::array() << false;
        QTest::newRow("the chart presets refused") << Json() << true;
    }

    void aSeedThatCannotBeUsedLeavesAChartErrorAndNoChart()
    {
        QFETCH(Json, preferences);
        QFETCH(bool, refused);
        StateDesk desk(*_fake);
        desk.account.preferences = preferences;
        if (refused) {
            desk.account.refuse(chartPath, 500, QStringLiteral("Charts are resting."));
        }
        desk.open();
        QTRY_VERIFY(desk.state->terminalState() && desk.settled());
        QVERIFY(desk.state->chartError());
        QVERIFY(!desk.state->chartError()->trimmed().isEmpty());
        QVERIFY(!desk.state->seed());
        QVERIFY(!desk.state->chartDelay());
        desk.account.allow(chartPath);
        // Neither a minute passing nor a new timeframe retries the seed, even though the service
        // would now answer.
        desk.advance(60'000);
        QTRY_VERIFY(desk.settled());
        (void)desk.state->changeFrame(QStringLiteral("H1"));
        QTest::qWait(50);
        QCOMPARE(desk.chartBodies().size(), 0);
        QCOMPARE(desk.count(chartPath), 1);
    }

    void theGoldStopDefaultFollowsTheFirstSnapshot_data()
    {
        QTest::addColumn<QString>("market");
        QTest::addColumn<double>("point");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stop");
        // For gold the default is 10 divided by the point: 10 / 0.1 = 100, 10 / 0.003 = 3333.3,
        // shown as 3333, and 10 / 0.01 = 1000.
        QTest::newRow("gold, point 0.1") << QStringLiteral("XAU_USD") << 0.1 << QString() << QStringLiteral("100");
        QTest::newRow("gold, point 0.003") << QStringLiteral("XAU_USD") << 0.003 << QString() << QStringLiteral("3333");
        QTest::newRow("gold, point 0.01") << QStringLiteral("XAU_USD") << 0.01 << QString() << QStringLiteral("1000");
        // A distance typed before the snapshot wins over the computed 100.
        QTest::newRow("gold, typed first") << QStringLiteral("XAU_USD") << 0.1 << QStringLiteral("4000")
                                           << QStringLiteral("4000");
        // The pound keeps the starting 5000; the gold rule would have made it 100.
        QTest::newRow("pound") << QStringLiteral("GBP_USD") << 0.1 << QString() << QStringLiteral("5000");
    }

    void theGoldStopDefaultFollowsTheFirstSnapshot()
    {
        QFETCH(QString, market);
        QFETCH(double, point);
        QFETCH(QString, typed);
        QFETCH(QString, stop);
        StateDesk desk(*_fake);
        // The point is written into the script as a bare number, so the row with 0.003 applies
        // [["trading", "/terms/point", 0.003]].
        desk.account.rig().apply(QStringLiteral(R"([["trading", "/terms/point", %1]])").arg(point));
        desk.account.points.insert(market, point);
        if (market != u"XAU_USD") {
            // No gold snapshot arrives before the market changes.
            desk.account.refuse(tradingPath, 503);
        }
        desk.open();
        if (!typed.isEmpty()) {
            // Runs before the event loop gets a turn, so the typed value is in place when the
            // first snapshot arrives.
            desk.state->setStopDistance(typed);
        }
        if (market != u"XAU_USD") {
            // The refusal must have been handled before the path is allowed again, or a gold
            // snapshot could come through and set the stop.
            QTRY_VERIFY(desk.state->bookError() && desk.settled());
            desk.account.allow(tradingPath);
            (void)desk.state->changeMarket(market);
        }
        QTRY_VERIFY(desk.state->terminalState() && desk.settled());
        QCOMPARE(desk.state->market(), market);
        QCOMPARE(desk.state->stopDistance(), stop);
        // Only the first snapshot of a market sets it.
        desk.state->setStopDistance(QStringLiteral("5000"));
        desk.advance(5'000);
        QTRY_VERIFY(desk.count(tradingPath) >= 2 && desk.settled());
        QCOMPARE(desk.state->stopDistance(), QStringLiteral("5000"));
    }

    void aRefusalSlowsTheRefreshUntilALoadSucceeds()
    {
        StateDesk desk(*_fake);
        desk.account.refuse(tradingPath, 403, QStringLiteral("This account is not yours to trade."));
        desk.open();
        QTRY_VERIFY(desk.state->bookError() && desk.settled());
        QVERIFY(desk.state->refused());
        QVERIFY(!desk.state->terminalState());
        // A 403 counts as a refusal and stretches the pace from 5 seconds to a minute.
        QCOMPARE(desk.state->refreshDelay(), std::optional<qint64>(60'000));
        QVERIFY(!desk.state->bookError()->isEmpty());
        const int first = desk.count(tradingPath);

        desk.advance(59'999);
        QTest::qWait(20);
        QCOMPARE(desk.count(tradingPath), first);
        desk.account.allow(tradingPath);
        desk.advance(1);
        QTRY_VERIFY(desk.state->terminalState() && desk.settled());
        QVERIFY(!desk.state->refused() && !desk.state->bookError());
        // Not connected yet: every 5 s.
        QCOMPARE(desk.state->refreshDelay(), std::optional<qint64>(5'000));

        // A failure of another kind keeps the snapshot and the quick pace.
        desk.account.refuse(tradingPath, 500, QStringLiteral("Try later."));
        desk.advance(5'000);
        // The first of the two extra reads was the successful one a minute in, the second is this
        // failure.
        QTRY_VERIFY(desk.count(tradingPath) == first + 2 && desk.settled());
        // A 500 is not a refusal: the last snapshot stays available next to the error.
        QVERIFY(desk.state->terminalState() && desk.state->bookError() && !desk.state->refused());
        QCOMPARE(desk.state->refreshDelay(), std::optional<qint64>(5'000));
    }

    void theLiveStreamSetsThePaceOfRefreshes()
    {
        StateDesk desk(*_fake);
        QVERIFY(desk.openLoaded());
        QCOMPARE(desk.state->refreshDelay(), std::optional<qint64>(5'000));
        FakeSocket* stream = desk.account.stream();
        desk.account.push(stream, desk.account.quoteFrame());
        QTRY_VERIFY(desk.state->connected());
        QCOMPARE(desk.state->liveQuote().value("bid", Json()), Json(2651.05));

        desk.advance(5'000);
        QTRY_VERIFY(desk.count(tradingPath) == 2 && desk.settled());
        // This load ended while quotes were coming in, so the next one is due after 15 seconds
        // instead of 5.
        QCOMPARE(desk.state->refreshDelay(), std::optional<qint64>(15'000));

        // The client closes the view: the subscription ends.
        desk.account.api().closeView();
        QTRY_VERIFY(!desk.state->connected());
        // Advances the whole 15 seconds armed while connected; the load it starts then goes back
        // to 5.
        desk.advance(15'000);
        QTRY_VERIFY(desk.count(tradingPath) == 3 && desk.settled());
        QCOMPARE(desk.state->refreshDelay(), std::optional<qint64>(5'000));
        // After that load a subscription is in place again, so live quotes can resume.
        QVERIFY(desk.state->hasSubscription());
    }

    void aHeldRequestIsFollowedEverySecondOnlyOnceSubmitted()
    {
        StateDesk desk(*_fake);
        // A record such as an earlier session would leave behind. With it in the journal and the
        // matching request in the history, the first load takes the request up again.
        const Json record{{"id", reviewId.toStdString()},
                          {"generation", desk.account.rig().trading["generation"]},
                          {"createdAt", desk.account.serviceNow()},
                          {"stage", "submit"}};
        velk::testing::awaitTask(
            desk.account.api().journal().write(QStringLiteral("m1"), desk.account.rig().account.id(), record));
        desk.account.rig().trading["history"].push_back(desk.review());
        QVERIFY(desk.openLoaded());
        QVERIFY(desk.state->intent());
        QVERIFY(desk.state->intent()->reviewed(desk.state->clock()));
        QVERIFY(desk.state->pending());
        // A request still awaiting confirmation keeps the ordinary pace; being held is not enough
        // for the faster one.
        QCOMPARE(desk.state->refreshDelay(), std::optional<qint64>(5'000));

        // Refers to the rig's own entry, so edits show up in the next read. Adding to the history
        // could move the entries and invalidate the reference.
        Json& listed = desk.account.rig().trading["history"].back();
        listed["status"] = "submitted";
        listed["phase"] = "send";
        desk.advance(5'000);
        QTRY_VERIFY(desk.count(tradingPath) == 2 && desk.settled());
        QCOMPARE(desk.state->intent()->status(), QStringLiteral("submitted"));
        QCOMPARE(desk.state->refreshDelay(), std::optional<qint64>(1'000));
        desk.advance(1'000);
        QTRY_VERIFY(desk.count(tradingPath) == 3 && desk.settled());

        // Filled: the final request stays on the ticket and the pace drops.
        listed["status"] = "filled";
        desk.advance(1'000);
        QTRY_VERIFY(desk.count(tradingPath) == 4 && desk.settled());
        QCOMPARE(desk.state->intent()->status(), QStringLiteral("filled"));
        QVERIFY(!desk.state->pending());
        QCOMPARE(desk.state->refreshDelay(), std::optional<qint64>(5'000));
    }

    void liveQuotesOfAnotherEngineSymbolOrClockChangeNothing()
    {
        StateDesk desk(*_fake);
        QVERIFY(desk.openLoaded());
        FakeSocket* stream = desk.account.stream();
        desk.account.push(stream, desk.account.quoteFrame());
        QTRY_VERIFY(desk.state->connected());
        // Collects the bid at every change, so a wrong quote is caught even if a later one
        // replaces it at once.
        QList<double> bids;
        QObject::connect(desk.state.get(), &TerminalPageState::changed, desk.state.get(), [&] {
            const Json& bid = desk.state->liveQuote().value("bid", Json());
            bids.append(bid.is_number() ? bid.get<double>() : 0);
        });

        // The first three altered frames each differ from a valid one in a single respect and
        // carry a bid of their own, so a 1, 2 or 3 in the list tells which frame slipped through.
        Json otherEngine = desk.account.quoteFrame(QStringLiteral("XAUUSDm"), std::nullopt,
                                                   QStringLiteral("0b8e4c2a-1d3f-4e5a-9b6c-7d8e9f0a1b2c"));
        otherEngine["market"]["quote"]["bid"] = 1.0;
        Json otherSymbol = desk.account.quoteFrame(QStringLiteral("XAUUSD"));
        otherSymbol["market"]["quote"]["bid"] = 2.0;
        Json numericTime = desk.account.quoteFrame(QStringLiteral("XAUUSDm"), Json(desk.account.serviceNow()));
        numericTime["market"]["quote"]["bid"] = 3.0;
        Json notAMap = desk.account.quoteFrame();
        notAMap["market"] = "XAUUSDm";
        for (const Json& frame : {otherEngine, otherSymbol, numericTime, notAMap}) {
            desk.account.push(stream, frame);
        }
        Json last = desk.account.quoteFrame();
        last["market"]["quote"]["bid"] = 2652.5;
        // Frames are handled in the order they were sent, so once 2652.5 shows, the four before it
        // have been dealt with.
        desk.account.push(stream, last);
        QTRY_COMPARE(desk.state->liveQuote().value("bid", Json()), Json(2652.5));
        QVERIFY(desk.state->connected());
        QVERIFY(!bids.contains(1.0) && !bids.contains(2.0) && !bids.contains(3.0));
    }

    void anExecutionOfTheHeldRequestStartsOneBookLoad()
    {
        StateDesk desk(*_fake);
        QVERIFY(desk.openLoaded());
        FakeSocket* stream = desk.account.stream();
        const Json listed = desk.review("submitted");

        // No request held: nothing to follow.
        desk.account.push(stream, desk.account.executionFrame(Json::array({listed})));
        QTest::qWait(100);
        QCOMPARE(desk.count(tradingPath), 1);

        desk.state->setIntent(desk.intent("submitted"));
        // The slow reply keeps the first load running while the later frames arrive, so the second
        // execution of the held request falls into it and must not start another.
        desk.account.delayMs.insert(tradingPath, 300);
        // Another request's execution, another engine's, then the held one twice.
        Json other = listed;
        other["id"] = "7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
        desk.account.push(stream, desk.account.executionFrame(Json::array({other})));
        desk.account.push(stream, desk.account.executionFrame(Json::array({listed}),
                                                              QStringLiteral("0b8e4c2a-1d3f-4e5a-9b6c-7d8e9f0a1b2c")));
        desk.account.push(stream, desk.account.executionFrame(Json::array({listed})));
        desk.account.push(stream, desk.account.executionFrame(Json::array({other, listed})));
        QTRY_VERIFY(desk.state->bookLoading());
        QTRY_VERIFY(desk.settled());
        QTest::qWait(100);
        // One load from opening and one for the four frames together.
        QCOMPARE(desk.count(tradingPath), 2);
    }

    void leavingTheForegroundDropsALateSnapshotAndStopsEverything()
    {
        StateDesk desk(*_fake);
        QVERIFY(desk.openLoaded());
        QCOMPARE(desk.account.streamHandshakes(), 1);
        // Holds the reply back so that the state leaves the foreground while the load is still on
        // its way.
        desk.account.delayMs.insert(tradingPath, 300);
        // The late snapshot has no positions while the shown one has one, which tells them apart.
        desk.account.rig().trading["positions"] = Json::array();
        desk.advance(5'000);
        QTRY_VERIFY(desk.state->bookLoading() && desk.count(tradingPath) == 2);

        desk.lifecycle().setState(AppLifecycle::State::hidden);
        // These flags and delays are cleared by the time setState returns: hiding does not wait
        // for the running request.
        QVERIFY(!desk.state->active() && !desk.state->bookLoading() && !desk.state->chartLoading());
        QVERIFY(!desk.state->refreshDelay() && !desk.state->chartDelay());
        QVERIFY(!desk.state->hasSubscription());
        QTRY_VERIFY(!desk.account.stream());
        // Longer than the 300 ms delay, so the late reply has had time to arrive.
        QTest::qWait(500);
        // The late snapshot changed nothing and armed nothing.
        QCOMPARE(desk.state->terminalState()->trading().at("positions").size(), std::size_t(1));
        QVERIFY(!desk.state->refreshDelay() && !desk.state->bookLoading());
        const int requests = _fake->requestCount();
        // A minute is the longest pace these tests see, so a timer left running would fire here.
        desk.advance(60'000);
        QTest::qWait(50);
        QCOMPARE(_fake->requestCount(), requests);

        desk.account.delayMs.clear();
        desk.lifecycle().setState(AppLifecycle::State::resumed);
        QVERIFY(desk.state->active());
        // Resuming loads at once, without an advance of the clock, and the empty positions show
        // that the snapshot is new.
        QTRY_VERIFY(desk.state->terminalState()->trading().at("positions").empty() && desk.settled());
        // The stream was closed while hidden, so coming back takes a second handshake.
        QTRY_COMPARE(desk.account.streamHandshakes(), 2);
        QVERIFY(desk.state->refreshDelay() && desk.state->chartDelay());
    }

    void marketChangesAreRefusedWhileARequestIsOpen_data()
    {
        QTest::addColumn<QString>("hold");
        QTest::newRow("an open request") << QStringLiteral("intent");
        QTest::newRow("busy") << QStringLiteral("busy");
        QTest::newRow("pending") << QStringLiteral("pending");
    }

    void marketChangesAreRefusedWhileARequestIsOpen()
    {
        QFETCH(QString, hold);
        StateDesk desk(*_fake);
        QVERIFY(desk.openLoaded());
        if (hold == u"intent") {
            desk.state->setIntent(desk.intent("checking"));
        } else if (hold == u"busy") {
            desk.state->setBusy(true);
        } else {
            desk.state->setPending(true);
        }
        const int requests = _fake->requestCount();
        QSignalSpy changed(desk.state.get(), &TerminalPageState::changed);
        (void)desk.state->changeMarket(QStringLiteral("EUR_USD"));
        QCOMPARE(desk.state->market(), QStringLiteral("XAU_USD"));
        QVERIFY(desk.state->terminalState() && desk.state->frame());
        // A refused change is still announced, so that the page can put its market selector back
        // to the current market.
        QVERIFY(changed.size() >= 1);
        QTest::qWait(50);
        QCOMPARE(_fake->requestCount(), requests);

        // A final request does not hold the market.
        if (hold == u"intent") {
            desk.state->setIntent(desk.intent("filled"));
            (void)desk.state->changeMarket(QStringLiteral("EUR_USD"));
            QCOMPARE(desk.state->market(), QStringLiteral("EUR_USD"));
            // These are cleared within the call, before the new market has been read.
            QVERIFY(!desk.state->intent() && !desk.state->terminalState() && !desk.state->frame());
            QTRY_VERIFY(desk.state->terminalState() && desk.state->frame() && desk.settled());
            QCOMPARE(desk.state->terminalState()->symbol(), QStringLiteral("EURUSDm"));
            QCOMPARE(desk.chartBodies().last()["instrument"], Json("EUR_USD"));
        }
    }

    void anAccountChangeDuringABookLoadBootsForTheNewAccount()
    {
        StateDesk desk(*_fake);
        const VelkAccount other(QStringLiteral("acc-0000b1"), QStringLiteral("51234567"),
                                QStringLiteral("Exness-MT5Real8"), QStringLiteral("Exness"), true);
        const AccountCatalog both(QStringLiteral("m1"), {desk.account.rig().account, other});
        // The other account's trade engine reports like the first one's.
        Json& licences = desk.account.rig().bots["licenses"];
        licences[1]["remote"] = licences[2]["remote"];
        // The first account's answer will be a late 403, which must not count against the second
        // account.
        desk.account.refuse(tradingPath, 403);
        desk.account.delayMs.insert(tradingPath, 300);
        desk.state = std::make_unique<TerminalPageState>(
            desk.account.api(), desk.inputs(std::nullopt, both),
            TerminalPageServices{&desk.lifecycle(), &desk.account.rig().device});
        // The script is lifted once the first read has reached the service, so the refusal and the
        // delay belong to that read and the second account is answered normally.
        QTRY_VERIFY(desk.count(tradingPath) == 1);
        desk.account.allow(tradingPath);
        desk.account.delayMs.clear();

        // The same session and account id: nothing happens.
        const quint64 generation = desk.state->bookGeneration();
        desk.state->setInputs(desk.inputs(std::nullopt, both));
        // An unchanged generation shows that the running load was neither dropped nor restarted.
        QCOMPARE(desk.state->bookGeneration(), generation);

        desk.state->setInputs(desk.inputs(other, both));
        QTRY_VERIFY2(desk.state->terminalState() && desk.settled(),
                     qPrintable(desk.state->bookError().value_or(QStringLiteral("no error"))));
        // Outlasts the 300 ms delay, so the first account's 403 has had its chance to interfere.
        QTest::qWait(400);
        QCOMPARE(desk.state->terminalState()->account().id(), other.id());
        QVERIFY(!desk.state->refused() && !desk.state->bookError());
        QCOMPARE(desk.state->refreshDelay(), std::optional<qint64>(5'000));
        QCOMPARE(desk.count(chartPath), 2);
        QCOMPARE(_fake->requestsTo(tradingPath).last().queryValue(QStringLiteral("accountId")), other.id());
    }

    void theTickerRebuildsOnlyWhatDependsOnTime()
    {
        StateDesk desk(*_fake);
        desk.account.refuse(tradingPath, 403);
        desk.open();
        QTRY_VERIFY(desk.state->bookError() && desk.settled());
        QSignalSpy changed(desk.state.get(), &TerminalPageState::changed);
        // Nothing shown depends on the time: no rebuilds between loads.
        desk.advance(3'000);
        QCOMPARE(changed.size(), 0);

        desk.account.allow(tradingPath);
        // With the 3 seconds above this completes the refused pace of 60, so the retry goes out
        // now.
        desk.advance(57'000);
        QTRY_VERIFY(desk.state->terminalState() && desk.settled());
        changed.clear();
        // Three ticks, one change each. Three seconds stay below the 5 second pace, so no load
        // adds a signal of its own.
        desk.advance(3'000);
        QCOMPARE(changed.size(), 3);

        desk.lifecycle().setState(AppLifecycle::State::inactive);
        changed.clear();
        desk.advance(3'000);
        QCOMPARE(changed.size(), 0);

        desk.lifecycle().setState(AppLifecycle::State::resumed);
        QTRY_VERIFY(desk.settled());
        // end() stops the ticker although the lifecycle is still resumed, and the quote hub is
        // gone afterwards as well.
        desk.state->end();
        changed.clear();
        desk.advance(3'000);
        QCOMPARE(changed.size(), 0);
        QVERIFY(!desk.state->mounted() && !desk.account.api().quoteHub());
    }

    void failuresAreShownAsSentences_data()
    {
        // Kind and line are plain integers, which test columns take without registering a type;
        // the test turns them back into an exception and an enum value.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("sentence");
        const int book = int(TerminalPageState::FailureLine::book);
        const int chart = int(TerminalPageState::FailureLine::chart);
        QTest::newRow("client sentence") << 0 << book << QStringLiteral("Select a supported market.");
        QTest::newRow("format text") << 1 << chart << QStringLiteral("Chart history is stale.");
        // A format error without text has nothing to show, so the line decides: the book and the
        // chart each have their own sentence.
        QTest::newRow("blank format, book") << 2 << book << velk::app::unverifiedAccount;
        QTest::newRow("blank format, chart") << 2 << chart << velk::app::chartUnavailable;
        // The text of an exception of another type, here "socket closed", is replaced by a general
        // sentence and not shown.
        QTest::newRow("anything else") << 3 << book << velk::app::connectionInterrupted;
    }

    void failuresAreShownAsSentences()
    {
        QFETCH(int, kind);
        QFETCH(int, line);
        QFETCH(QString, sentence);
        std::exception_ptr failure;
        switch (kind) {
        case 0: failure = std::make_exception_ptr(velk::app::AuthFailure(sentence, QString(), 0)); break;
        case 1: failure = std::make_exception_ptr(velk::app::FormatError(sentence)); break;
        case 2: failure = std::make_exception_ptr(velk::app::FormatError(QString())); break;
        default: failure = std::make_exception_ptr(std::runtime_error("socket closed")); break;
        }
        QCOMPARE(TerminalPageState::message(failure, TerminalPageState::FailureLine(line)), sentence);
    }
};

VELK_TEST_GUILESS_MAIN(TerminalPageStateTest)

#include "test_terminal_page_state.moc"
