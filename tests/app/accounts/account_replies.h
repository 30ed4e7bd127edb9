/*
 * Builds the service replies for one healthy, paused account as JSON, with times set relative to
 * `start` so that their ages stay fixed whatever the clock shows. healthy() assembles all four;
 * named() stamps the login, server and account id on three of them, while the bots reply carries
 * its ids inside its lists. A test can change a single field of the result to spoil one reply and
 * leave the rest valid.
 */
#pragma once

// Replies of the four readiness reads of account "acc-1" (login "5001" on
// "Broker-Live") in which every verdict holds, stamped with `start`.

#include "workspace/core/models/json.h"

#include <functional>

namespace velk::testing {

using Json = velk::Json;

struct Replies {
    Json setup;
    Json mt5;
    Json bots;
    Json tessary;
};

// Works on its own copy and returns it; a login, server or accountId already present is
// overwritten.
inline Json named(Json reply)
{
    reply["login"] = "5001";
    reply["server"] = "Broker-Live";
    reply["accountId"] = "acc-1";
    return reply;
}

// The two revisions (3) agree, as do the native and required protocol (2). Changing one side of a
// pair makes the reply contradict itself. lastSeen lies 1 s before serverTime.
inline Json healthyTessary(qint64 start)
{
    return named({{"serverTime", start},        {"enabled", false},
                  {"blocked", false},           {"engineInstalled", true},
                  {"pending", false},           {"ready", true},
                  {"releaseApproved", true},    {"runtimeUpdateRequired", false},
                  {"supportedCurrency", true},  {"configuration", Json::object()},
                  {"status", {{"revision", 3}, {"entriesEnabled", false}}},
                  {"revision", 3},              {"nativeProtocol", 2},
                  {"requiredProtocol", 2},      {"lastSeen", start - 1'000}});
}

inline Json eligible(const char* botId)
{
    return {{"accountId", "acc-1"}, {"botId", botId}, {"allowed", true}};
}

// Every verdict holds: a verified connector 1 s old, all four modules, the
// suite and Tessary paused, a connected terminal with live balance figures.
inline Replies healthy(qint64 start)
{
    Replies replies;
    replies.setup = named({{"state", "complete"}, {"title", "Ready"}, {"detail", "All checks passed."}});
    // Login and server appear twice, from named() and again in the connection's info, and must be
    // changed together to stay consistent.
    replies.mt5 = named({{"serverTime", start},
                         {"accessAllowed", true},
                         {"connection",
                          {{"state", "connected"},
                           {"checkedAt", start},
                           {"info",
                            {{"login", "5001"},
                             {"server", "Broker-Live"},
                             {"balance", 10844},
                             {"equity", 10800.5},
                             {"freeMargin", 9000},
                             {"currency", "USD"},
                             {"leverage", 100}}}}}});
    // The generation is repeated in the licence's remote block below, and `selected` is one of the
    // listed modules.
    const Json suite = {{"protocol", 1},          {"installed", true},   {"ready", true},
                        {"healthy", true},        {"connected", true},   {"pending", false},
                        {"generation", "g-7"},    {"lastSeen", start - 1'000},
                        {"mode", "paused"},       {"selected", "velk-trade-engine"},
                        {"modules", {"velk-trade-engine", "orvane-quick-scalp", "orvane-semi-auto", "tessary"}}};
    // The second account is there to be told apart: acc-2 stands first in the accounts, and both
    // accounts hold a tessary licence, so taking the first entry or matching by bot alone can find
    // the wrong record. In accountInstallations botId holds the licence's id, "lic-1", whereas the
    // licences and eligibility use the product's name there.
    replies.bots = {
        {"serverTime", start},
        {"accounts", {{{"id", "acc-2"}, {"login", "7"}, {"server", "X"}},
                      {{"id", "acc-1"}, {"login", "5001"}, {"server", "Broker-Live"}}}},
        {"licenses",
         {{{"accountId", "acc-1"},
           {"botId", "velk-trade-engine"},
           {"id", "lic-1"},
           {"remote", {{"paired", true}, {"connected", true}, {"disabled", false}, {"generation", "g-7"}, {"suite", suite}}},
           {"manualEngine", {{"ready", true}}}},
          {{"accountId", "acc-1"}, {"botId", "tessary"}, {"id", "lic-2"}},
          {{"accountId", "acc-2"}, {"botId", "tessary"}, {"id", "lic-3"}}}},
        {"accountInstallations",
         {{{"accountId", "acc-1"}, {"phase", "ready"}, {"product", "velk-trade-engine"}, {"botId", "lic-1"}}}},
        {"eligibility",
         {eligible("velk-trade-engine"), eligible("orvane-quick-scalp"), eligible("orvane-semi-auto")}}};
    replies.tessary = healthyTessary(start);
    return replies;
}

} // namespace velk::testing
