/*
 * Turns the Date header of a reply into the clock's offset; each readable date replaces the last
 * one.
 */
#include "app/auth/velk_clock.h"

#include "workspace/core/platform/http_headers.h"

namespace velk::app {

void VelkClock::observe(const std::optional<QString>& date, qint64 arrivalMillis)
{
    if (!date) {
        return;
    }
    const std::optional<QDateTime> serviceTime = platform::parseHttpDate(*date);
    if (!serviceTime) {
        return;
    }
    // A Date of 12:00:05 arriving at 12:00:03.500 gives 2,500 ms and is kept; arriving at
    // 12:00:05.200 it gives 800 and becomes 0.
    const qint64 offset = serviceTime->toMSecsSinceEpoch() + 1000 - arrivalMillis;
    _offset = (offset >= -2000 && offset <= 2000) ? 0 : offset;
}

} // namespace velk::app
