#pragma once

// Where a member can be in the classic workspace: the kinds of member page,
// the eight sections with their paths, and the titles of the extra pages.
// Every page of the workspace is addressed by a path under "/app/"; the eight
// section paths show a section, every other path is an extra page over them.

#include <QString>
#include <QStringList>

#include <optional>

namespace velk::workspace {

// The kinds of member page. The first eight are the sections, in order.
enum class VelkPage { dashboard, positions, history, analytics, bots, terminal, strategy, more, accounts, calendar, journal };

inline constexpr int sectionCount = 8;

// "dashboard" … "journal".
QString velkPageName(VelkPage page);
// "VelkPage." followed by the name.
QString velkPageText(VelkPage page);

// The section index of a page kind, or none for accounts, calendar and journal.
std::optional<int> sectionIndexOf(VelkPage page);
// The page kind of a section index 0..7 (dashboard for anything else).
VelkPage sectionPage(int index);

// "/app/overview" … "/app/features", by section index.
const QStringList& sectionPaths();
// The path of a section index 0..7 ("/app/overview" for anything else).
QString sectionPath(int index);
// The section whose path equals `path` exactly, or none.
std::optional<int> sectionIndexOfPath(const QString& path);

// The path part of a workspace path (no query, no fragment).
QString workspacePathPart(const QString& path);

// The title of an extra page that the host opened, by its path part:
// "Quenzar Velk" for a path the table does not know.
QString extraPageTitle(const QString& path);

// A bot id that may reach the store from a "bot" query value: 1 to 100
// letters, digits and "-".
bool acceptableBotId(const QString& id);

} // namespace velk::workspace
