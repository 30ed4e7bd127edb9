#pragma once

// A store-free chart view over real bars with its chart area, on a clock the
// test moves; or the same view over a chart and services a test built (for
// example over the loopback fake service's workspace documents).

#include "tests/workspace/ui/native_chart_candidate/state/chart_state_rig.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/native_chart_candidate/native_chart_area.h"
#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"
#include "workspace/ui/native_chart_candidate/scene/native_chart_geometry.h"
#include "workspace/ui/native_chart_candidate/scene/native_scene.h"

#include <QSize>

#include <memory>

namespace velk::testing {

struct ChartAreaRig {
    platform::ManualClock ownClock;
    // The clock the chart reads: the rig's own unless the services bring one.
    platform::ManualClock& clock;
    std::shared_ptr<ChartTestPresenter> presenter = std::make_shared<ChartTestPresenter>();
    std::unique_ptr<ui::NativeChartCandidateView> view;
    ui::NativeChartArea* area = nullptr;

    explicit ChartAreaRig(ui::NativeChartCandidateOptions options = {}, QSize size = {900, 640}, bool dark = false,
                          workspace::BarList bars = chartRigBars(300))
        : clock(ownClock)
    {
        ui::NativeChartCandidateServices services{.clock = &clock, .timers = &clock, .presenter = presenter};
        const QString revision = QStringLiteral("M5") + QString::number(bars.size());
        mountView(ui::NativeChartCandidate(std::move(bars), QStringLiteral("member-1"), QStringLiteral("acc-1"),
                                           revision, dark, QStringLiteral("XAU_USD"), QStringLiteral("M5"),
                                           QStringLiteral("session-1"), std::move(options)),
                  std::move(services), size);
    }

    // `clockInUse` is the services' clock and timers.
    ChartAreaRig(ui::NativeChartCandidate chart, ui::NativeChartCandidateServices services,
                 platform::ManualClock& clockInUse, QSize size = {900, 640})
        : clock(clockInUse)
    {
        mountView(std::move(chart), std::move(services), size);
    }

    ui::NativeChartCandidateState& state() const { return *view->state(); }
    std::shared_ptr<const ui::NativeChartGeometry> geometry() const
    {
        return area->scene()->renderer()->geometry();
    }
    // A plot point in the interaction layer's coordinates.
    QPoint at(QPointF plotPoint) const { return (plotPoint + QPointF(geometry()->plotLeft(), 0)).toPoint(); }
    QPoint atPrice(double time, double price) const
    {
        return at(QPointF(geometry()->x(time), geometry()->y(price)));
    }

    // The mounted chart again with other options (and another instrument when given).
    ui::NativeChartCandidate reconfigured(ui::NativeChartCandidateOptions options, QString instrument = {}) const
    {
        const ui::NativeChartCandidate& chart = state().configuration();
        return ui::NativeChartCandidate(chart.bars(), chart.owner(), chart.accountId(), chart.dataRevision(),
                                        chart.dark(), instrument.isEmpty() ? chart.instrument() : instrument,
                                        chart.timeframe(), chart.session(), std::move(options));
    }

private:
    void mountView(ui::NativeChartCandidate chart, ui::NativeChartCandidateServices services, QSize size)
    {
        view = std::make_unique<ui::NativeChartCandidateView>(std::move(chart), std::move(services));
        view->resize(size);
        view->show();
        area = view->findChild<ui::NativeChartArea*>();
    }
};

} // namespace velk::testing
