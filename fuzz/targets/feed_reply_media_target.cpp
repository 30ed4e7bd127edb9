/*
 * Reads one decoded JSON value in turn as a reply's media, as library settings and as a page of
 * picks of each kind, then checks whatever came back. The readers accept different shapes, so an
 * input often exercises just one of them. Addresses are tested again with the same host list the
 * readers were given, and each pick is also written out and read back as reply media.
 */
#include "fuzz/targets/targets.h"

#include "workspace/core/feed_media/feed_reply_media.h"
#include "workspace/core/models/json.h"

namespace velk::fuzz {

namespace {

const QStringList& replyHosts()
{
    static const QStringList hosts{QStringLiteral("media.example.net"), QStringLiteral("static.example.net")};
    return hosts;
}

// The text goes in as a JSON string because the check takes a JSON value. Callers pass true for
// previews and false for the other addresses, as the two are checked differently.
bool passes(const QString& address, bool still)
{
    return workspace::feedGifAddress(Json(address.toStdString()), still, replyHosts()).has_value();
}

} // namespace

// A reply's "media" value, the service's KLIPY settings and a KLIPY answer,
// all read from the same JSON: nothing the readers give breaks their rules,
// and no outside address gets through unchecked.
int feedReplyMedia(const std::uint8_t* data, std::size_t size)
{
    Json value;
    try {
        value = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    if (const std::optional<workspace::FeedReplyMedia> media = workspace::FeedReplyMedia::of(value, replyHosts())) {
        require(media->bytes >= 0 && media->width >= 0 && media->height >= 0, "a negative size");
        // The three branches exclude each other: a voice note has a key and no address, a library
        // picture has addresses and no key, and what remains must be a stored item with a key.
        if (media->voice) {
            require(!media->key.isEmpty() && media->durationMs >= 1 && media->url.isEmpty(), "a broken voice note");
            require(media->width == 0 && media->height == 0, "a voice note with a picture size");
        } else if (media->library()) {
            require(media->key.isEmpty() && media->mime.isEmpty() && media->bytes == 0, "a KLIPY picture that is stored");
            require(passes(media->url, false) && passes(media->preview, true), "an unchecked KLIPY address");
        } else {
            require(!media->key.isEmpty() && media->preview.isEmpty() && media->durationMs == 0, "a broken stored GIF");
        }
    }
    if (const std::optional<workspace::FeedGifLibrary> library = workspace::FeedGifLibrary::of(value)) {
        require(library->key.size() >= 8 && library->customer.size() >= 8, "a short KLIPY identifier");
        require(library->filter == u"high" || library->filter == u"medium", "another content filter");
    }
    for (const workspace::FeedGifKind kind : {workspace::FeedGifKind::gifs, workspace::FeedGifKind::memes}) {
        const std::optional<workspace::FeedGifPage> page = workspace::FeedGifPage::of(value, kind, replyHosts());
        if (!page) {
            continue;
        }
        for (const workspace::FeedGifPick& pick : page->picks) {
            require(pick.width >= 1 && pick.width <= 4000 && pick.height >= 1 && pick.height <= 4000,
                    "a pick of another size");
            require(passes(pick.url, false) && passes(pick.tile, false) && passes(pick.preview, true),
                    "an unchecked pick address");
            // A pick has to survive being sent: its own JSON, marked as a gif, must read back as a
            // library picture with the same address.
            Json body = pick.json();
            body["kind"] = "gif";
            const std::optional<workspace::FeedReplyMedia> sent = workspace::FeedReplyMedia::of(body, replyHosts());
            require(sent && sent->library() && sent->url == pick.url, "a pick that does not read back");
        }
    }
    return 0;
}

} // namespace velk::fuzz
