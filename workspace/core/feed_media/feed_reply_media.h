#pragma once

// The media of a feed reply: a voice note recorded in the program, a GIF file
// from the disk (both stored on the service like other feed media), or an
// animated picture from the outside animated-image service (KLIPY), which is
// never uploaded: the reply carries its addresses at that service's media
// hosts, checked strictly before they are shown or sent. Also the reply limits
// of the media limits map, the service's KLIPY settings, one page of a KLIPY
// search and the preparation of a GIF file or a voice note for upload.

#include "workspace/core/chat/chat_records.h"
#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/models/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace velk::platform {
class Clock;
class TimerFactory;
} // namespace velk::platform

namespace velk::workspace {

// The media hosts of the outside animated-image service, from which the feed
// shows pictures and to which a reply may point: the VELK_FEED_GIF_HOSTS build
// setting, empty unless the build names them (then no address passes). Tests
// hand in their own list.
const QStringList& feedGifMediaHosts();
// The host of that service's search: the VELK_FEED_GIF_API_HOST build setting,
// empty unless the build names it (then every search fails).
QString feedGifApiHost();
// The host names of a comma-separated setting: each trimmed, lower-case, with
// at least one dot and nothing but letters, digits, "-" and "."; anything
// else is left out, so a mistyped setting allows nothing rather than a guess.
QStringList feedGifHostList(QStringView setting);

// The value as text when it is an address of the animated-image service's
// media hosts that the feed accepts: an animation (gif, webp, png) or, with
// `still`, a still picture (jpg, jpeg, png, webp, gif). Only strict https
// addresses in their normal form pass: no user information, port, query,
// fragment, escapes or "..". Never fails.
std::optional<QString> feedGifAddress(const Json& value, bool still = false,
                                      const QStringList& hosts = feedGifMediaHosts());

// A duration as m:ss from the seconds rounded to the nearest, halves away
// from zero: 2,499 ms reads "0:02", 2,500 ms "0:03".
QString feedVoiceLength(qint64 ms);

// The media of one reply.
struct FeedReplyMedia {
    bool voice = false;
    // The stored item's key; empty for a KLIPY picture.
    QString key;
    QString mime;
    qint64 bytes = 0;
    // At least 1 for a voice note; 0 for GIFs.
    qint64 durationMs = 0;
    qint64 width = 0;
    qint64 height = 0;
    // The KLIPY animation and its still preview; empty unless a KLIPY picture.
    QString url;
    QString preview;

    // A voice note ("kind" "voice" with a key and a duration), a stored GIF
    // ("gif" with a key) or a KLIPY picture ("gif" without a text key, with a
    // checked "url" and "preview"); none for anything else. Never fails.
    static std::optional<FeedReplyMedia> of(const Json& value, const QStringList& hosts = feedGifMediaHosts());

    bool library() const { return !url.isEmpty(); }
    QString length() const { return feedVoiceLength(durationMs); }
    // The item for forming its media address.
    FeedMedia stored() const;
};

// The service's KLIPY settings from the limits map's "gifs" value.
struct FeedGifLibrary {
    QString key;
    QString customer;
    // "medium" or "high".
    QString filter;

    // None unless a map whose "source" is "klipy" with a plain key and
    // customer (8 to 200 of letters, digits, "_" and "-").
    static std::optional<FeedGifLibrary> of(const Json& value);
};

// The reply limits inside the store's media limits map.
struct FeedReplyLimits {
    // The service offers reply media at all: "voiceMs" and "gifBytes" are numbers.
    static bool replies(const FeedMediaBook& book);
    static qint64 voiceMs(const FeedMediaBook& book) { return book._limit("voiceMs", 60'000); }
    static qint64 voiceBytes(const FeedMediaBook& book) { return book._limit("voiceBytes", 2'097'152); }
    static qint64 gifBytes(const FeedMediaBook& book) { return book._limit("gifBytes", 4'194'304); }
    static std::optional<FeedGifLibrary> gifs(const FeedMediaBook& book);
};

enum class FeedGifKind { gifs, memes };
// "gifs" or "static-memes".
QString feedGifKindPath(FeedGifKind kind);
// "GIFs" or "Memes", which opens the kind's failure sentence.
QString feedGifKindName(FeedGifKind kind);

// One result of a search.
struct FeedGifPick {
    // The animation (GIFs) or the picture (memes).
    QString url;
    // A still shown while the animation loads; the tile for memes.
    QString preview;
    // The small rendition the picker's grid shows.
    QString tile;
    QString title;
    // Of the main rendition, each 1 to 4000.
    qint64 width = 0;
    qint64 height = 0;

    // {"url", "preview", "width", "height"}: what a reply body carries under "gif".
    Json json() const;
    // The KLIPY picture the pick is as reply media.
    FeedReplyMedia media() const;
};

struct FeedGifPage {
    QList<FeedGifPick> picks;
    // KLIPY has a further page.
    bool more = false;

    // The picks of a KLIPY answer; none when its shape is not a map holding a
    // map under "data" with a list under "data". Results that break the
    // picking rules are skipped.
    static std::optional<FeedGifPage> of(const Json& answer, FeedGifKind kind,
                                         const QStringList& hosts = feedGifMediaHosts());
};

// One HTTP answer of the animated-image service.
struct FeedGifAnswer {
    int status = 0;
    QByteArray body;
};
using FeedGifFetch = std::function<QCoro::Task<FeedGifAnswer>(QUrl)>;
// A plain GET on a client of its own: no cookie jar, no redirect followed, no
// Cookie or Origin header, within `limitMs` for the whole request and a body of
// at most 4 MiB.
FeedGifFetch feedGifHttpFetch(const platform::Clock& clock, platform::TimerFactory& timers, qint64 limitMs = 12'000);
// The fetch every search uses: feedGifHttpFetch on the system clock unless a
// test put another in its place.
const FeedGifFetch& feedGifFetch();
void setFeedGifFetch(FeedGifFetch fetch);
void resetFeedGifFetch();

// One page (from 1) of KLIPY's search, or of its trending list for blank
// words. Fails with FormatError "GIFs could not be loaded. Try again." or
// "Memes could not be loaded. Try again." whatever went wrong.
QCoro::Task<FeedGifPage> searchFeedGifs(FeedGifLibrary library, QString words, FeedGifKind kind, int page,
                                        QStringList hosts = feedGifMediaHosts(), QString apiHost = feedGifApiHost());

// A GIF file as an upload, judged by its header, then its length, then its
// logical screen size; the bytes are never decoded. Throws FormatError "Choose
// a GIF." or the too-large sentence.
chat::ChatOutgoing prepareFeedGif(QByteArray bytes, qint64 limit);
// A recorded voice note, cleaned of its metadata on a worker, with its
// duration held to `limitMs`. Throws FormatError "This voice note is too large
// to send." or "This voice note could not be prepared.".
QCoro::Task<chat::ChatOutgoing> prepareFeedVoice(chat::ChatOutgoing recorded, qint64 byteLimit, qint64 limitMs);

} // namespace velk::workspace
