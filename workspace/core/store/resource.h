#pragma once

// One cached server read of the workspace store. The store keeps every
// resource in a shared_ptr; a view that shows one holds the pointer too, so a
// resource that the store drops while it is on screen stays valid for that
// view. Plain data: the store announces changes, not the resource.

#include "workspace/core/models/json.h"
#include "workspace/core/service/velk_api_error.h"

#include <QDateTime>

#include <chrono>
#include <optional>

namespace velk::workspace {

struct Resource {
    // The last good reply (a JSON object), or none.
    std::optional<Json> data;
    // The failure of the last read, or a soft note on stale data; none after a
    // successful read.
    std::optional<VelkApiError> error;
    // A read of this key is running.
    bool loading = false;
    // The data must be read again at the next load.
    bool stale = false;
    // Bumped by every read; only the read holding the latest ticket ends loading.
    qint64 loadTicket = 0;
    // When the data was last read successfully (local time), or none.
    std::optional<QDateTime> fetchedAt;
    // How many on-screen views show this resource; above 0 it is not evicted.
    int retainedViews = 0;

    // True when stale, never fetched, or fetched at least `maxAge` before `now`.
    bool needsRefresh(std::chrono::milliseconds maxAge, const QDateTime& now) const;
    // Counts one more view and returns the count before.
    int retainView();
    // Counts one view less, never below 0.
    void releaseView();
};

} // namespace velk::workspace
