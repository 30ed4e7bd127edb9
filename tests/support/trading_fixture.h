#pragma once

// The service end of trading, scripted per test, on top of the store fixture:
// the real workspace client talks HTTP and WebSocket to the loopback fake
// service on the manual clock, with its pending trades in the in-memory
// secure store. It answers what a test queues; it is not a trade engine.
//
//   velk::testing::TradingFixture t;      // a member of the test class
//   initTestCase(): QVERIFY(t.start());
//   init():         t.reset();            // signed in, account "acc-1" selected
//   t.scriptSnapshot(t.snapshot());       // GET /api/trading
//   t.queue("preview", TradingFixture::orderReply(t.order("preview")));
//   t.executionRead = TradingFixture::executionReply(history);
//   FakeSocket* channel = t.openCommandChannel();   // ready command channel
//   t.holdCommands = true; ... t.releaseCommands(); // command-channel replies held until released
//   t.watchStream(); t.pushQuote(market); t.pushExecution(execution);
//
// Replies per action are taken in order; an action with nothing queued gets
// 200 with {"ok": true}. Over the command channel the same queue answers each
// command frame as a "command-result" (the reply's `order` as its value, or,
// for a status other than 200, the reply's `message` as the refusal), at once
// or, while holdCommands is set, when the test releases it. HTTPS replies are
// never held: hold a command by sending it over the channel.
//
// Like the service, the fake knows the orders it has answered: while an order
// command ("submit", "quick", "position-confirm") is held, every trading read
// (snapshot and execution mode) lists that order in its `history` as
// "submitted", built on the record the fake last gave for its `id` (the
// preview), unless the scripted history already has an entry of that `id`.

#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/store_fixture.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/secure_trading_vault.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/trading_quotes/execution_clock.h"
#include "workspace/core/trading_quotes/trading_merge.h"
#include "workspace/core/trading_quotes/trading_quote_hub.h"
#include "workspace/core/trading_quotes/trading_streams.h"
#include "workspace/core/trading_quotes/workspace_trading.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <optional>

namespace velk::testing {

class TradingFixture {
public:
    inline static const QString accountId = QStringLiteral("acc-1");
    inline static const QString instrument = QStringLiteral("XAU_USD");
    inline static const QString symbol = QStringLiteral("XAUUSD");
    inline static const std::string login = "5001";
    inline static const std::string server = "Demo-MT5";

    StoreFixture f;
    trading::WorkspaceTrading trading;

    // POST /api/trading replies by action, taken in order.
    QHash<QString, QList<ScriptedReply>> replies;
    // GET /api/trading with mode "execution".
    ScriptedReply executionRead = ScriptedReply::json(200, models::encodeJson(executionReply(Json::array())));
    // The command frames answered so far and those still held.
    bool holdCommands = false;

    bool start() { return f.start(); }

    // A fresh store on a fresh manual clock, signed in with `account` selected,
    // the service clock read from that manual clock.
    void reset(const QString& account = accountId)
    {
        _listener.reset();
        _channel = nullptr;
        _stream = nullptr;
        _sequence = 0;
        _held.clear();
        _records.clear();
        streamFrames.clear();
        replies.clear();
        holdCommands = false;
        executionRead = ScriptedReply::json(200, models::encodeJson(executionReply(Json::array())));
        models::VelkTime::resetForTests();
        trading::resetLifecycleEpochForTests();
        f.reset();
        models::VelkTime::setDeviceClock(f.clock.get());
        f.signIn(account);
        trading = trading::workspaceTrading(api(), *f.lifecycle, *f.clock, *f.clock);
        f.fake.onRequest([this](const RecordedRequest& request) { return answer(request); });
    }

    ~TradingFixture()
    {
        _listener.reset();
        models::VelkTime::resetForTests();
    }

    workspace::VelkApi& api() const { return f.store->api(); }
    qint64 now() const { return f.clock->nowMillis(); }

    static std::string isoTime(qint64 ms)
    {
        return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs).toStdString();
    }

    // A trading snapshot of the service's own engine for gold: the quote is
    // `quoteAgeMs` old and `serverTime` lies `serverOffsetMs` from the manual clock.
    Json snapshot(qint64 quoteAgeMs = 0, qint64 serverOffsetMs = 0) const
    {
        return Json{{"provider", "velk"},
                    {"login", login},
                    {"server", server},
                    {"broker", "Demo Broker"},
                    {"generation", "g1"},
                    {"serverTime", now() + serverOffsetMs},
                    {"symbols", Json::array({symbol.toStdString()})},
                    {"account",
                     {{"balance", 10000.0}, {"equity", 10000.0}, {"currency", "USD"}, {"tradeAllowed", true},
                      {"investorMode", false}}},
                    {trading::symbolTermsKey,
                     {{"symbol", symbol.toStdString()}, {"point", 0.01}, {"tickSize", 0.01}, {"digits", 2},
                      {"volumeStep", 0.01}, {"stopsLevel", 20}}},
                    {"quote",
                     {{"symbol", symbol.toStdString()}, {"bid", 2350.0}, {"ask", 2350.2},
                      {"time", isoTime(now() + serverOffsetMs - quoteAgeMs)}, {"lossTickValue", 1.0},
                      {"profitTickValue", 1.0}, {"tickValueCurrency", "USD"}}},
                    {"bookReady", true},
                    {"bookError", ""},
                    {"positions", Json::array()},
                    {"tradingAllowed", true},
                    {"priceError", ""},
                    {"manual",
                     {{"released", true}, {"ready", true}, {"enabled", true}, {"instantEnabled", false},
                      {"transport", "https"}, {"commandChannel", false}}},
                    {"history", Json::array()},
                    {"pendingOrders", Json::array()},
                    {"pendingControls", 1},
                    {"positionControls", 1},
                    {"baskets", Json::array()},
                    {"riskManager", {{"revision", 3}, {"policy", Json::object()}, {"enabled", false}}}};
    }

    // An order record of the account.
    static Json order(const std::string& id, const char* status, const char* phase = "send", qint64 updatedAt = 1)
    {
        return Json{{"id", id},
                    {"generation", "g1"},
                    {"status", status},
                    {"phase", phase},
                    {"updatedAt", updatedAt},
                    {"result", {{"message", "Order accepted by the broker."}}}};
    }
    // A command reply; `pending` for a preview the engine has not finished.
    static Json orderReply(const Json& order, bool pending = false)
    {
        Json reply{{"order", order}};
        if (pending) {
            reply["pending"] = true;
        }
        return reply;
    }
    static Json executionReply(const Json& history)
    {
        return Json{{"login", login}, {"server", server}, {"history", history}};
    }

    // GET /api/trading without a mode answers `snapshot`.
    void scriptSnapshot(const Json& snapshot)
    {
        _snapshotRead = ScriptedReply::json(200, models::encodeJson(snapshot));
    }
    // GET /api/trading without a mode answers `status` with a service message.
    void refuseSnapshot(int status)
    {
        _snapshotRead = ScriptedReply::json(status, R"({"error":"Trading access was refused."})");
    }
    void queue(const char* action, const Json& reply, int status = 200)
    {
        replies[QString::fromUtf8(action)].append(ScriptedReply::json(status, models::encodeJson(reply)));
    }

    // The bodies of every POST /api/trading, in order.
    QList<Json> postedCommands() const
    {
        QList<Json> bodies;
        for (const RecordedRequest& request : f.fake.requestsTo("/api/trading")) {
            if (request.method == "POST") {
                bodies.append(models::decodeJson(request.body));
            }
        }
        return bodies;
    }
    int executionReads() const
    {
        int count = 0;
        for (const RecordedRequest& request : f.fake.requestsTo("/api/trading")) {
            count += request.method == "GET" && request.queryValue(QStringLiteral("mode")) == QLatin1String("execution");
        }
        return count;
    }

    // --- Command channel ------------------------------------------------------

    // A ready command channel, opened by a trading read as the workspace does.
    FakeSocket* openCommandChannel()
    {
        Json read = snapshot();
        read["manual"]["commandChannel"] = true;
        read["manual"]["enabled"] = true;
        read["manual"]["transport"] = "websocket";
        scriptSnapshot(read);
        awaitTask(api().get(QStringLiteral("/api/trading"), {{QStringLiteral("instrument"), instrument}}));
        FakeSocket* socket = f.fake.waitForSocket();
        if (!socket || socket->handshake().path != QLatin1String("/api/trading/commands")) {
            return nullptr;
        }
        QObject::connect(socket, &FakeSocket::textReceived, socket,
                         [this, socket](const QString& text) { commandFrame(socket, text); });
        socket->sendText(QString::fromUtf8(models::encodeJson(Json{{"type", "command-ready"},
                                                                   {"login", login},
                                                                   {"server", server},
                                                                   {"generation", "g1"},
                                                                   {"serverTime", now()},
                                                                   {"expiresAt", now() + 300'000}})));
        if (!QTest::qWaitFor([this] { return api().commandHub() && api().commandHub()->isReady(); })) {
            return nullptr;
        }
        _channel = socket;
        return socket;
    }
    // The command frames the channel received ({"type": "command", "requestId", "request"}).
    QList<Json> channelCommands() const
    {
        QList<Json> commands;
        if (_channel) {
            for (const QString& text : _channel->textFrames()) {
                const Json frame = models::decodeJson(text.toUtf8());
                if (models::isText(models::field(frame, "type"), "command")) {
                    commands.append(frame);
                }
            }
        }
        return commands;
    }
    int heldCommands() const { return int(_held.size()); }
    // Answers every held command, oldest first.
    void releaseCommands()
    {
        const QList<Json> held = std::exchange(_held, {});
        for (const Json& frame : held) {
            answerCommand(frame);
        }
    }
    // A pending request left for the account in secure storage, as a command
    // whose outcome never came back leaves it.
    void leavePendingRequest(const std::string& id, const QString& account = accountId)
    {
        Json all = Json::object();
        all[account.toStdString()]
            = Json{{"id", id}, {"deadline", now() + 12'000}, {"startedAt", now()}, {"generation", "g1"}};
        f.secureStore->setValue(workspace::SecureTradingVault::entryKey(),
                                QString::fromUtf8(models::encodeJson(all)));
    }

    // --- Trading stream ---------------------------------------------------------

    // Watches the stream of the fixture's market and waits until its socket is open.
    FakeSocket* watchStream()
    {
        _listener = trading::tradingQuotes(trading.streams)
                        .watch(instrument, QString::fromStdString(login), QString::fromStdString(server), symbol)
                        .listen();
        QObject::connect(_listener.get(), &trading::QuoteSubscription::frameReceived,
                         [this](const Json& frame) { streamFrames.append(frame); });
        const auto findStream = [this] {
            for (FakeSocket* socket : f.fake.sockets()) {
                if (socket->handshake().path == QLatin1String("/api/trading/stream") && socket->isOpen()) {
                    _stream = socket;
                }
            }
            return !_stream.isNull();
        };
        // The pipe announces the connection it took with a status frame once it reads.
        if (!QTest::qWaitFor(findStream, 10'000)
            || !QTest::qWaitFor([this] { return !streamFrames.isEmpty(); }, 10'000)) {
            _stream = nullptr;
        }
        return _stream;
    }
    // Frames the stream's listener received, status frames included.
    QList<Json> streamFrames;

    // A quote frame: `market` gets a quote of the fixture's symbol timed
    // `quoteAgeMs` before the service clock unless it carries one.
    void pushQuote(Json market = Json::object(), qint64 quoteAgeMs = 0)
    {
        if (!market.contains("quote")) {
            market["quote"] = Json{{"symbol", symbol.toStdString()}, {"bid", 2350.0}, {"ask", 2350.2}};
        }
        if (!market["quote"].contains("time")) {
            market["quote"]["time"] = isoTime(models::VelkTime::nowMillis() - quoteAgeMs);
        }
        if (!market.contains(trading::symbolTermsKey)) {
            market[trading::symbolTermsKey] = Json{{"symbol", symbol.toStdString()}, {"point", 0.01}, {"digits", 2}};
        }
        pushStreamFrame(Json{{"type", "quote"},
                             {"login", login},
                             {"server", server},
                             {"sequence", ++_sequence},
                             {"serverTime", models::VelkTime::nowMillis()},
                             {"ready", true},
                             {"transport", "websocket"},
                             {"market", market}});
    }
    void pushExecution(const Json& execution)
    {
        pushStreamFrame(Json{{"type", "execution"},
                             {"login", login},
                             {"server", server},
                             {"sequence", ++_sequence},
                             {"generation", "g1"},
                             {"serverTime", models::VelkTime::nowMillis()},
                             {"execution", execution}});
    }
    void pushStreamFrame(const Json& frame)
    {
        if (_stream) {
            _stream->sendText(QString::fromUtf8(models::encodeJson(frame)));
        }
    }

private:
    std::optional<ScriptedReply> answer(const RecordedRequest& request)
    {
        if (request.path != QLatin1String("/api/trading")) {
            return std::nullopt;
        }
        if (request.method == "GET") {
            if (request.queryValue(QStringLiteral("mode")) == QLatin1String("execution")) {
                return withHeldOrders(executionRead);
            }
            return withHeldOrders(_snapshotRead);
        }
        if (request.method == "POST") {
            return replyFor(models::textValue(models::decodeJson(request.body), "action", QString()));
        }
        return std::nullopt;
    }

    ScriptedReply replyFor(const QString& action)
    {
        QList<ScriptedReply>& queued = replies[action];
        if (queued.isEmpty()) {
            return ScriptedReply::json(200, R"({"ok":true})");
        }
        ScriptedReply reply = queued.takeFirst();
        rememberOrder(reply);
        return reply;
    }

    // The order record a command reply gives, kept by its id.
    void rememberOrder(const ScriptedReply& reply)
    {
        if (reply.status != 200) {
            return;
        }
        try {
            const Json order = models::object(models::decodeJson(reply.body()), "order");
            const QString id = models::textValue(order, "id", QString());
            if (!id.isEmpty()) {
                _records.insert(id, order);
            }
        } catch (...) {
        }
    }

    // The order a held command sent, as the service lists it while the
    // broker's result is still out.
    std::optional<Json> heldOrder(const Json& frame) const
    {
        const Json& request = models::field(frame, "request");
        const Json& action = models::field(request, "action");
        if (!models::isText(action, "submit") && !models::isText(action, "quick")
            && !models::isText(action, "position-confirm")) {
            return std::nullopt;
        }
        const QString id = models::textValue(request, "id", QString());
        if (id.isEmpty()) {
            return std::nullopt;
        }
        Json order = _records.value(id, Json{{"id", id.toStdString()}, {"generation", "g1"}});
        order["status"] = "submitted";
        order["phase"] = "send";
        order["result"] = Json{{"message", "Sent to MT5. Waiting for the broker result."}};
        return order;
    }

    // A trading read with the held orders in its history.
    ScriptedReply withHeldOrders(const ScriptedReply& read) const
    {
        if (_held.isEmpty() || read.status != 200) {
            return read;
        }
        Json body;
        try {
            body = models::decodeJson(read.body());
        } catch (...) {
            return read;
        }
        if (!body.is_object()) {
            return read;
        }
        Json history = body.contains("history") && body["history"].is_array() ? body["history"] : Json::array();
        bool added = false;
        for (const Json& frame : _held) {
            const std::optional<Json> order = heldOrder(frame);
            if (!order) {
                continue;
            }
            const bool scripted = std::any_of(history.begin(), history.end(), [&](const Json& entry) {
                return models::sameJson(models::field(entry, "id"), models::field(*order, "id"));
            });
            if (!scripted) {
                history.insert(history.begin(), *order);
                added = true;
            }
        }
        if (!added) {
            return read;
        }
        body["history"] = std::move(history);
        return ScriptedReply::json(200, models::encodeJson(body));
    }

    void commandFrame(FakeSocket*, const QString& text)
    {
        Json frame;
        try {
            frame = models::decodeJson(text.toUtf8());
        } catch (...) {
            return;
        }
        if (!models::isText(models::field(frame, "type"), "command")) {
            return;
        }
        if (holdCommands) {
            _held.append(frame);
        } else {
            answerCommand(frame);
        }
    }

    // The queued reply of the command's action, as the channel's result frame.
    void answerCommand(const Json& frame)
    {
        if (!_channel) {
            return;
        }
        const ScriptedReply reply = replyFor(models::textValue(models::field(frame, "request"), "action", QString()));
        const Json body = models::object(models::decodeJson(reply.body()));
        Json result{{"type", "command-result"}, {"requestId", models::field(frame, "requestId")}};
        if (reply.status == 200) {
            result["ok"] = true;
            result["value"] = models::field(body, "order");
        } else {
            result["ok"] = false;
            result["error"] = models::field(body, "message");
            result["status"] = reply.status;
        }
        _channel->sendText(QString::fromUtf8(models::encodeJson(result)));
    }

    ScriptedReply _snapshotRead = ScriptedReply::json(200, R"({})");
    QPointer<FakeSocket> _channel;
    QPointer<FakeSocket> _stream;
    qint64 _sequence = 0;
    QList<Json> _held;
    QHash<QString, Json> _records;
    std::unique_ptr<trading::QuoteSubscription> _listener;
};

} // namespace velk::testing
