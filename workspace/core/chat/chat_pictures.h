#pragma once

// The picture steps behind the chat's media preparation (chat_media.h), also
// used by the private fund's picture preparation. They run on worker threads:
// every function here is pure and keeps no state.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

class QImage;

namespace velk::chat {

// The first frame of a picture whose format is recognised from the bytes
// themselves, with its EXIF orientation turned into the pixels; a null picture
// when the bytes are none. Qt's default allocation limit stays in force, so a
// picture that would take too much memory to decode counts as none. `frames`
// receives the reader's frame count when given (0 when the format does not tell).
QImage _decodedPicture(const QByteArray& bytes, int* frames = nullptr);

// The picture scaled down so that its longest side is at most `limit`, by area
// averaging; a picture within the limit comes back unchanged.
QImage _within(const QImage& picture, int limit);

// The same pixels in a fresh picture that carries no text keys, no colour
// space and no resolution of its own: nothing of the source's metadata
// survives to the encoder.
QImage _pixelsOnly(const QImage& picture);

// Baseline JPEG through libjpeg-turbo with 4:4:4 sampling (no chroma
// subsampling) at `quality` on the IJG scale, clamped to 1..100. The output
// carries the JFIF header only: no EXIF (APP1), no ICC profile (APP2) and no
// comment. Transparent pixels are laid over white. Throws ChatMediaError
// (compressor) when the encoder fails.
QByteArray chatJpeg(const QImage& picture, int quality);

// An animated GIF rebuilt block by block with only what playing it needs: the
// header, the colour tables, graphic control blocks, the loop blocks
// ("NETSCAPE2.0", "ANIMEXTS1.0") and the frames, byte for byte. Comments, plain
// text and other application blocks (XMP, colour profiles) are left out. None
// when the bytes are no GIF or a block cannot be walked within the input.
std::optional<QByteArray> _animationOnly(QByteArrayView bytes);

} // namespace velk::chat
