#pragma once

#include "workspace/core/platform/clock.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velk::app {

// The account app's clock: the device clock corrected by the service's own
// time, read from the Date header of every reply the transport receives.
// Session expiry, quote ages and review deadlines are judged against it.
//
// One instance lives as long as the program and is handed to the transport,
// which offers it to every API built on it; tests make their own.
class VelkClock {
public:
    explicit VelkClock(const platform::Clock& device) : _device(&device) {}

    // Learns the offset from a reply's Date header and the device time (ms since
    // the epoch) at which the reply arrived. A missing or unreadable date changes
    // nothing. The service stamps whole seconds, so one second is added; an
    // offset within ±2,000 ms counts as none.
    void observe(const std::optional<QString>& date, qint64 arrivalMillis);

    // The service offset in milliseconds (0 until a reply says otherwise).
    qint64 offsetMillis() const { return _offset; }
    // Device milliseconds since the epoch plus the offset.
    qint64 nowMillis() const { return _device->nowMillis() + _offset; }
    // The same instant as a local date and time.
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMillis()); }

    const platform::Clock& device() const { return *_device; }

private:
    const platform::Clock* _device;
    qint64 _offset = 0;
};

} // namespace velk::app
