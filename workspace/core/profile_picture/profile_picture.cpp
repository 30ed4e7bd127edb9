#include "workspace/core/profile_picture/profile_picture.h"

#include "workspace/core/jpeg_encoder/jpeg_encoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <array>
#include <cmath>
#include <string>

namespace velk::workspace {

namespace {

constexpr std::array<int, 6> profileQualities = {85, 78, 70, 62, 54, 46};
constexpr double profileShrink = 0.8;

struct ProfileKindSizes {
    int minWidth;
    int maxWidth;
};

ProfileKindSizes profileKindSizes(bool cover) { return cover ? ProfileKindSizes{32, 1600} : ProfileKindSizes{16, 640}; }

// The first frame, upright; a null image when the bytes are no picture.
QImage profileDecoded(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return {};
    const QSize declared = reader.size();
    if (declared.isValid() && qint64(declared.width()) * declared.height() * 4 > profilePictureDecodeLimit)
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

// 8-bit RGB with white under whatever was transparent; a palette goes to
// four channels first so that its transparent entries blend too.
QImage profileFlattened(const QImage& image)
{
    if (!image.hasAlphaChannel() && image.colorCount() == 0)
        return image.convertToFormat(QImage::Format_RGB888);
    const QImage source = image.colorCount() > 0 ? image.convertToFormat(QImage::Format_ARGB32) : image;
    QImage canvas(image.size(), QImage::Format_RGB888);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, source);
    painter.end();
    return canvas;
}

// Exactly `size`: Qt's smooth transformation averages areas when it shrinks
// and is bilinear when it grows.
QImage profileSized(const QImage& image, QSize size)
{
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB888);
}

int profileRounded(double side) { return int(std::round(side)); } // halves away from zero

} // namespace

ProfilePictureFrame profilePictureFrame(QSize size, bool cover)
{
    const int w = size.width();
    const int h = size.height();
    int cropWidth = qMin(w, h);
    int cropHeight = cropWidth;
    if (cover) {
        cropWidth = int(qMin<qint64>(w, 2LL * h));
        cropHeight = qint64(w) >= 2LL * h ? h : qMax(w / 2, 1);
    }
    const ProfileKindSizes sizes = profileKindSizes(cover);
    const int targetWidth = qBound(sizes.minWidth, cropWidth, sizes.maxWidth);
    int targetHeight = cropHeight;
    if (targetWidth != cropWidth || cropHeight < 16)
        targetHeight = cover ? qMax(targetWidth / 2, 16) : targetWidth;
    return {QRect((w - cropWidth) / 2, (h - cropHeight) / 2, cropWidth, cropHeight),
            QSize(targetWidth, targetHeight)};
}

std::optional<QSize> profilePictureShrunk(QSize size, bool cover)
{
    const int width = qMax(profileRounded(size.width() * profileShrink), profileKindSizes(cover).minWidth);
    const int height = cover ? qMax(profileRounded(size.height() * profileShrink), 16) : width;
    const QSize next(width, height);
    if (next == size)
        return std::nullopt;
    return next;
}

ProfilePicture prepareProfilePictureNow(const QByteArray& bytes, const QString& kind, qsizetype maxBytes,
                                        QList<ProfilePictureAttempt>* attempts)
{
    const bool cover = isProfileCover(kind);
    const QImage decoded = profileDecoded(bytes);
    if (decoded.isNull() || decoded.width() < 1 || decoded.height() < 1)
        throw ProfilePictureFormatError();
    QImage image = profileFlattened(decoded);

    const ProfilePictureFrame frame = profilePictureFrame(image.size(), cover);
    if (frame.crop.size() != image.size())
        image = image.copy(frame.crop);
    if (frame.target != image.size())
        image = profileSized(image, frame.target);
    // The pixels alone go to the encoder, which writes the JFIF header and
    // nothing else: the original's text keys, colour profile and EXIF never
    // reach the output.
    image.setColorSpace(QColorSpace());

    for (;;) {
        for (const int quality : profileQualities) {
            QByteArray jpeg = encodeBaselineJpeg(image.constBits(), image.width(), image.height(),
                                                 image.bytesPerLine(), quality, JpegSampling::quarter);
            if (jpeg.isEmpty())
                throw ProfilePictureFormatError();
            if (attempts)
                attempts->append({image.size(), quality, jpeg.size()});
            if (jpeg.size() <= maxBytes)
                return ProfilePicture{QByteArray(jpeg.constData(), jpeg.size())};
        }
        const std::optional<QSize> next = profilePictureShrunk(image.size(), cover);
        if (!next)
            throw ProfilePictureFormatError();
        image = profileSized(image, *next);
    }
}

QCoro::Task<ProfilePicture> prepareProfilePicture(QByteArray bytes, QString kind, qsizetype maxBytes)
{
    // Exceptions do not cross QtConcurrent as themselves: the worker hands
    // back the picture or the failure's text. The future is made before the
    // co_await: g++ 12 destroys temporaries of a co_await expression twice.
    struct Outcome {
        std::optional<ProfilePicture> picture;
        bool format = false;
        std::string what;
    };
    QFuture<Outcome> work = QtConcurrent::run(
        [copy = QByteArray(bytes.constData(), bytes.size()), kind = QString(kind.constData(), kind.size()),
         maxBytes] {
            Outcome outcome;
            try {
                outcome.picture = prepareProfilePictureNow(copy, kind, maxBytes);
            } catch (const ProfilePictureFormatError&) {
                outcome.format = true;
            } catch (const std::exception& error) {
                outcome.what = error.what();
            }
            return outcome;
        });
    Outcome outcome = co_await work;
    if (outcome.picture)
        co_return std::move(*outcome.picture);
    if (outcome.format)
        throw ProfilePictureFormatError();
    throw std::runtime_error(outcome.what);
}

} // namespace velk::workspace
