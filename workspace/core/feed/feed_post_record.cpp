/*
 * Reads single facts out of posts kept as raw JSON and changes lists of such posts. Both list
 * functions identify a post by `feedPostId` alone, so its result must stay stable while a post is
 * held.
 */
#include "workspace/core/feed/feed_post_record.h"

#include "workspace/core/feed/feed_text.h"
#include "workspace/core/models/icon_points.h"

#include <QSet>

namespace velk::workspace {

models::JsonList feedItems(const Json& answer)
{
    return models::objects(answer, "items");
}

QString feedNextCursor(const Json& answer)
{
    return feedText(answer, "nextCursor");
}

bool feedCan(const Json& features, std::string_view name)
{
    return models::isTrue(features, name);
}

QString feedPostId(const Json& post)
{
    return feedText(post, "id");
}

std::optional<bool> feedAuthorFollowing(const Json& post)
{
    // Three outcomes: true, false, or empty when the key is missing or not a boolean, so "not
    // following" stays distinct from "not told".
    const Json& value = models::field(post, "authorFollowing");
    if (!value.is_boolean()) {
        return std::nullopt;
    }
    return value.get<bool>();
}

bool feedTellsReposts(const Json& post)
{
    return models::field(post, "repostCount").is_number();
}

bool feedTellsMentions(const Json& post)
{
    return models::field(post, "mentions").is_array();
}

FeedTopicStyle feedTopicStyle(const QString& topic)
{
    if (topic == u"idea") {
        return {QStringLiteral("Trade idea"), 0xFF2864ED, icons::lightbulb};
    }
    if (topic == u"journal") {
        return {QStringLiteral("Trade journal"), 0xFF1495A0, icons::notebookPen};
    }
    if (topic == u"question") {
        return {QStringLiteral("Question"), 0xFFBF8A39, icons::circleHelp};
    }
    return {QStringLiteral("Post"), 0xFF8157C8, icons::messageCircle};
}

bool feedPatch(models::JsonList& posts, const QString& id, const Json& changes)
{
    for (Json& post : posts) {
        if (feedPostId(post) != id) {
            continue;
        }
        // Changes that are no object write nothing, yet the result is still true, since it reports
        // that the post was found. A null value overwrites the key and does not remove it.
        if (changes.is_object()) {
            for (const auto& [key, value] : changes.items()) {
                post[key] = value;
            }
        }
        return true;
    }
    return false;
}

void feedAppendPage(models::JsonList& posts, models::JsonList page)
{
    QSet<QString> held;
    held.reserve(qsizetype(posts.size() + page.size()));
    for (const Json& post : posts) {
        held.insert(feedPostId(post));
    }
    for (Json& post : page) {
        // The id is copied out before the post is moved away. Adding it to `held` at once also
        // catches repeats within the page: with A held, a page of A, B, B adds one B.
        QString id = feedPostId(post);
        if (!held.contains(id)) {
            held.insert(std::move(id));
            posts.push_back(std::move(post));
        }
    }
}

} // namespace velk::workspace
