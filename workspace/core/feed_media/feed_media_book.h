#pragma once

// Access to the feed's stored photos and videos: every read of the media path
// carries a short-lived media pass that the service hands out inside its feed
// answers. The book keeps that pass and the service's media limits, one book
// per workspace store; FeedMedia is one stored item as posts and stories
// carry it.

#include "workspace/core/chat/chat_records.h"
#include "workspace/core/models/json.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string_view>

namespace velk::workspace {

class VelkStore;

// A length as the feed shows it: whole seconds, the minutes without a
// leading zero, a colon and the seconds in two digits ("1:05", "62:05"); a
// negative length reads as none ("0:00").
QString feedClock(qint64 ms);

struct FeedMedia {
    QString kind; // "image" or "video"
    QString key;
    QString mime;
    qint64 bytes = 0;
    qint64 width = 0;
    qint64 height = 0;
    std::optional<qint64> durationMs;
    // The service holds a still thumbnail of it.
    bool thumb = false;

    // None unless the value is a map of kind "image" or "video" with a key.
    static std::optional<FeedMedia> of(const Json& value);
    // Every element `of` accepts, in order; empty for anything but a list.
    static QList<FeedMedia> listOf(const Json& value);

    bool video() const { return kind == u"video"; }
    // "1:05" from the whole seconds; empty without a length.
    QString length() const;
    // The item as the chat's download cache and video opener take it.
    chat::ChatAttachment attachment() const;
};

class FeedMediaBook : public QObject {
    Q_OBJECT
public:
    // A pass with no expiry of its own lives an hour; it is renewed once less
    // than five minutes remain.
    static constexpr qint64 defaultPassMs = 3'600'000;
    static constexpr qint64 renewalMarginMs = 300'000;

    // The store's book, made on first use as a child of the store so that it
    // lives exactly as long as the store. Emptied, without a notification,
    // whenever the store's member is no longer the one its contents belong to.
    static FeedMediaBook& of(VelkStore& store);

    // Takes the pass and the limits from a feed answer's "media" map; notifies
    // only when the pass changed.
    void learn(const Json& answer);
    // A pass is held and more than five minutes remain before it expires.
    bool ready() const;
    // Completes, never with a failure, once a pass is ready or one refresh has
    // ended; callers at the same time share one refresh.
    QCoro::Task<void> ensure();
    // The address of the item (of its thumbnail with `thumb` when the service
    // holds one); none without a pass. It carries the pass: never log or show it.
    std::optional<QUrl> uri(const FeedMedia& media, bool thumb = false) const;

    qint64 photos() const { return _limit("photos", 4); }
    qint64 imageBytes() const { return _limit("imageBytes", 8'388'608); }
    qint64 videoMs() const { return _limit("videoMs", 300'000); }
    qint64 storyVideoMs() const { return _limit("storyVideoMs", 60'000); }
    qint64 videoBytes() const { return _limit("videoBytes", 104'857'600); }
    qint64 storyVideoBytes() const { return _limit("storyVideoBytes", 41'943'040); }
    // The limit the service sent under `key` when it is a number (truncated,
    // taken even when 0 or negative), else `fallback`.
    qint64 _limit(std::string_view key, qint64 fallback) const;

    // The service's media limits map as last learned; empty when none.
    const Json& limits() const { return _limits; }
    QString owner() const { return _owner; }
    bool holdsPass() const { return !_pass.isEmpty(); }
    qint64 passExpiresAt() const { return _expiresAt; }

Q_SIGNALS:
    void changed();

private:
    explicit FeedMediaBook(VelkStore& store);
    void _reset();
    QCoro::Task<void> _refreshed(quint64 generation, std::shared_ptr<QPromise<void>> done);

    VelkStore& _store;
    QString _owner;
    QString _pass;
    qint64 _expiresAt = 0;
    Json _limits = Json::object();
    std::optional<QFuture<void>> _inFlight;
    // Counts resets and refreshes, so that a refresh of an earlier owner clears
    // nothing of a later one.
    quint64 _generation = 0;
};

} // namespace velk::workspace
