/*
 * Translates between page kinds, section indexes, paths and titles with two fixed tables. The
 * first eight VelkPage values and sectionPaths() share one order, so an index can be cast to a
 * page and also used to pick a path; reordering one alone would pair pages with the wrong paths.
 * Index lookups fall back to the first section when out of range, while lookups by page or path
 * return none and leave the choice to the caller.
 */
#include "workspace/core/shell/velk_page.h"

#include <QRegularExpression>
#include <QUrl>

#include <array>

namespace velk::workspace {

namespace {

struct TitleRow {
    const char* path;
    const char* title;
};

// Keep the count equal to the rows: a larger count compiles and leaves entries with null pointers.
constexpr std::array<TitleRow, 13> kExtraTitles{{
    {"/app/feed", "Quenzar Feed"},
    {"/app/fund", "Private fund"},
    {"/app/academy", "Academy"},
    {"/app/affiliates", "Affiliates"},
    {"/app/scale-up", "Scale Up"},
    {"/app/calendar", "P&L Calendar"},
    {"/app/smart-calendar", "Smart Calendar"},
    {"/app/journal", "Journal"},
    {"/app/accounts", "Trading Accounts"},
    {"/app/automation", "MT5 Connection"},
    {"/app/account", "My Account"},
    {"/app/notifications", "Notifications"},
    {"/app/updates", "App updates"},
}};

} // namespace

QString velkPageName(VelkPage page)
{
    switch (page) {
    case VelkPage::dashboard: return QStringLiteral("dashboard");
    case VelkPage::positions: return QStringLiteral("positions");
    case VelkPage::history: return QStringLiteral("history");
    case VelkPage::analytics: return QStringLiteral("analytics");
    case VelkPage::bots: return QStringLiteral("bots");
    case VelkPage::terminal: return QStringLiteral("terminal");
    case VelkPage::strategy: return QStringLiteral("strategy");
    case VelkPage::more: return QStringLiteral("more");
    case VelkPage::accounts: return QStringLiteral("accounts");
    case VelkPage::calendar: return QStringLiteral("calendar");
    case VelkPage::journal: return QStringLiteral("journal");
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new kind has no name.
    return QString();
}

QString velkPageText(VelkPage page) { return QStringLiteral("VelkPage.") + velkPageName(page); }

std::optional<int> sectionIndexOf(VelkPage page)
{
    // Relies on the sections coming first in the enum: more is 7 and has a section, accounts is 8
    // and gives none.
    const int index = int(page);
    if (index >= 0 && index < sectionCount)
        return index;
    return std::nullopt;
}

VelkPage sectionPage(int index)
{
    return index >= 0 && index < sectionCount ? VelkPage(index) : VelkPage::dashboard;
}

const QStringList& sectionPaths()
{
    static const QStringList paths{
        QStringLiteral("/app/overview"), QStringLiteral("/app/positions"), QStringLiteral("/app/history"),
        QStringLiteral("/app/analytics"), QStringLiteral("/app/bots"),     QStringLiteral("/app/terminal"),
        QStringLiteral("/app/strategy"), QStringLiteral("/app/features"),
    };
    return paths;
}

QString sectionPath(int index)
{
    return index >= 0 && index < sectionCount ? sectionPaths().at(index) : sectionPaths().first();
}

std::optional<int> sectionIndexOfPath(const QString& path)
{
    // A whole, case-sensitive match: "/app/bots?bot=a" and "/app/bots/" both find none.
    const qsizetype index = sectionPaths().indexOf(path);
    if (index < 0)
        return std::nullopt;
    return int(index);
}

QString workspacePathPart(const QString& path)
{
    return QUrl(path).path();
}

QString extraPageTitle(const QString& path)
{
    const QString part = workspacePathPart(path);
    for (const TitleRow& row : kExtraTitles) {
        if (part == QLatin1String(row.path))
            return QString::fromUtf8(row.title);
    }
    return QStringLiteral("Quenzar Velk");
}

bool acceptableBotId(const QString& id)
{
    // Anchored so that the whole id has to match, not just a part of it. An empty id, as from a
    // missing query item, is refused.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9-]{1,100}")));
    return pattern.match(id).hasMatch();
}

} // namespace velk::workspace
