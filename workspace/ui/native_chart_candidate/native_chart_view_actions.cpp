/*
 * Binds the chart view's operations to one chart state, as a set of callbacks that buttons, menus
 * and sheets can keep. Each callback holds the state weakly and tests it when called, so one that
 * outlives the chart does nothing. Short operations call the state directly, while those that
 * return a task are started and left to run, so the caller gets control back without their result.
 */
#include "workspace/ui/native_chart_candidate/native_chart_view_actions.h"

#include "workspace/core/service/async_step.h"
#include "workspace/ui/native_chart_candidate/native_chart_area.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"

#include <QPointer>

namespace velk::ui {

// The callbacks are set even when the state is null, so a caller that tests one for presence finds
// it there and the call simply has no effect.
NativeChartViewActions nativeChartViewActions(NativeChartCandidateState* state)
{
    const QPointer<NativeChartCandidateState> chart(state);
    NativeChartViewActions actions;
    // The plot with its layers, controls and gestures.
    actions.mainPane = [chart](QWidget* parent) -> QWidget* {
        // Returns null once the state is gone, so the caller has to be ready for a missing pane.
        return chart ? buildNativeChartArea(chart, parent) : nullptr;
    };
    // The state's own waits drop their results once it is unmounted, and its
    // refusals become the status line.
    actions.addStudy = [chart] {
        if (chart) {
            // The returned handle is dropped on purpose: nothing here waits for the task or learns
            // how it ended.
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
    actions.chooseChartTimezone = [chart] {
        if (chart) {
            static_cast<void>(workspace::AsyncStep::start(chart->chooseChartTimezone()));
        }
    };
    actions.toggleChartTimeFormat = [chart] {
        if (chart) {
            chart->toggleChartTimeFormat();
        }
    };
    actions.goToChartTime = [chart] {
        if (chart) {
            static_cast<void>(workspace::AsyncStep::start(chart->goToChartTime()));
        }
    };
    actions.changePriceScale = [chart](const QString& mode) {
        if (chart) {
            chart->changePriceScale(mode);
        }
    };
    actions.showObjects = [chart] {
        if (chart) {
            static_cast<void>(workspace::AsyncStep::start(chart->showObjects()));
        }
    };
    actions.removeUserDrawings = [chart] {
        if (chart) {
            static_cast<void>(workspace::AsyncStep::start(chart->removeUserDrawings()));
        }
    };
    actions.travelActiveDrawingHistory = [chart](bool redo) {
        if (chart) {
            // True steps forward and false steps back, which is how the mobile menu's redo and
            // undo tiles call it.
            chart->travelActiveDrawingHistory(redo);
        }
    };
    actions.showMobileDrawings = [chart] {
        if (chart) {
            static_cast<void>(workspace::AsyncStep::start(chart->showMobileDrawings()));
        }
    };
    actions.finishDrawing = [chart] {
        if (chart) {
            chart->finishDrawing();
        }
    };
    actions.cancelDrawingInteraction = [chart] {
        if (chart) {
            chart->cancelDrawingInteraction();
        }
    };
    // Keys reach the chart through the key handler the view installs on
    // itself, and the interactive main pane comes with the chart area.
    return actions;
}

} // namespace velk::ui
