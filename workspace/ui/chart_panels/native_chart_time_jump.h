#pragma once

// The go-to-time dialog: a date and a time typed as wall time of the chart's
// zone, checked and turned into an instant. It closes with that instant in
// seconds since the epoch, or with nothing when cancelled or dismissed.

#include "workspace/core/native_chart/series/chart_time.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace velk::ui {

class NativeChartTimeJump final : public QWidget {
    Q_OBJECT
public:
    // `initialMicros` is the instant the fields start at (the last candle);
    // `onDone` receives the chosen seconds when `apply` succeeds.
    NativeChartTimeJump(workspace::NativeChartTimeZone zone, qint64 initialMicros,
                        std::function<void(double seconds)> onDone, QWidget* parent = nullptr);

    // Checks the fields; closes through `onDone` with the instant, or shows
    // the conversion's sentence and stays open. Returns the seconds on success.
    std::optional<double> apply();

    QLabel* zoneLine() const { return _zoneLine; }
    QLineEdit* dateField() const { return _date; }
    QLineEdit* timeField() const { return _time; }
    QLabel* errorLine() const { return _errorLine; }
    const std::optional<QString>& error() const { return _error; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    workspace::NativeChartTimeZone _zone;
    std::function<void(double)> _onDone;
    std::optional<QString> _error;
    QLabel* _zoneLine;
    QLineEdit* _date;
    QLineEdit* _time;
    QLabel* _errorLine;
};

// Opens "Go to date and time" over `context` and completes with the chosen
// instant in seconds since the epoch, or none.
QCoro::Task<std::optional<double>> showNativeChartTimeJump(QWidget* context, workspace::NativeChartTimeZone zone,
                                                           qint64 initialMicros);

} // namespace velk::ui
