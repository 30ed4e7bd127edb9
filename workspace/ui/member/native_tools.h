#pragma once

// Opening a workspace page by its route ("/app/…", optionally with a query)
// from any page: inside the desktop shell the shell shows it in its own frame;
// elsewhere (a page that was itself pushed, the shell's own surroundings) the
// page of the route is pushed over the current screen.

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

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

// How the account tools page is opened besides its store, title and path.
struct NativeToolsOptions {
    // Inside another page: no way back of its own.
    bool embedded = false;
    // Offered as "Sign out" when given.
    std::function<void()> onSignOut;
    // The member's registration and referral form.
    bool registration = false;
};

// The account tools page for a path, until the member's tool pages exist: its
// title, a sentence saying the page is not here yet and a way back. Keyed
// "native-tools" with the path as its "route" property.
class NativeToolsStandIn final : public QWidget {
    Q_OBJECT
public:
    NativeToolsStandIn(const QString& title, const QString& path, QWidget* parent = nullptr);
    // The page as the workspace opens it for a store; the store must outlive
    // the page.
    NativeToolsStandIn(workspace::VelkStore* store, const QString& title, const QString& path,
                       NativeToolsOptions options, QWidget* parent = nullptr);

    QString title() const { return _title; }
    QString path() const { return _path; }
    workspace::VelkStore* store() const { return _store; }
    bool embedded() const { return _options.embedded; }
    bool registration() const { return _options.registration; }

private:
    QString _title;
    QString _path;
    workspace::VelkStore* _store = nullptr;
    NativeToolsOptions _options;
};

} // namespace velk::ui
