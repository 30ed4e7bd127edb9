#pragma once

// One coherent set of the replies behind a Tessary decision on the account
// "acc-1" (login "5001" on "Broker-Live"): the Tessary status, the research
// preferences, the bots read and the account book, with every time stamp taken
// from the clock reading given to the constructor. As built, selection and
// Start are both open; each mutator breaks exactly one link of that chain.

#include "workspace/core/models/json.h"
#include "workspace/core/trading_quotes/trading_merge.h"

#include <QDateTime>
#include <QString>

namespace velk::testing {

struct TessaryEvidence {
    static constexpr const char* accountId = "acc-1";
    static constexpr const char* login = "5001";
    static constexpr const char* server = "Broker-Live";
    static constexpr const char* engineId = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
    static constexpr const char* symbol = "XAUUSD.m";

    Json status;
    Json preferences;
    Json bots;
    Json trading;

    explicit TessaryEvidence(qint64 now)
    {
        const Json researchRules = {{"enabled", true},    {"rr", 3},           {"riskMode", "percent"},
                                    {"riskPercent", 1},   {"riskAmount", 50},  {"partialEnabled", false},
                                    {"breakevenEnabled", false}};
        const Json saved = {{"instrument", "XAUUSD"}, {"timeframe", "M5"}, {"strategy", researchRules}};
        status = {{"login", login},
                  {"server", server},
                  {"accountId", accountId},
                  {"serverTime", now},
                  {"strategyRevision", 4},
                  {"enabled", false},
                  {"blocked", false},
                  {"engineInstalled", true},
                  {"pending", false},
                  {"runtimeUpdateRequired", false},
                  {"supportedCurrency", true},
                  {"ready", true},
                  {"releaseApproved", true},
                  {"status", {{"revision", 7}, {"entriesEnabled", false}}},
                  {"revision", 7},
                  {"nativeProtocol", 2},
                  {"requiredProtocol", 2},
                  {"lastSeen", now - 1'000},
                  {"currency", "USD"},
                  {"strategyChanged", false},
                  {"savedStrategy", saved},
                  {"configuration",
                   {{"login", login},
                    {"server", server},
                    {"accountId", accountId},
                    {"accountCurrency", "USD"},
                    {"symbol", symbol},
                    {"dailyLossMode", "percent"},
                    {"dailyLoss", 3},
                    {"maxSpreadPoints", 500},
                    {"deviationPoints", 20},
                    {"maxDriftR", 0.25},
                    {"commissionPerLot", 7},
                    {"preferences",
                     {{"instrument", "XAUUSD"},
                      {"timeframe", "M5"},
                      {"strategy", {{"riskMode", "percent"}, {"riskPercent", 1}}}}}}}};
        preferences = {{"revision", 4}, {"value", saved}};

        const Json command = {{"product", "tessary"}, {"profileId", engineId}, {"revision", 2}, {"status", "applied"}};
        const Json suite = {{"protocol", 1},         {"generation", "g-7"},   {"lastSeen", now - 1'000},
                            {"selected", "tessary"}, {"installed", true},     {"pending", false},
                            {"healthy", true},       {"ready", true},         {"connected", true},
                            {"mode", "paused"},      {"command", command}};
        bots = {{"serverTime", now},
                {"accounts",
                 {{{"id", "acc-2"}, {"login", "7001"}, {"server", "Other"}},
                  {{"id", accountId}, {"login", login}, {"server", server}}}},
                {"accountInstallations", {{{"accountId", accountId}, {"phase", "ready"}, {"botId", engineId}}}},
                {"licenses",
                 {{{"accountId", accountId},
                   {"botId", "velk-trade-engine"},
                   {"id", engineId},
                   {"draft", {{"revision", 2}}},
                   {"manualEngine", {{"ready", true}}},
                   {"remote",
                    {{"paired", true},
                     {"connected", true},
                     {"disabled", false},
                     {"generation", "g-7"},
                     {"command", {{"mode", "paused"}, {"status", "applied"}}},
                     {"suite", suite}}}},
                  {{"accountId", "acc-2"}, {"botId", "velk-trade-engine"}, {"id", "other-profile"}}}}};

        trading = {{"login", login},
                   {"server", server},
                   {"accountId", accountId},
                   {"serverTime", now},
                   {"generation", "g-7"},
                   {"quote", {{"time", isoTime(now - 1'000)}, {"symbol", symbol}}},
                   {velk::trading::symbolTermsKey, {{"symbol", symbol}}},
                   {"account", {{"currency", "USD"}, {"balance", 10'000}, {"tradeAllowed", true}, {"investorMode", false}}},
                   {"manual", {{"enabled", true}}},
                   {"riskManager", {{"enabled", false}}},
                   {"positions", Json::array()},
                   {"pendingOrders", Json::array()},
                   {"history", Json::array()},
                   {"baskets", Json::array()},
                   {"bookReady", true},
                   {"pendingControls", 1},
                   {"positionControls", 1}};
    }

    static std::string isoTime(qint64 millis)
    {
        return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
    }

    // The paths that mutators reach into most.
    Json& configuration() { return status["configuration"]; }
    Json& researchRules() { return status["savedStrategy"]["strategy"]; }
    Json& engine() { return bots["licenses"][0]; }
    Json& remote() { return engine()["remote"]; }
    Json& suite() { return remote()["suite"]; }

    // A member without a research preferences document: revision 0 on both sides.
    void withoutResearchDocument()
    {
        preferences = {{"revision", 0}, {"value", nullptr}};
        status["strategyRevision"] = 0;
    }
    // Tessary not yet selected on the connector: selection open, Start closed.
    void withEngineSelected() { suite()["selected"] = "velk-trade-engine"; suite()["command"] = nullptr; }
    void withRiskManagerOn() { trading["riskManager"] = {{"enabled", true}}; }
    void withEntriesEnabled()
    {
        status["enabled"] = true;
        status["status"]["entriesEnabled"] = true;
    }
    void withOpenPosition() { trading["positions"] = Json::array({{{"ticket", 1}}}); }
    void withRunningBasket() { trading["baskets"] = Json::array({{{"status", "running"}}}); }
    // The Tessary status at another revision, confirmed by the engine.
    void withStatusRevision(qint64 revision)
    {
        status["revision"] = revision;
        status["status"]["revision"] = revision;
    }
    // A quote whose time is `ageMs` before `now`.
    void withQuoteAge(qint64 now, qint64 ageMs) { trading["quote"]["time"] = isoTime(now - ageMs); }
    // The signal test's gates: one UUID engine generation on every side, the
    // engine's test readiness, a broker point and the live reward ratio.
    static constexpr const char* generation = "5a4b3c2d-1e0f-4a9b-8c7d-6e5f4a3b2c1d";
    static constexpr const char* testId = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    void withSignalTestGates(double point = 0.01)
    {
        remote()["generation"] = generation;
        suite()["generation"] = generation;
        trading["generation"] = generation;
        trading[velk::trading::symbolTermsKey]["point"] = point;
        status["testReady"] = true;
        configuration()["preferences"]["strategy"]["rr"] = 3;
    }
    // A buy check of 0.01 lots at 2000 with its stop 5.00 away and a 3R
    // target, as the engine returns it for `testId`.
    static Json signalReceipt(qint64 checkedAt)
    {
        return {{"id", testId},      {"revision", 7},     {"generation", generation}, {"phase", "check"},
                {"status", "ready"}, {"code", "READY"},   {"checkedAt", checkedAt},   {"currency", "USD"},
                {"entry", 2000},     {"stop", 1995},      {"target", 2015},           {"volume", 0.01},
                {"risk", 5},         {"reward", 15},      {"margin", 40}};
    }
    // The test `testId` in `state`, created at `createdAt` and open 120 s.
    static Json signalTest(const char* state, qint64 createdAt, Json receipt, const char* side = "buy")
    {
        return {{"id", testId},           {"state", state},
                {"side", side},           {"volume", 0.01},
                {"revision", 7},          {"createdAt", createdAt},
                {"expiresAt", createdAt + 120'000}, {"receipt", std::move(receipt)}};
    }
    // Advanced entry rules in the saved live rules, switched on or off.
    void withLiveAdvancedRules(bool enabled)
    {
        configuration()["preferences"]["strategy"]["advancedRules"] = {{"version", 1}, {"enabled", enabled}};
    }
};

} // namespace velk::testing
