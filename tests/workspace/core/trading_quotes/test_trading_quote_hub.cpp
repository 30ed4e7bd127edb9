/*
 * Checks how a trading quote hub turns raw service frames into what its listeners see: status
 * changes, filtering, acknowledgements, reconnects, grant renewal and shutdown. Most cases build a
 * Rig, which gives the hub scripted sockets and a manual clock, attach a Listener, deliver frames
 * or advance time, and compare what was collected, acknowledged or opened. Hub output can reach
 * listeners through posted events, so cases settle those or move the clock before looking. Three
 * later cases use real sockets on a loopback service, where they also have to wait in real time.
 */
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/scripted_connection.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/trading_quotes/execution_clock.h"
#include "workspace/core/trading_quotes/quote_connection.h"
#include "workspace/core/trading_quotes/trading_quote_hub.h"
#include "workspace/core/trading_quotes/trading_streams.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroWebSocket>
#include <QDateTime>
#include <QPointer>
#include <QTimeZone>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtTest>

#include <stdexcept>

using velk::Json;
using velk::models::decodeJson;
using velk::models::encodeJson;
using velk::models::VelkTime;
using velk::platform::AppLifecycle;
using velk::platform::ManualClock;
using velk::testing::FakeService;
using velk::testing::FakeSocket;
using velk::testing::gaps;
using velk::testing::ScriptedSocket;
using velk::testing::settlePosted;
using velk::testing::ScriptedReply;
using velk::trading::NativeQuoteConnection;
using velk::trading::QuoteConnection;
using velk::trading::QuoteStream;
using velk::trading::QuoteStreamBuild;
using velk::trading::QuoteSubscription;
using velk::trading::TradingQuoteHub;
using velk::trading::TradingStreamClient;

// Stays at global scope because Qt's macro specialises a Qt template and cannot be expanded inside
// another namespace.
Q_DECLARE_METATYPE(velk::Json)

namespace {

// The service's clock runs a minute ahead of the device: freshness must follow the service.
constexpr qint64 serviceAhead = 60'000;

// The two status frames come from the hub itself, not from a delivered frame. They carry no
// sequence, so they play no part in the acknowledgements.
const Json down{{"type", "stream"}, {"connected", false}};
const Json up{{"type", "stream"}, {"connected", true}};

// Milliseconds are kept because the freshness limit is tested to the millisecond: 15,000 passes
// and 15,001 does not. For example, 1'500 becomes 1970-01-01T00:00:01.500Z.
std::string iso(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs).toStdString();
}

// The time is the service's time plus the offset, so a negative offset makes an older quote. Cases
// call this again to build the expected frame, which matches the delivered one as long as the
// manual clock has not moved in between. Login and server must agree with what Rig::watch() asks
// for.
Json quoteFrame(qint64 sequence, qint64 offsetMs = 0, const char* symbol = "XAUUSD")
{
    return Json{{"type", "quote"},
                {"login", "5001"},
                {"server", "Demo-MT5"},
                {"sequence", sequence},
                {"market", {{"quote", {{"symbol", symbol}, {"time", iso(VelkTime::nowMillis() + offsetMs)}}}}}};
}

// Carries no time, so freshness does not apply to it. The history id follows the sequence ("o-3"
// for 3), which lets a case tell which execution the hub kept.
Json executionFrame(qint64 sequence)
{
    return Json{{"type", "execution"},
                {"login", "5001"},
                {"server", "Demo-MT5"},
                {"sequence", sequence},
                {"execution", {{"history", Json::array({{{"id", "o-" + std::to_string(sequence)}}})}}}};
}

QString text(const Json& frame)
{
    return QString::fromUtf8(encodeJson(frame));
}

// What one subscription has seen.
class Listener {
public:
    // Subscribes first and connects the handlers afterwards, so the opening status has to arrive
    // after listen() has returned. The handlers capture this, so a Listener must stay where it was
    // built. The connections end with the subscription, which it owns.
    explicit Listener(const QuoteStream& stream) : subscription(stream.listen())
    {
        QObject::connect(subscription.get(), &QuoteSubscription::frameReceived,
                         [this](const Json& frame) { frames.append(frame); });
        QObject::connect(subscription.get(), &QuoteSubscription::ended, [this] { ended = true; });
    }
    // Hands over the frames and leaves an empty list, so the next check sees just what arrived
    // since this one.
    QList<Json> take() { return std::exchange(frames, {}); }

    std::unique_ptr<QuoteSubscription> subscription;
    QList<Json> frames;
    bool ended = false;
};

// A hub whose sockets and grants are driven by hand.
class Rig : public velk::testing::ScriptedService {
public:
    // The jitter is the fixed answer given to every request for a random delay, which makes
    // reconnect times exact.
    explicit Rig(QuoteStreamBuild build = QuoteStreamBuild::workspace(), int jitter = 0)
    {
        VelkTime::setDeviceClock(&clock);
        // Reports a service time 60,000 ms above the device time for the same instant. From then
        // on VelkTime::nowMillis() runs a minute ahead of the clock, which the "fresh by the
        // device only" row relies on.
        VelkTime::observe(Json(clock.nowMillis() + serviceAhead), clock.nowMillis());
        hub = std::make_unique<TradingQuoteHub>(
            [this](QString instrument, QString symbol) {
                // The joined text, such as "XAU_USD XAUUSD", is what cases later find in
                // openedFor. Grants use the same form in grantsFor.
                return open<QuoteConnection>(instrument + QLatin1Char(' ') + symbol);
            },
            [this](QString instrument, QString symbol) { return grant(instrument + QLatin1Char(' ') + symbol); },
            lifecycle, clock, clock, std::move(build), [this, jitter](int bound) {
                // Records the bound the hub asked for, so the backoff case can check the range as
                // well as the delay.
                jitterBounds.append(bound);
                return jitter;
            });
    }
    ~Rig()
    {
        // The hub goes first, while the clock, the lifecycle and the callbacks that capture this
        // rig still exist. VelkTime then drops the clock it was given, so the next case does not
        // read one that is gone.
        hub.reset();
        VelkTime::resetForTests();
    }

    // Instrument and account are fixed and just the symbol varies, so watching "EURUSD" beside the
    // default gives a second pipe with its own socket.
    QuoteStream watch(const char* symbol = "XAUUSD")
    {
        return hub->watch(QStringLiteral("XAU_USD"), QStringLiteral("5001"), QStringLiteral("Demo-MT5"),
                          QString::fromLatin1(symbol));
    }

    AppLifecycle lifecycle;
    QList<int> jitterBounds;
    std::unique_ptr<TradingQuoteHub> hub;
};

// Opens a real trading-stream socket on the loopback service, as the service
// client does, and wraps it for a pipe.
QCoro::Task<std::unique_ptr<QuoteConnection>> openLoopback(QString socketOrigin, QString instrument, QString symbol,
                                                           bool executionOnly)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("instrument"), instrument);
    query.addQueryItem(QStringLiteral("symbol"), symbol);
    query.addQueryItem(QStringLiteral("events"), QStringLiteral("1"));
    // Without this item the socket is the shared quote stream. The clientHubs case looks for it in
    // the handshake to tell the two hubs apart.
    if (executionOnly) {
        query.addQueryItem(QStringLiteral("channel"), QStringLiteral("execution"));
    }
    QUrl url(socketOrigin + QStringLiteral("/api/trading/stream"));
    url.setQuery(query);
    auto socket = std::make_unique<QWebSocket>();
    // Holds frames that arrive before the connection object exists. It is shared because both the
    // handler and this coroutine use it across the wait below.
    auto early = std::make_shared<NativeQuoteConnection::EarlyFrames>();
    // Serves as the receiver of the temporary handler, so that handler can be removed later
    // without touching other connections of the socket.
    QObject context;
    QObject::connect(socket.get(), &QWebSocket::textMessageReceived, &context,
                     [early](const QString& text) { early->append(text); });
    if (!co_await qCoro(socket.get()).open(url)) {
        throw std::runtime_error("the loopback stream did not open");
    }
    // Nothing suspends between here and the return, so no frame can slip in between the end of the
    // buffering and the handover of the socket with its early frames.
    QObject::disconnect(socket.get(), nullptr, &context, nullptr);
    co_return std::make_unique<NativeQuoteConnection>(std::move(socket), std::move(*early));
}

// Sent texts are compared as parsed values, so key order and spacing do not matter.
QList<Json> decoded(const QStringList& frames)
{
    QList<Json> result;
    for (const QString& frame : frames) {
        result.append(decodeJson(frame.toUtf8()));
    }
    return result;
}

} // namespace

// Each private slot is a case that Qt Test runs by name, and a slot ending in _data supplies the
// rows for the case it is named after.
class TradingQuoteHubTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each case and each data row. The lifecycle epoch is shared by the
    // whole process, so without the reset the exact counts checked below would depend on which
    // cases ran earlier.
    void init() { velk::trading::resetLifecycleEpochForTests(); }

    void statusThenFreshQuotes()
    {
        Rig rig;
        Listener listener(rig.watch());
        settlePosted();
        QCOMPARE(rig.openedFor, QStringList{QStringLiteral("XAU_USD XAUUSD")});
        QCOMPARE(listener.take(), QList<Json>{down});

        rig.deliver(quoteFrame(1));
        rig.deliver(quoteFrame(2, -1'000));
        settlePosted();
        // The up status comes once, ahead of the first fresh quote, and the second quote adds no
        // status. Quote 2 is a second older than quote 1 and still counts, because order goes by
        // sequence and not by time.
        QCOMPARE(listener.take(), (QList<Json>{up, quoteFrame(1), quoteFrame(2, -1'000)}));
        QCOMPARE(rig.socket()->acks(), (QList<qint64>{1, 2}));

        // Heartbeats: pings always; "connected" false once the last fresh quote is over 15 s old.
        rig.clock.advance(10'000);
        QCOMPARE(listener.take(), QList<Json>{});
        // At 10 s the newest quote is at most 11 s old and the stream stays live. At 20 s both
        // quotes are past the 15 s limit, so this heartbeat reports the stream down.
        rig.clock.advance(10'000);
        QCOMPARE(listener.take(), QList<Json>{down});
        QCOMPARE(rig.socket()->framesOf("ping").size(), 2);
        rig.deliver(quoteFrame(3));
        settlePosted();
        // One fresh quote is enough to bring the stream back, and the up status again precedes it.
        QCOMPARE(listener.take(), (QList<Json>{up, quoteFrame(3)}));
    }

    void freshness_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("time"); // replaces the quote's time when given
        QTest::addColumn<bool>("forwarded");
        // The limit is inclusive and works both ways: a quote from 15 s in the future passes just
        // like one 15 s old, and one more millisecond fails in either direction.
        QTest::newRow("15,000 ms old") << qint64(-15'000) << QString() << true;
        QTest::newRow("15,000 ms ahead") << qint64(15'000) << QString() << true;
        QTest::newRow("15,001 ms old") << qint64(-15'001) << QString() << false;
        QTest::newRow("15,001 ms ahead") << qint64(15'001) << QString() << false;
        // Fresh by the device clock, a minute old by the service's.
        QTest::newRow("fresh by the device only") << -serviceAhead << QString() << false;
        QTest::newRow("unreadable time") << qint64(0) << QStringLiteral("now") << false;
    }

    void freshness()
    {
        QFETCH(qint64, offset);
        QFETCH(QString, time);
        QFETCH(bool, forwarded);
        Rig rig;
        Json frame = quoteFrame(1, offset);
        if (!time.isEmpty()) {
            // Overwrites the generated time after the frame is built, so everything else about the
            // frame stays valid and the time alone decides the result.
            frame["market"]["quote"]["time"] = time.toStdString();
        }
        Listener listener(rig.watch());
        settlePosted();
        rig.deliver(frame);
        settlePosted();
        QCOMPARE(listener.frames, forwarded ? (QList<Json>{down, up, frame}) : QList<Json>{down});
        // A stale or unreadable quote is still acknowledged, though it is not forwarded.
        // Acknowledging and forwarding are separate decisions: here the sequence is accepted in
        // every row.
        QCOMPARE(rig.socket()->acks(), QList<qint64>{1});
    }

    // Each row is sent after execution 1 and differs from a good execution 2 in one respect, apart
    // from the rows that are meant to pass and the quote row.
    void framesThatDoNotCount_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<bool>("accepted");
        const auto row = [](const char* name, const Json& frame, bool accepted) {
            QTest::newRow(name) << text(frame) << false << accepted;
        };
        const auto with = [](Json frame, const char* key, Json value) {
            frame[key] = std::move(value);
            return frame;
        };
        // Padded with a filler key to an exact length in characters.
        const auto sized = [](qsizetype length) {
            Json frame = executionFrame(2);
            frame["filler"] = "";
            // Measured with the filler key already present, so its name and quotes are counted. If
            // the bare frame had 150 characters, 66,850 letters would be added to reach 67,000.
            const qsizetype bare = text(frame).size();
            frame["filler"] = std::string(std::size_t(length - bare), 'x');
            return frame;
        };
        row("execution", executionFrame(2), true);
        row("67,000 characters", sized(67'000), true);
        row("67,001 characters", sized(67'001), false);
        QTest::newRow("binary") << text(executionFrame(2)) << true << false;
        QTest::newRow("not JSON") << QStringLiteral("{\"type\":") << false << false;
        // The element inside is a valid execution, so it is the outer list that makes the frame
        // unacceptable.
        row("a list", Json::array({executionFrame(2)}), false);
        row("another type", with(executionFrame(2), "type", "command-result"), false);
        row("another login", with(executionFrame(2), "login", "5002"), false);
        row("login as a number", with(executionFrame(2), "login", 5001), false);
        row("another server", with(executionFrame(2), "server", "Live-MT5"), false);
        row("repeated sequence", executionFrame(1), false);
        // Equal in value to the expected sequence but not stored as an integer, which is enough to
        // refuse it.
        row("sequence 2.0", with(executionFrame(2), "sequence", 2.0), false);
        row("sequence as text", with(executionFrame(2), "sequence", "2"), false);
        // The same login and server but a symbol that differs by a suffix, so symbols have to
        // match exactly.
        row("quote for another symbol", quoteFrame(2, 0, "XAUUSD.m"), false);
        row("execution without a history list", with(executionFrame(2), "execution", {{"history", {{"id", 1}}}}),
            false);
    }

    void framesThatDoNotCount()
    {
        QFETCH(QString, frame);
        QFETCH(bool, binary);
        QFETCH(bool, accepted);
        Rig rig;
        Listener listener(rig.watch());
        rig.deliver(executionFrame(1));
        if (binary) {
            rig.socket()->receiveBinary(frame.toUtf8());
        } else {
            rig.socket()->receiveText(frame);
        }
        settlePosted();
        QCOMPARE(rig.socket()->acks(), accepted ? (QList<qint64>{1, 2}) : QList<qint64>{1});
        // Counts the opening down status, execution 1 and, when accepted, the frame under test.
        // Unlike a stale quote, a refused frame gets neither an acknowledgement nor a place in the
        // listener's list.
        QCOMPARE(listener.take().size(), accepted ? 3 : 2);

        // An ignored frame leaves its sequence to the next one.
        rig.deliver(executionFrame(2));
        settlePosted();
        QCOMPARE(rig.socket()->acks(), (QList<qint64>{1, 2}));
        // If the row's frame was accepted, sequence 2 is used up and this execution is a repeat
        // that yields nothing. If it was refused, this one is the first valid 2 and comes through.
        QCOMPARE(listener.take().size(), accepted ? 0 : 1);
    }

    void executionOnlyStream()
    {
        Rig rig;
        Listener listener(rig.watch());
        rig.deliver(executionFrame(1));
        // Skips sequence 2 on purpose: the sequence has to rise, but gaps are allowed.
        rig.deliver(executionFrame(3));
        settlePosted();
        QCOMPARE(listener.take(), (QList<Json>{down, executionFrame(1), executionFrame(3)}));
        QCOMPARE(rig.hub->latestExecution(QStringLiteral("5001"), QStringLiteral("Demo-MT5"), QStringLiteral("XAU_USD"),
                                          QStringLiteral("XAUUSD")),
                 std::optional<Json>(executionFrame(3)));
        // The latest execution is kept per symbol as well as per account, so asking for another
        // symbol finds none.
        QCOMPARE(rig.hub->latestExecution(QStringLiteral("5001"), QStringLiteral("Demo-MT5"), QStringLiteral("XAU_USD"),
                                          QStringLiteral("EURUSD")),
                 std::optional<Json>());

        // Executions never make the stream live.
        rig.clock.advance(30'000);
        // Heartbeats at 10, 20 and 30 s each repeat the down status, because there has been no
        // fresh quote to make the stream live.
        QCOMPARE(listener.take(), (QList<Json>{down, down, down}));
        QCOMPARE(rig.socket()->framesOf("ping").size(), 3);

        // The latest execution outlives a reconnect; the sequence starts again.
        rig.socket()->end();
        rig.clock.advance(1'000);
        QCOMPARE(rig.sockets.size(), 2);
        QVERIFY(rig.hub->latestExecution(QStringLiteral("5001"), QStringLiteral("Demo-MT5"),
                                         QStringLiteral("XAU_USD"), QStringLiteral("XAUUSD")));
        rig.deliver(executionFrame(1));
        // Sequence 1 would be a repeat on the old socket, whose last was 3. It is accepted here
        // because the new socket counts from scratch.
        QCOMPARE(rig.socket()->acks(), QList<qint64>{1});
    }

    void backoff_data()
    {
        QTest::addColumn<int>("jitter");
        QTest::newRow("no jitter") << 0;
        QTest::newRow("largest jitter") << 499;
    }

    void backoff()
    {
        QFETCH(int, jitter);
        Rig rig(QuoteStreamBuild::workspace(), jitter);
        rig.openFails = true;
        Listener listener(rig.watch());
        // Long enough for six gaps in both rows. Without jitter the attempts fall at 0, 1, 3, 7,
        // 15, 30, 45 and 60 s; with 499 ms the seventh comes at 47,994 ms.
        rig.clock.advance(60'000);
        // The delay doubles from 1 s up to 8 s and is then held at 15 s. Jitter is added on top,
        // even at the cap.
        QCOMPARE(gaps(rig.openedAt).mid(0, 6), (QList<qint64>{1'000 + jitter, 2'000 + jitter, 4'000 + jitter,
                                                               8'000 + jitter, 15'000 + jitter, 15'000 + jitter}));
        // The bound is exclusive, which is why 499 is the largest jitter tried.
        QCOMPARE(rig.jitterBounds.first(), 500);
        // Every failed attempt tells the listeners.
        QCOMPARE(listener.take().size(), rig.openedAt.size());

        // Connected again: only an accepted frame resets the delays.
        rig.openFails = false;
        // An attempt is at most one capped delay away, so this wait is sure to reach the next one,
        // which now succeeds.
        rig.clock.advance(15'000 + jitter);
        QVERIFY(rig.socket());
        rig.socket()->end();
        rig.clock.advance(15'000 + jitter);
        QCOMPARE(rig.sockets.size(), 2);
        rig.deliver(executionFrame(1));
        rig.socket()->end();
        // The delay is measured from the loss of the socket, not from the previous attempt, which
        // lies further back.
        const qint64 lostAt = rig.clock.elapsedMillis();
        rig.clock.advance(1'000 + jitter);
        QCOMPARE(rig.openedAt.last() - lostAt, 1'000 + jitter);
    }

    void pingThatCannotGoOutLosesThePipe()
    {
        Rig rig;
        Listener listener(rig.watch());
        // Makes the next send fail, which here is the heartbeat ping at 10 s. The hub then closes
        // the socket itself and reopens after the first 1 s delay, at 11 s.
        rig.socket()->sendFails = true;
        rig.clock.advance(10'000);
        QVERIFY(rig.socket()->closed);
        rig.clock.advance(1'000);
        QCOMPARE(rig.openedAt, (QList<qint64>{0, 11'000}));
    }

    void renewal_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QList<qint64>>("fetchedAt");
        QTest::addColumn<int>("renewals");
        // Rows list when grants were asked for within the 275 s the case runs. A refusal at 240 s
        // leads to tries at 250, 260 and 270 s, while the fourth retry at 280 s falls outside.
        QTest::newRow("granted") << "give" << QList<qint64>{240'000} << 1;
        QTest::newRow("refused, retried 10 s later") << "fail" << QList<qint64>{240'000, 250'000, 260'000, 270'000}
                                                     << 0;
        // The fetch gives up after 10 s; the retry follows 10 s after that.
        QTest::newRow("no answer") << "hang" << QList<qint64>{240'000, 260'000} << 0;
    }

    void renewal()
    {
        QFETCH(QString, mode);
        QFETCH(QList<qint64>, fetchedAt);
        QFETCH(int, renewals);
        Rig rig;
        rig.grantMode = mode;
        Listener listener(rig.watch());
        rig.clock.advance(275'000);
        QCOMPARE(rig.grantsAt, fetchedAt);
        QCOMPARE(rig.grantsFor.first(), QStringLiteral("XAU_USD XAUUSD"));
        QCOMPARE(rig.socket()->framesOf("renew").size(), renewals);
        if (renewals > 0) {
            QCOMPARE(rig.socket()->framesOf("renew").first(), (Json{{"type", "renew"}, {"grant", "grant-1"}}));
            // The next one is due 240 s after the last.
            rig.clock.advance(480'000 - 275'000);
            QCOMPARE(rig.grantsAt, (QList<qint64>{240'000, 480'000}));
        }
        // Renewal happens on the open socket, and a refused or unanswered grant does not cost the
        // connection.
        QCOMPARE(rig.sockets.size(), 1);
    }

    void disposeEndsStreamsQuietly()
    {
        Rig rig;
        Listener gold(rig.watch());
        // Keeps the stream view itself, not just a subscription, so it can be listened to again
        // after the hub is disposed.
        const QuoteStream early = rig.watch("EURUSD");
        Listener euro(early);
        // Goes to the first socket, which belongs to the gold pipe, and gives the hub a latest
        // execution that dispose() then has to forget.
        rig.sockets.first()->receive(executionFrame(1));
        settlePosted();
        gold.take();
        euro.take();

        rig.hub->dispose();
        settlePosted();
        QVERIFY(gold.ended && euro.ended);
        // Listeners learn of a disposal through the end signal alone. A down status here would
        // look like a loss that a reconnect may mend.
        QCOMPARE(gold.frames, QList<Json>{});
        QCOMPARE(euro.frames, QList<Json>{});
        QVERIFY(rig.sockets[0]->closed && rig.sockets[1]->closed);
        QCOMPARE(rig.hub->pipeCount(), 0);
        QVERIFY(!rig.hub->latestExecution(QStringLiteral("5001"), QStringLiteral("Demo-MT5"),
                                          QStringLiteral("XAU_USD"), QStringLiteral("XAUUSD")));

        // A view taken before the pipe went gives only its end.
        Listener late(early);
        settlePosted();
        QVERIFY(late.ended);
        QCOMPARE(late.frames, QList<Json>{});
        rig.clock.advance(60'000);
        // A minute covers the longest reconnect delay several times over, so an unchanged count
        // shows that no timer survived the disposal.
        QCOMPARE(rig.sockets.size(), 2);
    }

    void lastListenerClosesThePipe()
    {
        Rig rig;
        auto first = std::make_unique<Listener>(rig.watch());
        auto second = std::make_unique<Listener>(rig.watch());
        QCOMPARE(rig.sockets.size(), 1);
        first.reset();
        // Checked without settling events: the count of listeners is acted on as soon as a
        // subscription is destroyed, and one is still left.
        QVERIFY(!rig.socket()->closed);
        second.reset();
        QVERIFY(rig.socket()->closed);
        QCOMPARE(rig.hub->pipeCount(), 0);
        Listener again(rig.watch());
        // The closed pipe is not revived. Watching the same symbol again builds a new one with a
        // new socket.
        QCOMPARE(rig.sockets.size(), 2);
    }

    void workspaceLifecycle()
    {
        Rig rig;
        Listener listener(rig.watch());
        Listener other(rig.watch("EURUSD"));
        settlePosted();
        listener.take();

        rig.lifecycle.setState(AppLifecycle::State::inactive);
        rig.lifecycle.setState(AppLifecycle::State::hidden);
        settlePosted();
        // Each live pipe counts each move out of the foreground.
        QCOMPARE(velk::trading::lifecycleEpoch(), quint64(4));
        // In the workspace build, inactive and hidden raise the epoch but leave sockets open and
        // send listeners nothing.
        QVERIFY(!rig.sockets[0]->closed);
        QCOMPARE(listener.take(), QList<Json>{});

        rig.lifecycle.setState(AppLifecycle::State::detached);
        settlePosted();
        QVERIFY(rig.sockets[0]->closed);
        // Detached is the state that closes the sockets in this build. Each listener gets one down
        // status, and no reconnect is tried until the app resumes.
        QCOMPARE(listener.take(), QList<Json>{down});
        rig.clock.advance(60'000);
        QCOMPARE(rig.sockets.size(), 2);

        rig.lifecycle.setState(AppLifecycle::State::resumed);
        // Both pipes reopen at once on resuming, without waiting for a backoff delay.
        QCOMPARE(rig.sockets.size(), 4);
        // Two pipes and two moves gave 4 before. Detaching and resuming together add 2 more, one
        // for each pipe.
        QCOMPARE(velk::trading::lifecycleEpoch(), quint64(6));
    }

    void accountAppLifecycle()
    {
        // This build takes its own source of time and behaves differently below: it keeps no
        // latest execution, closes sockets as soon as the app is inactive, and does not move the
        // lifecycle epoch.
        Rig rig(QuoteStreamBuild::accountApp([] { return VelkTime::nowMillis(); }));
        Listener listener(rig.watch());
        rig.deliver(executionFrame(1));
        settlePosted();
        listener.take();
        QVERIFY(!rig.hub->latestExecution(QStringLiteral("5001"), QStringLiteral("Demo-MT5"),
                                          QStringLiteral("XAU_USD"), QStringLiteral("XAUUSD")));

        rig.lifecycle.setState(AppLifecycle::State::inactive);
        rig.lifecycle.setState(AppLifecycle::State::inactive);
        settlePosted();
        QVERIFY(rig.socket()->closed);
        // Setting the same state twice gives two down statuses, so this build does not filter out
        // repeats.
        QCOMPARE(listener.take(), (QList<Json>{down, down}));
        rig.clock.advance(60'000);
        QCOMPARE(rig.sockets.size(), 1);

        rig.lifecycle.setState(AppLifecycle::State::resumed);
        QCOMPARE(rig.sockets.size(), 2);
        QCOMPARE(velk::trading::lifecycleEpoch(), quint64(0));
    }

    void lifecycleChangeWhileConnecting()
    {
        Rig rig;
        // Keeps the open attempt pending until the gate is released, so both lifecycle changes
        // fall inside it.
        rig.holdOpen = true;
        Listener listener(rig.watch());
        rig.lifecycle.setState(AppLifecycle::State::detached);
        rig.lifecycle.setState(AppLifecycle::State::resumed);
        // Resuming does not start a second attempt beside the pending one, so two sockets cannot
        // compete for the same pipe.
        QCOMPARE(rig.openedAt.size(), 1);

        // The socket that opened under the old state is dropped and a new one follows 100 ms later.
        rig.openGate.release();
        settlePosted();
        QCOMPARE(rig.sockets.size(), 1);
        QVERIFY(rig.socket()->closed);
        rig.holdOpen = false;
        // One millisecond short of the 100 ms delay, to show that the retry is neither immediate
        // nor the usual 1 s backoff.
        rig.clock.advance(99);
        QCOMPARE(rig.openedAt.size(), 1);
        rig.clock.advance(1);
        QCOMPARE(rig.openedAt, (QList<qint64>{0, 100}));
        QVERIFY(!rig.socket()->closed);
    }

    void sharedSocketOnTheLoopbackService()
    {
        FakeService service;
        QVERIFY(service.start());
        ManualClock clock;
        AppLifecycle lifecycle;
        VelkTime::setDeviceClock(&clock);
        const QString origin = service.socketOrigin();
        TradingQuoteHub hub(
            [origin](QString instrument, QString symbol) {
                return openLoopback(origin, std::move(instrument), std::move(symbol), false);
            },
            [](QString, QString) -> QCoro::Task<QString> { throw std::runtime_error("unused"); }, lifecycle, clock,
            clock, QuoteStreamBuild::workspace(), [](int) { return 0; });

        auto first = std::make_unique<Listener>(
            hub.watch(QStringLiteral("XAU_USD"), QStringLiteral("5001"), QStringLiteral("Demo-MT5"), QStringLiteral("XAUUSD")));
        auto second = std::make_unique<Listener>(
            hub.watch(QStringLiteral("XAU_USD"), QStringLiteral("5001"), QStringLiteral("Demo-MT5"), QStringLiteral("XAUUSD")));
        FakeSocket* socket = service.waitForSocket();
        QVERIFY(socket);
        QCOMPARE(socket->handshake().queryValue(QStringLiteral("symbol")), QStringLiteral("XAUUSD"));
        socket->sendText(text(quoteFrame(1)));
        QVERIFY(socket->waitForText(1));
        // Two listeners share the socket, yet the quote is acknowledged once, because the pipe
        // answers and not each listener.
        QCOMPARE(decoded(socket->textFrames()), (QList<Json>{{{"type", "ack"}, {"sequence", 1}}}));
        QVERIFY(QTest::qWaitFor([&] { return second->frames.size() == 3; }));
        QCOMPARE(first->frames, (QList<Json>{down, up, quoteFrame(1)}));

        first.reset();
        // Gives a close sent by mistake time to arrive over the real socket before checking that
        // it is still open.
        QTest::qWait(50);
        QVERIFY(socket->isOpen());
        second.reset();
        QVERIFY(socket->waitForClosed());
        QCOMPARE(service.sockets().size(), 1);

        // A later watch opens a fresh socket, which reconnects after the service drops it.
        Listener again(hub.watch(QStringLiteral("XAU_USD"), QStringLiteral("5001"), QStringLiteral("Demo-MT5"),
                                 QStringLiteral("XAUUSD")));
        FakeSocket* next = service.waitForSocket();
        QVERIFY(next && next != socket);
        QVERIFY(QTest::qWaitFor([&] { return again.frames.size() == 1; }));
        next->close();
        QVERIFY(QTest::qWaitFor([&] { return again.frames.size() == 2; }));
        // The first down is the opening status of the new subscription, the second reports that
        // the service dropped the socket.
        QCOMPARE(again.frames, (QList<Json>{down, down}));
        // With zero jitter the first retry is due exactly 1,000 ms after the loss. The short real
        // wait lets a retry that came too early show itself.
        clock.advance(999);
        QTest::qWait(20);
        QCOMPARE(service.sockets().size(), 2);
        clock.advance(1);
        QVERIFY(service.waitForSocket());
        // VelkTime was given the address of a local clock and must let go of it before this
        // function returns.
        VelkTime::resetForTests();
    }

    void nativeConnectionKeepsEarlyFramesAndClosesCleanly()
    {
        FakeService service;
        QVERIFY(service.start());
        service.onSocket("/api/trading/stream", velk::testing::SocketScript{0, false, {QStringLiteral("first")}});
        ManualClock clock;
        std::unique_ptr<QuoteConnection> connection = velk::testing::awaitTask(openLoopback(
            service.socketOrigin(), QStringLiteral("XAU_USD"), QStringLiteral("XAUUSD"), false));
        FakeSocket* socket = service.waitForSocket();
        QVERIFY(socket);
        // Let the opening frame arrive before anyone reads.
        QTest::qWait(50);
        QStringList received;
        QObject::connect(connection.get(), &QuoteConnection::textReceived,
                         [&](const QString& frame) { received.append(frame); });
        // Sent before reading starts, so the connection may hold both frames at that point. They
        // have to come out in the order they were sent.
        socket->sendText(QStringLiteral("second"));
        // Called after the handler is connected, because the buffered frames would otherwise be
        // delivered with nobody listening.
        connection->startReading();
        QVERIFY(QTest::qWaitFor([&] { return received.size() == 2; }));
        QCOMPARE(received, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

        // The cast holds because openLoopback() creates exactly this type. It gives access to
        // closeAndWait() and the underlying socket, which the base pointer is not used for here.
        auto* native = static_cast<NativeQuoteConnection*>(connection.get());
        velk::testing::awaitTask(native->closeAndWait(clock));
        QCOMPARE(native->socket()->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(socket->waitForClosed());
    }

    void clientHubs()
    {
        FakeService service;
        QVERIFY(service.start());
        // The path serves both the stream socket and the plain request for a grant, so the hub's
        // renewal can be answered from here.
        service.on("GET", "/api/trading/stream", ScriptedReply::json(200, R"({"grant":"g-77"})"));
        ManualClock clock;
        AppLifecycle lifecycle;
        // Passed to the client as the owner of its hubs. Destroying it at the end must destroy
        // them too.
        auto owner = std::make_unique<QObject>();
        QStringList calls;
        auto http = std::make_shared<velk::platform::NetworkHttpClient>(clock);

        TradingStreamClient client;
        client.owner = owner.get();
        client.openStream = [origin = service.socketOrigin()](QString instrument, QString symbol, bool executionOnly) {
            return openLoopback(origin, std::move(instrument), std::move(symbol), executionOnly);
        };
        client.get = [http, origin = service.origin()](QString path, QMap<QString, QString> query) {
            return getJson(http, origin, std::move(path), std::move(query));
        };
        client.lifecycle = &lifecycle;
        client.clock = &clock;
        client.timers = &clock;

        TradingQuoteHub& quotes = velk::trading::tradingQuotes(client);
        TradingQuoteHub& activity = velk::trading::tradingActivity(client);
        // Asking twice with the same client returns the same hub, so separate callers share its
        // pipes. The activity hub is a different one.
        QCOMPARE(&velk::trading::tradingQuotes(client), &quotes);
        QVERIFY(&activity != &quotes);

        Listener listener(activity.watch(QStringLiteral("XAU_USD"), QStringLiteral("5001"), QStringLiteral("Demo-MT5"),
                                         QStringLiteral("XAUUSD")));
        FakeSocket* socket = service.waitForSocket();
        QVERIFY(socket);
        QCOMPARE(socket->handshake().queryValue(QStringLiteral("channel")), QStringLiteral("execution"));
        QVERIFY(QTest::qWaitFor([&] { return listener.frames == QList<Json>{down}; }));
        // Reaches the renewal time in one step. The grant is then fetched over real HTTP, so the
        // renew frame has to be waited for.
        clock.advance(240'000);
        const Json renewal{{"type", "renew"}, {"grant", "g-77"}};
        QVERIFY(QTest::qWaitFor([&] { return decoded(socket->textFrames()).contains(renewal); }));
        const auto grants = service.requestsTo("/api/trading/stream");
        QCOMPARE(grants.size(), 1);
        // The items appear in alphabetical order because getJson() walks a QMap, which is sorted
        // by key.
        QCOMPARE(grants.first().query.toString(QUrl::FullyDecoded),
                 QStringLiteral("channel=execution&events=1&instrument=XAU_USD&renew=1&symbol=XAUUSD"));

        // Reset: the command channel first, while the stream hubs still stand.
        client.resetCommandChannel = [&] {
            calls.append(QStringLiteral("commands, %1 pipe").arg(activity.pipeCount()));
        };
        velk::trading::resetTradingQuotes(client);
        // The callback saw one open pipe, which shows it ran before the activity hub was torn
        // down.
        QCOMPARE(calls, QStringList{QStringLiteral("commands, 1 pipe")});
        QVERIFY(&velk::trading::tradingActivity(client) != &activity);
        QVERIFY(socket->waitForClosed());
        QVERIFY(QTest::qWaitFor([&] { return listener.ended; }));

        // The hubs go with their client.
        QPointer<TradingQuoteHub> kept = &velk::trading::tradingQuotes(client);
        owner.reset();
        // QPointer becomes null when its object is destroyed, so this shows the hub's end without
        // touching freed memory.
        QVERIFY(!kept);
    }

    void grantReplyWithoutGrantFails()
    {
        // Answers at once without a service, so the failure checked below comes from how
        // fetchStreamGrant() judges the reply and has to pass through awaitTask() as an exception.
        auto get = [](QString, QMap<QString, QString>) -> QCoro::Task<Json> { co_return Json{{"grant", ""}}; };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 velk::testing::awaitTask(velk::trading::fetchStreamGrant(
                                     get, QStringLiteral("XAU_USD"), QStringLiteral("XAUUSD"), false)));
    }

    void executionClock()
    {
        ManualClock clock;
        AppLifecycle lifecycle;
        velk::trading::ExecutionClock timing(clock, lifecycle);
        clock.advance(412);
        QVERIFY(timing.valid());
        // Freezes the reading at 412 ms, so the next 100 ms are not counted.
        timing.stop();
        clock.advance(100);
        QCOMPARE(timing.elapsedMilliseconds(), qint64(412));

        lifecycle.setState(AppLifecycle::State::inactive);
        // Validity is worked out from the current app state as well as the epoch. Leaving the
        // foreground makes it false, and coming back can restore it while the epoch stands still.
        QVERIFY(!timing.valid());
        lifecycle.setState(AppLifecycle::State::resumed);
        QVERIFY(timing.valid()); // no pipe counted the move

        velk::trading::advanceLifecycleEpoch();
        QVERIFY(!timing.valid()); // for good
        // A clock made after the epoch moved measures itself against the new value, so the earlier
        // change does not count against it.
        velk::trading::ExecutionClock later(clock, lifecycle);
        QVERIFY(later.valid());
    }

private:
    // Parameters are taken by value because the coroutine suspends and must keep its own copies,
    // including a share of the HTTP client.
    static QCoro::Task<Json> getJson(std::shared_ptr<velk::platform::HttpClient> http, QString origin, QString path,
                                     QMap<QString, QString> query)
    {
        QUrlQuery items;
        for (auto it = query.cbegin(); it != query.cend(); ++it) {
            items.addQueryItem(it.key(), it.value());
        }
        velk::platform::HttpRequest request;
        request.url = QUrl(origin + path);
        request.url.setQuery(items);
        // The reply is held in a local so that it stays alive while its body is read in the next
        // wait.
        std::unique_ptr<velk::platform::HttpReply> reply = co_await http->send(std::move(request), 10'000);
        const QByteArray body = co_await reply->readAll(100'000, 10'000);
        co_return decodeJson(body);
    }
};

// The test class uses Q_OBJECT inside a source file, so the code moc generates for it has to be
// included after the class, as done below.
VELK_TEST_GUILESS_MAIN(TradingQuoteHubTest)
#include "test_trading_quote_hub.moc"
