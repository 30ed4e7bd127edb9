#pragma once

// The chart operations the view's buttons and sheets call, as one set of
// functions held by the layout. A button whose function is empty shows
// disabled and never runs. nativeChartViewActions() binds them to the
// chart's state.

#include <QString>
#include <functional>

class QKeyEvent;
class QWidget;

namespace velk::ui {

class NativeChartCandidateState;

struct NativeChartViewActions {
    std::function<void()> addStudy;
    std::function<void()> editChartSettings;
    std::function<void()> fitChart;
    std::function<void()> chooseChartTimezone;
    std::function<void()> toggleChartTimeFormat;
    std::function<void()> goToChartTime;
    // The scale mode ("regular", "log", …); the state keeps its inversion.
    std::function<void(const QString& mode)> changePriceScale;
    std::function<void()> showObjects;
    std::function<void()> removeUserDrawings;
    std::function<void(bool redo)> travelActiveDrawingHistory;
    std::function<void()> showMobileDrawings;
    std::function<void()> finishDrawing;
    std::function<void()> cancelDrawingInteraction;
    // The chart's key handler; true when it used the key.
    std::function<bool(QKeyEvent* event)> chartKey;
    // The interactive main pane, built once with the layout; without one it
    // is the chart area.
    std::function<QWidget*(QWidget* parent)> mainPane;
};

// The operations of `state` that the chart has; the others stay empty.
NativeChartViewActions nativeChartViewActions(NativeChartCandidateState* state);

} // namespace velk::ui
