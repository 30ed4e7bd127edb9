#pragma once

// The three-step set-up progress of a hosted bot, as the set-up progress card
// draws it. Pure functions; none fails on any JSON.
//
// A progress description is an object with exactly these keys: "title",
// "detail" (texts), "completed" (0 to 3), "total" (3), "steps" (three step
// names), "complete", "working", "needsAttention" and "canInstall" (flags).

#include "workspace/core/models/json.h"

#include <QString>

namespace velk::workspace {

// The progress of a bot record (an element of the bots payload's
// "licenses"). The service's own "setup" object is taken as sent unless
// `compatibleReady` (the account already runs a compatible trading engine)
// and the record names no other installation on the account.
Json botSetupProgress(const Json& record, bool compatibleReady = false);

// The progress of another bot's installation entry on the account.
Json accountEngineProgress(const Json& installation);

// The installation error codes that only mean the service is still working.
bool botSetupWaiting(const QString& code);

// The detail sentence of a non-empty installation error code.
QString botSetupErrorDetail(const QString& code);

} // namespace velk::workspace
