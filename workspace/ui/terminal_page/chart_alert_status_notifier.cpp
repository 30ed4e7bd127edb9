/*
 * Stores the new status before signalling, so a directly connected listener that calls value()
 * reads the new one.
 */
#include "workspace/ui/terminal_page/chart_alert_status_notifier.h"

namespace velk::ui::chart_terminal {

void ChartAlertStatusNotifier::setValue(workspace::ChartAlertStatus value)
{
    _value = std::move(value);
    if (!_disposed) {
        Q_EMIT changed();
    }
}

} // namespace velk::ui::chart_terminal

#include "moc_chart_alert_status_notifier.cpp"
