#pragma once

// Which requests the workspace client sends, and how. Pure functions over the
// method, the path and the body.

#include "workspace/core/models/json.h"
#include "workspace/core/service/velk_api_error.h"

#include <QString>

#include <exception>
#include <optional>

namespace velk::workspace {

// True when the service accepts the method on the path from this client.
bool allowedRequest(const QString& method, const QString& path);
// Requests made without a session and without a Cookie.
bool signInRequest(const QString& method, const QString& path);
// Paths that carry the selected account's header and are dropped when the
// selected account changed while they were in flight.
bool accountScopedPath(const QString& path);
// Reads that get 60 s instead of 25 s for their head.
bool slowRead(const QString& method, const QString& path);
// Writes that neither count as a change of the member's data nor refresh the
// activity inbox (chat, academy, feed media, story views and likes).
bool quietWrite(const QString& method, const QString& path, const Json& body);
// Writes after which the activity inbox is not refreshed (its own writes and the fund).
bool writeSkipsActivityRefresh(const QString& path);
// The sentence refusing a risky action whose body is not exactly what the
// member reviewed, or nothing when it may be sent. A missing body is passed
// as an empty object.
std::optional<QString> riskyBodyRefusal(const QString& method, const QString& path, const Json& body,
                                        bool actionsAllowed);

// The VelkApiError a failure of sending or reading `path` becomes: a
// VelkApiError keeps its own sentence; time-outs, connection, secure-handshake,
// client and processing failures get theirs (conversation paths have their own).
VelkApiError requestFailure(std::exception_ptr failure, const QString& path);

} // namespace velk::workspace
