#pragma once

// The metadata cleaning of MP4 (ISO base media) files that members upload to
// the feed: user data, metadata and extension boxes, and every top-level box of
// a type the player does not need, become "free" boxes full of zeros. Not a
// single media byte moves, so every offset in the file stays valid. The walk
// also reads the movie's duration and the first video track's display size.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace velk::workspace {

struct Mp4Facts {
    std::optional<qint64> durationMs;
    std::optional<int> width;
    std::optional<int> height;
};

// Scrubs the buffer in place and gives what it read; none, with the buffer
// byte for byte as it was, when the file is not a clean sequence of boxes with
// exactly one movie box of at most 8 MiB whose children and tracks tile
// cleanly. Media data is never read or copied. Pure: runs on worker tasks.
std::optional<Mp4Facts> cleanMp4(QByteArray& buffer);

// One box of a walk: its type, where its size field starts, where its body
// starts and the position after its last byte.
struct Mp4Box {
    QString type;
    qint64 start = 0;
    qint64 body = 0;
    qint64 end = 0;
};

// The boxes that tile [start, end) exactly, or none when the range is not a
// clean sequence of boxes.
std::optional<QList<Mp4Box>> _boxes(const QByteArray& buffer, qint64 start, qint64 end);

} // namespace velk::workspace
