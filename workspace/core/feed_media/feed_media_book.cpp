/*
 * Holds one store's media pass and limits and builds media addresses from them. A feed answer
 * enters through `learn`, called from outside or by the refresh that `ensure` starts, and `uri`
 * puts the stored pass into an address. `ensure` and `_refreshed` share `_inFlight`, which lets
 * callers wait on one request, and `_generation`, which tells a refresh whether its result still
 * counts. The book is reached through `of`, which empties it once the store's owner differs. The
 * parsers of single media items and the length text stand beside it.
 */
#include "workspace/core/feed_media/feed_media_book.h"

#include "workspace/core/feed_media/feed_media_text.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"

#include <QPointer>
#include <QPromise>

#include <QCoroFuture>

#include <algorithm>
#include <memory>

namespace velk::workspace {

std::optional<FeedMedia> FeedMedia::of(const Json& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    FeedMedia media;
    media.kind = feedMediaText(value, "kind");
    media.key = feedMediaText(value, "key");
    if ((media.kind != u"image" && media.kind != u"video") || media.key.isEmpty()) {
        return std::nullopt;
    }
    media.mime = feedMediaText(value, "mime");
    // A missing size or dimension reads as 0, but a missing duration stays absent, so that
    // `length` can give an empty text for it and "0:00" for a real zero.
    media.bytes = models::whole(value, "bytes").value_or(0);
    media.width = models::whole(value, "width").value_or(0);
    media.height = models::whole(value, "height").value_or(0);
    media.durationMs = models::whole(value, "durationMs");
    // The type is checked before `get<bool>`, which throws on other types; a "thumb" of 1
    // therefore counts as false.
    media.thumb = value.contains("thumb") && value.at("thumb").is_boolean() && value.at("thumb").get<bool>();
    return media;
}

QList<FeedMedia> FeedMedia::listOf(const Json& value)
{
    QList<FeedMedia> list;
    if (!value.is_array()) {
        return list;
    }
    for (const Json& element : value) {
        // Rejected elements are dropped, so an index in the result need not match the index in the
        // service's list.
        if (std::optional<FeedMedia> media = of(element)) {
            list << std::move(*media);
        }
    }
    return list;
}

QString feedClock(qint64 ms)
{
    // A negative length from the service shows as no time rather than "-1:-1".
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    // Division drops the milliseconds and the minutes never roll over into hours: 65,999 ms gives
    // 65 s and "1:05", 3,725,000 ms gives "62:05".
    return QString::number(seconds / 60) + u':' + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString FeedMedia::length() const
{
    return durationMs ? feedClock(*durationMs) : QString();
}

chat::ChatAttachment FeedMedia::attachment() const
{
    chat::ChatAttachment attachment;
    attachment.key = key;
    attachment.name = video() ? QStringLiteral("video.mp4") : QStringLiteral("photo.jpg");
    attachment.mime = mime;
    attachment.bytes = bytes;
    attachment.width = width;
    attachment.height = height;
    attachment.durationMs = durationMs;
    attachment.thumb = thumb;
    return attachment;
}

FeedMediaBook::FeedMediaBook(VelkStore& store) : QObject(&store), _store(store) {}

FeedMediaBook& FeedMediaBook::of(VelkStore& store)
{
    // The store's direct children serve as the registry, so no separate map of books has to be
    // kept in step with stores being destroyed.
    FeedMediaBook* book = store.findChild<FeedMediaBook*>(QString(), Qt::FindDirectChildrenOnly);
    if (!book) {
        book = new FeedMediaBook(store);
    }
    // The owner is compared only here, so a change of member empties the book at the next call of
    // `of`, not at the moment it happens.
    if (book->_owner != store.owner()) {
        book->_reset();
        book->_owner = store.owner();
    }
    return *book;
}

void FeedMediaBook::_reset()
{
    _pass.clear();
    _expiresAt = 0;
    _limits = Json::object();
    _inFlight.reset();
    // A refresh still running now fails its generation check, so it can neither store its pass nor
    // clear a newer `_inFlight`.
    ++_generation;
}

void FeedMediaBook::learn(const Json& answer)
{
    if (!answer.is_object() || !answer.contains("media") || !answer.at("media").is_object()) {
        return;
    }
    const Json& media = answer.at("media");
    const QString pass = feedMediaText(media, "pass");
    if (pass.isEmpty()) {
        return;
    }
    // Compared before the assignment below. The expiry and limits are replaced even when the pass
    // is the same, and then without a signal.
    const bool renewed = pass != _pass;
    _pass = pass;
    const std::optional<qint64> expiry = models::whole(media, "passExpiresAt");
    _expiresAt = expiry ? *expiry : _store.clock().nowMillis() + defaultPassMs;
    _limits = media;
    if (renewed) {
        Q_EMIT changed();
    }
}

bool FeedMediaBook::ready() const
{
    // The margin is strict: with exactly 300,000 ms left the pass is no longer ready, with 300,001
    // it is.
    return !_pass.isEmpty() && _expiresAt - _store.clock().nowMillis() > renewalMarginMs;
}

QCoro::Task<void> FeedMediaBook::ensure()
{
    if (ready()) {
        co_return;
    }
    if (!_inFlight) {
        // The generation and the future must be in place before `_refreshed` is called, because
        // the coroutine runs at once up to its first wait and may already reset `_inFlight`.
        const quint64 generation = ++_generation;
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        _inFlight = done->future();
        // A refresh that fails before its first wait (a store that is not
        // signed in) has finished and let go of the future by the time
        // this returns: await the future it was given, not what is left.
        const QFuture<void> refresh = *_inFlight;
        _refreshed(generation, done);
        co_await refresh;
        co_return;
    }
    const QFuture<void> refresh = *_inFlight;
    co_await refresh;
}

QCoro::Task<void> FeedMediaBook::_refreshed(quint64 generation, std::shared_ptr<QPromise<void>> done)
{
    // The book may be destroyed during the request, so `self` is tested before any member is read
    // after the wait.
    QPointer<FeedMediaBook> self(this);
    const QString owner = _owner;
    Query query;
    query.insert(QStringLiteral("mediaPass"), QStringLiteral("1"));
    const QString path = QStringLiteral("/api/quenzar-feed");
    try {
        const Json answer = co_await _store.api().get(path, std::move(query));
        // The owner is checked as well as the generation: the store may have changed its member
        // without anyone calling `of` since, which leaves the generation as it was.
        if (self && _generation == generation && _store.owner() == owner) {
            learn(answer);
        }
    } catch (...) {
        // The views stay on their placeholders until a later attempt.
    }
    if (self && _generation == generation) {
        _inFlight.reset();
    }
    // Finished outside the check, so that waiters wake even when the book is gone or the refresh
    // is outdated. It comes after the reset above, so a waiter calling `ensure` again can start a
    // new refresh.
    done->finish();
}

std::optional<QUrl> FeedMediaBook::uri(const FeedMedia& media, bool thumb) const
{
    // Only the presence of a pass is tested, not its expiry; callers await `ensure` first to get a
    // renewed one.
    if (_pass.isEmpty()) {
        return std::nullopt;
    }
    QList<std::pair<QString, QString>> items{{QStringLiteral("k"), media.key}, {QStringLiteral("t"), _pass}};
    if (thumb && media.thumb) {
        items.append({QStringLiteral("thumb"), QStringLiteral("1")});
    }
    return _store.api().origin().url(QStringLiteral("/api/quenzar-feed/media"), platform::encodedQuery(items));
}

qint64 FeedMediaBook::_limit(std::string_view key, qint64 fallback) const
{
    return models::whole(_limits, key).value_or(fallback);
}

} // namespace velk::workspace

#include "moc_feed_media_book.cpp"
