/*
 * Turns a timeframe code and a candle's start into the remaining time as text. The code gives a
 * period in seconds, the clock gives the elapsed part, and the difference is rounded up before it
 * is split into hours, minutes and seconds.
 */
#include "workspace/core/native_chart/series/countdown.h"

#include "workspace/core/models/broker_time.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace velk::workspace {

std::optional<QString> nativeCandleCountdown(QStringView timeframe, const QDateTime& now, double candleStart)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("([MH])([0-9]+)")));
    const QRegularExpressionMatch match = pattern.match(timeframe);
    if (!match.hasMatch() || !std::isfinite(candleStart)) {
        return std::nullopt;
    }
    bool counted = false;
    const qint64 count = match.capturedView(2).toLongLong(&counted);
    const qint64 unit = match.capturedView(1) == u"M" ? 60 : 3'600;
    // Dividing the limit by the unit tests for overflow before the product below is formed.
    if (!counted || count == 0 || count > std::numeric_limits<qint64>::max() / unit) {
        return std::nullopt;
    }
    const double period = double(count * unit);
    const double elapsed = double(now.toMSecsSinceEpoch()) / 1000 - candleStart;
    if (!(elapsed >= 0) || elapsed >= period) {
        return std::nullopt;
    }
    // Rounding up turns 244.2 seconds left into "04:05", and an open candle never shows "00:00".
    const double leftSeconds = std::ceil(period - elapsed);
    if (!(leftSeconds < 9.2e18)) {
        return std::nullopt;
    }
    const qint64 left = qint64(leftSeconds);
    const QString minutesAndSeconds = models::_two(int(left / 60 % 60)) + u':' + models::_two(int(left % 60));
    if (left < 3'600) {
        return minutesAndSeconds;
    }
    return QString::number(left / 3'600) + u':' + minutesAndSeconds;
}

} // namespace velk::workspace
