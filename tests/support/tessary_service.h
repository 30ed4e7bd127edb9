#pragma once

// The Tessary endpoints of the loopback fake service with a state of their
// own: every read answers from a TessaryEvidence built afresh at the clock's
// time, shaped by the test, carrying the account's current signal test. The
// broker check puts a new test in "preview"; the order moves it to
// "submitted" or answers with the status the test set.

#include "tests/support/fake_service.h"
#include "tests/support/tessary_evidence.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <optional>

namespace velk::testing {

class TessaryService {
public:
    TessaryService(FakeService& fake, const platform::Clock& clock) : _fake(&fake), _clock(&clock) {}

    // Changes applied to every fresh evidence, after the signal-test gates.
    std::function<void(TessaryEvidence&)> shape;
    // The account's current test, or null for none.
    Json test;
    // The status the order's POST is answered with.
    int sendStatus = 200;
    // The status a Start's POST is answered with.
    int startStatus = 200;
    // The journal file read when the order arrives, and what it held then.
    QString journalPath;
    QByteArray journalAtSend;
    // The broker-symbol reply (its checkedAt set to the clock), or null for none.
    Json brokerSymbols;
    // The configuration a "configure" saved, or null before one; once saved
    // the status reports it at the next revision.
    Json configured;
    // The status a "configure" POST is answered with.
    int configureStatus = 200;
    // Real milliseconds before a status read is answered.
    int statusDelayMs = 0;
    // The status a read of "/api/tessary" is answered with; any other than
    // 200 answers an error object instead of the status.
    int readStatus = 200;
    // A "configure" answered with the status that holds the saved
    // configuration (instead of an empty object).
    bool configureAnswersStatus = false;
    // The server that action replies name instead of the account's.
    std::optional<std::string> replyServer;
    // A pause the way MT5 takes it: the revision goes up by one and the reply
    // says the change is pending; the read after `pauseConfirmsAfterReads`
    // later reads reports entries off and confirmed at that revision.
    bool pauseAwaitsConfirmation = false;
    int pauseConfirmsAfterReads = 1;
    // A pause answered with this status (an error object) instead.
    int pauseStatus = 200;
    // A pause that is never answered (the client's time-out ends it).
    bool pauseNeverAnswers = false;
    // The revision a pause moved to, and the reads since then.
    std::optional<qint64> pausedRevision;
    int readsSincePause = 0;

    void install()
    {
        _fake->onRequest([this](const RecordedRequest& request) { return answer(request); });
    }

    TessaryEvidence evidence() const
    {
        TessaryEvidence evidence(_clock->nowMillis());
        evidence.withSignalTestGates(0.1);
        if (shape) {
            shape(evidence);
        }
        if (!test.is_null()) {
            evidence.status["test"] = test;
        }
        if (!configured.is_null()) {
            evidence.status["configuration"] = configured;
            evidence.withStatusRevision(evidence.status["revision"].get<qint64>() + 1);
        }
        if (pausedRevision) {
            evidence.status["enabled"] = false;
            evidence.status["revision"] = *pausedRevision;
            const bool confirmed = readsSincePause >= pauseConfirmsAfterReads;
            evidence.status["pending"] = !confirmed;
            if (confirmed) {
                evidence.status["status"] = {{"revision", *pausedRevision}, {"entriesEnabled", false}};
            }
        }
        return evidence;
    }

    int posts(const char* action) const
    {
        int found = 0;
        for (const RecordedRequest& request : _fake->requestsTo("/api/tessary")) {
            found += request.method == "POST" && Json::parse(request.body.toStdString()).at("action") == action;
        }
        return found;
    }

    int reads(const char* path) const
    {
        int found = 0;
        for (const RecordedRequest& request : _fake->requestsTo(path)) {
            found += request.method == "GET";
        }
        return found;
    }

    int statusReads() const
    {
        int found = 0;
        for (const RecordedRequest& request : _fake->requestsTo("/api/tessary")) {
            found += request.method == "GET";
        }
        return found;
    }

    Json lastPost() const
    {
        Json body;
        for (const RecordedRequest& request : _fake->requestsTo("/api/tessary")) {
            if (request.method == "POST") {
                body = Json::parse(request.body.toStdString());
            }
        }
        return body;
    }

private:
    std::optional<ScriptedReply> answer(const RecordedRequest& request)
    {
        const auto reply = [](const Json& body) { return ScriptedReply::json(200, models::encodeJson(body)); };
        const TessaryEvidence current = evidence();
        if (request.method == "GET" && request.path == u"/api/tessary") {
            if (pausedRevision) {
                ++readsSincePause;
            }
            if (readStatus != 200) {
                return ScriptedReply::json(readStatus, R"({"error":"Tessary status is unavailable."})");
            }
            ScriptedReply status = reply(pausedRevision ? evidence().status : current.status);
            status.headDelayMs = statusDelayMs;
            return status;
        }
        if (request.method == "GET" && request.path == u"/api/workspace") {
            return reply(current.preferences);
        }
        if (request.method == "GET" && request.path == u"/api/bots") {
            return reply(current.bots);
        }
        if (request.method == "GET" && request.path == u"/api/broker-symbols" && !brokerSymbols.is_null()) {
            Json symbols = brokerSymbols;
            symbols["checkedAt"] = _clock->nowMillis();
            return reply(symbols);
        }
        if (request.method == "GET" && request.path == u"/api/trading") {
            return reply(current.trading);
        }
        if (request.method == "POST" && request.path == u"/api/tessary" && replyServer) {
            Json named = current.status;
            named["server"] = *replyServer;
            return reply(named);
        }
        if (request.method == "POST" && request.path == u"/api/tessary"
            && (pauseAwaitsConfirmation || pauseStatus != 200 || pauseNeverAnswers)
            && Json::parse(request.body.toStdString()).at("action") == "pause") {
            if (pauseNeverAnswers) {
                ScriptedReply silent;
                silent.neverAnswer = true;
                return silent;
            }
            if (pauseStatus != 200) {
                return ScriptedReply::json(pauseStatus, R"({"error":"The pause was not taken."})");
            }
            pausedRevision = current.status["revision"].get<qint64>() + 1;
            readsSincePause = 0;
            return reply(evidence().status);
        }
        if (request.method == "POST" && request.path == u"/api/tessary") {
            const Json body = Json::parse(request.body.toStdString());
            const qint64 now = _clock->nowMillis();
            if (body.at("action") == "test-prepare") {
                test = TessaryEvidence::signalTest("preview", now, TessaryEvidence::signalReceipt(now));
                test["id"] = body.at("testId");
                test["receipt"]["id"] = body.at("testId");
                test["side"] = body.at("side");
            } else if (body.at("action") == "test-send") {
                QFile file(journalPath);
                journalAtSend = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
                if (sendStatus != 200) {
                    return ScriptedReply::json(sendStatus, "{}");
                }
                test["state"] = "submitted";
            } else if (body.at("action") == "configure") {
                if (configureStatus != 200) {
                    return ScriptedReply::json(configureStatus, "{}");
                }
                // Saved as the service keeps it: the live risk moves into the
                // configuration's own strategy preferences.
                configured = body.at("config");
                const Json mode = configured.at("liveRiskMode");
                configured["preferences"] = {
                    {"instrument", "XAUUSD"},
                    {"timeframe", "M5"},
                    {"strategy",
                     {{"riskMode", mode}, {mode == "percent" ? "riskPercent" : "riskAmount", configured.at("liveRiskValue")}}}};
                return reply(configureAnswersStatus ? evidence().status : Json::object());
            } else if (body.at("action") == "start") {
                if (startStatus != 200) {
                    return ScriptedReply::json(startStatus, "{}");
                }
                return reply(current.status);
            } else if (body.at("action") == "pause") {
                TessaryEvidence paused = current;
                paused.status["enabled"] = false;
                paused.status["status"]["entriesEnabled"] = false;
                return reply(paused.status);
            }
            return reply(Json::object());
        }
        return std::nullopt;
    }

    FakeService* _fake;
    const platform::Clock* _clock;
};

} // namespace velk::testing
