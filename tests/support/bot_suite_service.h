/*
 * Answers the bots, trading, Tessary and suite endpoints from one request handler over plain
 * public fields. A test sets the fields, calls install(), and may change them between requests,
 * because each request rebuilds its replies from them. A select changes the selection, command and
 * pending flag, and a configure changes the drafts; the next bots read shows the result. The
 * requests recorded by the fake can then be counted or read back by path.
 */
#pragma once

// The bot suite endpoints of the loopback fake service with a state of their
// own: the bots, Tessary and trading reads are built afresh at the clock's
// time from that state, a select switches the connector (confirmed at once,
// or left pending), and a configure saves the body as the product's new
// draft. The account is "acc-1", login "5001" on "Broker-Live"; the engine's
// chart is XAUUSD M5.

#include "tests/support/fake_service.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace velk::testing {

// Holds the fake and the clock by pointer without owning them, and the installed handler captures
// this object. It must therefore stay at its address, and all three must live as long as requests
// can arrive.
class BotSuiteService {
public:
    // Seeds both maps under the same keys. bots() takes a row's id from profileIds by the draft's
    // key, so a draft added without an id there is listed with an empty one.
    BotSuiteService(FakeService& fake, const platform::Clock& clock) : _fake(&fake), _clock(&clock)
    {
        drafts["velk-trade-engine"] = {{"revision", 3}, {"symbol", "XAUUSD"}, {"timeframe", "M5"}, {"settings", Json::object()}};
        drafts["orvane-quick-scalp"] = {{"revision", 2},
                                        {"symbol", "XAUUSD"},
                                        {"timeframe", "M5"},
                                        {"settings", {{"MagicNumber", 240101}, {"GridMagicNumber", 240102}}},
                                        {"updatedAt", "2026-01-01T00:00:00Z"}};
        profileIds["velk-trade-engine"] = engineId;
        profileIds["orvane-quick-scalp"] = scalpId;
    }

    static constexpr const char* engineId = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    static constexpr const char* scalpId = "5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a8b9";
    // Given to a product configured without an entry in profileIds. It is one fixed value, so two
    // such products would share it.
    static constexpr const char* createdId = "9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a";
    // Sent in the remote, suite and trading parts alike, so they agree unless `shape` changes one.
    static constexpr const char* generation = "gen-7";

    // Product → saved draft; a product without an entry has no profile.
    QMap<std::string, Json> drafts;
    QMap<std::string, std::string> profileIds;
    std::string selected = "velk-trade-engine";
    // The suite's last command, or null; by default (an empty object) the
    // selected product applied, fixed at the first read the service answers.
    Json command = Json::object();
    // Set by a select when pendingReads is above 0. If a test sets it with pendingReads at 0, no
    // read clears it.
    bool pending = false;
    // A select leaves the suite pending for this many later bots reads.
    int pendingReads = 0;
    // The first this many trading reads show an incomplete book.
    int incompleteBooks = 0;
    // Any status but 200 here, or in configureStatus, is answered with an empty object before the
    // body is parsed, so the selection or the drafts stay as they were.
    int selectStatus = 200;
    int configureStatus = 200;
    // Changes the acknowledgement of a configure before it is sent.
    std::function<void(Json&)> acknowledgement;
    // Changes a configured draft before it is kept.
    std::function<void(Json&)> storing;
    // Changes applied to every read: bots, trading, Tessary.
    std::function<void(Json& bots, Json& trading, Json& tessary)> shape;

    void install()
    {
        _fake->onRequest([this](const RecordedRequest& request) { return answer(request); });
    }

    // Tessary has no profile of its own here and borrows the engine's id and revision. With the
    // defaults this gives the engine at revision 3.
    Json appliedCommand() const
    {
        return {{"product", selected},
                {"profileId", profileIds.value(selected == "tessary" ? "velk-trade-engine" : selected)},
                {"revision", revisionOf(selected)},
                {"status", "applied"}};
    }

    Json engineRow(qint64 now) const
    {
        // An empty object means not fixed yet and is filled in here, which matters when a row is
        // built before any request. A null command fails is_object() and is sent as null.
        const Json suiteCommand = command.is_object() && command.empty() ? appliedCommand() : command;
        return {{"accountId", "acc-1"},
                {"botId", "velk-trade-engine"},
                {"id", engineId},
                {"draft", drafts.value("velk-trade-engine")},
                {"remote",
                 {{"paired", true},
                  {"connected", true},
                  {"disabled", false},
                  {"generation", generation},
                  {"command", {{"mode", "paused"}, {"status", "applied"}}},
                  {"suite",
                   {{"protocol", 1},
                    {"generation", generation},
                    {"selected", selected},
                    {"mode", "paused"},
                    {"pending", pending},
                    {"healthy", true},
                    {"ready", true},
                    {"connected", true},
                    {"lastSeen", now - 1'000},
                    {"command", suiteCommand}}}}},
                {"manualEngine", {{"ready", true}}}};
    }

    Json bots(qint64 now) const
    {
        Json licenses = Json::array({engineRow(now)});
        for (auto it = drafts.cbegin(); it != drafts.cend(); ++it) {
            // The engine's row is already first in the list, with its remote part, so the loop
            // must not add it twice. That row is present even if its draft is removed, and the
            // draft is then null.
            if (it.key() != "velk-trade-engine") {
                licenses.push_back(
                    {{"accountId", "acc-1"}, {"botId", it.key()}, {"id", profileIds.value(it.key())}, {"draft", it.value()}});
            }
        }
        // Another account's rows are skipped whatever they hold.
        licenses.push_back({{"accountId", "acc-9"}, {"botId", "velk-trade-engine"}, {"id", "x"}});
        return {{"serverTime", now},
                {"accounts", Json::array({{{"id", "acc-1"}, {"login", "5001"}, {"server", "Broker-Live"}},
                                          {{"id", "acc-9"}, {"login", "9009"}, {"server", "Broker-Live"}}})},
                {"accountInstallations", Json::array({{{"accountId", "acc-1"}, {"phase", "ready"}, {"botId", engineId}}})},
                {"licenses", licenses}};
    }

    // `complete` changes only bookReady; the rest of the reply is the same either way.
    Json trading(qint64 now, bool complete = true) const
    {
        return {{"login", "5001"},
                {"server", "Broker-Live"},
                {"accountId", "acc-1"},
                {"serverTime", now},
                {"generation", generation},
                {"bookReady", complete},
                {"pendingControls", 1},
                {"positionControls", 1},
                {"positions", Json::array()},
                {"pendingOrders", Json::array()},
                {"history", Json::array({{{"status", "filled"}}})},
                {"baskets", Json::array({{{"status", "stopped"}}})},
                {"riskManager", {{"enabled", false}, {"status", {{"unknown", false}}}}}};
    }

    static Json tessary()
    {
        return {{"login", "5001"}, {"server", "Broker-Live"}, {"accountId", "acc-1"}, {"enabled", false}, {"blocked", false}};
    }

    // Gives 0 for a product with no draft, since a missing entry reads as null. A draft that is an
    // object must hold "revision", or at() throws.
    qint64 revisionOf(const std::string& product) const
    {
        const Json draft = drafts.value(product == "tessary" ? "velk-trade-engine" : product);
        return draft.is_object() ? draft.at("revision").get<qint64>() : 0;
    }

    int count(const QByteArray& method, const char* path) const
    {
        int found = 0;
        for (const RecordedRequest& request : _fake->requestsTo(path)) {
            found += request.method == method;
        }
        return found;
    }

    QList<Json> bodies(const char* path) const
    {
        QList<Json> found;
        for (const RecordedRequest& request : _fake->requestsTo(path)) {
            if (request.method == "POST") {
                found << Json::parse(request.body.toStdString());
            }
        }
        return found;
    }

private:
    // The replies are built before the request is acted on, so a read shows the state as it was
    // when the request came in.
    std::optional<ScriptedReply> answer(const RecordedRequest& request)
    {
        const qint64 now = _clock->nowMillis();
        // Fixed at the first request of any method. After that, changing `selected` or a draft
        // directly no longer moves the command.
        if (command.is_object() && command.empty()) {
            command = appliedCommand();
        }
        Json botsReply = bots(now);
        // Compares the trading reads already answered: with incompleteBooks at 2, the counts 0 and
        // 1 give an incomplete book and the third read, at 2, a complete one. The count rises only
        // in the trading branch, because this reply is built for other requests too.
        Json tradingReply = trading(now, _tradingReads >= incompleteBooks);
        Json tessaryReply = tessary();
        // Runs on every request, posts included, and edits the replies but not the state behind
        // them. A callback that counts its own calls counts more than reads.
        if (shape) {
            shape(botsReply, tradingReply, tessaryReply);
        }
        const auto reply = [](int status, const Json& body) {
            return ScriptedReply::json(status, models::encodeJson(body));
        };
        if (request.method == "GET" && request.path == u"/api/bots") {
            // The countdown moves only while pending, so a value set before the select is kept
            // until then. With pendingReads at 2, two bots reads after the select still show
            // "sent"; the second brings the count to 0, and the third shows "applied". The count
            // stays at 0, so a later select is confirmed at once unless the test sets it again.
            if (pending && pendingReads > 0 && --pendingReads == 0) {
                pending = false;
                command["status"] = "applied";
            }
            return reply(200, botsReply);
        }
        if (request.method == "GET" && request.path == u"/api/trading") {
            ++_tradingReads;
            return reply(200, tradingReply);
        }
        if (request.method == "GET" && request.path == u"/api/tessary") {
            return reply(200, tessaryReply);
        }
        if (request.method == "POST" && request.path == u"/api/bots/suite") {
            if (selectStatus != 200) {
                return reply(selectStatus, Json::object());
            }
            const Json body = Json::parse(request.body.toStdString());
            selected = body.at("product").get<std::string>();
            // The profile id and revision are echoed from the body without comparing them with the
            // saved draft.
            command = {{"product", body.at("product")},
                       {"profileId", body.at("profileId")},
                       {"revision", body.at("revision")},
                       {"status", pendingReads > 0 ? "sent" : "applied"}};
            pending = pendingReads > 0;
            return reply(200, Json::object());
        }
        if (request.method == "POST" && request.path == u"/api/bots") {
            if (configureStatus != 200) {
                return reply(configureStatus, Json::object());
            }
            const Json body = Json::parse(request.body.toStdString());
            const std::string product = body.at("botId").get<std::string>();
            if (!profileIds.contains(product)) {
                profileIds[product] = createdId;
            }
            Json draft = Json::object();
            for (const auto& [key, value] : body.items()) {
                // Drops the keys that address the request; what remains, such as symbol and
                // settings, becomes the whole draft. Nothing is merged from the earlier draft.
                if (key != "accountId" && key != "botId" && key != "action" && key != "revision") {
                    draft[key] = value;
                }
            }
            // Counts from the revision sent, not the one kept: a body with 3 is saved as 4
            // whatever the draft held.
            const qint64 revision = body.at("revision").get<qint64>() + 1;
            draft["revision"] = revision;
            draft["updatedAt"] = "2026-01-01T00:00:05Z";
            // Comes after the revision and time are set, so it can override them. The
            // acknowledgement still reports the revision computed above.
            if (storing) {
                storing(draft);
            }
            drafts[product] = draft;
            Json acknowledged = {{"id", profileIds.value(product)}, {"revision", revision}};
            // The draft is already kept, so this changes only what the client is told.
            if (acknowledgement) {
                acknowledgement(acknowledged);
            }
            return reply(200, acknowledged);
        }
        return std::nullopt;
    }

    FakeService* _fake;
    const platform::Clock* _clock;
    int _tradingReads = 0;
};

} // namespace velk::testing
