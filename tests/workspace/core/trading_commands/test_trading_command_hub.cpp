/*
 * Drives the trading command hub through its whole life with scripted sockets, grants and a manual
 * clock, so that each deadline can be checked to the millisecond. Warming binds an account, login
 * and server and opens a socket; a matching ready frame then makes the channel usable until its
 * lifetime, a missing pong, a pause or disposal ends it. Commands are matched to results by
 * request id, and those left open when the channel stops become uncertain. Execution frames are
 * acknowledged and then published in rising sequence. The Rig class joins these parts and is the
 * starting point of the tests.
 */
#include "tests/support/command_outcome.h"
#include "tests/support/scripted_connection.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/trading_commands/command_errors.h"
#include "workspace/core/trading_commands/trading_command_hub.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QPointer>
#include <QRegularExpression>
#include <QtTest>

#include <stdexcept>

using velk::Json;
using velk::models::decodeJson;
using velk::models::encodeJson;
using velk::platform::AppLifecycle;
using velk::platform::ManualClock;
using velk::testing::captureOutcome;
using velk::testing::CommandOutcome;
using velk::testing::gaps;
using velk::testing::ScriptedSocket;
using velk::trading::CommandConnection;
using velk::trading::CommandHubBuild;
using velk::trading::TradingCommandHub;

namespace {

// Service time stays at this base while the manual clock runs from 0, so frames sent later add the
// elapsed time themselves, as in serviceNow + 240'000.
constexpr qint64 serviceNow = 1'767'225'600'000;

// The lifetime is passed as a difference: readyFrame(30'000) expires 30,000 ms after its own
// server time.
Json readyFrame(qint64 lifetime = 300'000)
{
    return Json{{"type", "command-ready"}, {"login", "5001"},        {"server", "Demo-MT5"},
                {"generation", "g-7"},     {"expiresAt", serviceNow + lifetime}, {"serverTime", serviceNow}};
}

Json executionFrame(qint64 sequence)
{
    // The ticket repeats the sequence, so two frames differ in content as well and a mix-up shows
    // in whole-frame comparisons.
    return Json{{"type", "execution"},
                {"sequence", sequence},
                {"login", "5001"},
                {"server", "Demo-MT5"},
                {"generation", "g-7"},
                {"execution", {{"history", Json::array({{{"ticket", sequence}}})}, {"manual", {{"enabled", true}}}}},
                {"serverTime", serviceNow}};
}

// The null login counts as not given, and the server is missing altogether. The hub fills in both
// from its binding.
Json submitRequest()
{
    return Json{{"action", "submit"}, {"symbol", "XAUUSD"}, {"volume", 0.1}, {"login", nullptr}};
}

// The hub with everything it talks to, driven by hand; also the context of the test's connections.
class Rig : public QObject, public velk::testing::ScriptedService {
public:
    // Wires the hub to the scripted service. Both jitter and build are arguments because they are
    // fixed when the hub is constructed, while the selected account is read through a callback and
    // may change later.
    explicit Rig(CommandHubBuild build = CommandHubBuild::workspace(), int jitter = 0)
    {
        hub = std::make_unique<TradingCommandHub>(
            [this](QString accountId) { return open<CommandConnection>(std::move(accountId)); },
            [this] { return current; },
            [this](QString accountId) { return grant(std::move(accountId)); }, lifecycle, clock, clock, std::move(build),
            [this, jitter](int bound) {
                // Keeps the bound the hub asked for, so a test can check the range as well as the
                // delays that follow from the fixed answer.
                jitterBounds.append(bound);
                return jitter;
            });
    }

    void warm() { hub->warm(QStringLiteral("acc-1"), QStringLiteral("5001"), QStringLiteral("Demo-MT5")); }
    // Bound, connected and ready at the current time.
    void readyUp(qint64 lifetime = 300'000)
    {
        warm();
        deliver(readyFrame(lifetime));
        // A failed check here marks the test as failed but returns only from this helper; the
        // calling test carries on.
        QVERIFY(hub->isReady());
    }
    // Lets resumed coroutines run; a resumption can queue the next one.
    void settle() { velk::testing::settlePosted(); }

    // Gives null when the hub does not take the request, which differs from a command that was
    // taken and later fails. The outcome is shared because the capturing coroutine may finish long
    // after this returns.
    std::shared_ptr<CommandOutcome> send(const Json& request)
    {
        auto out = std::make_shared<CommandOutcome>();
        std::optional<QCoro::Task<Json>> task = hub->send(request);
        if (!task) {
            return nullptr;
        }
        (void)captureOutcome(std::move(*task), out);
        return out;
    }

    // Moves time in steps, answering every ping as the service would.
    void advanceAnsweringPings(qint64 ms, qint64 step = 1'000)
    {
        for (qint64 done = 0; done < ms; done += step) {
            // Counting the pings before and after the step shows whether one was sent during it.
            // The socket can be missing or closed on either side of the advance, hence the
            // repeated checks.
            const qsizetype pings = socket() ? socket()->timesOf("ping").size() : 0;
            // The last step is cut to what remains: 29,999 ms runs as 29 steps of 1,000 and one of
            // 999, so a test can stop just short of a deadline.
            clock.advance(std::min(step, ms - done));
            if (socket() && !socket()->closed && socket()->timesOf("ping").size() > pings) {
                deliver(Json{{"type", "command-pong"}, {"generation", "g-7"}});
            }
        }
    }

    AppLifecycle lifecycle;
    QString current = QStringLiteral("acc-1");
    QList<int> jitterBounds;
    // Declared last so that it is destroyed first, while the account and the jitter list used by
    // its callbacks still exist.
    std::unique_ptr<TradingCommandHub> hub;
};

// Account app build: its own failure types with the same texts.
struct TerminalUncertain {};
// Neither type derives from std::exception, so handlers written for standard exceptions do not see
// them.
struct TerminalFailure {
    QString message;
    int status;
};

// Writes down which type came out of the task as text, since the exception itself cannot leave
// this detached coroutine for the test to inspect.
QCoro::Task<void> catchTerminal(QCoro::Task<Json> task, std::shared_ptr<QString> seen)
{
    try {
        co_await std::move(task);
        *seen = QStringLiteral("order");
    } catch (const TerminalFailure& failure) {
        *seen = QStringLiteral("failure %1 %2").arg(failure.message).arg(failure.status);
    } catch (const TerminalUncertain&) {
        *seen = QStringLiteral("uncertain");
    } catch (...) {
        *seen = QStringLiteral("other");
    }
}

} // namespace

// Lets Json travel through the data tables as a column type. The macro has to stand at global
// scope, after the unnamed namespace.
Q_DECLARE_METATYPE(velk::Json)

class TradingCommandHubTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void connectsOnlyWhenWarmedForTheSelectedAccount()
    {
        Rig rig;
        rig.clock.advance(60'000);
        QVERIFY(rig.openedFor.isEmpty());
        QVERIFY(!rig.hub->enabled());

        // Bound to an account the owner has not selected: no socket.
        rig.current = QStringLiteral("acc-2");
        rig.warm();
        // Warming stores the binding even though another account is selected; the channel just
        // stays disabled.
        QVERIFY(!rig.hub->enabled());
        rig.clock.advance(60'000);
        QVERIFY(rig.openedFor.isEmpty());

        rig.current = QStringLiteral("acc-1");
        // The selection is compared at the time of the call, so the earlier binding becomes
        // enabled without another warm. Opening a socket still takes the warm below.
        QVERIFY(rig.hub->enabled());
        rig.warm();
        QCOMPARE(rig.openedFor, QStringList{QStringLiteral("acc-1")});
    }

    void readyFrameDecidesTheChannel_data()
    {
        QTest::addColumn<Json>("frame");
        QTest::addColumn<bool>("accepted");
        // Changes one field of a frame that would otherwise be accepted, so a refusal can come
        // only from that field.
        auto with = [](const char* key, Json value) {
            Json frame = readyFrame();
            frame[key] = std::move(value);
            return frame;
        };
        auto without = [](const char* key) {
            Json frame = readyFrame();
            frame.erase(key);
            return frame;
        };
        QTest::newRow("matching") << readyFrame() << true;
        // Accepted lifetimes run from 1 to 300,000 ms inclusive; the rows for 0 and 300,001 lie
        // just outside.
        QTest::newRow("lifetime 1 ms") << readyFrame(1) << true;
        QTest::newRow("lifetime 300,000 ms") << readyFrame(300'000) << true;
        QTest::newRow("another login") << with("login", "5002") << false;
        QTest::newRow("numeric login") << with("login", 5001) << false;
        QTest::newRow("another server") << with("server", "Live-MT5") << false;
        QTest::newRow("numeric generation") << with("generation", 7) << false;
        QTest::newRow("no generation") << without("generation") << false;
        QTest::newRow("lifetime 0 ms") << readyFrame(0) << false;
        QTest::newRow("lifetime 300,001 ms") << readyFrame(300'001) << false;
        // A double of this size still holds the fraction, so the difference really is about 0.9
        // ms. It is cut to 0 and refused, where rounding would give an accepted 1.
        QTest::newRow("lifetime 0.9 ms truncates to 0") << with("expiresAt", double(serviceNow) + 0.9) << false;
        QTest::newRow("no server time") << without("serverTime") << false;
        QTest::newRow("expiry as text") << with("expiresAt", std::to_string(serviceNow + 1'000)) << false;
    }

    void readyFrameDecidesTheChannel()
    {
        QFETCH(Json, frame);
        QFETCH(bool, accepted);
        Rig rig;
        rig.warm();
        QCOMPARE(rig.openedFor, QStringList{QStringLiteral("acc-1")});
        QVERIFY(!rig.send(submitRequest())); // not ready yet
        rig.deliver(frame);

        QCOMPARE(rig.hub->isReady(), accepted);
        // A refused frame leaves nothing behind, not even its generation.
        QCOMPARE(rig.hub->generation(), accepted ? QStringLiteral("g-7") : QString());
        QCOMPARE(rig.socket()->closed, !accepted);
        QCOMPARE(bool(rig.send(submitRequest())), accepted);
        rig.clock.advance(1'000);
        // A refused ready frame loses the channel; the reconnect follows the first backoff step.
        QCOMPARE(rig.openedAt, (accepted ? QList<qint64>{0} : QList<qint64>{0, 1'000}));
    }

    void readyFrameMustComeWithinTenSeconds()
    {
        Rig rig;
        rig.warm();
        // The wait for the ready frame counts from the opening: the socket closes at 10,000 ms,
        // and with the first backoff of 1,000 the next opening is at 11,000.
        rig.clock.advance(9'999);
        QVERIFY(!rig.socket()->closed);
        rig.clock.advance(1);
        QVERIFY(rig.socket()->closed);
        rig.clock.advance(1'000);
        QCOMPARE(rig.openedAt, (QList<qint64>{0, 11'000}));
    }

    void backoffGrowsAndFallsBackAfterReady_data()
    {
        QTest::addColumn<int>("jitter");
        QTest::newRow("no jitter") << 0;
        QTest::newRow("largest jitter") << 249;
    }

    void backoffGrowsAndFallsBackAfterReady()
    {
        QFETCH(int, jitter);
        Rig rig(CommandHubBuild::workspace(), jitter);
        rig.openFails = true;
        rig.warm();
        // With jitter 249 the openings fall at 0, 1,249, 3,498, 7,747, 15,996, 31,245 and 46,494
        // ms. That makes exactly six gaps within the minute, so both rows have enough to compare.
        rig.clock.advance(60'000);
        // The delay doubles from one second up to 8,000 and is then capped at 15,000 where
        // doubling would give 16,000. Jitter is added after the cap.
        const QList<qint64> expected{1'000 + jitter, 2'000 + jitter, 4'000 + jitter,
                                     8'000 + jitter, 15'000 + jitter, 15'000 + jitter};
        QCOMPARE(gaps(rig.openedAt).mid(0, 6), expected);
        QVERIFY(!rig.jitterBounds.isEmpty());
        // The bound is exclusive in the sense used here: with 250 the largest jitter is 249, the
        // value of the second row.
        QCOMPARE(rig.jitterBounds.first(), 250);

        // An accepted ready frame resets the exponent; a refused one would not.
        rig.openFails = false;
        // Moves exactly to the next attempt, whatever has already passed since the last one. With
        // jitter 249 that is 46,494 + 15,249 - 60,000 = 1,743 ms.
        rig.clock.advance(rig.openedAt.last() + 15'000 + jitter - rig.clock.elapsedMillis());
        QVERIFY(rig.socket());
        rig.deliver(readyFrame());
        QVERIFY(rig.hub->isReady());
        const qint64 lostAt = rig.clock.elapsedMillis();
        rig.socket()->end();
        rig.clock.advance(1'000 + jitter);
        // Without the reset this gap would still be the capped 15,000 plus jitter.
        QCOMPARE(rig.openedAt.last() - lostAt, 1'000 + jitter);
    }

    void pingsProveTheChannelAlive()
    {
        Rig rig;
        rig.readyUp();
        rig.advanceAnsweringPings(120'000);
        QVERIFY(rig.hub->isReady());
        // One ping every 10 s gives 120,000 / 10,000 = 12.
        QCOMPARE(rig.socket()->timesOf("ping").size(), 12);
        QCOMPARE(rig.socket()->framesOf("ping").first(), (Json{{"type", "ping"}}));
    }

    void silenceOrAnUnsendablePingLosesTheChannel_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<qint64>("lostAt");
        // Unanswered pings are tolerated until 30 s have passed, while a ping that cannot be sent
        // ends the channel at the first attempt, at 10 s.
        QTest::newRow("no pongs") << QStringLiteral("silent") << qint64(30'000);
        QTest::newRow("pongs of another generation") << QStringLiteral("foreign pongs") << qint64(30'000);
        QTest::newRow("ping cannot be sent") << QStringLiteral("send fails") << qint64(10'000);
    }

    void silenceOrAnUnsendablePingLosesTheChannel()
    {
        QFETCH(QString, fault);
        QFETCH(qint64, lostAt);
        Rig rig;
        rig.readyUp();
        // Kept as a pointer because rig.socket() moves on to the new socket after the reconnect.
        ScriptedSocket* socket = rig.socket();
        socket->sendFails = fault == QLatin1String("send fails");
        while (rig.clock.elapsedMillis() < lostAt - 1) {
            // Stops 1 ms before the expected loss, so the single millisecond below decides. Small
            // steps let the foreign pongs arrive throughout; they must not count as signs of life.
            rig.clock.advance(std::min<qint64>(1'000, lostAt - 1 - rig.clock.elapsedMillis()));
            if (fault == QLatin1String("foreign pongs")) {
                rig.deliver(Json{{"type", "command-pong"}, {"generation", "g-6"}});
            }
        }
        QVERIFY(rig.hub->isReady());
        rig.clock.advance(1);
        QVERIFY(!rig.hub->isReady());
        QVERIFY(socket->closed);
        rig.clock.advance(1'000);
        QCOMPARE(rig.openedAt.last(), lostAt + 1'000);
    }

    void longLifetimeIsRenewedOneMinuteBeforeItEnds()
    {
        Rig rig;
        rig.readyUp(300'000);
        rig.advanceAnsweringPings(240'000);
        const QList<Json> renewals = rig.socket()->framesOf("renew");
        // The renewal falls at 300,000 - 60,000 = 240,000 ms, and the grant is fetched only then.
        QCOMPARE(rig.socket()->timesOf("renew"), QList<qint64>{240'000});
        QCOMPARE(renewals.first(), (Json{{"type", "renew"}, {"grant", "grant-1"}}));
        QCOMPARE(rig.grantsFor, QStringList{QStringLiteral("acc-1")});

        // The renewed lifetime carries the channel past the first one's end.
        rig.deliver(Json{{"type", "command-renewed"},
                         {"generation", "g-7"},
                         {"expiresAt", serviceNow + 540'000},
                         {"serverTime", serviceNow + 240'000}});
        // This ends at 340,000 ms, past the first expiry at 300,000 but before the next renewal at
        // 480,000. The unchanged count of one therefore also shows that the 10 s retry has
        // stopped.
        rig.advanceAnsweringPings(100'000);
        QVERIFY(rig.hub->isReady());
        QCOMPARE(rig.socket()->timesOf("renew").size(), 1);
    }

    void shortLifetimeRenewsEveryTenSecondsUntilRenewed_data()
    {
        QTest::addColumn<QString>("grantMode");
        QTest::addColumn<QList<qint64>>("grantsAt");
        QTest::addColumn<QList<qint64>>("renewsAt");
        // A lifetime of 30 s has no minute to spare, so the first attempt comes after 1 s and
        // repeats every 10 s. The fourth would fall at 31,000 ms, after the channel has ended.
        QTest::newRow("grants given") << QStringLiteral("give") << QList<qint64>{1'000, 11'000, 21'000}
                                      << QList<qint64>{1'000, 11'000, 21'000};
        // A failed fetch keeps the same rhythm but sends no renew frame, as there is no grant to
        // put in it.
        QTest::newRow("grant fetch fails") << QStringLiteral("fail") << QList<qint64>{1'000, 11'000, 21'000}
                                           << QList<qint64>{};
        // A fetch that never answers is given up after 10 s, then retried 10 s later.
        QTest::newRow("grant fetch hangs") << QStringLiteral("hang") << QList<qint64>{1'000, 21'000}
                                           << QList<qint64>{};
    }

    void shortLifetimeRenewsEveryTenSecondsUntilRenewed()
    {
        QFETCH(QString, grantMode);
        QFETCH(QList<qint64>, grantsAt);
        QFETCH(QList<qint64>, renewsAt);
        Rig rig;
        rig.grantMode = grantMode;
        rig.readyUp(30'000);
        ScriptedSocket* socket = rig.socket();
        // Pings are answered throughout, so the loss at 30,000 ms comes from the lifetime and not
        // from silence, which would have the same limit.
        rig.advanceAnsweringPings(29'999);
        QVERIFY(rig.hub->isReady());
        QCOMPARE(rig.grantsAt, grantsAt);
        QCOMPARE(socket->timesOf("renew"), renewsAt);
        // Without a renewed frame the lifetime ends the channel.
        rig.advanceAnsweringPings(1);
        QVERIFY(!rig.hub->isReady());
        QVERIFY(socket->closed);
    }

    void renewalOvertakenByANewLifetimeIsNotRepeated()
    {
        Rig rig;
        rig.grantMode = QStringLiteral("hang");
        rig.readyUp(300'000);
        rig.advanceAnsweringPings(245'000);
        // The fetch began at 240,000 ms and is still open at 245,000, inside the 10 s after which
        // it would be given up.
        QCOMPARE(rig.grantsAt, QList<qint64>{240'000});
        rig.deliver(Json{{"type", "command-renewed"},
                         {"generation", "g-7"},
                         {"expiresAt", serviceNow + 545'000},
                         {"serverTime", serviceNow + 245'000}});
        rig.grantGate.release();
        rig.settle();
        // The late grant is still used: the renew frame goes out at 245,000 ms, when the fetch was
        // released.
        QCOMPARE(rig.socket()->timesOf("renew"), QList<qint64>{245'000});
        // The new lifetime's own renewal comes next, not the 10 s retry.
        rig.advanceAnsweringPings(200'000);
        QCOMPARE(rig.grantsAt, QList<qint64>{240'000});
        QVERIFY(rig.hub->isReady());
    }

    void renewedFrameMovesTheExpiry()
    {
        Rig rig;
        rig.readyUp(30'000);
        rig.advanceAnsweringPings(1'000);
        QCOMPARE(rig.socket()->timesOf("renew"), QList<qint64>{1'000});
        rig.deliver(Json{{"type", "command-renewed"},
                         {"generation", "g-7"},
                         {"expiresAt", serviceNow + 31'000},
                         {"serverTime", serviceNow + 1'000}});
        // The renewed frame came at 1,000 ms with a lifetime of 31,000 - 1,000 = 30,000, so the
        // end moves to 31,000 ms. These steps stop at 30,999.
        rig.advanceAnsweringPings(29'999);
        QVERIFY(rig.hub->isReady());
        rig.advanceAnsweringPings(1);
        QVERIFY(!rig.hub->isReady());

        // A renewed frame with an impossible lifetime loses the channel at once.
        rig.clock.advance(1'000);
        rig.deliver(readyFrame(30'000));
        QVERIFY(rig.hub->isReady());
        // The renewed frame obeys the same upper limit as the ready frame: 300,001 ms is one too
        // many.
        rig.deliver(Json{{"type", "command-renewed"},
                         {"generation", "g-7"},
                         {"expiresAt", serviceNow + 300'001},
                         {"serverTime", serviceNow}});
        QVERIFY(!rig.hub->isReady());
    }

    void commandResultsMap_data()
    {
        QTest::addColumn<Json>("result");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Json>("order");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        const QString rejected = QStringLiteral("The trading command was rejected.");
        QTest::newRow("ok") << Json{{"ok", true}, {"value", {{"ticket", 77}, {"price", 2650.5}}}, {"_timing", {{"mt5Ms", 41}}}}
                            << QStringLiteral("order")
                            << Json{{"order", {{"ticket", 77}, {"price", 2650.5}}}, {"_timing", {{"mt5Ms", 41}}}}
                            << QString() << 0;
        // Missing parts become null, so the caller finds both keys in a successful result.
        QTest::newRow("ok without value") << Json{{"ok", true}} << QStringLiteral("order")
                                          << Json{{"order", nullptr}, {"_timing", nullptr}} << QString() << 0;
        // Only the boolean true is success. Text and numbers count as a refusal with the standard
        // sentence and status 503.
        QTest::newRow("ok as text") << Json{{"ok", "true"}, {"value", 1}} << QStringLiteral("failure") << Json()
                                    << rejected << 503;
        QTest::newRow("ok as 1") << Json{{"ok", 1}} << QStringLiteral("failure") << Json() << rejected << 503;
        QTest::newRow("refused with sentence and status")
            << Json{{"ok", false}, {"error", "Market is closed."}, {"status", 409}} << QStringLiteral("failure")
            << Json() << QStringLiteral("Market is closed.") << 409;
        // A fractional status is cut, not rounded: 404.9 becomes 404. A status given as text is
        // ignored in favour of 503.
        QTest::newRow("status 404.9") << Json{{"ok", false}, {"status", 404.9}} << QStringLiteral("failure") << Json()
                                      << rejected << 404;
        QTest::newRow("status as text") << Json{{"ok", false}, {"status", "404"}} << QStringLiteral("failure")
                                        << Json() << rejected << 503;
        QTest::newRow("empty error") << Json{{"ok", false}, {"error", ""}, {"status", 422}}
                                     << QStringLiteral("failure") << Json() << rejected << 422;
    }

    void commandResultsMap()
    {
        QFETCH(Json, result);
        QFETCH(QString, kind);
        QFETCH(Json, order);
        QFETCH(QString, message);
        QFETCH(int, status);
        Rig rig;
        rig.readyUp();
        auto out = rig.send(submitRequest());
        QVERIFY(out);

        const QList<Json> commands = rig.socket()->framesOf("command");
        QCOMPARE(commands.size(), 1);
        const Json& command = commands.first();
        const QString requestId = QString::fromStdString(command.value("requestId", ""));
        // A random UUID: the third group begins with 4 and the fourth with 8, 9, a or b. Anchoring
        // keeps a longer id that merely contains one from matching.
        static const QRegularExpression uuid4(QRegularExpression::anchoredPattern(
            QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
        QVERIFY2(uuid4.match(requestId).hasMatch(), qPrintable(requestId));
        // The caller's request with the bound login and server filled in.
        QCOMPARE(command["request"], (Json{{"action", "submit"},
                                           {"symbol", "XAUUSD"},
                                           {"volume", 0.1},
                                           {"login", "5001"},
                                           {"server", "Demo-MT5"}}));

        Json frame{{"type", "command-result"}, {"requestId", requestId.toStdString()}};
        // Adds the row's fields to the matching type and request id, so that only the result part
        // varies.
        frame.update(result);
        rig.deliver(frame);
        rig.settle();
        QVERIFY(out->done);
        QCOMPARE(out->kind, kind);
        if (kind == QLatin1String("order")) {
            QCOMPARE(encodeJson(out->value), encodeJson(order)); // same keys, order and number kinds
        } else {
            QCOMPARE(out->message, message);
            QCOMPARE(out->status, status);
        }
    }

    void unconfirmedCommandsAreUncertain()
    {
        Rig rig;
        rig.readyUp();
        auto late = rig.send(submitRequest());
        const Json command = rig.socket()->framesOf("command").first();
        // The answer is due within 10,000 ms of sending. After that the order may or may not exist
        // at the service, so the outcome is uncertain and not a failure.
        rig.clock.advance(9'999);
        QVERIFY(!late->done);
        rig.clock.advance(1);
        QVERIFY(late->done);
        QCOMPARE(late->kind, QStringLiteral("uncertain"));
        QCOMPARE(late->message, QStringLiteral("The trading response was interrupted. Check this existing request "
                                               "before another order. No automatic retry."));
        // The late result changes nothing and the channel stays up.
        rig.deliver(Json{{"type", "command-result"}, {"requestId", command["requestId"]}, {"ok", true}});
        rig.settle();
        QCOMPARE(late->kind, QStringLiteral("uncertain"));
        QVERIFY(rig.hub->isReady());

        // A command frame that does not go out is uncertain at once and never resent.
        rig.socket()->sendFails = true;
        auto unsent = rig.send(submitRequest());
        QVERIFY(unsent);
        rig.settle();
        QCOMPARE(unsent->kind, QStringLiteral("uncertain"));
        rig.socket()->sendFails = false;
        rig.advanceAnsweringPings(30'000);
        // The one frame is that of the first command. Sending again could place the order twice,
        // so the failed one must not appear even after 30 s on a working socket.
        QCOMPARE(rig.socket()->framesOf("command").size(), 1);
    }

    void sendGivesNoneWhenTheChannelCannotTakeIt_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<Json>("request");
        QTest::addColumn<bool>("taken");
        const Json submit = submitRequest();
        auto with = [&](const char* key, Json value) {
            Json request = submit;
            request[key] = std::move(value);
            return request;
        };
        QTest::newRow("submit") << QStringLiteral("ready") << submit << true;
        QTest::newRow("preview with bound login")
            << QStringLiteral("ready") << Json{{"action", "preview"}, {"login", "5001"}, {"server", "Demo-MT5"}} << true;
        // Together with submit and preview these are the actions this table expects the channel to
        // carry; close and a missing action give none.
        QTest::newRow("quick") << QStringLiteral("ready") << with("action", "quick") << true;
        QTest::newRow("position-confirm") << QStringLiteral("ready") << with("action", "position-confirm") << true;
        QTest::newRow("close action") << QStringLiteral("ready") << with("action", "close") << false;
        QTest::newRow("no action") << QStringLiteral("ready") << Json{{"symbol", "XAUUSD"}} << false;
        QTest::newRow("another login") << QStringLiteral("ready")
                                       << Json{{"action", "submit"}, {"login", "5002"}, {"server", "Demo-MT5"}} << false;
        QTest::newRow("numeric login") << QStringLiteral("ready")
                                       << Json{{"action", "submit"}, {"login", 5001}, {"server", "Demo-MT5"}} << false;
        // A login needs its server beside it. Both may be left out, as in the plain submit, but
        // one alone is not completed from the binding.
        QTest::newRow("login without server") << QStringLiteral("ready") << with("login", "5001") << false;
        QTest::newRow("not an object") << QStringLiteral("ready") << Json::array({"submit"}) << false;
        QTest::newRow("before ready") << QStringLiteral("awaiting ready") << submit << false;
        QTest::newRow("after dispose") << QStringLiteral("disposed") << submit << false;
        // The channel is ready here and no new warm follows; the selection alone makes send give
        // none.
        QTest::newRow("another account selected") << QStringLiteral("other account") << submit << false;
        QTest::newRow("while paused") << QStringLiteral("paused") << submit << false;
    }

    void sendGivesNoneWhenTheChannelCannotTakeIt()
    {
        QFETCH(QString, state);
        QFETCH(Json, request);
        QFETCH(bool, taken);
        Rig rig;
        rig.warm();
        if (state != QLatin1String("awaiting ready")) {
            rig.deliver(readyFrame());
        }
        if (state == QLatin1String("disposed")) {
            rig.hub->dispose();
        } else if (state == QLatin1String("other account")) {
            rig.current = QStringLiteral("acc-2");
        } else if (state == QLatin1String("paused")) {
            rig.lifecycle.setState(AppLifecycle::State::hidden);
        }
        QCOMPARE(bool(rig.send(request)), taken);
        // A request that is not taken must leave no frame on the socket, because the caller may
        // then choose another way to send it.
        QCOMPARE(rig.socket()->framesOf("command").size(), taken ? 1 : 0);
    }

    void executionFramesAreAcknowledgedThenPublished_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<bool>("accepted");
        auto text = [](const Json& frame) { return QString::fromUtf8(encodeJson(frame)); };
        auto with = [](qint64 sequence, const char* key, Json value) {
            Json frame = executionFrame(sequence);
            frame[key] = std::move(value);
            return frame;
        };
        // Padded with a character of two UTF-8 bytes: the limit counts characters.
        auto padded = [&](qsizetype length) {
            Json frame = executionFrame(4);
            frame["pad"] = "";
            QString encoded = text(frame);
            // The encoded text already contains the empty pad field, so adding the difference
            // makes it exactly the wanted number of UTF-16 units.
            const qsizetype fill = length - encoded.size();
            encoded.replace(QStringLiteral("\"pad\":\"\""),
                            QStringLiteral("\"pad\":\"") + QString(fill, QChar(0x00e9)) + QStringLiteral("\""));
            return encoded;
        };
        QTest::newRow("next sequence") << text(executionFrame(4)) << false << true;
        QTest::newRow("70,000 characters") << padded(70'000) << false << true;
        QTest::newRow("70,001 characters") << padded(70'001) << false << false;
        // Sequence 3 is delivered before each row, so a frame must carry more than 3 to be taken.
        QTest::newRow("repeated sequence") << text(executionFrame(3)) << false << false;
        QTest::newRow("lower sequence") << text(executionFrame(2)) << false << false;
        QTest::newRow("sequence as text") << text(with(4, "sequence", "4")) << false << false;
        QTest::newRow("no history") << text(with(4, "execution", Json{{"manual", Json::object()}})) << false << false;
        QTest::newRow("history not a list")
            << text(with(4, "execution", Json{{"history", Json::object()}})) << false << false;
        QTest::newRow("another login") << text(with(4, "login", "5002")) << false << false;
        QTest::newRow("numeric login") << text(with(4, "login", 5001)) << false << false;
        QTest::newRow("another generation") << text(with(4, "generation", "g-6")) << false << false;
        QTest::newRow("not JSON") << QStringLiteral("{\"type\":\"execution\",") << false << false;
        QTest::newRow("a list") << QStringLiteral("[1,2]") << false << false;
        // The content is the same as in the accepted first row; only the binary transport makes it
        // dropped.
        QTest::newRow("binary") << text(executionFrame(4)) << true << false;
    }

    void executionFramesAreAcknowledgedThenPublished()
    {
        QFETCH(QString, text);
        QFETCH(bool, binary);
        QFETCH(bool, accepted);
        Rig rig;
        rig.readyUp();
        QList<Json> published;
        QList<qsizetype> acksAtPublication;
        connect(rig.hub.get(), &TradingCommandHub::execution, &rig, [&](const Json& frame) {
            published.append(frame);
            // Counts the acknowledgements at the moment of publication. The expected 1 and then 2
            // show that each frame's own acknowledgement had already gone out when listeners heard
            // of it.
            acksAtPublication.append(rig.socket()->framesOf("ack").size());
        });
        rig.deliver(executionFrame(3));
        QCOMPARE(published.size(), 1);

        if (binary) {
            rig.socket()->receiveBinary(text.toUtf8());
        } else {
            rig.socket()->receiveText(text);
        }
        const QList<Json> acks = rig.socket()->framesOf("ack");
        if (accepted) {
            QCOMPARE(acks, (QList<Json>{Json{{"type", "ack"}, {"sequence", 3}}, Json{{"type", "ack"}, {"sequence", 4}}}));
            QCOMPARE(published.size(), 2);
            QCOMPARE(encodeJson(published.last()), text.toUtf8()); // the whole frame, untouched
            QCOMPARE(acksAtPublication, (QList<qsizetype>{1, 2}));
            QCOMPARE(encodeJson(*rig.hub->lastExecution()), text.toUtf8());
        } else {
            QCOMPARE(acks.size(), 1);
            QCOMPARE(published.size(), 1);
            // A dropped frame is neither acknowledged nor published, and the last execution
            // remains the earlier one.
            QCOMPARE(*rig.hub->lastExecution(), executionFrame(3));
            // The dropped frame did not use up its sequence.
            rig.deliver(executionFrame(4));
            QCOMPARE(published.size(), 2);
        }
    }

    void newConnectionStartsTheSequenceAgain()
    {
        Rig rig;
        rig.readyUp();
        QList<Json> published;
        connect(rig.hub.get(), &TradingCommandHub::execution, &rig, [&](const Json& frame) { published.append(frame); });
        rig.deliver(executionFrame(9));
        QVERIFY(rig.hub->lastExecution());
        // The pointer stays usable after the reconnect because the rig keeps the earlier sockets
        // in its list.
        ScriptedSocket* first = rig.socket();
        first->end();
        // The stored execution belongs to the connection and goes with it, so readers do not see
        // old state while the channel is down.
        QVERIFY(!rig.hub->lastExecution());
        rig.clock.advance(1'000);
        QCOMPARE(rig.sockets.size(), 2);
        rig.deliver(readyFrame());
        // Sequence 1 would be dropped after 9 on the old connection. It is accepted because
        // counting starts again.
        rig.deliver(executionFrame(1));
        QCOMPARE(published.size(), 2);
        QCOMPARE(rig.socket()->framesOf("ack").first(), (Json{{"type", "ack"}, {"sequence", 1}}));
        // Whatever the replaced socket still says has no effect.
        first->receive(executionFrame(2));
        // If the hub still listened to the replaced socket, this end would take down the new
        // channel.
        first->end();
        QCOMPARE(published.size(), 2);
        QVERIFY(rig.hub->isReady());
    }

    void stoppingFailsOpenCommands_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("kept");
        // Warming again with unchanged values is harmless and may be repeated: the open command
        // survives and no second socket is opened.
        QTest::newRow("warm with the same triple") << QStringLiteral("same") << true;
        QTest::newRow("warm with another server") << QStringLiteral("server") << false;
        QTest::newRow("warm with another login") << QStringLiteral("login") << false;
        QTest::newRow("warm with another account") << QStringLiteral("account") << false;
        QTest::newRow("app inactive") << QStringLiteral("inactive") << false;
        QTest::newRow("app hidden") << QStringLiteral("hidden") << false;
        QTest::newRow("socket ends") << QStringLiteral("end") << false;
        QTest::newRow("dispose") << QStringLiteral("dispose") << false;
    }

    void stoppingFailsOpenCommands()
    {
        QFETCH(QString, event);
        QFETCH(bool, kept);
        Rig rig;
        rig.readyUp();
        ScriptedSocket* socket = rig.socket();
        auto out = rig.send(submitRequest());
        // Read before the event, so the result can still be addressed to this command afterwards.
        const Json requestId = socket->framesOf("command").first()["requestId"];

        if (event == QLatin1String("same")) {
            rig.warm();
        } else if (event == QLatin1String("server")) {
            rig.hub->warm(QStringLiteral("acc-1"), QStringLiteral("5001"), QStringLiteral("Live-MT5"));
        } else if (event == QLatin1String("login")) {
            rig.hub->warm(QStringLiteral("acc-1"), QStringLiteral("5002"), QStringLiteral("Demo-MT5"));
        } else if (event == QLatin1String("account")) {
            // The selection has to change first, because a binding to an account that is not
            // selected opens no socket.
            rig.current = QStringLiteral("acc-2");
            rig.hub->warm(QStringLiteral("acc-2"), QStringLiteral("6001"), QStringLiteral("Demo-MT5"));
        } else if (event == QLatin1String("inactive")) {
            rig.lifecycle.setState(AppLifecycle::State::inactive);
        } else if (event == QLatin1String("hidden")) {
            rig.lifecycle.setState(AppLifecycle::State::hidden);
        } else if (event == QLatin1String("end")) {
            socket->end();
        } else {
            rig.hub->dispose();
        }
        rig.settle();
        QCOMPARE(socket->closed, !kept);
        QCOMPARE(rig.hub->isReady(), kept);
        if (kept) {
            QVERIFY(!out->done);
            QCOMPARE(rig.openedFor.size(), 1);
            rig.deliver(Json{{"type", "command-result"}, {"requestId", requestId}, {"ok", true}, {"value", 5}});
            rig.settle();
            QCOMPARE(out->kind, QStringLiteral("order"));
        } else {
            QVERIFY(out->done);
            // The command had already gone out, so a stopped channel leaves its outcome unknown
            // and it is not reported as refused.
            QCOMPARE(out->kind, QStringLiteral("uncertain"));
        }
        if (event == QLatin1String("server") || event == QLatin1String("account")) {
            // Rebinding opens the new channel at once.
            QCOMPARE(rig.openedFor.size(), 2);
            QCOMPARE(rig.openedFor.last(), rig.hub->accountId());
        }
    }

    void pauseStopsAndResumeReconnectsAtOnce()
    {
        Rig rig;
        rig.readyUp();
        rig.clock.advance(5'000);
        rig.lifecycle.setState(AppLifecycle::State::paused);
        QVERIFY(rig.socket()->closed);
        // No reconnect is tried while paused, even though a minute covers several backoff steps.
        rig.clock.advance(60'000);
        QCOMPARE(rig.openedAt.size(), 1);
        rig.lifecycle.setState(AppLifecycle::State::resumed);
        // Resuming at 5,000 + 60,000 = 65,000 ms opens immediately, without a backoff delay.
        QCOMPARE(rig.openedAt, (QList<qint64>{0, 65'000}));

        // A pause also cancels a pending reconnect.
        rig.socket()->end();
        rig.clock.advance(500);
        rig.lifecycle.setState(AppLifecycle::State::hidden);
        rig.clock.advance(30'000);
        QCOMPARE(rig.openedAt.size(), 2);
        rig.lifecycle.setState(AppLifecycle::State::resumed);
        QCOMPARE(rig.openedAt.last(), 95'500);
    }

    void disposeActsOnce()
    {
        Rig rig;
        rig.readyUp();
        int published = 0;
        connect(rig.hub.get(), &TradingCommandHub::execution, &rig, [&] { ++published; });
        auto out = rig.send(submitRequest());
        ScriptedSocket* socket = rig.socket();
        // Everything after this line tries to bring the hub back: a second dispose, two warms, a
        // resume and a frame from the old socket. None may open a socket or publish.
        rig.hub->dispose();
        rig.settle();
        QVERIFY(rig.hub->isDisposed());
        QVERIFY(!rig.hub->enabled());
        QVERIFY(socket->closed);
        QCOMPARE(out->kind, QStringLiteral("uncertain"));
        rig.hub->dispose();
        rig.warm();
        rig.hub->warm(QStringLiteral("acc-1"), QStringLiteral("5001"), QStringLiteral("Other"));
        rig.lifecycle.setState(AppLifecycle::State::resumed);
        socket->receive(executionFrame(1));
        rig.clock.advance(60'000);
        QCOMPARE(rig.openedAt.size(), 1);
        QCOMPARE(published, 0);
        QVERIFY(!rig.send(submitRequest()));
        QCOMPARE(rig.hub->login(), QStringLiteral("5001"));
        // A warm after disposal does not rebind, so the server is still the first one and not
        // "Other".
        QCOMPARE(rig.hub->server(), QStringLiteral("Demo-MT5"));
    }

    void lateConnectionIsClosedWhenTheHubMovedOn_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("disposed") << QStringLiteral("dispose");
        QTest::newRow("paused") << QStringLiteral("pause");
        QTest::newRow("rebound to another account") << QStringLiteral("rebind");
    }

    void lateConnectionIsClosedWhenTheHubMovedOn()
    {
        QFETCH(QString, meanwhile);
        Rig rig;
        // Suspends the opening half way, so the hub's situation can change before the connection
        // is handed over.
        rig.holdOpen = true;
        rig.warm();
        QCOMPARE(rig.openedFor.size(), 1);
        if (meanwhile == QLatin1String("dispose")) {
            rig.hub->dispose();
        } else if (meanwhile == QLatin1String("pause")) {
            rig.lifecycle.setState(AppLifecycle::State::hidden);
        } else {
            rig.current = QStringLiteral("acc-2");
            rig.hub->warm(QStringLiteral("acc-2"), QStringLiteral("6001"), QStringLiteral("Demo-MT5"));
        }
        // Lifted before the gate is released, so that a later opening for the rebound account is
        // not held as well.
        rig.holdOpen = false;
        rig.openGate.release();
        rig.settle();
        QVERIFY(rig.socket());
        // The connection did come into being, so the hub must close it itself; merely ignoring it
        // would leave a socket open.
        QVERIFY(rig.socket()->closed);
        // Leaves time for a reconnect after the first backoff step. Disposed and paused hubs must
        // still show a single opening.
        rig.clock.advance(1'000);
        if (meanwhile == QLatin1String("rebind")) {
            // The new account's channel opens after the first backoff step.
            QCOMPARE(rig.openedFor, (QStringList{QStringLiteral("acc-1"), QStringLiteral("acc-2")}));
        } else {
            QCOMPARE(rig.openedFor.size(), 1);
        }
    }

    void accountAppBuildRaisesItsOwnTypesAndKeepsNoExecution()
    {
        CommandHubBuild build;
        int ids = 0;
        // Counted ids make the two commands predictable. The counter is captured by reference and
        // declared before the rig, so it outlives the hub that uses it.
        build.requestId = [&ids] { return QStringLiteral("req-%1").arg(++ids); };
        build.keepsLastExecution = false;
        build.uncertain = [] { return std::make_exception_ptr(TerminalUncertain()); };
        // The build supplies exceptions as pointers, so the hub can raise types it does not know.
        build.refused = [](const QString& message, int status) {
            return std::make_exception_ptr(TerminalFailure{message, status});
        };
        Rig rig(build);
        rig.readyUp();
        int published = 0;
        connect(rig.hub.get(), &TradingCommandHub::execution, &rig, [&] { ++published; });
        rig.deliver(executionFrame(1));
        QCOMPARE(published, 1);
        QCOMPARE(rig.socket()->framesOf("ack").size(), 1);
        // The frame is acknowledged and published as usual; only the stored copy is switched off
        // in this build.
        QVERIFY(!rig.hub->lastExecution());

        // Sent through the hub directly, so the raw tasks remain for catchTerminal, which knows
        // this build's own types.
        std::optional<QCoro::Task<Json>> refused = rig.hub->send(submitRequest());
        std::optional<QCoro::Task<Json>> unanswered = rig.hub->send(submitRequest());
        QVERIFY(refused && unanswered);
        const QList<Json> commands = rig.socket()->framesOf("command");
        QCOMPARE(commands.at(0)["requestId"], Json("req-1"));
        QCOMPARE(commands.at(1)["requestId"], Json("req-2"));
        // Answers the first command before its task is awaited, so the refusal must be kept until
        // then. The other command stays open because the ids differ.
        rig.deliver(Json{{"type", "command-result"}, {"requestId", "req-1"}, {"ok", false}, {"status", 400.5}});
        auto refusal = std::make_shared<QString>();
        auto silence = std::make_shared<QString>();
        (void)catchTerminal(std::move(*refused), refusal);
        (void)catchTerminal(std::move(*unanswered), silence);
        // Reaches the 10 s limit of the unanswered command. The refused one keeps its own result,
        // with status 400.5 cut to 400.
        rig.clock.advance(10'000);
        QCOMPARE(*refusal, QStringLiteral("failure The trading command was rejected. 400"));
        QCOMPARE(*silence, QStringLiteral("uncertain"));
    }
};

VELK_TEST_GUILESS_MAIN(TradingCommandHubTest)
#include "test_trading_command_hub.moc"
