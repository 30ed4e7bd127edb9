/*
 * Builds shared story records from the service's JSON and answers which story of a group comes
 * next. The group reader passes each item to the story reader and keeps the ones that give a
 * record, so a bad story costs itself and not its group. A group left without stories becomes
 * none, and the choice of the next story relies on that.
 */
#include "workspace/core/feed_stories/feed_story_records.h"

#include "workspace/core/feed/feed_text.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/service_origin.h"

#include <algorithm>

namespace velk::workspace {

namespace {

QString storyText(const Json& map, std::string_view key)
{
    return models::textValue(map, key, QString());
}

} // namespace

const QStringList FeedStory::styles = {QStringLiteral("night"), QStringLiteral("dawn"), QStringLiteral("ember"),
                                       QStringLiteral("mint"),  QStringLiteral("gold"), QStringLiteral("ink")};

FeedStoryRef FeedStory::of(const Json& value)
{
    if (!value.is_object()) {
        return nullptr;
    }
    auto story = std::make_shared<FeedStory>();
    story->id = storyText(value, "id");
    story->kind = storyText(value, "kind");
    if (story->id.isEmpty()
        || (story->kind != u"image" && story->kind != u"video" && story->kind != u"text")) {
        return nullptr;
    }
    // A text story skips this block, so media sent with one is ignored. For the other kinds the
    // media must read and match: an "image" story carrying "video" media gives no record.
    if (!story->take()) {
        story->media = FeedMedia::of(models::field(value, "media"));
        if (!story->media || story->media->kind != story->kind) {
            return nullptr;
        }
    }
    story->text = storyText(value, "text");
    story->symbol = storyText(value, "symbol");
    const Json& mood = models::field(value, "mood");
    if (models::isText(mood, "bull") || models::isText(mood, "bear")) {
        story->mood = storyText(value, "mood");
    }
    const QString style = storyText(value, "style");
    // An absent or unlisted style, say "neon", becomes "night", so `style` always names one of
    // `styles`.
    story->style = styles.contains(style) ? style : styles.first();
    story->createdAt = models::whole(value, "createdAt").value_or(0);
    story->seen = models::isTrue(value, "seen");
    story->liked = models::isTrue(value, "liked");
    story->likeCount = models::whole(value, "likeCount").value_or(0);
    // Stays none when no whole number was sent, which keeps an unknown view count apart from 0; a
    // missing like count simply reads as 0.
    story->viewCount = models::whole(value, "viewCount");
    return story;
}

FeedStoryGroupRef FeedStoryGroup::of(const Json& value, const platform::ServiceOrigin& origin)
{
    if (!value.is_object()) {
        return nullptr;
    }
    const Json map = models::object(value);
    auto group = std::make_shared<FeedStoryGroup>();
    if (const Json& items = models::field(map, "items"); items.is_array()) {
        for (const Json& item : items) {
            if (FeedStoryRef story = FeedStory::of(item)) {
                group->items.append(std::move(story));
            }
        }
    }
    if (group->items.isEmpty()) {
        return nullptr;
    }
    group->authorId = storyText(map, "authorId");
    group->author = models::textValue(map, "author", QStringLiteral("Trader"));
    const QString photo = feedString(map, "authorPhoto");
    // A picture that fails the check leaves `authorPhoto` empty; the group itself is kept.
    if (feedMemberPicture(origin, photo)) {
        group->authorPhoto = photo;
    }
    group->authorAvatar = feedString(map, "authorAvatar");
    group->owner = feedOwner(map);
    group->mine = models::isTrue(map, "mine");
    return group;
}

FeedStoryRef FeedStoryGroup::next() const
{
    // With stories seen, unseen, unseen this gives the second; with all seen it gives the last.
    // `last()` needs a non-empty list, which `of` ensures, so a group built or emptied by hand
    // must not come here.
    const auto unseen = std::find_if(items.cbegin(), items.cend(), [](const FeedStoryRef& story) { return !story->seen; });
    return unseen != items.cend() ? *unseen : items.last();
}

bool FeedStoryGroup::seen() const
{
    return std::all_of(items.cbegin(), items.cend(), [](const FeedStoryRef& story) { return story->seen; });
}

} // namespace velk::workspace
