#include "workspace/ui/order_flow/chart/flow_frame.h"

#include "workspace/core/order_flow/settings.h"

#include <QHashFunctions>

namespace velk::order_flow {

std::size_t flowLook(const FlowSettings& s, double largeBubble)
{
    // Seed 0: the same settings give the same key in every run.
    return qHashMulti(0, s.bubbles, s.bubbleFilter, s.bubbleMinimum, s.vwap, s.sessionLevels, s.zones, s.nakedPoc,
                      s.profileLines, s.walls, s.volumeProfile, s.split, s.numbers, s.fontSize, s.rowHeight,
                      s.buyColor, s.sellColor, s.timezone, s.strongLevels, s.hunt, s.setups, largeBubble);
}

} // namespace velk::order_flow
