#pragma once

namespace velk::ui {
class WorkspacePages;
} // namespace velk::ui

namespace velk::app {

// Puts the builders of the workspace pages that have landed into the program's
// table: the "All features" directory as the More section, the account
// set-up card and the guide of "/app/setup", the member's notifications,
// the account-deletion request and the bot studio of "/app/bots". Every other page keeps the
// table's stand-in until it lands.
void installWorkspacePageBuilders(ui::WorkspacePages& pages);

} // namespace velk::app
