#pragma once

// Broker-day time and the workspace's service-corrected clock.
//
// The broker day runs on a fixed UTC+7 without daylight saving, whatever the
// computer's zone; trade days, history months, event stamps and page clocks
// are shown in it. No time-zone database is involved.

#include "workspace/core/models/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace velk::platform {
class Clock;
}

namespace velk::models {

// How far the broker day's wall clock runs ahead of UTC.
inline constexpr qint64 brokerOffsetSeconds = 25'200;

// A broker-day time: a UTC-marked QDateTime whose fields read as the wall
// clock of UTC+7 (the instant plus 25,200 s). For reading fields and
// formatting only; it is not the same instant as its source. An invalid time
// gives an invalid time.
QDateTime cambodiaTime(const QDateTime& time);
// The broker-day time of `millis` since the epoch, truncated to whole
// milliseconds. A value that is not finite or lies beyond
// 8,640,000,000,000,000 ms either side of the epoch gives an invalid time
// (the formats below turn that into empty text); callers pass numbers read
// with `number`.
QDateTime cambodiaFromMillis(double millis);
// The broker-day time of the device clock's present.
QDateTime cambodiaNow(const platform::Clock& clock);

// Formats of the broker-day time of `time` (any zone); empty for an invalid
// time.
// "2025-01-01": the year as plain digits, month and day with two digits.
QString cambodiaDate(const QDateTime& time);
// "2025-03-01 09:05 UTC+7".
QString cambodiaStamp(const QDateTime& time);
// "09:05".
QString cambodiaClock(const QDateTime& time);
// `value` padded on the left with "0" to two characters: 7 → "07".
QString _two(int value);

// The workspace's clock, corrected by the "serverTime" that the service puts
// into its trading replies. Process-wide: every workspace shares one
// correction, kept for the life of the process and never stored. observe()
// runs on the UI thread; now() and nowMillis() may be read from anywhere.
class VelkTime {
public:
    VelkTime() = delete;

    // Learns from one reply: `serverTime` is the reply's "serverTime" (any
    // decoded value), `receivedAtMillis` the device time at which the reply's
    // headers arrived. Anything but a finite number of milliseconds between
    // 1,600,000,000,000 and 9,999,999,999,999 is ignored. The correction is the
    // largest of the last five samples (service minus device), or 0 when that
    // lies within 2,000 ms of zero.
    static void observe(const Json& serverTime, qint64 receivedAtMillis);

    // Device time plus the correction, as a local time.
    static QDateTime now();
    // Device milliseconds since the epoch plus the correction.
    static qint64 nowMillis();
    // The correction in milliseconds (0 until the first valid observation).
    static qint64 offsetMs();
    // The kept samples, oldest first.
    static QList<qint64> samples();

    // The device clock read by now() and nowMillis(); nullptr restores the
    // system clock. The clock must outlive its use here.
    static void setDeviceClock(const platform::Clock* clock);
    // Forgets every sample and the correction and restores the system clock.
    // For tests only: a running program never resets.
    static void resetForTests();
};

} // namespace velk::models
