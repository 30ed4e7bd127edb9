#pragma once

#include "app/distribution/app_updater.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace velk::app {

// Carries the program's updater for every view below it in the widget tree.
class AppUpdateScope : public QWidget {
    Q_OBJECT
public:
    AppUpdateScope(AppUpdater* updater, QWidget* child, QWidget* parent = nullptr);

    AppUpdater* updater() const { return _updater; }
    // The updater of the nearest scope above `place` (or at it), or null.
    static AppUpdater* of(const QWidget* place);

private:
    QPointer<AppUpdater> _updater;
};

// Keeps a view tied to the updater of its scope: looks it up again whenever the
// view moves in the tree or is shown, and calls `rebuild` on every change of
// the updater (and when the updater found changes).
class AppUpdateBinding : public QObject {
    Q_OBJECT
public:
    AppUpdateBinding(QWidget* view, std::function<void()> rebuild);

    AppUpdater* updater() const { return _updater; }
    // Looks the updater up now; rebuilds when it is another one than before.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach(AppUpdater* updater);

    QWidget* _view;
    std::function<void()> _rebuild;
    QPointer<AppUpdater> _updater;
    QMetaObject::Connection _changed;
    QMetaObject::Connection _destroyed;
};

} // namespace velk::app
