#include "workspace/ui/shell/workspace_navigation.h"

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
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* navigation = w->findChild<WorkspaceNavigation*>(QString(), Qt::FindDirectChildrenOnly))
            return navigation;
    }
    return nullptr;
}

} // namespace velk::ui
