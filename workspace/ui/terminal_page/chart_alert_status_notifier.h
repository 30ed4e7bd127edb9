#pragma once

#include "workspace/core/native_chart/alerts/chart_alerts.h"

#include <QObject>

namespace velk::ui::chart_terminal {

// The alert status of the terminal's open chart, for the alert sheet and the
// header that follow it. A new status replaces the old one after every reply.
class ChartAlertStatusNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const workspace::ChartAlertStatus& value() const { return _value; }
    // Notifies unless disposed.
    void setValue(workspace::ChartAlertStatus value);
    // Ends notifications for good; the last value stays readable.
    void dispose() { _disposed = true; }
    bool disposed() const { return _disposed; }

Q_SIGNALS:
    void changed();

private:
    workspace::ChartAlertStatus _value;
    bool _disposed = false;
};

} // namespace velk::ui::chart_terminal
