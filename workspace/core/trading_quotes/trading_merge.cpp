#include "workspace/core/trading_quotes/trading_merge.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/trading_quotes/quote_time.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace velk::trading {

namespace {

using models::field;
using models::sameJson;

const Json& emptyMap()
{
    static const Json empty = Json::object();
    return empty;
}

const Json& base(const TradingSnapshot& snapshot)
{
    return snapshot && snapshot->is_object() ? *snapshot : emptyMap();
}

bool isText(const Json& value, std::string_view text)
{
    return value.is_string() && value.get_ref<const std::string&>() == text;
}

bool isFinalStatus(const Json& status)
{
    if (!status.is_string()) {
        return false;
    }
    const auto& text = status.get_ref<const std::string&>();
    return text == "filled" || text == "partial" || text == "placed" || text == "applied" || text == "rejected";
}

// The value of `key` in `frame`, or `fallback` when it is absent or null.
const Json& orElse(const Json& frame, std::string_view key, const Json& fallback)
{
    const Json& value = field(frame, key);
    return value.is_null() ? fallback : value;
}

// A copy of an object without the values of `skipped` keys: the keys keep
// their places (as null) so that writing them afterwards keeps the order.
// Saves deep copies of the large values a merge replaces anyway.
Json copyWithout(const Json& source, std::initializer_list<std::string_view> skipped)
{
    Json copy = Json::object();
    auto& items = copy.get_ref<Json::object_t&>();
    items.reserve(source.size());
    for (auto it = source.begin(); it != source.end(); ++it) {
        bool skip = false;
        for (const std::string_view key : skipped) {
            if (it.key() == key) {
                skip = true;
                break;
            }
        }
        items.emplace_back(it.key(), skip ? Json() : it.value());
    }
    return copy;
}

// An order's id as a lookup key; none for an order without one. Equal
// numbers of either kind give the same key, as sameJson compares them.
std::optional<std::string> idKey(const Json& order)
{
    const Json& id = field(order, "id");
    if (id.is_string()) {
        return "s" + id.get_ref<const std::string&>();
    }
    if (const std::optional<double> number = models::number(id)) {
        return "n" + std::to_string(*number);
    }
    if (id.is_null()) {
        return std::nullopt;
    }
    return "j" + id.dump();
}

} // namespace

TradingNow TradingNow::current(const platform::Clock& device)
{
    return TradingNow{models::VelkTime::nowMillis(), device.nowMillis()};
}

TradingSnapshot mergeTradingQuote(const TradingSnapshot& snapshot, const Json& frame, const TradingNow& now)
{
    const Json& old = base(snapshot);
    if (!sameJson(field(frame, "login"), field(old, "login")) || !sameJson(field(frame, "server"), field(old, "server"))) {
        return snapshot;
    }
    if (isText(field(frame, "type"), "execution")) {
        return mergeTradingExecution(snapshot, field(frame, "execution"), now.deviceMillis, field(frame, "serverTime"));
    }

    const Json& market = field(frame, "market");
    const Json& quote = field(market, "quote");
    const Json& spec = field(market, "spec");
    const Json& time = field(quote, "time");
    if (!time.is_string()) {
        return snapshot;
    }
    const std::optional<qint64> quoteMicros = parseQuoteTimeMicros(time.get_ref<const std::string&>());
    if (!quoteMicros || !quoteIsFresh(*quoteMicros, now.serviceMillis)
        || !sameJson(field(quote, "symbol"), field(spec, "symbol"))) {
        return snapshot;
    }

    const Json& positions = field(market, "positions");
    const bool bookSeen = positions.is_array();
    Json next = bookSeen ? copyWithout(old, {"account", "spec", "quote", "pendingOrders", "pendingControls",
                                             "positionControls", "positions", "manual"})
                         : copyWithout(old, {"account", "spec", "quote", "pendingOrders", "pendingControls",
                                             "positionControls", "manual"});
    next["account"] = orElse(market, "account", field(old, "account"));
    next["spec"] = models::object(spec);
    next["quote"] = models::object(quote);
    next["pendingOrders"] = orElse(market, "orders", field(old, "pendingOrders"));
    next["pendingControls"] = orElse(market, "pendingControls", field(old, "pendingControls"));
    next["positionControls"] = orElse(market, "positionControls", field(old, "positionControls"));
    if (bookSeen) {
        Json list = Json::array();
        auto& items = list.get_ref<Json::array_t&>();
        items.reserve(positions.size());
        for (const Json& position : positions) {
            if (!position.is_object()) {
                continue;
            }
            Json copy = position;
            copy["id"] = field(position, "ticket");
            copy["type"] = isText(field(position, "side"), "buy") ? "POSITION_TYPE_BUY" : "POSITION_TYPE_SELL";
            items.push_back(std::move(copy));
        }
        next["positions"] = std::move(list);
        next["bookReady"] = true;
        next["bookError"] = "";
        next["chartBookObservedAt"] = now.deviceMillis;
    }
    next["priceError"] = "";
    next["serverTime"] = field(frame, "serverTime");
    Json manual = models::object(old, "manual");
    manual["ready"] = field(frame, "ready");
    manual["transport"] = field(frame, "transport");
    next["manual"] = std::move(manual);
    return std::make_shared<const Json>(std::move(next));
}

TradingSnapshot mergeTradingExecution(const TradingSnapshot& snapshot, const Json& payload, qint64 deviceMillis,
                                      const Json& serverTime)
{
    const Json& old = base(snapshot);
    const Json& known = field(old, "history");

    // The first known order of each id.
    std::unordered_map<std::string, const Json*> knownById;
    if (known.is_array()) {
        knownById.reserve(known.size());
        for (const Json& order : known) {
            if (!order.is_object()) {
                continue;
            }
            if (std::optional<std::string> key = idKey(order)) {
                knownById.emplace(std::move(*key), &order);
            }
        }
    }

    Json history = Json::array();
    auto& orders = history.get_ref<Json::array_t&>();
    std::unordered_map<std::string, bool> mentioned;
    const Json& incoming = field(payload, "history");
    if (incoming.is_array()) {
        orders.reserve(std::min(incoming.size() + known.size(), maxTradingHistory));
        mentioned.reserve(incoming.size());
        for (const Json& order : incoming) {
            if (!order.is_object()) {
                continue;
            }
            const std::optional<std::string> key = idKey(order);
            if (key) {
                mentioned.emplace(*key, true);
            }
            if (orders.size() >= maxTradingHistory) {
                continue; // still noted as mentioned: a cut order must not come back in its old version
            }
            const auto found = key ? knownById.find(*key) : knownById.end();
            orders.push_back(found != knownById.end() ? advanceTradingOrder(*found->second, order) : order);
        }
    }
    if (known.is_array()) {
        for (const Json& order : known) {
            if (orders.size() >= maxTradingHistory) {
                break;
            }
            if (!order.is_object()) {
                continue;
            }
            const std::optional<std::string> key = idKey(order);
            if (!key || !mentioned.count(*key)) {
                orders.push_back(order);
            }
        }
    }

    Json next = copyWithout(old, {"history", "baskets", "manual"});
    next["history"] = std::move(history);
    next["baskets"] = orElse(payload, "baskets", field(old, "baskets"));
    const Json& risk = field(payload, "riskManager");
    if (risk.is_object()) {
        Json merged = models::object(old, "riskManager");
        for (auto it = risk.begin(); it != risk.end(); ++it) {
            merged[it.key()] = it.value();
        }
        next["riskManager"] = std::move(merged);
    }
    Json manual = models::object(old, "manual");
    const Json& manualUpdate = field(payload, "manual");
    if (manualUpdate.is_object()) {
        for (auto it = manualUpdate.begin(); it != manualUpdate.end(); ++it) {
            manual[it.key()] = it.value();
        }
    }
    next["manual"] = std::move(manual);
    next["serverTime"] = serverTime.is_null() ? Json(deviceMillis) : serverTime;
    return std::make_shared<const Json>(std::move(next));
}

Json advanceTradingOrder(const Json& current, const Json& update)
{
    if (!update.is_object() || update.empty()) {
        return current;
    }
    if (!sameJson(field(update, "id"), field(current, "id"))) {
        return current;
    }
    const Json& generation = field(current, "generation");
    if (!generation.is_null() && !sameJson(field(update, "generation"), generation)) {
        return current;
    }
    if (models::number(update, "updatedAt").value_or(0) < models::number(current, "updatedAt").value_or(0)) {
        return current;
    }
    const Json& status = field(current, "status");
    const Json& nextStatus = field(update, "status");
    if (isFinalStatus(status) && !sameJson(nextStatus, status)) {
        return current;
    }
    if (isText(status, "unknown") && !isFinalStatus(nextStatus)) {
        return current;
    }
    const Json& phase = field(current, "phase");
    const Json& nextPhase = field(update, "phase");
    if (isText(phase, "send") && !isText(nextPhase, "send")) {
        return current;
    }
    if (isText(status, "submitted") && isText(nextStatus, "preview")) {
        return current;
    }
    if (isText(status, "preview") && isText(nextStatus, "checking") && sameJson(phase, nextPhase)) {
        return current;
    }
    const Json& request = field(field(current, "timing"), "request");
    if (request.is_null()) {
        return update;
    }
    Json winner = update;
    Json timing = models::object(update, "timing");
    timing["request"] = request;
    winner["timing"] = std::move(timing);
    return winner;
}

} // namespace velk::trading
