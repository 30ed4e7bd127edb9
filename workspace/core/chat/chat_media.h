#pragma once

// Preparation of pictures and files before they leave the device: every still
// picture is decoded and re-encoded (orientation baked in, metadata dropped,
// at most 2560 pixels on its longest side), every picture gets a thumbnail of
// at most 360 pixels, and an animated GIF stays animated with only the blocks
// that play it. Chat's composer and the feed's posts both use it.

#include "workspace/core/chat/chat_records.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace velk::chat {

inline constexpr int chatPhotoLimit = 2560;
inline constexpr int chatPhotoQuality = 82;
inline constexpr int chatThumbnailLimit = 360;
inline constexpr int chatThumbnailQuality = 68;

// The picture prepared on a worker thread. Throws FormatError "Not a picture."
// when the bytes decode to nothing; the encoder's failures pass unchanged.
QCoro::Task<ChatOutgoing> prepareChatPhoto(QByteArray bytes, QString fileName);
// A JPEG thumbnail of any picture's bytes, made on a worker thread; none when
// the bytes are no picture.
QCoro::Task<std::optional<QByteArray>> chatThumbnail(QByteArray bytes);
// A file sent as it is.
ChatOutgoing chatFile(QByteArray bytes, QString name);

// The steps, for the worker and for tests.
ChatOutgoing _preparePhoto(const QByteArray& bytes, const QString& fileName);
std::optional<QByteArray> _thumbnail(const QByteArray& bytes);
// The name with its extension replaced: the text before the last "." when that
// dot is not the first character, else the whole name, then `extension`
// ("photo" → "photo.jpg", ".png" → ".png.jpg").
QString _withExtension(const QString& name, QStringView extension);

} // namespace velk::chat
