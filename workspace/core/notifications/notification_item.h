#pragma once

// How the notifications inbox reads one activity update: whether it is unread,
// its origin and date lines, the filters, and where opening it may lead.
// Updates come from the service, so the route and the account an update names
// are checked before the workspace follows them.

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velk::workspace {

enum class NotificationFilter { all, unread, needsAttention };

// "All", "Unread", "Needs attention", in the order the inbox offers them.
QStringList notificationFilterLabels();
QString notificationFilterLabel(NotificationFilter filter);
std::optional<NotificationFilter> notificationFilterFromLabel(const QString& label);

// Unread when `revision` and `read_revision` differ, each read as a finite
// number or missing (two missing values are equal).
bool notificationUnread(const Json& item);
// `state` is "warning" or "error".
bool notificationNeedsAttention(const Json& item);
// The items the filter lets through, in their order.
models::JsonList visibleNotifications(const models::JsonList& items, NotificationFilter filter);

// "Your workspace" for an empty or missing `login`, else "#<login> · <server>".
QString notificationOrigin(const Json& item);
// "<M>/<D> · HH:MM  ·  View details" of `updated_at` in the broker day's
// UTC+7 (a missing or unusable time counts as the epoch).
QString notificationDateLine(const Json& item);

// The route an update may open: its `href` when that is a relative workspace
// path (starts with "/app/", no "..", no control characters, at most 512
// characters, also after percent-decoding), else "/app/overview".
QString notificationRoute(const Json& item);
bool safeWorkspaceRoute(const QString& href);

// The trading account an update asks to select: its `account_id` when that is
// 1 to 200 letters, digits and "-" and is the id of one of the accounts in the
// billing read's data (`accounts`); else none.
std::optional<QString> notificationAccount(const Json& item, const std::optional<Json>& billing);

} // namespace velk::workspace
