#pragma once

// The order-flow screen's own sentences: the status line for each data
// state, the large-trade notice and the line that says how far back the
// service's history reaches. Pure, so the screen and its tests read the same.

#include "workspace/core/models/json.h"

#include <QColor>
#include <QString>

#include <optional>

namespace velk::order_flow {

class FlowSeries;
struct FlowLargeTrade;

// The violet of the screen's title icon and of the "simulated" status line.
inline const QColor flowViolet = QColor::fromRgba(0xFF8157C8);
// Every other status is told in the toolkit's standard orange.
inline const QColor flowOrange = QColor::fromRgba(0xFFFF9800);

// The status line's text for a data state; "live" has none.
std::optional<QString> flowStatusText(const QString& dataState);
QColor flowStatusColour(const QString& dataState);

// "Large sell ↓  2.250 XAU at 2401.25  ·  06:59:59".
QString flowLargeTradeText(const FlowLargeTrade& trade, const Json* message, const QString& timezone);

// "History: Footprint from 29 Feb 23:59 · candles from 29 Feb"; none unless
// the series was last filled by protocol 2 and its coverage names a time.
std::optional<QString> flowHistoryLine(const FlowSeries& series, const QString& timezone);

} // namespace velk::order_flow
