#pragma once

// State of the Tessary signal-strategy bot as the workspace keeps it.

#include "workspace/core/models/json.h"

namespace velk::workspace {

// Rank of a signal test's state; a test never goes back to a lower rank.
// "checking" 0, "preview" 1, "submitted" 2, "expired" and "unknown" 3,
// "filled" and "rejected" 4, anything else -1.
int tessaryTestRank(const Json& state);

// The Tessary object to keep when a fresh reply arrives while `cached` is
// held. A reply of the same login and server with a lower integer revision is
// older than what is shown: the cached object stays. A reply of the same
// login, server and revision whose signal test (same "id") reports an earlier
// state than the cached test (or a cached test that already ended "filled" or
// "rejected") keeps the cached test, since test progress only moves forward.
// Otherwise the fresh object. Never fails.
Json mergeTessaryProgress(const Json& cached, const Json& fresh);

} // namespace velk::workspace
