#pragma once

// The canvas chart of the terminal: the page's chart painter over the page's
// geometry, repainted whenever the page composes. Pointer input goes to the
// page state's canvas operations: every raw press is recorded as the
// pointer-down point, the gestures come from the shared gesture recogniser.

#include "workspace/core/models/json.h"
#include "workspace/ui/view/chart_gesture_recognizer.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace velk::ui::chart_terminal {

class TerminalPageState;

class TerminalCanvasChart final : public QWidget {
    Q_OBJECT
public:
    // The clock stamps taps (two within 300 ms and 24 px are a double tap);
    // the timers serve the recogniser. Both must outlive the chart.
    TerminalCanvasChart(TerminalPageState& state, const platform::Clock& clock, platform::TimerFactory& timers,
                        QWidget* parent = nullptr);
    ~TerminalCanvasChart() override;

    ChartGestureRecognizer* recognizer() const { return _recognizer; }

    // What the next paintings draw: the composition's display data, the label
    // exclusions and the dark flag.
    void setPresentation(std::shared_ptr<const Json> data, QList<QRectF> exclusions, bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QPointer<TerminalPageState> _state;
    std::shared_ptr<const Json> _data;
    QList<QRectF> _exclusions;
    bool _dark = false;
    ChartGestureRecognizer* _recognizer = nullptr;
    std::optional<ChartTapDetails> _lastTap;
};

} // namespace velk::ui::chart_terminal
