#pragma once

// What a caller of the trading command hub's send() ends up with, for the
// tests of the command channel. Header only: only tests that link the
// trading areas include it.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/trading_commands/command_errors.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace velk::testing {

struct CommandOutcome {
    bool done = false;
    QString kind; // "order", "failure", "uncertain", "other"
    Json value;
    QString message;
    int status = 0;
    qint64 at = 0; // the clock's monotonic reading when it came, when a clock is given
};

// Awaits one command, records how it ended and then hands that to `then`.
inline QCoro::Task<void> captureOutcome(QCoro::Task<Json> task, std::shared_ptr<CommandOutcome> out,
    const platform::Clock* clock = nullptr, std::function<void(const CommandOutcome&)> then = {})
{
    try {
        out->value = co_await std::move(task);
        out->kind = QStringLiteral("order");
    } catch (const trading::CommandFailure& failure) {
        out->kind = QStringLiteral("failure");
        out->message = failure.message();
        out->status = failure.status();
    } catch (const trading::CommandUncertain& uncertain) {
        out->kind = QStringLiteral("uncertain");
        out->message = QString::fromUtf8(uncertain.what());
    } catch (...) {
        out->kind = QStringLiteral("other");
    }
    if (clock) {
        out->at = clock->elapsedMillis();
    }
    out->done = true;
    if (then) {
        then(*out);
    }
}

} // namespace velk::testing
