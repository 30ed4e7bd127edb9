/*
 * Decides, from values alone, whether the set-up path replaces the workspace, what it offers and
 * how soon its state is read again. The host keeps the flags such as "left" and "shown" and passes
 * them in on each call, so the same arguments give the same answer. setupPathStands() leans on
 * anyAccountConnected() for the billing data; the other functions stand by themselves.
 */
#include "app/familiar/workspace_onboarding.h"

#include "workspace/core/models/icon_points.h"
#include "workspace/core/models/models.h"
#include "workspace/core/shell/velk_page.h"

#include <algorithm>
#include <cmath>

namespace velk::app {

QString accountSetupKey(const QString& accountId)
{
    return QStringLiteral("account-setup:") + accountId;
}

QString setupPathKey(const QString& accountId)
{
    return QStringLiteral("setup-path:") + accountId;
}

bool anyAccountConnected(const Json& billing)
{
    const Json& accounts = models::field(billing, "accounts");
    if (!accounts.is_array())
        return false;
    for (const Json& row : accounts) {
        const Json& connected = models::field(row, "connected");
        // Exactly the number 1 or true: "1", "true", 2 or 1.5 are not a
        // connection the service confirmed.
        if (connected.is_boolean() ? connected.get<bool>() : (connected.is_number() && connected == 1))
            return true;
    }
    return false;
}

bool setupPathStands(const std::optional<Json>& billing, bool left, bool preview, bool shown, bool exempt)
{
    // These three outrank `shown`, so a path that is already standing still goes away once the
    // member leaves it.
    if (left || preview || exempt)
        return false;
    if (shown)
        return true;
    // Before the first billing data the path stays down. A reply without an "accounts" array
    // counts as no connection, so there the path stands.
    if (!billing)
        return false;
    return !anyAccountConnected(*billing);
}

std::vector<SetupPathPage> setupPathPages(std::function<void()> onChat)
{
    std::vector<SetupPathPage> pages{
        {QStringLiteral("Terminal"), QStringLiteral("Charts, indicators, drawings and alerts"), icons::candlestickChart,
         QStringLiteral("/app/terminal"), {}},
        {QStringLiteral("Order flow"), QStringLiteral("Live order flow: stop zones, big trades, walls"),
         icons::activity, QStringLiteral("/app/order-flow"), {}},
        {QStringLiteral("Smart Calendar"), QStringLiteral("The news that moves your market"), icons::calendar,
         QStringLiteral("/app/smart-calendar"), {}},
        {QStringLiteral("Feed"), QStringLiteral("Traders’ posts and trades"), icons::newspaper,
         QStringLiteral("/app/feed"), {}},
    };
    // Chat has no route, so its row carries the opener in `onOpen` and no path.
    if (onChat)
        pages.push_back({QStringLiteral("Chat"), QStringLiteral("Members and the Quenzar Team"), icons::messageCircle,
                         std::nullopt, std::move(onChat)});
    return pages;
}

Json setupJourneyOf(const Json& reply)
{
    const Json& journey = models::field(reply, "journey");
    if (journey.is_object() && !journey.empty())
        return journey;
    return reply;
}

int setupPollSeconds(const Json& journey, bool pageOpen)
{
    // Clamped as a double first, so that a huge or negative value cannot
    // overflow the conversion.
    const double after = std::clamp(std::trunc(models::number(journey, "pollAfter").value_or(30)), 5.0, 60.0);
    // The value is whole and within 5 to 60 here: 2.9 is cut to 2 and raised to 5, 75 is lowered
    // to 60.
    const int seconds = int(after);
    if (pageOpen)
        return 30;
    const Json& state = models::field(journey, "state");
    // This only lengthens the wait: 12 becomes 30, while 45 stays 45.
    if (models::isText(state, "action_required") || models::isText(state, "needs_attention"))
        return std::max(seconds, 30);
    return seconds;
}

std::optional<QString> setupPathPageTitle(const QString& path)
{
    const QString part = workspace::workspacePathPart(path);
    if (part == u"/app/accounts")
        return QStringLiteral("Trading accounts");
    if (part == u"/app/automation")
        return QStringLiteral("MT5 Connection");
    if (part == u"/app/fund")
        return QStringLiteral("Private fund");
    return std::nullopt;
}

} // namespace velk::app
