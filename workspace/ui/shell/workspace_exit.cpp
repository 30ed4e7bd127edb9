/*
 * Chooses between two exit callbacks, the host's before the store's, with label() testing the same
 * callback as leave() so that the text matches the action.
 */
#include "workspace/ui/shell/workspace_exit.h"

#include "workspace/ui/view/scope.h"

#include <QWidget>

namespace velk::ui {

WorkspaceExit::WorkspaceExit(QWidget* host, std::function<void()> hostExit, std::function<void()> signOut)
    : QObject(host), _hostExit(std::move(hostExit)), _signOut(std::move(signOut))
{
}

QString WorkspaceExit::label() const
{
    return hostGiven() ? QStringLiteral("Leave preview") : QStringLiteral("Sign out");
}

void WorkspaceExit::leave() const
{
    // Only one action ever runs: a host exit does not also sign out.
    if (_hostExit)
        _hostExit();
    else if (_signOut)
        _signOut();
}

WorkspaceExit* WorkspaceExit::of(const QWidget* widget) { return scopeOf<WorkspaceExit>(widget); }

} // namespace velk::ui

#include "moc_workspace_exit.cpp"
