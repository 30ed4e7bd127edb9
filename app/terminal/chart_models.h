#pragma once

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"

#include <memory>
#include <optional>

namespace velk::app {

// The forgiving readers and the frozen copies shared by the compact terminal's
// trading code. The coercions never throw; they are the workspace's own.
namespace chart_models {

using models::number;
using models::object;
using models::objects;

// A reply kept by a reader: one deep copy, made once and then shared read-only,
// so that neither a caller nor a later change to the decoded reply can reach it.
using FrozenJson = std::shared_ptr<const Json>;

// The frozen copy of a JSON object; FormatError with an empty message for
// anything else. The rvalue form takes the value over instead of copying it.
FrozenJson frozen(const Json& map);
FrozenJson frozen(Json&& map);

} // namespace chart_models

// One candle of the compact terminal's chart: opening time in epoch seconds and
// the four prices. It keeps no volume and is not the workspace chart's candle.
struct Bar {
    double time = 0;
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;

    // The candle of a service candle map, or none when it is unusable: every
    // one of time, open, high, low, close and volume a finite number (a number
    // in a text is none), time above 0, volume not negative, low at most and
    // high at least both open and close.
    static std::optional<Bar> read(const Json& value);
};

} // namespace velk::app
