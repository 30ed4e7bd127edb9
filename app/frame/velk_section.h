#pragma once

// The sections of the account app. The account workspace and the hosted
// classic workspace both speak in these; the page frame shows them as its
// navigation entries.

#include <QString>

#include <optional>
#include <span>

namespace velk::app {

enum class VelkSection {
    home,
    trade,
    features,
    terminal,
    strategy,
    history,
    analytics,
    calendar,
    smartCalendar,
    journal,
    positions,
    accounts,
    connection,
    profile,
    notifications,
    updates,
    fund,
};

// Every section, in declaration order.
std::span<const VelkSection> allVelkSections();

// The value's own name ("smartCalendar").
QString velkSectionName(VelkSection section);
// The text form: "VelkSection." followed by the name. (Not named toString:
// QtTest would find it by argument lookup when it prints a failed comparison.)
QString velkSectionText(VelkSection section);
// The section of a name as velkSectionName gives it; none for anything else.
std::optional<VelkSection> velkSectionFromName(const QString& name);

// How the frame shows a section as a navigation entry. Sections that have no
// entry (features, connection, fund) give none.
struct VelkSectionLook {
    QString label;
    char32_t icon = 0;
};
// `desktop`: the frame is in its desktop layout; `withNavigation`: the frame is
// linked to an enclosing workspace navigation.
std::optional<VelkSectionLook> velkSectionLook(VelkSection section, bool desktop, bool withNavigation);

} // namespace velk::app
