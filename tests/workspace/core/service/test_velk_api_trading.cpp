/*
 * Drives VelkApi's trading calls against a scripted HTTP and WebSocket service, with a hand-moved
 * clock and an in-memory secure store. Before each test a new client is built over an empty store
 * and signed in, so no pending trade leaks from one test to the next. A test scripts a reply or
 * opens the command channel, posts a command, and then compares what the service received, what
 * the store holds and what pendingTrades() reports. The recurring rule is that a guarded command
 * sent over the channel is recorded in the store first, and that the record blocks further
 * commands until a reply or a fresh read settles it.
 */
#include "tests/workspace/core/service/service_fixture.h"
#include "tests/support/test_main.h"

#include "workspace/core/models/models.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/service/secure_trading_vault.h"
#include "workspace/core/trading_commands/command_errors.h"

using velk::Json;
using velk::platform::MemorySecureStore;
using velk::testing::apiFailure;
using velk::testing::FakeSocket;
using velk::testing::json;
using velk::testing::run;
using velk::testing::ScriptedReply;
using velk::testing::Started;
using velk::workspace::Query;
using velk::workspace::SecureTradingVault;
using velk::workspace::VelkApi;
using velk::workspace::VelkApiError;

namespace {

// Command bodies, seeded records and history replies share this id, which is how a history entry
// can be matched to the pending record.
const QString orderId = QStringLiteral("0a1b2c3d-4e5f-4a7b-8c9d-0e1f2a3b4c5d");
// Expected word for word when a fresh read leaves the pending record standing.
const QString blockedSentence = QStringLiteral("Check the existing broker result before another order. No automatic retry.");
// Expected when the stored text cannot be read or parsed, so that whether a trade is pending is
// unknown. It differs from the sentence above, where a record is known to exist.
const QString storageSentence
    = QStringLiteral("Velk cannot read the saved broker request. Restore secure storage access before another order.");

QByteArray bytes(const Json& value)
{
    return velk::models::encodeJson(value);
}

// The body carries no deadline, so a deadline seen in a sent request was added by the client.
Json submitBody(const char* action = "submit")
{
    return Json{{"action", action}, {"confirm", true}, {"id", orderId.toStdString()}, {"symbol", "EURUSD"}};
}

Query q(std::initializer_list<std::pair<const char*, const char*>> items)
{
    Query query;
    for (const auto& [key, value] : items) {
        query.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    }
    return query;
}

Json bodyOf(const velk::testing::RecordedRequest& request)
{
    return velk::models::decodeJson(request.body);
}

class TestVelkApiTrading : public QObject {
    Q_OBJECT

    velk::testing::ServiceFixture f;
    // Shared with the client's vault, so a test can seed, inspect or fail the storage without
    // going through the client.
    std::shared_ptr<MemorySecureStore> store;

    // The fixture's client, rebuilt over a pending-trade vault in a fake keychain.
    void rebuild()
    {
        f.reset();
        store = std::make_shared<MemorySecureStore>();
        velk::workspace::VelkApiOptions options;
        options.tradingVault = std::make_shared<SecureTradingVault>(store);
        // Reads f.allowed at the moment of the call, so a test can withdraw permission while a
        // request is under way and the client sees it at its next check.
        options.actionAllowed = [this] { return f.allowed; };
        options.origin = *velk::platform::ServiceOrigin::parse(f.fake.origin());
        f.api = std::make_unique<VelkApi>(f.client, f.vault, *f.clock, *f.clock, std::move(options));
        // Needs the client made just above. The tests then count on acc-1 being the signed-in
        // account.
        f.signIn();
    }

    // Looks at the raw store instead of pendingTrades(), to prove what was persisted and not just
    // what the client remembers. The entry is one JSON object keyed by account id; a missing entry
    // and a missing account both give nullopt.
    std::optional<Json> storedRecord(const QString& account = QStringLiteral("acc-1")) const
    {
        const std::optional<QString> text = store->value(SecureTradingVault::entryKey());
        if (!text) {
            return std::nullopt;
        }
        const Json all = velk::models::decodeJson(text->toUtf8());
        if (!all.contains(account.toStdString())) {
            return std::nullopt;
        }
        return all[account.toStdString()];
    }

    // The commandChannel flag is what makes the client open its socket. The login, server and
    // default generation must agree with the command-ready frame sent in openChannel().
    Json tradingReply(const char* generation = "g1") const
    {
        return Json{{"serverTime", f.clock->nowMillis()},
                    {"generation", generation},
                    {"manual", {{"commandChannel", true}, {"enabled", true}}},
                    {"login", "501"},
                    {"server", "Demo"},
                    {"history", Json::array()}};
    }

    // A trading read that opens the command channel, made ready by the service.
    FakeSocket* openChannel()
    {
        f.fake.on("GET", "/api/trading", ScriptedReply::json(200, bytes(tradingReply())));
        run(f.api->get(QStringLiteral("/api/trading")));
        // The client dials the socket by itself after the read above. Null means that no
        // connection came, which callers check before using the pointer.
        FakeSocket* socket = f.fake.waitForSocket();
        if (!socket) {
            return nullptr;
        }
        const qint64 now = f.clock->nowMillis();
        socket->sendText(QString::fromUtf8(bytes(Json{{"type", "command-ready"}, {"login", "501"}, {"server", "Demo"},
                                                      {"generation", "g1"}, {"serverTime", now},
                                                      {"expiresAt", now + 300'000}})));
        // The ready frame arrives through the event loop, so spin until the hub has taken it; the
        // tests that follow expect their commands to go over the channel and not as a POST.
        velk::testing::spinUntil([this] { return f.api->commandHub() && f.api->commandHub()->isReady(); });
        return socket;
    }

    // The command frame the service received last.
    static Json lastCommand(FakeSocket* socket)
    {
        // Searches from the end because the socket may also have received frames of other types. A
        // null Json means that no command has arrived, and waitForCommand() relies on that.
        for (qsizetype i = socket->textFrames().size() - 1; i >= 0; --i) {
            const Json frame = velk::models::decodeJson(socket->textFrames()[i].toUtf8());
            if (frame.value("type", "") == "command") {
                return frame;
            }
        }
        return Json();
    }

    bool waitForCommand(FakeSocket* socket)
    {
        // True as soon as the socket holds one command frame, so it cannot be used to wait for a
        // second command on the same socket.
        return velk::testing::spinUntil([socket] { return !lastCommand(socket).is_null(); });
    }

    // Call it after waitForCommand(): the requestId is copied from the last command so that the
    // hub can pair the result with the waiting call.
    void answer(FakeSocket* socket, Json result)
    {
        result["type"] = "command-result";
        result["requestId"] = lastCommand(socket)["requestId"];
        socket->sendText(QString::fromUtf8(bytes(result)));
    }

    // Writes straight to the store, replacing the whole entry, as if an earlier run had left a
    // trade behind. The start is placed 12 s before the deadline, the same window the client uses
    // for its own records: a deadline of now + 20 000 gives a start of now + 8 000.
    void seedRecord(qint64 deadline, const char* generation = "g1")
    {
        store->setValue(SecureTradingVault::entryKey(),
                        QString::fromUtf8(bytes(Json{{"acc-1",
                                                      {{"id", orderId.toStdString()},
                                                       {"deadline", deadline},
                                                       {"startedAt", deadline - 12'000},
                                                       {"generation", generation}}}})));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    // Qt Test calls this before each test function and again before each data row, so rows do not
    // share a store or a client.
    void init() { rebuild(); }

    // A 403 is kept per account and repeated without asking the service. At 59 s the second call
    // gets the same message and the request count stays at 1.
    void refusalIsRememberedForSixtySeconds()
    {
        f.fake.on("GET", "/api/trading", ScriptedReply::json(403, R"({"message":"Plan required."})"));
        QCOMPARE(apiFailure(f.api->get(QStringLiteral("/api/trading")))->status(), 403);
        f.clock->advance(59'000);
        const std::optional<VelkApiError> remembered = apiFailure(f.api->get(QStringLiteral("/api/trading")));
        QCOMPARE(remembered->message(), QStringLiteral("Plan required."));
        QCOMPARE(f.fake.requestCount(), 1);
        // 59 000 + 1 000 ms is exactly the limit, and at that point the service is asked again.
        f.clock->advance(1'000);
        QVERIFY(apiFailure(f.api->get(QStringLiteral("/api/trading"))));
        QCOMPARE(f.fake.requestCount(), 2);
        // Another account has its own memory.
        QVERIFY(apiFailure(f.api->get(QStringLiteral("/api/trading"), q({{"accountId", "acc-2"}}))));
        QCOMPARE(f.fake.requestCount(), 3);
        // The clock has not moved since acc-2 was refused, so the fourth request can only come
        // from the memory having been dropped.
        f.api->forgetTradingRefusal();
        QVERIFY(apiFailure(f.api->get(QStringLiteral("/api/trading"), q({{"accountId", "acc-2"}}))));
        QCOMPARE(f.fake.requestCount(), 4);
    }

    // The query must consist of accountId and renew with the value 1. A different value, an
    // additional key or a missing account is turned down before anything is sent.
    void grantRenewalIsAdmittedExactly_data()
    {
        QTest::addColumn<Query>("query");
        QTest::addColumn<bool>("sent");
        QTest::newRow("renewal") << q({{"accountId", "acc-1"}, {"renew", "1"}}) << true;
        QTest::newRow("renew other value") << q({{"accountId", "acc-1"}, {"renew", "true"}}) << false;
        QTest::newRow("extra key") << q({{"accountId", "acc-1"}, {"renew", "1"}, {"x", "1"}}) << false;
        QTest::newRow("no account") << q({{"renew", "1"}}) << false;
    }
    void grantRenewalIsAdmittedExactly()
    {
        QFETCH(Query, query);
        QFETCH(bool, sent);
        f.fake.on("GET", "/api/trading/commands", ScriptedReply::json(200, R"({"grant":"g-7"})"));
        Started<Json> read(f.api->get(QStringLiteral("/api/trading/commands"), query));
        if (sent) {
            QCOMPARE(velk::models::textValue(read.take(), "grant"), QStringLiteral("g-7"));
            // The account travels as a header too, not just in the query.
            QCOMPARE(f.fake.requestsTo("/api/trading/commands").first().header("x-velk-account-id"), QByteArray("acc-1"));
        } else {
            QCOMPARE(read.failure<VelkApiError>()->message(), QStringLiteral("Unsupported mobile request."));
            // The refusal is made locally, so the service sees no request at all.
            QCOMPARE(f.fake.requestCount(), 0);
        }
    }

    void unreadableStorageBlocksUntilItReadsAgain_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("failRead");
        QTest::newRow("not JSON") << QStringLiteral("{oops") << false;
        QTest::newRow("keychain fails") << QString() << true;
    }
    void unreadableStorageBlocksUntilItReadsAgain()
    {
        QFETCH(QString, stored);
        QFETCH(bool, failRead);
        if (failRead) {
            // Two failures, one for each of the two posts below; the read after them succeeds.
            store->failNext(MemorySecureStore::Operation::read, QStringLiteral("locked"), 2);
        } else {
            store->setValue(SecureTradingVault::entryKey(), stored);
        }
        f.fake.on("POST", "/api/trading", ScriptedReply::json(200, R"({"order":{"id":"o1"}})"));
        const std::optional<VelkApiError> blocked = apiFailure(f.api->post(QStringLiteral("/api/trading"), submitBody()));
        QCOMPARE(blocked->message(), storageSentence);
        // Status 0 marks a failure that did not come from an HTTP answer.
        QCOMPARE(blocked->status(), 0);
        QCOMPARE(f.fake.requestCount(), 0);
        QCOMPARE(apiFailure(f.api->post(QStringLiteral("/api/trading"), submitBody()))->message(), storageSentence);
        // One read for each blocked post: a failed read is not remembered, so restoring access is
        // enough to unblock trading without a new client.
        QCOMPARE(store->calls(MemorySecureStore::Operation::read), 2);

        // Bad entries are skipped once the storage reads.
        store->setValue(SecureTradingVault::entryKey(),
                        QStringLiteral(R"({"acc-1":{"id":7,"deadline":1},"acc-2":{"id":"x"},"acc-3":[]})"));
        // The acc-1 entry has a number as its id, so it does not count as a pending trade, and the
        // command goes out at once without a fresh read before it.
        run(f.api->post(QStringLiteral("/api/trading"), submitBody()));
        QCOMPARE(f.fake.requestsTo("/api/trading").size(), 1);
        QVERIFY(f.api->pendingTrades().isEmpty());
        // Without a channel the command carries no deadline.
        QVERIFY(!bodyOf(f.fake.requestsTo("/api/trading").first()).contains("deadline"));
    }

    // Each row seeds one record and lets the service answer the read that precedes the new
    // command. A final result in the same generation settles the record at once; a missing order
    // settles it only when the deadline has passed and the history is known to cover the start.
    void pendingRecordIsSettledByAFreshRead_data()
    {
        QTest::addColumn<qint64>("serverDelta"); // service time minus the record's deadline
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("cleared");
        const QByteArray filled = R"({"generation":"g1","history":[{"id":"ID","generation":"g1","status":"filled"}]})";
        QTest::newRow("filled, same generation") << qint64(-5'000) << filled << true;
        // The id matches, but the entry belongs to g0 while the record was made under g1, so it
        // proves nothing about this order.
        QTest::newRow("filled, older generation")
            << qint64(-5'000) << QByteArray(R"({"generation":"g1","history":[{"id":"ID","generation":"g0","status":"filled"}]})")
            << false;
        // Until the deadline passes the order may still turn up, so its absence is no answer yet.
        QTest::newRow("before deadline, no match") << qint64(-5'000) << QByteArray(R"({"generation":"g1","history":[]})")
                                                   << false;
        // The record starts at deadline - 12 000 and the oldest entry is from deadline - 11 000.
        // The history begins 1 s too late to show that the order was not placed.
        QTest::newRow("past deadline, history starts later")
            << qint64(1'000) << QByteArray(R"({"generation":"g1","history":[{"id":"o","createdAt":CREATED_LATE}]})")
            << false;
        // Here the oldest entry is from deadline - 13 000, 1 s before the record's start, so an
        // order that had been placed would be listed.
        QTest::newRow("past deadline, history reaches back")
            << qint64(1'000) << QByteArray(R"({"generation":"g1","history":[{"id":"o","createdAt":CREATED_EARLY}]})")
            << true;
        QTest::newRow("past deadline, empty history") << qint64(1'000)
                                                      << QByteArray(R"({"generation":"g1","history":[]})") << true;
        // Same as the row above but for the generation: a history from g2 cannot vouch for a
        // record made under g1.
        QTest::newRow("past deadline, new generation") << qint64(1'000)
                                                       << QByteArray(R"({"generation":"g2","history":[]})") << false;
        // The order is listed but was still under review when it expired, so it was not sent and
        // the record can go.
        QTest::newRow("past deadline, preview expired")
            << qint64(1'000)
            << QByteArray(R"({"generation":"g1","history":[{"id":"ID","generation":"g1","status":"preview","phase":"review","expiresAt":1}]})")
            << true;
        // Differs from the row above only in its phase. An order in the send phase may have
        // reached the broker, so expiry does not settle it.
        QTest::newRow("past deadline, preview being sent")
            << qint64(1'000)
            << QByteArray(R"({"generation":"g1","history":[{"id":"ID","generation":"g1","status":"preview","phase":"send","expiresAt":1}]})")
            << false;
    }
    void pendingRecordIsSettledByAFreshRead()
    {
        QFETCH(qint64, serverDelta);
        QFETCH(QByteArray, reply);
        QFETCH(bool, cleared);
        // The local clock stays 20 s short of the deadline throughout. Rows that count as past it
        // do so through the reply's serverTime, so settling follows the service's time and not the
        // device's.
        const qint64 deadline = f.clock->nowMillis() + 20'000;
        seedRecord(deadline);
        // The CREATED placeholders stand unquoted where numbers belong, so the text is valid JSON
        // only after the replacements and must not be decoded earlier.
        Json fresh = velk::models::decodeJson(reply.replace("ID", orderId.toLatin1())
                                                  .replace("CREATED_LATE", QByteArray::number(deadline - 11'000))
                                                  .replace("CREATED_EARLY", QByteArray::number(deadline - 13'000)));
        fresh["serverTime"] = deadline + serverDelta;
        f.fake.on("GET", "/api/trading", ScriptedReply::json(200, bytes(fresh)));
        f.fake.on("POST", "/api/trading", ScriptedReply::json(200, R"({"order":{"id":"o2"}})"));

        Started<Json> submit(f.api->post(QStringLiteral("/api/trading"), submitBody()));
        QVERIFY(submit.waitDone());
        const QList<velk::testing::RecordedRequest> reads = f.fake.requestsTo("/api/trading");
        QCOMPARE(reads.first().method, QByteArray("GET"));
        QCOMPARE(reads.first().queryValue(QStringLiteral("mode")), QStringLiteral("execution"));
        QCOMPARE(f.api->pendingTrades().contains(QStringLiteral("acc-1")), !cleared);
        if (cleared) {
            // The read plus the new command. These replies open no channel, so the command goes as
            // a plain POST and leaves no record of its own.
            QCOMPARE(reads.size(), 2);
            QVERIFY(!storedRecord());
        } else {
            const std::optional<VelkApiError> failure = submit.failure<VelkApiError>();
            QCOMPARE(failure->message(), blockedSentence);
            QCOMPARE(failure->status(), 0);
            // Just the read: the new command was held back.
            QCOMPARE(reads.size(), 1);
        }
    }

    // Execution data for an account other than the signed-in one must not touch the clock offset,
    // the generation or the channel, or a late reply could steer the current account.
    void replyOfAnotherAccountChangesNothing()
    {
        const Json reply{{"serverTime", f.clock->nowMillis() + 5'000}, {"generation", "g9"},
                         {"manual", {{"commandChannel", true}}}, {"login", "1"}, {"server", "S"}};
        f.api->observeTradingExecution(reply, QStringLiteral("acc-2"));
        QCOMPARE(f.api->serverOffsetMs(), 0);
        QVERIFY(f.api->tradingGeneration(QStringLiteral("acc-2")).isEmpty());
        QVERIFY(!f.api->commandHub());
        Json own = reply;
        // Keeps the channel shut, so that the second half looks at the offset and generation
        // alone.
        own["manual"] = Json{{"commandChannel", false}};
        f.api->observeTradingExecution(own);
        // serverTime minus the local clock: the reply was stamped 5 000 ms ahead.
        QCOMPARE(f.api->serverOffsetMs(), 5'000);
        QCOMPARE(f.api->tradingGeneration(QStringLiteral("acc-1")), QStringLiteral("g9"));
    }

    // The handshake is authenticated by the session cookie and carries the origin given in the
    // client's options.
    void commandChannelOpensWithCookieAndOrigin()
    {
        FakeSocket* socket = openChannel();
        QVERIFY(socket);
        const velk::testing::RecordedRequest handshake = socket->handshake();
        QCOMPARE(handshake.path, QStringLiteral("/api/trading/commands"));
        QCOMPARE(handshake.queryValue(QStringLiteral("accountId")), QStringLiteral("acc-1"));
        QCOMPARE(QString::fromLatin1(handshake.header("Cookie")), f.api->session()->header());
        QCOMPARE(QString::fromLatin1(handshake.header("Origin")), f.fake.origin());
        QCOMPARE(f.api->commandHub()->generation(), QStringLiteral("g1"));

        // A reply that switches the channel off closes it.
        Json off = tradingReply();
        off["manual"]["commandChannel"] = false;
        f.api->observeTradingExecution(off);
        // The hub is gone as soon as the reply has been observed, whereas the socket closes
        // through the event loop and has to be waited for.
        QVERIFY(!f.api->commandHub());
        QVERIFY(socket->waitForClosed());
    }

    void commandChannelRefusesAnotherAccount()
    {
        // Counted beforehand and compared at the end, so the test does not depend on handshakes
        // left over from earlier tests.
        const qsizetype handshakes = f.fake.socketHandshakes().size();
        const std::optional<VelkApiError> other
            = Started<std::unique_ptr<velk::trading::NativeCommandConnection>>(f.api->openCommands(QStringLiteral("acc-2")))
                  .failure<VelkApiError>();
        QCOMPARE(other->message(), QStringLiteral("Sign in to the selected account."));
        QCOMPARE(other->status(), 401);
        // Without a session even acc-1, which was the signed-in account until now, is refused.
        f.api->setSession(std::nullopt);
        QVERIFY(Started<std::unique_ptr<velk::trading::NativeCommandConnection>>(
                    f.api->openCommands(QStringLiteral("acc-1")))
                    .failure<VelkApiError>());
        QCOMPARE(f.fake.socketHandshakes().size(), handshakes);
    }

    // The record is dropped when the outcome is certain, meaning an order came back or the service
    // refused with 409. It stays when the order may still exist: a 503, a success that names no
    // order, or no result.
    void guardedCommandOverTheChannel_data()
    {
        QTest::addColumn<QByteArray>("result"); // empty: no result comes
        QTest::addColumn<int>("status");         // -1: success; -2: uncertain
        QTest::addColumn<bool>("recordKept");
        QTest::newRow("ok") << QByteArray(R"({"ok":true,"value":{"id":"o1","timing":{"queuedMs":3}},"_timing":{"engineMs":4}})")
                            << -1 << false;
        // The caller sees a success, but there is no order to follow, so the record is kept.
        QTest::newRow("ok without order") << QByteArray(R"({"ok":true,"value":null})") << -1 << true;
        QTest::newRow("refused 409") << QByteArray(R"({"ok":false,"status":409,"error":"Market closed."})") << 409
                                     << false;
        QTest::newRow("refused 503") << QByteArray(R"({"ok":false,"status":503,"error":"Busy."})") << 503 << true;
        QTest::newRow("uncertain") << QByteArray() << -2 << true;
    }
    void guardedCommandOverTheChannel()
    {
        QFETCH(QByteArray, result);
        QFETCH(int, status);
        QFETCH(bool, recordKept);
        FakeSocket* socket = openChannel();
        QVERIFY(socket);
        int writes = 0;
        f.api->setOnWrite([&writes] { ++writes; });
        const qint64 before = f.clock->nowMillis();

        Started<Json> submit(f.api->post(QStringLiteral("/api/trading"), submitBody()));
        // Once the frame is here the record must already be stored; a crash between sending and
        // saving would otherwise lose track of a live order.
        QVERIFY(waitForCommand(socket));
        // The record was in the keychain before the command left.
        const std::optional<Json> record = storedRecord();
        QVERIFY(record);
        QCOMPARE((*record)["id"], Json(orderId.toStdString()));
        QCOMPARE((*record)["deadline"].get<qint64>(), before + 12'000);
        QCOMPARE((*record)["startedAt"].get<qint64>(), before);
        QCOMPARE((*record)["generation"], Json("g1"));
        QCOMPARE(lastCommand(socket)["request"]["deadline"].get<qint64>(), before + 12'000);

        if (result.isEmpty()) {
            // With no answer, moving the clock to the hub's limit ends the wait as uncertain and
            // not as refused.
            f.clock->advance(velk::trading::TradingCommandHub::resultLimitMs);
        } else {
            // These 7 ms come back as durationMs in the reply's timing.
            f.clock->advance(7);
            answer(socket, velk::models::decodeJson(result));
        }
        QVERIFY(submit.waitDone());
        if (status == -1) {
            const Json reply = submit.take();
            // Only the row that returns an order has timing to check. The order's own queuedMs
            // survives, and the service's _timing is placed under request.server.
            if (!recordKept) {
                QCOMPARE(reply["order"]["timing"]["queuedMs"], Json(3));
                QCOMPARE(reply["order"]["timing"]["request"],
                         (Json{{"transport", "websocket"}, {"durationMs", 7}, {"server", {{"engineMs", 4}}}}));
            }
            QCOMPARE(writes, 1);
        } else if (status == -2) {
            QVERIFY(submit.failure<velk::trading::CommandUncertain>());
        } else {
            const std::optional<VelkApiError> failure = submit.failure<VelkApiError>();
            QCOMPARE(failure->status(), status);
            QVERIFY(!failure->message().isEmpty());
        }
        // The removal may land after the caller has its reply, so allow it up to a second. Where
        // the record is kept the condition holds at once, and the comparison below does the
        // checking.
        velk::testing::spinUntil([&] { return storedRecord().has_value() == recordKept; }, 1000);
        QCOMPARE(storedRecord().has_value(), recordKept);
        QCOMPARE(f.api->pendingTrades().contains(QStringLiteral("acc-1")), recordKept);

        if (recordKept) {
            // The next guarded command looks first and stops while the record stands.
            f.fake.clearRequests();
            f.fake.on("GET", "/api/trading", ScriptedReply::json(200, bytes(tradingReply())));
            // The quick action is guarded just like submit. In the rows that were answered only 7
            // of the 12 000 ms have passed, so the empty history does not settle the record.
            const std::optional<VelkApiError> blocked
                = apiFailure(f.api->post(QStringLiteral("/api/trading"), submitBody("quick")));
            QCOMPARE(blocked->message(), blockedSentence);
            QCOMPARE(f.fake.requestsTo("/api/trading").first().queryValue(QStringLiteral("mode")),
                     QStringLiteral("execution"));
        }
    }

    // If the record cannot be saved the command must not leave, since nothing would block a
    // duplicate later. The store's own error reaches the caller unchanged, and no pending trade
    // remains in memory.
    void failedSaveSendsNothing()
    {
        FakeSocket* socket = openChannel();
        QVERIFY(socket);
        store->failNext(MemorySecureStore::Operation::write, QStringLiteral("locked"));
        QVERIFY(Started<Json>(f.api->post(QStringLiteral("/api/trading"), submitBody()))
                    .failure<velk::platform::SecureStoreError>());
        QVERIFY(lastCommand(socket).is_null());
        QVERIFY(f.fake.requestsTo("/api/trading").size() == 1); // the opening read only
        QVERIFY(f.api->pendingTrades().isEmpty());
    }

    // A preview places no order, so it needs no record, although over the channel it still carries
    // a deadline.
    void previewLeavesNoRecord()
    {
        FakeSocket* socket = openChannel();
        QVERIFY(socket);
        Started<Json> preview(f.api->post(QStringLiteral("/api/trading"), submitBody("preview")));
        QVERIFY(waitForCommand(socket));
        QVERIFY(lastCommand(socket)["request"].contains("deadline"));
        answer(socket, json(R"({"ok":true,"value":{"id":"p1"}})"));
        QCOMPARE(preview.take()["order"]["timing"]["request"]["transport"], Json("websocket"));
        QVERIFY(!store->value(SecureTradingVault::entryKey()));
        // Zero writes shows that a record was not even stored briefly and then removed.
        QCOMPARE(store->calls(MemorySecureStore::Operation::write), 0);

        // Without a channel it is a plain POST.
        f.api->resetCommandChannel();
        f.fake.on("POST", "/api/trading", ScriptedReply::json(200, R"({"order":{"id":"p2"}})"));
        const Json plain = run(f.api->post(QStringLiteral("/api/trading"), submitBody("preview")));
        // Timing is added on the channel path, so a plain reply comes back without it.
        QVERIFY(!plain["order"].contains("timing"));
        QVERIFY(!bodyOf(f.fake.requestsTo("/api/trading").last()).contains("deadline"));
    }

    void executionFramesAndGenerationChange()
    {
        FakeSocket* socket = openChannel();
        QVERIFY(socket);
        QSignalSpy events(f.api.get(), &VelkApi::commandEvents);
        // Login, server and generation repeat those of the ready frame, so the event belongs to
        // the open channel.
        socket->sendText(QString::fromUtf8(bytes(Json{{"type", "execution"}, {"login", "501"}, {"server", "Demo"},
                                                      {"generation", "g1"}, {"sequence", 1},
                                                      {"execution", {{"history", Json::array()}}}})));
        QVERIFY(events.wait(2000));
        // A new trading generation closes the channel and opens a fresh one.
        f.api->observeTradingExecution(tradingReply("g2"));
        QVERIFY(socket->waitForClosed());
        QVERIFY(f.api->commandHub());
        // The replacement hub exists at once but is not ready, because its new socket has not
        // received a command-ready frame.
        QVERIFY(!f.api->commandHub()->isReady());
        QVERIFY(f.fake.waitForSocket());
    }

    // The moment of the withdrawal decides the answer. Before sending it is a 409 and the user may
    // review and submit again; after sending the status is 0 and the user is told to follow the
    // existing result.
    void accountChangeSentences()
    {
        // Actions withdrawn during the fresh read: nothing is sent.
        seedRecord(f.clock->nowMillis() + 20'000);
        Json filled = json(R"({"generation":"g1","history":[{"generation":"g1","status":"filled"}]})");
        filled["history"][0]["id"] = orderId.toStdString();
        filled["serverTime"] = f.clock->nowMillis();
        // Permission is withdrawn while the read is being answered, so the first check has passed
        // and the one after the read must catch it. The filled order settles the seeded record, so
        // that record is not what stops the command.
        f.fake.onRequest([this, filled](const velk::testing::RecordedRequest&) {
            f.allowed = false;
            return std::optional<ScriptedReply>(ScriptedReply::json(200, bytes(filled)));
        });
        const std::optional<VelkApiError> changed = apiFailure(f.api->post(QStringLiteral("/api/trading"), submitBody()));
        QCOMPARE(changed->message(), QStringLiteral("Account changed. Review the selected account before submitting."));
        QCOMPARE(changed->status(), 409);
        // The read alone; the command was not posted.
        QCOMPARE(f.fake.requestCount(), 1);

        // Actions withdrawn while the command was under way: the record stays.
        rebuild();
        FakeSocket* socket = openChannel();
        QVERIFY(socket);
        Started<Json> submit(f.api->post(QStringLiteral("/api/trading"), submitBody()));
        QVERIFY(waitForCommand(socket));
        f.allowed = false;
        // The order succeeded, yet its result is withheld because actions are no longer allowed.
        // The record stays so that the order can still be traced on its account.
        answer(socket, json(R"({"ok":true,"value":{"id":"o1"}})"));
        const std::optional<VelkApiError> follow = submit.failure<VelkApiError>();
        QCOMPARE(follow->message(), QStringLiteral("Account changed. Follow the existing result on its original account."));
        QCOMPARE(follow->status(), 0);
        QVERIFY(storedRecord());
    }

    // The check comes before the fresh read as well as the command, so the service hears nothing.
    void tradingNeedsAllowedActions()
    {
        f.allowed = false;
        const std::optional<VelkApiError> refused = apiFailure(f.api->post(QStringLiteral("/api/trading"), submitBody()));
        QCOMPARE(refused->message(), QStringLiteral("Review the currently selected account before trading."));
        QCOMPARE(refused->status(), 409);
        QCOMPARE(f.fake.requestCount(), 0);
    }
};

} // namespace

// The Q_OBJECT class is defined in this source file and not in a header, so its moc output has to
// be included after it.
VELK_TEST_GUILESS_MAIN(TestVelkApiTrading)
#include "test_velk_api_trading.moc"
