#pragma once

// State of the Tessary signal-strategy bot as the workspace keeps it.

#include "workspace/core/models/json.h"

#include <QString>

namespace velk::platform {
class Clock;
}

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

// The pause has taken effect at `minRevision` or later: entries are off and
// not pending, the Bot confirmed that revision with entries off, and its last
// report ("lastSeen") is under 45 s old and at most 5 s ahead of `clock`.
bool tessaryPauseConfirmed(const Json& payload, qint64 minRevision, const platform::Clock& clock);

// The upper-case word that headers show: "CHECKING", "NEEDS ATTENTION",
// "CONFIRMING", "SET UP", "CONNECTING", "AUTO ON" or "PAUSED".
QString tessaryEntryLabel(const Json& payload);

// The sentence for the payload's "connectionState"; empty when there is
// nothing to say.
QString tessaryConnectionHelp(const Json& payload);

// The sentence for a Bot status code ("status.code"); a general one for any
// other value.
QString tessaryStatusText(const Json& code);

// `current` with one push of the Bot applied: its status only when it carries
// the current revision, its signal-test receipt only for the current revision
// and test. A push never creates a payload (an empty `current` stays empty),
// and the result went through mergeTessaryProgress.
Json applyTessaryPush(const Json& current, const Json& push);

} // namespace velk::workspace
