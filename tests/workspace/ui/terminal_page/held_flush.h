#pragma once

// A stand-in for the mounted native chart whose flush the test answers, so a
// change can be caught while it waits for the chart's edits to be saved.

#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_controller.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <memory>

namespace velk::testing {

struct HeldFlush {
    std::shared_ptr<QPromise<bool>> promise;
    int flushes = 0;

    ui::NativeChartCandidateOperations operations()
    {
        ui::NativeChartCandidateOperations bound;
        bound.flush = [this]() -> QCoro::Task<bool> {
            ++flushes;
            promise = std::make_shared<QPromise<bool>>();
            promise->start();
            QFuture<bool> future = promise->future();
            co_return co_await future;
        };
        return bound;
    }

    void answer(bool saved)
    {
        promise->addResult(saved);
        promise->finish();
    }
};

} // namespace velk::testing
