/*
 * Turns data the screen already holds into its short sentences, without touching a widget or
 * stored state. The status text and its colour are chosen from the same state string, the notice
 * from one trade, and the history line from the coverage object of a series. A result without a
 * value means there is nothing to show.
 */
#include "workspace/ui/order_flow/page/flow_page_texts.h"

#include "workspace/core/order_flow/series.h"
#include "workspace/core/order_flow/signals.h"
#include "workspace/ui/order_flow/formats/flow_formats.h"

#include <QStringList>

#include <cmath>

namespace velk::order_flow {

std::optional<QString> flowStatusText(const QString& dataState)
{
    if (dataState == QLatin1String("live"))
        return std::nullopt;
    if (dataState == QLatin1String("simulated"))
        return QStringLiteral("SIMULATED");
    if (dataState == QLatin1String("recorded"))
        return QStringLiteral("Recorded");
    if (dataState == QLatin1String("region"))
        return QStringLiteral("Unavailable in this region");
    if (dataState == QLatin1String("stale"))
        return QStringLiteral("Waiting for fresh market data");
    if (dataState == QLatin1String("reconnecting"))
        return QStringLiteral("Gold market data is reconnecting");
    if (dataState == QLatin1String("synchronizing"))
        return QStringLiteral("Synchronizing depth");
    // A state without a sentence of its own is shown by its raw name, so an unfamiliar one still
    // appears on the screen.
    return dataState;
}

QColor flowStatusColour(const QString& dataState)
{
    return dataState == QLatin1String("simulated") ? flowViolet : flowOrange;
}

QString flowLargeTradeText(const FlowLargeTrade& trade, const Json* message, const QString& timezone)
{
    const bool buy = trade.side == QLatin1String("buy");
    return QStringLiteral("Large ") + (buy ? QStringLiteral("buy ↑") : QStringLiteral("sell ↓")) + QStringLiteral("  ")
        + flowQuantity(trade.quantity, message) + QStringLiteral(" XAU at ")
        + flowPrice(std::round(trade.price), message) + QStringLiteral("  ·  ") + flowTime(double(trade.at), timezone);
}

std::optional<QString> flowHistoryLine(const FlowSeries& series, const QString& timezone)
{
    if (series.protocol != 2 || !series.coverage.is_object() || series.coverage.empty())
        return std::nullopt;
    // Reads one time from the coverage. A missing key, a value that is not a number and a
    // non-finite number all count as absent, so each part of the line drops out on its own.
    const auto number = [&series](const char* key) -> std::optional<double> {
        const auto found = series.coverage.find(key);
        if (found == series.coverage.end() || !found->is_number())
            return std::nullopt;
        const double value = found->get<double>();
        return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    };
    const auto when = [&timezone](double at) -> QString {
        return flowDay(at, timezone) + QLatin1Char(' ') + flowTime(at, timezone, false);
    };
    QStringList parts;
    if (const auto trades = number("tradesFrom"))
        parts << QStringLiteral("Footprint from ") + when(*trades);
    if (const auto candles = number("candlesFrom"))
        parts << QStringLiteral("candles from ") + flowDay(*candles, timezone);
    if (const auto heat = number("heatFrom"))
        parts << QStringLiteral("heatmap from ") + when(*heat);
    // The prefix needs at least one part after it. With candles alone the line reads "History:
    // candles from 29 Feb".
    if (parts.isEmpty())
        return std::nullopt;
    return QStringLiteral("History: ") + parts.join(QStringLiteral(" · "));
}

} // namespace velk::order_flow
