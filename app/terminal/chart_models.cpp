/*
 * Turns decoded JSON into values the trading code can keep: whole objects become shared read-only
 * copies, and candle maps become Bar values. A bad object ends in an exception, a bad candle in an
 * empty optional.
 */
#include "app/terminal/chart_models.h"

#include "app/auth/auth_errors.h"

#include <QString>

#include <algorithm>

namespace velk::app {

namespace chart_models {

FrozenJson frozen(const Json& map)
{
    if (!map.is_object()) {
        throw FormatError(QString());
    }
    return std::make_shared<const Json>(map);
}

FrozenJson frozen(Json&& map)
{
    if (!map.is_object()) {
        throw FormatError(QString());
    }
    return std::make_shared<const Json>(std::move(map));
}

} // namespace chart_models

std::optional<Bar> Bar::read(const Json& value)
{
    const std::optional<double> time = chart_models::number(value, "time");
    const std::optional<double> open = chart_models::number(value, "open");
    const std::optional<double> high = chart_models::number(value, "high");
    const std::optional<double> low = chart_models::number(value, "low");
    const std::optional<double> close = chart_models::number(value, "close");
    const std::optional<double> volume = chart_models::number(value, "volume");
    if (!time || !open || !high || !low || !close || !volume) {
        return std::nullopt;
    }
    // The first two tests are negated so that a NaN would fail them too. With open 10 and close
    // 12, a low of 11 is refused because it exceeds 10.
    if (!(*time > 0) || !(*volume >= 0) || *low > std::min(*open, *close) || *high < std::max(*open, *close)
        || *low > *high) {
        return std::nullopt;
    }
    return Bar{*time, *open, *high, *low, *close};
}

} // namespace velk::app
