#pragma once

// The chart's keyboard: installed on the chart's focus widget, it passes key
// presses to the chart's state. Repeats of a held key and releases do not
// count, and nothing counts while the chart's screen is covered or a text
// field (the on-chart text editor or any other) has the focus.

#include <QObject>
#include <QPointer>

class QWidget;

namespace velk::ui {

class NativeChartCandidateState;

class NativeChartKeyHandler final : public QObject {
    Q_OBJECT
public:
    // Watches `chart` (and so its children's unhandled keys); owned by it.
    NativeChartKeyHandler(QWidget* chart, NativeChartCandidateState* state);

    // Whether `widget` takes typed text.
    static bool textField(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _chart;
    QPointer<NativeChartCandidateState> _state;
};

} // namespace velk::ui
