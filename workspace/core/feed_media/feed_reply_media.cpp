/*
 * Reads and checks reply media, searches for GIFs and memes, and prepares files for upload.
 * searchFeedGifs() builds an address from a FeedGifLibrary, sends it through the replaceable fetch
 * and hands the body to FeedGifPage::of(), which keeps the elements that pick() can build.
 * Addresses from a search and from a received reply pass the same feedGifAddress() check against
 * the caller's host list. The JSON readers answer bad input with none, while the search and the
 * two prepare functions throw FormatError with a sentence to show. The fetch in use is shared by
 * the whole program through fetchHold().
 */
#include "workspace/core/feed_media/feed_reply_media.h"

#include "workspace/core/chat/chat_worker.h"
#include "workspace/core/feed_media/feed_media_text.h"
#include "workspace/core/models/models.h"
#include "workspace/core/mp4_boxes/mp4_boxes.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/service/velk_api_error.h"

#include <QRegularExpression>
#include <QUrl>

#include <QCoroFuture>

#include <algorithm>

#ifndef VELK_FEED_GIF_HOSTS
// Used only when the build does not define the name itself; feedGifHostList() parses the value as
// a comma-separated list.
#define VELK_FEED_GIF_HOSTS ""
#endif
#ifndef VELK_FEED_GIF_API_HOST
#define VELK_FEED_GIF_API_HOST ""
#endif

namespace velk::workspace {

namespace {

constexpr qsizetype maxGifAddressLength = 400;
constexpr qint64 largestGifSide = 4000;
constexpr qint64 gifBodyBytes = 4 * 1024 * 1024;

const QRegularExpression& plainMediaPath()
{
    // The pattern is anchored, so the whole path must fit, not just a part of it: a slash and then
    // 1 to 300 of the listed characters. Percent escapes fail because % is not among them.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("/[A-Za-z0-9_\\-./]{1,300}")));
    return pattern;
}

const QRegularExpression& plainIdentifier()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{8,200}")));
    return pattern;
}

// A count the reply reads: a number above 0 after truncation, else 0.
qint64 positive(const Json& map, std::string_view key)
{
    return std::max<qint64>(models::whole(map, key).value_or(0), 0);
}

// The key only when it is a JSON string.
QString stringField(const Json& map, std::string_view key)
{
    const Json& value = models::field(map, key);
    return value.is_string() ? models::qText(value.get_ref<const std::string&>()) : QString();
}

// The first rendition, sizes outside and formats inside, that is a map whose
// "url" passes the address check.
const Json* rendition(const Json& files, std::initializer_list<const char*> sizes,
                      std::initializer_list<const char*> formats, bool still, const QStringList& hosts)
{
    // Size outranks format: with {"md", "sm"} and {"gif", "webp"}, a usable md webp is taken
    // before an sm gif. An entry whose address is refused is passed over and the search goes on.
    for (const char* size : sizes) {
        const Json& group = models::field(files, size);
        if (!group.is_object()) {
            continue;
        }
        for (const char* format : formats) {
            const Json& entry = models::field(group, format);
            if (entry.is_object() && feedGifAddress(models::field(entry, "url"), still, hosts)) {
                return &entry;
            }
        }
    }
    return nullptr;
}

// Precondition: the entry came from rendition(), which has already established that "url" is a
// string; at() and get_ref() would throw otherwise.
QString urlOf(const Json& entry)
{
    return models::qText(entry.at("url").get_ref<const std::string&>());
}

// Builds one pick from a search element, or none for an advertisement, a missing rendition or
// unusable sizes. The main rendition gives the address to send and its sizes, the tile prefers
// smaller files for the grid, and the preview is a still.
std::optional<FeedGifPick> pick(const Json& element, FeedGifKind kind, const QStringList& hosts)
{
    if (!element.is_object() || models::isText(models::field(element, "type"), "ad")) {
        return std::nullopt;
    }
    const Json& files = models::field(element, "file");
    if (!files.is_object()) {
        return std::nullopt;
    }
    const bool gifs = kind == FeedGifKind::gifs;
    const Json* main = gifs ? rendition(files, {"md", "sm", "hd", "xs"}, {"gif", "webp"}, false, hosts)
                            : rendition(files, {"md", "sm", "hd", "xs"}, {"png", "webp"}, false, hosts);
    const Json* tile = gifs ? rendition(files, {"sm", "xs", "md"}, {"webp", "gif"}, false, hosts)
                            : rendition(files, {"sm", "xs", "md"}, {"webp", "png"}, false, hosts);
    const Json* preview = gifs ? rendition(files, {"sm", "md", "xs", "hd"}, {"jpg"}, true, hosts) : nullptr;
    // Memes have no separate still and some GIFs lack a jpg, so the tile stands in. If the tile is
    // missing too, the check below returns before the preview is read.
    if (!preview) {
        preview = tile;
    }
    if (!main || !tile) {
        return std::nullopt;
    }
    FeedGifPick result;
    result.width = positive(*main, "width");
    result.height = positive(*main, "height");
    // positive() turns a missing or negative size into 0, so the lower bound also refuses absent
    // sizes. A side of 4000 passes and 4001 does not.
    if (result.width < 1 || result.width > largestGifSide || result.height < 1 || result.height > largestGifSide) {
        return std::nullopt;
    }
    result.url = urlOf(*main);
    result.tile = urlOf(*tile);
    result.preview = urlOf(*preview);
    result.title = stringField(element, "title");
    return result;
}

// The failure of a search, whatever went wrong; it never names the key.
FormatError searchFailure(FeedGifKind kind)
{
    return FormatError(feedGifKindName(kind) + QStringLiteral(" could not be loaded. Try again."));
}

// The client, limit and address are by-value parameters, so they live in the coroutine's frame
// across the waits. The clock is a bare pointer and must outlive the request.
QCoro::Task<FeedGifAnswer> fetchGifs(std::shared_ptr<platform::HttpClient> client, const platform::Clock* clock,
                                     qint64 limitMs, QUrl url)
{
    platform::HttpRequest request;
    // A plain request: the program's cookie, origin and headers stay at home.
    request.url = std::move(url);
    const qint64 started = clock->elapsedMillis();
    QCoro::Task<std::unique_ptr<platform::HttpReply>> sending = client->send(std::move(request), limitMs);
    std::unique_ptr<platform::HttpReply> reply = co_await std::move(sending);
    // The limit holds for the whole request, head and body together.
    const qint64 left = std::max<qint64>(limitMs - (clock->elapsedMillis() - started), 1);
    // With a limit of 10000 and 3000 spent until the head arrived, the body gets 7000. The floor
    // of 1 keeps the value positive when the head used up all the time. The byte cap bounds what
    // is held in memory.
    QCoro::Task<QByteArray> reading = reply->readAll(gifBodyBytes, left);
    QByteArray body = co_await std::move(reading);
    co_return FeedGifAnswer{reply->status(), std::move(body)};
}

// The clock is declared first and so destroyed last: the standard fetch keeps a pointer to it and
// its client is built on it as the timer factory.
struct FetchHold {
    std::unique_ptr<platform::SystemClock> clock;
    FeedGifFetch standard;
    FeedGifFetch current;
};

FetchHold& fetchHold()
{
    static FetchHold hold;
    return hold;
}

} // namespace

// Entries are trimmed but not lowercased, so "a.example, B.example, a.example" gives just
// "a.example": the second fails the pattern and the third is a duplicate. A name without a dot is
// dropped as well.
QStringList feedGifHostList(QStringView setting)
{
    static const QRegularExpression hostName(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9](?:[a-z0-9-]{0,62})(?:\\.[a-z0-9](?:[a-z0-9-]{0,62}))+")));
    QStringList hosts;
    for (const QStringView entry : setting.split(u',')) {
        const QString host = entry.trimmed().toString();
        if (hostName.match(host).hasMatch() && !hosts.contains(host)) {
            hosts.append(host);
        }
    }
    return hosts;
}

const QStringList& feedGifMediaHosts()
{
    static const QStringList hosts = feedGifHostList(QStringLiteral(VELK_FEED_GIF_HOSTS));
    return hosts;
}

QString feedGifApiHost()
{
    // Only the first valid entry counts; with none the host is empty, and searchFeedGifs() fails
    // before sending anything.
    static const QString host = feedGifHostList(QStringLiteral(VELK_FEED_GIF_API_HOST)).value(0);
    return host;
}

// Returns the text unchanged when it is an https address on a listed host with a plain path and a
// known extension, else none. `still` chooses the extensions: jpg and jpeg pass only for a still
// picture.
std::optional<QString> feedGifAddress(const Json& value, bool still, const QStringList& hosts)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QString text = models::qText(value.get_ref<const std::string&>());
    if (text.size() > maxGifAddressLength) {
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    // An explicit port is refused even when it is the usual one, as are a user name, a query and a
    // fragment. The host must equal a list entry; a subdomain of a listed host does not pass.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty() || url.port() != -1
        || url.hasQuery() || url.hasFragment() || !hosts.contains(url.host())) {
        return std::nullopt;
    }
    // Anything the parser would write differently (case, escapes, dot segments)
    // is refused, so that the address shown is the address sent.
    if (url.toString(QUrl::FullyEncoded) != text) {
        return std::nullopt;
    }
    const QString path = url.path(QUrl::FullyEncoded);
    // The pattern allows dots, so two in a row are refused separately, even inside a file name
    // such as "a..gif".
    if (!plainMediaPath().match(path).hasMatch() || path.contains(QLatin1String(".."))) {
        return std::nullopt;
    }
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0) {
        return std::nullopt;
    }
    const QString extension = path.mid(dot + 1).toLower();
    static const QStringList animations{QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("png")};
    static const QStringList stills{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                    QStringLiteral("webp"), QStringLiteral("gif")};
    if (!(still ? stills : animations).contains(extension)) {
        return std::nullopt;
    }
    return text;
}

QString feedVoiceLength(qint64 ms)
{
    // Whole seconds, halves rounded up (away from zero); a negative length reads as none.
    const qint64 held = std::max<qint64>(ms, 0);
    // 59'500 ms gives 59 and 1 more, so 60 seconds, shown as "1:00"; 1'499 ms gives 1, shown as
    // "0:01". Rounding before the split into minutes is what avoids a "0:60".
    const qint64 seconds = held / 1000 + (held % 1000 >= 500 ? 1 : 0);
    return QString::number(seconds / 60) + u':' + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Reads a voice note, a GIF stored under a key, or a GIF at an outside address. A voice note needs
// a key and a duration of at least 1 ms. A key outranks an address, so a keyed GIF's "url" and
// "preview" are not looked at.
std::optional<FeedReplyMedia> FeedReplyMedia::of(const Json& value, const QStringList& hosts)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const QString kind = feedMediaText(value, "kind");
    FeedReplyMedia media;
    media.key = stringField(value, "key");
    if (kind == u"voice") {
        media.voice = true;
        media.durationMs = positive(value, "durationMs");
        if (media.key.isEmpty() || media.durationMs < 1) {
            return std::nullopt;
        }
        media.mime = feedMediaText(value, "mime");
        media.bytes = positive(value, "bytes");
        return media;
    }
    if (kind != u"gif") {
        return std::nullopt;
    }
    media.width = positive(value, "width");
    media.height = positive(value, "height");
    if (!media.key.isEmpty()) {
        media.mime = feedMediaText(value, "mime");
        media.bytes = positive(value, "bytes");
        return media;
    }
    const std::optional<QString> url = feedGifAddress(models::field(value, "url"), false, hosts);
    const std::optional<QString> preview = feedGifAddress(models::field(value, "preview"), true, hosts);
    // Without a key the two addresses are all there is to show, so both must pass the check; one
    // good address is not enough.
    if (!url || !preview) {
        return std::nullopt;
    }
    media.url = *url;
    media.preview = *preview;
    return media;
}

// Presents a keyed GIF as an ordinary image record. The outside addresses are not carried over, so
// a GIF without a key comes out with an empty one.
FeedMedia FeedReplyMedia::stored() const
{
    FeedMedia media;
    media.kind = QStringLiteral("image");
    media.key = key;
    media.mime = mime;
    media.bytes = bytes;
    media.width = width;
    media.height = height;
    return media;
}

std::optional<FeedGifLibrary> FeedGifLibrary::of(const Json& value)
{
    if (!value.is_object() || !models::isText(models::field(value, "source"), "klipy")) {
        return std::nullopt;
    }
    FeedGifLibrary library;
    library.key = stringField(value, "key");
    library.customer = stringField(value, "customer");
    // Both values go into the search address, the key as a path segment. Limiting them to letters,
    // digits, _ and - keeps the key from adding a slash or a question mark there.
    if (!plainIdentifier().match(library.key).hasMatch() || !plainIdentifier().match(library.customer).hasMatch()) {
        return std::nullopt;
    }
    // Anything other than "medium", a missing value included, becomes "high".
    library.filter = models::isText(models::field(value, "filter"), "medium") ? QStringLiteral("medium")
                                                                              : QStringLiteral("high");
    return library;
}

bool FeedReplyLimits::replies(const FeedMediaBook& book)
{
    // Both limits must be present as numbers; a service that states just one counts as not
    // offering reply media.
    return models::number(book.limits(), "voiceMs") && models::number(book.limits(), "gifBytes");
}

std::optional<FeedGifLibrary> FeedReplyLimits::gifs(const FeedMediaBook& book)
{
    return FeedGifLibrary::of(models::field(book.limits(), "gifs"));
}

QString feedGifKindPath(FeedGifKind kind)
{
    return kind == FeedGifKind::gifs ? QStringLiteral("gifs") : QStringLiteral("static-memes");
}

QString feedGifKindName(FeedGifKind kind)
{
    return kind == FeedGifKind::gifs ? QStringLiteral("GIFs") : QStringLiteral("Memes");
}

Json FeedGifPick::json() const
{
    return Json{{"url", models::jsonText(url)},
                {"preview", models::jsonText(preview)},
                {"width", width},
                {"height", height}};
}

FeedReplyMedia FeedGifPick::media() const
{
    FeedReplyMedia media;
    media.url = url;
    media.preview = preview;
    media.width = width;
    media.height = height;
    return media;
}

// The answer wraps its list twice, as data.data, with has_next beside the inner list. A wrong
// wrapper gives none, while an unusable element is just left out, so a page may be empty and still
// have more to follow.
std::optional<FeedGifPage> FeedGifPage::of(const Json& answer, FeedGifKind kind, const QStringList& hosts)
{
    const Json& outer = models::field(answer, "data");
    const Json& list = models::field(outer, "data");
    if (!answer.is_object() || !outer.is_object() || !list.is_array()) {
        return std::nullopt;
    }
    FeedGifPage page;
    for (const Json& element : list) {
        if (std::optional<FeedGifPick> found = pick(element, kind, hosts)) {
            page.picks.append(std::move(*found));
        }
    }
    const Json& next = models::field(outer, "has_next");
    page.more = next.is_boolean() && next.get<bool>();
    return page;
}

FeedGifFetch feedGifHttpFetch(const platform::Clock& clock, platform::TimerFactory& timers, qint64 limitMs)
{
    std::shared_ptr<platform::HttpClient> client = std::make_shared<platform::NetworkHttpClient>(timers);
    // This lambda is no coroutine: it passes its captures as arguments to fetchGifs(), whose frame
    // owns the copies, so a running request does not depend on the function object. Its requests
    // share one client.
    return [client, clock = &clock, limitMs](QUrl url) { return fetchGifs(client, clock, limitMs, std::move(url)); };
}

const FeedGifFetch& feedGifFetch()
{
    FetchHold& hold = fetchHold();
    // The standard fetch is built at the first need and kept, so a reset, or setting an empty
    // function, returns to the same client and clock.
    if (!hold.current) {
        if (!hold.standard) {
            hold.clock = std::make_unique<platform::SystemClock>();
            hold.standard = feedGifHttpFetch(*hold.clock, *hold.clock);
        }
        hold.current = hold.standard;
    }
    return hold.current;
}

void setFeedGifFetch(FeedGifFetch fetch)
{
    fetchHold().current = std::move(fetch);
}

void resetFeedGifFetch()
{
    fetchHold().current = nullptr;
}

QCoro::Task<FeedGifPage> searchFeedGifs(FeedGifLibrary library, QString words, FeedGifKind kind, int page,
                                        QStringList hosts, QString apiHost)
{
    const QString asked = words.trimmed();
    if (apiHost.isEmpty()) {
        throw searchFailure(kind);
    }
    QList<std::pair<QString, QString>> query{{QStringLiteral("page"), QString::number(page)},
                                             {QStringLiteral("per_page"), QStringLiteral("24")}};
    // Blank words select the trending list and leave out "q"; other words go to the search path,
    // trimmed.
    if (!asked.isEmpty()) {
        query.append({QStringLiteral("q"), asked});
    }
    query.append({QStringLiteral("customer_id"), library.customer});
    query.append({QStringLiteral("content_filter"), library.filter});
    if (kind == FeedGifKind::gifs) {
        query.append({QStringLiteral("format_filter"), QStringLiteral("gif,webp,jpg")});
    }
    QUrl address;
    address.setScheme(QStringLiteral("https"));
    address.setHost(apiHost);
    address.setPath(QStringLiteral("/api/v1/") + library.key + u'/' + feedGifKindPath(kind) + u'/'
                    + (asked.isEmpty() ? QStringLiteral("trending") : QStringLiteral("search")));
    address.setQuery(platform::encodedQuery(query));

    FeedGifAnswer answer;
    try {
        // The fetch is copied: a test may replace the global while this waits.
        const FeedGifFetch fetch = feedGifFetch();
        QCoro::Task<FeedGifAnswer> fetching = fetch(address);
        answer = co_await std::move(fetching);
    } catch (...) {
        throw searchFailure(kind);
    }
    // Statuses other than 200 fail, even other successes. The body is checked as UTF-8 before it
    // is decoded, so broken bytes end in the same notice as the rest.
    if (answer.status != 200 || !QUtf8StringView(answer.body).isValidUtf8()) {
        throw searchFailure(kind);
    }
    std::optional<FeedGifPage> found;
    try {
        found = FeedGifPage::of(models::decodeJson(answer.body), kind, hosts);
    } catch (...) {
    }
    if (!found) {
        throw searchFailure(kind);
    }
    co_return std::move(*found);
}

// The signature is checked before the size, so a large file of another type is told to be no GIF.
// The caller may pass a file cut at one byte past the limit, since that is enough to fail the size
// check.
chat::ChatOutgoing prepareFeedGif(QByteArray bytes, qint64 limit)
{
    const QString notAGif = QStringLiteral("Choose a GIF.");
    if (bytes.size() < 10 || (!bytes.startsWith("GIF87a") && !bytes.startsWith("GIF89a"))) {
        throw FormatError(notAGif);
    }
    if (bytes.size() > limit) {
        // Below one MiB the whole mebibytes would read 0: the size label names it.
        const QString named = limit < 1'048'576 ? chat::chatSizeLabel(limit)
                                                : QString::number(limit / 1'048'576) + QStringLiteral(" MB");
        throw FormatError(QStringLiteral("This GIF is too large. The limit is ") + named + QStringLiteral("."));
    }
    const auto* header = reinterpret_cast<const unsigned char*>(bytes.constData());
    // Width and height follow the six signature bytes as 16-bit numbers, low byte first: 0x40 0x01
    // is 64 + 256 = 320. The minimum of 10 bytes checked above covers these reads.
    const int width = header[6] | (header[7] << 8);
    const int height = header[8] | (header[9] << 8);
    if (width == 0 || height == 0) {
        throw FormatError(notAGif);
    }
    chat::ChatOutgoing gif;
    gif.kind = QStringLiteral("image");
    gif.name = QStringLiteral("reply.gif");
    gif.mime = QStringLiteral("image/gif");
    gif.bytes = std::move(bytes);
    gif.width = width;
    gif.height = height;
    return gif;
}

QCoro::Task<chat::ChatOutgoing> prepareFeedVoice(chat::ChatOutgoing recorded, qint64 byteLimit, qint64 limitMs)
{
    const QString unprepared = QStringLiteral("This voice note could not be prepared.");
    if (recorded.size() > byteLimit) {
        throw FormatError(QStringLiteral("This voice note is too large to send."));
    }
    // The cleaned bytes and the duration they state, if any.
    using Cleaned = std::optional<std::pair<QByteArray, std::optional<qint64>>>;
    // The lambda owns its copy of the bytes and is mutable because cleanMp4() works on them in
    // place; they are moved out after the facts are known.
    std::function<Cleaned()> work = [bytes = recorded.bytes]() mutable -> Cleaned {
        const std::optional<Mp4Facts> facts = cleanMp4(bytes);
        if (!facts) {
            return std::nullopt;
        }
        return std::pair(std::move(bytes), facts->durationMs);
    };
    Cleaned cleaned = (co_await chat::onChatWorker(std::move(work))).take();
    if (!cleaned) {
        throw FormatError(unprepared);
    }
    // The duration found in the file wins over the recorder's, which serves only when the file
    // states none. With neither, the 0 is refused below.
    const qint64 duration = cleaned->second.value_or(recorded.durationMs.value_or(0));
    if (duration <= 0) {
        throw FormatError(unprepared);
    }
    chat::ChatOutgoing voice;
    voice.kind = QStringLiteral("voice");
    voice.name = QStringLiteral("voice-note.m4a");
    voice.mime = QStringLiteral("audio/mp4");
    voice.bytes = std::move(cleaned->first);
    // A recording can run slightly past the limit before it is stopped: 60'120 ms under a limit of
    // 60'000 is reported as 60'000. The audio itself is not cut.
    voice.durationMs = std::min(duration, limitMs);
    co_return voice;
}

} // namespace velk::workspace
