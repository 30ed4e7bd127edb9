/*
 * Decodes arbitrary bytes as JSON and hands the same value to both media readers, the one for
 * lists and the one for a single item. Bytes that do not decode end the run with nothing checked.
 * What either reader returns is gathered into one list and held to the same rules, so an item has
 * to be sound whichever way it was read.
 */
#include "fuzz/targets/targets.h"

#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/models/json.h"

#include <QRegularExpression>

namespace velk::fuzz {

// The media items of posts and stories: a list from the service, read item
// by item without failing.
int feedMedia(const std::uint8_t* data, std::size_t size)
{
    Json reply;
    try {
        reply = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    static const QRegularExpression clock(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+:[0-9]{2}")));
    // Posts carry a list under "media", a story one map.
    const Json& media = reply.is_object() && reply.contains("media") ? reply.at("media") : reply;
    QList<workspace::FeedMedia> items = workspace::FeedMedia::listOf(media);
    // A reader may drop elements but not add any. The array test matters because size() also
    // counts a map's entries: a map of three entries allows 0 items here, not 3.
    require(items.size() <= (media.is_array() ? qsizetype(media.size()) : 0), "more items than the list holds");
    if (const std::optional<workspace::FeedMedia> one = workspace::FeedMedia::of(media)) {
        require(media.is_object(), "an item from a value that is no map");
        items << *one;
    }
    for (const workspace::FeedMedia& item : items) {
        require(item.kind == u"image" || item.kind == u"video", "an item of another kind");
        require(!item.key.isEmpty(), "an item without a key");
        const QString length = item.length();
        require(length.isEmpty() == !item.durationMs, "a length without a duration, or none with one");
        require(length.isEmpty() || clock.match(length).hasMatch(), "a length that is no clock");
        const chat::ChatAttachment attachment = item.attachment();
        require(attachment.key == item.key && attachment.bytes == item.bytes, "an attachment of another item");
    }
    return 0;
}

} // namespace velk::fuzz
