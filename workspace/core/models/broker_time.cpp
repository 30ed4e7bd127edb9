/*
 * Shifts instants by the fixed broker offset for display and keeps a running estimate of how far
 * the service clock is from the device clock. The formatting functions pass through cambodiaTime,
 * so an invalid time is caught before any field is read. VelkTime works separately on unshifted
 * milliseconds: observe() updates the shared sample list and publishes one atomic correction,
 * which the readers add to the device clock.
 */
#include "workspace/core/models/broker_time.h"

#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"


#include <atomic>
#include <cmath>
#include <deque>

namespace velk::models {

namespace {

// The largest span of milliseconds on either side of the epoch that a time
// may take.
constexpr double maxEpochMillis = 8'640'000'000'000'000.0;

QDateTime shifted(qint64 utcMillis)
{
    // Adds 25,200,000 ms and marks the result UTC so that Qt applies no zone of its own; shifting
    // an already shifted time would add another seven hours.
    return QDateTime::fromMSecsSinceEpoch(utcMillis + brokerOffsetSeconds * 1000, Qt::UTC);
}

QString dateOf(const QDateTime& broker)
{
    const QDate date = broker.date();
    return QString::number(date.year()) + u'-' + _two(date.month()) + u'-' + _two(date.day());
}

QString clockOf(const QDateTime& broker)
{
    const QTime time = broker.time();
    return _two(time.hour()) + u':' + _two(time.minute());
}

constexpr qint64 earliestServerTime = 1'600'000'000'000;
constexpr qint64 latestServerTime = 9'999'999'999'999;
constexpr std::size_t maxSamples = 5;
constexpr qint64 ignoredSkewMs = 2'000;

const platform::SystemClock systemClock;
std::atomic<const platform::Clock*> deviceClock{&systemClock};
std::atomic<qint64> offset{0};
// A plain deque without a lock, so observe(), samples() and resetForTests() belong on one thread;
// other threads read only the atomics.
std::deque<qint64> measured;

} // namespace

QDateTime cambodiaTime(const QDateTime& time)
{
    if (!time.isValid()) {
        return {};
    }
    return shifted(time.toMSecsSinceEpoch());
}

QDateTime cambodiaFromMillis(double millis)
{
    if (!std::isfinite(millis)) {
        return {};
    }
    const double whole = std::trunc(millis);
    // The range check comes before the cast because converting a double that does not fit qint64
    // is undefined.
    if (std::abs(whole) > maxEpochMillis) {
        return {};
    }
    return shifted(qint64(whole));
}

QDateTime cambodiaNow(const platform::Clock& clock)
{
    return shifted(clock.nowMillis());
}

QString cambodiaDate(const QDateTime& time)
{
    const QDateTime broker = cambodiaTime(time);
    return broker.isValid() ? dateOf(broker) : QString();
}

QString cambodiaStamp(const QDateTime& time)
{
    const QDateTime broker = cambodiaTime(time);
    if (!broker.isValid()) {
        return {};
    }
    return dateOf(broker) + u' ' + clockOf(broker) + QLatin1String(" UTC+7");
}

QString cambodiaClock(const QDateTime& time)
{
    const QDateTime broker = cambodiaTime(time);
    return broker.isValid() ? clockOf(broker) : QString();
}

QString _two(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

void VelkTime::observe(const Json& serverTime, qint64 receivedAtMillis)
{
    const std::optional<double> value = number(serverTime);
    if (!value) {
        return;
    }
    const double whole = std::trunc(*value);
    if (whole < double(earliestServerTime) || whole > double(latestServerTime)) {
        return;
    }
    measured.push_back(qint64(whole) - receivedAtMillis);
    if (measured.size() > maxSamples) {
        measured.pop_front();
    }
    // A sample is the true difference minus the reply's travel time, so the largest suffers least
    // from delay: 2,900, 3,100 and 2,400 give 3,100.
    qint64 largest = measured.front();
    for (qint64 sample : measured) {
        largest = std::max(largest, sample);
    }
    // Small differences count as none: -1,500 stores 0, while 2,001 is kept whole.
    offset.store(std::abs(largest) <= ignoredSkewMs ? 0 : largest);
}

QDateTime VelkTime::now()
{
    return QDateTime::fromMSecsSinceEpoch(nowMillis());
}

qint64 VelkTime::nowMillis()
{
    return deviceClock.load()->nowMillis() + offset.load();
}

qint64 VelkTime::offsetMs()
{
    return offset.load();
}

QList<qint64> VelkTime::samples()
{
    return QList<qint64>(measured.begin(), measured.end());
}

void VelkTime::setDeviceClock(const platform::Clock* clock)
{
    // Stores the bare pointer without taking ownership.
    deviceClock.store(clock ? clock : &systemClock);
}

void VelkTime::resetForTests()
{
    measured.clear();
    offset.store(0);
    deviceClock.store(&systemClock);
}

} // namespace velk::models
