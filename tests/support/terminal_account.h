#pragma once

// One MT5 account of the compact terminal, scripted on the loopback fake
// service so that every read stays consistent as virtual time moves: the
// trading, Tessary and bots payloads of the terminal fixtures stamped with the
// service clock's present, the broker symbol of each market, the chart presets
// and the member's preferences, and chart replies for the asked timeframe. The
// live view's trading stream is the fake's socket; `pushQuote` and
// `pushExecution` send frames the account app's quote hub accepts.
//
//   TerminalAccount account(*fake);              // real VelkTerminalApi inside
//   account.rig().trading["history"] = ...;      // next reads serve it
//   account.refuse("/api/trading", 403);         // until allow()
//   account.delayMs["/api/trading"] = 300;       // real ms before the head
//   account.dropReplies.insert("submit");        // the service acts, the answer is lost
//
// Orders (POST /api/trading, or the command channel once `readyCommands`):
// a "preview" lists the review fixture under the body's id with the body's
// input, in the broker check until `reviewMs` after the service clock; a
// "submit" moves the listed request to "submitted". The answer carries the
// listed request as `order`. `listed(id)` is the service's copy, which a test
// moves on (to "filled", say).
//
// Needs the terminal fixtures compiled in as ":/terminal/..." (see
// tests/app/terminal/CMakeLists.txt).

#include "tests/app/terminal/terminal_service.h"
#include "tests/support/fake_service.h"
#include "workspace/core/models/json.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <optional>

namespace velk::testing {

class TerminalAccount {
public:
    static inline const QString streamPath = QStringLiteral("/api/trading/stream");

    TerminalService service;
    // The reply of GET /api/mobile/chart: the chart presets.
    Json chartDefaults = Json{{"quenzar", {{"ema", true}, {"length", 200}}},
                              {"tolvern", {{"signals", true}}},
                              {"strategy", {{"name", "Default"}}}};
    // The `value` of the preferences document; null leaves it out.
    Json preferences = Json();
    // A point per market other than gold (gold keeps the fixture's symbol terms).
    QHash<QString, double> points{{QStringLiteral("EUR_USD"), 0.00001},
                                  {QStringLiteral("GBP_USD"), 0.00001},
                                  {QStringLiteral("USD_JPY"), 0.001}};
    // Real milliseconds before the head of a path's replies.
    QHash<QString, int> delayMs;
    // The chart reply of POST /api/mobile/chart, before stamping.
    Json chart = terminalFixture(QStringLiteral("chart"));

    static inline const QString commandPath = QStringLiteral("/api/trading/commands");

    // How long a review stays open on the service clock.
    qint64 reviewMs = 30'000;
    // Order actions whose answer is lost after the service acted on them.
    QSet<QString> dropReplies;
    // Real milliseconds before an order's answer.
    int orderDelayMs = 0;
    // Every order body the service received, over HTTP or the command channel.
    QList<Json> orders;

    explicit TerminalAccount(FakeService& fake) : service(fake)
    {
        fake.onRequest([this](const RecordedRequest& request) { return answer(request); });
    }
    ~TerminalAccount() { QObject::disconnect(_commands); }

    int ordersOf(const char* action) const
    {
        int count = 0;
        for (const Json& body : orders) {
            count += body.value("action", Json()) == Json(action) ? 1 : 0;
        }
        return count;
    }

    // The service's copy of request `id`; a null Json when not listed.
    Json& listed(const QString& id)
    {
        static Json none;
        none = Json();
        for (Json& entry : service.rig.trading["history"]) {
            if (entry.value("id", Json()) == Json(id.toStdString())) {
                return entry;
            }
        }
        return none;
    }

    // Makes the open command channel ready for the trading engine, so that
    // orders go over it; false when no channel is open.
    bool readyCommands()
    {
        FakeSocket* commands = nullptr;
        for (FakeSocket* socket : service.fake.sockets()) {
            if (socket->handshake().path == commandPath && socket->isOpen()) {
                commands = socket;
            }
        }
        if (!commands) {
            return false;
        }
        QObject::disconnect(_commands);
        _commands = QObject::connect(commands, &FakeSocket::textReceived, commands, [this, commands](const QString& text) {
            const Json frame = models::decodeJson(text.toUtf8());
            if (frame.value("type", Json()) != Json("command")) {
                return;
            }
            const Json& body = frame.at("request");
            const Json order = act(body);
            if (dropReplies.contains(QString::fromStdString(body.value("action", std::string())))) {
                commands->abort();
                return;
            }
            push(commands, Json{{"type", "command-result"},
                                {"requestId", frame.at("requestId")},
                                {"ok", !order.is_null()},
                                {"value", order},
                                {"error", "Unknown request."},
                                {"status", 409}});
        });
        const qint64 now = service.rig.device.nowMillis();
        push(commands, Json{{"type", "command-ready"},
                            {"login", "51234567"},
                            {"server", "Exness-MT5Real8"},
                            {"generation", service.rig.trading["generation"]},
                            {"expiresAt", now + 300'000},
                            {"serverTime", now}});
        return true;
    }

    TerminalRig& rig() { return service.rig; }
    app::VelkTerminalApi& api() { return service.api; }
    app::AuthSession session() const { return service.session(); }
    app::AccountCatalog catalog() const { return service.catalog(); }

    // Answers the path with `status` and a service sentence until `allow`.
    void refuse(const QString& path, int status, const QString& message = QStringLiteral("Access refused."))
    {
        _refusals.insert(path, {status, message});
    }
    void allow(const QString& path) { _refusals.remove(path); }

    static QString symbolOf(const QString& instrument)
    {
        QString code = instrument;
        code.remove(u'_');
        return code + u'm';
    }

    qint64 serviceNow() const { return service.rig.clock.nowMillis(); }
    QString serviceIso(qint64 millis) const
    {
        return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).toString(Qt::ISODateWithMs);
    }

    // The open trading stream socket, or none.
    FakeSocket* stream() const
    {
        FakeSocket* found = nullptr;
        for (FakeSocket* socket : service.fake.sockets()) {
            if (socket->handshake().path == streamPath && socket->isOpen()) {
                found = socket;
            }
        }
        return found;
    }
    int streamHandshakes() const
    {
        int count = 0;
        for (const RecordedRequest& handshake : service.fake.socketHandshakes()) {
            count += handshake.path == streamPath ? 1 : 0;
        }
        return count;
    }

    // A quote frame as the trading stream sends it; `change` is applied last.
    Json quoteFrame(const QString& symbol = QStringLiteral("XAUUSDm"), std::optional<Json> time = std::nullopt,
                    const QString& generation = QString())
    {
        Json quote{{"symbol", symbol.toStdString()},
                   {"bid", 2651.05},
                   {"ask", 2651.25},
                   {"time", time ? *time : Json(serviceIso(serviceNow() - 200).toStdString())}};
        Json frame = identity(generation);
        frame["type"] = "quote";
        frame["market"] = Json{{"quote", quote}};
        return frame;
    }
    Json executionFrame(Json history, const QString& generation = QString())
    {
        Json frame = identity(generation);
        frame["type"] = "execution";
        frame["execution"] = Json{{"history", std::move(history)}};
        return frame;
    }
    void push(FakeSocket* socket, const Json& frame)
    {
        socket->sendText(QString::fromUtf8(models::encodeJson(frame)));
    }

private:
    struct Refusal {
        int status;
        QString message;
    };

    Json identity(const QString& generation)
    {
        const std::string engine = generation.isEmpty() ? service.rig.trading.value("generation", std::string())
                                                        : generation.toStdString();
        return Json{{"login", "51234567"},
                    {"server", "Exness-MT5Real8"},
                    {"sequence", ++_sequence},
                    {"generation", engine},
                    {"serverTime", serviceNow()}};
    }

    // The service acting on an order body; the request it lists, or null.
    Json act(const Json& body)
    {
        orders.append(body);
        const qint64 now = serviceNow();
        const std::string action = body.value("action", std::string());
        const QString id = QString::fromStdString(body.value("id", std::string()));
        if (action == "preview") {
            Json request = terminalFixture(QStringLiteral("review"));
            request["id"] = id.toStdString();
            request["generation"] = service.rig.trading["generation"];
            request["status"] = "preview";
            request["phase"] = "check";
            request["createdAt"] = now;
            request["updatedAt"] = now;
            request["expiresAt"] = now + reviewMs;
            request["input"] = body.value("input", Json::object());
            service.rig.trading["history"].push_back(request);
            return request;
        }
        Json& request = listed(id);
        if (action == "submit" && !request.is_null()) {
            request["status"] = "submitted";
            request["phase"] = "send";
            request["updatedAt"] = now;
        }
        return request;
    }

    ScriptedReply json(const QString& path, const Json& body) const
    {
        ScriptedReply reply = ScriptedReply::json(200, models::encodeJson(body));
        reply.headDelayMs = delayMs.value(path, 0);
        return reply;
    }

    std::optional<ScriptedReply> answer(const RecordedRequest& request)
    {
        const QString& path = request.path;
        if (const auto refusal = _refusals.constFind(path); refusal != _refusals.constEnd()) {
            ScriptedReply reply = ScriptedReply::json(
                refusal->status, models::encodeJson(Json{{"error", refusal->message.toStdString()}}));
            reply.headDelayMs = delayMs.value(path, 0);
            return reply;
        }
        const qint64 now = serviceNow();
        if (path == u"/api/broker-symbols") {
            return json(path, Json{{"mapped", symbolOf(request.queryValue(QStringLiteral("instrument"))).toStdString()}});
        }
        if (path == u"/api/trading" && request.method == "POST") {
            const Json body = models::decodeJson(request.body);
            const Json order = act(body);
            ScriptedReply reply = order.is_null()
                ? ScriptedReply::json(409, models::encodeJson(Json{{"error", "Unknown request."}}))
                : ScriptedReply::json(200, models::encodeJson(Json{{"order", order}}));
            reply.headDelayMs = orderDelayMs;
            if (dropReplies.contains(QString::fromStdString(body.value("action", std::string())))) {
                // The head arrives, the body never does.
                reply.closeAfterHead = true;
            }
            return reply;
        }
        if (path == u"/api/trading" && request.method == "GET") {
            const QString instrument = request.queryValue(QStringLiteral("instrument"));
            const std::string symbol = request.queryValue(QStringLiteral("symbol")).toStdString();
            Json trading = service.rig.trading;
            trading["serverTime"] = now;
            trading["accountId"] = request.queryValue(QStringLiteral("accountId")).toStdString();
            if (trading.contains("quote")) {
                trading["quote"]["symbol"] = symbol;
                trading["quote"]["time"] = serviceIso(now - 500).toStdString();
            }
            const std::string terms(app::symbolTermsKey);
            if (trading.contains(terms)) {
                trading[terms]["symbol"] = symbol;
                if (points.contains(instrument)) {
                    trading[terms]["point"] = points.value(instrument);
                }
            }
            return json(path, trading);
        }
        if (path == u"/api/tessary") {
            Json tessary = service.rig.tessary;
            tessary["serverTime"] = now;
            tessary["accountId"] = request.queryValue(QStringLiteral("accountId")).toStdString();
            return json(path, tessary);
        }
        if (path == u"/api/bots") {
            Json bots = service.rig.bots;
            bots["serverTime"] = now;
            return json(path, bots);
        }
        if (path == u"/api/workspace") {
            Json document{{"key", "preferences"}, {"revision", 3}};
            if (!preferences.is_null()) {
                document["value"] = preferences;
            }
            return json(path, document);
        }
        if (path == u"/api/mobile/chart" && request.method == "GET") {
            return json(path, chartDefaults);
        }
        if (path == u"/api/mobile/chart" && request.method == "POST") {
            const Json body = models::decodeJson(request.body);
            Json reply = chart;
            reply["instrument"] = body.value("instrument", std::string());
            reply["timeframe"] = body.value("timeframe", std::string());
            reply["receivedAt"] = now;
            return json(path, reply);
        }
        return std::nullopt;
    }

    QHash<QString, Refusal> _refusals;
    qint64 _sequence = 0;
    QMetaObject::Connection _commands;
};

} // namespace velk::testing
