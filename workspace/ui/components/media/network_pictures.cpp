/*
 * Fetches, decodes and keeps pictures by identity. load() marks an identity as loading and starts
 * fetch(), which downloads the body, decodes it on a worker thread and hands the outcome to
 * settle(); that moves the identity out of loading, files the picture or the failure and emits
 * finished(). Readers then ask state(), picture() or movie(). Cached pictures can be evicted at a
 * later insert, after which the state is none again and load() fetches anew.
 */
#include "workspace/ui/components/media/network_pictures.h"

#include "workspace/core/platform/http_client.h"
#include "workspace/core/service/async_step.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"

#include <QBuffer>
#include <QImageReader>
#include <QMovie>
#include <QPointer>
#include <QtConcurrent>

#include <QCoroFuture>

#include <exception>

namespace velk::ui {

namespace {

struct DecodedPicture {
    QImage first;
    bool animated = false;
};

// Runs on a worker thread, so it works on its argument alone and touches nothing of
// NetworkPictures. A null `first` means that the bytes gave no picture.
DecodedPicture decodePicture(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // A picture that claims huge dimensions is not decoded at all.
    const QSize size = reader.size();
    // Widened before multiplying, as 50,000 x 50,000 would overflow an int. 8000 x 5000 is exactly
    // the limit and still passes; a format that reports no size goes on to the decoder.
    if (size.isValid() && qint64(size.width()) * size.height() > 40'000'000)
        return {};
    DecodedPicture decoded;
    // A count of 0 means that the format cannot tell how many frames there are, so it is treated
    // as animated too.
    decoded.animated = reader.supportsAnimation() && reader.imageCount() != 1;
    decoded.first = reader.read();
    return decoded;
}

} // namespace

// Costs are counted in KiB, so each of the two caches holds up to 65,536 of them, separately from
// the other.
NetworkPictures::NetworkPictures(std::shared_ptr<platform::HttpClient> client, QObject* parent)
    : QObject(parent), _client(std::move(client)), _cache(int(cacheBytes / 1024)), _animations(int(cacheBytes / 1024))
{
}

NetworkPictures::~NetworkPictures() = default;

NetworkPictures& NetworkPictures::of(workspace::VelkStore& store)
{
    if (auto* pictures = store.findChild<NetworkPictures*>(QString(), Qt::FindDirectChildrenOnly))
        return *pictures;
    return *new NetworkPictures(std::make_shared<platform::NetworkHttpClient>(store.api().timers()), &store);
}

QMovie* NetworkPictures::movie(const QString& identity, QObject* parent) const
{
    const QByteArray* bytes = _animations.object(identity);
    // The caches evict independently, so both are asked: bytes whose picture has gone give no
    // movie.
    if (!bytes || !_cache.contains(identity))
        return nullptr;
    auto* movie = new QMovie(parent);
    auto* buffer = new QBuffer(movie);
    // The buffer holds its own reference to the shared bytes and belongs to the movie, so a later
    // eviction does not disturb playback.
    buffer->setData(*bytes);
    buffer->open(QIODevice::ReadOnly);
    movie->setDevice(buffer);
    movie->setCacheMode(QMovie::CacheAll);
    return movie;
}

NetworkPictures::State NetworkPictures::state(const QString& identity) const
{
    if (_cache.contains(identity))
        return State::ready;
    if (_loading.contains(identity))
        return State::loading;
    if (_failed.contains(identity))
        return State::failed;
    return State::none;
}

std::optional<QImage> NetworkPictures::picture(const QString& identity) const
{
    if (const QImage* image = _cache.object(identity))
        return *image;
    return std::nullopt;
}

void NetworkPictures::load(const QString& identity, const QUrl& url)
{
    // The validity test comes first for a reason: an identity without a lasting failure yields an
    // empty address, which a valid one never equals. While a fetch runs, a call with another
    // address is ignored too.
    if (identity.isEmpty() || !url.isValid() || _cache.contains(identity) || _loading.contains(identity)
        || _lastingFailures.value(identity) == url)
        return;
    _failed.remove(identity);
    // Marked before the fetch starts, since settle() takes the mark away; set afterwards, it would
    // stay behind if the fetch ended at once.
    _loading.insert(identity);
    workspace::AsyncStep::start(fetch(QPointer<NetworkPictures>(this), _client, identity, url));
}

void NetworkPictures::forget(const QString& identity)
{
    _cache.remove(identity);
    _failed.remove(identity);
    _lastingFailures.remove(identity);
}

// Static, with its arguments by value, because the object may be destroyed while the coroutine is
// suspended. `self` is therefore tested after each wait before anything else happens, and the
// shared client outlives its owner for as long as it is needed here.
QCoro::Task<void> NetworkPictures::fetch(QPointer<NetworkPictures> self, std::shared_ptr<platform::HttpClient> client,
                                         QString identity, QUrl url)
{
    std::optional<QImage> image;
    QByteArray animation;
    bool lasting = false;
    try {
        platform::HttpRequest request;
        request.url = url;
        request.headers.append("Accept", "image/*");
        QCoro::Task<std::unique_ptr<platform::HttpReply>> sending = client->send(std::move(request), headLimitMs);
        std::unique_ptr<platform::HttpReply> reply = co_await std::move(sending);
        if (!self)
            co_return;
        if (reply->status() == 200) {
            QCoro::Task<QByteArray> reading = reply->readAll(maxBodyBytes, bodyLimitMs);
            const QByteArray body = co_await std::move(reading);
            if (!self)
                co_return;
            DecodedPicture decoded = co_await QtConcurrent::run(decodePicture, body);
            if (!self)
                co_return;
            if (decoded.first.isNull()) {
                lasting = true;
            } else {
                image = std::move(decoded.first);
                // The encoded bytes are kept, as QMovie decodes the frames itself.
                if (decoded.animated)
                    animation = body;
            }
        } else {
            // The service refused it or has no such picture: asking again
            // would give the same.
            lasting = reply->status() >= 400 && reply->status() < 500;
        }
    } catch (const platform::HttpError& error) {
        lasting = error.kind() == platform::HttpError::Kind::tooLarge;
    } catch (...) {
    }
    if (self)
        self->settle(identity, url, std::move(image), std::move(animation), lasting);
}

void NetworkPictures::settle(const QString& identity, const QUrl& url, std::optional<QImage> image,
                             QByteArray animation, bool lasting)
{
    _loading.remove(identity);
    _lastingFailures.remove(identity);
    if (image) {
        // At least 1, so that a picture under 1 KiB still counts: 512 bytes would otherwise cost
        // 0. A 1000 x 1000 picture at four bytes a pixel costs 3906.
        const int cost = int(std::max<qint64>(1, image->sizeInBytes() / 1024));
        _cache.insert(identity, new QImage(std::move(*image)), cost);
        if (!animation.isEmpty()) {
            const int bytes = int(std::max<qint64>(1, animation.size() / 1024));
            _animations.insert(identity, new QByteArray(std::move(animation)), bytes);
        } else {
            // A still picture may replace an animated one under the same identity, whose bytes
            // must not be played any more.
            _animations.remove(identity);
        }
    } else {
        _failed.insert(identity);
        if (lasting)
            _lastingFailures.insert(identity, url);
    }
    // Emitted last, so that a slot asking state() or calling load() again meets the finished
    // bookkeeping.
    Q_EMIT finished(identity);
}

} // namespace velk::ui

#include "moc_network_pictures.cpp"
