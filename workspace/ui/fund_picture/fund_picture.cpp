/*
 * Turns the bytes of a chosen picture into a JPEG that fits a byte limit. The bytes are decoded,
 * reduced to bare pixels, laid on white where they need it and scaled to sides of 16 to 2000
 * pixels; then falling qualities and, after those, falling sizes are tried until one result fits.
 * Failures leave as FundPictureError, whose kind selects the sentence for the member. The
 * coroutine at the end runs the same synchronous path on a worker thread and raises its failure
 * again for the awaiting caller.
 */
#include "workspace/ui/fund_picture/fund_picture.h"

#include "workspace/core/jpeg_encoder/jpeg_encoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace velk::ui {

namespace {

// Tried from the front, and the first result that fits wins, so the order must stay from best to
// worst.
constexpr std::array<int, 6> fundQualities = {90, 84, 78, 70, 62, 54};

[[noreturn]] void notPicture()
{
    throw FundPictureError(FundPictureError::Kind::notPicture, "Not a picture.");
}

QImage decodedPicture(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Turns the pixels as the file's orientation tag asks; the tag itself is lost once only pixels
    // are kept.
    reader.setAutoTransform(true);
    if (!reader.canRead())
        notPicture();
    // Refuse what would take more memory than any proof needs before a byte
    // of it is decoded: a small file may declare 50,000 × 50,000 pixels.
    const QSize declared = reader.size();
    // Widened to 64 bits before multiplying: 50,000 × 50,000 × 4 is 10,000,000,000 bytes, past a
    // 32-bit int. An unknown size counts as 0 and passes, leaving the decision to the read.
    const qint64 needed = qint64(qMax(0, declared.width())) * qMax(0, declared.height()) * 4;
    // Qt states its limit in MiB, with 0 for none. Checking it here reports a too large picture as
    // notReady; the reader's own refusal would be a null image and so end as notPicture.
    const qint64 readerLimit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (needed > fundPictureDecodeLimit || (readerLimit > 0 && needed > readerLimit))
        throw FundPictureError(FundPictureError::Kind::notReady, "The picture is too large to decode.");
    const QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        notPicture();
    return image;
}

// White under whatever was transparent; the palette goes too.
QImage onWhite(const QImage& image)
{
    QImage canvas(image.size(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono
                                    || image.format() == QImage::Format_MonoLSB
                                ? image.convertToFormat(QImage::Format_ARGB32)
                                : image);
    painter.end();
    return canvas;
}

QByteArray encoded(const QImage& image, int quality)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // RGB888 rows are padded to a multiple of four bytes, so the stride goes along: 17 pixels take
    // 51 bytes in a row of 52. Qualities 90 and 84 use full sampling, the lower ones quarter.
    return workspace::encodeBaselineJpeg(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine(), quality,
                                         quality >= 84 ? workspace::JpegSampling::full
                                                       : workspace::JpegSampling::quarter);
}

} // namespace

QString FundPictureError::sentence() const
{
    switch (_kind) {
    case Kind::notOpened:
        return QStringLiteral("The picture could not be opened. Choose another one.");
    case Kind::notPicture:
        return QStringLiteral("This file is not a picture. Choose a PNG or JPEG picture.");
    case Kind::notReady:
        break;
    }
    return QStringLiteral("The picture could not be made ready. Choose another one.");
}

QByteArray readFundPictureFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > fundPictureFileLimit)
        throw FundPictureError(FundPictureError::Kind::notOpened, "The file is no regular file of at most 64 MiB.");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FundPictureError(FundPictureError::Kind::notOpened, "The file could not be opened.");
    // Read with the limit, in case the file grew since it was looked at.
    QByteArray bytes = file.read(fundPictureFileLimit + 1);
    // The one byte asked for beyond the limit reveals a file that grew, without reading all of it.
    if (bytes.size() > fundPictureFileLimit || file.error() != QFileDevice::NoError)
        throw FundPictureError(FundPictureError::Kind::notOpened, "The file could not be read.");
    return bytes;
}

QImage _pixelsOnly(const QImage& image)
{
    // Copying rows into a new image leaves behind what the old one carried besides pixels and
    // palette, such as its text entries. A null image comes back null.
    QImage fresh(image.size(), image.format());
    if (fresh.isNull())
        return fresh;
    fresh.setColorTable(image.colorTable());
    // The two images may pad their rows differently, so only the length both have is copied.
    const qsizetype rowBytes = qMin(fresh.bytesPerLine(), image.bytesPerLine());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(fresh.scanLine(y), image.constScanLine(y), std::size_t(rowBytes));
    fresh.setColorSpace(QColorSpace());
    return fresh;
}

int _side(double side)
{
    const double rounded = std::round(side); // halves away from zero
    // The lower bound can change the proportions: 3000 × 10 scales to 2000 × 7 and becomes 2000 ×
    // 16.
    return int(qBound(16.0, rounded, 2000.0));
}

QImage _sized(const QImage& image, QSize size)
{
    // The caller has already worked out both sides, so the result must have exactly this size.
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

FundPicture prepareFundPictureNow(const QByteArray& bytes, qsizetype limit)
{
    QImage image = _pixelsOnly(decodedPicture(bytes));
    if (image.hasAlphaChannel() || image.colorCount() > 0)
        image = _pixelsOnly(onWhite(image));

    const int longer = qMax(image.width(), image.height());
    // Only shrinks: 4000 × 3000 gets 0.5 and becomes 2000 × 1500, while smaller pictures keep 1.0.
    const double scale = longer <= 2000 ? 1.0 : 2000.0 / longer;
    const QSize target(_side(image.width() * scale), _side(image.height() * scale));
    if (target != image.size())
        image = _pixelsOnly(_sized(image, target));

    for (;;) {
        for (int quality : fundQualities) {
            const QByteArray jpeg = encoded(_pixelsOnly(image), quality);
            // Must come before the size check, which an empty result would pass.
            if (jpeg.isEmpty())
                throw FundPictureError(FundPictureError::Kind::notReady, "The picture could not be encoded.");
            if (jpeg.size() <= limit)
                return FundPicture{jpeg};
        }
        // Each round starts from the last reduced image, as 2000 × 1500, then 1700 × 1275. Sides
        // above 16 always get smaller, so the size repeats only at 16 × 16, and there the loop
        // ends by throwing.
        const QSize smaller(_side(image.width() * 0.85), _side(image.height() * 0.85));
        if (smaller == image.size())
            notPicture();
        image = _pixelsOnly(_sized(image, smaller));
    }
}

QCoro::Task<FundPicture> prepareFundPicture(QByteArray bytes, qsizetype limit)
{
    // What the worker hands back: exceptions do not cross QtConcurrent as
    // themselves, so the failure travels as its kind.
    struct Outcome {
        // Empty means failure; the kind and text then say which.
        std::optional<FundPicture> picture;
        FundPictureError::Kind kind = FundPictureError::Kind::notReady;
        std::string what;
    };
    // The worker gets its own copy; only the result comes back. The future is
    // made before the co_await: g++ 12 destroys temporaries of a co_await
    // expression twice.
    QFuture<Outcome> work = QtConcurrent::run([copy = QByteArray(bytes.constData(), bytes.size()), limit] {
        Outcome result;
        try {
            result.picture = prepareFundPictureNow(copy, limit);
        } catch (const FundPictureError& error) {
            result.kind = error.kind();
            result.what = error.what();
        } catch (const std::exception& error) {
            // The kind stays notReady for failures other than FundPictureError, such as running
            // out of memory.
            result.what = error.what();
        }
        return result;
    });
    const Outcome outcome = co_await work;
    if (!outcome.picture)
        throw FundPictureError(outcome.kind, outcome.what.c_str());
    co_return *outcome.picture;
}

} // namespace velk::ui
