/*
 * Gives the account app's sections their names, their text form and their look as navigation
 * entries. One constant array is the base for listing the sections and for turning a name back
 * into a section, while the names and the looks come from switches over the enum. A new section
 * therefore needs its place in the array and in both switches. Nothing here keeps state, so the
 * order of calls does not matter.
 */
#include "app/frame/velk_section.h"

#include "workspace/ui/theme/icons.h"

#include <array>

namespace velk::app {

namespace {

// The order repeats the enum's declaration, which allVelkSections() promises. The size is written
// out: with 17 raised to 18 and no new element, the last slot would silently be a second home, the
// enum's zero value.
constexpr std::array<VelkSection, 17> sections{
    VelkSection::home,       VelkSection::trade,     VelkSection::features,      VelkSection::terminal,
    VelkSection::strategy,   VelkSection::history,   VelkSection::analytics,     VelkSection::calendar,
    VelkSection::smartCalendar, VelkSection::journal, VelkSection::positions,    VelkSection::accounts,
    VelkSection::connection, VelkSection::profile,   VelkSection::notifications, VelkSection::updates,
    VelkSection::fund,
};

// Glyphs of the bundled icon font that the shared list does not name.
namespace glyph {
constexpr char32_t list = 0xE106;
constexpr char32_t history = 0xE1F5;
constexpr char32_t calendarRange = 0xE2BD;
constexpr char32_t monitorDown = 0xE421;
constexpr char32_t circleUser = 0xE461;
} // namespace glyph

} // namespace

// The span points into the constant array above, so it stays valid for the whole run and callers
// may keep it.
std::span<const VelkSection> allVelkSections() { return sections; }

QString velkSectionName(VelkSection section)
{
    // There is no default case, so that a compiler with switch warnings on can point at a section
    // added without a name. The return below the switch is reached only by a value outside the
    // enum.
    switch (section) {
    case VelkSection::home: return QStringLiteral("home");
    case VelkSection::trade: return QStringLiteral("trade");
    case VelkSection::features: return QStringLiteral("features");
    case VelkSection::terminal: return QStringLiteral("terminal");
    case VelkSection::strategy: return QStringLiteral("strategy");
    case VelkSection::history: return QStringLiteral("history");
    case VelkSection::analytics: return QStringLiteral("analytics");
    case VelkSection::calendar: return QStringLiteral("calendar");
    case VelkSection::smartCalendar: return QStringLiteral("smartCalendar");
    case VelkSection::journal: return QStringLiteral("journal");
    case VelkSection::positions: return QStringLiteral("positions");
    case VelkSection::accounts: return QStringLiteral("accounts");
    case VelkSection::connection: return QStringLiteral("connection");
    case VelkSection::profile: return QStringLiteral("profile");
    case VelkSection::notifications: return QStringLiteral("notifications");
    case VelkSection::updates: return QStringLiteral("updates");
    case VelkSection::fund: return QStringLiteral("fund");
    }
    return {};
}

QString velkSectionText(VelkSection section) { return QStringLiteral("VelkSection.") + velkSectionName(section); }

std::optional<VelkSection> velkSectionFromName(const QString& name)
{
    // Searches by asking velkSectionName() for each section, so the two directions cannot drift
    // apart. The match is exact and case-sensitive: "trade" is found, while "Trade" and the text
    // form "VelkSection.trade" give none.
    for (VelkSection section : sections) {
        if (velkSectionName(section) == name)
            return section;
    }
    return std::nullopt;
}

std::optional<VelkSectionLook> velkSectionLook(VelkSection section, bool desktop, bool withNavigation)
{
    namespace icons = ui::icons;
    switch (section) {
    case VelkSection::home:
        return VelkSectionLook{desktop ? QStringLiteral("Dashboard") : QStringLiteral("Home"), icons::layoutGrid};
    case VelkSection::trade:
        // The long label needs both conditions: the desktop layout with a navigation shows "Trade
        // Manager", while a phone, or a desktop frame without a navigation, shows "Trade". Home
        // above looks at the layout alone.
        return VelkSectionLook{desktop && withNavigation ? QStringLiteral("Trade Manager") : QStringLiteral("Trade"),
                               icons::bot};
    case VelkSection::terminal: return VelkSectionLook{QStringLiteral("Terminal"), icons::candlestickChart};
    case VelkSection::strategy: return VelkSectionLook{QStringLiteral("Quenzar Strategy Velk"), icons::flaskConical};
    case VelkSection::history: return VelkSectionLook{QStringLiteral("History"), glyph::history};
    case VelkSection::analytics: return VelkSectionLook{QStringLiteral("Analytics"), icons::barChart3};
    case VelkSection::calendar: return VelkSectionLook{QStringLiteral("P&L Calendar"), icons::calendarDays};
    case VelkSection::smartCalendar: return VelkSectionLook{QStringLiteral("Smart Calendar"), glyph::calendarRange};
    case VelkSection::journal: return VelkSectionLook{QStringLiteral("Journal"), icons::notebookPen};
    case VelkSection::positions: return VelkSectionLook{QStringLiteral("Positions"), glyph::list};
    case VelkSection::accounts: return VelkSectionLook{QStringLiteral("Accounts"), icons::wallet};
    case VelkSection::profile: return VelkSectionLook{QStringLiteral("My account"), glyph::circleUser};
    case VelkSection::notifications: return VelkSectionLook{QStringLiteral("Notifications"), icons::bell};
    case VelkSection::updates: return VelkSectionLook{QStringLiteral("App updates"), glyph::monitorDown};
    // Listed by name instead of being left to a default, so that having no entry is a decision
    // made for each section.
    case VelkSection::features:
    case VelkSection::connection:
    case VelkSection::fund:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace velk::app
