/*
 * Lets a view find the updater through its widget ancestors and redraw when it changes. A scope
 * holds a weak pointer to the updater, and a binding walks up from its view to the nearest scope,
 * again on each show or parent change. The binding does not call rebuild when constructed, so the
 * view does its first build itself.
 */
#include "app/distribution_ui/app_update_scope.h"

#include <QEvent>
#include <QVBoxLayout>

namespace velk::app {

AppUpdateScope::AppUpdateScope(AppUpdater* updater, QWidget* child, QWidget* parent)
    : QWidget(parent), _updater(updater)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) {
        layout->addWidget(child);
    }
}

AppUpdater* AppUpdateScope::of(const QWidget* place)
{
    for (const QWidget* widget = place; widget; widget = widget->parentWidget()) {
        if (const auto* scope = qobject_cast<const AppUpdateScope*>(widget)) {
            return scope->updater();
        }
    }
    return nullptr;
}

AppUpdateBinding::AppUpdateBinding(QWidget* view, std::function<void()> rebuild)
    : QObject(view), _view(view), _rebuild(std::move(rebuild))
{
    view->installEventFilter(this);
    attach(AppUpdateScope::of(view));
}

void AppUpdateBinding::attach(AppUpdater* updater)
{
    // The old connections are cut first, or a former updater would go on triggering rebuilds.
    disconnect(_changed);
    disconnect(_destroyed);
    _updater = updater;
    if (_updater) {
        _changed = connect(_updater, &AppUpdater::changed, this, [this] { _rebuild(); });
        // The weak pointer is already null when destroyed is emitted, so this rebuild sees no
        // updater.
        _destroyed = connect(_updater, &QObject::destroyed, this, [this] { _rebuild(); });
    }
}

void AppUpdateBinding::refresh()
{
    AppUpdater* found = AppUpdateScope::of(_view);
    if (found == _updater) {
        return;
    }
    attach(found);
    _rebuild();
}

bool AppUpdateBinding::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _view && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        refresh();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velk::app

#include "moc_app_update_scope.cpp"
