#pragma once

// Writes small MP4 (ISO base media) files box by box for the tests of the MP4
// cleaning and of the video and voice preparation.
//
//   using namespace velk::testing::mp4;
//   const QByteArray file = box("ftyp", "isom") + box("moov", mvhd(0, 600, 6300) + trak(tkhd(0, 1280, 720)))
//                           + box("mdat", QByteArray(100, 'x'));

#include <QByteArray>
#include <QtEndian>

namespace velk::testing::mp4 {

inline QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray be64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A box with an 8-byte header.
inline QByteArray box(const char* type, const QByteArray& body)
{
    return be32(quint32(8 + body.size())) + QByteArray(type, 4) + body;
}

// A box with the 64-bit size form (size field 1) and a 16-byte header.
inline QByteArray largeBox(const char* type, const QByteArray& body)
{
    return be32(1) + QByteArray(type, 4) + be64(quint64(16 + body.size())) + body;
}

// A movie header of version 0 (32-bit fields) or 1 (64-bit fields).
inline QByteArray mvhd(int version, quint32 timescale, quint64 duration)
{
    QByteArray body;
    body += char(version);
    body += QByteArray(3, '\0'); // flags
    if (version == 1) {
        body += be64(0) + be64(0) + be32(timescale) + be64(duration);
    } else {
        body += be32(0) + be32(0) + be32(timescale) + be32(quint32(duration));
    }
    body += QByteArray(80, '\0'); // rate, volume, matrix and the rest
    return box("mvhd", body);
}

// A track header whose display size is width × height; `turned` writes the
// matrix of a 90-degree turn (a = d = 0).
inline QByteArray tkhd(int version, quint16 width, quint16 height, bool turned = false)
{
    QByteArray body;
    body += char(version);
    body += QByteArray(3, '\0');
    body += QByteArray(version == 1 ? 32 : 20, '\0'); // times, track id, duration
    body += QByteArray(16, '\0');                        // reserved, layer, group, volume, reserved
    const quint32 one = 0x00010000;
    const quint32 minusOne = 0xFFFF0000;
    const quint32 w = 0x40000000;
    if (turned) {
        body += be32(0) + be32(one) + be32(0) + be32(minusOne) + be32(0) + be32(0) + be32(0) + be32(0) + be32(w);
    } else {
        body += be32(one) + be32(0) + be32(0) + be32(0) + be32(one) + be32(0) + be32(0) + be32(0) + be32(w);
    }
    body += be32(quint32(width) << 16) + be32(quint32(height) << 16);
    return box("tkhd", body);
}

inline QByteArray trak(const QByteArray& children)
{
    return box("trak", children);
}

} // namespace velk::testing::mp4
