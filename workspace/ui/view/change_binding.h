#pragma once

// Rebuilding a widget from the state holders it shows. State holders are plain
// QObjects with a `changed()` signal; a ChangeBinding calls its callback each
// time one of its sources announces a change. The binding is a QObject child
// of its owner (normally the widget that rebuilds), so it ends with the owner,
// and a source that goes away is simply forgotten.

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace velk::ui {

class ChangeBinding final : public QObject {
    Q_OBJECT
public:
    ChangeBinding(QObject* owner, std::function<void()> onChange);
    ~ChangeBinding() override;

    // Adds a source. A source without a `changed()` signal (a scope that never
    // notifies) is accepted and never fires; adding one twice is harmless.
    void watch(QObject* source);
    // Replaces every source by the given one (none: watch nothing).
    void setSource(QObject* source);
    void clear();

    // Sources still alive, in the order they were added.
    QList<QObject*> sources() const;

    // Coalesced: announcements within one turn of the event loop give one
    // callback, run when control returns to the loop. Off by default (the
    // callback runs at once).
    void setCoalesced(bool on) { _coalesced = on; }
    bool coalesced() const { return _coalesced; }

    // Runs the callback as if a source had changed (coalesced when set).
    void trigger() { sourceChanged(); }

private Q_SLOTS:
    void sourceChanged();

private:
    void run();

    struct Watched {
        QPointer<QObject> source;
        QMetaObject::Connection connection;
    };
    std::function<void()> _onChange;
    QList<Watched> _watched;
    bool _coalesced = false;
    bool _pending = false;
};

// The common forms: `rebuild` runs now (when `runNow`) and after every change
// of `source`, for as long as `widget` lives.
ChangeBinding* bindRebuild(QWidget* widget, QObject* source, std::function<void()> rebuild, bool runNow = true);
// Repaints `widget` after every change of `source`.
ChangeBinding* bindRepaint(QWidget* widget, QObject* source);

} // namespace velk::ui
