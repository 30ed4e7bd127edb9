#pragma once

// The decorations a member wears, as the service describes them: one look
// per decoration (an effect with up to three colours) and the set worn at
// once. Plain immutable values; reading never fails.

#include "workspace/core/models/json.h"

#include <QtGlobal>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace velk::workspace {

struct FeedLook {
    // The colour a missing or unreadable colour takes.
    // 0xAARRGGBB.
    static constexpr quint32 fallbackColour = 0xFF5A5CF0;

    QString id;
    QString name;
    QString effect;
    QString text;
    std::array<quint32, 3> colours{fallbackColour, fallbackColour, fallbackColour};

    // None unless `value` is a map with a non-empty text `id`, a text
    // `effect` and a `colors` list; colours are "#rrggbb".
    static std::optional<FeedLook> of(const Json& value);
    bool operator==(const FeedLook&) const = default;
};

// What a member wears. This build reads no worn looks yet: a map gives an
// empty wear, anything else none.
struct FeedWear {
    std::optional<FeedLook> frame;
    std::optional<FeedLook> skin;
    std::vector<FeedLook> tags;

    static std::optional<FeedWear> of(const Json& value);
};

} // namespace velk::workspace
