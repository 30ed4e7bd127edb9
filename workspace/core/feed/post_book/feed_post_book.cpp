/*
 * Holds the posts of one feed query, reads them page by page and applies likes, votes and reposts
 * from the service's answers. A read raises the generation, waits, and hands its answer to _take
 * only while it is still the newest read for the same member. The three actions share _react,
 * which keeps one busy set per action and patches the post with the answer. State changes outside
 * the constructor are announced through notify, which falls silent after dispose.
 */
#include "workspace/core/feed/post_book/feed_post_book.h"

#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/feed_media/feed_self.h"
#include "workspace/core/service/request_rules.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trader_social/trader_follows.h"

#include <algorithm>

namespace velk::workspace {

namespace {

// What a book shows when neither the answer nor an earlier one named the
// features. Photo and video posts stay off until the service says so.
Json defaultBookFeatures()
{
    return Json{{"votes", true}, {"trades", true},      {"badges", true},
                {"pnl", true},   {"decorations", true}, {"levels", true}};
}

void dropPosts(models::JsonList& posts, const QString& id)
{
    std::erase_if(posts, [&id](const Json& post) { return feedPostId(post) == id; });
}

} // namespace

FeedPostBook::FeedPostBook(VelkStore& store, Query query, std::optional<Json> first, QObject* parent)
    : QObject(parent), _store(&store), _query(std::move(query)), _owner(store.owner())
{
    // No signal is sent here, since nothing can be connected to the object before its constructor
    // ends.
    if (first) {
        _take(*first, false);
    }
}

bool FeedPostBook::_newest(quint64 generation) const
{
    return _current() && _generation == generation;
}

bool FeedPostBook::_current() const
{
    // The store pointer is tested before it is used, because it turns null when the store is
    // destroyed.
    return !_disposed && _store && !_store->disposed() && _store->signedIn() && !_store->preview()
        && _store->owner() == _owner;
}

void FeedPostBook::notify()
{
    if (!_disposed) {
        Q_EMIT changed();
    }
}

QCoro::Task<void> FeedPostBook::load(bool append)
{
    // Only an append is refused while a read runs. A first-page read may start at any time and
    // supersedes the older one.
    if (!_current() || (append && (_loading || _before.isEmpty()))) {
        co_return;
    }
    // Raising the number makes _newest fail for earlier reads, so their answers, errors and
    // loading resets are all ignored.
    const quint64 generation = ++_generation;
    _loading = true;
    _error.clear();
    notify();
    // Follow changes made while the read runs win over what it reports.
    const qint64 version = TraderFollows::of(*_store).version();
    const Query query = feedPageQuery(_query, append, _before);

    // The book may be deleted while the coroutine is suspended. After the wait, `self` has to be
    // tested before any member is touched.
    QPointer<FeedPostBook> self(this);
    try {
        QCoro::Task<Json> reading = _store->api().get(feedPath, query);
        const Json answer = co_await std::move(reading);
        if (self && self->_newest(generation)) {
            TraderFollows::of(*_store).learnAuthors(feedItems(answer), version);
            // A listener of the follow cache may have ended the book.
            if (self && self->_newest(generation)) {
                _take(answer, append);
            }
        }
    } catch (...) {
        const VelkApiError failure = requestFailure(std::current_exception(), feedPath);
        if (self && self->_newest(generation)) {
            _error = failure.message();
            _gone = failure.status() == 404;
        }
    }
    // A superseded read must leave `_loading` alone, because the flag now belongs to the newer
    // read.
    if (self && self->_newest(generation)) {
        _loading = false;
        notify();
    }
}

void FeedPostBook::_take(const Json& answer, bool append)
{
    // The old posts are cleared only once an answer has arrived, so a failed first-page read
    // leaves the previous list in place.
    if (!append) {
        _items.clear();
    }
    models::JsonList candidates;
    const auto one = _query.constFind(QStringLiteral("one"));
    if (one == _query.constEnd()) {
        // A query with "one" expects a single post under "post" and takes it only if its id is the
        // one asked for. Otherwise there are no candidates and the list ends up empty.
        candidates = feedItems(answer);
    } else if (const Json& post = models::field(answer, "post"); post.is_object() && feedPostId(post) == *one) {
        candidates.push_back(post);
    }
    feedAppendPage(_items, std::move(candidates));
    _before = feedNextCursor(answer);
    FeedSelf& self = FeedSelf::of(*_store);
    // The shared FeedSelf learns the answer first, as its features are the fallback when this
    // answer carries none. The built-in defaults come last.
    self.learn(answer);
    if (const Json& features = models::field(answer, "features"); features.is_object()) {
        _features = features;
    } else if (!self.features().empty()) {
        _features = self.features();
    } else {
        _features = defaultBookFeatures();
    }
    _gone = false;
    _loaded = true;
}

void FeedPostBook::patch(const QString& id, const Json& changes)
{
    if (!_disposed && feedPatch(_items, id, changes)) {
        notify();
    }
}

void FeedPostBook::insert(Json post)
{
    if (_disposed) {
        return;
    }
    // The id is read before the post is moved into the list, and the old copy goes first so the
    // post appears once.
    const QString id = feedPostId(post);
    dropPosts(_items, id);
    _items.insert(_items.begin(), std::move(post));
    notify();
}

void FeedPostBook::remove(const QString& id)
{
    if (_disposed) {
        return;
    }
    dropPosts(_items, id);
    notify();
}

QCoro::Task<std::optional<QString>> FeedPostBook::like(Json post)
{
    const QString id = feedPostId(post);
    // The new state is the opposite of the flag in the post passed in, not of the book's own copy:
    // a post with "liked" true sends false.
    return _react(&FeedPostBook::_likeBusy, id, feedLikeBody(id, !feedFlag(post, "liked")));
}

QCoro::Task<std::optional<QString>> FeedPostBook::vote(Json post, QString side)
{
    const QString id = feedPostId(post);
    return _react(&FeedPostBook::_voteBusy, id, feedVoteBody(id, side, feedText(post, "myVote")));
}

QCoro::Task<std::optional<QString>> FeedPostBook::repost(Json post)
{
    const QString id = feedPostId(post);
    return _react(&FeedPostBook::_repostBusy, id, feedRepostBody(id, !feedFlag(post, "reposted")));
}

// `busy` points to the member set of one action, so a like and a vote on the same post can run
// together while a second like is turned away. The id and body are taken by value because the
// coroutine uses them after the caller has moved on.
QCoro::Task<std::optional<QString>> FeedPostBook::_react(BusySet busy, QString id, Json body)
{
    if (!_current() || (this->*busy).contains(id)) {
        co_return std::nullopt;
    }
    (this->*busy).insert(id);
    notify();
    QPointer<FeedPostBook> self(this);
    std::optional<QString> failure;
    try {
        QCoro::Task<Json> sending = _store->api().post(feedPath, std::move(body));
        const Json answer = co_await std::move(sending);
        // This checks _current and not _newest, so a reload started in the meantime does not
        // discard the answer. The patch finds its post by id.
        if (self && _current()) {
            feedPatch(_items, id, answer);
        }
    } catch (...) {
        failure = requestFailure(std::current_exception(), feedPath).message();
    }
    // The id is released after success and failure alike, even when the book is no longer current.
    // Left in the set, it would block that action on the post for good.
    if (self) {
        (this->*busy).remove(id);
        notify();
    }
    co_return failure;
}

bool FeedPostBook::can(std::string_view feature) const
{
    return feedCan(_features, feature);
}

void FeedPostBook::dispose()
{
    // The flag is never reset. Requests in flight still finish, but _current now fails, so their
    // answers are not applied.
    _disposed = true;
    disconnect(this, &FeedPostBook::changed, nullptr, nullptr);
}

} // namespace velk::workspace

#include "moc_feed_post_book.cpp"
