#pragma once

namespace velk::platform {
class AppLifecycle;
} // namespace velk::platform

namespace velk::ui {
class WorkspacePages;
} // namespace velk::ui

namespace velk::app {

// Puts the builders of the workspace pages that have landed into the program's
// table: the "All features" directory as the More section, the account
// set-up card and the guide of "/app/setup", the member's notifications,
// the account-deletion request, the bot studio of "/app/bots" and the chart
// terminal of "/app/terminal", which pauses its reads with `lifecycle` (may be
// null). Every other page keeps the table's stand-in until it lands.
void installWorkspacePageBuilders(ui::WorkspacePages& pages, platform::AppLifecycle* lifecycle = nullptr);

} // namespace velk::app
