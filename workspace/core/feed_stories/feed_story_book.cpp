/*
 * Holds a member's story groups in memory, posts each action on them to the feed path and adjusts
 * the list to match. `load` replaces the list, `watched` marks a story at once and has it told
 * later in batches, `report` and `remove` drop the story once the service accepts, and `publish`
 * uploads, posts and loads again. Each coroutine may resume after the book is gone, so it holds a
 * QPointer to the book and tests it before touching members. Posts go out only while the store is
 * still signed in as the owner recorded at construction.
 */
#include "workspace/core/feed_stories/feed_story_book.h"

#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/feed_media/feed_media_picks.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/request_rules.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"

#include <QUuid>

#include <algorithm>

namespace velk::workspace {

namespace {

Json storyAction(const char* action, const QString& id)
{
    Json body = Json::object();
    body["action"] = action;
    body["story"] = models::jsonText(id);
    return body;
}

} // namespace

// The owner is copied here and compared later, so when another member signs in on the same store
// the book stops acting instead of working for that member.
FeedStoryBook::FeedStoryBook(VelkStore& store, platform::TimerFactory* timers, QObject* parent)
    : QObject(parent), _store(&store), _timers(timers ? *timers : store.timers()), _owner(store.owner())
{
}

FeedStoryBook::~FeedStoryBook() = default;

// Leaves out `_disposed` on purpose of use: `_tell` and `_send` need only the right member to
// post, and test `_disposed` separately before changing the book.
bool FeedStoryBook::_storeHoldsOwner() const
{
    return _store && !_store->disposed() && _store->signedIn() && _store->owner() == _owner;
}

bool FeedStoryBook::_current() const
{
    return !_disposed && _storeHoldsOwner();
}

void FeedStoryBook::_notify()
{
    if (!_disposed) {
        Q_EMIT changed();
    }
}

FeedStoryGroupRef FeedStoryBook::mine() const
{
    const auto own = std::find_if(_groups.cbegin(), _groups.cend(), [](const FeedStoryGroupRef& group) { return group->mine; });
    return own != _groups.cend() ? *own : nullptr;
}

QCoro::Task<void> FeedStoryBook::load()
{
    if (!_current()) {
        co_return;
    }
    // Each call takes a new number, and after the wait `_newest` is asked about it, so a slow
    // answer to an earlier call cannot overwrite the list of a later one.
    const quint64 generation = ++_generation;
    _loading = true;
    _notify();
    QPointer<FeedStoryBook> self(this);
    try {
        QCoro::Task<Json> reading = _store->api().get(feedPath, Query{{QStringLiteral("stories"), QStringLiteral("1")}});
        const Json answer = co_await std::move(reading);
        if (self && _newest(generation)) {
            FeedMediaBook::of(*_store).learn(answer);
        }
        // A listener of the media book may have ended the book or signed out.
        if (self && _newest(generation)) {
            _canModerate = models::isTrue(answer, "canModerate");
            QList<FeedStoryGroupRef> groups;
            if (const Json& stories = models::field(answer, "stories"); stories.is_array()) {
                const platform::ServiceOrigin origin = _store->api().origin();
                for (const Json& element : stories) {
                    if (FeedStoryGroupRef group = FeedStoryGroup::of(element, origin)) {
                        groups.append(std::move(group));
                    }
                }
            }
            // The service may not know yet of stories watched here, as they are told with a delay.
            // Without this step a reload in between would show them as unseen again.
            for (const FeedStoryGroupRef& group : std::as_const(groups)) {
                for (const FeedStoryRef& story : std::as_const(group->items)) {
                    story->seen = story->seen || _seenSet.contains(story->id);
                }
            }
            _groups = std::move(groups);
            _loaded = true;
        }
    } catch (...) {
        // A failed read keeps what was shown; nothing is said about it.
    }
    // An overtaken load leaves the flag alone, because the newer one is still responsible for
    // clearing it.
    if (self && _newest(generation)) {
        _loading = false;
        _notify();
    }
}

void FeedStoryBook::watched(const FeedStoryGroup& group, FeedStory& story)
{
    if (_disposed || story.seen || group.mine) {
        return;
    }
    story.seen = true;
    // `_seenHere` keeps the order of watching and `_seenSet` keeps it free of duplicates, which
    // lets the sizes of `_told` and `_seenHere` be compared to learn whether ids are waiting.
    if (!_seenSet.contains(story.id)) {
        _seenSet.insert(story.id);
        _seenHere.append(story.id);
    }
    _startTell();
    _notify();
}

void FeedStoryBook::_startTell()
{
    // A running timer is not restarted, so stories watched meanwhile join the same batch and
    // steady watching cannot put the telling off.
    if (_tellTimer || _disposed) {
        return;
    }
    _tellTimer = _timers.createTimer(this);
    _tellTimer->setSingleShot(true);
    connect(_tellTimer.get(), &platform::Timer::timeout, this, [this] { _tell(); });
    _tellTimer->start(tellDelayMs);
}

QCoro::Task<void> FeedStoryBook::_tell()
{
    if (_tellTimer) {
        _tellTimer->stop();
        // The timer may be the sender of this call: release it afterwards.
        _tellTimer.release()->deleteLater();
    }
    // Takes the oldest untold ids, at most `tellBatch` of them. With A, B and C seen and A told,
    // the batch is B and C if the limit allows two.
    QStringList batch;
    for (const QString& id : std::as_const(_seenHere)) {
        if (!_told.contains(id)) {
            batch.append(id);
            if (batch.size() == tellBatch) {
                break;
            }
        }
    }
    if (batch.isEmpty() || !_storeHoldsOwner()) {
        co_return;
    }
    Json ids = Json::array();
    for (const QString& id : std::as_const(batch)) {
        // Marked before the request is sent, so that another `_tell` running during the wait does
        // not send the same ids.
        _told.insert(id);
        ids.push_back(models::jsonText(id));
    }
    Json body = Json::object();
    body["action"] = "story-seen";
    body["stories"] = std::move(ids);
    QPointer<FeedStoryBook> self(this);
    try {
        QCoro::Task<Json> sending = _store->api().post(feedPath, std::move(body));
        co_await std::move(sending);
    } catch (...) {
        // Unmarking after a failure makes the ids count as waiting again, and the check below then
        // starts the timer for another try.
        if (self) {
            for (const QString& id : std::as_const(batch)) {
                _told.remove(id);
            }
        }
    }
    if (self && !_disposed && _told.size() < _seenHere.size()) {
        _startTell();
    }
}

// Shows the new state before the service answers, then takes the service's count or, on failure,
// puts the old values back. `_liking` ignores a second press on the same story until the first is
// settled.
QCoro::Task<void> FeedStoryBook::like(FeedStoryRef story)
{
    if (!story || !_current() || _liking.contains(story->id)) {
        co_return;
    }
    const QString id = story->id;
    _liking.insert(id);
    const bool wasLiked = story->liked;
    const qint64 wasCount = story->likeCount;
    story->liked = !wasLiked;
    // Removing a like from a story whose count is 0 gives -1, which the clamp turns into 0.
    story->likeCount = std::clamp(wasCount + (story->liked ? 1 : -1), qint64(0), mostLikes);
    _notify();

    Json body = Json::object();
    body["action"] = "story-like";
    body["story"] = models::jsonText(id);
    body["on"] = story->liked;
    QPointer<FeedStoryBook> self(this);
    try {
        QCoro::Task<Json> sending = _store->api().post(feedPath, std::move(body));
        const Json answer = co_await std::move(sending);
        if (self && _current()) {
            // An answer without a whole `likeCount` leaves the values already shown, and `liked`
            // is then not read either.
            if (const std::optional<qint64> count = models::whole(answer, "likeCount")) {
                story->liked = models::isTrue(answer, "liked");
                story->likeCount = *count;
            }
        }
    } catch (...) {
        if (self && _current()) {
            story->liked = wasLiked;
            story->likeCount = wasCount;
        }
    }
    if (self) {
        _liking.remove(id);
        _notify();
    }
}

// The story must not be null. A successful report also takes the story out of the shown list,
// through `_send`.
QCoro::Task<QString> FeedStoryBook::report(FeedStoryRef story, QString reason)
{
    Json body = storyAction("story-report", story->id);
    body["reason"] = models::jsonText(reason);
    return _send(story->id, std::move(body));
}

QCoro::Task<QString> FeedStoryBook::remove(FeedStoryRef story)
{
    return _send(story->id, storyAction("story-remove", story->id));
}

// Gives an empty text on success and otherwise the sentence to show; a failed request is turned
// into its message here, not thrown.
QCoro::Task<QString> FeedStoryBook::_send(QString id, Json body)
{
    // Never on behalf of a member who has signed out or been replaced.
    if (!_storeHoldsOwner()) {
        co_return QStringLiteral("Please sign in to Quenzar Velk.");
    }
    QPointer<FeedStoryBook> self(this);
    try {
        QCoro::Task<Json> sending = _store->api().post(feedPath, std::move(body));
        co_await std::move(sending);
    } catch (...) {
        co_return requestFailure(std::current_exception(), feedPath).message();
    }
    if (self && !_disposed) {
        _drop(id);
    }
    co_return QString();
}

void FeedStoryBook::_drop(const QString& id)
{
    QList<FeedStoryGroupRef> kept;
    for (const FeedStoryGroupRef& group : std::as_const(_groups)) {
        // Changes the group itself, so other holders of the same group see the story go as well. A
        // group left without stories is dropped from the list.
        group->items.removeIf([&id](const FeedStoryRef& story) { return story->id == id; });
        if (!group->items.isEmpty()) {
            kept.append(group);
        }
    }
    _groups = std::move(kept);
    _notify();
}

void FeedStoryBook::_requireOwner() const
{
    // A story is never posted on behalf of a member who has signed out or
    // been replaced since the page opened.
    if (!_storeHoldsOwner()) {
        throw VelkApiError(QStringLiteral("Please sign in to Quenzar Velk."), 401);
    }
}

// Throws on failure, unlike `_send`. A retry must keep the same draft id, since that id is how the
// service recognises a story it already holds.
QCoro::Task<void> FeedStoryBook::publish(FeedStoryDraft draft)
{
    QPointer<FeedStoryBook> self(this);
    _requireOwner();
    QPointer<VelkStore> store = _store;
    // An item with a key from an earlier attempt skips the upload and goes straight to the post.
    if (draft.picked && !draft.picked->uploaded) {
        // Given up once the page that owns the book has gone.
        auto cancelled = [self] { return !self || self->_disposed; };
        QCoro::Task<QString> uploading = uploadFeedMedia(store->api(), draft.picked->outgoing, QStringLiteral("story"),
                                                         draft.onProgress, cancelled);
        const QString key = co_await std::move(uploading);
        // The key stays with the picked item, so that a retry posts it again.
        draft.picked->uploaded = key;
        if (!self) {
            throw VelkApiError(QStringLiteral("Cancelled."));
        }
        // Asked again because the member may have changed during the upload; `self` must be tested
        // first, as this reads the book's members.
        _requireOwner();
    }
    Json body = Json::object();
    body["action"] = "story";
    body["id"] = models::jsonText(draft.id);
    body["kind"] = models::jsonText(draft.kind);
    if (draft.picked && draft.picked->uploaded && !draft.picked->uploaded->isEmpty()) {
        body["media"] = models::jsonText(*draft.picked->uploaded);
    }
    if (const QString text = draft.text.trimmed(); !text.isEmpty()) {
        body["text"] = models::jsonText(text);
    }
    if (const QString symbol = draft.symbol.trimmed().toUpper(); !symbol.isEmpty()) {
        body["symbol"] = models::jsonText(symbol);
    }
    if (!draft.mood.isEmpty()) {
        body["mood"] = models::jsonText(draft.mood);
    }
    if (draft.kind == u"text") {
        body["style"] = models::jsonText(draft.style);
    }
    try {
        QCoro::Task<Json> posting = store->api().post(feedPath, std::move(body));
        co_await std::move(posting);
    } catch (const VelkApiError& error) {
        // The service holds a story with this id already: an earlier attempt
        // arrived and only its answer was lost.
        if (error.status() != 409) {
            throw;
        }
    }
    // Not awaited: `publish` finishes once the story is posted, and the list follows through
    // `changed`.
    if (self && _current()) {
        load();
    }
}

QString FeedStoryBook::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Waiting ids get one last batch. `_tell` runs up to its request before returning here, and once
// `_disposed` is set it starts no further timer, so ids beyond that batch are not told.
void FeedStoryBook::dispose()
{
    if (_disposed) {
        return;
    }
    if (_told.size() < _seenHere.size()) {
        _tell();
    }
    _tellTimer.reset();
    _disposed = true;
    disconnect(this, &FeedStoryBook::changed, nullptr, nullptr);
}

} // namespace velk::workspace

#include "moc_feed_story_book.cpp"
