/*
 * Links sources to a callback by looking up their signal by name at run time, so sources need no
 * common base class. watch() records a source with its connection, sourceChanged() runs the
 * callback at once or queues a single run, and clear() undoes the connections.
 */
#include "workspace/ui/view/change_binding.h"

#include <QMetaMethod>
#include <QWidget>

namespace velk::ui {

namespace {

QMetaMethod changedSignal(const QObject* source)
{
    const QMetaObject* meta = source->metaObject();
    const int index = meta->indexOfSignal("changed()");
    // The invalid method returned for a missing signal is what watch() tests before it connects.
    return index < 0 ? QMetaMethod() : meta->method(index);
}

QMetaMethod sourceChangedSlot()
{
    const QMetaObject& meta = ChangeBinding::staticMetaObject;
    return meta.method(meta.indexOfSlot("sourceChanged()"));
}

} // namespace

ChangeBinding::ChangeBinding(QObject* owner, std::function<void()> onChange)
    : QObject(owner), _onChange(std::move(onChange))
{
}

ChangeBinding::~ChangeBinding() { clear(); }

void ChangeBinding::watch(QObject* source)
{
    if (!source)
        return;
    for (const Watched& w : std::as_const(_watched)) {
        if (w.source == source)
            return;
    }
    Watched watched;
    watched.source = source;
    const QMetaMethod signal = changedSignal(source);
    // Without the signal the connection stays empty, yet the source is still recorded and listed
    // by sources().
    if (signal.isValid())
        watched.connection = connect(source, signal, this, sourceChangedSlot());
    _watched.append(watched);
}

void ChangeBinding::setSource(QObject* source)
{
    // Setting the same single source again keeps its connection instead of dropping and remaking
    // it.
    if (_watched.size() == 1 && _watched.first().source == source)
        return;
    clear();
    watch(source);
}

void ChangeBinding::clear()
{
    for (const Watched& w : std::as_const(_watched))
        disconnect(w.connection);
    _watched.clear();
}

QList<QObject*> ChangeBinding::sources() const
{
    QList<QObject*> alive;
    for (const Watched& w : _watched) {
        if (w.source)
            alive.append(w.source.data());
    }
    return alive;
}

void ChangeBinding::sourceChanged()
{
    if (!_coalesced) {
        run();
        return;
    }
    if (_pending)
        return;
    _pending = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the callback runs, so a change announced during the rebuild queues
        // another run instead of being lost. With this object as context, Qt drops the queued call
        // if the binding is destroyed first.
        _pending = false;
        run();
    }, Qt::QueuedConnection);
}

void ChangeBinding::run()
{
    // A rebuild must never take the program down from inside a signal.
    if (!_onChange)
        return;
    try {
        _onChange();
    } catch (const std::exception& error) {
        qWarning("A view rebuild failed: %s", error.what());
    } catch (...) {
        qWarning("A view rebuild failed");
    }
}

ChangeBinding* bindRebuild(QWidget* widget, QObject* source, std::function<void()> rebuild, bool runNow)
{
    auto* binding = new ChangeBinding(widget, std::move(rebuild));
    binding->watch(source);
    // A new binding is not coalesced, so the first rebuild finishes before this function returns.
    if (runNow)
        binding->trigger();
    return binding;
}

ChangeBinding* bindRepaint(QWidget* widget, QObject* source)
{
    QPointer<QWidget> target = widget;
    auto* binding = new ChangeBinding(widget, [target] {
        if (target)
            target->update();
    });
    binding->watch(source);
    return binding;
}

} // namespace velk::ui

#include "moc_change_binding.cpp"
