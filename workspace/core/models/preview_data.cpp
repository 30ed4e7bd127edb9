/*
 * Answers a fixed set of service paths with made-up JSON replies. `previewData` picks a builder by
 * path and passes it the month or the current time where the reply depends on them; the other
 * builders return constant content. The builders keep no state, but their replies refer to one
 * another by literal ids such as the account id, so a value repeated in several replies has to be
 * changed in all of them. Trade dates follow the requested month, while stamps and calendar times
 * follow the clock.
 */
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
    // Two trades a day on days 1 to 6, which exist in every month: i = 0 and 1 fall on day 1, i =
    // 10 and 11 on day 6. Tickets run from preview-100 to preview-111.
    for (int i = 0; i < 12; ++i) {
        char day[32];
        std::snprintf(day, sizeof day, "%d-%02d-%02d", month.year(), month.month(), i / 2 + 1);
        // The six profits are used twice, so the month adds up to 2 × 226 = 452 before costs and,
        // with 2.5 commission on each of 12 trades, to 422 net.
        const double profit = profits[std::size_t(i % 6)];
        // `net` has to stay profit plus commission plus swap, as in 72.0 - 2.5 = 69.5. It repeats
        // the commission as a literal, so the two change together.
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

// The one fictional trading account every sample page shows: approved,
// selected, in the member's one slot and connected to its broker.
Json sampleTradingAccount()
{
    // This id appears again as a literal in `billing`, `journal` and `bots`; changing it here
    // alone would cut those links.
    return Json{{"id", "preview"},
                {"broker", "Demo broker"},
                {"login", "Sample account"},
                {"server", "Preview server"},
                {"status", "approved"},
                {"connected", true}};
}

Json account()
{
    // The JSON library reads a braced list of pairs that each begin with a text as an object,
    // which is why lists elsewhere are spelled out with Json::array.
    return Json{{"member",
                 {{"id", "preview"},
                  {"name", "Trader"},
                  {"email", "Preview workspace"},
                  {"status", "approved"},
                  {"role", "member"},
                  {"broker", "Demo broker"},
                  {"trading_account", "Sample account"},
                  // 1 March 2025, 00:00 UTC+7.
                  {"created_at", 1740762000000.0}}}};
}

Json accountSlots()
{
    // Both counts have to agree with the one-element list.
    return Json{{"capacity", 1}, {"occupied", 1}, {"accounts", Json::array({sampleTradingAccount()})}};
}

Json mt5()
{
    // A new value on each call, so the fields added below do not reach the other replies that show
    // this account.
    Json reply = sampleTradingAccount();
    reply["approved"] = true;
    reply["serviceReady"] = true;
    reply["connection"] = Json{{"state", "connected"}, {"savedLogin", true}};
    return reply;
}

// The account holds the member's one included slot, running for 30 days more.
Json billing(qint64 now)
{
    // 30 × 86,400,000 ms is 2,592,000,000, more than a 32-bit int can hold, hence the LL.
    const Json slot{{"account_id", "preview"}, {"kind", "included"}, {"expires_at", double(now + 30LL * 86'400'000)}};
    return Json{{"accounts", Json::array({sampleTradingAccount()})},
                {"slots", Json::array({slot})},
                {"selected", {{"login", "Sample account"}, {"server", "Preview server"}}}};
}

Json live(qint64 now)
{
    // Equity is the balance plus the open position's profit, 10844.0 + 92.8 = 10936.8, so these
    // three values change together.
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
    // The trades lie in the requested month but `checkedAt` is the time of the read, so the two
    // can be far apart.
    return Json{{"trades", sampleTrades(month)},
                {"complete", true},
                {"currency", "USD"},
                {"checkedAt", now},
                {"transactions", Json::array()},
                {"cashFlowsComplete", true}};
}

Json journal(qint64 now)
{
    // `updatedAt` moves with the clock although `revision` stays 1, so two reads at different
    // times do not compare equal.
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
    // `botId` has to match an id in the `bots` list below, and `accountId` the one in `accounts`.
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

// A news calendar around now: two releases ahead (the nearer one of high
// impact), and two out, one of them with a finished note.
Json smartCalendar(qint64 now)
{
    const qint64 hour = 3'600'000;
    const qint64 day = 24 * hour;
    // Anchored to the next 13:30 UTC, so that the countdown runs between reads.
    const qint64 dayStart = now - now % day;
    qint64 next = dayStart + 13 * hour + 30 * 60'000;
    // At 14:00 UTC today's 13:30 has passed and tomorrow's is taken, and the same happens at 13:30
    // exactly. `next` is therefore later than `now` by at most 24 hours.
    if (next <= now)
        next += day;
    // Builds the fields that the releases share; forecasts, results and the note are added to each
    // one afterwards.
    const auto release = [](const char* id, const char* title, const char* impact, qint64 at) {
        return Json{{"id", id}, {"title", title}, {"currency", "USD"}, {"impact", impact}, {"at", at}};
    };
    Json ahead = release("sample-payrolls", "Non-Farm Employment Change", "High", next);
    ahead["forecast"] = "175K";
    ahead["previous"] = "151K";
    // 25.5 hours after `ahead`, which is 15:00 UTC on the following day.
    Json tomorrow = release("sample-claims", "Unemployment Claims", "Medium", next + day + 90 * 60'000);
    tomorrow["forecast"] = "221K";
    tomorrow["previous"] = "219K";
    Json fresh = release("sample-pmi", "ISM Services PMI", "Medium", next - day + 2 * hour);
    // JSON numbers here but texts with a unit in the other releases, so a reader of the calendar
    // has to accept both kinds.
    fresh["forecast"] = 52.5;
    fresh["previous"] = 51.4;
    // One day before `ahead`. Because `next` is at most 24 hours away, this release is never later
    // than `now`, which its result and note depend on.
    Json noted = release("sample-cpi", "Core CPI m/m", "High", next - day);
    noted["forecast"] = "0.3%";
    noted["previous"] = "0.2%";
    noted["actual"] = "0.4%";
    Json sections = Json::array();
    const char* const titles[] = {"Release facts", "Surprise", "Rates", "Dollar", "Gold reaction", "Positioning",
                                  "Risks", "What to watch"};
    // Has to finish before the analysis is built, since that copies `sections` as it stands.
    for (const char* title : titles)
        sections.push_back(Json{{"title", title}, {"text", "Sample text of this section of the note."}});
    // These values tell one story and should change together: 0.4% against a forecast of 0.3%,
    // gold down from 2651.4 to 2643.85, and a bearish verdict.
    noted["analysis"] = Json{
        {"state", "ready"},
        {"summary", "Core prices rose faster than expected and gold gave back part of the morning's gain."},
        {"verdict", "bearish"},
        {"basis", "reported"},
        {"reaction", {{"before", {{"price", 2651.4}}}, {"after", {{"price", 2643.85}}}, {"source", "Sample midpoint"}}},
        {"breakdown",
         {{"schemaVersion", 1},
          {"sections", sections},
          {"shortTerm",
           {{"bias", "bearish"}, {"horizon", "Next few hours"}, {"conditional", true},
            {"reason", "A firmer dollar weighs on gold while rate expectations settle."}}},
          {"longTerm",
           {{"bias", "neutral"}, {"horizon", "Days to weeks"}, {"conditional", true},
            {"reason", "One reading does not set the trend; the next releases decide."}}}}}};
    // `noted` is copied into both lists, so it has to be complete by now; a later change would
    // reach neither. The events stand in time order: 24 and 22 hours before `next`, `next` itself,
    // and 25.5 hours after it.
    return Json{{"schemaVersion", 1},
                {"enabled", true},
                {"alertsEnabled", true},
                {"stale", false},
                {"fetchedAt", now - 4 * 60'000},
                {"events", Json::array({noted, fresh, ahead, tomorrow})},
                {"recentAnalyses", Json::array({Json{{"event", noted}, {"analysis", noted["analysis"]}}})}};
}

} // namespace

Json previewData(QStringView path, QDate month, const platform::Clock& clock)
{
    // Each branch reads the clock at most once, so the stamps within one reply are all based on
    // the same moment.
    if (path == u"/api/account") {
        return account();
    }
    if (path == u"/api/billing") {
        return billing(clock.nowMillis());
    }
    if (path == u"/api/accounts/summary") {
        return accountSlots();
    }
    if (path == u"/api/mt5") {
        return mt5();
    }
    if (path == u"/api/account-insights/live") {
        return live(clock.nowMillis());
    }
    // Two paths share this reply, the only one that depends on `month`.
    if (path == u"/api/account-insights" || path == u"/api/mobile/review") {
        return review(month, clock.nowMillis());
    }
    if (path == u"/api/journal") {
        return journal(clock.nowMillis());
    }
    if (path == u"/api/bots") {
        return bots();
    }
    if (path == u"/api/smart-calendar") {
        return smartCalendar(clock.nowMillis());
    }
    // An unknown path gives an object without members, so reading a field of it yields the
    // caller's default.
    return Json::object();
}

} // namespace velk::models
