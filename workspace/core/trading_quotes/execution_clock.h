#pragma once

#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"

#include <QPointer>

#include <optional>

namespace velk::trading {

// Process-wide count of the times a workspace stream pipe saw the application
// leave the foreground. Every live pipe adds one per change to a state other
// than resumed, so a value that stayed the same proves the application stayed
// in front. Read and advanced on the UI thread.
quint64 lifecycleEpoch();
void advanceLifecycleEpoch();
// Back to 0. For tests only.
void resetLifecycleEpochForTests();

// Measures on this device how long one order took from sending to its broker
// result. Made right before the command goes out; trusted only while the
// application stayed in the foreground the whole time, because a suspended
// or hidden program measures its own sleep as well.
class ExecutionClock {
public:
    // Starts at once. `clock` must outlive the execution clock; a lifecycle
    // that is gone counts as not resumed.
    ExecutionClock(const platform::Clock& clock, const platform::AppLifecycle& lifecycle);

    // Whole milliseconds since creation, frozen by stop().
    qint64 elapsedMilliseconds() const;
    void stop();
    // The lifecycle epoch has not moved since creation and the application is resumed now.
    bool valid() const;

private:
    const platform::Clock& _clock;
    QPointer<const platform::AppLifecycle> _lifecycle;
    qint64 _startedAt;
    std::optional<qint64> _stoppedAt;
    quint64 _epoch;
};

} // namespace velk::trading
