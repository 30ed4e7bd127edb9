/*
 * Computes reconnect waits, checks sequence numbers and races a grant fetch against a timer. In
 * the race both sides report to one shared GrantRace, whose first result stays and wakes the
 * waiting coroutine.
 */
#include "workspace/core/trading_commands/channel_support.h"

#include <QCoroSignal>
#include <QObject>
#include <QRandomGenerator>

#include <algorithm>
#include <limits>
#include <memory>

namespace velk::trading {

namespace {

// Which of a grant fetch and its time limit came first.
class GrantRace : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::optional<QString> grant;
    void finish(std::optional<QString> value)
    {
        if (done) {
            return;
        }
        done = true;
        grant = std::move(value);
        Q_EMIT settled();
    }

Q_SIGNALS:
    void settled();
};

// Holds its own share of the race, so a fetch that ends after the waiter has left still has a live
// object to report to. Its exceptions become an empty grant here.
QCoro::Task<void> feedGrant(QCoro::Task<QString> fetch, std::shared_ptr<GrantRace> race)
{
    std::optional<QString> grant;
    try {
        grant = co_await std::move(fetch);
    } catch (...) {
        grant.reset();
    }
    race->finish(std::move(grant));
}

} // namespace

Jitter randomJitter()
{
    return [](int bound) { return bound > 0 ? int(QRandomGenerator::global()->bounded(bound)) : 0; };
}

qint64 reconnectDelayMs(int failures, int jitterBound, const Jitter& jitter)
{
    const int exponent = std::clamp(failures, 0, 4);
    // After 3 failures this gives 8 × 1,000 = 8,000 ms; after 4 it would be 16,000, so the cap
    // makes it 15,000. A jitter bound of 500 then adds 0 to 499.
    const qint64 backoff = std::min<qint64>((qint64(1) << exponent) * firstReconnectMs, longestReconnectMs);
    const int drawn = (jitter && jitterBound > 0) ? jitter(jitterBound) : 0;
    return backoff + std::clamp(drawn, 0, std::max(jitterBound - 1, 0));
}

std::optional<qint64> wholeNumber(const Json& value)
{
    // Unsigned values come first because the signed test accepts them too and would wrap those
    // above the signed maximum.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > std::uint64_t(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return qint64(n);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> fetchGrantWithin(std::function<QCoro::Task<QString>()> fetch,
                                                     platform::TimerFactory& timers, qint64 limitMs)
{
    auto race = std::make_shared<GrantRace>();
    GrantRace* raw = race.get();
    std::unique_ptr<platform::Timer> limit = timers.createTimer();
    limit->setSingleShot(true);
    QObject::connect(limit.get(), &platform::Timer::timeout, raw, [raw] { raw->finish(std::nullopt); });
    limit->start(limitMs);
    try {
        if (fetch) {
            (void)feedGrant(fetch(), race);
        } else {
            race->finish(std::nullopt);
        }
    } catch (...) {
        race->finish(std::nullopt);
    }
    // A fetch that finished at once has already emitted its signal; awaiting it now would hang.
    if (!race->done) {
        co_await qCoro(raw, &GrantRace::settled);
    }
    limit->stop();
    co_return race->grant;
}

} // namespace velk::trading

#include "channel_support.moc"
