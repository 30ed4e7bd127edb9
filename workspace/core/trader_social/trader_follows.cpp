/*
 * Keeps one shared follow state per trader, merged from what service replies report and what the
 * member changes here. A change is shown at once, sent, and then confirmed or undone. Replies that
 * may be older than a change are refused by comparing version stamps, and while a request for a
 * trader is running no reply may touch that trader's state. A reader therefore has to note the
 * version before it starts its request and hand it in with the result.
 */
#include "workspace/core/trader_social/trader_follows.h"

#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"

#include <exception>

namespace velk::workspace {

TraderFollows& TraderFollows::of(VelkStore& store)
{
    if (auto* follows = store.findChild<TraderFollows*>(QString(), Qt::FindDirectChildrenOnly)) {
        return *follows;
    }
    // The constructor makes the store its parent, so the store owns and deletes it and the search
    // above finds it next time.
    return *new TraderFollows(store);
}

TraderFollows::TraderFollows(VelkStore& store) : QObject(&store), _store(&store) {}

bool TraderFollows::following(const QString& traderId, bool fallback) const
{
    const auto found = _states.constFind(traderId);
    return found == _states.constEnd() ? fallback : *found;
}

// Returns whether the state changed and leaves the signal to the caller. If a change was stamped
// 6, a reply that started at version 5 is refused and one that started at 6 is accepted.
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
            // take() must stand first: with the operands swapped, the posts after the first change
            // would be skipped.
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
        // The new stamp keeps replies already under way from bringing the follow back.
        _changedAt.insert(traderId, ++_version);
    }
    ++_blocks;
    Q_EMIT changed();
}

QCoro::Task<Json> TraderFollows::set(QString traderId, bool following)
{
    if (traderId.isEmpty() || _pending.contains(traderId) || !_store) {
        co_return Json::object();
    }
    _pending.insert(traderId);
    const auto found = _states.constFind(traderId);
    // Unknown is kept apart from not following, so that a failure can restore either.
    const std::optional<bool> previous = found == _states.constEnd() ? std::nullopt : std::optional<bool>(*found);
    _states.insert(traderId, following);
    _changedAt.insert(traderId, ++_version);
    Q_EMIT changed();

    Json body = Json::object();
    body["action"] = following ? "follow" : "unfollow";
    body["traderId"] = models::jsonText(traderId);
    // This object may be destroyed while the request is awaited, so members are touched afterwards
    // only if the pointer is still set.
    QPointer<TraderFollows> self(this);
    Json answer = Json::object();
    std::exception_ptr failure;
    try {
        QCoro::Task<Json> sending = _store->api().post(QStringLiteral("/api/quenzar-feed"), std::move(body));
        answer = co_await std::move(sending);
    } catch (...) {
        // Held back until the earlier state is restored, then rethrown to the caller.
        failure = std::current_exception();
    }
    if (self) {
        if (failure) {
            if (previous) {
                _states.insert(traderId, *previous);
            } else {
                _states.remove(traderId);
            }
        } else if (const Json& answered = models::field(answer, "following"); answered.is_boolean()) {
            _states.insert(traderId, answered.get<bool>());
        }
        // A second stamp is needed for readers that started during the request: they noted the
        // first one, and their replies may predate the answer.
        _changedAt.insert(traderId, ++_version);
        _pending.remove(traderId);
        Q_EMIT changed();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return answer;
}

std::optional<TraderBrief> TraderBrief::of(const Json& value)
{
    const QString id = feedString(value, "id");
    if (!value.is_object() || id.isEmpty()) {
        return std::nullopt;
    }
    TraderBrief brief;
    brief.id = id;
    brief.name = feedString(value, "name");
    if (brief.name.isEmpty()) {
        brief.name = QStringLiteral("Trader");
    }
    brief.handle = feedString(value, "handle");
    brief.avatar = feedString(value, "avatar");
    brief.photo = feedMediaPath(value, "photo");
    brief.badge = feedString(value, "badge");
    brief.team = feedFlag(value, "team");
    brief.following = feedFlag(value, "following");
    brief.followsYou = feedFlag(value, "followsYou");
    brief.mine = feedFlag(value, "mine");
    return brief;
}

} // namespace velk::workspace

#include "moc_trader_follows.cpp"
