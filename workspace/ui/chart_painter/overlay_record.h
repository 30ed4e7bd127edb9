#pragma once

// Reading one overlay record, shared by the overlay drawing and the label
// layout so that both take a record's points, texts and properties alike.

#include "workspace/core/models/models.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velk::ui::chart_terminal {

struct OverlayPoint {
    std::optional<double> time;
    std::optional<double> price;
};

// The colour text of a record without a colour.
inline constexpr std::string_view overlayDefaultColourText = "#0a84ff";

// A point whose time and price are both numbers.
struct OverlayPlace {
    double time = 0;
    double price = 0;
};

// The record "type"s the painters tell apart; `other` for any other value.
enum class OverlayKind : std::uint8_t {
    other,
    rectangle,
    trendLine,
    horizontalLine,
    polyline,
    icon,
    text,
    arrowUp,
    arrowDown
};
OverlayKind overlayKindOf(const Json& record);

// The record's "points" that are maps, in order (an empty list for anything
// but a list).
std::vector<OverlayPoint> overlayPoints(const Json& record);
// The first point's time and price when both are numbers.
std::optional<OverlayPoint> overlayFirstPoint(const Json& record);
// The first point's time and price, each none when it is not a number; both
// none without points.
OverlayPoint overlayLeadingPoint(const Json& record);

// The "properties" map, or a shared null (reads as empty) when it is none.
inline const Json& overlayProperties(const Json& record)
{
    return models::field(record, "properties");
}

// A text of the record or its properties by the `textValue` rule, empty when
// it has none.
inline QString overlayText(const Json& map, std::string_view key)
{
    return models::textValue(map, key, QString());
}

// Whether the record's "type" is exactly `type`.
inline bool overlayTypeIs(const Json& record, std::string_view type)
{
    return models::isText(models::field(record, "type"), type);
}

// The stroke and label colour text of a record: "linecolor" when given
// (lines and glyphs only), else "color", else the default blue.
QString overlayStrokeText(const Json& record, bool preferLineColor);

} // namespace velk::ui::chart_terminal
