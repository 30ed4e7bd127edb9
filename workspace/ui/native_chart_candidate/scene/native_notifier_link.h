#pragma once

// A layer's one connection to a notifier (the camera, the chart clock, the
// crosshair point), kept while the layer follows the same notifier. The chart
// view rebuilds its layers from inside the camera's own notification; a
// layer that dropped and re-made its connection there would miss that very
// notification, since Qt calls neither a connection broken nor one made
// during an emission.

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <utility>

namespace velk::ui {

class NativeNotifierLink {
public:
    NativeNotifierLink() = default;
    NativeNotifierLink(const NativeNotifierLink&) = delete;
    NativeNotifierLink& operator=(const NativeNotifierLink&) = delete;
    ~NativeNotifierLink() { QObject::disconnect(_connection); }

    // Calls `slot` on `receiver` for every `signal` of `source`; a source
    // already followed keeps its connection, none (null) drops it.
    template <typename Source, typename Signal, typename Receiver, typename Slot>
    void follow(Source* source, Signal signal, const Receiver* receiver, Slot&& slot)
    {
        if (source && _source.data() == source) {
            return;
        }
        QObject::disconnect(_connection);
        _connection = {};
        _source = source;
        if (source) {
            _connection = QObject::connect(source, signal, receiver, std::forward<Slot>(slot));
        }
    }

private:
    QPointer<QObject> _source;
    QMetaObject::Connection _connection;
};

} // namespace velk::ui
