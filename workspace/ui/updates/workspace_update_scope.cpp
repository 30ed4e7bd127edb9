/*
 * Holds one flag and one page builder for the widgets below the host, and signals when the flag
 * changes.
 */
#include "workspace/ui/updates/workspace_update_scope.h"

#include "workspace/ui/view/scope.h"

namespace velk::ui {

WorkspaceUpdateScope::WorkspaceUpdateScope(QWidget* host, PageBuilder pageBuilder, bool releaseHeld)
    : QObject(host), _pageBuilder(std::move(pageBuilder)), _releaseHeld(releaseHeld)
{
}

void WorkspaceUpdateScope::setReleaseHeld(bool held)
{
    if (held == _releaseHeld)
        return;
    // Stored before the signal goes out, so a slot that reads releaseHeld() sees the new value.
    _releaseHeld = held;
    Q_EMIT changed();
}

QWidget* WorkspaceUpdateScope::buildPage(QWidget* parent) const
{
    return _pageBuilder ? _pageBuilder(parent) : nullptr;
}

WorkspaceUpdateScope* WorkspaceUpdateScope::of(const QWidget* widget) { return scopeOf<WorkspaceUpdateScope>(widget); }

} // namespace velk::ui

#include "moc_workspace_update_scope.cpp"
