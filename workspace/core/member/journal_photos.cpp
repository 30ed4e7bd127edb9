/*
 * Checks a picked picture by its leading bytes, wraps it as a Base64 data URL in an image object,
 * and holds such objects until an editor takes them. A generation number ties a pick to the
 * session it began in: clearing the list moves the number, and results carrying the old one are
 * dropped. Picking only returns the image object; the caller adds it with the generation it noted.
 */
#include "workspace/core/member/journal_photos.h"

#include <algorithm>
#include <iterator>

namespace velk::workspace {

std::optional<QString> journalPhotoKind(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    // The size test comes first so that the signature bytes are read only when they exist.
    if (bytes.size() > 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return QStringLiteral("jpeg");
    static constexpr unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() > 8 && std::equal(std::begin(png), std::end(png), data))
        return QStringLiteral("png");
    return std::nullopt;
}

Json journalPhoto(const QByteArray& bytes)
{
    const std::optional<QString> kind = journalPhotoKind(bytes);
    if (!kind)
        throw JournalPhotoError(JournalPhotoError::wrongKind());
    const QByteArray prefix = QByteArrayLiteral("data:image/") + kind->toLatin1() + QByteArrayLiteral(";base64,");
    // Checked before encoding: a picture far beyond the limit is never copied
    // into a text.
    const qsizetype encodedSize = 4 * ((bytes.size() + 2) / 3);
    // Base64 writes 4 characters for every 3 bytes begun, so 10 bytes take 16. With the
    // 23-character JPEG prefix, 224,982 bytes still fit and one more does not.
    if (prefix.size() + encodedSize > journalPhotoMaxDataUrl)
        throw JournalPhotoError(JournalPhotoError::tooLarge());
    const QByteArray url = prefix + bytes.toBase64();
    Json image = Json::object();
    image["label"] = journalPhotoLabel.toStdString();
    image["data"] = url.toStdString();
    return image;
}

bool JournalPhotos::add(Json image, quint64 generation)
{
    if (generation != *_generation)
        return false;
    _pending.push_back(std::move(image));
    return true;
}

std::vector<Json> JournalPhotos::take()
{
    std::vector<Json> taken;
    // Taking leaves the generation alone, so a pick still running can be added afterwards.
    taken.swap(_pending);
    return taken;
}

void JournalPhotos::clear()
{
    _pending.clear();
    ++*_generation;
}

QCoro::Task<std::optional<Json>> JournalPhotos::pick(std::shared_ptr<ImagePicker> picker)
{
    // Nothing of `this` is touched after the picker: the store that owns it
    // may be gone by then.
    const std::shared_ptr<quint64> generation = _generation;
    // The number is copied while the counter stays shared: if it was 4 and `clear` makes it 5
    // during the wait, the picture is dropped before its kind or size is checked.
    const quint64 started = *generation;
    QCoro::Task<std::optional<QByteArray>> picking = picker->pickImage();
    const std::optional<QByteArray> bytes = co_await std::move(picking);
    if (!bytes || *generation != started)
        co_return std::nullopt;
    co_return journalPhoto(*bytes);
}

} // namespace velk::workspace
