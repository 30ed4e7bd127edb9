/*
 * Decodes the input as one feed answer and checks the readers of its posts, the joining of pages,
 * the patching of a held post and what FeedSelf learns. Every item first goes through readPost
 * alone. The same items then build up a held list in two overlapping steps, and the first held
 * post is patched with the answer itself. The last part works on a fresh FeedSelf and does not
 * depend on the list.
 */
#include "fuzz/targets/targets.h"

#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/feed_media/feed_self.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/service_origin.h"

#include <QSet>

namespace velk::fuzz {

namespace {

bool shownPhoto(const QString& photo)
{
    return photo.isEmpty() || photo.startsWith(workspace::feedPhotoPrefix);
}

// The readers of one post never fail and keep their documented shapes.
void readPost(const Json& post, const platform::Clock& clock)
{
    using namespace workspace;
    const Json& count = models::field(post, "likeCount");
    // Only the fallback is fixed here: "12" as a string must read as 0, while a real number may
    // give any count.
    require(count.is_number() || feedCount(post, "likeCount") == 0, "a count of something other than a number");
    const Json& title = models::field(post, "title");
    require(title.is_string() || title.is_number() || feedText(post, "title").isEmpty(),
            "a text of something other than a text or a number");
    require(shownPhoto(feedPhoto(post)), "an author photo outside the creator media");
    // A member picture stays on the service origin, under the creator media.
    static const platform::ServiceOrigin origin = *platform::ServiceOrigin::parse(QStringLiteral("https://service.example"));
    if (const std::optional<QUrl> picture = feedMemberPicture(origin, feedString(post, "authorPhoto"))) {
        const QString path = picture->path();
        require(origin.sameOrigin(*picture) && !picture->hasQuery() && !picture->hasFragment(),
                "a member picture off the service origin");
        // The path is split at slashes before looking for "..", so a name such as a..b passes
        // while a segment that climbs up fails.
        require(path.startsWith(feedPhotoPrefix) && !path.contains(QStringLiteral("//"))
                    && !path.split(u'/').contains(QStringLiteral("..")),
                "a member picture outside the creator media");
    }
    const qint64 created = feedCount(post, "createdAt");
    // An age text is required from 1 up to and including the upper limit; for 0, negative and
    // later times the text may be empty.
    require(created < 1 || !feedAgo(created, clock).isEmpty() || created > 8'640'000'000'000'000,
            "no age for a time that has one");
    feedInitials(feedText(post, "author"));
    feedTopicStyle(feedText(post, "topic"));
}

} // namespace

int feedAnswers(const std::uint8_t* data, std::size_t size)
{
    using namespace workspace;
    // The clock is shared by all inputs but const and not advanced here, so an age depends on the
    // input alone.
    static const platform::ManualClock clock;
    Json answer;
    try {
        answer = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    const models::JsonList items = feedItems(answer);
    for (const Json& item : items) {
        readPost(item, clock);
    }
    feedNextCursor(answer);

    // Appending keeps what is held, in place, and lists every id once.
    models::JsonList held;
    // The first half goes in alone, then the full list, so that the first half arrives again as
    // duplicates: of 5 items, 2 are appended and then all 5.
    feedAppendPage(held, models::JsonList(items.begin(), items.begin() + qsizetype(items.size() / 2)));
    const models::JsonList kept = held;
    feedAppendPage(held, items);
    QSet<QString> ids;
    for (const Json& post : held) {
        ids.insert(feedPostId(post));
    }
    require(ids.size() == qsizetype(held.size()), "a post listed twice");
    for (const Json& item : items) {
        require(ids.contains(feedPostId(item)), "a post of the page left out");
    }
    // Held posts are compared by index, so a new post put in front of them fails just like a
    // changed one.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        require(models::sameJson(kept[i], held[i]), "a held post moved or changed");
    }
    if (!held.empty() && answer.is_object()) {
        // The id is read before the patch because the answer may carry keys that overwrite it.
        const QString id = feedPostId(held.front());
        require(feedPatch(held, id, answer), "a held post could not be patched");
        // Only keys of the answer are compared; those the post had besides are not looked at.
        for (const auto& [key, value] : answer.items()) {
            require(models::sameJson(models::field(held.front(), key), value), "a patch did not write its keys");
        }
    }

    // What the feed self learnt from posts is never unlearnt.
    FeedSelf self(QStringLiteral("member"));
    self.learn(answer);
    require(self.features().is_object(), "features that are not a map");
    require(shownPhoto(self.photo()), "a member photo outside the creator media");
    const bool reposts = self.reposts();
    const bool mentions = self.mentions();
    // An empty map says nothing about support, so both flags must stay as the first answer left
    // them.
    self.learn(Json::object());
    require(self.reposts() == reposts && self.mentions() == mentions, "an empty answer changed the support flags");
    return 0;
}

} // namespace velk::fuzz
