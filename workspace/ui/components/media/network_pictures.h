#pragma once

// Pictures from the network for avatars and media: fetched over the
// program's own HTTP client as plain picture requests (no session cookie),
// with a cap on the body, decoded on a worker task, and held in memory under
// an identity the caller gives (never under the address, which may carry a
// pass). Nothing is written to disk.

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace velk::platform {
class HttpClient;
}

class QMovie;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class NetworkPictures final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxBodyBytes = 16 * 1024 * 1024;
    static constexpr qint64 headLimitMs = 20'000;
    static constexpr qint64 bodyLimitMs = 30'000;
    // Decoded pictures kept, in bytes of their pixels.
    static constexpr qint64 cacheBytes = 64 * 1024 * 1024;

    enum class State { none, loading, ready, failed };

    // `client` must not add the session cookie.
    explicit NetworkPictures(std::shared_ptr<platform::HttpClient> client, QObject* parent = nullptr);
    ~NetworkPictures() override;

    // The store's loader, a child of the store made on first use, over an
    // HTTP client of its own on the store's timers.
    static NetworkPictures& of(workspace::VelkStore& store);

    State state(const QString& identity) const;
    // The decoded picture (the first frame of an animation) while it stays cached.
    std::optional<QImage> picture(const QString& identity) const;
    // An animated GIF or WebP as a movie over its cached bytes, owned by
    // `parent`; null for a still picture or one that is no longer cached.
    QMovie* movie(const QString& identity, QObject* parent) const;
    // Starts fetching `url` for `identity` unless the picture is cached, on
    // its way, or failed for good at this same address (refused or not a
    // picture); `finished` follows. Failures of the connection are tried again
    // on the next call, and so is a refusal once the address changes: a media
    // address carries a pass, and a renewed pass may be let in where an
    // expired one was refused.
    void load(const QString& identity, const QUrl& url);
    // Drops the picture and any failure of `identity`, so that nothing of it
    // stays decoded here and the next load fetches it afresh. A fetch on its
    // way still ends (and announces itself) later.
    void forget(const QString& identity);

Q_SIGNALS:
    // The picture of `identity` is ready or failed.
    void finished(const QString& identity);

private:
    static QCoro::Task<void> fetch(QPointer<NetworkPictures> self, std::shared_ptr<platform::HttpClient> client,
                                   QString identity, QUrl url);
    void settle(const QString& identity, const QUrl& url, std::optional<QImage> image, QByteArray animation,
                bool lasting);

    std::shared_ptr<platform::HttpClient> _client;
    QCache<QString, QImage> _cache;
    // The bytes of the animated ones among them, for their movies.
    QCache<QString, QByteArray> _animations;
    QSet<QString> _loading;
    QSet<QString> _failed;
    // The address that failed for good, per identity.
    QHash<QString, QUrl> _lastingFailures;
};

} // namespace velk::ui
