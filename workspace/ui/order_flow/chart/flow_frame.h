#pragma once

// The frame model of one order-flow chart pane: everything its painters draw,
// computed by the pane from its controller and its own view state on every
// rebuild, and then only read. Records are shared, never copied per frame.

#include "workspace/core/models/json.h"
#include "workspace/core/order_flow/hunt.h"
#include "workspace/core/order_flow/insights.h"
#include "workspace/core/order_flow/series.h"
#include "workspace/core/order_flow/signals.h"
#include "workspace/core/order_flow/strong_levels.h"
#include "workspace/ui/order_flow/chart/flow_heat.h"
#include "workspace/ui/order_flow/chart/flow_layout.h"

#include <QPointF>
#include <QString>

#include <QtGlobal>

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace velk::order_flow {

class FlowSettings;

struct FlowFrame {
    FlowLayout layout;
    bool secondary = false;
    bool dark = false;
    // The column in force at the reference time, when the layout has a depth column.
    std::optional<FlowHeatColumn> heatColumn;
    // The controller's last message; `messageRevision` tells one from the next.
    const Json* message = nullptr;
    qint64 messageRevision = 0;
    double largeBubble = std::numeric_limits<double>::infinity();
    double lastingThreshold = std::numeric_limits<double>::infinity();
    std::shared_ptr<const std::vector<FlowWall>> walls;
    std::vector<FlowStrongLevel> strongLevels;
    std::optional<FlowBigTrade> shownTrade;
    const FlowSettings* settings = nullptr;
    const FlowSeries* series = nullptr;
    qint64 repaintKey = 0;
    std::optional<double> linkedTo;
    QString mode;
    std::optional<double> referencePrice;
    std::size_t look = 0;
    std::shared_ptr<const std::vector<FlowLastingWall>> lasting;
    std::shared_ptr<const std::vector<FlowLargeTrade>> largeTrades;
    FlowHuntStudyPtr hunt;
    FlowHeatImagePtr heat;
    // Where the pointer last was over the pane; the crosshair painter reads it.
    std::optional<QPointF> pointer;
};

using FlowFramePtr = std::shared_ptr<const FlowFrame>;

// The combined hash of the display settings the painter draws from and the
// large-bubble threshold: it moves whenever one of them does.
std::size_t flowLook(const FlowSettings& settings, double largeBubble);

} // namespace velk::order_flow
