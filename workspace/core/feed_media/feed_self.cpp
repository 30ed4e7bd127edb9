/*
 * Folds each answer handed to `learn` into one record per store and drops that knowledge when the
 * owner changes. `of` compares the owner on every lookup and resets the same object in place, so a
 * reference taken earlier stays usable but may then describe another member.
 */
#include "workspace/core/feed_media/feed_self.h"

#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/models/models.h"
#include "workspace/core/store/velk_store.h"

namespace velk::workspace {

FeedSelf& FeedSelf::of(VelkStore& store)
{
    const QString owner = store.owner();
    FeedSelf* record = store.findChild<FeedSelf*>(QString(), Qt::FindDirectChildrenOnly);
    if (!record) {
        return *new FeedSelf(owner, &store);
    }
    if (record->_memberId != owner) {
        record->reset(owner);
    }
    return *record;
}

FeedSelf::FeedSelf(QString memberId, QObject* parent) : QObject(parent), _memberId(std::move(memberId)) {}

void FeedSelf::reset(QString memberId)
{
    _memberId = std::move(memberId);
    _author.clear();
    _photo.clear();
    _ownerBadge = false;
    _features = Json::object();
    _reposts = false;
    _mentions = false;
}

void FeedSelf::learn(const Json& answer)
{
    // The text `author` gates all three identity fields: without it name, badge and photo stay as
    // they were, with it all three are replaced together.
    if (models::field(answer, "author").is_string()) {
        _author = feedString(answer, "author");
        _ownerBadge = feedOwner(answer);
        _photo = feedPhoto(answer);
    }
    const Json& features = models::field(answer, "features");
    if (features.is_object()) {
        _features = features;
    }
    // Joined with "or", so a later post that tells nothing cannot switch support off again; only
    // `reset` does.
    const auto tell = [this](const Json& post) {
        _reposts = _reposts || feedTellsReposts(post);
        _mentions = _mentions || feedTellsMentions(post);
    };
    const Json& items = models::field(answer, "items");
    if (items.is_array()) {
        for (const Json& item : items) {
            if (item.is_object()) {
                tell(item);
            }
        }
    }
    const Json& post = models::field(answer, "post");
    if (post.is_object()) {
        tell(post);
    }
}

} // namespace velk::workspace

#include "moc_feed_self.cpp"
