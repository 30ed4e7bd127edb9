#pragma once

// The feed keeps every post as the decoded JSON object the service sent: the
// keys no screen reads pass through untouched, and an action's answer is
// merged into the map key by key. These are the readers of the keys whose
// meaning is more than one coercion, the topic styles, and the two rules by
// which lists of posts change.

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"

#include <QString>

#include <optional>
#include <string_view>

namespace velk::workspace {

// --- Read answers ---------------------------------------------------------------

// The page of posts (replies, blocks) in the service's order; only objects.
models::JsonList feedItems(const Json& answer);
// The cursor of the next older page; "" when there is none.
QString feedNextCursor(const Json& answer);
// Whether a feature flag of a `features` map is on: only the JSON true counts.
bool feedCan(const Json& features, std::string_view name);

// --- Posts ------------------------------------------------------------------------

QString feedPostId(const Json& post);
// Whether the member follows the post's author, when the post says so with a
// JSON boolean.
std::optional<bool> feedAuthorFollowing(const Json& post);
// A numeric `repostCount`: the service supports reposts.
bool feedTellsReposts(const Json& post);
// A `mentions` array: the service supports mentions.
bool feedTellsMentions(const Json& post);

// How a post's topic is shown. Only the three topic keys, spelt exactly, have
// a style of their own; everything else is a plain "Post".
struct FeedTopicStyle {
    QString label;
    quint32 argb = 0;
    char32_t icon = 0;
};
FeedTopicStyle feedTopicStyle(const QString& topic);

// --- List rules ---------------------------------------------------------------------

// Writes every key of `changes` over the first post whose id is `id`, which
// keeps its place. False, and nothing changed, when no post has that id.
bool feedPatch(models::JsonList& posts, const QString& id, const Json& changes);
// Adds the posts of a page whose ids are not held yet, in order: a post that
// moved between pages, or repeats within the page, keeps its first place and
// the copy held first.
void feedAppendPage(models::JsonList& posts, models::JsonList page);

} // namespace velk::workspace
