/*
 * Decodes, shrinks, strips and encodes still pictures, and filters GIF bytes without decoding
 * them. A still picture can pass from _decodedPicture() through _within() and _pixelsOnly() to
 * chatJpeg(); a null picture runs through the first steps quietly and becomes an exception only in
 * chatJpeg(). _animationOnly() stands apart: it walks the blocks of the input once and copies the
 * wanted ones.
 */
#include "workspace/core/chat/chat_pictures.h"

#include "workspace/core/chat/chat_media_error.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace velk::chat {

QImage _decodedPicture(const QByteArray& bytes, int* frames)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (frames) {
        *frames = reader.imageCount();
    }
    QImage image;
    if (!reader.read(&image)) {
        return {};
    }
    return image;
}

QImage _within(const QImage& picture, int limit)
{
    const int width = picture.width();
    const int height = picture.height();
    const int longest = width > height ? width : height;
    if (longest <= limit) {
        return picture;
    }
    // Qt's smooth scaling averages every source pixel that falls into a target
    // pixel when it shrinks (a box filter), which is what keeps fine detail
    // from turning into noise.
    if (width < height) {
        // For 3000 by 4000 and a limit of 2560 the width becomes 1920. A strip of 1 by 10000 would
        // round to 0, an empty picture, hence the floor of 1.
        const int scaled = std::max(1, qRound(double(width) * limit / height));
        return picture.scaled(scaled, limit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const int scaled = std::max(1, qRound(double(height) * limit / width));
    return picture.scaled(limit, scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage _pixelsOnly(const QImage& picture)
{
    if (picture.isNull()) {
        return {};
    }
    // A copy would keep the text keys and the colour space; a new picture
    // starts without either.
    QImage fresh(picture.size(), picture.format());
    if (fresh.isNull()) {
        return {};
    }
    // Indexed formats store table positions in their pixels, so without the table the copied rows
    // would have no colours.
    if (picture.colorCount() > 0) {
        fresh.setColorTable(picture.colorTable());
    }
    // Rows are copied one at a time with the shorter stride, since the two pictures may pad their
    // rows differently.
    const qsizetype line = std::min(fresh.bytesPerLine(), picture.bytesPerLine());
    for (int y = 0; y < picture.height(); ++y) {
        std::memcpy(fresh.scanLine(y), picture.constScanLine(y), std::size_t(line));
    }
    return fresh;
}

QByteArray chatJpeg(const QImage& picture, int quality)
{
    quality = std::clamp(quality, 1, 100);
    QImage rgb;
    // JPEG has no alpha, so the picture is painted over white. The painter ends with this block,
    // before the pixels are read.
    if (picture.hasAlphaChannel()) {
        rgb = QImage(picture.size(), QImage::Format_RGB888);
        rgb.fill(Qt::white);
        QPainter painter(&rgb);
        painter.drawImage(0, 0, picture);
    } else {
        rgb = picture.convertToFormat(QImage::Format_RGB888);
    }
    // A null input arrives here too, because converting it yields another null picture.
    if (rgb.isNull()) {
        throw ChatMediaError(ChatMediaError::Kind::compressor, QStringLiteral("The picture has no pixels to encode."));
    }
    const std::unique_ptr<void, int (*)(tjhandle)> encoder(tjInitCompress(), &tjDestroy);
    if (!encoder) {
        throw ChatMediaError(ChatMediaError::Kind::compressor, QString::fromUtf8(tjGetErrorStr2(nullptr)));
    }
    // Null and 0 let the library allocate the output, which then has to go back through tjFree().
    unsigned char* output = nullptr;
    unsigned long size = 0;
    // The row length is passed because QImage pads rows to 4 bytes: 5 pixels take 15 bytes but
    // occupy 16.
    const int failed = tjCompress2(encoder.get(), rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(),
                                   TJPF_RGB, &output, &size, TJSAMP_444, quality, 0);
    // Taken over before the result is checked, so a failed run frees it as well.
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> held(output, &tjFree);
    if (failed != 0) {
        throw ChatMediaError(ChatMediaError::Kind::compressor, QString::fromUtf8(tjGetErrorStr2(encoder.get())));
    }
    return QByteArray(reinterpret_cast<const char*>(output), qsizetype(size));
}

std::optional<QByteArray> _animationOnly(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    if (size < 13 || !(bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))) {
        return std::nullopt;
    }
    const auto at = [&](qsizetype index) { return static_cast<unsigned char>(bytes[index]); };
    QByteArray output;
    output.reserve(size + 1);
    qsizetype position = 0;
    const auto has = [&](qsizetype count) { return count <= size - position; };
    const auto keep = [&](qsizetype count) {
        output.append(bytes.data() + position, count);
        position += count;
    };
    // The low three bits give the table size: 0 means 2 colours or 6 bytes, 7 means 256 colours or
    // 768 bytes.
    const auto colourTable = [](unsigned char packed) { return 3 * (qsizetype(1) << ((packed & 7) + 1)); };
    // The sub-blocks that follow an extension or a frame, up to and including
    // the empty one that ends them; false when one runs past the input.
    const auto pieces = [&](bool wanted) {
        for (;;) {
            if (!has(1)) {
                return false;
            }
            const qsizetype length = at(position);
            if (!has(length + 1)) {
                return false;
            }
            if (wanted) {
                keep(length + 1);
            } else {
                position += length + 1;
            }
            if (length == 0) {
                return true;
            }
        }
    };

    const unsigned char screen = at(10);
    keep(13);
    if (screen & 0x80) {
        if (!has(colourTable(screen))) {
            return std::nullopt;
        }
        keep(colourTable(screen));
    }
    for (;;) {
        // Input that ends between two blocks is accepted and gets the missing trailer; one that
        // ends inside a block gives none.
        if (position >= size) {
            output.append('\x3B');
            return output;
        }
        switch (at(position)) {
        case 0x00:
            ++position;
            break;
        case 0x21: {
            if (!has(2)) {
                return std::nullopt;
            }
            const unsigned char label = at(position + 1);
            bool kept = label == 0xF9;
            // The 14 bytes are introducer, label, length and the 11 identifier characters.
            if (label == 0xFF && has(14) && at(position + 2) == 11) {
                const char* identifier = bytes.data() + position + 3;
                kept = std::memcmp(identifier, "NETSCAPE2.0", 11) == 0 || std::memcmp(identifier, "ANIMEXTS1.0", 11) == 0;
            }
            if (kept) {
                keep(2);
            } else {
                // A dropped extension is still walked by pieces(), as only its sub-blocks tell
                // where the next block begins.
                position += 2;
            }
            if (!pieces(kept)) {
                return std::nullopt;
            }
            break;
        }
        case 0x2C: {
            if (!has(10)) {
                return std::nullopt;
            }
            const unsigned char packed = at(position + 9);
            keep(10);
            if (packed & 0x80) {
                if (!has(colourTable(packed))) {
                    return std::nullopt;
                }
                keep(colourTable(packed));
            }
            if (!has(1)) {
                return std::nullopt;
            }
            // The LZW minimum code size stands between the colour table and the sub-blocks.
            keep(1);
            if (!pieces(true)) {
                return std::nullopt;
            }
            break;
        }
        case 0x3B:
            // Bytes after the trailer are left out.
            keep(1);
            return output;
        default:
            return std::nullopt;
        }
    }
}

} // namespace velk::chat
