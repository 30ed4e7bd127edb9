#pragma once

// The time under the pointer, in ms and not floored to a bar, or none while
// no pointer is over a chart. One holder is shared by the main chart pane, its
// strips and the linked extra panes, so each draws its crosshair at the same
// moment; an unlinked extra pane has a holder of its own.

#include <QObject>

#include <optional>

namespace velk::order_flow {

class FlowHoverTime : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<double>& value() const { return _value; }
    // Notifies only when the value changes (a NaN counts as none).
    void setValue(std::optional<double> value);

Q_SIGNALS:
    void changed();

private:
    std::optional<double> _value;
};

} // namespace velk::order_flow
