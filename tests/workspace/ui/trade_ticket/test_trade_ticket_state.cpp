/*
 * Runs a NativeTradeTicketState against a loopback fake service and checks both what the ticket
 * shows and what it sends. A test usually scripts a snapshot, opens the ticket, which reads that
 * snapshot, queues a reply for a command, and then awaits or steps one of the ticket's coroutines.
 * Two clocks are involved: the fixture's manual clock decides ages, cadences and timeouts, while
 * short real waits let Qt deliver replies and frames. The fixture and its server serve all tests
 * in turn, so init() resets them and cleanup() destroys the ticket between tests. Many tests end
 * by counting posted commands, because an order sent twice is as wrong as one not sent.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "tests/support/trading_fixture.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/trading_quotes/order_follow.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/trade_ticket/trade_ticket_state.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::testing::ScriptedReply;
using velk::testing::TradingFixture;
using velk::ui::NativeTradeTicketInputs;
using velk::ui::NativeTradeTicketState;
using velk::ui::PositionChangeAnswer;
using velk::ui::PositionChangeQuestion;

// Answers the ticket's questions as the test says and keeps what was asked.
class ScriptedTicketPresenter final : public velk::ui::TicketPresenter {
public:
    // One confirmation as it was put to the member, kept word for word so that tests can compare
    // whole texts.
    struct Asked {
        QString title;
        QString message;
        QString button;
    };
    // Confirmations in the order they were asked. An empty list after an action shows that it went
    // ahead, or was refused, without asking.
    QList<Asked> asked;
    // Position change questions, kept whole so that a test can check the texts the dialog would
    // start with.
    QList<PositionChangeQuestion> positionQuestions;
    // Given to every confirmation until changed. It starts as true, so tests that submit without
    // touching it go straight through to sending.
    bool answer = true;
    // Empty stands for a dismissed dialog, which is also the state a test starts with.
    std::optional<PositionChangeAnswer> positionAnswer;

    // The question is recorded before the answer is returned and nothing suspends in between, so
    // the entry is already in the list when the ticket carries on.
    QCoro::Task<bool> confirm(QString title, QString message, QString button) override
    {
        asked.append(Asked{title, message, button});
        co_return answer;
    }
    QCoro::Task<std::optional<PositionChangeAnswer>> positionChange(PositionChangeQuestion question) override
    {
        positionQuestions.append(question);
        co_return positionAnswer;
    }
};

// Gives each n its own id in UUID form: n is padded to two digits to complete the 36 characters,
// so 1 ends in 7d01 and 11 in 7d11. Keep n within 0 to 99, since a third digit would make the id
// too long.
static QString ticketOrderId(int n)
{
    return QStringLiteral("0b9c8d7e-6f5a-4b3c-8d2e-1f0a9b8c7d%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The buy position the change tests work on. Their expected values derive from it: half of volume
// 1.4 is the 0.7 of the partial close, openPrice 2340.5 is the break-even stop, and takeProfit
// 2370.0 is what a modify keeps when no new target is given.
static Json ticketPosition()
{
    return Json{{"ticket", "7001"},  {"identifier", "7001"}, {"symbol", "XAUUSD"}, {"side", "buy"},
                {"volume", 1.4},     {"openPrice", 2340.5},  {"stopLoss", 2330.0}, {"takeProfit", 2370.0},
                {"profit", 12.5},    {"velkOwned", true}};
}

// A review the service prepared, confirmable for 20 s.
static Json ticketPreview(const QString& id, const Json& input = Json{{"symbol", "XAUUSD"}, {"side", "buy"}})
{
    Json order = TradingFixture::order(id.toStdString(), "preview", "review");
    // The 20 s count from this call and not from the moment the reply is delivered, so build a
    // preview close to the step that uses it.
    order["expiresAt"] = velk::models::VelkTime::nowMillis() + 20'000;
    order["input"] = input;
    // The plan is fixed and does not follow the input, so a close review carries these numbers
    // too. submittingAsksFirst expects them in its confirmation text: change one here and that
    // text has to change with it.
    order["plan"] = Json{{"volume", 0.5},  {"entry", 2350.2}, {"stop", 2348.5}, {"target", 2353.6},
                         {"risk", 85.0},   {"riskKnown", true}, {"slippage", 20}};
    return order;
}

// The ticket state over the real workspace client, trading stream and order
// follow of the loopback fake service, on the manual clock.
class TestTradeTicketState : public QObject {
    Q_OBJECT

    TradingFixture t;
    // The default asker for open(). It is declared before the ticket, which is given a reference
    // to it, so it is destroyed after the ticket.
    ScriptedTicketPresenter presenter;
    // Declared last so that it is destroyed first, while the presenter and the fixture it works
    // with still exist.
    std::unique_ptr<NativeTradeTicketState> ticket;

    // The plain case: only the store and the instrument are set. Tests add a bound account, a
    // position or the quick flag to the returned copy before opening.
    NativeTradeTicketInputs inputs() const
    {
        NativeTradeTicketInputs in;
        in.store = t.f.store.get();
        in.instrument = TradingFixture::instrument;
        return in;
    }
    // Replaces the current ticket and lets its first read finish, so whatever that read should
    // see, such as a snapshot or preferences, must be scripted before this call. Without an asker
    // the scripted presenter answers.
    NativeTradeTicketState* open(NativeTradeTicketInputs in, velk::ui::TicketPresenter* asker = nullptr)
    {
        ticket = std::make_unique<NativeTradeTicketState>(std::move(in), t.trading, asker ? *asker : presenter);
        // The result is not checked here, so a ticket that stays busy shows up as a failed
        // comparison in the test that opened it.
        settle();
        return ticket.get();
    }
    NativeTradeTicketState* open() { return open(inputs()); }
    // Waits until neither a command nor a read is running. The limit is real time; the manual
    // clock stands still meanwhile, so settling does not age a quote or bring the next read
    // closer.
    bool settle(int ms = 10'000)
    {
        return QTest::qWaitFor([this] { return !ticket->_busy && !ticket->_loading; }, ms);
    }
    // Counts the full snapshot reads the service received since the fixture's record began.
    // Requests with a mode parameter share the path but are other reads, so they are left out;
    // otherwise following an order would look like refreshing the ticket.
    int snapshotReads() const
    {
        int count = 0;
        for (const auto& request : t.f.fake.requestsTo("/api/trading")) {
            // The condition adds 1 or 0.
            count += request.method == "GET" && request.queryValue(QStringLiteral("mode")).isEmpty();
        }
        return count;
    }
    // The posted commands of one action, oldest first, as the service received them. Tests that
    // send over the command channel look at channelCommands() instead.
    QList<Json> posted(const char* action) const
    {
        QList<Json> found;
        for (const Json& body : t.postedCommands()) {
            if (velk::models::isText(velk::models::field(body, "action"), action)) {
                found.append(body);
            }
        }
        return found;
    }
    // One display tick, with the frames and replies it sets off delivered.
    void tick(int ticks = 1)
    {
        // The seconds are stepped one by one and settled in between. A single jump of several
        // seconds could merge display ticks, and the exact read counts of the cadence test would
        // no longer hold.
        for (int i = 0; i < ticks; ++i) {
            t.f.clock->advance(1'000);
            // Gives the event loop a moment to start whatever the tick sets off; without it
            // settle() could find the ticket idle before the read has begun.
            QTest::qWait(5);
            settle();
        }
    }

    // The stream of this test: earlier tests' stream sockets must have closed
    // first, or the fixture could push into one of theirs.
    bool freshStream()
    {
        // Checks only sockets on the stream path, so an open command channel does not hold this
        // up. If an old stream stays open past the wait, the result is false and no new stream is
        // watched.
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

private Q_SLOTS:
    // A failure here makes Qt Test skip the test functions, which could do nothing without the
    // fake service.
    void initTestCase() { QVERIFY(t.start()); }
    // Runs before every test and every data row, so rows do not inherit replies, questions or
    // answers from each other.
    void init()
    {
        t.reset();
        // Assigning a new presenter empties both question lists and restores the default answers.
        presenter = ScriptedTicketPresenter();
        // The ordinary snapshot, so that a bare open() has something to read. A test that needs
        // another one scripts it again before opening.
        t.scriptSnapshot(t.snapshot());
    }
    // The ticket goes before the next init() resets the fixture, so no old ticket is left to read
    // or send during the next test. Qt Test calls this after a failed test as well.
    void cleanup() { ticket.reset(); }

    // A ticket bound to one server refuses a snapshot of another for good.
    void anotherAccountLocksTheTicket()
    {
        Json demo = t.snapshot();
        demo["server"] = "Alpha-Demo";
        t.scriptSnapshot(demo);
        // Binds the ticket to Alpha-Live while the service reports Alpha-Demo, so the very first
        // read is a mismatch.
        NativeTradeTicketInputs in = inputs();
        in.login = QStringLiteral("5001");
        in.server = QStringLiteral("Alpha-Live");
        open(in);
        QCOMPARE(ticket->_message, std::optional<QString>(NativeTradeTicketState::accountChangedSentence()));
        QCOMPARE(ticket->_bookProblem, std::optional<QString>(NativeTradeTicketState::accountChangedSentence()));
        QVERIFY(ticket->_accountChanged);
        QVERIFY(!ticket->fresh());

        // Now the snapshot names the bound server. The ticket must stay locked all the same: the
        // mismatch is remembered and not worked out again from the latest read.
        Json live = t.snapshot();
        live["server"] = "Alpha-Live";
        t.scriptSnapshot(live);
        velk::testing::awaitTask(ticket->_load());
        QVERIFY(!ticket->fresh());
        // The lock has to hold in the command path too, so a review asked for now must not reach
        // the service.
        velk::testing::awaitTask(ticket->_review(QStringLiteral("buy")));
        QVERIFY(t.postedCommands().isEmpty());
    }

    void unauthorisedReadClearsTheSession()
    {
        // Refuses only the trading path; for other paths the handler declines to answer. The
        // sign-out checked below therefore comes from the ticket's own read.
        t.f.fake.onRequest([](const velk::testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path == QLatin1String("/api/trading")) {
                return ScriptedReply::json(401, R"({"message":"Please sign in to Quenzar Velk."})");
            }
            return std::nullopt;
        });
        open();
        QVERIFY(!t.f.store->signedIn());
        QVERIFY(ticket->_message.has_value());
        QCOMPARE(ticket->_bookProblem, ticket->_message);
        // After the refusal no account data may remain that could still be shown or traded on.
        QVERIFY(!ticket->_trading->contains("login"));
    }

    // The take-profit texts start from the account's saved quick-trade
    // targets, else from the shared ones, with at least one decimal.
    void startTargetsComeFromThePreferences_data()
    {
        QTest::addColumn<QByteArray>("preferences");
        QTest::addColumn<QString>("buy");
        QTest::addColumn<QString>("sell");
        // The account's own entry wins as a whole: buy 2360 is written as 2360.0, and the saved
        // sell target of 0 means none. The shared map's 9 must not appear on either side.
        QTest::newRow("the account's entry")
            << QByteArray(R"({"manualAccounts":{"acc-1":{"buyTargetPrice":2360,"sellTargetPrice":0}},)"
                          R"("manual":{"buyTargetPrice":9}})")
            << "2360.0" << "";
        // The entry for acc-2 is ignored because the ticket's account is another one, so the
        // shared targetPrice 2340.25 fills both sides.
        QTest::newRow("another account's entry, the shared map")
            << QByteArray(R"({"manualAccounts":{"acc-2":{"buyTargetPrice":1}},"manual":{"targetPrice":2340.25}})")
            << "2340.25" << "2340.25";
        QTest::newRow("nothing saved") << QByteArray("{}") << "" << "";
    }
    void startTargetsComeFromThePreferences()
    {
        QFETCH(QByteArray, preferences);
        QFETCH(QString, buy);
        QFETCH(QString, sell);
        const Json document{{"value", velk::models::decodeJson(preferences)}, {"revision", 1}};
        t.f.fake.on("GET", "/api/workspace", ScriptedReply::json(200, velk::models::encodeJson(document)));
        // The preferences have to be in the store before open(), because the target texts are
        // compared as soon as the ticket has settled.
        velk::testing::awaitTask(t.f.store->loadDocument(QStringLiteral("preferences"), true));
        open();
        QCOMPARE(ticket->_buyTarget.text(), buy);
        QCOMPARE(ticket->_sellTarget.text(), sell);
        // The protection part starts open when at least one side has a saved target, as in the
        // first row, where only Buy has one.
        QCOMPARE(ticket->_protectionOpen, !buy.isEmpty() || !sell.isEmpty());
        // Size, reward ratio and slippage have the same starting values in all three rows; the
        // saved targets do not affect them.
        QCOMPARE(ticket->_size.text(), QStringLiteral("1"));
        QCOMPARE(ticket->_rr.text(), QStringLiteral("2"));
        QCOMPARE(ticket->_slippage.text(), QStringLiteral("20"));
    }

    // Quote frames keep the ticket fresh without reading; the read cadence
    // follows whether the stream is live.
    void streamKeepsTheTicketFreshAndSetsTheCadence()
    {
        QVERIFY(freshStream());
        open();
        QVERIFY(ticket->fresh());
        QCOMPARE(snapshotReads(), 1);
        t.pushQuote();
        // The frame has to arrive before the seconds are counted, since the slower read cadence
        // applies only once the ticket regards the stream as live.
        QVERIFY(QTest::qWaitFor([this] { return ticket->_streamConnected; }));

        for (int second = 1; second <= 14; ++second) {
            tick();
            // Each second carries its own bid, 2351 up to 2364, so the wait below can tell that
            // this frame was merged and not an earlier one.
            t.pushQuote(Json{{"quote", {{"symbol", "XAUUSD"}, {"bid", 2350.0 + second}, {"ask", 2350.2 + second}}}});
            QVERIFY(QTest::qWaitFor([this, second] {
                return ticket->_trading->value("quote")["bid"] == Json(2350.0 + second);
            }));
        }
        // Fourteen seconds after the only read.
        QVERIFY(ticket->fresh());
        QCOMPARE(snapshotReads(), 1);
        // The fifteenth second brings the second read: with a live stream the snapshot is read
        // every 15 s.
        tick();
        QVERIFY(QTest::qWaitFor([this] { return snapshotReads() == 2; }));

        // No quotes: the stream reports itself down and reads come every 2 s.
        for (int second = 16; second <= 50 && ticket->_streamConnected; ++second) {
            tick();
        }
        QVERIFY(QTest::qWaitFor([this] { return !ticket->_streamConnected; }));
        settle();
        // Counted from here because reads may already have happened while the stream was going
        // down. Four ticks at one read every 2 s then give exactly two more.
        const int before = snapshotReads();
        tick(4);
        QVERIFY(QTest::qWaitFor([this, before] { return snapshotReads() == before + 2; }));
    }

    // A quote frame the merge refuses (its contract is another symbol's) must
    // not make the old quote look newly received.
    void refusedQuoteFrameKeepsTheReceiptTime()
    {
        QVERIFY(freshStream());
        open();
        const std::optional<qint64> readAt = ticket->_snapshotReceived;
        // Moves the clock off the time of the read, so a receipt time wrongly taken from the
        // refused frame would differ from readAt.
        t.f.clock->advance(1'000);
        // The quote names XAUUSD but the terms beside it name GOLD, so the whole frame is refused,
        // including the bid of 2360 that would be plausible by itself.
        t.pushQuote(Json{{"quote", {{"symbol", "XAUUSD"}, {"bid", 2360.0}, {"ask", 2360.2}}},
                         {velk::trading::symbolTermsKey, {{"symbol", "GOLD"}, {"point", 0.01}}}});
        QVERIFY(QTest::qWaitFor([this] { return ticket->_streamConnected; }));
        // A refusal gives no signal to wait for, so the frame gets a short time in which it could
        // have done harm before the old values are compared.
        QTest::qWait(50);
        QCOMPARE(ticket->_snapshotReceived, readAt);
        QCOMPARE(ticket->_trading->value("quote")["bid"], Json(2350.0));
    }

    // The quote's age runs on the monotonic clock: 12 s after the read, with
    // the device clock set back 3 s (9 s after the read by the wall), the
    // quote is stale and the ticket does not trade on it.
    void aClockSetBackDoesNotKeepAnOldQuoteFresh()
    {
        open();
        QVERIFY(ticket->fresh());
        // An inactive ticket does not read. Otherwise the 12 s would bring a new snapshot and the
        // quote would be fresh for a good reason.
        ticket->setActive(false);
        t.f.clock->advance(12'000);
        t.f.clock->setNowMillis(t.f.clock->nowMillis() - 3'000);
        // Still one read, which shows that the quote judged below is the one from opening.
        QCOMPARE(snapshotReads(), 1);
        QVERIFY(!ticket->fresh());
    }

    // Twelve seconds pass in each idle state, far more than the 2 s cadence without a stream, so a
    // timer left running would show in the count. Coming back reads once at once, without waiting
    // for a tick.
    void noReadWhileInactiveOrInTheBackground()
    {
        open();
        QCOMPARE(snapshotReads(), 1);
        ticket->setActive(false);
        tick(12);
        QCOMPARE(snapshotReads(), 1);

        ticket->setActive(true);
        settle();
        QCOMPARE(snapshotReads(), 2);
        t.f.lifecycle->setState(velk::platform::AppLifecycle::State::hidden);
        tick(12);
        QCOMPARE(snapshotReads(), 2);
        t.f.lifecycle->setState(velk::platform::AppLifecycle::State::resumed);
        settle();
        QCOMPARE(snapshotReads(), 3);
    }

    void snapshotPicksTheSymbol_data()
    {
        QTest::addColumn<QStringList>("symbols");
        QTest::addColumn<QString>("picked");
        // The exact name wins although XAUUSD.m is listed first, so the order of the list does not
        // decide.
        QTest::newRow("instrument without underscore") << QStringList{QStringLiteral("XAUUSD.m"), QStringLiteral("XAUUSD")} << "XAUUSD";
        QTest::newRow("the only symbol") << QStringList{QStringLiteral("GOLD")} << "GOLD";
        // With several symbols and no match the ticket picks none, since a guess could price and
        // trade the wrong instrument.
        QTest::newRow("two others") << QStringList{QStringLiteral("GOLD"), QStringLiteral("GOLD.m")} << "";
    }
    void snapshotPicksTheSymbol()
    {
        QFETCH(QStringList, symbols);
        QFETCH(QString, picked);
        Json read = t.snapshot();
        read["symbols"] = Json::array();
        for (const QString& symbol : symbols) {
            read["symbols"].push_back(symbol.toStdString());
        }
        // Removing the positions leaves the read without a book, which has to be reported as a
        // problem and not taken for an account with no positions.
        read.erase("positions");
        t.scriptSnapshot(read);
        open();
        QCOMPARE(ticket->_symbol, picked);
        // Without a book the ticket says so.
        QCOMPARE(ticket->_bookProblem, std::optional<QString>(NativeTradeTicketState::booklessProblem()));
    }

    // Quick trade in lots: the stop is a distance in points from the side's
    // price, the take profit the side's price target.
    void quickLotsSellSendsStopAndTarget()
    {
        Json read = t.snapshot();
        read["quote"]["bid"] = 1999.37;
        read["quote"]["ask"] = 1999.57;
        t.scriptSnapshot(read);
        open();
        // 40 points of 0.01 are 0.40. A sell is priced at the bid of 1999.37 and its stop lies
        // above that, so 1999.77 must be sent; starting from the ask would give 1999.97.
        ticket->_stop.setText(QStringLiteral("40"));
        ticket->_sellTarget.setText(QStringLiteral("1990.5"));
        t.queue("preview", TradingFixture::orderReply(ticketPreview(ticketOrderId(1))));
        velk::testing::awaitTask(ticket->_review(QStringLiteral("sell")));
        const QList<Json> previews = posted("preview");
        QCOMPARE(previews.size(), 1);
        const Json& input = previews[0]["input"];
        // Compared exactly, so the price has to be sent as the clean decimal 1999.77, without a
        // remainder from adding doubles.
        QCOMPARE(input["stop"], Json(1999.77));
        QCOMPARE(input["protection"], Json("manual"));
        QCOMPARE(input["target"], Json(1990.5));
        QCOMPARE(input["slippage"], Json(20));
        QCOMPARE(previews[0]["login"], Json("5001"));
        // The side is remembered with the review, so that what is submitted later belongs to the
        // button that was pressed.
        QCOMPARE(ticket->_side, QStringLiteral("sell"));
        QCOMPARE(velk::models::textValue(ticket->_openReview, "id", QString()), ticketOrderId(1));
    }

    // Each row is refused by the ticket itself, before any command is posted.
    void reviewRefusals_data()
    {
        QTest::addColumn<bool>("quick");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("buyTarget");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("advanced without stop") << false << "percent" << "" << "" << NativeTradeTicketState::noStopSentence();
        // Text that is not a number counts as no stop at all. Percent sizing needs the stop
        // distance to work out the lots.
        QTest::newRow("quick percent, letters") << true << "percent" << "abc" << "" << NativeTradeTicketState::noStopSentence();
        // Sizing in lots gets by without a stop, so the check reaches the target. With the bid at
        // 2350.0 and a minimum of 0.20, a buy target has to be 2350.20 or higher; 2349 is below
        // even the bid.
        QTest::newRow("buy target under the bid") << true << "lots" << "" << "2349"
                                                  << "Take profit for Buy must be above Bid by at least 0.20.";
    }
    void reviewRefusals()
    {
        QFETCH(bool, quick);
        QFETCH(QString, mode);
        QFETCH(QString, stop);
        QFETCH(QString, buyTarget);
        QFETCH(QString, sentence);
        NativeTradeTicketInputs in = inputs();
        in.quick = quick;
        open(in);
        ticket->_selectSizing(mode);
        ticket->_stop.setText(stop);
        ticket->_buyTarget.setText(buyTarget);
        velk::testing::awaitTask(ticket->_review(QStringLiteral("buy")));
        QCOMPARE(ticket->_message, std::optional<QString>(sentence));
        QVERIFY(t.postedCommands().isEmpty());
    }

    // One-tap: the order goes at once and is followed; a result that stays
    // "checking" keeps the ticket blocked with the broker's sentence.
    void oneTapSendsAndFollows()
    {
        Json read = t.snapshot();
        read["manual"]["instantEnabled"] = true;
        t.scriptSnapshot(read);
        open();
        Json checking = TradingFixture::order(ticketOrderId(2).toStdString(), "checking");
        checking["result"]["message"] = "The broker is checking this order.";
        t.queue("quick", TradingFixture::orderReply(checking));
        // Started but not awaited, because the task ends only after the manual clock has been
        // moved on by the loop below.
        velk::testing::RunningTask running(ticket->_review(QStringLiteral("buy")));
        QVERIFY(QTest::qWaitFor([this] { return posted("quick").size() == 1; }));
        const Json quick = posted("quick")[0];
        // In one-tap mode the order goes out already confirmed and with its own id, by which the
        // follow can find it again.
        QCOMPARE(quick["confirm"], Json(true));
        QVERIFY(quick.contains("id"));
        // Moves the clock directly and not through tick(), whose settle() waits for an idle
        // ticket. The limit of 40 s is generous; the loop stops as soon as the follow gives up.
        for (int second = 0; second < 40 && !running.done(); ++second) {
            t.f.clock->advance(1'000);
            QTest::qWait(10);
        }
        QVERIFY(running.wait());
        // Still checking means the order may yet be filled, so the ticket counts it as unresolved
        // and not as failed.
        QVERIFY(ticket->_unresolved);
        QVERIFY(ticket->_openReview.empty());
        QCOMPARE(ticket->_message, std::optional<QString>(QStringLiteral("The broker is checking this order.")));
        QVERIFY(presenter.asked.isEmpty());
        // Sent once; nothing was read while it was followed.
        QCOMPARE(t.postedCommands().size(), 1);
        QCOMPARE(snapshotReads(), 1);
        QVERIFY(t.executionReads() >= 1);
    }

    // A preview the engine had not finished is followed to its review.
    void pendingPreviewCompletes_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("reviewed");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("becomes a review") << "preview" << true << "";
        QTest::newRow("rejected without a message") << "rejected" << false
                                                    << NativeTradeTicketState::reviewExpiredSentence();
    }
    void pendingPreviewCompletes()
    {
        QFETCH(QString, status);
        QFETCH(bool, reviewed);
        QFETCH(QString, sentence);
        QVERIFY(freshStream());
        open();
        const std::string id = ticketOrderId(3).toStdString();
        // The first answer says only that the engine is still working on the preview. The finished
        // order arrives later, through the stream.
        t.queue("preview", TradingFixture::orderReply(TradingFixture::order(id, "checking", "review"), true));
        velk::testing::RunningTask running(ticket->_review(QStringLiteral("buy")));
        QVERIFY(QTest::qWaitFor([this] { return posted("preview").size() == 1; }));
        // Time for the reply to be handled, so the next check shows that the pending answer alone
        // does not end the review.
        QTest::qWait(50);
        QVERIFY(!running.done());
        Json done = status == QLatin1String("preview") ? ticketPreview(QString::fromStdString(id))
                                                         : TradingFixture::order(id, "rejected", "review", 2);
        done["updatedAt"] = 2;
        if (status != QLatin1String("preview")) {
            // An empty result leaves no broker message to show, so the ticket has to fall back on
            // its own sentence that the review expired.
            done["result"] = Json::object();
        }
        t.pushExecution(Json{{"history", Json::array({done})}});
        QVERIFY(running.wait());
        if (reviewed) {
            QCOMPARE(ticket->_openReview["status"], Json("preview"));
            QCOMPARE(ticket->_openReview["broker"], Json("Demo Broker"));
            QVERIFY(!ticket->_message);
        } else {
            QVERIFY(ticket->_openReview.empty());
            QCOMPARE(ticket->_message, std::optional<QString>(sentence));
        }
        // The outcome came from the stream; following must not post the preview a second time.
        QCOMPARE(t.postedCommands().size(), 1);
    }

    void editingDropsALateReview()
    {
        t.queue("preview", TradingFixture::orderReply(ticketPreview(ticketOrderId(4))));
        open();
        velk::testing::RunningTask running(ticket->_review(QStringLiteral("buy")));
        // Changes an input while the review is still running. The reply then describes an order
        // the member no longer wants, so it must not open as a review.
        ticket->_rr.setText(QStringLiteral("3"));
        QVERIFY(running.wait());
        QVERIFY(ticket->_openReview.empty());
    }

    // The confirmation lists the order line by line; cancelling sends nothing.
    void submittingAsksFirst()
    {
        open();
        t.queue("preview", TradingFixture::orderReply(ticketPreview(ticketOrderId(5))));
        velk::testing::awaitTask(ticket->_review(QStringLiteral("buy")));
        QVERIFY(!ticket->_openReview.empty());
        presenter.answer = false;
        // The plan is passed along as the member saw it, and the expected text below is built from
        // it: volume 0.5, entry 2350.2, and risk 85 written with two decimals.
        velk::testing::awaitTask(ticket->_submit(ticket->_openReview["plan"]));
        QCOMPARE(presenter.asked.size(), 1);
        QCOMPARE(presenter.asked[0].title, QStringLiteral("Place this order?"));
        QCOMPARE(presenter.asked[0].button, QStringLiteral("Place order"));
        QCOMPARE(presenter.asked[0].message,
                 QStringLiteral("BUY XAUUSD · 0.5 lots\n"
                                "Account #5001 · Demo-MT5\n"
                                "Market price (indicative) 2350.2\n"
                                "Stop 2348.5 · Target 2353.6\n"
                                "Planned risk 85.00 USD\n"
                                "Market price may change; SL / TP stay fixed. Risk-based lots can decrease but never "
                                "increase."));
        QVERIFY(posted("submit").isEmpty());
        // Cancelling leaves the review open, so the member can still confirm it or change
        // something.
        QVERIFY(!ticket->_openReview.empty());
    }

    // A submit held on the command channel until the channel gives up: the
    // outcome is unknown, and stays so, sentence included, until a read shows
    // it settled. Reads that come meanwhile (the display tick's, or the
    // member's) still list the order as sent and change nothing.
    void heldSubmitEndsUnresolved()
    {
        // Earlier tests' stream sockets are not the command channel.
        while (t.f.fake.waitForSocket(-1, 1)) {
        }
        QVERIFY(t.openCommandChannel());
        open();
        QVERIFY(ticket->fresh());
        const QString id = ticketOrderId(6);
        t.queue("preview", TradingFixture::orderReply(ticketPreview(id)));
        velk::testing::awaitTask(ticket->_review(QStringLiteral("buy")));
        QVERIFY(!ticket->_openReview.empty());
        // Set only after the preview has been answered, so that just the submit is left without a
        // reply.
        t.holdCommands = true;
        velk::testing::RunningTask running(ticket->_submit(ticket->_openReview["plan"]));
        QVERIFY(QTest::qWaitFor([this] { return t.heldCommands() == 1; }));
        // Runs the manual clock past the channel's patience; the short real wait after each second
        // lets its timers and the ticket react.
        for (int second = 0; second < 15 && !running.done(); ++second) {
            t.f.clock->advance(1'000);
            QTest::qWait(60);
        }
        QVERIFY(running.wait());
        const std::optional<QString> unknown(NativeTradeTicketState::outcomeUnknownSentence());
        QVERIFY(settle());
        QCOMPARE(ticket->_message, unknown);
        QVERIFY(ticket->_unresolved);
        QVERIFY(ticket->_openReview.empty());
        const QList<Json> sent = t.channelCommands();
        // The preview and the submit, in that order, so the second entry is the one that must
        // carry the reviewed id.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[1]["request"]["id"], Json(id.toStdString()));

        // The service still has the order out: background and visible reads alike.
        velk::testing::awaitTask(ticket->_load(true));
        QVERIFY(settle());
        velk::testing::awaitTask(ticket->_load());
        QVERIFY(ticket->_unresolved);
        QCOMPARE(ticket->_message, unknown);

        Json read = t.snapshot();
        // The replacement snapshot keeps the command channel switched on, so that only the order
        // history differs from before.
        read["manual"]["commandChannel"] = true;
        // The order is now listed, but as unknown. Being listed is not enough to settle it.
        read["history"] = Json::array({TradingFixture::order(id.toStdString(), "unknown")});
        t.scriptSnapshot(read);
        // Lets a read already under way finish, so that the load after it is answered from the new
        // script.
        QVERIFY(settle());
        velk::testing::awaitTask(ticket->_load());
        QVERIFY(ticket->_unresolved);
        QCOMPARE(ticket->_message, unknown);
        // Filled is a final state: this read releases the ticket and clears the sentence together
        // with the flag.
        read["history"] = Json::array({TradingFixture::order(id.toStdString(), "filled")});
        t.scriptSnapshot(read);
        QVERIFY(settle());
        velk::testing::awaitTask(ticket->_load());
        QVERIFY(!ticket->_unresolved);
        QVERIFY(!ticket->_message);
        // Still the same two commands: neither the timeout nor any of the reads made the ticket
        // send the order again.
        QCOMPARE(t.channelCommands().size(), 2);
    }

    // A follow stopped by an edit says so and resends nothing: a one-step
    // order stays unresolved, a pending preview leaves no review.
    void stoppedFollowSaysSo_data()
    {
        QTest::addColumn<bool>("oneStep");
        QTest::newRow("one-step order") << true;
        QTest::newRow("pending preview") << false;
    }
    void stoppedFollowSaysSo()
    {
        QFETCH(bool, oneStep);
        Json read = t.snapshot();
        read["manual"]["instantEnabled"] = oneStep;
        t.scriptSnapshot(read);
        open();
        const std::string id = ticketOrderId(9).toStdString();
        // The same button leads to either action; the instant setting in the snapshot decides
        // which one is posted.
        const char* action = oneStep ? "quick" : "preview";
        t.queue(action, TradingFixture::orderReply(TradingFixture::order(id, oneStep ? "submitted" : "checking",
                                                                         oneStep ? "send" : "review"),
                                                   !oneStep));
        velk::testing::RunningTask running(ticket->_review(QStringLiteral("buy")));
        QVERIFY(QTest::qWaitFor([this, action] { return posted(action).size() == 1; }));
        // Lets the reply arrive so that the follow is running when the edit comes; the check after
        // it confirms the task has not ended.
        QTest::qWait(20);
        QVERIFY(!running.done());
        ticket->_rr.setText(QStringLiteral("3"));
        // Moves time on for a follow that is waiting between checks, so it can notice the edit and
        // stop.
        t.f.clock->advance(1'000);
        QVERIFY(running.wait());
        QCOMPARE(ticket->_message, std::optional<QString>(velk::trading::followInterruptedSentence()));
        // A one-step order has already been sent and may be filled, so it stays unresolved. A
        // preview places nothing, so dropping it leaves nothing open.
        QCOMPARE(ticket->_unresolved, oneStep);
        QVERIFY(ticket->_openReview.empty());
        QCOMPARE(t.postedCommands().size(), 1);
    }

    // Leaving the foreground discards the review and ends a running follow
    // without sending anything again.
    void backgroundEndsReviewAndFollow()
    {
        open();
        t.queue("preview", TradingFixture::orderReply(ticketPreview(ticketOrderId(7))));
        velk::testing::awaitTask(ticket->_review(QStringLiteral("buy")));
        QVERIFY(!ticket->_openReview.empty());
        t.f.lifecycle->setState(velk::platform::AppLifecycle::State::hidden);
        // Checked without waiting: the review has to be gone as soon as the state changes.
        QVERIFY(ticket->_openReview.empty());

        t.f.lifecycle->setState(velk::platform::AppLifecycle::State::resumed);
        settle();
        t.queue("preview", TradingFixture::orderReply(ticketPreview(ticketOrderId(8))));
        velk::testing::awaitTask(ticket->_review(QStringLiteral("buy")));
        t.queue("submit", TradingFixture::orderReply(TradingFixture::order(ticketOrderId(8).toStdString(), "submitted")));
        velk::testing::RunningTask running(ticket->_submit(ticket->_openReview["plan"]));
        // Waits for both the posted submit and the unresolved flag. Going to the background any
        // earlier would test an order still being sent instead of one being followed.
        QVERIFY(QTest::qWaitFor([this] { return posted("submit").size() == 1 && ticket->_unresolved; }));
        t.f.lifecycle->setState(velk::platform::AppLifecycle::State::hidden);
        t.f.clock->advance(1'000);
        QVERIFY(running.wait());
        QVERIFY(ticket->_unresolved);
        QCOMPARE(ticket->_message, std::optional<QString>(NativeTradeTicketState::outcomeUnknownSentence()));
        QCOMPARE(posted("submit").size(), 1);
        // Both previews were asked for by the test itself, so returning to the foreground did not
        // renew the discarded review.
        QCOMPARE(posted("preview").size(), 2);
    }

    // Each sizing mode keeps its own text: cash starts at 10 and becomes 25, percent starts at 1
    // and becomes 1.5, and both return after a switch. Without this, 25 in cash would turn into 25
    // percent or 25 lots.
    void sizingRemembersEachMode()
    {
        open();
        ticket->_selectSizing(QStringLiteral("cash"));
        QCOMPARE(ticket->_size.text(), QStringLiteral("10"));
        ticket->_size.setText(QStringLiteral("25"));
        ticket->_selectSizing(QStringLiteral("lots"));
        QCOMPARE(ticket->_size.text(), QStringLiteral("1"));
        ticket->_selectSizing(QStringLiteral("percent"));
        QCOMPARE(ticket->_size.text(), QStringLiteral("1"));
        ticket->_size.setText(QStringLiteral("1.5"));
        ticket->_selectSizing(QStringLiteral("cash"));
        QCOMPARE(ticket->_size.text(), QStringLiteral("25"));
        ticket->_selectSizing(QStringLiteral("percent"));
        QCOMPARE(ticket->_size.text(), QStringLiteral("1.5"));
    }

    // The column "on" is the state before the switch. Only turning one-tap on asks first, since
    // after that orders go out without a review; turning it off needs no answer.
    void oneTapSwitch_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("sends");
        QTest::newRow("turning on, confirmed") << false << true << 1 << 1;
        QTest::newRow("turning on, cancelled") << false << false << 1 << 0;
        QTest::newRow("turning off") << true << true << 0 << 1;
    }
    void oneTapSwitch()
    {
        QFETCH(bool, on);
        QFETCH(bool, answer);
        QFETCH(int, questions);
        QFETCH(int, sends);
        Json read = t.snapshot();
        read["manual"]["instantEnabled"] = on;
        t.scriptSnapshot(read);
        open();
        presenter.answer = answer;
        velk::testing::awaitTask(ticket->_oneTap());
        QCOMPARE(presenter.asked.size(), questions);
        if (questions) {
            QCOMPARE(presenter.asked[0].title, QStringLiteral("Enable one-tap trading?"));
            QCOMPARE(presenter.asked[0].button, QStringLiteral("Enable one-tap"));
            QVERIFY(presenter.asked[0].message.startsWith(QStringLiteral("Account #5001 · Demo-MT5\nBuy and Sell")));
        }
        const QList<Json> switched = posted("one-tap");
        QCOMPARE(switched.size(), sends);
        if (sends) {
            // The request names the state wanted, the opposite of the current one, and claims a
            // confirmation only when the member was really asked.
            QCOMPARE(switched[0]["enabled"], Json(!on));
            QCOMPARE(switched[0]["confirm"], Json(!on));
        }
    }

    // Manual access switches without a question, then reads what the service
    // made of it; a refusal's sentence outlives that read.
    void accessSwitch_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("accepted") << 200 << "";
        QTest::newRow("refused") << 409 << "Stop the running bots before manual trading.";
    }
    void accessSwitch()
    {
        QFETCH(int, status);
        QFETCH(QString, sentence);
        open();
        const int readsBefore = snapshotReads();
        // Only the refusal is queued here; the accepted row relies on the fixture's ordinary
        // reply.
        if (status != 200) {
            t.queue("manual-access", Json{{"message", sentence.toStdString()}}, status);
        }
        velk::testing::awaitTask(ticket->_access());
        QVERIFY(settle());
        QVERIFY(presenter.asked.isEmpty());
        const QList<Json> switched = posted("manual-access");
        QCOMPARE(switched.size(), 1);
        QCOMPARE(switched[0]["enabled"], Json(false));
        QCOMPARE(switched[0]["login"], Json("5001"));
        QCOMPARE(switched[0]["server"], Json("Demo-MT5"));
        // Exactly one further read, after refusal and success alike, so the ticket shows the state
        // the service holds and not the one it asked for.
        QCOMPARE(snapshotReads(), readsBefore + 1);
        // The read that follows shows the service's state; a refusal stays readable after it.
        QCOMPARE(ticket->_message, sentence.isEmpty() ? std::nullopt : std::optional<QString>(sentence));
    }

    // The partial close through the real dialog: half of 1.4 lots in steps
    // of 0.1, with the allowance the member picked.
    void partialCloseThroughTheDialog()
    {
        QWidget window;
        window.resize(640, 480);
        window.show();
        velk::ui::DialogTicketPresenter dialogs(&window);
        Json read = t.snapshot();
        // The step decides which volumes the broker takes: 50 percent of 1.4 is 0.7, which is
        // seven steps of 0.1.
        read[velk::trading::symbolTermsKey]["volumeStep"] = 0.1;
        read["positions"] = Json::array({ticketPosition()});
        t.scriptSnapshot(read);
        open(inputs(), &dialogs);
        // Attached after opening, so only scrolling caused by the position change is counted.
        QSignalSpy scrolls(ticket.get(), &NativeTradeTicketState::scrollToTopRequested);
        t.queue("preview", TradingFixture::orderReply(ticketPreview(
                               ticketOrderId(9), Json{{"action", "close"}, {"symbol", "XAUUSD"}, {"position", ticketPosition()}})));
        velk::testing::RunningTask running(ticket->_manage(ticketPosition(), QStringLiteral("partial")));
        velk::ui::ActionDialog* dialog = nullptr;
        // The dialog is a window of its own and opens while the task is running, so it is searched
        // for among the top-level widgets by type, name and visibility.
        QVERIFY(QTest::qWaitFor([&dialog] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* found = qobject_cast<velk::ui::ActionDialog*>(widget);
                if (found && found->objectName() == QLatin1String("position-change-dialog") && found->isVisible()) {
                    dialog = found;
                }
            }
            return dialog != nullptr;
        }));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Review partial close"));
        // A partial close changes the volume only, so the dialog offers no stop to edit.
        QVERIFY(!dialog->findChild<QLineEdit*>(QStringLiteral("position-change-stop")));
        auto* percent = dialog->findChild<QLineEdit*>(QStringLiteral("position-change-percent"));
        QCOMPARE(percent->text(), QStringLiteral("50"));
        auto* allowance = dialog->findChild<QComboBox*>(QStringLiteral("position-change-allowance"));
        QCOMPARE(allowance->currentText(), QStringLiteral("20 broker points"));
        // Picks something other than the preset 20, so the 500 checked below can have come only
        // from this choice.
        allowance->setCurrentIndex(allowance->findText(QStringLiteral("500 broker points")));
        auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("position-change-confirm"));
        // The default button is the one Enter presses in a dialog, so a stray Enter must not
        // confirm a close.
        QVERIFY(!confirm->isDefault());
        confirm->click();
        QVERIFY(running.wait());
        const QList<Json> previews = posted("preview");
        QCOMPARE(previews.size(), 1);
        const Json& input = previews[0]["input"];
        QCOMPARE(input["action"], Json("close"));
        // Compared exactly, because counting steps in doubles goes wrong easily: 0.7 / 0.1 comes
        // out just under 7, which cut off would give 0.6, and 7 * 0.1 comes out just over 0.7.
        QVERIFY(input["closeVolume"].get<double>() == 0.7);
        QCOMPARE(input["slippage"], Json(500));
        // A close sends zero for stop and target even though the position has 2330.0 and 2370.0.
        QCOMPARE(input["stop"], Json(0));
        QCOMPARE(input["target"], Json(0));
        QCOMPARE(input["position"]["ticket"], Json("7001"));
        QCOMPARE(scrolls.size(), 1);
        QCOMPARE(scrolls[0][0].toInt(), 180);
        QCOMPARE(velk::models::textValue(ticket->_openReview, "id", QString()), ticketOrderId(9));
    }

    // Three states in which a position must not be changed. The refusal has to come before the
    // dialog, so the member does not fill in something that cannot be sent.
    void changeRefusals_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("unresolved") << "unresolved" << "Check the pending broker result before another change.";
        QTest::newRow("manual off") << "manual off" << "Resume manual trading for this account first.";
        QTest::newRow("stale quote") << "stale" << "Refreshing the broker quote. Try again when it is live.";
    }
    void changeRefusals()
    {
        QFETCH(QString, situation);
        QFETCH(QString, sentence);
        Json read = t.snapshot();
        if (situation == QLatin1String("unresolved")) {
            // An order listed as submitted in the first read is enough to block changes, even
            // though this ticket did not send it.
            read["history"] = Json::array({TradingFixture::order(ticketOrderId(10).toStdString(), "submitted")});
        } else if (situation == QLatin1String("manual off")) {
            read["manual"]["enabled"] = false;
        }
        t.scriptSnapshot(read);
        open();
        if (situation == QLatin1String("stale")) {
            // Inactive, so that no read renews the quote during the 11 s and the change meets a
            // stale one.
            ticket->setActive(false);
            t.f.clock->advance(11'000);
        }
        velk::testing::awaitTask(ticket->_manage(ticketPosition(), QStringLiteral("modify")));
        QCOMPARE(ticket->_message, std::optional<QString>(sentence));
        QVERIFY(presenter.positionQuestions.isEmpty());
        QVERIFY(t.postedCommands().isEmpty());
    }

    // A ticket opened for one position with a chart proposal starts its
    // change once, without a dialog, after its first fresh read.
    void positionTicketStartsItsActionOnce()
    {
        NativeTradeTicketInputs in = inputs();
        in.position = ticketPosition();
        in.action = QStringLiteral("modify");
        // Only the stop is proposed, 2335.5 in place of 2330.0. The null target means no change,
        // so the position's 2370.0 must be sent and not zero, which would remove it.
        in.protection = Json{{"stop", 2335.5}, {"target", nullptr}};
        // Queued before open(), because the ticket sends this preview by itself as soon as its
        // first read is in.
        t.queue("preview", TradingFixture::orderReply(ticketPreview(ticketOrderId(11))));
        open(in);
        QVERIFY(QTest::qWaitFor([this] { return posted("preview").size() == 1 && !ticket->_busy; }));
        const Json input = posted("preview")[0]["input"];
        QCOMPARE(input["action"], Json("modify"));
        QCOMPARE(input["stop"], Json(2335.5));
        QCOMPARE(input["target"], Json(2370.0));
        QVERIFY(ticket->_positionActionStarted);
        QVERIFY(presenter.positionQuestions.isEmpty());

        // Two more reads with time to react: each would set off the change again if the ticket did
        // not remember that it has started it.
        velk::testing::awaitTask(ticket->_load());
        QTest::qWait(20);
        velk::testing::awaitTask(ticket->_load());
        QTest::qWait(20);
        QCOMPARE(posted("preview").size(), 1);
    }

    void breakEvenStartsAtTheOpenPrice()
    {
        open();
        presenter.positionAnswer.reset();
        velk::testing::awaitTask(ticket->_manage(ticketPosition(), QStringLiteral("breakeven")));
        QCOMPARE(presenter.positionQuestions.size(), 1);
        const PositionChangeQuestion& question = presenter.positionQuestions[0];
        QCOMPARE(question.title, QStringLiteral("Review break-even"));
        QCOMPARE(question.heading, QStringLiteral("#5001 · XAUUSD · 1.4 lots\nPosition #7001"));
        // The stop starts at the open price of 2340.5 instead of the present stop of 2330.0, while
        // the target stays as it is and keeps one decimal.
        QCOMPARE(question.stopText, QStringLiteral("2340.5"));
        QCOMPARE(question.targetText, QStringLiteral("2370.0"));
        // Dismissed: nothing is sent.
        QVERIFY(t.postedCommands().isEmpty());
    }
};

VELK_TEST_MAIN(TestTradeTicketState)

#include "test_trade_ticket_state.moc"
