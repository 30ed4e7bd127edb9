/*
 * Keeps one table that ties the account app's sections to their titles and workspace paths, and
 * looks up a path in it. familiarPath() searches the list that familiarPages() builds, so a
 * changed row reaches both at once.
 */
#include "app/familiar_ui/familiar_pages.h"

namespace velk::app {

QList<FamiliarPage> familiarPages()
{
    // The paths are not derived from the section names: `trade` opens "/app/bots" and `connection`
    // opens "/app/automation". Change a path only together with the code that compares it, such as
    // setupPathPageTitle() for accounts, automation and fund.
    return {
        {VelkSection::home, QStringLiteral("Quenzar Velk"), QStringLiteral("/app/overview")},
        {VelkSection::trade, QStringLiteral("Trade Manager"), QStringLiteral("/app/bots")},
        {VelkSection::features, QStringLiteral("All features"), QStringLiteral("/app/features")},
        {VelkSection::terminal, QStringLiteral("Terminal"), QStringLiteral("/app/terminal")},
        {VelkSection::strategy, QStringLiteral("Quenzar Strategy Velk"), QStringLiteral("/app/strategy")},
        {VelkSection::history, QStringLiteral("History"), QStringLiteral("/app/history")},
        {VelkSection::analytics, QStringLiteral("Analytics"), QStringLiteral("/app/analytics")},
        {VelkSection::calendar, QStringLiteral("P&L Calendar"), QStringLiteral("/app/calendar")},
        {VelkSection::smartCalendar, QStringLiteral("Smart Calendar"), QStringLiteral("/app/smart-calendar")},
        {VelkSection::journal, QStringLiteral("Journal"), QStringLiteral("/app/journal")},
        {VelkSection::positions, QStringLiteral("Positions"), QStringLiteral("/app/positions")},
        {VelkSection::accounts, QStringLiteral("Trading accounts"), QStringLiteral("/app/accounts")},
        {VelkSection::connection, QStringLiteral("MT5 Connection"), QStringLiteral("/app/automation")},
        {VelkSection::profile, QStringLiteral("My account"), QStringLiteral("/app/account")},
        {VelkSection::notifications, QStringLiteral("Notifications"), QStringLiteral("/app/notifications")},
        {VelkSection::updates, QStringLiteral("App updates"), QStringLiteral("/app/updates")},
        {VelkSection::fund, QStringLiteral("Private fund"), QStringLiteral("/app/fund")},
    };
}

QString familiarPath(VelkSection section)
{
    // The first row of a section wins, so a second row for the same section would never be found
    // here.
    for (const FamiliarPage& page : familiarPages()) {
        if (page.section == section) {
            return page.path;
        }
    }
    // A section missing from the table still gives a usable route, never an empty string.
    return QStringLiteral("/app/overview");
}

} // namespace velk::app
