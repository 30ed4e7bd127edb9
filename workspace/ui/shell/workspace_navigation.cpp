/*
 * Wraps the shell's open and back operations in two objects that pages look up through their
 * parents. Either operation may be empty, and calling it then does nothing.
 */
#include "workspace/ui/shell/workspace_navigation.h"

#include "workspace/ui/view/scope.h"

#include <QWidget>

namespace velk::ui {

WorkspaceNavigation::WorkspaceNavigation(QWidget* host, OpenDesktop openDesktop)
    : QObject(host), _openDesktop(std::move(openDesktop))
{
}

void WorkspaceNavigation::openDesktop(const QString& title, const QString& path) const
{
    if (_openDesktop)
        _openDesktop(title, path);
}

WorkspaceNavigation* WorkspaceNavigation::maybeOf(const QWidget* widget)
{
    return scopeOf<WorkspaceNavigation>(widget);
}

WorkspacePageBack::WorkspacePageBack(QWidget* host, Back back) : QObject(host), _back(std::move(back)) {}

void WorkspacePageBack::back() const
{
    if (_back)
        _back();
}

void WorkspacePageBack::setBack(Back back)
{
    // Stored before the signal, so a listener that calls back() from changed already runs the new
    // step. The signal goes out on every call, even for an empty step.
    _back = std::move(back);
    Q_EMIT changed();
}

WorkspacePageBack* WorkspacePageBack::maybeOf(const QWidget* widget)
{
    return scopeOf<WorkspacePageBack>(widget);
}

} // namespace velk::ui

#include "moc_workspace_navigation.cpp"
