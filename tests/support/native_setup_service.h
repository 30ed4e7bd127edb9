#pragma once

// The connector set-up and replay endpoints of the loopback fake service:
// every reply is built afresh at the clock's time from the functions a test
// sets, so that service times stay current however far the test moves the
// clock. The account is "acc-1", login "5001" on "Broker-Live"; a request
// for "acc-2" is answered for login "5002" on the same server.

#include "tests/support/fake_service.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace velk::testing {

class NativeSetupService {
public:
    using Reply = std::function<Json(qint64 nowMillis)>;

    NativeSetupService(FakeService& fake, const platform::Clock& clock) : _fake(&fake), _clock(&clock) {}

    // The GET reply; an idle, unready progress by default.
    Reply status = [](qint64 now) { return progress(now); };
    // The POST reply when `setupStatus` is 200; when set, later reads answer
    // with it too (the service keeps the accepted operation).
    Reply accepted;
    int setupStatus = 200;
    int statusStatus = 200;
    // Real milliseconds before a status read or a set-up is answered.
    int statusDelayMs = 0;
    int setupDelayMs = 0;
    // The replay reply.
    Reply replay = [](qint64 now) { return replayReport(now, 3); };

    static constexpr const char* operationId = "0b5c2a9e-3f41-4d6a-9b1e-2c7d8e9f0a1b";
    static constexpr const char* generationId = "7e0d4c1b-8a2f-4b3c-9d5e-6f7a8b9c0d1e";

    // An unready progress without an operation, admitted, no password asked.
    static Json progress(qint64 now)
    {
        Json modules = Json::array();
        for (const char* id : {"velk-trade-engine", "orvane-quick-scalp", "orvane-semi-auto", "tessary"}) {
            modules.push_back({{"id", id}, {"installed", false}});
        }
        return {{"login", "5001"},        {"server", "Broker-Live"}, {"accountId", "acc-1"},
                {"protocol", 1},          {"serverTime", now},       {"needsPassword", false},
                {"modules", modules},     {"ready", false},          {"paused", false}};
    }

    // A progress with an operation in `phase` and reason `code`.
    static Json withOperation(Json reply, const char* phase, qint64 now, const char* code = "SETUP_RUNNING")
    {
        reply["operation"] = {{"id", operationId},   {"phase", phase},        {"code", code},
                              {"verifiedAt", now},    {"validUntil", now + 20'000},
                              {"generation", generationId}};
        return reply;
    }

    // A verified, ready progress: paused unless `active`, valid `validForMs` more.
    static Json readyProgress(qint64 now, bool active = false, qint64 validForMs = 20'000)
    {
        Json reply = withOperation(progress(now), "ready", now, "READY");
        reply["operation"]["validUntil"] = now + validForMs;
        if (active) {
            reply["operation"]["completedGeneration"] = generationId;
        }
        for (Json& module : reply["modules"]) {
            module["installed"] = true;
        }
        reply["ready"] = true;
        reply["paused"] = !active;
        reply["active"] = active;
        return reply;
    }

    // A host that cannot take a set-up now.
    static Json unavailable(Json reply, const char* availability = "full")
    {
        reply["admission"] = {{"availability", availability},
                              {"ready", false},
                              {"message", "This account’s Velk host is at capacity right now."}};
        return reply;
    }

    // A replay report with `count` buy and sell signals one hour apart, the
    // window ending a minute before `now`.
    static Json replayReport(qint64 now, int count)
    {
        const qint64 to = now / 1'000 - 60;
        const qint64 from = to - 200 * 3'600;
        Json signalRecords = Json::array();
        for (int index = 0; index < count; ++index) {
            const qint64 time = from + 3'600 * (index + 1);
            const bool buy = index % 2 == 0;
            signalRecords.push_back({{"time", time},
                                     {"closedAt", time + 300},
                                     {"side", buy ? "buy" : "sell"},
                                     {"entry", 2350.5 + index},
                                     {"stop", buy ? 2340 + index : 2360 + index},
                                     {"target", buy ? 2371.25 + index : 2330 + index},
                                     {"score", index}});
        }
        return {{"login", "5001"},
                {"server", "Broker-Live"},
                {"accountId", "acc-1"},
                {"protocol", 1},
                {"kind", "historical-signal-replay"},
                {"calculation", "original-company-engine"},
                {"prefixOnly", true},
                {"liveOrders", false},
                {"revision", 7},
                {"replayedCloses", 64},
                {"barCount", 564},
                {"warmupBars", 500},
                {"instrument", "XAUUSD"},
                {"timeframe", "M5"},
                {"from", from},
                {"to", to},
                {"serverTime", now},
                {"signals", signalRecords},
                {"qualifyingSignals", count}};
    }

    void install()
    {
        _fake->onRequest([this](const RecordedRequest& request) { return answer(request); });
    }

    int statusReads() const { return count("GET", "/api/accounts/native-setup"); }
    int setups() const { return count("POST", "/api/accounts/native-setup"); }
    int replays() const { return count("GET", "/api/tessary/replay"); }

    // The raw bodies of the set-up POSTs, in order.
    QList<QByteArray> setupBodies() const
    {
        QList<QByteArray> bodies;
        for (const RecordedRequest& request : _fake->requestsTo("/api/accounts/native-setup")) {
            if (request.method == "POST") {
                bodies << request.body;
            }
        }
        return bodies;
    }

private:
    int count(const QByteArray& method, const char* path) const
    {
        int found = 0;
        for (const RecordedRequest& request : _fake->requestsTo(path)) {
            found += request.method == method;
        }
        return found;
    }

    std::optional<ScriptedReply> answer(const RecordedRequest& request)
    {
        const qint64 now = _clock->nowMillis();
        const bool second = request.queryValue(QStringLiteral("accountId")) == u"acc-2";
        const auto reply = [second](int status, Json body) {
            if (second && body.contains("login")) {
                body["login"] = "5002";
                body["accountId"] = "acc-2";
            }
            return ScriptedReply::json(status, models::encodeJson(body));
        };
        if (request.path == u"/api/accounts/native-setup" && request.method == "GET") {
            ScriptedReply answer = statusStatus == 200
                                       ? reply(200, _accepted && accepted ? accepted(now) : status(now))
                                       : reply(statusStatus, Json::object());
            answer.headDelayMs = statusDelayMs;
            return answer;
        }
        if (request.path == u"/api/accounts/native-setup" && request.method == "POST") {
            ScriptedReply answer = reply(setupStatus, Json::object());
            if (setupStatus == 200) {
                _accepted = true;
                answer = reply(200, accepted ? accepted(now) : status(now));
            }
            answer.headDelayMs = setupDelayMs;
            return answer;
        }
        if (request.path == u"/api/tessary/replay" && request.method == "GET") {
            return reply(200, replay(now));
        }
        return std::nullopt;
    }

    FakeService* _fake;
    const platform::Clock* _clock;
    bool _accepted = false;
};

} // namespace velk::testing
