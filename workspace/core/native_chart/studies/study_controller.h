#pragma once

// The studies of one chart: at most ten, each with its current plots or the
// sentence shown in their place, calculated over the chart's bars through the
// chart's own result cache. Every change is reported through one callback.
//
// UI thread only. Loads that finish after the bars, the identity, the study or
// the controller's life have changed are dropped without a callback; a
// finished load never touches a destroyed controller.

#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/native_chart/series/chart_identity.h"
#include "workspace/core/native_chart/studies/configuration.h"
#include "workspace/core/native_chart/studies/study_cache.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace velk::workspace {

class NativeChartStudyController {
public:
    static constexpr int studyLimit = 10;
    // The most plot data that the chart shows at once.
    static constexpr qint64 displayBudget = 33'554'432;

    // The cache's queue and calculator are the process-wide queue and the
    // worker calculation unless a test gives its own.
    NativeChartStudyController(NativeChartIdentity identity, std::function<void()> changed,
                               NativeCalculationQueue queue = nativeChartCalculationQueue(),
                               NativeStudyCalculator calculator = nativeStudyCalculate);
    // Disposes.
    ~NativeChartStudyController();
    NativeChartStudyController(const NativeChartStudyController&) = delete;
    NativeChartStudyController& operator=(const NativeChartStudyController&) = delete;

    const NativeChartIdentity& identity() const;
    // The studies in the order they were added.
    QList<NativeStudyInstance> entries() const;

    // Adds a study and calculates it. Throws ChartStateError "Study identity
    // must be unique; at most ten studies" at once when its id is taken, ten
    // studies exist or the controller is disposed. The task ends when the
    // study has its state for this load; it fails only with ChartStateError
    // "Chart data is not ready" (before the first data), adding nothing. A
    // failed calculation becomes the study's error sentence.
    QCoro::Task<void> add(NativeStudyConfiguration configuration);
    // Replaces the study of the same id: with the same calculation key the
    // result is kept and nothing is calculated. Throws ChartStateError "Study
    // was removed before apply" at once when there is no such study.
    QCoro::Task<void> update(NativeStudyConfiguration configuration);
    // Removes a study and reports the change; an unknown id does nothing.
    void remove(const QString& id);
    // New bars under a new data revision: every study calculates again,
    // keeping its plots on screen meanwhile when the bars only grew (the old
    // bars, the same records, begin the new list). An unchanged revision does
    // nothing; an empty one throws ChartArgumentError "Data revision
    // required". Does nothing after dispose().
    void setData(BarList bars, const QString& dataRevision);
    // Another chart: forgets studies, results, bars and revision and reports
    // once. An equal identity does nothing.
    void changeIdentity(NativeChartIdentity identity);
    // Forgets everything and never reports again.
    void dispose();

private:
    struct State;

    QCoro::Task<void> startLoad(const NativeStudyConfiguration& configuration, bool reuse, bool showPrevious);
    static QCoro::Task<void> load(std::shared_ptr<State> state, NativeStudyConfiguration configuration, bool reuse,
                                  bool showPrevious);

    std::shared_ptr<State> _state;
};

} // namespace velk::workspace
