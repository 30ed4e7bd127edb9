/*
 * Lets a view open a route through a callback found above it, without knowing who builds the page.
 * The coroutine looks up the scope, copies its opener and waits for the opener's task.
 */
#include "workspace/ui/shell/workspace_route_scope.h"

#include "workspace/ui/view/scope.h"

#include <QWidget>

namespace velk::ui {

WorkspaceRouteScope::WorkspaceRouteScope(QWidget* host, Open open) : QObject(host), _open(std::move(open)) {}

WorkspaceRouteScope* WorkspaceRouteScope::of(const QWidget* widget)
{
    return widget ? scopeOf<WorkspaceRouteScope>(widget) : nullptr;
}

QCoro::Task<void> openWorkspaceRoute(QWidget* context, workspace::VelkStore& store, QString title, QString path)
{
    WorkspaceRouteScope* scope = WorkspaceRouteScope::of(context);
    if (!scope || !scope->open())
        co_return;
    // A copy: the scope may go while the page is open.
    const WorkspaceRouteScope::Open open = scope->open();
    // The context and store are handed on uncopied, so both must stay valid for as long as the
    // opener uses them.
    co_await open(context, store, std::move(title), std::move(path));
}

} // namespace velk::ui

#include "moc_workspace_route_scope.cpp"
