#pragma once

// The decorations a member wears (a frame, a skin and up to five name tags),
// as the service sends them in a member record's "wear" value. The looks are
// read and drawn by the decoration components; screens only pass a wear on.

#include "workspace/core/models/json.h"

#include <optional>

namespace velk::workspace {

struct FeedWear {
    // The wear map as received.
    Json source = Json::object();

    // None unless the value is a map.
    static std::optional<FeedWear> of(const Json& value)
    {
        if (!value.is_object())
            return std::nullopt;
        return FeedWear{value};
    }
};

} // namespace velk::workspace
