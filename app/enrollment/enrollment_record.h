#pragma once

// The member record that the enrolment gate and the registration onboarding
// read from the service's account reply, read leniently: an absent or
// malformed record counts as empty.

#include "workspace/core/models/json.h"

#include <QString>

namespace velk::workspace {
class VelkStore;
}

namespace velk::app {

// The store's resource that holds the account reply of the enrolment store.
inline const QString enrollmentAccountKey = QStringLiteral("tools:/api/account");
inline const QString enrollmentAccountPath = QStringLiteral("/api/account");

// The last account reply the store holds, or an empty object.
Json enrollmentReply(workspace::VelkStore& store);
// The reply's "member" object, or an empty object.
Json enrollmentMember(const Json& reply);
// The record's "status" text; empty when absent.
QString enrollmentStatus(const Json& record);
// A non-empty record whose "id" is not the text `memberId` (a number never is).
bool recordOfAnotherMember(const Json& record, const QString& memberId);
// Administrators and chat-team members skip the workspace's onboarding
// prompts: "role" "admin", or "chat_team" the number 1 or true (the text "1"
// does not count).
bool exemptFromOnboarding(const Json& record);

} // namespace velk::app
