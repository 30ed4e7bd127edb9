#pragma once

// Baseline JPEG encoding on libjpeg with the chroma sampling chosen by the
// caller, which Qt's own writer cannot do. The stream carries the JFIF
// header and nothing else: no EXIF (APP1), no ICC profile (APP2), no comment.

#include <QByteArray>

namespace velk::workspace {

enum class JpegSampling {
    full,    // 4:4:4, every component 1×1
    quarter, // 4:2:0, luma 2×2 over chroma 1×1
};

// The JPEG of `height` rows of 8-bit RGB pixels (`width` × 3 bytes each,
// rows `stride` bytes apart) at quality 1..100; empty when libjpeg fails.
QByteArray encodeBaselineJpeg(const unsigned char* rgb, int width, int height, qsizetype stride, int quality,
                              JpegSampling sampling);

} // namespace velk::workspace
