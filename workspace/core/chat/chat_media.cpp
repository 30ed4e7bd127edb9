/*
 * Turns picked bytes into outgoing chat attachments: pictures are decoded and encoded again with a
 * thumbnail, other files pass through unchanged. The plain functions do the picture work, and the
 * coroutines wrap them for the chat worker, moving their arguments into the job so that it owns
 * its data.
 */
#include "workspace/core/chat/chat_media.h"

#include "workspace/core/chat/chat_pictures.h"
#include "workspace/core/chat/chat_worker.h"

#include <QCoroFuture>
#include "workspace/core/service/velk_api_error.h"

#include <QImage>

namespace velk::chat {

namespace {

QByteArray thumbnailOf(const QImage& base)
{
    return chatJpeg(_pixelsOnly(_within(base, chatThumbnailLimit)), chatThumbnailQuality);
}

} // namespace

QString _withExtension(const QString& name, QStringView extension)
{
    // A leading dot is not an extension: "a.b.png" becomes "a.b.jpg", while ".hidden" becomes
    // ".hidden.jpg".
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot >= 1 ? name.left(dot) : name) + extension;
}

ChatOutgoing _preparePhoto(const QByteArray& bytes, const QString& fileName)
{
    int frames = 0;
    const QImage decoded = _decodedPicture(bytes, &frames);
    if (decoded.isNull()) {
        throw workspace::FormatError(QStringLiteral("Not a picture."));
    }
    const QImage base = _pixelsOnly(decoded);
    const QByteArray thumbnail = thumbnailOf(base);

    // The animation survives only if the name, the frame count and _animationOnly() all agree.
    // Otherwise a still is sent, so a one-frame "cat.gif" leaves as "cat.jpg".
    if (fileName.toLower().endsWith(u".gif") && frames > 1) {
        if (std::optional<QByteArray> animation = _animationOnly(bytes)) {
            ChatOutgoing gif;
            gif.kind = QStringLiteral("image");
            gif.name = fileName;
            gif.mime = QStringLiteral("image/gif");
            gif.bytes = std::move(*animation);
            gif.width = base.width();
            gif.height = base.height();
            gif.thumbnail = thumbnail;
            return gif;
        }
    }

    const QImage still = _pixelsOnly(_within(base, chatPhotoLimit));
    ChatOutgoing photo;
    photo.kind = QStringLiteral("image");
    photo.name = _withExtension(fileName, u".jpg");
    photo.mime = QStringLiteral("image/jpeg");
    photo.bytes = chatJpeg(still, chatPhotoQuality);
    // Taken from the limited image, not from base, so the size matches the bytes sent.
    photo.width = still.width();
    photo.height = still.height();
    photo.thumbnail = thumbnail;
    return photo;
}

// Unlike _preparePhoto(), undecodable bytes give an empty result here instead of an exception.
std::optional<QByteArray> _thumbnail(const QByteArray& bytes)
{
    const QImage decoded = _decodedPicture(bytes);
    if (decoded.isNull()) {
        return std::nullopt;
    }
    return thumbnailOf(_pixelsOnly(decoded));
}

QCoro::Task<ChatOutgoing> prepareChatPhoto(QByteArray bytes, QString fileName)
{
    std::function<ChatOutgoing()> work = [bytes = std::move(bytes), fileName = std::move(fileName)] {
        return _preparePhoto(bytes, fileName);
    };
    co_return (co_await onChatWorker(std::move(work))).take();
}

QCoro::Task<std::optional<QByteArray>> chatThumbnail(QByteArray bytes)
{
    std::function<std::optional<QByteArray>()> work = [bytes = std::move(bytes)] { return _thumbnail(bytes); };
    co_return (co_await onChatWorker(std::move(work))).take();
}

// The bytes are not inspected, and the type stays generic whatever the name says. Size and
// thumbnail keep their defaults.
ChatOutgoing chatFile(QByteArray bytes, QString name)
{
    ChatOutgoing file;
    file.kind = QStringLiteral("file");
    file.name = std::move(name);
    file.mime = QStringLiteral("application/octet-stream");
    file.bytes = std::move(bytes);
    return file;
}

} // namespace velk::chat
