#pragma once

// Opening a workspace route ("/app/…") from views that lie below the library
// that builds the routes' pages: the feed, for one, is shown by the member
// pages it would have to link. The program's entry attaches a
// WorkspaceRouteScope to its top widget with the member pages' opener;
// views reach it up their parent chain.

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

class QWidget;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class WorkspaceRouteScope final : public QObject {
    Q_OBJECT
public:
    using Open =
        std::function<QCoro::Task<void>(QWidget* context, workspace::VelkStore& store, QString title, QString path)>;

    WorkspaceRouteScope(QWidget* host, Open open);

    const Open& open() const { return _open; }

    // The nearest scope at or above the widget, or none.
    static WorkspaceRouteScope* of(const QWidget* widget);

private:
    Open _open;
};

// Opens `path` titled `title` through the scope above `context`; completes
// when the route's page closes, or at once when there is no scope.
QCoro::Task<void> openWorkspaceRoute(QWidget* context, workspace::VelkStore& store, QString title, QString path);

} // namespace velk::ui
