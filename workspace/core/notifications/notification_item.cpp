/*
 * Reads activity updates, held as JSON, for the inbox: filtering them, wording their lines and
 * deciding where one may lead. Nothing is stored between calls, and missing or odd fields fall
 * back to a default instead of failing. The route and account an update names are taken up only
 * after checks: the route against a text rule applied before and after decoding, the account
 * against the billing data.
 */
#include "workspace/core/notifications/notification_item.h"

#include "workspace/core/models/broker_time.h"

#include <QRegularExpression>
#include <QUrl>

namespace velk::workspace {

namespace {

const QString defaultNotificationRoute = QStringLiteral("/app/overview");
constexpr qsizetype maxNotificationRouteLength = 512;

// The rule for one form of a route, run by safeWorkspaceRoute() on the raw and the decoded text.
// Any ".." is refused, even inside a name such as "/app/a..b".
bool notificationRouteTextSafe(const QString& text)
{
    if (!text.startsWith(QLatin1String("/app/")) || text.contains(QLatin1String(".."))) {
        return false;
    }
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

} // namespace

// The position of each label must equal the value of its NotificationFilter entry, since the two
// functions below convert by index. Reordering one without the other would silently swap filters.
QStringList notificationFilterLabels()
{
    return {QStringLiteral("All"), QStringLiteral("Unread"), QStringLiteral("Needs attention")};
}

QString notificationFilterLabel(NotificationFilter filter)
{
    return notificationFilterLabels().at(int(filter));
}

// Matches the exact label, case included; "unread" gives none.
std::optional<NotificationFilter> notificationFilterFromLabel(const QString& label)
{
    const int index = int(notificationFilterLabels().indexOf(label));
    if (index < 0) {
        return std::nullopt;
    }
    return NotificationFilter(index);
}

// Compares optionals, so an update with revision 3 and no `read_revision` is unread. A read
// revision above the current one also counts as unread.
bool notificationUnread(const Json& item)
{
    return models::number(item, "revision") != models::number(item, "read_revision");
}

bool notificationNeedsAttention(const Json& item)
{
    const Json& state = models::field(item, "state");
    return models::isText(state, "warning") || models::isText(state, "error");
}

models::JsonList visibleNotifications(const models::JsonList& items, NotificationFilter filter)
{
    models::JsonList visible;
    for (const Json& item : items) {
        const bool shown = filter == NotificationFilter::all
            || (filter == NotificationFilter::unread && notificationUnread(item))
            || (filter == NotificationFilter::needsAttention && notificationNeedsAttention(item));
        if (shown) {
            visible.push_back(item);
        }
    }
    return visible;
}

QString notificationOrigin(const Json& item)
{
    const QString login = models::textValue(item, "login", QString());
    if (login.isEmpty()) {
        return QStringLiteral("Your workspace");
    }
    return QLatin1Char('#') + login + QStringLiteral(" · ") + models::textValue(item, "server", QString());
}

QString notificationDateLine(const Json& item)
{
    QDateTime time = models::cambodiaFromMillis(models::number(item, "updated_at").value_or(0));
    // The date parts of an invalid time would be meaningless, so the epoch stands in, as it does
    // for a missing `updated_at`.
    if (!time.isValid()) {
        time = models::cambodiaFromMillis(0);
    }
    const QDate day = time.date();
    const QTime clock = time.time();
    // Month and day carry no leading zeros: 7 March at 09:05 reads "3/7 · 09:05", then the hint.
    return QString::number(day.month()) + QLatin1Char('/') + QString::number(day.day()) + QStringLiteral(" · ")
        + models::_two(clock.hour()) + QLatin1Char(':') + models::_two(clock.minute())
        + QStringLiteral("  ·  View details");
}

// The length limit applies to the text as received, before any decoding work. "/app/%2e%2e/x"
// passes the first check but decodes to "/app/../x", which the second refuses.
bool safeWorkspaceRoute(const QString& href)
{
    if (href.size() > maxNotificationRouteLength || !notificationRouteTextSafe(href)) {
        return false;
    }
    // The shell decodes what it is handed: the decoded form must pass as well.
    return notificationRouteTextSafe(QUrl::fromPercentEncoding(href.toUtf8()));
}

// A refused `href` gives the default route instead of an error, so opening an update always has
// somewhere to go.
QString notificationRoute(const Json& item)
{
    const Json& href = models::field(item, "href");
    if (!href.is_string()) {
        return defaultNotificationRoute;
    }
    const QString text = models::qText(href.get<std::string>());
    return safeWorkspaceRoute(text) ? text : defaultNotificationRoute;
}

std::optional<QString> notificationAccount(const Json& item, const std::optional<Json>& billing)
{
    // Anchored so that the whole id must match, not a part of it; static so that the pattern is
    // built once.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[-A-Za-z0-9]{1,200}")));
    const Json& value = models::field(item, "account_id");
    // Until billing has been read there is no list to check the id against, so no account is
    // selected.
    if (!value.is_string() || !billing) {
        return std::nullopt;
    }
    const QString id = models::qText(value.get<std::string>());
    if (!pattern.match(id).hasMatch()) {
        return std::nullopt;
    }
    // A well-formed id is not enough: it must equal the id of a listed account, and entries whose
    // id is not text are passed over.
    for (const Json& account : models::objects(*billing, "accounts")) {
        const Json& accountId = models::field(account, "id");
        if (accountId.is_string() && models::qText(accountId.get<std::string>()) == id) {
            return id;
        }
    }
    return std::nullopt;
}

} // namespace velk::workspace
