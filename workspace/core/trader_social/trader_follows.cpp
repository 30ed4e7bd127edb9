#include "workspace/core/trader_social/trader_follows.h"

#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/store/velk_store.h"

namespace velk::workspace {

TraderFollows& TraderFollows::of(VelkStore& store)
{
    if (auto* follows = store.findChild<TraderFollows*>(QString(), Qt::FindDirectChildrenOnly)) {
        return *follows;
    }
    return *new TraderFollows(&store);
}

TraderFollows::TraderFollows(QObject* parent) : QObject(parent) {}

bool TraderFollows::following(const QString& traderId, bool fallback) const
{
    const auto found = _states.constFind(traderId);
    return found == _states.constEnd() ? fallback : *found;
}

bool TraderFollows::take(const QString& traderId, bool following, qint64 version)
{
    // A stamp equal to the version is the reader's own starting point.
    if (traderId.isEmpty() || _pending.contains(traderId) || _changedAt.value(traderId, 0) > version) {
        return false;
    }
    const auto found = _states.constFind(traderId);
    if (found != _states.constEnd() && *found == following) {
        return false;
    }
    _states.insert(traderId, following);
    return true;
}

void TraderFollows::learn(const QString& traderId, bool following, qint64 version)
{
    if (take(traderId, following, version)) {
        Q_EMIT changed();
    }
}

void TraderFollows::learnAuthors(const models::JsonList& posts, qint64 version)
{
    bool changedAny = false;
    for (const Json& post : posts) {
        if (const std::optional<bool> following = feedAuthorFollowing(post)) {
            changedAny = take(feedAuthorId(post), *following, version) || changedAny;
        }
    }
    if (changedAny) {
        Q_EMIT changed();
    }
}

void TraderFollows::blocked(const QString& traderId)
{
    if (!traderId.isEmpty()) {
        _states.insert(traderId, false);
        _changedAt.insert(traderId, ++_version);
    }
    ++_blocks;
    Q_EMIT changed();
}

} // namespace velk::workspace

#include "moc_trader_follows.cpp"
