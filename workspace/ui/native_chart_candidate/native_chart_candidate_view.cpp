#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"

#include "workspace/ui/native_chart_candidate/native_chart_command_presenter.h"
#include "workspace/ui/native_chart_candidate/native_chart_key_handler.h"
#include "workspace/ui/native_chart_candidate/native_chart_presenter.h"

#include <QEnterEvent>
#include <QResizeEvent>

namespace velk::ui {

NativeChartCandidateServices NativeChartCandidateView::withPresenter(NativeChartCandidateServices services,
                                                                     QWidget* context)
{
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
    new NativeChartKeyHandler(this, _state);
    connect(_state, &NativeChartCandidateState::changed, this, [this] {
        ++_rebuilds;
        update();
    });
    _state->mount();
}

NativeChartCandidateView::~NativeChartCandidateView()
{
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
    QWidget::resizeEvent(event);
    _state->setLastSize(QSizeF(event->size()));
}

} // namespace velk::ui

#include "moc_native_chart_candidate_view.cpp"
