/*
 * Drives three trading command hubs, one per account, against a scripted loopback service and then
 * audits what happened. A Soak owns the service, the clock, the fault script and the hubs. Real
 * connections opened for a hub are wrapped in a TappedConnection, which writes frames and the stop
 * into a TapLog, while sendOne records a SentCommand per taken request. One counter numbers sends,
 * arrivals and stops, so their order can be compared across these records. The audit pairs the nth
 * client connection of an account with the nth on the service side, which only holds once quiet()
 * has returned.
 */
#include "tests/support/command_outcome.h"
#include "tests/support/fake_fault_script.h"
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/platform/service_origin.h"
#include "workspace/core/trading_commands/command_errors.h"
#include "workspace/core/trading_commands/native_command_connection.h"
#include "workspace/core/trading_commands/trading_command_hub.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <stdexcept>

// Thousands of commands on the real hub over real sockets to the loopback
// service, while the service's fault script breaks the channel at every point
// where it can break. Every outcome is held against what the client really
// received: the hub's promise is that nothing goes out twice, that a result
// is the service's own reply to that request id, and that anything it cannot
// confirm fails as uncertain within the result limit.
//
// The test moves the manual clock only when the network is quiet (every frame
// sent on either side has arrived), so a seed replays the same faults:
// VELK_SOAK_SEED=n runs seed n alone, VELK_SOAK_SEEDS=a-b a range, each with
// its figures.

using velk::Json;
using velk::models::decodeJson;
using velk::models::encodeJson;
using velk::platform::AppLifecycle;
using velk::platform::ManualClock;
using velk::platform::ServiceOrigin;
using velk::testing::captureOutcome;
using velk::testing::CommandOutcome;
using velk::testing::FakeService;
using velk::testing::FaultScript;
using velk::trading::CommandConnection;
using velk::trading::CommandHubBuild;
using velk::trading::CommandUncertain;
using velk::trading::NativeCommandConnection;
using velk::trading::TradingCommandHub;

namespace {

// Counts commands the hubs took, not attempts. The test compares the final count for equality, so
// a place that can send several commands, or send from a callback, has to check this bound itself.
constexpr int soakCommands = 2'000;
constexpr int suiteSeeds = 20;
const QString soakCookie = QStringLiteral("velk.session=soak");

// Builds one random stream per list of parts, so the test's own choices and a hub's jitter don't
// disturb each other although they share the seed. The standard fixes the output of both seed_seq
// and mt19937_64, so a seed draws the same numbers on any platform.
std::mt19937_64 seededDraws(std::initializer_list<quint64> parts)
{
    std::seed_seq sequence(parts);
    return std::mt19937_64(sequence);
}

// One client connection as the hub used it: what it sent, what reached it and
// when it stopped being the hub's.
struct TapLog {
    struct Delivery {
        QString text;
        bool binary = false;
        // Manual clock time, held against the result limit in decisive().
        qint64 at = 0;
        // Taken from the Soak's counter. Many events share one clock value, because the clock
        // stands still while the network settles, so time alone could not order them.
        quint64 order = 0;
    };
    // Refused sends are listed too, with false, so a frame offered a second time shows up in the
    // audit even if the first try failed.
    QList<QPair<QString, bool>> sent; // frame, went out
    // Compared with the number of frames the service received; refused sends must stay out of it,
    // or the connection would never count as quiet.
    int sentOk = 0;
    // Kept in arrival order: entry k here is entry k of the service's sent list, and the audit
    // relies on that index.
    QList<Delivery> delivered;
    std::optional<quint64> stoppedAt; // the hub's close or the stream's end
    // Executions the hub emitted while this was the account's newest connection. The list starts
    // empty per connection, and so must the hub's last execution.
    QList<Json> published;
    // Turns null by itself when the hub destroys the connection, while the log lives on for the
    // audit.
    QPointer<CommandConnection> connection;
};

// What the test knows about one command the hub took. The expected outcome is not stored here;
// decisive() works it out later from the connection's log.
struct SentCommand {
    int account = 0;
    // Index into the account's list of taps. Meaningful only when wentOut is true.
    int tap = 0;
    QString requestId;
    QString action;
    // Drawn after the hub has sent the frame, so any delivery with a lower number came before the
    // command and can't be its reply.
    quint64 order = 0;
    qint64 at = 0;
    // False when the socket refused the frame. The only right outcome is then uncertain.
    bool wentOut = false;
    // Shared with the coroutine that waits for the result, which fills it in later, after this
    // record has been copied into the list.
    std::shared_ptr<CommandOutcome> outcome;
};

// A key that is new to the target starts from zero, since operator[] inserts a default value.
void addCounts(QMap<QString, int>& into, const QMap<QString, int>& counts)
{
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        into[it.key()] += it.value();
    }
}

// Counts of one seed, or of several added up. The counters from sentTwice to staleRenewals must
// end at zero for the test to pass; the others only describe the run.
struct Figures {
    int seeds = 0;
    int commands = 0;
    // Requests for which the hub returned no task. They are not part of the command count.
    int notTaken = 0;
    int read = 0; // command frames the service read
    int dropped = 0; // command frames taken as lost on their way
    int connections = 0;
    int published = 0;
    // Counts commands whose frame was not offered exactly once, or that reached the service more
    // than once.
    int sentTwice = 0;
    int wrongOutcomes = 0;
    // Commands with no outcome at the end of the run, or with one that came after the result
    // limit.
    int hangs = 0;
    int wrongSnapshots = 0;
    int wrongExecutions = 0;
    int staleRenewals = 0;
    QMap<QString, int> outcomes;
    QMap<QString, int> faults;
    // What the program itself did meanwhile.
    QMap<QString, int> events;

    // A new counter has to be added here and in text(), otherwise the total over all seeds leaves
    // it out.
    void add(const Figures& other)
    {
        seeds += other.seeds;
        commands += other.commands;
        notTaken += other.notTaken;
        read += other.read;
        dropped += other.dropped;
        connections += other.connections;
        published += other.published;
        sentTwice += other.sentTwice;
        wrongOutcomes += other.wrongOutcomes;
        hangs += other.hangs;
        wrongSnapshots += other.wrongSnapshots;
        wrongExecutions += other.wrongExecutions;
        staleRenewals += other.staleRenewals;
        addCounts(outcomes, other.outcomes);
        addCounts(faults, other.faults);
        addCounts(events, other.events);
    }

    QString text() const
    {
        // QMap iterates in key order, so two runs with equal counts print equal text.
        const auto parts = [](const QMap<QString, int>& counts) {
            QStringList listed;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                listed.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value()));
            }
            return listed.join(QStringLiteral(", "));
        };
        // arg() fills the lowest numbered place still open, so the calls below must follow the
        // numbers. The three lists go in with one call, which keeps a percent sign in one of them
        // from being taken as a place for the next.
        return QStringLiteral(
            "%1 seed(s), %2 commands (%3 more not taken while the channel was down), %4 connections, "
            "%5 executions published\n  at the service: %6 command frames read, %7 taken as lost on "
            "their way\n  outcomes: %8\n  faults: %9\n  program: %10\n  sent twice %11, wrong outcomes "
            "%12, hangs %13, wrong snapshots %14, wrong executions %15, stale renewals %16")
            .arg(seeds)
            .arg(commands)
            .arg(notTaken)
            .arg(connections)
            .arg(published)
            .arg(read)
            .arg(dropped)
            .arg(parts(outcomes), parts(faults), parts(events))
            .arg(sentTwice)
            .arg(wrongOutcomes)
            .arg(hangs)
            .arg(wrongSnapshots)
            .arg(wrongExecutions)
            .arg(staleRenewals);
    }
};

class Soak;

// The real connection with a tap on it: the hub talks to the real socket,
// the test reads along.
class TappedConnection final : public CommandConnection {
public:
    // The slots are connected before the inner connection starts reading, because a signal emitted
    // with no slot connected is lost. At the stream's end the stop is numbered first and passed on
    // second, so whatever the hub does in response gets a higher number.
    TappedConnection(std::unique_ptr<NativeCommandConnection> inner, std::shared_ptr<TapLog> log,
        const ManualClock& clock, quint64& order)
        : _inner(std::move(inner))
        , _log(std::move(log))
        , _clock(clock)
        , _order(order)
    {
        _log->connection = this;
        connect(
            _inner.get(), &CommandConnection::textReceived, this, [this](const QString& text) { arrive(text, false); });
        connect(_inner.get(), &CommandConnection::binaryReceived, this,
            [this](const QByteArray& data) { arrive(QString::fromUtf8(data), true); });
        connect(_inner.get(), &CommandConnection::ended, this, [this] {
            stopped();
            deliverEnd();
        });
        _inner->startReading();
    }

    // The frame is logged before control returns to the hub, which lets sendOne look at the last
    // entry as soon as the hub's send() is back.
    bool sendText(const QString& text) override
    {
        const bool ok = _inner->sendText(text);
        _log->sent.append({text, ok});
        _log->sentOk += ok ? 1 : 0;
        return ok;
    }

    // The stop is recorded before the inner close, so an end signalled as a result of closing
    // can't take its place.
    void close() override
    {
        stopped();
        _inner->close();
    }

private:
    // Logs first and delivers second. If a preview's result arrives as number 41, the submit sent
    // in answer to it gets 42 or more, and decisive() rightly skips delivery 41 for that submit.
    // Binary data is logged as text and turned back into bytes, which is lossless for valid UTF-8.
    void arrive(const QString& text, bool binary)
    {
        _log->delivered.append({text, binary, _clock.elapsedMillis(), ++_order});
        if (binary) {
            deliverBinary(text.toUtf8());
        } else {
            deliverText(text);
        }
    }

    // The first call wins: a close by the hub followed by the stream's end keeps the number of the
    // close.
    void stopped()
    {
        if (!_log->stoppedAt) {
            _log->stoppedAt = ++_order;
        }
    }

    std::unique_ptr<NativeCommandConnection> _inner;
    std::shared_ptr<TapLog> _log;
    const ManualClock& _clock;
    // Refers to the Soak's counter, which all connections of the seed and sendOne share.
    quint64& _order;
};

// Declared ahead because the Soak constructor hands it to the hubs; its body needs the complete
// Soak and follows the class.
QCoro::Task<std::unique_ptr<CommandConnection>> openTapped(Soak* soak, int account, QString accountId);

// The script decides on the grant before the wait, so the decision belongs to the moment of
// asking. The wait runs on the manual clock and ends only when the test advances it. A refusal
// reaches the hub as an exception. The account id is taken by value, as a reference could dangle
// once the coroutine is suspended.
QCoro::Task<QString> grantFrom(FaultScript* script, ManualClock* clock, QString accountId)
{
    const FaultScript::Grant given = script->grantFor(accountId);
    if (given.delayMs > 0) {
        co_await velk::platform::delay(*clock, given.delayMs);
    }
    if (!given.grant) {
        throw std::runtime_error("grant refused");
    }
    co_return *given.grant;
}

// One seed's run: three accounts, their hubs, the service's script and the
// test's record of every command.
class Soak {
public:
    explicit Soak(quint64 seed)
        : _seed(seed)
        , _draws(seededDraws({seed, quint64(0xd21e)}))
    {
        if (!fake.start()) {
            throw std::runtime_error("the fake service did not start");
        }
        origin = *ServiceOrigin::parse(fake.origin());
        // Gives acc-1 with login 5001, acc-2 with 5002 and acc-3 with 5003; the first two are on
        // Demo-MT5 and the third on Live-MT5.
        for (int i = 0; i < 3; ++i) {
            accounts.append({QStringLiteral("acc-%1").arg(i + 1), QStringLiteral("%1").arg(5001 + i),
                i == 2 ? QStringLiteral("Live-MT5") : QStringLiteral("Demo-MT5")});
        }
        // Must exist before the hubs, whose grant callback takes its pointer.
        script = std::make_unique<FaultScript>(fake, clock, seed, accounts);
        for (int i = 0; i < int(accounts.size()); ++i) {
            // The account's list has to be there before its hub, because openTapped appends to it
            // by index.
            taps.append(QList<std::shared_ptr<TapLog>>());
            // One engine per hub, so how often one account reconnects doesn't shift the jitter of
            // another. Copies of the callback share the engine through the pointer and go on with
            // the same stream.
            auto jitter = std::make_shared<std::mt19937_64>(seededDraws({seed, quint64(i), quint64(0x717e)}));
            const QString id = accounts[i].id;
            auto hub = std::make_unique<TradingCommandHub>(
                [this, i](QString accountId) { return openTapped(this, i, std::move(accountId)); }, [id] { return id; },
                [this](QString accountId) { return grantFrom(script.get(), &clock, std::move(accountId)); }, lifecycle,
                clock, clock, CommandHubBuild::workspace(),
                [jitter](int bound) { return int((*jitter)() % quint64(bound)); });
            // With _context as the receiver, the connection is cut when _context is destroyed.
            QObject::connect(hub.get(), &TradingCommandHub::execution, &_context,
                [this, i](const Json& frame) { published(i, frame); });
            hubs.push_back(std::move(hub));
        }
        // Waiting for the network must never sleep past a frame, nor forever.
        _wake.setInterval(20);
        _wake.start();
    }

    ~Soak()
    {
        // Done before any member is destroyed, since ending a hub can still reach the clock, the
        // script and the taps through its callbacks.
        for (auto& hub : hubs) {
            hub->dispose();
        }
        // Callers still waiting resume now, while the clock they read is here.
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::sendPostedEvents();
        }
        // Deferred deletes are requested by type, as the general call above can leave them to the
        // event loop. They have to run while the members are still alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Drives the hubs until the commands are sent and every one has its
    // outcome, then holds them against the record.
    Figures run()
    {
        for (qsizetype i = 0; i < accounts.size(); ++i) {
            hubs[i]->warm(accounts[i].id, accounts[i].login, accounts[i].server);
        }
        // The first openings have succeeded or failed before the loop asks whether a hub is ready.
        quiet();
        while (commands.size() < soakCommands) {
            // Out of 100 draws, 0 to 44 deal with commands, 45 to 54 push an execution, 55 hides
            // the program one time in four, and everything else moves the clock.
            const int draw = below(100);
            if (draw < 45) {
                const int account = below(int(accounts.size()));
                if (hubs[account]->isReady() && below(100) == 0) {
                    // Sent before the hub can notice that the socket is gone.
                    script->dropConnection(account);
                    sendOne(account);
                } else if (hubs[account]->isReady()) {
                    // Bursts of one to three commands with no settling in between, so several can
                    // wait on one connection at once. The size is checked again per command to end
                    // at exactly soakCommands.
                    for (int n = 1 + below(3); n > 0 && commands.size() < soakCommands; --n) {
                        sendOne(account);
                    }
                } else if (below(4) == 0) {
                    // Tries a hub that is not ready one time in four. It may decline, and sendOne
                    // then checks that nothing was written.
                    sendOne(account);
                }
            } else if (draw < 55) {
                script->pushExecution(below(int(accounts.size())));
            } else if (draw < 56 && below(4) == 0) {
                // The member hides the program for a while: every channel stops.
                lifecycle.setState(below(2) == 0 ? AppLifecycle::State::hidden : AppLifecycle::State::inactive);
                ++_figures.events[QStringLiteral("program hidden")];
                quiet();
                // Checked while still hidden: a hub that is not ready must have dropped its
                // generation and its last execution.
                checkSnapshots();
                advance(1 + below(20'000));
                lifecycle.setState(AppLifecycle::State::resumed);
            } else {
                advance(1 + below(1'000));
            }
            quiet();
            checkSnapshots();
        }
        // Every command has its outcome once the result limit has passed.
        const qint64 end = clock.elapsedMillis() + TradingCommandHub::resultLimitMs + 2'000;
        // Reads the clock instead of counting steps, because advance() moves less than 500 ms when
        // a stalled reply is due sooner.
        while (clock.elapsedMillis() < end) {
            advance(500);
            quiet();
            checkSnapshots();
        }
        return check();
    }

    // Number of openTapped calls still waiting for their socket. The network is not quiet while it
    // is above zero.
    int opening = 0;
    FakeService fake;
    ManualClock clock;
    AppLifecycle lifecycle;
    // Holds a parseable address until the constructor puts in the one the started service reports.
    ServiceOrigin origin = *ServiceOrigin::parse(QStringLiteral("http://127.0.0.1:1"));
    QList<FaultScript::Account> accounts;
    std::unique_ptr<FaultScript> script;
    // Declared after the clock, the lifecycle and the script, so the hubs are destroyed before the
    // things they refer to. A std::vector, because QList wants copyable elements and unique_ptr is
    // not copyable.
    std::vector<std::unique_ptr<TradingCommandHub>> hubs;
    // First index is the account, second the connection in order of opening. Entries are never
    // removed, so an index kept in a SentCommand stays valid.
    QList<QList<std::shared_ptr<TapLog>>> taps;
    QList<SentCommand> commands;
    quint64 order = 0;

private:
    // Returns 0 to bound - 1, and takes no draw when the bound is 1 or less. All the test's
    // choices come from this one stream, so adding, removing or reordering a call changes what a
    // given seed replays.
    int below(int bound) { return bound <= 1 ? 0 : int(_draws() % quint64(bound)); }

    // Counts every complaint but prints only the first eight of a seed, so one broken rule doesn't
    // flood the log.
    void complain(int& counter, const QString& what)
    {
        ++counter;
        if (_complaints++ < 8) {
            qWarning().noquote() << QStringLiteral("seed %1: %2").arg(_seed).arg(what);
        }
    }

    void sendOne(int account)
    {
        static const char* const actions[] = {"preview", "submit", "quick", "position-confirm"};
        // Elements of a braced list are evaluated from left to right, so the draws for action,
        // symbol and volume keep their order. The clientRef numbers attempts: after 10 taken and 2
        // declined requests the next one carries 12.
        Json request {{"action", actions[below(4)]}, {"symbol", below(2) == 0 ? "XAUUSD" : "EURUSD"},
            {"volume", 0.01 * (1 + below(100))}, {"clientRef", commands.size() + _notTaken}};
        if (below(2) == 0) {
            request["login"] = velk::models::jsonText(accounts[account].login);
            request["server"] = velk::models::jsonText(accounts[account].server);
        } else {
            // Half the requests name no account: the login is null and the server absent. The hub
            // has to fill in both, which the frame check in the other sendOne verifies.
            request["login"] = nullptr;
        }
        sendOne(account, request);
    }

    void sendOne(int account, const Json& request)
    {
        const std::string action = request["action"].get<std::string>();
        TapLog* tap = taps[account].isEmpty() ? nullptr : taps[account].last().get();
        // The count before the send shows whether this very call wrote a frame, and how many.
        const qsizetype before = tap ? tap->sent.size() : 0;
        std::optional<QCoro::Task<Json>> task = hubs[account]->send(request);
        if (!task) {
            ++_notTaken;
            // A declined request must leave no trace on the wire, or the caller would take a
            // command that did go out for one that didn't.
            if (tap && tap->sent.size() != before) {
                complain(_figures.wrongOutcomes, QStringLiteral("a command the hub did not take went out"));
            }
            return;
        }
        SentCommand command;
        command.account = account;
        command.action = QString::fromStdString(action);
        command.order = ++order;
        command.at = clock.elapsedMillis();
        command.outcome = std::make_shared<CommandOutcome>();
        if (!tap || tap->sent.size() != before + 1) {
            complain(_figures.wrongOutcomes, QStringLiteral("a command did not go out as one frame"));
        } else {
            // The request id is the hub's choice, so it is read back from the frame just written.
            const Json frame = decodeJson(tap->sent.last().first.toUtf8());
            command.requestId = velk::models::qText(frame["requestId"].get<std::string>());
            command.tap = int(taps[account].size() - 1);
            command.wentOut = tap->sent.last().second;
            // The frame must carry the request unchanged except for login and server, which have
            // to be those of the account whatever the request said.
            Json expected = request;
            expected["login"] = velk::models::jsonText(accounts[account].login);
            expected["server"] = velk::models::jsonText(accounts[account].server);
            if (frame["type"] != "command" || frame["request"] != expected) {
                complain(_figures.wrongOutcomes,
                    QStringLiteral("command frame %1 is not the request").arg(tap->sent.last().first));
            }
        }
        // A caller that placed a preview goes on to submit it, right where its result reaches it.
        const bool preview = command.action == QLatin1String("preview");
        (void)captureOutcome(std::move(*task), command.outcome, &clock,
            [this, account, request, preview](const CommandOutcome& outcome) {
                // About one successful preview in three is followed by a submit. The follow-up's
                // action is no longer preview, so the chain ends there. The request was captured
                // by value because the caller's reference is gone by the time the result arrives.
                if (preview && outcome.kind == QLatin1String("order") && below(3) == 0
                    && commands.size() < soakCommands) {
                    ++_figures.events[QStringLiteral("submit right after its preview")];
                    Json submit = request;
                    submit["action"] = "submit";
                    sendOne(account, submit);
                }
            });
        commands.append(std::move(command));
    }

    // Moves the clock, but never past a stalled reply's time: it goes out when due.
    void advance(qint64 ms)
    {
        // At 5,000 ms with a reply due at 5,300, a call for 1,000 ms moves only 300; with the
        // reply due at 7,000 it moves the full 1,000, and with one already due it moves 0. Timers
        // that fire at the new time settle before the due replies are released. Frames released at
        // the end may still be on their way, so callers run quiet() before they check anything.
        qint64 step = ms;
        if (const std::optional<qint64> next = script->nextRelease()) {
            step = std::clamp<qint64>(*next - clock.elapsedMillis(), 0, ms);
        }
        clock.advance(step);
        quiet();
        script->release();
    }

    // Until every frame sent on either side has arrived, every opening has
    // been taken by its hub and every end has been seen on both sides.
    // Callers resuming on the way may send again; the network settles after them too.
    void quiet()
    {
        // Real time, since the manual clock stands still here and could never end a wait that
        // hangs.
        QElapsedTimer real;
        real.start();
        do {
            while (!isQuiet()) {
                if (real.elapsed() > 10'000) {
                    throw std::runtime_error("the network did not settle within 10 s");
                }
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                // Deletes connections the hub has let go with deleteLater, which clears their
                // pointers in the logs.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            // A resumed coroutine may post another event, so several rounds are run. Whatever they
            // send makes the network busy again, which is why the outer loop asks once more.
            for (int round = 0; round < 4; ++round) {
                QCoreApplication::sendPostedEvents();
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } while (!isQuiet());
    }

    // Compares both sides' records without waiting; quiet() repeats it until it holds.
    bool isQuiet() const
    {
        if (opening > 0) {
            return false;
        }
        for (qsizetype account = 0; account < accounts.size(); ++account) {
            const QList<int> serviceSide = script->connectionsOf(int(account));
            const QList<std::shared_ptr<TapLog>>& clientSide = taps[account];
            // One side has a connection the other doesn't know yet.
            if (serviceSide.size() != clientSide.size()) {
                return false;
            }
            for (qsizetype i = 0; i < clientSide.size(); ++i) {
                const TapLog& tap = *clientSide[i];
                const FaultScript::Connection& connection = script->connections()[serviceSide[i]];
                // The hub has been given this connection but has not begun to read it, so frames
                // that arrived may not have reached the hub.
                if (tap.connection && !tap.connection->isReading() && !tap.stoppedAt) {
                    return false;
                }
                const bool clientDone = tap.stoppedAt.has_value();
                const bool serviceDone = connection.closedByService || connection.peerClosed;
                // Once either side is done, both must have seen the end. Frame counts are left out
                // then, as frames under way at the break may be lost. On a live connection they
                // must agree: 12 sent and 11 received means one is still travelling.
                if (clientDone || serviceDone) {
                    if (!clientDone || !connection.peerClosed) {
                        return false;
                    }
                } else if (tap.sentOk != connection.received || tap.delivered.size() != connection.sent.size()) {
                    return false;
                }
            }
        }
        return true;
    }

    void published(int account, const Json& frame)
    {
        if (taps[account].isEmpty()) {
            complain(_figures.wrongExecutions, QStringLiteral("an execution without a connection"));
            return;
        }
        TapLog& tap = *taps[account].last();
        tap.published.append(frame);
        // The hub has to send the acknowledgement before it emits the execution, so at this moment
        // the newest frame on the wire must be the ack for this sequence. The texts are compared
        // whole.
        const QString ack
            = QString::fromUtf8(encodeJson(Json {{"type", "ack"}, {"sequence", frame.value("sequence", Json())}}));
        if (tap.sent.isEmpty() || tap.sent.last().first != ack) {
            complain(_figures.wrongExecutions,
                QStringLiteral("execution %1 published before its acknowledgement")
                    .arg(QString::fromUtf8(encodeJson(frame))));
        }
    }

    // Translates an account's nth connection into the script's list over all accounts. Call it
    // only after quiet(), when both sides have the same number of connections.
    const FaultScript::Connection& serviceSide(int account, int tap) const
    {
        return script->connections()[script->connectionsOf(account)[tap]];
    }

    // The channel's state matches the connection it stands on.
    void checkSnapshots()
    {
        for (qsizetype account = 0; account < accounts.size(); ++account) {
            const TradingCommandHub& hub = *hubs[account];
            if (!hub.isReady()) {
                if (hub.lastExecution() || !hub.generation().isEmpty()) {
                    complain(_figures.wrongSnapshots, QStringLiteral("a stopped channel keeps its snapshot"));
                }
                continue;
            }
            const TapLog& tap = *taps[account].last();
            const FaultScript::Connection& connection = serviceSide(int(account), int(taps[account].size() - 1));
            // Ready is allowed only on the newest connection, still open, whose ready frame was
            // accepted, and with the generation that the service gave that connection.
            if (tap.stoppedAt || !connection.readyAccepted || hub.generation() != connection.generation) {
                complain(_figures.wrongSnapshots,
                    QStringLiteral("account %1 is ready on connection %2 without its ready frame")
                        .arg(account)
                        .arg(connection.ordinal));
                continue;
            }
            // Only this connection's executions count. After a reconnect the expected value is
            // empty until the first new execution, even if the previous connection had published
            // some.
            const std::optional<Json> last
                = tap.published.isEmpty() ? std::nullopt : std::optional<Json>(tap.published.last());
            if (hub.lastExecution() != last) {
                complain(_figures.wrongSnapshots,
                    QStringLiteral("account %1 keeps another execution than the last one").arg(account));
            }
        }
    }

    // The outcome the hub's rules give a command, from what its connection
    // really delivered: the first well-formed result under its request id
    // that arrived while the connection was the hub's and before the limit,
    // otherwise uncertain.
    std::optional<FaultScript::Sent> decisive(const SentCommand& command)
    {
        // Nothing could answer a frame the socket refused, so the expected outcome is uncertain.
        if (!command.wentOut) {
            return std::nullopt;
        }
        const TapLog& tap = *taps[command.account][command.tap];
        const FaultScript::Connection& connection = serviceSide(command.account, command.tap);
        for (qsizetype k = 0; k < tap.delivered.size(); ++k) {
            const TapLog::Delivery& delivery = tap.delivered[k];
            if (delivery.order < command.order) {
                continue;
            }
            // Deliveries are in order and the clock never runs backwards, so the first one past
            // the stop or the limit ends the search. A reply at exactly command.at + resultLimitMs
            // is too late; one a millisecond earlier counts.
            if ((tap.stoppedAt && delivery.order > *tap.stoppedAt)
                || delivery.at >= command.at + TradingCommandHub::resultLimitMs) {
                break;
            }
            const FaultScript::Sent& sent = connection.sent[k];
            // Binary frames, other kinds and results under another id don't settle the command, so
            // the search goes on past them.
            if (sent.kind == FaultScript::Kind::result && !sent.binary && sent.carries == command.requestId) {
                return sent;
            }
        }
        return std::nullopt;
    }

    Figures check()
    {
        // Refers to the member, which already holds the complaints gathered during the run.
        Figures& figures = _figures;
        figures.seeds = 1;
        figures.commands = int(commands.size());
        figures.notTaken = _notTaken;
        addCounts(figures.faults, script->faults());
        figures.connections = int(script->connections().size());
        figures.staleRenewals = script->staleRenewals();
        for (const QList<FaultScript::Command>& arrivals : script->commands()) {
            for (const FaultScript::Command& arrival : arrivals) {
                ++(arrival.dropped ? figures.dropped : figures.read);
            }
        }

        // The wire carried every frame unchanged and in order.
        for (qsizetype account = 0; account < accounts.size(); ++account) {
            for (qsizetype i = 0; i < taps[account].size(); ++i) {
                const TapLog& tap = *taps[account][i];
                const FaultScript::Connection& connection = serviceSide(int(account), int(i));
                // A broken connection may deliver fewer frames than were sent, but those that
                // arrived must equal the sent ones position by position. The other checks look up
                // connection.sent[k] on that basis.
                for (qsizetype k = 0; k < tap.delivered.size(); ++k) {
                    if (k >= connection.sent.size() || tap.delivered[k].text != connection.sent[k].text) {
                        complain(
                            figures.wrongOutcomes, QStringLiteral("frame %1 of a connection arrived changed").arg(k));
                        break;
                    }
                }
            }
        }

        // Counts command frames per request id over all connections, including those the socket
        // refused, so a command repeated on a later connection shows up as 2.
        QMap<QString, int> wentOut;
        for (const QList<std::shared_ptr<TapLog>>& accountTaps : std::as_const(taps)) {
            for (const std::shared_ptr<TapLog>& tap : accountTaps) {
                for (const auto& [text, ok] : tap->sent) {
                    const Json frame = decodeJson(text.toUtf8());
                    if (frame.value("type", "") == "command") {
                        ++wentOut[velk::models::qText(frame["requestId"].get<std::string>())];
                    }
                }
            }
        }
        for (const SentCommand& command : std::as_const(commands)) {
            const QString where = QStringLiteral("%1 %2 of account %3 sent at %4 ms")
                                      .arg(command.action, command.requestId)
                                      .arg(command.account)
                                      .arg(command.at);
            // Exactly one frame must have been offered. The service may have seen none, if it was
            // lost, or one.
            if (wentOut.value(command.requestId) != 1 || script->commands().value(command.requestId).size() > 1) {
                complain(figures.sentTwice,
                    QStringLiteral("%1 went out %2 times and reached the service %3 times")
                        .arg(where)
                        .arg(wentOut.value(command.requestId))
                        .arg(script->commands().value(command.requestId).size()));
            }
            const CommandOutcome& outcome = *command.outcome;
            // An outcome exactly at the limit is still in time. A command that fails here is
            // neither tallied under the outcomes nor compared with a reply.
            if (!outcome.done || outcome.at > command.at + TradingCommandHub::resultLimitMs) {
                complain(
                    figures.hangs, QStringLiteral("%1 still waits at %2 ms").arg(where).arg(clock.elapsedMillis()));
                continue;
            }
            ++figures.outcomes[outcome.kind == QLatin1String("failure") ? QStringLiteral("refused") : outcome.kind];
            const std::optional<FaultScript::Sent> reply = decisive(command);
            QString wrong;
            if (!reply) {
                // The message must be the standard sentence as well, so an uncertain outcome with
                // some other text counts as wrong.
                if (outcome.kind != QLatin1String("uncertain") || outcome.message != CommandUncertain::sentence()) {
                    wrong = QStringLiteral("no reply arrived, but the caller got %1 %2")
                                .arg(outcome.kind, outcome.message);
                }
            } else if (reply->meantFor != command.requestId) {
                wrong = QStringLiteral("the service answered it with the reply meant for %1").arg(reply->meantFor);
            } else if (reply->answer->ok) {
                // The caller must get the order the service put in its answer, compared as a whole
                // JSON value.
                if (outcome.kind != QLatin1String("order") || outcome.value != reply->answer->order) {
                    wrong = QStringLiteral("the service sent %1, the caller got %2 %3")
                                .arg(reply->text, outcome.kind, QString::fromUtf8(encodeJson(outcome.value)));
                }
            } else if (outcome.kind != QLatin1String("failure") || outcome.message != reply->answer->message
                || outcome.status != reply->answer->status) {
                wrong = QStringLiteral("the service sent %1, the caller got %2 \"%3\" %4")
                            .arg(reply->text, outcome.kind, outcome.message)
                            .arg(outcome.status);
            }
            if (!wrong.isEmpty()) {
                complain(figures.wrongOutcomes, where + QStringLiteral(": ") + wrong);
            }
        }

        // Every new execution frame that reached the hub was published once, in order.
        for (qsizetype account = 0; account < accounts.size(); ++account) {
            for (qsizetype i = 0; i < taps[account].size(); ++i) {
                const TapLog& tap = *taps[account][i];
                const FaultScript::Connection& connection = serviceSide(int(account), int(i));
                QList<Json> expected;
                for (qsizetype k = 0; k < tap.delivered.size(); ++k) {
                    // Frames that arrived after the stop were no longer the hub's to publish.
                    if (tap.stoppedAt && tap.delivered[k].order > *tap.stoppedAt) {
                        break;
                    }
                    // Frames the script did not mark as fresh are left out, so publishing one of
                    // them makes the lists differ.
                    if (connection.sent[k].fresh) {
                        expected.append(decodeJson(connection.sent[k].text.toUtf8()));
                    }
                }
                figures.published += int(tap.published.size());
                // What the service saw acknowledged: each published frame once, in order.
                QList<qint64> publishedSequences;
                for (const Json& frame : std::as_const(tap.published)) {
                    publishedSequences.append(frame["sequence"].get<qint64>());
                }
                // The last acknowledgements can be lost in a break, so the service's list need
                // only be the beginning of the published one: with 4, 5, 6 published, acks of 4, 5
                // pass and 4, 6 do not.
                if (connection.acks != publishedSequences.mid(0, connection.acks.size())) {
                    complain(figures.wrongExecutions,
                        QStringLiteral("connection %1 of account %2 acknowledged other sequences than it published")
                            .arg(i)
                            .arg(account));
                }
                // Compares content and order, so a missing, repeated or swapped execution is
                // caught.
                if (tap.published != expected) {
                    complain(figures.wrongExecutions,
                        QStringLiteral("connection %1 of account %2 published %3 executions of %4 new ones")
                            .arg(i)
                            .arg(account)
                            .arg(tap.published.size())
                            .arg(expected.size()));
                }
            }
        }
        return figures;
    }

    quint64 _seed;
    std::mt19937_64 _draws;
    // Receiver of the hubs' execution signals. Declared after the hubs, it is destroyed before
    // them.
    QObject _context;
    // Has no slot of its own; its ticks only wake the event loop so that quiet() gets to look at
    // its time limit.
    QTimer _wake;
    Figures _figures;
    int _notTaken = 0;
    int _complaints = 0;
};

// The opening counter must come down on success and on failure alike, or the network would never
// count as quiet and quiet() would throw after 10 s. Nothing is awaited between the decrement and
// the append, so isQuiet() can't run while the opening is finished but its log is missing. A
// failed opening leaves no log.
QCoro::Task<std::unique_ptr<CommandConnection>> openTapped(Soak* soak, int account, QString accountId)
{
    ++soak->opening;
    std::unique_ptr<NativeCommandConnection> native;
    try {
        native = co_await NativeCommandConnection::open(soak->origin, accountId, soakCookie, soak->clock);
    } catch (...) {
        --soak->opening;
        throw;
    }
    --soak->opening;
    auto log = std::make_shared<TapLog>();
    soak->taps[account].append(log);
    co_return std::make_unique<TappedConnection>(std::move(native), log, soak->clock, soak->order);
}

// The seeds to run: the suite's, or those given by hand.
QList<quint64> soakSeeds()
{
    const QByteArray one = qgetenv("VELK_SOAK_SEED");
    if (!one.isEmpty()) {
        // Text that is no number converts to 0 and runs seed 0.
        return {one.toULongLong()};
    }
    const QByteArray range = qgetenv("VELK_SOAK_SEEDS");
    if (!range.isEmpty()) {
        // "3-7" gives 3, 4, 5, 6 and 7. A single number is both first and last, so it gives just
        // that seed; a range that runs downwards gives none.
        const QList<QByteArray> ends = range.split('-');
        QList<quint64> seeds;
        for (quint64 seed = ends.first().toULongLong(); seed <= ends.last().toULongLong(); ++seed) {
            seeds.append(seed);
        }
        return seeds;
    }
    QList<quint64> seeds;
    for (quint64 seed = 1; seed <= suiteSeeds; ++seed) {
        seeds.append(seed);
    }
    return seeds;
}

// Runs one Soak per seed and turns its figures into test results.
class TradingCommandSoakTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds this by its _data suffix and runs the slot of the same name once per row. The
    // row name tells which seed failed.
    void commandsKeepTheirPromisesUnderFaults_data()
    {
        QTest::addColumn<quint64>("seed");
        for (const quint64 seed : soakSeeds()) {
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
        }
    }

    void commandsKeepTheirPromisesUnderFaults()
    {
        QFETCH(quint64, seed);
        Figures figures;
        {
            // The inner scope takes down the hubs, the sockets and the service before the figures
            // are judged, so nothing of this seed is left when the next one starts.
            Soak soak(seed);
            figures = soak.run();
        }
        // Added and printed before the comparisons, because QCOMPARE returns from the function at
        // the first mismatch and the failed seed would be missing from the total.
        _total.add(figures);
        qInfo().noquote() << QStringLiteral("seed %1: ").arg(seed) + figures.text();
        // Shows that the run reached its full size and didn't overshoot, so the zeros below rest
        // on the intended number of commands.
        QCOMPARE(figures.commands, soakCommands);
        QCOMPARE(figures.sentTwice, 0);
        QCOMPARE(figures.wrongOutcomes, 0);
        QCOMPARE(figures.hangs, 0);
        QCOMPARE(figures.wrongSnapshots, 0);
        QCOMPARE(figures.wrongExecutions, 0);
        QCOMPARE(figures.staleRenewals, 0);
    }

    // Qt Test calls this after the last row, so the total is printed even when some seeds failed.
    void cleanupTestCase() { qInfo().noquote() << QStringLiteral("all seeds: ") + _total.text(); }

private:
    Figures _total;
};

} // namespace

// The test class has Q_OBJECT and is defined in a source file, so its moc output has to be
// included below.
VELK_TEST_GUILESS_MAIN(TradingCommandSoakTest)
#include "test_trading_command_soak.moc"
