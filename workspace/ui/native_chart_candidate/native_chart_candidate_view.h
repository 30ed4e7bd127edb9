#pragma once

// The chart view's widget: it owns the chart's state, keeps it mounted while
// it lives, tells it the pointer's hover and the pane's size, and repaints
// when the state asks for a rebuild. The panes, toolbars and menus around
// the main pane are laid out inside it.

#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"

#include <QWidget>

namespace velk::ui {

class NativeChartLayout;

class NativeChartCandidateView : public QWidget {
    Q_OBJECT
public:
    // Mounts the chart; fails as NativeChartCandidateState::mount(). Without
    // a presenter the chart's dialogs open as panels over this view's window.
    NativeChartCandidateView(NativeChartCandidate configuration, NativeChartCandidateServices services,
                             QWidget* parent = nullptr);
    ~NativeChartCandidateView() override;

    NativeChartCandidateState* state() const { return _state; }
    // The column of toolbars and panes around the plot.
    NativeChartLayout* chartLayout() const { return _layout; }
    // The host's new configuration.
    void setConfiguration(NativeChartCandidate configuration);
    // Rebuilds requested by the state so far.
    int rebuildCount() const { return _rebuilds; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static NativeChartCandidateServices withPresenter(NativeChartCandidateServices services, QWidget* context);

    NativeChartCandidateState* _state;
    NativeChartLayout* _layout = nullptr;
    int _rebuilds = 0;
};

} // namespace velk::ui
