#pragma once

// Pixel checks for tests that paint into a QImage.

#include <QImage>
#include <QList>
#include <QPair>
#include <QRect>
#include <QRgb>

#include <algorithm>
#include <cstdlib>

namespace velk::testing {

// The bounding box of pixels whose alpha is at least half.
inline QRect solidBounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) >= 128) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

// Every channel, alpha included, within `tolerance` of the expected colour.
inline bool nearColour(QRgb actual, QRgb expected, int tolerance)
{
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance
        && std::abs(qGreen(actual) - qGreen(expected)) <= tolerance
        && std::abs(qBlue(actual) - qBlue(expected)) <= tolerance
        && std::abs(qAlpha(actual) - qAlpha(expected)) <= tolerance;
}

// How many pixels lie within `tolerance` of the expected colour (nearColour).
inline int pixelsNear(const QImage& image, QRgb expected, int tolerance)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        count += int(std::count_if(row, row + argb.width(),
                                   [&](QRgb pixel) { return nearColour(pixel, expected, tolerance); }));
    }
    return count;
}

// The runs [start, end) of columns along one row whose pixels are not fully
// transparent: where dashes, lines and boxes were painted.
inline QList<QPair<int, int>> paintedRuns(const QImage& image, int row)
{
    QList<QPair<int, int>> runs;
    int start = -1;
    for (int x = 0; x <= image.width(); ++x) {
        const bool painted = x < image.width() && qAlpha(image.pixel(x, row)) > 0;
        if (painted && start < 0) {
            start = x;
        } else if (!painted && start >= 0) {
            runs.append({start, x});
            start = -1;
        }
    }
    return runs;
}

// The largest difference of one channel between two images of one size
// (premultiplied, as painted), or 256 when their sizes differ. Two paths of
// Qt's rasteriser may round one coverage level apart for the same geometry.
inline int largestChannelDifference(const QImage& first, const QImage& second)
{
    if (first.size() != second.size()) {
        return 256;
    }
    const QImage a = first.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = rowA[x];
            const QRgb q = rowB[x];
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

// How many pixels of two images of one size (premultiplied, as painted)
// differ by more than `levels` in some channel; every pixel when their sizes
// differ.
inline int pixelsApart(const QImage& first, const QImage& second, int levels)
{
    if (first.size() != second.size())
        return std::max(first.width() * first.height(), second.width() * second.height());
    const QImage a = first.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int apart = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            apart += !nearColour(rowA[x], rowB[x], levels);
    }
    return apart;
}

} // namespace velk::testing
