#pragma once

// The decorations a member wears (a frame, a skin and up to five name tags),
// as the service sends them in a member record's "wear" value. The looks are
// drawn by the decoration components; screens only pass a wear on.

#include "workspace/core/feed_decorations/feed_look.h"
#include "workspace/core/models/json.h"

#include <QSet>

#include <optional>
#include <vector>

namespace velk::workspace {

struct FeedWear {
    static constexpr int maxTags = 5;

    std::optional<FeedLook> frame;
    std::optional<FeedLook> skin;
    // In the order received, unique by id, each with words to show.
    std::vector<FeedLook> tags;

    // None unless the value is a map wearing a readable frame, skin or tag.
    // Tags come from the "tags" list when there is one (an empty list means
    // none), else from the single "tag".
    static std::optional<FeedWear> of(const Json& value)
    {
        if (!value.is_object())
            return std::nullopt;
        FeedWear wear;
        const Json& list = models::field(value, "tags");
        const Json candidates = list.is_array() ? list : Json::array({models::field(value, "tag")});
        QSet<QString> ids;
        for (const Json& candidate : candidates) {
            if (int(wear.tags.size()) >= maxTags)
                break;
            std::optional<FeedLook> look = FeedLook::of(candidate);
            if (!look || look->text.trimmed().isEmpty() || ids.contains(look->id))
                continue;
            ids.insert(look->id);
            wear.tags.push_back(std::move(*look));
        }
        wear.frame = FeedLook::of(models::field(value, "frame"));
        wear.skin = FeedLook::of(models::field(value, "skin"));
        if (wear.isEmpty())
            return std::nullopt;
        return wear;
    }

    // The first tag, which the single-tag places show.
    std::optional<FeedLook> tag() const
    {
        if (tags.empty())
            return std::nullopt;
        return tags.front();
    }

    bool isEmpty() const { return !frame && !skin && tags.empty(); }

    // The look worn as a kind (for tags, the first).
    std::optional<FeedLook> operator[](FeedDecorKind kind) const
    {
        switch (kind) {
        case FeedDecorKind::frame:
            return frame;
        case FeedDecorKind::tag:
            return tag();
        case FeedDecorKind::skin:
            break;
        }
        return skin;
    }

    Json toJson() const
    {
        const auto lookJson = [](const std::optional<FeedLook>& look) { return look ? look->toJson() : Json(); };
        Json tagList = Json::array();
        for (const FeedLook& look : tags)
            tagList.push_back(look.toJson());
        Json map = Json::object();
        map["frame"] = lookJson(frame);
        map["tag"] = lookJson(tag());
        map["skin"] = lookJson(skin);
        map["tags"] = std::move(tagList);
        return map;
    }

    bool operator==(const FeedWear&) const = default;
};

inline size_t qHash(const FeedWear& wear, size_t seed = 0)
{
    size_t tags = 0;
    for (const FeedLook& look : wear.tags)
        tags = qHash(look, tags * 31 + 17);
    const auto lookHash = [](const std::optional<FeedLook>& look) { return look ? qHash(*look) : size_t(0); };
    return qHashMulti(seed, lookHash(wear.frame), lookHash(wear.skin), tags);
}

} // namespace velk::workspace
