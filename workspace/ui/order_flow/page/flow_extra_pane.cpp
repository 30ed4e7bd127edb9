/*
 * Keeps one extra chart in step with its own controller and with the mode, range and crosshair
 * that setLink brings. The constructor, the controller's notifications and setLink all lead to
 * _update, which sets the drop-down, the limit note and either the chart or the building text. The
 * chart is made late: the controller must hold a message and setLink must have given a crosshair.
 * A timeframe chosen in the drop-down only goes out through the callback; the pane itself reads
 * the timeframe from the controller's settings.
 */
#include "workspace/ui/order_flow/page/flow_extra_pane.h"

#include "workspace/core/order_flow/coercions.h"
#include "workspace/core/order_flow/controller.h"
#include "workspace/ui/order_flow/chart/flow_chart.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/change_binding.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace velk::order_flow {

FlowExtraPane::FlowExtraPane(OrderFlowController* controller, const QString& letter,
                             std::function<void(qint64)> onTimeframe, QWidget* parent)
    : QWidget(parent), _controller(controller), _onTimeframe(std::move(onTimeframe))
{
    setObjectName(QStringLiteral("flow-extra-pane-") + letter);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _timeframes = new QComboBox(this);
    _timeframes->setObjectName(QStringLiteral("flow-extra-timeframe-") + letter);
    _timeframes->setToolTip(QStringLiteral("Timeframe of this pane"));
    // The timeframe travels as item data, which both the choice handler and the findData lookup in
    // _update read, so the label is for display only.
    for (const qint64 timeframe : FlowSettings::timeframes())
        _timeframes->addItem(QStringLiteral("Gold · ") + flowTf(timeframe), timeframe);
    QFont dense = _timeframes->font();
    dense.setPixelSize(11);
    _timeframes->setFont(dense);
    _timeframes->setMaximumHeight(26);
    column->addWidget(_timeframes, 0, Qt::AlignLeft);
    // `activated` comes only from the member's choice, the selected entry included.
    connect(_timeframes, &QComboBox::activated, this, [this](int index) {
        if (_onTimeframe && index >= 0)
            _onTimeframe(_timeframes->itemData(index).toLongLong());
    });
    _note = new QLabel(limitNote, this);
    _note->setObjectName(QStringLiteral("flow-extra-note-") + letter);
    ui::setTextRole(_note, ui::TextRole::bodySmall);
    QFont small = _note->font();
    small.setPixelSize(9);
    _note->setFont(small);
    _note->setContentsMargins(6, 1, 6, 1);
    _note->hide();
    column->addWidget(_note);
    _building = new QLabel(buildingText, this);
    _building->setAlignment(Qt::AlignCenter);
    ui::setTextRole(_building, ui::TextRole::bodyMedium);
    column->addWidget(_building, 1);
    auto* binding = new ui::ChangeBinding(this, [this] { _update(); });
    binding->setCoalesced(true);
    binding->watch(controller);
    // Sets the first state without waiting for a notification. No chart can come of this call,
    // since _crosshair is still null.
    _update();
}

void FlowExtraPane::setLink(const QString& mode, std::optional<std::pair<double, double>> range,
                            FlowHoverTime* crosshair)
{
    const bool again = mode != _mode || crosshair != _crosshair;
    _mode = mode;
    _crosshair = crosshair;
    const bool moved = range != _range;
    _range = range;
    if (again && _chart) {
        // The chart pane takes its mode and crosshair when it is made.
        _chart->deleteLater();
        // deleteLater leaves the old chart alive until the event loop gets to it, so it is hidden
        // at once; the null pointer then lets _update make its successor.
        _chart->hide();
        _chart = nullptr;
    }
    if (again || moved)
        _update();
}

void FlowExtraPane::_update()
{
    if (!_controller)
        return;
    const qint64 timeframe = _controller->settings.timeframe;
    const int index = _timeframes->findData(timeframe);
    if (index != _timeframes->currentIndex())
        _timeframes->setCurrentIndex(index);
    // With a timeframe of 60, a range of 18000 is exactly 300 bars and shows no note, while 18060
    // is 301 and does. The test for a positive timeframe comes first to keep zero out of the
    // division.
    _note->setVisible(_range && timeframe > 0
                      && (_range->second - _range->first) / double(timeframe) > linkedBarLimit);
    const bool data = _controller->message().has_value();
    // The message matters only for making the chart: once there, it stays and takes later ranges
    // through setLinkedRange.
    if (data && !_chart && _crosshair) {
        _chart = new FlowChart(_controller, _crosshair, true, _mode,
                               _range ? std::optional<double>(_range->first) : std::nullopt,
                               _range ? std::optional<double>(_range->second) : std::nullopt, this);
        static_cast<QVBoxLayout*>(layout())->addWidget(_chart, 1);
        _chart->show();
    } else if (_chart) {
        _chart->setLinkedRange(_range ? std::optional<double>(_range->first) : std::nullopt,
                               _range ? std::optional<double>(_range->second) : std::nullopt);
    }
    _building->setVisible(!_chart);
}

} // namespace velk::order_flow

#include "moc_flow_extra_pane.cpp"
