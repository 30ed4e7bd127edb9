/*
 * Hosts the chart: it builds the chart's state with its dialog presenters, mounts it and fills a
 * margin-free column with the layout. The state's changed signal drives the screen, as each
 * emission counts a rebuild, rebuilds the layout if there is one and schedules a repaint. Hover
 * goes the other way, from the widget's enter and leave events to the state.
 */
#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"

#include "workspace/ui/native_chart_candidate/dialogs/native_chart_command_presenter.h"
#include "workspace/ui/native_chart_candidate/dialogs/native_chart_presenter.h"
#include "workspace/ui/native_chart_candidate/dialogs/native_drawing_dialogs.h"
#include "workspace/ui/native_chart_candidate/native_chart_key_handler.h"
#include "workspace/ui/native_chart_candidate/native_chart_layout.h"

#include <QEnterEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace velk::ui {

NativeChartCandidateServices NativeChartCandidateView::withPresenter(NativeChartCandidateServices services,
                                                                     QWidget* context)
{
    // A presenter given by the host is kept; the panel presenter only fills an empty place.
    if (!services.presenter) {
        services.presenter = std::make_shared<NativeChartPanelPresenter>(context);
    }
    return services;
}

NativeChartCandidateView::NativeChartCandidateView(NativeChartCandidate configuration,
                                                   NativeChartCandidateServices services, QWidget* parent)
    : QWidget(parent)
    , _state(new NativeChartCandidateState(std::move(configuration), withPresenter(std::move(services), this), this))
{
    setObjectName(QStringLiteral("native-chart-candidate"));
    setMouseTracking(true);
    _state->commandPresenter = std::make_shared<NativeChartCommandPanelPresenter>(this);
    _state->drawingDialogs = std::make_shared<NativeDrawingPanelDialogs>(this);
    new NativeChartKeyHandler(this, _state);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Connected before mount(), so a change raised while mounting is counted too. _layout is still
    // null then; its constructor does its own first rebuild.
    connect(_state, &NativeChartCandidateState::changed, this, [this] {
        ++_rebuilds;
        if (_layout) {
            _layout->rebuild();
        }
        update();
    });
    _state->mount();
    _layout = new NativeChartLayout(_state, nativeChartViewActions(_state), this);
    column->addWidget(_layout);
}

NativeChartCandidateView::~NativeChartCandidateView()
{
    // This body runs before ~QWidget deletes the child widgets, so the layout still exists while
    // the state unmounts.
    _state->unmount();
}

void NativeChartCandidateView::setConfiguration(NativeChartCandidate configuration)
{
    _state->setConfiguration(std::move(configuration));
}

void NativeChartCandidateView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    _state->setHovered(true);
}

void NativeChartCandidateView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    _state->setHovered(false);
}

void NativeChartCandidateView::resizeEvent(QResizeEvent* event)
{
    // The main pane records the chart's size: the rows around it take
    // the rest.
    QWidget::resizeEvent(event);
}

} // namespace velk::ui

#include "moc_native_chart_candidate_view.cpp"
