/*
 * Turns an attachment into a local file and lets concurrent callers share one transfer. fetch()
 * derives the target path, then either joins the entry already in _downloads or adds one and
 * starts _saved(), which runs _download() and hands its path or exception to the promise the
 * callers wait on. _download() prepares and sweeps the folder, then reuses a file of the right
 * size or writes the body to a .part file and renames it once the count fits. The map is used
 * without a lock, so the calls belong on one thread.
 */
#include "workspace/core/chat/chat_media_files.h"

#include "workspace/core/chat/chat_cache_folder.h"
#include "workspace/core/chat/chat_media_error.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/private_folder.h"
#include "workspace/core/service/velk_api_error.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QPromise>

#include <QCoroFuture>

#include <algorithm>
#include <exception>
#include <vector>

namespace velk::chat {

namespace {

constexpr auto mediaFolderName = "quenzar-chat-media";

// The network client's own sentences may quote the address, which carries the
// media pass: a failure leaves with the kind and a sentence of ours only.
platform::HttpError withoutAddress(const platform::HttpError& failure)
{
    using Kind = platform::HttpError::Kind;
    switch (failure.kind()) {
    case Kind::timeout:
        return platform::HttpError(Kind::timeout, QStringLiteral("The attachment did not arrive in time."));
    case Kind::connect:
    case Kind::tls:
        return platform::HttpError(failure.kind(), QStringLiteral("The attachment could not be reached."));
    default:
        return platform::HttpError(failure.kind(), QStringLiteral("The attachment download broke off."));
    }
}

ChatMediaError notWhole()
{
    return ChatMediaError(ChatMediaError::Kind::http, QStringLiteral("The attachment did not arrive whole."));
}

ChatMediaError notWritten(const QString& path)
{
    return ChatMediaError(ChatMediaError::Kind::fileSystem, QStringLiteral("The attachment could not be saved."),
                          path);
}

const platform::SystemClock& systemMediaClock()
{
    static platform::SystemClock clock;
    return clock;
}

std::shared_ptr<ChatMediaFiles>& heldMediaFiles()
{
    static std::shared_ptr<ChatMediaFiles> files;
    return files;
}

} // namespace

struct TemporaryChatMediaFiles::_Download {
    // Everyone waiting for the file, in the order they asked.
    std::vector<std::function<void(double)>> listeners;
    // Declared before the future, which is initialised from it; members are built in this order.
    QPromise<QString> promise;
    QFuture<QString> file = promise.future();
};

TemporaryChatMediaFiles::TemporaryChatMediaFiles(const platform::Clock& clock, platform::TimerFactory& timers,
                                                 qint64 limitMs, QString cacheBase, QObject* parent)
    : QObject(parent), _clock(clock), _timers(timers), _limitMs(limitMs), _cacheBase(std::move(cacheBase))
{
}

TemporaryChatMediaFiles::~TemporaryChatMediaFiles() = default;

QString TemporaryChatMediaFiles::folder() const
{
    return (_cacheBase.isEmpty() ? chatCacheFolder() : _cacheBase) + u'/' + QLatin1String(mediaFolderName);
}

QString TemporaryChatMediaFiles::_kind(const QString& mime)
{
    if (mime == u"video/quicktime") {
        return QStringLiteral("mov");
    }
    if (mime == u"video/mp4") {
        return QStringLiteral("mp4");
    }
    if (mime == u"audio/mp4" || mime == u"audio/m4a" || mime == u"audio/x-m4a") {
        return QStringLiteral("m4a");
    }
    if (mime == u"audio/aac") {
        return QStringLiteral("aac");
    }
    return QStringLiteral("bin");
}

// Without a "/" lastIndexOf() gives -1 and the whole key is used. "a/b/clip_01.mp4" becomes
// "clip01mp4": dots and separators go, so a key cannot lead out of the folder.
QString TemporaryChatMediaFiles::_name(const QString& key)
{
    const QString last = key.mid(key.lastIndexOf(u'/') + 1);
    QString name;
    name.reserve(last.size());
    for (const QChar c : last) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'-') {
            name += c;
        }
    }
    return name;
}

QCoro::Task<QString> TemporaryChatMediaFiles::fetch(QUrl address, ChatAttachment attachment,
                                                    std::function<void(double)> onProgress)
{
    const QString name = _name(attachment.key);
    // An empty name would put different attachments on one path such as ".mp4".
    if (name.isEmpty()) {
        throw workspace::FormatError(QStringLiteral("This attachment has no name."));
    }
    // The path is also the key in _downloads, so callers share a transfer when both name and
    // extension agree.
    const QString target = folder() + u'/' + name + u'.' + _kind(attachment.mime);
    std::shared_ptr<_Download> download;
    if (const auto running = _downloads.find(target); running != _downloads.end()) {
        download = running->second;
    } else {
        download = std::make_shared<_Download>();
        download->promise.start();
        // Entered before _saved() starts, because that coroutine runs at once up to its first
        // suspension. If the file is already there it finishes within the call and must find its
        // entry to remove; an entry added later would stay behind, finished.
        _downloads.emplace(target, download);
        // Nobody awaits this task: it carries on by itself and reports through the promise. A
        // caller who joins a running download has its own address ignored.
        _saved(std::move(address), std::move(attachment), target, download);
    }
    if (onProgress) {
        download->listeners.push_back(std::move(onProgress));
    }
    co_return co_await download->file;
}

QCoro::Task<void> TemporaryChatMediaFiles::_saved(QUrl address, ChatAttachment attachment, QString target,
                                                  std::shared_ptr<_Download> download)
{
    // The cache may be destroyed while the transfer runs; the coroutine then still owns the
    // download, and only the map must be left alone.
    QPointer<TemporaryChatMediaFiles> self(this);
    try {
        const QString file = co_await _download(std::move(address), std::move(attachment), target, download);
        download->promise.addResult(file);
    } catch (...) {
        download->promise.setException(std::current_exception());
    }
    if (self) {
        if (const auto entry = _downloads.find(target); entry != _downloads.end() && entry->second == download) {
            _downloads.erase(entry);
        }
    }
    // Finishing wakes the waiters, so it comes after the erase: one that retries at once then
    // starts a new download instead of joining the ended one.
    download->promise.finish();
}

void TemporaryChatMediaFiles::_sweep(const QString& folder) const
{
    // With the clock at 100,000,000 ms the bound is 13,600,000: a file changed at 13,599,999 goes,
    // one at 13,600,000 stays.
    const qint64 oldest = _clock.nowMillis() - sweepAgeMs;
    QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        const QDateTime modified = entry.lastModified();
        if (modified.isValid() && modified.toMSecsSinceEpoch() < oldest) {
            QFile::remove(entry.filePath());
        }
    }
}

QCoro::Task<QString> TemporaryChatMediaFiles::_download(QUrl address, ChatAttachment attachment, QString target,
                                                        std::shared_ptr<_Download> download)
{
    const QString folder = this->folder();
    if (platform::makePrivateFolder(folder) != 0) {
        throw notWritten(folder);
    }
    // Runs before the reuse check, so a whole file past the age is fetched anew.
    _sweep(folder);
    // Size is the only test of a held file. Without a positive count there is nothing to compare,
    // and the file is downloaded again.
    if (attachment.bytes > 0) {
        const QFileInfo existing(target);
        if (existing.isFile() && existing.size() == attachment.bytes) {
            co_return target;
        }
    }

    // Everything the transfer needs is copied: the cache may go while it runs.
    const qint64 limit = _limitMs;
    const qint64 expected = attachment.bytes;
    // Without a count the body still may not fill the disk.
    const qint64 most = expected > 0 ? expected : unknownSizeLimit();
    // Sits beside the target, so an unfinished body is never seen under the final name and the
    // rename stays within one folder.
    const QString partPath = target + QStringLiteral(".part");
    // Closed at the end in every case, which forces its connections shut.
    platform::NetworkHttpClient client(_timers);
    QFile part(partPath);
    try {
        platform::HttpRequest request;
        request.url = std::move(address);
        std::unique_ptr<platform::HttpReply> reply;
        try {
            reply = co_await client.send(std::move(request), limit);
        } catch (const platform::HttpError& failure) {
            throw withoutAddress(failure);
        }
        // Checked before the part file is opened, so the body of an error answer is not written. A
        // partial 206 is refused too.
        if (reply->status() != 200) {
            throw ChatMediaError(ChatMediaError::Kind::http,
                                 QStringLiteral("The attachment answered %1.").arg(reply->status()));
        }
        // Unbuffered: every piece goes to disk as it arrives.
        if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            throw notWritten(partPath);
        }
        qint64 total = 0;
        for (;;) {
            std::optional<QByteArray> chunk;
            try {
                chunk = co_await reply->readChunk(limit);
            } catch (const platform::HttpError& failure) {
                throw withoutAddress(failure);
            }
            if (!chunk) {
                break;
            }
            total += chunk->size();
            // A body past the count it announced, or past what any attachment
            // may weigh, is wrong already: the rest is not worth writing.
            if (total > most) {
                throw notWhole();
            }
            if (part.write(*chunk) != chunk->size()) {
                throw notWritten(partPath);
            }
            if (expected >= 1) {
                const double progress = std::clamp(double(total) / double(expected), 0.0, 1.0);
                // A listener may join from inside a report; it hears the next one.
                const std::vector<std::function<void(double)>> listeners = download->listeners;
                for (const auto& listener : listeners) {
                    listener(progress);
                }
            }
        }
        if (!part.flush()) {
            throw notWritten(partPath);
        }
        // Closed first, as Windows does not rename a file that is still open.
        part.close();
        // Too long a body has already thrown in the loop; this catches one that ended early.
        if (expected > 0 && total != expected) {
            throw notWhole();
        }
        // QFile::rename() does not overwrite, so an older file has to go first.
        QFile::remove(target);
        if (!QFile::rename(partPath, target)) {
            throw notWritten(target);
        }
    } catch (...) {
        // The part file is closed before it is removed, and the exception travels on to _saved()
        // unchanged.
        client.close();
        part.close();
        QFile::remove(partPath);
        throw;
    }
    client.close();
    co_return target;
}

ChatMediaFiles& chatMediaFiles()
{
    std::shared_ptr<ChatMediaFiles>& held = heldMediaFiles();
    if (!held) {
        // The system clock serves as its own timer factory.
        auto& clock = const_cast<platform::SystemClock&>(systemMediaClock());
        held = std::make_shared<TemporaryChatMediaFiles>(clock, clock);
        // Drops the cache, a QObject, while the application object is being torn down rather than
        // during static destruction.
        qAddPostRoutine(&resetChatMediaFiles);
    }
    // The reference holds until the next set or reset, which may destroy the object.
    return *held;
}

void setChatMediaFiles(std::shared_ptr<ChatMediaFiles> files)
{
    // A null pointer makes the next chatMediaFiles() build the default again.
    heldMediaFiles() = std::move(files);
}

void resetChatMediaFiles()
{
    heldMediaFiles().reset();
}

} // namespace velk::chat
