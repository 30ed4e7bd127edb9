#pragma once

// The countdown to the close of the forming candle, shown on the last-value
// badge of a live chart and asked again on every tick of the chart's
// one-second clock.

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace velk::workspace {

// The time left of the candle that opened at `candleStart` (seconds since the
// epoch) under the timeframe "M<n>" or "H<n>", at `now` (its whole
// milliseconds): "04:05" below an hour, "1:00:00" from an hour on. Absent for
// another timeframe, a period of 0 or one that does not fit 64 bits, a start
// that is not finite, and outside the candle (before its start, or once its
// period has passed).
std::optional<QString> nativeCandleCountdown(QStringView timeframe, const QDateTime& now, double candleStart);

} // namespace velk::workspace
