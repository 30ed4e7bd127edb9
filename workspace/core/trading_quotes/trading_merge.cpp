/*
 * Folds stream frames into immutable trading snapshots. A merge copies the old snapshot, whose
 * entries share their values by pointer, replaces the entries that the frame changes and returns
 * the copy as a new shared snapshot, so holders of the old one see no change. Quote frames pass
 * identity, freshness and symbol checks first; execution frames branch off after the identity
 * check and rebuild the order history. There, each incoming order that is already known goes
 * through a set of rules that decide whether the update or the known order wins.
 */
#include "workspace/core/trading_quotes/trading_merge.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/trading_quotes/quote_time.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace velk::trading {

namespace {

using models::field;
using models::isText;
using models::sameJson;

// Lets the merges read a missing snapshot as an empty one; the static object keeps the returned
// reference valid.
const TradingSnapshot& base(const TradingSnapshotPtr& snapshot)
{
    static const TradingSnapshot empty;
    return snapshot ? *snapshot : empty;
}

const Json& nullJson()
{
    static const Json null;
    return null;
}


// The frame's value under `key`, or the snapshot's when the frame's is absent or null.
void takeOrKeep(TradingSnapshot& next, std::string_view key, const Json& frame, std::string_view frameKey)
{
    const Json& value = field(frame, frameKey);
    if (!value.is_null()) {
        next.set(key, value);
    }
}

// The known orders by id, looked up without copying text ids (the rule), each
// id with a mark for "the update names it". Numbers match by value, as
// sameJson compares them; an order without an id matches nothing.
class OrderIds {
public:
    struct Slot {
        // The first known order of the id.
        const Json* order = nullptr;
        // Set while the update is walked, then read when the remaining known orders are added.
        bool mentioned = false;
    };

    explicit OrderIds(std::size_t expected) { _texts.reserve(expected); }

    // The text keys are views into the orders' own id strings, and the slots point at the orders,
    // so the list passed in must stay alive and unchanged while this object is used.
    void add(const Json& order)
    {
        const Json& id = field(order, "id");
        if (id.is_string()) {
            _texts.emplace(id.get_ref<const std::string&>(), Slot{&order});
        } else if (std::optional<std::string> key = otherKey(id)) {
            _others.emplace(std::move(*key), Slot{&order});
        }
    }
    // The slot of the order's id, or none.
    Slot* find(const Json& order)
    {
        const Json& id = field(order, "id");
        if (id.is_string()) {
            const auto found = _texts.find(id.get_ref<const std::string&>());
            return found == _texts.end() ? nullptr : &found->second;
        }
        if (std::optional<std::string> key = otherKey(id)) {
            const auto found = _others.find(*key);
            return found == _others.end() ? nullptr : &found->second;
        }
        return nullptr;
    }

private:
    // The prefix keeps numbers apart from other JSON values: 5 and 5.0 both become "n5.000000",
    // while an array id [1] becomes "j[1]".
    static std::optional<std::string> otherKey(const Json& id)
    {
        if (const std::optional<double> number = models::number(id)) {
            return "n" + std::to_string(*number);
        }
        if (id.is_null()) {
            return std::nullopt;
        }
        return "j" + id.dump();
    }

    // emplace keeps the first order of an id.
    std::unordered_map<std::string_view, Slot> _texts;
    std::unordered_map<std::string, Slot> _others;
};

} // namespace

// --- Snapshot ------------------------------------------------------------------

TradingSnapshot::TradingSnapshot(const Json& map)
{
    if (!map.is_object()) {
        return;
    }
    _entries.reserve(map.size());
    for (auto it = map.begin(); it != map.end(); ++it) {
        _entries.push_back(Entry{it.key(), std::make_shared<const Json>(it.value())});
    }
}

// Values are moved out of the map instead of being deep-copied, which leaves the caller's map with
// emptied values.
TradingSnapshot::TradingSnapshot(Json&& map)
{
    if (!map.is_object()) {
        return;
    }
    _entries.reserve(map.size());
    for (auto& [key, value] : map.get_ref<Json::object_t&>()) {
        _entries.push_back(Entry{key, std::make_shared<const Json>(std::move(value))});
    }
}

// The reference points into the shared value, or at a static null for an unknown key. A stored
// null and a missing key look the same here; contains() tells them apart.
const Json& TradingSnapshot::value(std::string_view key) const
{
    for (const Entry& entry : _entries) {
        if (entry.key == key) {
            return *entry.value;
        }
    }
    return nullJson();
}

bool TradingSnapshot::contains(std::string_view key) const
{
    for (const Entry& entry : _entries) {
        if (entry.key == key) {
            return true;
        }
    }
    return false;
}

Json TradingSnapshot::toJson() const
{
    Json map = Json::object();
    auto& items = map.get_ref<Json::object_t&>();
    items.reserve(_entries.size());
    for (const Entry& entry : _entries) {
        // Appended without looking for the key, which is enough because set() replaces an existing
        // entry and never adds a second one.
        items.emplace_back(entry.key, *entry.value);
    }
    return map;
}

void TradingSnapshot::set(std::string_view key, Json value)
{
    set(key, std::make_shared<const Json>(std::move(value)));
}

void TradingSnapshot::set(std::string_view key, Value value)
{
    // An empty pointer becomes a JSON null, since value() and toJson() dereference each entry
    // unchecked.
    if (!value) {
        value = std::make_shared<const Json>();
    }
    for (Entry& entry : _entries) {
        if (entry.key == key) {
            // Only this snapshot's pointer changes; copies that share the former value keep it,
            // and the key keeps its place in the order.
            entry.value = std::move(value);
            return;
        }
    }
    _entries.push_back(Entry{std::string(key), std::move(value)});
}

// --- Merges --------------------------------------------------------------------

TradingNow TradingNow::current(const platform::Clock& device)
{
    // Two clocks are read because they serve different ends: service time judges the age of a
    // quote, device time stamps when the book was seen and stands in for a missing server time.
    return TradingNow{models::VelkTime::nowMillis(), device.nowMillis()};
}

// A frame that is refused gives back the very pointer that came in, so nothing is copied for it.
TradingSnapshotPtr mergeTradingQuote(const TradingSnapshotPtr& snapshot, const Json& frame, const TradingNow& now)
{
    const TradingSnapshot& old = base(snapshot);
    // Comes before the split by type because mergeTradingExecution() does not check the login or
    // server itself.
    if (!sameJson(field(frame, "login"), old.value("login")) || !sameJson(field(frame, "server"), old.value("server"))) {
        return snapshot;
    }
    if (isText(field(frame, "type"), "execution")) {
        return mergeTradingExecution(snapshot, field(frame, "execution"), now.deviceMillis, field(frame, "serverTime"));
    }

    const Json& market = field(frame, "market");
    const Json& quote = field(market, "quote");
    const Json& terms = field(market, symbolTermsKey);
    const Json& time = field(quote, "time");
    if (!time.is_string()) {
        return snapshot;
    }
    const std::optional<qint64> quoteMicros = parseQuoteTimeMicros(time.get_ref<const std::string&>());
    // The symbol check keeps a price from being stored beside the terms of another symbol.
    if (!quoteMicros || !quoteIsFresh(*quoteMicros, now.serviceMillis)
        || !sameJson(field(quote, "symbol"), field(terms, "symbol"))) {
        return snapshot;
    }

    TradingSnapshot next = old;
    takeOrKeep(next, "account", market, "account");
    next.set(symbolTermsKey, models::object(terms));
    next.set("quote", models::object(quote));
    takeOrKeep(next, "pendingOrders", market, "orders");
    takeOrKeep(next, "pendingControls", market, "pendingControls");
    takeOrKeep(next, "positionControls", market, "positionControls");
    const Json& positions = field(market, "positions");
    // Without a positions array the book and its flags stay as they were. An empty array is a real
    // answer: it clears the positions and marks the book ready.
    if (positions.is_array()) {
        Json list = Json::array();
        auto& items = list.get_ref<Json::array_t&>();
        items.reserve(positions.size());
        for (const Json& position : positions) {
            if (!position.is_object()) {
                continue;
            }
            // Copied member by member into room for the two added keys, so
            // that adding them never moves the copy again.
            Json& copy = items.emplace_back(Json::object());
            auto& members = copy.get_ref<Json::object_t&>();
            members.reserve(position.size() + 2);
            for (auto it = position.begin(); it != position.end(); ++it) {
                members.emplace_back(it.key(), it.value());
            }
            // Replaces an id or type the position already had; ticket and side stay as well. A
            // position with ticket 42 and side "buy" gets id 42 and POSITION_TYPE_BUY.
            copy["id"] = field(position, "ticket");
            copy["type"] = isText(field(position, "side"), "buy") ? "POSITION_TYPE_BUY" : "POSITION_TYPE_SELL";
        }
        next.set("positions", std::move(list));
        next.set("bookReady", true);
        next.set("bookError", "");
        next.set("chartBookObservedAt", now.deviceMillis);
    }
    next.set("priceError", "");
    next.set("serverTime", field(frame, "serverTime"));
    // Starts from the old object so that members set by execution updates survive. Unlike the
    // entries kept above, ready and transport become null when the frame lacks them.
    Json manual = models::object(old.value("manual"));
    manual["ready"] = field(frame, "ready");
    manual["transport"] = field(frame, "transport");
    next.set("manual", std::move(manual));
    return std::make_shared<const TradingSnapshot>(std::move(next));
}

// Puts the update's orders first, in their own order, then the known ones it does not name, up to
// maxTradingHistory. With A, B, C known and an update of C and D, the result is C, D, A, B, where
// C is whichever version advanceTradingOrder() picks.
TradingSnapshotPtr mergeTradingExecution(const TradingSnapshotPtr& snapshot, const Json& payload,
                                         qint64 deviceMillis, const Json& serverTime)
{
    const TradingSnapshot& old = base(snapshot);
    const Json& known = old.value("history");
    const Json& incoming = field(payload, "history");
    const std::size_t knownCount = known.is_array() ? known.size() : 0;
    const std::size_t incomingCount = incoming.is_array() ? incoming.size() : 0;

    OrderIds knownIds(knownCount);
    if (known.is_array()) {
        for (const Json& order : known) {
            if (order.is_object()) {
                knownIds.add(order);
            }
        }
    }

    Json history = Json::array();
    auto& orders = history.get_ref<Json::array_t&>();
    orders.reserve(std::min(incomingCount + knownCount, maxTradingHistory));
    if (incoming.is_array()) {
        for (const Json& order : incoming) {
            // Once the history is full nothing else gets in, so what the rest
            // of the update names no longer matters.
            if (orders.size() >= maxTradingHistory) {
                break;
            }
            if (!order.is_object()) {
                continue;
            }
            // Not a conditional expression: mixing the result with a const
            // order would make it a const value and cost a second copy.
            if (OrderIds::Slot* slot = knownIds.find(order)) {
                // Marked even if the known version wins below, because that version is placed here
                // and the second pass must not add it again.
                slot->mentioned = true;
                orders.push_back(advanceTradingOrder(*slot->order, order));
            } else {
                orders.push_back(order);
            }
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
            // Also a later known order of a named id stays out.
            const OrderIds::Slot* slot = knownIds.find(order);
            // An order without an id has no slot, so it is carried over.
            if (!slot || !slot->mentioned) {
                orders.push_back(order);
            }
        }
    }

    TradingSnapshot next = old;
    next.set("history", std::move(history));
    takeOrKeep(next, "baskets", payload, "baskets");
    const Json& risk = field(payload, "riskManager");
    if (risk.is_object()) {
        // Merged one level deep: {"a":1,"b":2} updated with {"b":3} gives {"a":1,"b":3}, but a
        // nested object is replaced whole.
        Json merged = models::object(old.value("riskManager"));
        for (auto it = risk.begin(); it != risk.end(); ++it) {
            merged[it.key()] = it.value();
        }
        next.set("riskManager", std::move(merged));
    }
    Json manual = models::object(old.value("manual"));
    const Json& manualUpdate = field(payload, "manual");
    if (manualUpdate.is_object()) {
        for (auto it = manualUpdate.begin(); it != manualUpdate.end(); ++it) {
            manual[it.key()] = it.value();
        }
    }
    next.set("manual", std::move(manual));
    next.set("serverTime", serverTime.is_null() ? Json(deviceMillis) : serverTime);
    return std::make_shared<const TradingSnapshot>(std::move(next));
}

// These statuses are end points for advanceTradingOrder(), and "partial" is one of them. A status
// that is not text is not final.
bool isFinalTradingStatus(const Json& status)
{
    if (!status.is_string()) {
        return false;
    }
    const auto& text = status.get_ref<const std::string&>();
    return text == "filled" || text == "partial" || text == "placed" || text == "applied" || text == "rejected";
}

// Picks one of two versions of an order. Each test below can only refuse the update, and an update
// that passes them all replaces the order whole: members it lacks are not filled in from the
// current one, apart from the request time at the end.
Json advanceTradingOrder(const Json& current, const Json& update)
{
    if (!update.is_object() || update.empty()) {
        return current;
    }
    if (!sameJson(field(update, "id"), field(current, "id"))) {
        return current;
    }
    const Json& generation = field(current, "generation");
    // A known order without a generation accepts an update of any generation; once it has one, the
    // update must carry the same.
    if (!generation.is_null() && !sameJson(field(update, "generation"), generation)) {
        return current;
    }
    // A missing time counts as 0 and a tie goes on to the next tests: against 200, an update at
    // 150 or without a time is refused, one at 200 is not.
    if (models::number(update, "updatedAt").value_or(0) < models::number(current, "updatedAt").value_or(0)) {
        return current;
    }
    const Json& status = field(current, "status");
    const Json& nextStatus = field(update, "status");
    // The same final status may come again and bring newer details, but "filled" cannot turn into
    // "rejected".
    if (isFinalTradingStatus(status) && !sameJson(nextStatus, status)) {
        return current;
    }
    // Only a final status resolves "unknown", so even a repeated "unknown" leaves the order as it
    // is.
    if (isText(status, "unknown") && !isFinalTradingStatus(nextStatus)) {
        return current;
    }
    const Json& phase = field(current, "phase");
    const Json& nextPhase = field(update, "phase");
    // The send phase is never left, whatever status the update brings; an update without a phase
    // is refused too.
    if (isText(phase, "send") && !isText(nextPhase, "send")) {
        return current;
    }
    if (isText(status, "submitted") && isText(nextStatus, "preview")) {
        return current;
    }
    // Within one phase "checking" comes before "preview", so this would be a step back. With a
    // different phase it is let through.
    if (isText(status, "preview") && isText(nextStatus, "checking") && sameJson(phase, nextPhase)) {
        return current;
    }
    const Json& request = field(field(current, "timing"), "request");
    if (request.is_null()) {
        return update;
    }
    Json winner = update;
    Json& timing = winner["timing"];
    if (!timing.is_object()) {
        timing = Json::object();
    }
    // The current request value wins over one in the update. Current timing {"request":10} and
    // update timing {"reply":25} give {"reply":25,"request":10}.
    timing["request"] = request;
    return winner;
}

} // namespace velk::trading
