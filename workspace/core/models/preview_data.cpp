#include "workspace/core/models/preview_data.h"

#include "workspace/core/platform/clock.h"

#include <array>
#include <cstdio>
#include <string>

namespace velk::models {

namespace {

Json sampleTrades(QDate month)
{
    static constexpr std::array<double, 6> profits{72.0, -34.0, 105.0, 48.0, -56.0, 91.0};
    Json trades = Json::array();
    for (int i = 0; i < 12; ++i) {
        char day[32];
        std::snprintf(day, sizeof day, "%d-%02d-%02d", month.year(), month.month(), i / 2 + 1);
        const double profit = profits[std::size_t(i % 6)];
        trades.push_back(Json{
            {"ticket", "preview-" + std::to_string(i + 100)},
            {"symbol", i % 3 == 0 ? "EURUSD" : "XAUUSD"},
            {"side", i % 2 == 0 ? "Buy" : "Sell"},
            {"day", day},
            {"closedAt", std::string(day) + "T12:30:00"},
            {"lots", 0.1},
            {"profit", profit},
            {"commission", -2.5},
            {"swap", 0.0},
            {"net", profit - 2.5},
            {"magic", i % 2 == 0 ? 26081017 : 0},
        });
    }
    return trades;
}

Json account()
{
    return Json{{"member",
                 {{"id", "preview"},
                  {"name", "Trader"},
                  {"email", "Preview workspace"},
                  {"status", "approved"},
                  {"role", "member"},
                  {"broker", "Demo broker"},
                  {"trading_account", "Sample account"}}}};
}

Json billing()
{
    return Json{{"accounts", Json::array({Json{{"id", "preview"},
                                               {"broker", "Demo broker"},
                                               {"login", "Sample account"},
                                               {"server", "Preview server"},
                                               {"status", "approved"},
                                               {"connected", 1}}})},
                {"selected", {{"login", "Sample account"}, {"server", "Preview server"}}}};
}

Json live(qint64 now)
{
    return Json{{"info",
                 {{"login", "Sample account"},
                  {"server", "Preview server"},
                  {"leverage", 500},
                  {"balance", 10844.0},
                  {"equity", 10936.8},
                  {"freeMargin", 10312.5},
                  {"currency", "USD"}}},
                {"positions", Json::array({Json{{"ticket", "preview-open"},
                                                {"symbol", "XAUUSD"},
                                                {"side", "Buy"},
                                                {"lots", 0.1},
                                                {"profit", 92.8},
                                                {"commission", 0},
                                                {"swap", 0}}})},
                {"checkedAt", now}};
}

Json review(QDate month, qint64 now)
{
    return Json{{"trades", sampleTrades(month)},
                {"complete", true},
                {"currency", "USD"},
                {"checkedAt", now},
                {"transactions", Json::array()},
                {"cashFlowsComplete", true}};
}

Json journal(qint64 now)
{
    return Json{{"entries",
                 Json::array({Json{{"id", "preview-note"},
                                   {"symbol", "XAUUSD"},
                                   {"ticket", "preview-100"},
                                   {"accountId", "preview"},
                                   {"note", "Waited for price to return to my level. Kept the planned risk and reviewed the "
                                            "exit after the session."},
                                   {"tags", Json::array({"Followed Plan", "Patient Exit"})},
                                   {"mood", 4},
                                   {"rr", 1.8},
                                   {"checklist", Json::array()},
                                   {"images", Json::array()},
                                   {"revision", 1},
                                   {"updatedAt", now}}})}};
}

Json bots()
{
    const Json license{{"id", "preview-bot"},
                       {"botId", "orvane-quick-scalp"},
                       {"remoteEnabled", true},
                       {"installation", {{"phase", "ready"}}},
                       {"draft", {{"revision", 1}, {"symbol", "XAUUSD"}, {"timeframe", "M5"}}},
                       {"remote", {{"paired", true}, {"connected", true}, {"command", {{"status", "applied"}, {"mode", "paused"}}}}},
                       {"state", "stopped"},
                       {"accountId", "preview"},
                       {"symbol", "XAUUSD"},
                       {"timeframe", "5m"},
                       {"terminalConnected", false}};
    return Json{{"bots", Json::array({Json{{"id", "orvane-quick-scalp"}, {"name", "ORVANE Quick Scalp"}, {"released", true}},
                                      Json{{"id", "orvane-semi-auto"}, {"name", "ORVANE Semi Auto"}, {"released", true}},
                                      Json{{"id", "tessary"}, {"name", "Tessary For Life"}, {"released", false}}})},
                {"licenses", Json::array({license})},
                {"accounts", Json::array({Json{{"id", "preview"}, {"login", "Sample account"}}})}};
}

} // namespace

Json previewData(QStringView path, QDate month, const platform::Clock& clock)
{
    if (path == u"/api/account") {
        return account();
    }
    if (path == u"/api/billing") {
        return billing();
    }
    if (path == u"/api/account-insights/live") {
        return live(clock.nowMillis());
    }
    if (path == u"/api/account-insights" || path == u"/api/mobile/review") {
        return review(month, clock.nowMillis());
    }
    if (path == u"/api/journal") {
        return journal(clock.nowMillis());
    }
    if (path == u"/api/bots") {
        return bots();
    }
    return Json::object();
}

} // namespace velk::models
