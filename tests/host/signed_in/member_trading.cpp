/*
 * Plays a small broker account behind the trading screens, with one gold market whose price is a
 * pure function of the clock, so nothing has to tick between requests. install() puts the route
 * handlers on the member service and returns the account state they share. Reads build a fresh
 * snapshot() from that state. Writes go through act(), which records the request, adds to the
 * history or changes it, and lets fill() turn an executed order into a change of positions. A
 * preview has to come before the submit that carries its id; a quick order does both in one
 * request.
 */
#include "tests/host/signed_in/member_trading.h"

#include "tests/host/signed_in/fictional_member.h"
#include "workspace/core/models/models.h"
#include "workspace/core/trading_quotes/trading_merge.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace velk::testing {

namespace {

std::string tradingText(const QString& value) { return value.toStdString(); }

std::string tradingIso(qint64 ms)
{
    // Formatted in UTC so that the text carries a Z and does not depend on the machine's time
    // zone: 1500 becomes 1970-01-01T00:00:01.500Z.
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs).toStdString();
}

constexpr double goldBid = 2351.40;
constexpr double goldSpread = 0.20;
const char* const goldSymbol = "XAUUSD";

// A gold price that drifts slowly with the clock, so the chart and the
// quotes agree and move a little between reads.
double goldAt(qint64 seconds)
{
    // Two sine waves swing the price at most 3.80 either way, so it stays between 2347.60 and
    // 2355.20. The same second gives the same price in a quote and in a candle.
    return goldBid + 3.0 * std::sin(double(seconds) / 1'800.0) + 0.8 * std::sin(double(seconds) / 170.0);
}

// 240 five-minute candles ending at the present.
Json goldCandles(qint64 now)
{
    Json candles = Json::array();
    const qint64 step = 300;
    // Integer division drops to the start of the current five-minute step: second 1000 gives 1000
    // / 300 * 300 = 900.
    const qint64 last = (now / 1000) / step * step;
    for (int i = 239; i >= 0; --i) {
        const qint64 start = last - i * step;
        const double open = goldAt(start);
        // The price at the end of the step is also the next candle's open, so the series has no
        // gaps.
        const double close = goldAt(start + step);
        // The wick reaches 0.60 to 0.90 beyond the body, which keeps the high above both open and
        // close; the low mirrors it below.
        const double high = std::max(open, close) + 0.6 + 0.3 * std::abs(std::sin(double(start)));
        const double low = std::min(open, close) - 0.6 - 0.3 * std::abs(std::cos(double(start)));
        candles.push_back(Json{{"time", start},
                               {"open", std::round(open * 100) / 100},
                               {"high", std::round(high * 100) / 100},
                               {"low", std::round(low * 100) / 100},
                               {"close", std::round(close * 100) / 100},
                               {"volume", 900 + (start / step) % 700},
                               {"complete", i > 0}});
    }
    return candles;
}

// The position the account starts with. Its profit is a fixed figure that agrees with goldBid:
// (2351.40 - 2346.10) * 0.01 lots * 100 = 5.30. It does not follow the moving quote.
Json goldPosition()
{
    return Json{{"ticket", tradingText(MemberTrading::positionTicket)},
                {"identifier", tradingText(MemberTrading::positionTicket)},
                {"symbol", goldSymbol},
                {"side", "buy"},
                {"volume", 0.01},
                {"openPrice", 2346.10},
                {"stopLoss", 0},
                {"takeProfit", 0},
                {"profit", 5.30},
                {"currency", "USD"}};
}

QString queryText(const RecordedRequest& request, const char* key)
{
    return request.queryValue(QString::fromLatin1(key));
}

} // namespace

// The caller has to keep the returned pointer for as long as the account should answer, because
// the handlers hold it only weakly. Once it is gone the trading routes reply 404, while the bot
// catalogue is still served.
std::shared_ptr<MemberTrading> MemberTrading::install(MemberService& service)
{
    auto trading = std::make_shared<MemberTrading>();
    trading->positions = Json::array({goldPosition()});
    std::weak_ptr<MemberTrading> weak = trading;

    service.answer("GET", QStringLiteral("/api/trading"), [weak](const RecordedRequest& request) {
        const std::shared_ptr<MemberTrading> state = weak.lock();
        if (!state) {
            return jsonReply(Json{{"error", "not found"}}, 404);
        }
        const qint64 now = MemberService::now();
        // The execution read carries the history without quote or positions, enough to learn what
        // became of an order whose submit got no answer.
        if (queryText(request, "mode") == QLatin1String("execution")) {
            return jsonReply(Json{{"login", tradingText(FictionalMember::readyLogin)},
                                  {"server", tradingText(FictionalMember::readyServer)},
                                  {"serverTime", now},
                                  {"history", state->history}});
        }
        return jsonReply(state->snapshot(now));
    });
    service.answer("POST", QStringLiteral("/api/trading"), [weak](const RecordedRequest& request) {
        const std::shared_ptr<MemberTrading> state = weak.lock();
        if (!state) {
            return jsonReply(Json{{"error", "not found"}}, 404);
        }
        // act() leaves this at 200 unless it refuses or loses the request. On any other value the
        // returned order is ignored and only an error text goes out.
        int status = 200;
        const Json order = state->act(models::decodeJson(request.body), MemberService::now(), status);
        if (status != 200) {
            return jsonReply(Json{{"error", status == 502 ? "Bad gateway" : "Unknown request."}}, status);
        }
        return jsonReply(Json{{"order", order}});
    });
    service.answer("GET", QStringLiteral("/api/broker-symbols"),
                   [](const RecordedRequest&) { return jsonReply(Json{{"mapped", goldSymbol}}); });
    service.answer("GET", QStringLiteral("/api/mobile/chart"), [](const RecordedRequest&) {
        return jsonReply(Json{{"quenzar", {{"ema", true}, {"length", 200}}},
                              {"tolvern", {{"signals", true}}},
                              {"strategy", {{"name", "Default"}}}});
    });
    service.answer("POST", QStringLiteral("/api/mobile/chart"), [](const RecordedRequest& request) {
        const Json body = models::decodeJson(request.body);
        const qint64 now = MemberService::now();
        // Instrument and timeframe are echoed back, with gold and M5 as defaults, but the candles
        // are the five-minute gold series whatever was asked for.
        return jsonReply(Json{{"instrument", body.value("instrument", Json("XAU_USD"))},
                              {"timeframe", body.value("timeframe", Json("M5"))},
                              {"receivedAt", now},
                              {"candles", goldCandles(now)},
                              {"overlays", Json::array()},
                              {"shapes", Json::array()},
                              {"e200", Json::array()}});
    });
    service.answer("GET", QStringLiteral("/api/workspace"), [](const RecordedRequest& request) {
        return jsonReply(Json{{"key", tradingText(queryText(request, "key"))}, {"revision", 1}});
    });
    service.answer("GET", QStringLiteral("/api/bots"), [weak](const RecordedRequest&) {
        const std::shared_ptr<MemberTrading> state = weak.lock();
        Json bots = memberBots(MemberService::now());
        // The catalogue is built anew for each read, so a test can switch emptyCatalogue at any
        // time and the next read shows it.
        if (state && state->emptyCatalogue) {
            bots["bots"] = Json::array();
        }
        return jsonReply(bots);
    });
    return trading;
}

// The full account view at one moment. act() takes its prices from here too, so an order planned
// at a given time uses the quote a read at that time would show.
Json MemberTrading::snapshot(qint64 now) const
{
    const double bid = std::round(goldAt(now / 1000) * 100) / 100;
    // Equity is the fixed balance plus the profit of the open positions: 10,005.30 with the
    // starting position alone. Closing a position drops its profit from equity and leaves the
    // balance as it was.
    double floating = 0;
    for (const Json& position : positions) {
        floating += position.value("profit", 0.0);
    }
    return Json{{"provider", "velk"},
                {"accountId", tradingText(FictionalMember::readyAccount)},
                {"login", tradingText(FictionalMember::readyLogin)},
                {"server", tradingText(FictionalMember::readyServer)},
                {"broker", tradingText(FictionalMember::broker)},
                {"generation", "g1"},
                {"serverTime", now},
                {"symbols", Json::array({goldSymbol})},
                {"account",
                 {{"balance", 10'000.0},
                  {"equity", 10'000.0 + floating},
                  {"freeMargin", 9'900.0},
                  {"currency", "USD"},
                  {"tradeAllowed", true},
                  {"investorMode", false}}},
                {trading::symbolTermsKey,
                 {{"symbol", goldSymbol},
                  {"point", 0.01},
                  {"tickSize", 0.01},
                  {"digits", 2},
                  {"minVolume", 0.01},
                  {"maxVolume", 100},
                  {"volumeStep", 0.01},
                  {"stopsLevel", 20}}},
                {"quote",
                 {{"symbol", goldSymbol},
                  {"bid", bid},
                  {"ask", std::round((bid + goldSpread) * 100) / 100},
                  {"time", tradingIso(now - 400)},
                  {"lossTickValue", 1.0},
                  {"profitTickValue", 1.0},
                  {"tickValueCurrency", "USD"}}},
                {"bookReady", true},
                {"bookError", ""},
                {"positions", positions},
                {"tradingAllowed", true},
                {"priceError", ""},
                {"manual",
                 {{"released", true},
                  {"ready", true},
                  {"enabled", true},
                  {"instantEnabled", false},
                  {"transport", "https"},
                  {"commandChannel", false}}},
                {"history", history},
                {"pendingOrders", Json::array()},
                {"pendingControls", 1},
                {"positionControls", 1},
                {"baskets", Json::array()},
                {"riskManager", {{"revision", 3}, {"policy", Json::object()}, {"enabled", false}}}};
}

Json MemberTrading::act(const Json& body, qint64 now, int& status)
{
    // Recorded before the action is looked at, so refused and lost requests are kept as well.
    orders.append(body);
    const std::string action = body.value("action", std::string());
    const Json id = body.value("id", Json(""));
    const Json snapshotNow = snapshot(now);
    const double bid = snapshotNow["quote"]["bid"].get<double>();
    const double ask = snapshotNow["quote"]["ask"].get<double>();
    if (action == "preview" || action == "quick") {
        const Json input = body.value("input", Json::object());
        const bool buy = input.value("side", std::string()) == "buy";
        const double stop = input.value("stop", 0.0);
        // Only the lots mode takes its size from the request; every other risk mode gets 0.01
        // lots.
        const double volume = input.value("riskMode", std::string()) == "lots" ? input.value("riskValue", 0.01) : 0.01;
        // A buy enters at the ask and a sell at the bid. Risk is distance * lots * 100, rounded to
        // cents: a buy at 2351.60 with a stop at 2341.60 and 0.01 lots risks 10.00. A stop of 0
        // means there is none, so the risk is marked unknown. Margin is one hundredth of the
        // position's value at the ask, here 23.52.
        Json order{{"id", id},
                   {"generation", "g1"},
                   {"status", action == "quick" ? "filled" : "preview"},
                   {"phase", action == "quick" ? "send" : "check"},
                   {"createdAt", now},
                   {"updatedAt", now},
                   {"expiresAt", now + 30'000},
                   {"input", input},
                   {"plan",
                    {{"volume", volume},
                     {"entry", buy ? ask : bid},
                     {"stop", stop},
                     {"target", input.value("target", 0.0)},
                     {"riskKnown", stop > 0},
                     {"risk", stop > 0 ? std::round(std::abs((buy ? ask : bid) - stop) * volume * 100 * 100) / 100 : 0.0},
                     {"margin", std::round(ask * volume * 100 / 100 * 100) / 100}}},
                   {"result", {{"message", action == "quick" ? "Filled by the broker." : "Review ready."}}}};
        // Previews are stored as well, because a later submit finds its order in the history by
        // id.
        history.push_back(order);
        if (action == "quick") {
            fill(order);
        }
        return order;
    }
    // Iterates by reference so that a submit changes the stored order itself, and the next read
    // shows its new state.
    for (Json& entry : history) {
        if (entry.value("id", Json()) != id) {
            continue;
        }
        if (action == "submit") {
            entry["updatedAt"] = now;
            // Loses one answer: the order stays in the history as submitted, no position opens,
            // and the caller gets a 502. The flag clears itself, so a second submit with the same
            // id finds the entry and fills it.
            if (loseNextSubmitAnswer) {
                loseNextSubmitAnswer = false;
                entry["status"] = "submitted";
                entry["phase"] = "send";
                entry["result"] = Json{{"message", "Sent to the broker."}};
                status = 502;
                return Json();
            }
            entry["status"] = "filled";
            entry["phase"] = "send";
            entry["result"] = Json{{"message", "Filled by the broker."}};
            fill(entry);
            return entry;
        }
    }
    if (action == "position-confirm") {
        const Json input = body.value("input", Json::object());
        // Tickets are compared as JSON values, so the text "5" does not match the number 5. A
        // request without a ticket gives null, which matches no position here.
        const Json ticket = input.value("position", Json::object()).value("ticket", Json());
        Json order{{"id", id}, {"generation", "g1"}, {"status", "applied"}, {"phase", "send"}, {"updatedAt", now}};
        if (input.value("action", std::string()) == "close") {
            Json kept = Json::array();
            for (const Json& position : positions) {
                if (position.value("ticket", Json()) != ticket) {
                    kept.push_back(position);
                }
            }
            positions = kept;
            order["status"] = "filled";
            order["result"] = Json{{"message", "Position closed by the broker."}};
        } else {
            // Both levels are written together, so a request that names only the stop sets the
            // target back to 0, meaning none.
            for (Json& position : positions) {
                if (position.value("ticket", Json()) == ticket) {
                    position["stopLoss"] = input.value("stop", 0.0);
                    position["takeProfit"] = input.value("target", 0.0);
                }
            }
            order["result"] = Json{{"message", "SL and TP updated by the broker."}};
        }
        history.push_back(order);
        return order;
    }
    // Reached by an action not handled above and by a submit whose id is not in the history.
    status = 409;
    return Json();
}

// Applies an executed order to the open positions. It leaves the history alone, so act() can pass
// a reference to an entry inside it.
void MemberTrading::fill(const Json& entry)
{
    const Json input = entry.value("input", Json::object());
    const std::string change = input.value("action", std::string());
    if (change == "close") {
        const Json ticket = input.value("position", Json::object()).value("ticket", Json());
        Json kept = Json::array();
        for (const Json& position : positions) {
            if (position.value("ticket", Json()) != ticket) {
                kept.push_back(position);
            }
        }
        positions = kept;
        return;
    }
    // Only an input with a side and no action opens a position; other changes leave the list as it
    // is.
    if (!change.empty() || !input.contains("side")) {
        return;
    }
    const Json plan = entry.value("plan", Json::object());
    const std::string ticket = std::to_string(_tickets++);
    // Volume, entry and levels come from the stored plan, so a submitted order opens at the price
    // its preview showed even if the quote has moved since. Profit starts at 0, which leaves
    // equity unchanged by the opening.
    positions.push_back(Json{{"ticket", ticket},
                             {"identifier", ticket},
                             {"symbol", goldSymbol},
                             {"side", input.value("side", std::string("buy"))},
                             {"volume", plan.value("volume", 0.01)},
                             {"openPrice", plan.value("entry", goldBid)},
                             {"stopLoss", plan.value("stop", 0.0)},
                             {"takeProfit", plan.value("target", 0.0)},
                             {"profit", 0.0},
                             {"currency", "USD"}});
}

} // namespace velk::testing
