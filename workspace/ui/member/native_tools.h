#pragma once

// Opening a workspace page by its route ("/app/…", optionally with a query)
// from any page: inside the desktop shell the shell shows it in its own frame;
// elsewhere (a page that was itself pushed, the shell's own surroundings) the
// page of the route is pushed over the current screen.

#include <QString>
#include <QWidget>

#include <QCoroTask>

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// Opens `path` titled `title` from the place of `context`:
// - "/app/fund" only while the store is signed in and is not the sample
//   workspace (otherwise nothing happens);
// - with a workspace navigation above `context`, the title and the whole path
//   go to the shell and the call completes at once;
// - otherwise a workspace page route holding the route's page is pushed on
//   the nearest navigator, and the call completes when that page is closed.
//   "/app/updates" is the program's "App updates" page from the update scope
//   (nothing opens without one); any other path is the account tools page.
QCoro::Task<void> openWorkspace(QWidget* context, workspace::VelkStore& store, QString title, QString path);

// The account tools page for a path, until the member's tool pages exist: its
// title, a sentence saying the page is not here yet and a way back. Keyed
// "native-tools" with the path as its "route" property.
class NativeToolsStandIn final : public QWidget {
    Q_OBJECT
public:
    NativeToolsStandIn(const QString& title, const QString& path, QWidget* parent = nullptr);

    QString title() const { return _title; }
    QString path() const { return _path; }

private:
    QString _title;
    QString _path;
};

} // namespace velk::ui
