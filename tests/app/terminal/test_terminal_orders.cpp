/*
 * Tests how trade requests are reviewed, confirmed, dismissed and followed, run against a fake
 * service and a journal file on disk. A test loads a state, lets the interface send a "preview"
 * and perhaps a "submit", then compares three things: what was posted, what the journal holds, and
 * how the task ended. The journal record ties the steps together: it is written before a command
 * leaves, moves from "preview" to "submit" on confirmation, and goes once the request is final or
 * a review is dismissed or lapses. Order matters throughout: a review must be in the service's
 * history before it can be confirmed, and only one request may run at a time.
 */
#include "app/terminal/command_channel.h"
#include "app/terminal/terminal_api.h"
#include "app/terminal/terminal_values.h"
#include "app/terminal/trade_draft.h"
#include "tests/app/terminal/terminal_service.h"
#include "tests/support/test_main.h"

#include <QtTest>

using namespace velk;
using namespace velk::app;
using namespace velk::testing;

namespace {

// The generation the payloads carry by default: the first test expects it in the record written
// for a review. A record or channel with this value belongs to the running engine.
const QString ordersGeneration = QStringLiteral("3f2b8c1e-9a4d-4e6f-b2a1-7c5d9e0f1a2b");
// Used wherever a test needs an engine that differs from the one in the loaded state.
const QString ordersOtherGeneration = QStringLiteral("0b8e4c2a-1d3f-4e5a-9b6c-7d8e9f0a1b2c");
// A fixed request id for records and copies that a test plants itself. Reviews made through
// prepare get an id of their own, so this one also serves as "another request".
const QString ordersKnownId = QStringLiteral("5b7e1c2d-3e4f-4a5b-9c6d-7e8f9a0b1c2d");
const QString ordersCommandPath = QStringLiteral("/api/trading/commands");

// Builds a journal record with the same four fields that prepare writes. The creation time is a
// fixed number, so these records suit tests that compare a record with itself, not with the device
// clock.
Json ordersRecord(const QString& id, const QString& generation, const char* stage)
{
    return Json{{"id", id.toStdString()},
                {"generation", generation.toStdString()},
                {"createdAt", 1'767'225'540'000},
                {"stage", stage}};
}

// The service's copy of a request: the review fixture under `id`.
Json ordersRequest(const QString& id, const char* status = "preview", const char* phase = "check")
{
    // The defaults describe a review still waiting for confirmation. Tests pass "send" as the
    // phase for requests that went further, such as "submitted", "filled" or "rejected".
    Json request = terminalFixture(QStringLiteral("review"));
    request["id"] = id.toStdString();
    request["status"] = status;
    request["phase"] = phase;
    return request;
}

// The AuthFailure a finished task ended with.
template <typename T>
std::optional<AuthFailure> ordersAuthFailure(const detail::TaskOutcome<T>& outcome)
{
    // Rethrowing is how the stored exception gets its type back. The failure is returned as a
    // copy, so it can be examined after the handler ends. An empty result means either success or
    // some other exception, so it does not prove that the task succeeded.
    try {
        if (outcome.failure) {
            std::rethrow_exception(outcome.failure);
        }
    } catch (const AuthFailure& failure) {
        return failure;
    } catch (...) {
    }
    return std::nullopt;
}

// Tells whether the task ended without knowing if its command was carried out. Success and every
// other exception both give false.
template <typename T>
bool ordersUncertain(const detail::TaskOutcome<T>& outcome)
{
    try {
        if (outcome.failure) {
            std::rethrow_exception(outcome.failure);
        }
    } catch (const app::CommandUncertain&) {
        return true;
    } catch (...) {
    }
    return false;
}

// The terminal interface with a service that answers the three state reads
// from the rig's payloads as they are at the moment of the read, records each
// order command posted with the journal record that was on disk when it
// arrived, and answers it through `answer`.
struct OrderDesk {
    // Holds the rig, whose payloads the tests edit to change what the service says next, as well
    // as the interface under test.
    TerminalService service;
    QList<Json> posted;
    // Has the same index as `posted`: entry 0 is the record as it stood when the first command
    // arrived. An empty entry means a command came in with no record on disk.
    QList<std::optional<Json>> journalAtPost;
    // How many of the next trading reads the service answers 600 ms late.
    int slowReads = 0;
    // How long each slow read is held. The tests that hold a read rely on the
    // order of events around it, so the windows are wide enough for a loaded
    // machine.
    int slowReadMs = 1500;
    // The reply to a posted command; by default the review fixture under the
    // body's id, or that request filled for a confirmation.
    std::function<ScriptedReply(const Json& body)> answer = [](const Json& body) {
        // The id is taken from the body because prepare chooses it anew, and a reply under another
        // id is rejected as a changed identity.
        const QString id = QString::fromStdString(body.at("id").get<std::string>());
        const bool submit = body.at("action") == Json("submit");
        Json order = submit ? ordersRequest(id, "filled", "send") : ordersRequest(id);
        return ScriptedReply::json(200, jsonBytes(Json{{"order", order}}));
    };

    // The handler captures this desk, so the desk must stay at its address while the fake service
    // can still receive requests.
    explicit OrderDesk(FakeService& fake) : service(fake)
    {
        fake.onRequest([this](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            const TerminalRig& rig = service.rig;
            if (request.method == "GET" && request.path == u"/api/trading") {
                // The body is built when the read arrives, even if the reply is then held. A
                // change a test makes to the rig during the delay does not show in that reply.
                ScriptedReply reply = ScriptedReply::json(200, jsonBytes(rig.trading));
                if (slowReads > 0) {
                    // Counting down on arrival also gives tests a signal: once slowReads is 0, the
                    // held read has reached the service.
                    --slowReads;
                    reply.headDelayMs = slowReadMs;
                }
                return reply;
            }
            if (request.method == "GET" && request.path == u"/api/tessary") {
                return ScriptedReply::json(200, jsonBytes(rig.tessary));
            }
            if (request.method == "GET" && request.path == u"/api/bots") {
                return ScriptedReply::json(200, jsonBytes(rig.bots));
            }
            if (request.method == "POST" && request.path == u"/api/trading") {
                const Json body = models::decodeJson(request.body);
                posted.append(body);
                // The journal is read from disk before the reply is built, so this entry shows
                // what was stored while the command was still unanswered.
                journalAtPost.append(record());
                return answer(body);
            }
            // Other requests are not answered by this handler.
            return std::nullopt;
        });
    }

    AuthSession session() const { return service.session(); }
    AccountCatalog catalog() const { return service.catalog(); }
    VelkTerminalApi& api() { return service.api; }
    // Loads a fresh state through the interface and waits for it. The result is a snapshot: later
    // edits to the rig show only in a new call, which is why many tests keep one state and then
    // change the service behind it.
    TerminalState state() { return awaitTask(service.api.state(session(), catalog(), service.rig.account,
                                                                QStringLiteral("XAU_USD"), QStringLiteral("XAUUSDm"))); }

    // The member's record for the account as the file holds it now.
    std::optional<Json> record() const
    {
        // Reads the file itself instead of asking the journal object, so the tests see what would
        // survive a restart. A file that can't be read and a missing key both give an empty
        // result.
        const std::optional<Json> all = models::readJsonObjectFile(service.api.journal().path());
        const std::string key = FileTradeJournal::key(QStringLiteral("m1"), service.rig.account.id());
        if (!all || !all->contains(key)) {
            return std::nullopt;
        }
        return all->at(key);
    }
    // The record's stage; null without a record.
    Json stage() const
    {
        const std::optional<Json> kept = record();
        return kept ? kept->value("stage", Json()) : Json();
    }
    // Writes through the interface's own journal, replacing what the tests would otherwise reach
    // only by a real review or confirmation.
    void keep(const Json& record)
    {
        awaitTask(service.api.journal().write(QStringLiteral("m1"), service.rig.account.id(), record));
    }
    // The service lists `request` in the account's history.
    void list(const Json& request) { service.rig.trading["history"].push_back(request); }
    // Counts HTTP posts only. Commands sent over the channel never show up here; ordersCommands
    // finds those.
    int posts(const char* action) const
    {
        int count = 0;
        for (const Json& body : posted) {
            count += body.at("action") == Json(action) ? 1 : 0;
        }
        return count;
    }
    // A fixed sell draft, filled in from the state. Tests that need an unacceptable input change
    // single fields of the result.
    Json draftInput(const TerminalState& state) const
    {
        return TradeDraft{QStringLiteral("sell"), 0.1, 300, 1.5, 0, 20}.input(state);
    }
    // A review made over HTTP and listed by the service, with its record.
    TradeIntent reviewed(const TerminalState& state)
    {
        // This already posts one "preview" and leaves a record, so counts in the calling test
        // start from 1, not 0.
        TradeIntent intent = awaitTask(service.api.prepare(session(), catalog(), state, draftInput(state)));
        // Confirming and dismissing look for the request in the service's history. Without this
        // entry both would be refused, as the "unlisted" cases show.
        list(intent.request());
        return intent;
    }
    // Opens the live view and makes its command channel ready for `generation`.
    FakeSocket* channel(const TerminalState& state, const QString& generation)
    {
        // The socket is opened in the background, so the wait below is needed before anything can
        // be sent on it.
        service.api.watch(session(), state);
        FakeSocket* commands = nullptr;
        const bool opened = QTest::qWaitFor([&] {
            for (FakeSocket* socket : service.fake.sockets()) {
                if (socket->handshake().path == ordersCommandPath) {
                    // The loop runs on to the end, so the latest socket on this path wins if there
                    // are several.
                    commands = socket;
                }
            }
            return commands != nullptr;
        });
        if (!opened) {
            return nullptr;
        }
        // Both times come from the device clock that the rig controls, not from the machine, so
        // the channel is valid for 300,000 ms, five minutes, on the clock the tests move.
        const qint64 now = service.rig.device.nowMillis();
        commands->sendText(QString::fromUtf8(jsonBytes(Json{{"type", "command-ready"},
                                                              {"login", "51234567"},
                                                              {"server", "Exness-MT5Real8"},
                                                              {"generation", generation.toStdString()},
                                                              {"expiresAt", now + 300'000},
                                                              {"serverTime", now}})));
        trading::TradingCommandHub* hub = service.api.commandHub();
        // A sent frame is not yet a handled one. Waiting for the hub makes sure that a following
        // prepare finds the channel ready. A null result means that the socket never came or the
        // hub never became ready, so callers check it first.
        return QTest::qWaitFor([hub] { return hub->isReady(); }) ? commands : nullptr;
    }
};

// The command frames a socket received, decoded.
QList<Json> ordersCommands(const FakeSocket& socket)
{
    QList<Json> commands;
    for (const QString& text : socket.textFrames()) {
        // Other frame types are passed over, so the size of the result is the number of commands
        // sent. Each text frame has to be a JSON object, since value() throws on anything else.
        const Json frame = models::decodeJson(text.toUtf8());
        if (frame.value("type", "") == "command") {
            commands.append(frame);
        }
    }
    return commands;
}

} // namespace

// Each test builds its own OrderDesk on a new fake service. Many come as a pair, where the _data
// method lists the cases and a short word in the "change" or "answer" column picks the branch that
// sets the case up.
class TestTerminalOrders : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> _fake;

private Q_SLOTS:
    void init()
    {
        // The busy flag is static and shared by all interfaces in the process, so a test that
        // broke off halfway would otherwise block each one after it.
        VelkTerminalApi::resetBusy();
        _fake = std::make_unique<FakeService>();
        QVERIFY(_fake->start());
    }

    void cleanup()
    {
        // Checks after each test that the running request gave the flag back, on failures as well
        // as on success.
        QVERIFY(!VelkTerminalApi::busy());
        _fake.reset();
    }

    void aDraftIsReviewedAndConfirmedOverHttp()
    {
        OrderDesk desk(*_fake);
        const TerminalState state = desk.state();
        const Json input = desk.draftInput(state);
        const TradeIntent review = awaitTask(desk.api().prepare(desk.session(), desk.catalog(), state, input));

        // Exactly one command has gone out by now, so first() below is the review.
        QCOMPARE(desk.posted.size(), 1);
        const QString id = review.id();
        QVERIFY(terminal_api::uuid(Json(id.toStdString())));
        // The comparison is made on the encoded bytes, so the order of the keys counts as well as
        // their values.
        Json expected{{"action", "preview"},
                      {"id", id.toStdString()},
                      {"login", "51234567"},
                      {"server", "Exness-MT5Real8"},
                      {"input", input}};
        QCOMPARE(jsonBytes(desk.posted.first()), jsonBytes(expected));
        const RecordedRequest post = _fake->requestsTo("/api/trading").last();
        QCOMPARE(post.method, QByteArray("POST"));
        // The post names the same view as the live stream does, apart from the "events" entry,
        // which has to go before the two queries can match.
        QMap<QString, QString> query = viewQuery();
        query.remove(QStringLiteral("events"));
        QCOMPARE(queryOf(post), query);
        // On disk before the review went out, with the device's time.
        Json preview{{"id", id.toStdString()},
                     {"generation", ordersGeneration.toStdString()},
                     {"createdAt", desk.service.rig.device.nowMillis()},
                     {"stage", "preview"}};
        QCOMPARE(desk.journalAtPost.first(), std::optional<Json>(preview));
        // The review is judged against the transport's clock, because its terms hold only for a
        // limited time.
        QVERIFY(review.reviewed(desk.service.transport.clock()));
        // A checked but unconfirmed review already counts as pending.
        QVERIFY(awaitTask(desk.api().hasPending(desk.session(), desk.service.rig.account)));

        // The confirmation loads the state again and compares the service's copy with the review,
        // so the service has to list it first.
        desk.list(review.request());
        const TradeIntent filled
            = awaitTask(desk.api().confirm(desk.session(), desk.catalog(), state, review, true));
        QCOMPARE(filled.status(), QStringLiteral("filled"));
        QCOMPARE(desk.posted.size(), 2);
        // The confirmation repeats neither the input nor the terms: the id alone points the
        // service to the request it reviewed.
        expected = Json{{"action", "submit"},
                        {"id", id.toStdString()},
                        {"login", "51234567"},
                        {"server", "Exness-MT5Real8"},
                        {"confirm", true}};
        QCOMPARE(jsonBytes(desk.posted.last()), jsonBytes(expected));
        // Only the stage may change between the two posts; id, generation and creation time stay
        // as the review wrote them.
        preview["stage"] = "submit";
        QCOMPARE(desk.journalAtPost.last(), std::optional<Json>(preview));
        // Final: nothing is left to follow.
        QCOMPARE(desk.record(), std::nullopt);
        QVERIFY(!awaitTask(desk.api().hasPending(desk.session(), desk.service.rig.account)));
    }

    // Failures once the record is written: it stays, so the screens follow
    // the request, and nothing is sent again.
    void aFailedReviewKeepsItsRecord_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        // An empty text is compared with endOf, which gives an empty string for a task that
        // succeeded.
        QTest::addColumn<QString>("error"); // empty: a review the service already settled
        QTest::addColumn<int>("failureStatus");
        QTest::newRow("refused") << 409 << QByteArray(R"({"error":"Price moved"})") << QStringLiteral("Price moved")
                                 << 409;
        QTest::newRow("service failure") << 500 << QByteArray("{}")
                                         << QStringLiteral("Velk could not complete this request. Please try again.")
                                         << 500;
        // For this row and the next, the service answers 200 and the reply itself is unacceptable,
        // so the failure carries status 0 instead of an HTTP status.
        QTest::newRow("order not a map") << 200 << QByteArray(R"({"order":[]})")
                                         << QStringLiteral("Invalid broker review. Follow the existing request.") << 0;
        // "known" and "rejected" are not bodies but marks. The test turns them into full replies,
        // since the second needs the id that prepare is about to choose.
        QTest::newRow("order of another request") << 200 << QByteArray("known")
                                                  << QStringLiteral("The broker request identity changed.") << 0;
        QTest::newRow("settled at once") << 200 << QByteArray("rejected") << QString() << 0;
    }

    void aFailedReviewKeepsItsRecord()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        QFETCH(int, failureStatus);
        OrderDesk desk(*_fake);
        desk.answer = [&](const Json& body) {
            const QString id = QString::fromStdString(body.at("id").get<std::string>());
            if (reply == "known") {
                return ScriptedReply::json(200, jsonBytes(Json{{"order", ordersRequest(ordersKnownId)}}));
            }
            if (reply == "rejected") {
                return ScriptedReply::json(200, jsonBytes(Json{{"order", ordersRequest(id, "rejected", "send")}}));
            }
            return ScriptedReply::json(status, reply);
        };
        const TerminalState state = desk.state();
        // Started instead of awaited, because the kind of the failure and its status are examined
        // below, not just its text.
        auto outcome = started(desk.api().prepare(desk.session(), desk.catalog(), state, desk.draftInput(state)));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(desk.posts("preview"), 1);
        // The flag must be free after a failure too, or no further request could start.
        QVERIFY(!VelkTerminalApi::busy());
        if (error.isEmpty()) {
            QCOMPARE(endOf(*outcome), QString());
            QCOMPARE(outcome->value->status(), QStringLiteral("rejected"));
            // "rejected" is a final status, so there is nothing left to follow and the record goes
            // although the call was only a review.
            QCOMPARE(desk.record(), std::nullopt);
            return;
        }
        const std::optional<AuthFailure> failure = ordersAuthFailure(*outcome);
        QVERIFY(failure);
        QCOMPARE(failure->error(), error);
        QCOMPARE(failure->status(), failureStatus);
        // The record must be the very one that was on disk when the post arrived, neither removed
        // nor rewritten by the failure.
        QCOMPARE(desk.record(), desk.journalAtPost.first());
        QVERIFY(awaitTask(desk.api().hasPending(desk.session(), desk.service.rig.account)));
    }

    void aReviewIsRefusedBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");
        QTest::newRow("a request is open") << QStringLiteral("record")
                                           << QStringLiteral("Refresh the existing broker result before another review.");
        QTest::newRow("the engine changed") << QStringLiteral("generation")
                                            << QStringLiteral("Trading engine changed. Refresh before reviewing.");
        QTest::newRow("Tessary started") << QStringLiteral("tessary")
                                         << QStringLiteral("Tessary is running. Manual orders stay unavailable while "
                                                           "its automation is enabled.");
        // The last three input rows share one message: action, symbol and instrument must each
        // match the market the state was loaded for.
        QTest::newRow("another action") << QStringLiteral("modify") << QStringLiteral("Review this exact market.");
        QTest::newRow("another symbol") << QStringLiteral("symbol") << QStringLiteral("Review this exact market.");
        QTest::newRow("another instrument") << QStringLiteral("instrument")
                                            << QStringLiteral("Review this exact market.");
        QTest::newRow("signed out") << QStringLiteral("signed out") << QStringLiteral("Sign in again.");
    }

    void aReviewIsRefusedBeforeAnythingIsWritten()
    {
        QFETCH(QString, change);
        QFETCH(QString, error);
        OrderDesk desk(*_fake);
        const TerminalState state = desk.state();
        Json input = desk.draftInput(state);
        // Built for every row but stored only for "record"; there the last check proves that the
        // refusal left the open request alone.
        const std::optional<Json> open = ordersRecord(ordersKnownId, ordersGeneration, "submit");
        if (change == u"record") {
            desk.keep(*open);
        } else if (change == u"generation") {
            const std::string other = ordersOtherGeneration.toStdString();
            // The new generation goes into the trading payload and both places in the bots
            // payload, so the service agrees with itself and differs only from the state loaded
            // before.
            desk.service.rig.trading["generation"] = other;
            desk.service.rig.bots["licenses"][2]["remote"]["generation"] = other;
            desk.service.rig.bots["licenses"][2]["remote"]["suite"]["generation"] = other;
        } else if (change == u"tessary") {
            desk.service.rig.tessary["enabled"] = true;
        } else if (change == u"modify") {
            input["action"] = "modify";
        } else if (change == u"symbol") {
            input["symbol"] = "XAUUSD";
        } else if (change == u"instrument") {
            input["instrument"] = "EUR_USD";
        } else if (change == u"signed out") {
            // Ends the session after the state was loaded, so the refusal comes from prepare
            // itself.
            desk.service.current = false;
        }
        // `state` still holds the service as it was before the change. The engine and Tessary rows
        // therefore pass only if prepare looks at the service again and does not rely on the state
        // it is given.
        QCOMPARE(endOf(desk.api().prepare(desk.session(), desk.catalog(), state, input)), error);
        QCOMPARE(desk.posted.size(), 0);
        QCOMPARE(desk.record(), change == u"record" ? open : std::nullopt);
    }

    // One review or confirmation in the whole program, whichever interface
    // asks; the flag goes when the running one ends.
    void oneRequestRunsAtATime()
    {
        OrderDesk desk(*_fake);
        const TerminalState state = desk.state();
        const TradeIntent earlier = desk.reviewed(state);
        // The record of the earlier review would refuse the next prepare as an open request, which
        // is not the refusal this test is after.
        awaitTask(desk.api().journal().clear(QStringLiteral("m1"), desk.service.rig.account.id()));
        desk.answer = [](const Json& body) {
            const QString id = QString::fromStdString(body.at("id").get<std::string>());
            ScriptedReply held = ScriptedReply::json(200, jsonBytes(Json{{"order", ordersRequest(id)}}));
            // The reply must stay away long enough for the refused calls below to run while the
            // first review is still in flight.
            held.headDelayMs = 400;
            return held;
        };
        auto reviewing = started(desk.api().prepare(desk.session(), desk.catalog(), state, desk.draftInput(state)));
        // Checked straight after the start: the flag is taken before the task first waits, leaving
        // no gap for a second request to slip in.
        QVERIFY(VelkTerminalApi::busy());
        // Two, because reviewed() has posted the first. Once the post has arrived the record is on
        // disk and can be kept for comparison.
        QTRY_COMPARE(desk.posts("preview"), 2);
        const std::optional<Json> running = desk.record();
        QVERIFY(running);

        // A second interface with its own journal folder, so only the shared flag can make it
        // refuse; its journal knows nothing of the running request.
        VelkTerminalApi other(desk.service.transport, FileTradeJournal(desk.service.folder.path() + u"/other"),
                              [](const AuthSession&) { return true; }, desk.service.lifecycle, desk.service.rig.device,
                              desk.service.rig.device);
        const QString follow = QStringLiteral("Follow the current request.");
        QCOMPARE(endOf(other.prepare(desk.session(), desk.catalog(), state, desk.draftInput(state))), follow);
        QCOMPARE(endOf(desk.api().prepare(desk.session(), desk.catalog(), state, desk.draftInput(state))), follow);
        QCOMPARE(endOf(desk.api().dismiss(desk.session(), desk.catalog(), state, earlier)), follow);
        // A confirmation during a running request is turned away with the same text as terms that
        // were not accepted.
        QCOMPARE(endOf(desk.api().confirm(desk.session(), desk.catalog(), state, earlier, true)),
                 QStringLiteral("Review and confirm the fresh broker terms."));
        // The other interface must refuse before it writes, so its journal file never comes into
        // being.
        QVERIFY(!QFile::exists(other.journal().path()));
        QCOMPARE(desk.record(), running);

        QTRY_VERIFY(reviewing->done);
        QCOMPARE(endOf(*reviewing), QString());
        QVERIFY(!VelkTerminalApi::busy());
        QCOMPARE(desk.posts("preview"), 2);
        QCOMPARE(desk.posts("submit"), 0);
        // Neither the refused calls nor the dismissal attempt touched the record of the running
        // review.
        QCOMPARE(desk.record(), running);
    }

    void aConfirmationSendsOnlyTheVeryReviewedTerms_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");
        const QString fresh = QStringLiteral("Review and confirm the fresh broker terms.");
        const QString changed = QStringLiteral("The broker review changed or expired. Refresh it before confirming.");
        const QString reconcile = QStringLiteral("This request was already confirmed or needs reconciliation.");
        // These three rows need the journal to hold this request, at "preview". Anything else may
        // mean that a confirmation has already gone out.
        QTest::newRow("not accepted") << QStringLiteral("not accepted") << fresh;
        QTest::newRow("expired by the service clock") << QStringLiteral("expired") << fresh;
        QTest::newRow("no record") << QStringLiteral("no record") << reconcile;
        QTest::newRow("record already at submit") << QStringLiteral("submit record") << reconcile;
        QTest::newRow("record of another request") << QStringLiteral("other record") << reconcile;
        QTest::newRow("the service's expiry differs") << QStringLiteral("expiresAt") << changed;
        QTest::newRow("the service's plan differs") << QStringLiteral("plan") << changed;
        QTest::newRow("the input's keys in another order") << QStringLiteral("key order") << changed;
        QTest::newRow("not listed") << QStringLiteral("unlisted") << changed;
        QTest::newRow("listed twice") << QStringLiteral("twice") << changed;
        QTest::newRow("the copy names another market") << QStringLiteral("market") << changed;
        QTest::newRow("blocked meanwhile") << QStringLiteral("risk manager")
                                           << QStringLiteral("Review the account in its active Risk Manager before "
                                                             "manual trading.");
    }

    void aConfirmationSendsOnlyTheVeryReviewedTerms()
    {
        QFETCH(QString, change);
        QFETCH(QString, error);
        OrderDesk desk(*_fake);
        const TerminalState state = desk.state();
        const TradeIntent review = desk.reviewed(state);
        // A reference into the history, so edits reach the service's copy directly. Adding or
        // removing entries can invalidate it, so the "unlisted" and "twice" branches don't use it.
        Json& listed = desk.service.rig.trading["history"].back();
        // Follows the change made to the journal below, so the final check always means that
        // confirm left the record as it found it.
        std::optional<Json> record = desk.record();
        if (change == u"expired") {
            // The review lives for exactly 20,000 ms, and the end itself counts as expired.
            desk.service.rig.device.advance(20'000);
        } else if (change == u"no record") {
            awaitTask(desk.api().journal().clear(QStringLiteral("m1"), desk.service.rig.account.id()));
            record.reset();
        } else if (change == u"submit record" || change == u"other record") {
            (*record)[change == u"submit record" ? "stage" : "id"] = change == u"submit record" ? "submit"
                                                                                               : ordersKnownId.toStdString();
            desk.keep(*record);
        } else if (change == u"expiresAt") {
            // One second more is enough: the expiry must be equal, not merely later than now.
            listed["expiresAt"] = review.expiresAt() + 1'000;
        } else if (change == u"plan") {
            listed["plan"]["margin"] = 53.02;
        } else if (change == u"key order") {
            // Copied before the erase and put back, which moves "side" to the end of the input.
            // The values stay the same, so the refusal shows that the order of the keys counts.
            const Json side = listed["input"]["side"];
            listed["input"].erase("side");
            listed["input"]["side"] = side;
        } else if (change == u"unlisted") {
            desk.service.rig.trading["history"].erase(desk.service.rig.trading["history"].end() - 1);
        } else if (change == u"twice") {
            // Two identical copies are refused as well: the request must be found exactly once.
            desk.list(review.request());
        } else if (change == u"market") {
            listed["input"]["instrument"] = "EUR_USD";
        } else if (change == u"risk manager") {
            desk.service.rig.trading["riskManager"]["enabled"] = true;
        }
        // Forgets the requests made while setting up, so the count below is that of the
        // confirmation alone.
        _fake->clearRequests();
        QCOMPARE(endOf(desk.api().confirm(desk.session(), desk.catalog(), state, review, change != u"not accepted")),
                 error);
        QCOMPARE(desk.posts("submit"), 0);
        QCOMPARE(desk.record(), record);
        if (change == u"not accepted" || change == u"expired") {
            // Missing consent and an expired review are noticed on the device, before the state is
            // loaded again.
            QCOMPARE(_fake->requestCount(), 0);
        }
    }

    // A confirmation that failed after its record moved to "submit" stays
    // there and is never sent again; the screens follow it with recover.
    void aFailedConfirmationIsNotSentAgain()
    {
        OrderDesk desk(*_fake);
        const TerminalState state = desk.state();
        const TradeIntent review = desk.reviewed(state);
        desk.answer = [](const Json&) { return ScriptedReply::json(503, R"({"error":"Broker timeout."})"); };
        // The service's own error text reaches the caller unchanged.
        QCOMPARE(endOf(desk.api().confirm(desk.session(), desk.catalog(), state, review, true)),
                 QStringLiteral("Broker timeout."));
        QCOMPARE(desk.stage(), Json("submit"));
        // Refused because of the "submit" record, not because of the service. A 503 does not say
        // whether the order was taken, so sending it again could place it twice.
        QCOMPARE(endOf(desk.api().confirm(desk.session(), desk.catalog(), state, review, true)),
                 QStringLiteral("This request was already confirmed or needs reconciliation."));
        QCOMPARE(desk.posts("submit"), 1);

        // The service took it after all.
        desk.service.rig.trading["history"].back()["status"] = "submitted";
        // The service's copy now shows the request as sent, although the reply to the confirmation
        // was an error.
        desk.service.rig.trading["history"].back()["phase"] = "send";
        // A new state is loaded first, since recover looks only at the state it is given and would
        // miss the edited history in the old one.
        std::optional<TradeIntent> followed = awaitTask(desk.api().recover(desk.session(), desk.state()));
        QVERIFY(followed);
        QCOMPARE(followed->status(), QStringLiteral("submitted"));
        // "submitted" is not final, so the record stays for the next follow.
        QCOMPARE(desk.stage(), Json("submit"));
        QCOMPARE(desk.posts("submit"), 1);
    }

    // Over a ready command channel of the state's generation, the review goes
    // as a channel command and never over HTTP.
    void theCommandChannelCarriesTheReview_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("reviewed") << QStringLiteral("ok");
        QTest::newRow("refused") << QStringLiteral("refused");
        QTest::newRow("channel dropped") << QStringLiteral("dropped");
    }

    void theCommandChannelCarriesTheReview()
    {
        QFETCH(QString, answer);
        OrderDesk desk(*_fake);
        const TerminalState state = desk.state();
        // The channel has to be ready before prepare starts, as that decides which way the command
        // goes.
        FakeSocket* socket = desk.channel(state, ordersGeneration);
        QVERIFY(socket);
        std::optional<Json> recordOnArrival;
        connect(socket, &FakeSocket::textReceived, this, [&](const QString& text) {
            if (models::decodeJson(text.toUtf8()).value("type", "") == "command") {
                // Read while the command is arriving, to prove that the journal was written before
                // the command was sent, just as over HTTP.
                recordOnArrival = desk.record();
            }
        });

        auto outcome = started(desk.api().prepare(desk.session(), desk.catalog(), state, desk.draftInput(state)));
        QTRY_COMPARE(ordersCommands(*socket).size(), 1);
        const Json command = ordersCommands(*socket).first();
        const Json& request = command.at("request");
        QCOMPARE(request.at("action"), Json("preview"));
        QCOMPARE(request.at("login"), Json("51234567"));
        QVERIFY(recordOnArrival);
        QCOMPARE(recordOnArrival->at("id"), request.at("id"));
        QCOMPARE(recordOnArrival->at("stage"), Json("preview"));

        const QString id = QString::fromStdString(request.at("id").get<std::string>());
        if (answer == u"ok") {
            // The result is matched to its command by "requestId", which belongs to the channel
            // and is separate from the id of the trade request.
            socket->sendText(QString::fromUtf8(jsonBytes(Json{{"type", "command-result"},
                                                                {"requestId", command.at("requestId")},
                                                                {"ok", true},
                                                                {"value", ordersRequest(id)}})));
        } else if (answer == u"refused") {
            socket->sendText(QString::fromUtf8(jsonBytes(Json{{"type", "command-result"},
                                                                {"requestId", command.at("requestId")},
                                                                {"ok", false},
                                                                {"error", "Price moved"},
                                                                {"status", 409}})));
        } else {
            // The command has been received but not answered, so the client cannot know whether it
            // was carried out.
            socket->abort();
        }
        QTRY_VERIFY(outcome->done);
        // Checked after a dropped channel too: falling back to HTTP could send the same review a
        // second time.
        QVERIFY(desk.posted.isEmpty());
        if (answer == u"ok") {
            QCOMPARE(endOf(*outcome), QString());
            QCOMPARE(outcome->value->id(), id);
        } else if (answer == u"refused") {
            const std::optional<AuthFailure> failure = ordersAuthFailure(*outcome);
            QVERIFY(failure);
            QCOMPARE(failure->error(), QStringLiteral("Price moved"));
            QCOMPARE(failure->status(), 409);
            // The refusal carries the text and status of the frame; no code was sent, so none may
            // appear.
            QVERIFY(failure->code().isEmpty());
        } else {
            QVERIFY(ordersUncertain(*outcome));
        }
        // The record stays in all three cases: a good review waits for confirmation, and after a
        // refusal or a drop the request still has to be followed.
        QCOMPARE(desk.record(), recordOnArrival);
        QVERIFY(awaitTask(desk.api().hasPending(desk.session(), desk.service.rig.account)));
    }

    void aChannelOfAnotherEngineLeavesTheCommandToHttp()
    {
        OrderDesk desk(*_fake);
        const TerminalState state = desk.state();
        // The channel is ready but belongs to another engine than the state, so being ready is not
        // enough for it to be used.
        FakeSocket* socket = desk.channel(state, ordersOtherGeneration);
        QVERIFY(socket);
        const TradeIntent review
            = awaitTask(desk.api().prepare(desk.session(), desk.catalog(), state, desk.draftInput(state)));
        QCOMPARE(desk.posts("preview"), 1);
        QCOMPARE(review.id(), QString::fromStdString(desk.posted.first().at("id").get<std::string>()));
        const RecordedRequest post = _fake->requestsTo("/api/trading").last();
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.queryValue(QStringLiteral("accountId")), desk.service.rig.account.id());
        QCOMPARE(post.queryValue(QStringLiteral("instrument")), QStringLiteral("XAU_USD"));
        QCOMPARE(post.queryValue(QStringLiteral("symbol")), QStringLiteral("XAUUSDm"));
        // The command must go one way only, so the socket has to stay free of commands while HTTP
        // carries it.
        QVERIFY(ordersCommands(*socket).isEmpty());
    }

    // Dismissing forgets only an unconfirmed review and never tells the service.
    void dismissForgetsOnlyAnUnconfirmedReview_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("cleared");
        const QString sent = QStringLiteral("Refresh the existing broker result. A sent order cannot be dismissed.");
        // The empty change leaves everything as reviewed() made it: the record at "preview" and
        // the service listing an open review.
        QTest::newRow("checked preview") << QString() << QString() << true;
        // Nothing to forget counts as success, so dismissing twice does no harm.
        QTest::newRow("no record") << QStringLiteral("no record") << QString() << true;
        QTest::newRow("record at submit") << QStringLiteral("submit record") << sent << false;
        QTest::newRow("record of another request") << QStringLiteral("other record") << sent << false;
        QTest::newRow("the service shows it submitted")
            << QStringLiteral("submitted") << QStringLiteral("Follow the broker request before another review.") << false;
        // A review the service doesn't list can't be shown to be unconfirmed, so it is kept.
        QTest::newRow("the service does not list it")
            << QStringLiteral("unlisted") << QStringLiteral("Follow the broker request before another review.") << false;
    }

    void dismissForgetsOnlyAnUnconfirmedReview()
    {
        QFETCH(QString, change);
        QFETCH(QString, error);
        QFETCH(bool, cleared);
        OrderDesk desk(*_fake);
        const TerminalState state = desk.state();
        const TradeIntent review = desk.reviewed(state);
        std::optional<Json> record = desk.record();
        if (change == u"no record") {
            awaitTask(desk.api().journal().clear(QStringLiteral("m1"), desk.service.rig.account.id()));
        } else if (change == u"submit record" || change == u"other record") {
            (*record)[change == u"submit record" ? "stage" : "id"] = change == u"submit record" ? "submit"
                                                                                               : ordersKnownId.toStdString();
            desk.keep(*record);
        } else if (change == u"submitted") {
            desk.service.rig.trading["history"].back()["status"] = "submitted";
        } else if (change == u"unlisted") {
            desk.service.rig.trading["history"].erase(desk.service.rig.trading["history"].end() - 1);
        }
        _fake->clearRequests();
        QCOMPARE(endOf(desk.api().dismiss(desk.session(), desk.catalog(), state, review)), error);
        // For "no record" the local copy is still filled, but `cleared` is true there, so the
        // check expects an empty journal.
        QCOMPARE(desk.record(), cleared ? std::nullopt : record);
        // The one post is the review from the setup; the dismissal itself adds none.
        QCOMPARE(desk.posted.size(), 1);
        if (change == u"no record" || change.endsWith(u"record")) {
            // With no record, or one that can't be dismissed, the journal alone decides. The
            // remaining rows do have to ask the service.
            QCOMPARE(_fake->requestCount(), 0);
        }
    }

    // A confirmation that starts while a dismissal waits for the service must
    // keep its "submit" record: the dismissal gives way.
    void aDismissalGivesWayToARunningConfirmation()
    {
        OrderDesk desk(*_fake);
        const TerminalState state = desk.state();
        const TradeIntent review = desk.reviewed(state);
        desk.answer = [](const Json& body) {
            const QString id = QString::fromStdString(body.at("id").get<std::string>());
            ScriptedReply held
                = ScriptedReply::json(200, jsonBytes(Json{{"order", ordersRequest(id, "submitted", "send")}}));
            // Must outlast the dismissal's held read. That read returns after 1,500 ms, when the
            // confirmation still has about half of its 3,000 ms to wait.
            held.headDelayMs = 3'000;
            return held;
        };
        desk.slowReads = 1;
        auto dismissing = started(desk.api().dismiss(desk.session(), desk.catalog(), state, review));
        // A state load makes three reads. Waiting for them makes sure that the slow one is spent
        // on the dismissal, so the confirmation's own load is answered at once and can overtake
        // it.
        QVERIFY(_fake->waitForRequests(_fake->requestCount() + 3));
        auto confirming = started(desk.api().confirm(desk.session(), desk.catalog(), state, review, true));
        QTRY_COMPARE(desk.posts("submit"), 1);
        QTRY_VERIFY(dismissing->done);
        // The dismissal passed its first checks while nothing was running, so it must look at the
        // flag again after its read, before it clears the record.
        QCOMPARE(endOf(*dismissing), QStringLiteral("Follow the current request."));
        QTRY_VERIFY(confirming->done);
        QCOMPARE(endOf(*confirming), QString());
        // Had the dismissal cleared the journal, a sent order would be left with no record to
        // follow it by.
        QCOMPARE(desk.stage(), Json("submit"));
    }

    // Following the request while a confirmation runs leaves the record to
    // the next follow: the confirmation may be about to write "submit".
    void recoverLeavesTheRecordWhileAConfirmationRuns()
    {
        OrderDesk desk(*_fake);
        const TerminalState first = desk.state();
        const TradeIntent review = desk.reviewed(first);
        // Loaded after the review was listed, so recover can find the request in it. `first` is
        // older and does not contain it.
        const TerminalState listed = desk.state();
        desk.slowReads = 1;
        desk.slowReadMs = 6000;
        // The review has 20 s left. Half of them pass before the confirmation
        // starts and half while its read is held, so the review runs out
        // without reaching the transport's 20 s time-out of that read.
        desk.service.rig.device.advance(10'000);
        auto confirming = started(desk.api().confirm(desk.session(), desk.catalog(), first, review, true));
        QVERIFY(VelkTerminalApi::busy());
        // Waits until the held read has reached the service, so the clock moves while the
        // confirmation is under way and not before it has asked.
        QTRY_COMPARE_WITH_TIMEOUT(desk.slowReads, 0, 10000);
        desk.service.rig.device.advance(10'000);
        std::optional<TradeIntent> followed = awaitTask(desk.api().recover(desk.session(), listed));
        // The request is given back although it has expired; whether its record is removed is a
        // separate decision.
        QVERIFY(followed && followed->expired(desk.service.transport.clock()));
        // Without the running confirmation this call would clear the record, as the one at the end
        // of the test does with the same state.
        QCOMPARE(desk.stage(), Json("preview"));

        QTRY_VERIFY_WITH_TIMEOUT(confirming->done, 20000);
        // The state it loads is stale by now.
        QCOMPARE(endOf(*confirming), QStringLiteral("Refresh the selected account and broker quote."));
        QCOMPARE(desk.posts("submit"), 0);
        // Same state and same clock as before. Only the busy flag has changed, which shows that it
        // alone held the record back.
        followed = awaitTask(desk.api().recover(desk.session(), listed));
        QVERIFY(followed);
        QCOMPARE(desk.record(), std::nullopt);
    }

    void recoverFollowsTheJournalledRequest_data()
    {
        QTest::addColumn<QString>("stage");       // of the record; empty: none
        QTest::addColumn<QString>("generation");  // of the record
        QTest::addColumn<QStringList>("listed");  // statuses of the service's copies
        QTest::addColumn<qint64>("later");        // ms the clocks move after the state was read
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("status");      // of the request given back; empty: none
        QTest::addColumn<bool>("kept");
        const QString preview = QStringLiteral("preview");
        const QString submit = QStringLiteral("submit");
        const QString g = ordersGeneration;
        const QStringList one{preview};
        QTest::newRow("no record") << QString() << g << one << qint64(0) << QString() << QString() << false;
        // The service may not have listed a sent request yet. Finding nothing is no error, and the
        // record must stay.
        QTest::newRow("not listed yet") << submit << g << QStringList() << qint64(0) << QString() << QString() << true;
        // With two copies that disagree, neither can be taken as the result.
        QTest::newRow("listed twice") << submit << g << QStringList{QStringLiteral("submitted"), QStringLiteral("filled")}
                                      << qint64(0) << QStringLiteral("Follow this existing request before another order.")
                                      << QString() << true;
        // A copy is listed and even final, but the record's generation differs from the state's,
        // so its result is not accepted by itself.
        QTest::newRow("of the previous engine")
            << submit << ordersOtherGeneration << QStringList{QStringLiteral("filled")} << qint64(0)
            << QStringLiteral("A request belongs to the previous engine. Reconcile its broker result before another "
                              "order.")
            << QString() << true;
        QTest::newRow("final") << submit << g << QStringList{QStringLiteral("filled")} << qint64(0) << QString()
                               << QStringLiteral("filled") << false;
        QTest::newRow("still open") << submit << g << QStringList{QStringLiteral("submitted")} << qint64(0) << QString()
                                    << QStringLiteral("submitted") << true;
        // With 20,000 ms to live, a review is still valid at 19,999 and has lapsed at 20,000; only
        // in the second case does the record go.
        QTest::newRow("review still valid") << preview << g << one << qint64(19'999) << QString() << preview << true;
        QTest::newRow("review expired") << preview << g << one << qint64(20'000) << QString() << preview << false;
        // Only an unconfirmed review may lapse: a confirmation may be on its way.
        QTest::newRow("expired review of a sent confirmation")
            << submit << g << one << qint64(20'000) << QString() << preview << true;
        QTest::newRow("signed out") << submit << g << one << qint64(0) << QStringLiteral("Sign in again.") << QString()
                                    << true;
    }

    void recoverFollowsTheJournalledRequest()
    {
        QFETCH(QString, stage);
        QFETCH(QString, generation);
        QFETCH(QStringList, listed);
        QFETCH(qint64, later);
        QFETCH(QString, error);
        QFETCH(QString, status);
        QFETCH(bool, kept);
        OrderDesk desk(*_fake);
        std::optional<Json> record;
        if (!stage.isEmpty()) {
            // With an empty stage the journal stays untouched and `record` stays empty.
            record = ordersRecord(ordersKnownId, generation, stage.toUtf8().constData());
            desk.keep(*record);
        }
        for (const QString& listedStatus : listed) {
            // Gives each copy a phase that fits its status: "check" for a review, "send" for the
            // rest.
            const bool open = listedStatus == u"preview";
            desk.list(ordersRequest(ordersKnownId, listedStatus.toUtf8().constData(), open ? "check" : "send"));
        }
        // A "submitted" copy blocks new orders but is still read.
        const TerminalState state = desk.state();
        // The clock moves after the load, so the state holds a review that ages while the state
        // itself stays the same.
        desk.service.rig.device.advance(later);
        // The session ends only now, since loading the state above uses it.
        desk.service.current = error != u"Sign in again.";
        _fake->clearRequests();
        auto outcome = started(desk.api().recover(desk.session(), state));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(endOf(*outcome), error);
        if (error.isEmpty()) {
            // Success without a request is a result of its own: it means that there was nothing to
            // follow or nothing listed yet.
            QCOMPARE(outcome->value->has_value(), !status.isEmpty());
            if (!status.isEmpty()) {
                QCOMPARE((*outcome->value)->status(), status);
            }
        }
        QCOMPARE(desk.record(), kept ? record : std::nullopt);
        // Following works from the given state and the journal alone, so screens can do it on each
        // new state without asking the service again.
        QCOMPARE(_fake->requestCount(), 0);
    }
};

VELK_TEST_GUILESS_MAIN(TestTerminalOrders)
#include "test_terminal_orders.moc"
