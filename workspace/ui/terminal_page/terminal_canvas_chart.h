#pragma once

// The canvas chart of the terminal: the page's chart painter over the page's
// geometry, repainted whenever the page composes. Pointer input goes to the
// page state's canvas operations: every raw press is recorded as the
// pointer-down point, the gestures come from the shared gesture recogniser.

#include "workspace/core/models/json.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace velk::ui::chart_terminal {

class TerminalPageState;

class TerminalCanvasChart final : public QWidget {
    Q_OBJECT
public:
    explicit TerminalCanvasChart(TerminalPageState& state, QWidget* parent = nullptr);

    // What the next paintings draw: the composition's display data, the label
    // exclusions and the dark flag.
    void setPresentation(std::shared_ptr<const Json> data, QList<QRectF> exclusions, bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPointer<TerminalPageState> _state;
    std::shared_ptr<const Json> _data;
    QList<QRectF> _exclusions;
    bool _dark = false;
};

} // namespace velk::ui::chart_terminal
