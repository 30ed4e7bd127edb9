#pragma once

// How the order-flow screen writes the stream's numbers: prices in ticks,
// quantities in quantity steps, times and days in UTC or the fixed UTC+7
// clock. Every fixed-decimal text rounds halves away from zero, judged on the
// shortest decimal form, so a price reads the same on the chart, its strips
// and the panels.

#include "workspace/core/models/json.h"

#include <QString>

namespace velk::order_flow {

// The instrument's tick size and quantity step of a message (none: the
// defaults 0.01 and 0.001), as numbers and as the texts their decimals come from.
double flowTick(const Json* message);
double flowStep(const Json* message);

// A stream quantity times the step: "1.5k", "250", "15.0", "1.23", "0.400", "0".
QString flowCell(double quantity, double step);
// A price in ticks with the tick size's decimals: 265012 → "2650.12".
QString flowPrice(double price, const Json* message);
// "22:13:20" (or "22:13" without seconds) in UTC, or on the UTC+7 clock for "local".
QString flowTime(double millis, const QString& zone, bool seconds = true);
// "14 Nov": the day without padding and the English month.
QString flowDay(double millis, const QString& zone);
// A stream quantity in XAU with the step's decimals below 10: "1.234", "12.3", "1.5k".
QString flowQuantity(double quantity, const Json* message);
// A size in XAU: "150", "12.3", "0.50".
QString xau(double size);
// How long `bars` bars of `timeframe` ms last: "15 s", "2 min".
QString _lasted(double bars, double timeframe);
// A ratio: "2.3×", "13×".
QString _times(double ratio);
// A price distance in ticks, in price with 2 decimals: 150 → "1.50".
QString _distance(double distance, const Json* message);

// The number of decimals a tick or step text gives: those after its last
// ".", trailing zeros removed, 0 … 8.
int flowDecimalsOf(const QString& text);
// `value` with `decimals` fixed decimals.
QString flowFixed(double value, int decimals);

} // namespace velk::order_flow
