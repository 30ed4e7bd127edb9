#pragma once

// Bringing a trading snapshot (the JSON map of the last /api/trading read) up
// to date from trading-stream frames instead of reading again. The merges are
// pure: they never change their inputs and may run on any thread.

#include "workspace/core/models/json.h"

#include <QtGlobal>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velk::platform {
class Clock;
}

namespace velk::trading {

// The service names a symbol's trading terms (digits, point, volume step,
// stops level) under this key of its trading payload; the key is the
// service's and is written only here.
inline constexpr char symbolTermsKey[] = "spec";

// The trading snapshot: a JSON map whose top-level values are shared and
// never changed in place. A merge copies only the key list and the values it
// replaces, so a quote tick does not copy the order history and a history
// update does not copy the book.
class TradingSnapshot {
public:
    using Value = std::shared_ptr<const Json>;
    struct Entry {
        std::string key;
        Value value;
    };

    TradingSnapshot() = default;
    // The map's keys in their order; anything but a map reads as an empty map.
    explicit TradingSnapshot(const Json& map);
    explicit TradingSnapshot(Json&& map);

    // The value under `key`, or a null value when there is none.
    const Json& value(std::string_view key) const;
    const Json& operator[](std::string_view key) const { return value(key); }
    bool contains(std::string_view key) const;
    const std::vector<Entry>& entries() const { return _entries; }
    // The whole map as one JSON value (a deep copy).
    Json toJson() const;

    // Sets `key`, in its place when it exists, else at the end. For building a
    // snapshot before it is shared.
    void set(std::string_view key, Json value);
    void set(std::string_view key, Value value);

private:
    std::vector<Entry> _entries;
};

// Shared and immutable: a merge that takes nothing from a frame gives back the
// very same pointer, which is how callers tell that nothing changed.
using TradingSnapshotPtr = std::shared_ptr<const TradingSnapshot>;

// The two clocks a merge reads: the service-corrected time that decides
// whether a quote is fresh, and the device time stamped into the snapshot.
struct TradingNow {
    qint64 serviceMillis = 0;
    qint64 deviceMillis = 0;

    // The workspace's corrected clock (VelkTime) and the device clock.
    static TradingNow current(const platform::Clock& device);
};

// The most orders a snapshot's history keeps.
inline constexpr std::size_t maxTradingHistory = 256;

// Applies one stream frame. Gives `snapshot` itself when the frame belongs to
// another login or server, or is a quote whose time does not parse, lies more
// than 15,000 ms from `now.serviceMillis`, or whose symbol differs from the
// frame's instrument symbol. An execution frame goes through mergeTradingExecution
// with the frame's serverTime. A null snapshot reads as an empty map.
TradingSnapshotPtr mergeTradingQuote(const TradingSnapshotPtr& snapshot, const Json& frame, const TradingNow& now);

// Applies an execution payload (history, baskets, riskManager, manual) and
// always gives a new snapshot. `serverTime` null means none was given: the
// snapshot then carries `deviceMillis`.
TradingSnapshotPtr mergeTradingExecution(const TradingSnapshotPtr& snapshot, const Json& payload,
                                         qint64 deviceMillis, const Json& serverTime = Json());

// True for the statuses of an order that has its broker result: "filled",
// "partial", "placed", "applied" and "rejected".
bool isFinalTradingStatus(const Json& status);

// The version of one order to keep when `update` arrives for `current`: the
// current order unchanged when the update is empty, names another order or
// engine generation, is older, or would move the order backwards (away from a
// final status, out of "unknown" to anything but a final status, out of the
// send phase, from submitted back to preview, from preview to checking in the
// same phase); otherwise the update, carrying over the current order's
// client `timing.request`.
Json advanceTradingOrder(const Json& current, const Json& update);

} // namespace velk::trading
