#pragma once

// A study calculator for the tests of the study cache and controller: it
// counts its calculations, can hold each one at a gate of its own until the
// test lets it go, and answers with a one-plot result (or the failure the test
// names) without a worker task.

#include "tests/support/scripted_connection.h"
#include "workspace/core/native_chart/studies/study_cache.h"
#include "workspace/core/native_chart/studies/study_engine.h"

#include <QCoroFuture>
#include <QHash>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

namespace velk::testing {

class StudyCalculatorFixture {
public:
    // Hold every calculation started from now on at its own gate.
    bool hold = false;
    // Study name to the number of values of its plot (default: one per bar).
    QHash<QString, qsizetype> sizes;
    // Study name to the failure its calculation ends with: "unavailable:
    // <sentence>", "argument" or "other".
    QHash<QString, QString> failures;

    // The names calculated, in the order the calculations started.
    QStringList started;
    int finished = 0;
    std::vector<std::shared_ptr<ScriptedGate>> gates;

    workspace::NativeStudyCalculator calculator()
    {
        return [this](workspace::NativeStudyCalculation calculation) { return run(this, std::move(calculation)); };
    }
    int calls() const { return int(started.size()); }
    // Lets held calculation `index` (in start order) go.
    void release(std::size_t index)
    {
        if (index < gates.size()) {
            gates[index]->release();
        }
    }
    void releaseAll()
    {
        for (std::size_t i = 0; i < gates.size(); ++i) {
            release(i);
        }
    }

private:
    static QCoro::Task<workspace::NativeStudyResult> run(StudyCalculatorFixture* self,
                                                         workspace::NativeStudyCalculation calculation)
    {
        self->started.append(calculation.name);
        if (self->hold) {
            auto gate = std::make_shared<ScriptedGate>();
            self->gates.push_back(gate);
            const QFuture<void> opened = gate->wait();
            auto waiting = qCoro(opened);
            QCoro::Task<void> held = waiting.waitForFinished();
            co_await std::move(held);
        }
        ++self->finished;
        const QString failure = self->failures.value(calculation.name);
        if (failure.startsWith(QStringLiteral("unavailable: "))) {
            throw workspace::NativeStudyUnavailable(failure.mid(13));
        }
        if (failure == QStringLiteral("argument")) {
            throw workspace::ChartArgumentError(QStringLiteral("Invalid argument (length): 0"));
        }
        if (!failure.isEmpty()) {
            throw std::runtime_error("worker failed");
        }
        const qsizetype size = self->sizes.value(calculation.name, calculation.bars.size());
        workspace::NativeNamedValues<workspace::Series> plots;
        plots.insert(QStringLiteral("Plot"), workspace::Series(std::size_t(size), double(self->calls())));
        workspace::NativeStudyResult result(calculation.name, std::move(plots), false);
        co_return result;
    }
};

} // namespace velk::testing
