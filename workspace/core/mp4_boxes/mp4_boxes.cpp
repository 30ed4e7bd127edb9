/*
 * Walks an MP4 buffer as nested boxes and blanks the unwanted ones in place. cleanMp4 first tiles
 * the top level, the single moov and each trak with _boxes, which gives up at the first size that
 * does not fit. Once those walks have succeeded, a second half writes, using the positions they
 * collected. These stay right because scrubbing changes a box's type and body but never its size.
 * Duration and display size are read during that second half, from boxes that are left as they
 * are.
 */
#include "workspace/core/mp4_boxes/mp4_boxes.h"

#include <QStringList>

#include <boost/multiprecision/cpp_int.hpp>

#include <cstring>
#include <limits>

namespace velk::workspace {

namespace {

constexpr qint64 largestMovieBox = 8'388'608;
// The upper half of a 64-bit box size: at most 2^21 − 1, so sizes stay below 2^53.
constexpr quint32 largestSizeHigh = 2'097'151;
constexpr quint64 noDurationMark = 4'294'967'295ULL;

// Big-endian reads; callers check the bounds before they read.
quint32 be16(const char* at)
{
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return (quint32(b[0]) << 8) | quint32(b[1]);
}

quint32 be32(const char* at)
{
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

quint64 be64(const char* at)
{
    return (quint64(be32(at)) << 32) | quint64(be32(at + 4));
}

// The field of `width` bytes at `offset` into a box's body, when the body holds it.
bool holds(const Mp4Box& box, qint64 offset, qint64 width)
{
    // `end` lies one past the last byte, so a body of 20 bytes holds 4 bytes at offset 16 but not
    // at 17.
    return box.end - box.body >= offset + width;
}

// Applied to the direct children of moov and trak, where an unfamiliar type is left alone. The top
// level works the other way round, with the list of kept types in keptAtTop.
bool scrubbedChild(const QString& type)
{
    return type == QLatin1String("udta") || type == QLatin1String("meta") || type == QLatin1String("uuid");
}

bool keptAtTop(const QString& type)
{
    static const QStringList kept{QStringLiteral("ftyp"), QStringLiteral("moov"), QStringLiteral("mdat"),
                                  QStringLiteral("free"), QStringLiteral("skip"), QStringLiteral("wide"),
                                  QStringLiteral("moof"), QStringLiteral("mfra"), QStringLiteral("sidx"),
                                  QStringLiteral("styp"), QStringLiteral("pdin")};
    return kept.contains(type);
}

void scrub(char* data, const Mp4Box& box)
{
    // The type sits four bytes after the start in both header forms. The size fields, including
    // the extra eight bytes of a 16-byte header, are not touched, so the next box is still found
    // where it was.
    std::memcpy(data + box.start + 4, "free", 4);
    std::memset(data + box.body, 0, std::size_t(box.end - box.body));
}

// duration × 1000 ÷ timescale to the nearest millisecond, halves away from
// zero, computed exactly: a 64-bit duration times 1000 does not fit 64 bits.
// None when the result is beyond the signed 64-bit range.
std::optional<qint64> millis(quint64 duration, quint64 timescale)
{
    using boost::multiprecision::uint128_t;
    const uint128_t scaled = uint128_t(duration) * 1000U;
    // Adds half the divisor before dividing, with both sides doubled to stay in whole numbers.
    // Duration 1 at timescale 3 gives 2003 / 6 = 333, and 1 at timescale 2000 gives 4000 / 4000 =
    // 1, the half going up. The timescale must not be 0, which movieDuration checks.
    const uint128_t rounded = (scaled * 2U + timescale) / (uint128_t(timescale) * 2U);
    if (rounded > uint128_t(std::numeric_limits<qint64>::max())) {
        return std::nullopt;
    }
    return qint64(rounded.convert_to<qint64>());
}

std::optional<qint64> movieDuration(const char* data, const Mp4Box& box)
{
    // Version 1 stores its times in 64 bits, which moves the timescale from offset 12 to 20 and
    // the duration from 16 to 24, so the body must hold 32 bytes instead of 20.
    const bool wide = holds(box, 0, 1) && data[box.body] == 1;
    if (!holds(box, 0, wide ? 32 : 20)) {
        return std::nullopt;
    }
    const char* body = data + box.body;
    const quint64 timescale = be32(body + (wide ? 20 : 12));
    const quint64 duration = wide ? be64(body + 24) : be32(body + 16);
    // A duration beyond the signed 64-bit range counts as none, like 0.
    if (timescale == 0 || duration == 0 || duration == noDurationMark
        || duration > quint64(std::numeric_limits<qint64>::max())) {
        return std::nullopt;
    }
    return millis(duration, timescale);
}

struct DisplaySize {
    int width = 0;
    int height = 0;
};

std::optional<DisplaySize> trackSize(const char* data, const Mp4Box& box)
{
    const bool wide = holds(box, 0, 1) && data[box.body] == 1;
    // The matrix follows the version-dependent times. The 44 bytes checked from there are its nine
    // 4-byte values plus the width and the height.
    const qint64 matrix = wide ? 52 : 40;
    if (!holds(box, matrix, 44)) {
        return std::nullopt;
    }
    const char* body = data + box.body;
    // Both sizes are 16.16 fixed-point numbers, so their upper two bytes are the whole pixels and
    // the fraction is dropped.
    const int width = int(be16(body + matrix + 36));
    const int height = int(be16(body + matrix + 40));
    if (width == 0 || height == 0) {
        return std::nullopt; // an audio track
    }
    // a = d = 0: turned by 90 or 270 degrees, so the picture stands the other way.
    if (be32(body + matrix) == 0 && be32(body + matrix + 16) == 0) {
        // A 1920 × 1080 track with such a matrix is reported as 1080 × 1920.
        return DisplaySize{height, width};
    }
    return DisplaySize{width, height};
}

} // namespace

std::optional<QList<Mp4Box>> _boxes(const QByteArray& buffer, qint64 start, qint64 end)
{
    const char* data = buffer.constData();
    QList<Mp4Box> boxes;
    qint64 p = start;
    while (p < end) {
        // Too short for a size and a type. Leftover bytes fail the whole range instead of being
        // ignored, while an empty range gives an empty list.
        if (end - p < 8) {
            return std::nullopt;
        }
        const quint32 size = be32(data + p);
        qint64 header = 8;
        qint64 length = 0;
        // Size 1 says that the real size follows the type as 64 bits. Its upper half is checked
        // before the conversion, so the length cannot turn negative.
        if (size == 1) {
            if (end - p < 16 || be32(data + p + 8) > largestSizeHigh) {
                return std::nullopt;
            }
            header = 16;
            length = qint64(be64(data + p + 8));
        } else {
            // Size 0 means that the box runs to the end of the range.
            length = size == 0 ? end - p : qint64(size);
        }
        // This also refuses sizes 2 to 7. Each accepted box therefore moves p on by at least 8
        // bytes, which is what ends the loop.
        if (length < header || length > end - p) {
            return std::nullopt;
        }
        boxes.append(Mp4Box{QString::fromLatin1(data + p + 4, 4), p, p + header, p + length});
        p += length;
    }
    return boxes;
}

std::optional<Mp4Facts> cleanMp4(QByteArray& buffer)
{
    // Everything is checked before the first byte is written, so a refused
    // file comes back exactly as it was.
    const std::optional<QList<Mp4Box>> top = _boxes(buffer, 0, buffer.size());
    if (!top) {
        return std::nullopt;
    }
    const Mp4Box* movie = nullptr;
    for (const Mp4Box& box : *top) {
        if (box.type == QLatin1String("moov")) {
            if (movie) {
                return std::nullopt;
            }
            movie = &box;
        }
    }
    if (!movie || movie->end - movie->start > largestMovieBox) {
        return std::nullopt;
    }
    const std::optional<QList<Mp4Box>> children = _boxes(buffer, movie->body, movie->end);
    if (!children) {
        return std::nullopt;
    }
    QList<QList<Mp4Box>> tracks;
    for (const Mp4Box& child : *children) {
        if (child.type == QLatin1String("trak")) {
            std::optional<QList<Mp4Box>> parts = _boxes(buffer, child.body, child.end);
            if (!parts) {
                return std::nullopt;
            }
            tracks.append(std::move(*parts));
        }
    }

    // data() detaches a shared QByteArray, so it waits until all checks have passed. The boxes
    // hold offsets and not pointers, so they still fit if the bytes were copied.
    char* data = buffer.data();
    for (const Mp4Box& box : *top) {
        if (!keptAtTop(box.type)) {
            scrub(data, box);
        }
    }
    Mp4Facts facts;
    for (const Mp4Box& child : *children) {
        if (scrubbedChild(child.type)) {
            scrub(data, child);
        } else if (child.type == QLatin1String("mvhd")) {
            if (const std::optional<qint64> duration = movieDuration(data, child)) {
                facts.durationMs = duration;
            }
        }
    }
    for (const QList<Mp4Box>& track : tracks) {
        for (const Mp4Box& part : track) {
            if (scrubbedChild(part.type)) {
                scrub(data, part);
            } else if (part.type == QLatin1String("tkhd") && !facts.width) {
                // An audio track gives no size, so the next track is tried. After the first size
                // found, later track headers are skipped, but scrubbing goes on.
                if (const std::optional<DisplaySize> size = trackSize(data, part)) {
                    facts.width = size->width;
                    facts.height = size->height;
                }
            }
        }
    }
    return facts;
}

} // namespace velk::workspace
