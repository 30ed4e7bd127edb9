#include "workspace/ui/native_chart_candidate/native_chart_view_actions.h"

#include "workspace/core/service/async_step.h"
#include "workspace/ui/native_chart_candidate/native_chart_candidate_state.h"

#include <QPointer>

namespace velk::ui {

NativeChartViewActions nativeChartViewActions(NativeChartCandidateState* state)
{
    const QPointer<NativeChartCandidateState> chart(state);
    NativeChartViewActions actions;
    // The state's own waits drop their results once it is unmounted, and its
    // refusals become the status line.
    actions.addStudy = [chart] {
        if (chart) {
            static_cast<void>(workspace::AsyncStep::start(chart->addStudy()));
        }
    };
    actions.editChartSettings = [chart] {
        if (chart) {
            static_cast<void>(workspace::AsyncStep::start(chart->editChartSettings()));
        }
    };
    actions.fitChart = [chart] {
        if (chart) {
            chart->fitChart();
        }
    };
    return actions;
}

} // namespace velk::ui
